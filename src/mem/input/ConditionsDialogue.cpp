// The dialogue that asks for the conditions on a terminal. Each question
// prints its option text; each answer is one line, and an answer that does
// not scan, or the end of the input, keeps the value the member already has.
// So a run with its standard input closed takes every default and never waits.

#include <cstdio>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/TextRead.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"
#include "mem/input/WrittenConditions.h"

namespace {

class Dialogue {
 public:
  Dialogue(FILE* in, FILE* out) : in_(in), out_(out) {}

  // One answer line of any length without its line end (LF, CR LF); false at
  // the end of the input, and for every question after it, so a terminal's
  // end-of-input key is never asked for twice. Reading whole lines keeps an
  // over-long answer from spilling into the next question.
  bool ReadAnswer(std::string& line) {
    line.clear();
    if (ended_) return false;
    const LineRead r = read_line_bounded(line, in_, kMaxAnswer);
    if (r == LineRead::kLine) return true;
    // The end of the input, or an answer longer than any answer can be
    // (standard input that never ends a line): no further answer is read.
    ended_ = true;
    too_long_ = r == LineRead::kTooLong;
    line.clear();
    return false;
  }

  bool too_long() const { return too_long_; }
  static constexpr std::size_t kMaxAnswer = 65536;

  // Prints question text and reads the answer; false when there is none.
  bool Ask(int text, std::string& answer) {
    std::fprintf(out_, "\n%s\n", option_text[text]);
    std::fflush(out_);
    return ReadAnswer(answer);
  }

  // An answer that begins like a number is read whole; one that cannot be
  // is refused with the other values once the questions are done.
  void AskInt(int text, ConditionValue v, int& value) {
    std::string answer;
    if (Ask(text, answer)) written_.ReadInt(answer, v, value);
  }

  void AskFloat(int text, ConditionValue v, float& value) {
    std::string answer;
    if (Ask(text, answer)) written_.ReadFloat(answer, v, value);
  }

  void AskDouble(int text, ConditionValue v, double& value) {
    std::string answer;
    double* const member = &value;
    if (Ask(text, answer)) written_.ReadDoubles(answer, &v, &member, 1);
  }

  // The numbers given replace the first values; the others stay.
  void AskFractions(int text, double* f) {
    std::string answer;
    if (Ask(text, answer)) written_.ReadFractions(answer, f);
  }

  // The type of a "mem" data set: 0 when the answer is no number; the word
  // as written when it is one.
  int AskType(std::string& word) {
    std::string answer;
    int type = 0;
    if (!Ask(1, answer)) return type;
    const std::vector<std::string> words = SplitWords(answer);
    if (words.empty() || ReadIntWord(words[0], type) == WordRead::kNone) return 0;
    word = words[0];
    if (ReadIntWord(word, type) != WordRead::kOk) return -1;
    return type;
  }

  const WrittenConditions& written() const { return written_; }

  // The data-set name, asked without a blank line before it, cleaned of
  // enclosing quotes and blanks. The cleaning buffer holds the whole answer,
  // so a long name is never cut.
  std::string AskName() {
    std::fprintf(out_, "%s\n", option_text[0]);
    std::fflush(out_);
    std::string answer, cleaned;
    ReadAnswer(answer);
    IO::omitQuotation(answer.c_str(), cleaned);
    return cleaned;
  }

  // The source of the initial Lagrangian multiplier, whose choices the
  // dialogue lists itself (a typed value in place of the file's value).
  void AskLmType(int& value) {
    std::fprintf(out_, "\n%s\n", option_text[5]);
    std::fputs("# 0. The value input by user.\n", out_);
    std::fputs("# 1. The value calculated by Korvane.\n", out_);
    std::fputs("# 2. The value written in the MEM data set file.\n", out_);
    std::fflush(out_);
    std::string answer;
    if (ReadAnswer(answer)) written_.ReadInt(answer, kLmTypeValue, value);
  }

