#pragma once
// The run conditions of one MEM analysis, the conditions file (*.prf) that
// stores them, and the dialogue that asks for them on a terminal.

#include <cstdio>
#include <string>

// The question and comment texts of the conditions items. The dialogue prints
// them and the writer copies them into conditions files, so both always agree.
extern const char* const option_text[16];

// Data-set type code of a file name, from the keyword in its extension (the
// text after the last '.' of the file name, case-insensitive): "prf" 0,
// "alb" 2, "quib" 1, "baymem" 7, "mem" 3, "fos" 5, "fcf" 6, "mep" 8,
// "ffo" 10, "hkl" 11, tested in this order; -1 for none.
int check_format(const char* name);

// Reads lines into buf (at most size-1 characters kept) until one whose first
// non-blank character is not '#', skipping blank lines too. Stops when the file
// is at its end before a read; buf then holds the last line read.
void SkipCommentLines(FILE* fp, char* buf, int size = 120);

// The path without the extension of its file name (the text from the last '.'
// after the last '/'); the whole path when the file name has no '.'.
std::string StripExtension(const std::string& path);

// Largest coefficient E taken: it divides every squared standard uncertainty,
// and beyond this no data set's weights stay usable, so a larger E is a
// mistake of the conditions, not of a line of the data set.
constexpr float kMaxCoefE = 1e15f;

// The values of the conditions that are checked, in the order of their items.
enum ConditionValue {
  kStartValue,
  kAlgorithmValue,
  kLmTypeValue,
  kLambdaValue,
  kWeightXValue,
  kMultExponentValue,
  kCoefTValue,
  kCoefEValue,
  kFeedbackValue,
  kEpsRawValue,
  kMaxCyclesValue,
  kFractionsValue,
  kPriorValue,
  kGridSpacingValue,
  kSavePrfValue,  // asked by the dialogue only
  kConditionValues
};

// The conditions as they were written (input/WrittenConditions.h).
struct WrittenConditions;

class MEMParam {
 public:
  MEMParam();
  ~MEMParam();

  // Derives the report, densities, feedback and histogram names from the
  // data-set path. Always true.
  bool SetFileNames();
  // Writes the conditions file next to the data set (data-set name with
  // ".prf"). False, after a message, when it cannot be written.
  bool WriteConditions();
  // Reads a conditions file. False when it cannot be opened, names no data
  // set or one of unknown type, or holds a value that is refused.
  bool ReadConditions(const std::string& path);
  // The dialogue. name is the absolute path given on the command line, or
  // null to ask for it. Questions go to out, answers come from in; the end of
  // the input keeps the default of every question still to come.
  bool InputConditions(const char* name, FILE* in = stdin, FILE* out = stdout);
  // True when a value is outside its range, or was written but could not be
  // read whole: item is the conditions-file item that holds it, text says
  // what it must be and names the value, as written when written is given.
  bool FindProblem(int& item, std::string& text, const WrittenConditions* written = nullptr) const;

  int type_ = 0;
  int hkl0_flag_ = 0;
  int start_ = 0;
  int prior_ = 0;
  int algorithm_ = 0;
  int lm_type_ = 1;
  double lambda_ = 0.001;
  double weight_x_ = 0.0;
  double mult_exponent_ = 0.0;
  double fraction_[8] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // Set only by a conditions file and the "mem" and "fos" readers; zero until then.
  double lambda1_ = 0.0;
  double grid_spacing_ = 0.1;
  double tolerance_ = 0.0002;
  double alb_value_ = 0.0;
  float coef_t_ = 0.05f;
  float coef_E_ = 1.0f;
  int fft_mode_ = 1;
  int feedback_ = 1;
  int eps_raw_ = 0;
  int save_prf_ = 0;
  int max_cycles_ = 1000;
  std::string base_dir_;
  std::string prf_path_;
  std::string data_path_;
  std::string pgrid_path_;
  std::string out_path_;
  std::string fba_path_;
  std::string eps_path_;
  bool verbose_ = true;
  // Set when the conditions were refused and the reason has been printed:
  // the run ends without a further message.
  bool refused_ = false;
};

// The codes of the optimization algorithm (`MEMParam::algorithm_`, which
// keeps the number the conditions give); any other code runs no algorithm.
enum class AlgorithmCode : int {
  kZSPA = 0,
  kLBFGS = 1,
  kCambridge = 2,
  kZSPAThenCambridge = 3,
};

inline AlgorithmCode AlgorithmOf(const MEMParam& p) { return static_cast<AlgorithmCode>(p.algorithm_); }
