#pragma once
// The run conditions of one MEM analysis, the conditions file (*.prf) that
// stores them, and the dialogue that asks for them on a terminal.

#include <cstdio>
#include <string>

// The data-set type of a run (`MEMParam::type_`), from the keyword in the
// file name and, for "mem" and "mep" data sets, the answer on negative
// scattering lengths. The values are the type codes; kNone is a name without
// a known keyword.
enum class DataSetType : int {
  kNone = -1,
  kConditions = 0,  // "prf"
  kQuib = 1,
  kAlb = 2,
  kMem = 3,
  kMemNegative = 4,  // "mem" with a negative channel
  kFos = 5,
  kFcf = 6,
  kBayMEM = 7,
  kMep = 8,
  kMepNegative = 9,  // "mep" with a negative channel
  kFfo = 10,
  kHkl = 11,
};

// The type of a "mem" or "mep" data set whose compound has negative
// scattering lengths; any other type as it is.
inline DataSetType WithNegativeChannel(DataSetType t) {
  if (t == DataSetType::kMem) return DataSetType::kMemNegative;
  if (t == DataSetType::kMep) return DataSetType::kMepNegative;
  return t;
}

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
  // Reads a conditions file. False, after a message that says why, when it
  // cannot be opened, names no data set or a file that is not read as one
  // (of unknown type, an "alb" or a conditions file), or holds a value that
  // is refused.
  bool ReadConditions(const std::string& path);
  // The dialogue. name is the absolute path given on the command line, or
  // null to ask for it; an empty name, given or answered, and the name of an
  // "alb" file are refused before any further question. Questions go to out,
  // answers come from in; the end of the input keeps the default of every
  // question still to come.
  bool InputConditions(const char* name, FILE* in = stdin, FILE* out = stdout);
  // True when a value is outside its range, or was written but could not be
  // read whole: item is the conditions-file item that holds it, text says
  // what it must be and names the value, as written when written is given.
  bool FindProblem(int& item, std::string& text, const WrittenConditions* written = nullptr) const;
  // Why a run cannot start from its initial lambda, once the data set has
  // been read (its lambda replaces item 10's): ZSPA (algorithm 0 or 3) grows
  // lambda by the factor 1 + t, so from 0 it never moves. Empty when the run
  // may start.
  std::string LambdaStartProblem() const;

  DataSetType type_ = DataSetType::kConditions;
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
  // The "alb" file the run was started from; empty for a run from a
  // conditions file or the dialogue.
  std::string alb_path_;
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
