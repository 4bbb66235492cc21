// The ranges of the run conditions. A value outside its range (a NaN or
// infinite multiplier, an algorithm the program does not have) would run
// to a meaningless result reported as success, or run nothing and overwrite
// earlier results: it is refused with the item named, whether it came from
// a conditions file or the dialogue. So is a value that was written but
// cannot be read whole ("2.5" cycles, "1e12" cycles, an E that single
// precision cannot hold): reading only its start would run with a value
// nobody wrote. Refusals name the value as it was written.

#include <cmath>

#include "base/IO.h"
#include "mem/MEMParam.h"
#include "mem/input/WrittenConditions.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

bool OneOf(int v, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (v == a) return true;
  return false;
}

NumberKind KindOf(ConditionValue v) {
  switch (v) {
    case kLambdaValue:
    case kWeightXValue:
    case kMultExponentValue:
    case kFractionsValue:
    case kGridSpacingValue:
      return NumberKind::kDouble;
    case kCoefTValue:
    case kCoefEValue:
      return NumberKind::kFloat;
    default:
      return NumberKind::kInt;
  }
}

}  // namespace

namespace {

// The first word of line into member when it reads whole as a T; its text
// and how it read are kept for the checks' messages.
template <typename T>
void ReadFirstWord(WrittenConditions& w, const std::string& line, ConditionValue v, T& member,
                   WordRead (*read_word)(const std::string&, T&)) {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty()) return;
  T x{};
  const WordRead r = read_word(words[0], x);
  if (r == WordRead::kNone) return;
  w.text[v] = words[0];
  w.read[v] = r;
  if (r == WordRead::kOk) member = x;
}

}  // namespace

void WrittenConditions::ReadInt(const std::string& line, ConditionValue v, int& member) {
  ReadFirstWord(*this, line, v, member, ReadIntWord);
}

void WrittenConditions::ReadFloat(const std::string& line, ConditionValue v, float& member) {
  ReadFirstWord(*this, line, v, member, ReadFloatWord);
}

void WrittenConditions::ReadDoubles(const std::string& line, const ConditionValue* v, double* const* member, int n) {
  const std::vector<std::string> words = SplitWords(line);
  for (int i = 0; i < n && i < static_cast<int>(words.size()); ++i) {
    double x = 0.0;
    const WordRead r = ReadDoubleWord(words[i], x);
    if (r == WordRead::kNone) return;
    text[v[i]] = words[i];
    read[v[i]] = r;
    if (r != WordRead::kOk) return;
    *member[i] = x;
  }
}

void WrittenConditions::ReadFractions(const std::string& line, double* fraction) {
  const std::vector<std::string> words = SplitWords(line);
  std::string& written = text[kFractionsValue];
  for (int i = 0; i < 8 && i < static_cast<int>(words.size()); ++i) {
    double x = 0.0;
    const WordRead r = ReadDoubleWord(words[i], x);
    if (r == WordRead::kNone) return;
    written += (i > 0 ? " " : "") + words[i];
    read[kFractionsValue] = r;
    if (r != WordRead::kOk) return;
    fraction[i] = x;
  }
}

