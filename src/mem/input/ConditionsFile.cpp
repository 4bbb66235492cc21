// The conditions file (*.prf): one value line per item in a fixed order,
// '#' comment lines and blank lines between them, the data-set path stored
// relative to the conditions file so that a folder of runs can be moved.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/ReplacingFile.h"
#include "base/TextRead.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"
#include "mem/input/ContentLines.h"
#include "mem/input/WrittenConditions.h"

namespace {

// Doubles are written with as few digits as give the same value back (six, as
// "%g" has, whenever that is enough), so a written file reads back exactly and
// ordinary values look as they always did.
std::string FormatDouble(double v) {
  char buf[64];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string FormatFloat(float v) {
  char buf[64];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool HasBlank(const std::string& s) {
  for (char c : s)
    if (IsBlank(c)) return true;
  return false;
}

// The data-set name as its value line stores it. The line is read as one word,
// so a name that a word would not give back (empty, holding a blank, or
// starting with a quote) is enclosed in double quotes.
std::string QuoteName(const std::string& name) {
  bool quote = name.empty() || HasBlank(name) || IsQuote(name.front());
  return quote ? "\"" + name + "\"" : name;
}

// The data-set name of a value line: the text between a pair of quotes that
// enclose the whole line (blanks around it aside), else the first word, so
// that whatever follows the name on its line is not taken for part of it.
std::string UnquoteName(const std::string& line) {
  std::string::size_type first = 0, last = line.size();
  while (first < last && IsBlank(line[first])) ++first;
  while (last > first && IsBlank(line[last - 1])) --last;
  if (last - first >= 2 && IsQuote(line[first]) && line[last - 1] == line[first]) {
    return line.substr(first + 1, last - first - 2);
  }
  std::string::size_type end = first;
  while (end < last && !IsBlank(line[end])) ++end;
  return line.substr(first, end - first);
}

bool IsContentLine(const std::string& line) {
  for (char c : line) {
    if (c == '#') return false;
    if (!IsBlank(c)) return true;
  }
  return false;
}

// Longest line of a conditions file: far beyond any value line or path.
constexpr std::size_t kMaxConditionsLine = 65536;

// What one item's value line does to the conditions; false when the file must
// be refused (the reason is printed here, or needs none).
class ItemReader {
 public:
  ItemReader(MEMParam& p, const std::string& path) : p_(p), path_(path) {}

  bool Read(int item, const std::string& line, long lineno) {
    if (item >= 0 && item < kItems) lines_[item] = lineno;
    switch (item) {
      case 0: return ReadDataSetName(line, lineno);
      case 5: return ReadNegativeChannel(line, lineno);
      case 6: written_.ReadInt(line, kStartValue, p_.start_); break;
      case 7: written_.ReadInt(line, kAlgorithmValue, p_.algorithm_); break;
      case 9: written_.ReadInt(line, kLmTypeValue, p_.lm_type_); break;
      case 10: {
        const ConditionValue v[3] = {kLambdaValue, kWeightXValue, kMultExponentValue};
        double* const m[3] = {&p_.lambda_, &p_.weight_x_, &p_.mult_exponent_};
        written_.ReadDoubles(line, v, m, 3);
        p_.lambda1_ = p_.lambda_;
        break;
      }
      case 11: written_.ReadFloat(line, kCoefTValue, p_.coef_t_); break;
      case 12: written_.ReadFloat(line, kCoefEValue, p_.coef_E_); break;
      case 13: written_.ReadInt(line, kFeedbackValue, p_.feedback_); break;
      case 14: written_.ReadInt(line, kEpsRawValue, p_.eps_raw_); break;
      case 15: written_.ReadInt(line, kMaxCyclesValue, p_.max_cycles_); break;
      case 17: written_.ReadFractions(line, p_.fraction_); break;
      case 18: written_.ReadInt(line, kPriorValue, p_.prior_); break;
      case 19: {
        const ConditionValue v = kGridSpacingValue;
        double* const m = &p_.grid_spacing_;
        written_.ReadDoubles(line, &v, &m, 1);
        break;
      }
      default: break;  // the header, the output names and the dummies
    }
    return true;
  }

  bool named() const { return named_; }
  // The values as the file wrote them.
  const WrittenConditions& written() const { return written_; }
  // The line of an item; 0 when the file does not give it.
  long LineOf(int item) const { return item >= 0 && item < kItems ? lines_[item] : 0; }

 private:
  // Item 0: the data set, relative to the conditions file's own folder. A
  // file that is not read as a data set is refused here, named with the line
  // that names it: left to the data-set step it would end the run without a
  // reason.
  bool ReadDataSetName(const std::string& line, long lineno) {
    std::string name = UnquoteName(line);
    if (name.empty()) return true;  // reported as a file that names no data set
    named_ = true;
    p_.data_path_ = name;
    IO::toAbsolutePath(p_.data_path_, path_);
    p_.type_ = check_format(p_.data_path_.c_str());
    const std::string why = NotADataSetReason(p_.data_path_, p_.type_);
    if (why.empty()) return true;
    IO::Printf("%sIt is named in line %ld of the conditions file:\n%s\n", why.c_str(), lineno, path_.c_str());
    p_.refused_ = true;
    return false;
  }

  // Item 5: whether the compound has negative scattering lengths. Only 0 and 1
  // mean anything; any other number would turn the data set into another type.
  bool ReadNegativeChannel(const std::string& line, long lineno) {
    if (p_.type_ != DataSetType::kMem && p_.type_ != DataSetType::kMep) return true;
    const std::vector<std::string> words = SplitWords(line);
    int answer = 0;
    const WordRead r = words.empty() ? WordRead::kNone : ReadIntWord(words[0], answer);
    if (r != WordRead::kNone && (r != WordRead::kOk || (answer != 0 && answer != 1))) {
      IO::Printf("Invalid value in line %ld of the conditions file:\n%s\n"
                 "The type of the MEM data set file must be 0 or 1, not %s.\n",
                 lineno, path_.c_str(), words[0].c_str());
      p_.refused_ = true;
      return false;
    }
    if (answer == 1) p_.type_ = WithNegativeChannel(p_.type_);
    return true;
  }

  static constexpr int kItems = 20;
  MEMParam& p_;
  const std::string& path_;
  bool named_ = false;
  long lines_[kItems] = {};
  WrittenConditions written_;
};

}  // namespace

void SkipCommentLines(FILE* fp, char* buf, int size) {
  while (!std::feof(fp)) {
    get_line(buf, size, fp);
    if (IsContentLine(buf)) return;
  }
}

bool MEMParam::WriteConditions() {
  prf_path_ = StripExtension(data_path_) + ".prf";
  std::string rel = data_path_;
  IO::toRelativePath(rel, prf_path_);
  if (rel.find_first_of("\r\n") != std::string::npos) {
    // A line break cannot be stored in a one-line item.
    IO::Printf("The path of the MEM data set file holds a line break:\n%s\n", data_path_.c_str());
    IO::Printf("Failed to write in %s\n", prf_path_.c_str());
    return false;
  }
  const std::string base = StripExtension(rel);

  // Written whole under a temporary name first: a failed write never
  // leaves a truncated conditions file in place of a good one.
  ReplacingFile file(prf_path_);
  FILE* fp = file.Open();
  if (fp == nullptr) {
    IO::Printf("Failed to write in %s\n", prf_path_.c_str());
    return false;
  }
  const char* const* t = option_text;
  std::fprintf(fp, "$PREFERENCES\n\n");
  std::fprintf(fp, "%s\n", t[0]);
  std::fprintf(fp, "%s\n", QuoteName(rel).c_str());
  std::fprintf(fp, "%s.out\n", base.c_str());
  std::fprintf(fp, "%s.pgrid\n", base.c_str());
  std::fprintf(fp, "%s.fba\n", base.c_str());
  std::fprintf(fp, "%s_eps.raw\n\n", base.c_str());
  std::fprintf(fp, "%s\n%d\n\n", t[1], (type_ == DataSetType::kMemNegative || type_ == DataSetType::kMepNegative) ? 1 : 0);
  std::fprintf(fp, "%s\n%d\n\n", t[2], start_);
  std::fprintf(fp, "%s\n%d\n\n", t[3], algorithm_);
  std::fprintf(fp, "%s\n%d\n\n", t[4], 1);
  std::fprintf(fp, "%s\n", t[5]);
  std::fprintf(fp, "# 0. The value written in this file.\n");
  std::fprintf(fp, "# 1. The value calculated by Korvane.\n");
  std::fprintf(fp, "# 2. The value written in the MEM data set file.\n");
  std::fprintf(fp, "%d\n\n", lm_type_);
  std::fprintf(fp, "%s%s\n", t[6], " (dummy if LM_type = 1 or 2), and");
  std::fprintf(fp, "%s\n%s %s\n\n", t[7], FormatDouble(lambda_).c_str(), FormatDouble(weight_x_).c_str());
  std::fprintf(fp, "%s\n%s\n\n", t[8], FormatFloat(coef_t_).c_str());
  std::fprintf(fp, "%s\n%s\n\n", t[9], FormatFloat(coef_E_).c_str());
  std::fprintf(fp, "%s\n%d\n\n", t[10], feedback_);
  std::fprintf(fp, "%s\n%d\n\n", t[11], eps_raw_);
  std::fprintf(fp, "%s\n%d\n\n", t[15], max_cycles_);
  std::fprintf(fp, "# Save output files (dummy)\n1\n\n");
  std::fprintf(fp, "%s\n", t[12]);
  for (int i = 0; i < 8; ++i) std::fprintf(fp, i ? " %s" : "%s", FormatDouble(fraction_[i]).c_str());
  std::fprintf(fp, "\n\n");
  std::fprintf(fp, "%s\n%d\n\n", t[13], prior_);

  // A full disk must not pass for a written file.
  if (!file.Commit()) {
    IO::Printf("Failed to write in %s\n", prf_path_.c_str());
    return false;
  }
  return true;
}

bool MEMParam::ReadConditions(const std::string& path_arg) {
  // A copy: the caller may pass data_path_ itself, which item 0 replaces.
  const std::string path = path_arg;
  for (int i = 0; i < 8; ++i) fraction_[i] = i == 0 ? 1.0 : 0.0;
  weight_x_ = 0.0;
  mult_exponent_ = 0.0;

  FILE* fp = std::fopen(path.c_str(), "r");
  if (fp == nullptr) {
    IO::Printf("Input file could not be opened.\n%s\n", path.c_str());
    return false;
  }
  ItemReader reader(*this, path);
  // A NUL byte is no refusal here: the values are read as words.
  ContentLines lines(fp, kMaxConditionsLine, "#", false);
  ContentLines::Got got = ContentLines::Got::kEnd;
  bool ok = true;
  for (int item = -1; ok && (got = lines.Next()) == ContentLines::Got::kLine; ++item)
    ok = reader.Read(item, lines.Line(), lines.LineNumber());
  std::fclose(fp);
  if (got == ContentLines::Got::kTooLong) {
    IO::Printf("Invalid line %ld of the conditions file:\n%s\nThe line is longer than %zu characters.\n",
               lines.LineNumber(), path.c_str(), kMaxConditionsLine);
    refused_ = true;
    return false;
  }
  if (!ok) return false;
  if (!reader.named()) {
    // Without a data set the run could only fail later with a less clear message.
    IO::Printf("The conditions file names no MEM data set file:\n%s\n", path.c_str());
    type_ = DataSetType::kNone;
    return false;
  }
  int item = 0;
  std::string problem;
  if (FindProblem(item, problem, &reader.written())) {
    const long at = reader.LineOf(item);
    if (at > 0) {
      IO::Printf("Invalid value in line %ld of the conditions file:\n%s\n%s\n", at, path.c_str(), problem.c_str());
    } else {
      IO::Printf("Invalid value in the conditions file:\n%s\n%s\n", path.c_str(), problem.c_str());
    }
    refused_ = true;
    return false;
  }
  SetFileNames();
  return true;
}