  // States why an answer is refused.
  void Refuse(const char* what, const std::string& answer) {
    std::fprintf(out_, "%s must be 0 or 1, not %s.\n", what, answer.c_str());
    std::fflush(out_);
  }

 private:
  FILE* in_;
  FILE* out_;
  bool ended_ = false;
  bool too_long_ = false;
  WrittenConditions written_;
};

}  // namespace

bool MEMParam::InputConditions(const char* name, FILE* in, FILE* out) {
  Dialogue d(in, out);

  data_path_ = name != nullptr ? name : d.AskName();
  // No name (an empty name given, an empty line, or the end of the input) is
  // refused as such: made absolute it would be the current folder, which is
  // no data set.
  if (data_path_.empty()) {
    std::fputs("No data set was named.\n", out);
    std::fflush(out);
    type_ = DataSetType::kNone;
    refused_ = true;
    return false;
  }
  if (name == nullptr) IO::toAbsolutePath(data_path_, base_dir_);

  const DataSetType code = check_format(data_path_.c_str());
  if (code == DataSetType::kNone) {
    type_ = DataSetType::kNone;
    return false;
  }
  // The reader says why it refuses a conditions file; nothing is added to it.
  if (code == DataSetType::kConditions || code == DataSetType::kQuib) {
    if (ReadConditions(data_path_)) return true;
    refused_ = true;
    return false;
  }
  // An "alb" file sets the conditions itself: asked every question first, it
  // would then end the run without a reason.
  if (code == DataSetType::kAlb) {
    std::fputs(NotADataSetReason(data_path_, code).c_str(), out);
    std::fflush(out);
    type_ = code;
    refused_ = true;
    return false;
  }
  if (code == DataSetType::kMem) {
    // Only 0 and 1 are types of a "mem" data set; any other number would
    // silently make it another file type.
    std::string word;
    const int answer = d.AskType(word);
    if (answer != 0 && answer != 1) {
      d.Refuse("The type of the MEM data set file", word);
      type_ = DataSetType::kNone;
      refused_ = true;
      return false;
    }
    type_ = answer == 1 ? WithNegativeChannel(code) : code;
  } else {
    type_ = code;
  }

  d.AskInt(2, kStartValue, start_);
  d.AskInt(3, kAlgorithmValue, algorithm_);
  if (AlgorithmOf(*this) == AlgorithmCode::kZSPA) {
    d.AskLmType(lm_type_);
    if (lm_type_ == 0) d.AskDouble(6, kLambdaValue, lambda_);
  }
  d.AskDouble(7, kWeightXValue, weight_x_);
  if (AlgorithmOf(*this) == AlgorithmCode::kZSPA) d.AskFloat(8, kCoefTValue, coef_t_);
  d.AskFloat(9, kCoefEValue, coef_E_);
  d.AskInt(10, kFeedbackValue, feedback_);
  d.AskInt(11, kEpsRawValue, eps_raw_);
  d.AskFractions(12, fraction_);
  if (AlgorithmOf(*this) != AlgorithmCode::kZSPA) d.AskInt(13, kPriorValue, prior_);
  d.AskInt(14, kSavePrfValue, save_prf_);
  d.AskInt(15, kMaxCyclesValue, max_cycles_);

  if (d.too_long()) {
    std::fprintf(out, "An answer is longer than %zu characters.\n", Dialogue::kMaxAnswer);
    refused_ = true;
    return false;
  }
  int item = 0;
  std::string problem;
  if (FindProblem(item, problem, &d.written())) {
    std::fprintf(out, "Invalid answer: %s\n", problem.c_str());
    std::fflush(out);
    refused_ = true;
    return false;
  }
  SetFileNames();
  // The user asked for the file: say where it went. A failure is reported by
  // the writer, and the run goes on.
  if (save_prf_ != 0 && WriteConditions()) IO::Printf("The conditions have been saved to %s\n", prf_path_.c_str());
  return true;
}