bool MEMParam::FindProblem(int& item, std::string& text, const WrittenConditions* written) const {
  struct Rule {
    int item;
    ConditionValue value;
    bool ok;
    const char* subject;
    const char* requirement;
  };
  // The value of a member as the program holds it, for values not written.
  std::string v[kConditionValues];
  IO::Sprintf(v[kStartValue], "%d", start_);
  IO::Sprintf(v[kAlgorithmValue], "%d", algorithm_);
  IO::Sprintf(v[kLmTypeValue], "%d", lm_type_);
  IO::Sprintf(v[kLambdaValue], "%g", lambda_);
  IO::Sprintf(v[kWeightXValue], "%g", weight_x_);
  IO::Sprintf(v[kMultExponentValue], "%g", mult_exponent_);
  IO::Sprintf(v[kCoefTValue], "%g", static_cast<double>(coef_t_));
  IO::Sprintf(v[kCoefEValue], "%g", static_cast<double>(coef_E_));
  IO::Sprintf(v[kFeedbackValue], "%d", feedback_);
  IO::Sprintf(v[kEpsRawValue], "%d", eps_raw_);
  IO::Sprintf(v[kMaxCyclesValue], "%d", max_cycles_);
  IO::Sprintf(v[kFractionsValue], "%g %g %g %g %g %g %g %g", fraction_[0], fraction_[1], fraction_[2], fraction_[3],
              fraction_[4], fraction_[5], fraction_[6], fraction_[7]);
  IO::Sprintf(v[kPriorValue], "%d", prior_);
  IO::Sprintf(v[kGridSpacingValue], "%g", grid_spacing_);
  IO::Sprintf(v[kSavePrfValue], "%d", save_prf_);
  bool fractions_ok = true;
  double fraction_sum = 0.0;
  for (double f : fraction_) {
    if (!Finite(f) || f < 0.0) fractions_ok = false;
    fraction_sum += f;
  }
  if (!(fraction_sum > 0.0)) fractions_ok = false;

  const Rule rules[] = {
      {6, kStartValue, OneOf(start_, {0, 1}), "The start densities", "must be 0 (uniform) or 1 (restart)"},
      // 3 runs ZSPA, then the Cambridge algorithm; 7 runs no analysis and
      // writes the state of cycle 0.
      {7, kAlgorithmValue, OneOf(algorithm_, {0, 1, 2, 3, 7}), "The optimization algorithm",
       "must be 0, 1, 2, 3 or 7"},
      {9, kLmTypeValue, OneOf(lm_type_, {0, 1, 2}), "The source of the initial Lagrangian multiplier",
       "must be 0, 1 or 2"},
      {10, kLambdaValue, Finite(lambda_) && lambda_ >= 0.0, "The Lagrangian multiplier lambda",
       "must be a finite number of 0 or more"},
      {10, kWeightXValue, Finite(weight_x_), "The weighting parameter x", "must be a finite number"},
      {10, kMultExponentValue, Finite(mult_exponent_), "The multiplicity exponent", "must be a finite number"},
      {11, kCoefTValue, Finite(coef_t_) && coef_t_ >= 0.0f, "The coefficient t", "must be a finite number of 0 or more"},
      {12, kCoefEValue, Finite(coef_E_) && coef_E_ > 0.0f && coef_E_ <= kMaxCoefE, "The coefficient E",
       "must be a positive number of at most 1e15"},
      // Any whole number is a setting here: other numbers than those listed
      // act as one of them.
      {13, kFeedbackValue, true, "The feedback file setting", "must be a whole number"},
      {14, kEpsRawValue, true, "The e(GAUSS) file setting", "must be a whole number"},
      {15, kMaxCyclesValue, max_cycles_ >= 0, "The maximum number of cycles", "must be a whole number of 0 or more"},
      {17, kFractionsValue, fractions_ok, "The fractions of lambda", "must be finite, not negative, and not all 0"},
      {18, kPriorValue, OneOf(prior_, {0, 1}), "The prior densities", "must be 0 (uniform) or 1 (from a file)"},
      {19, kGridSpacingValue, Finite(grid_spacing_) && grid_spacing_ > 0.0, "The grid spacing",
       "must be a positive finite number"},
      // Not an item of the file: the dialogue's last but one question.
      {-1, kSavePrfValue, true, "The answer to saving a preferences file", "must be a whole number"},
  };
  for (const Rule& rule : rules) {
    const WordRead read = written != nullptr ? written->read[rule.value] : WordRead::kNone;
    const bool read_whole = read == WordRead::kNone || read == WordRead::kOk;
    if (rule.ok && read_whole) continue;
    item = rule.item;
    const std::string& value = read == WordRead::kNone ? v[rule.value] : written->text[rule.value];
    const std::string note = WordReadNote(read, KindOf(rule.value));
    IO::Sprintf(text, "%s %s, not %s%s%s%s.", rule.subject, rule.requirement, value.c_str(), note.empty() ? "" : " (",
                note.c_str(), note.empty() ? "" : ")");
    return true;
  }
  return false;
}

std::string MEMParam::LambdaStartProblem() const {
  const AlgorithmCode a = AlgorithmOf(*this);
  if (a != AlgorithmCode::kZSPA && a != AlgorithmCode::kZSPAThenCambridge) return "";
  // Not "lambda_ <= 0": a lambda that is no number is refused as well.
  if (lambda_ > 0.0) return "";
  std::string text;
  // A data set gives a lambda above 0 or none (0), so this one is item 10's.
  IO::Sprintf(text,
              "The initial lambda (item 10 of the conditions) is %g, and the data set gives none in its place.\n"
              "ZSPA (algorithm %d) multiplies lambda by 1 + t after each accepted cycle, so from %g it never "
              "moves: give a lambda above 0 (the default is 0.001).\n",
              lambda_, algorithm_, lambda_);
  return text;
}
