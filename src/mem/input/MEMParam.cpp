/*
 * Works out from a path alone which kind of data set it names and where the results of a run go,
 * and holds the texts of the run's options. Both the type check and the result names rest on one
 * rule for where the extension starts, so they agree on what belongs to the name. The type found
 * by check_format is what NotADataSetReason turns into a message. No file is opened here, and
 * data_path_ must be set before SetFileNames is called.
 */
#include "mem/MEMParam.h"

#include <cctype>
#include <cstring>

#include "base/TextUtil.h"
#include "mem/input/ConditionsText.h"

// The data-set formats the first question offers: exactly those that have a
// reader (an "alb" file is taken on the command line only).
#define KORVANE_DATA_SET_FORMATS "*.fos, *.mem, *.mep, *.fcf, *.BayMEM"

// Position alone ties a text to its option, so one inserted in the middle shifts all that follow.
// Neighbouring literals join: a comma lost between two entries would merge them and leave the last
// pointer null.
const char* const option_text[16] = {
    "# The name of the MEM data set file (" KORVANE_DATA_SET_FORMATS ") or condition file (*.prf).",
    "# The type of the MEM data set file.\n"
    "# 0. (a) X-ray diffraction data or (b) neutron diffraction data of a compound\n"
    "#    containing no element with a negative bc value.\n"
    "# 1. Neutron diffraction data of a compound containing at least one element\n"
    "#    with a negative bc value.",
    "# From which densities will you start?\n"
    "# 0. Uniform densities.\n"
    "# 1. Restart from densities recorded in the 3D densities file (*.pgrid).",
    "# Optimization algorithm.\n"
    "# 0. 0th order single-pixel approximation (ZSPA).\n"
    "# 1. The Limited-memory BFGS algorithm (L-BFGS).\n"
    "# 2. The Cambridge algorithm (Obsolete).",
    "# Will you use the G-constraint?.\n"
    "# (This option is a dummy to keep backward compatibility with Selvo.)",
    "# Which initial Lagrangian multiplier will you use (LM_type)?",
    "# The initial Lagrangian multiplier, lambda",
    "# A parameter x to impose weighting factors on the basis of\n"
    "# lattice-plane spacing.",
    "# The coefficient, t, to adjust the Lagrangian multiplier.",
    "# The coefficient, E, to adjust estimated standard uncertainty of\n"
    "# structure factors.",
    "# Will you save a feedback data file?\n"
    "# 0. Yes (output only individual F data).\n"
    "# 1. Yes (output all the F data including those for grouped reflections\n"
    "#    and estimated for unobserved reflections).\n"
    "# 2. No.",
    "# Will you save a e(GAUSS) distribution data file?\n"
    "# 0. Yes (raw data file, * eps.raw).\n"
    "# 1. No.",
    "# Fractions of lambda for generalized constraints.\n"
    "# (8 parameters; l_2, l_4, l_6, l_8, l_10, l_12, l_14, l_16)",
    "# Which prior densities will you use?\n"
    "# 0. Uniform densities.\n"
    "# 1. Densities recorded in the 3D densities file (*_prior.pgrid).",
    "# Will you save a preferences file?\n"
    "# 0. No.\n"
    "# 1. Yes (*.prf is output).",
    "# Maximum number of cycles.",
};

namespace {

// Position of the '.' that starts the extension of the file name, or npos.
// A '.' in a folder name is no extension: "/runs.2024/xmem" has none, so its
// result files stay beside it instead of becoming "/runs.out".
std::string::size_type ExtensionDot(const std::string& path) {
  std::string::size_type dot = path.find_last_of('.');
  if (dot == std::string::npos) return dot;
  std::string::size_type slash = path.find_last_of('/');
  // The last dot lies in a folder name when a slash comes after it. Without any slash the dot
  // counts wherever it stands.
  if (slash != std::string::npos && slash > dot) return std::string::npos;
  return dot;
}

}  // namespace

// Only the last extension goes: "run.v2.mem" gives "run.v2". A path without one comes back whole.
std::string StripExtension(const std::string& path) {
  std::string::size_type dot = ExtensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

DataSetType check_format(const char* name) {
  if (name == nullptr) return DataSetType::kNone;
  std::string path(name);
  std::string::size_type dot = ExtensionDot(path);
  // A name that ends in its dot passes this test but leaves ext empty; no keyword is found in it,
  // so it ends as kNone too.
  if (dot == std::string::npos) return DataSetType::kNone;
  // Only the first 128 characters of an extension are looked at.
  std::string ext = path.substr(dot + 1, 128);
  for (char& c : ext) c = AsciiLower(c);

  // The order matters because the first keyword found inside the extension wins: "baymem" contains
  // "mem" and has to be tried before it.
  static const struct {
    const char* keyword;
    DataSetType type;
  } kKeywords[] = {{"prf", DataSetType::kConditions}, {"alb", DataSetType::kAlb},   {"quib", DataSetType::kQuib},
                   {"baymem", DataSetType::kBayMEM},  {"mem", DataSetType::kMem},   {"fos", DataSetType::kFos},
                   {"fcf", DataSetType::kFcf},        {"mep", DataSetType::kMep},   {"ffo", DataSetType::kFfo},
                   {"hkl", DataSetType::kHkl}};
  // The keyword may stand anywhere in the extension, so "cu.mem_old" is still taken as kMem.
  for (const auto& k : kKeywords)
    if (ext.find(k.keyword) != std::string::npos) return k.type;
  return DataSetType::kNone;
}

// An empty text means that the type itself is no ground for refusal; it does not say that the file
// exists or can be read.
std::string NotADataSetReason(const std::string& path, DataSetType type) {
  switch (type) {
    case DataSetType::kNone:
      return "The file type is not supported:\n" + path + "\n";
    case DataSetType::kAlb:
      return "An \"alb\" file is read only when it is named on the command line, not as a data set:\n" + path + "\n";
    case DataSetType::kConditions:
    case DataSetType::kQuib:
      return "A conditions file names a data set, not another conditions file:\n" + path + "\n";
    default:
      return "";
  }
}

MEMParam::MEMParam() = default;
MEMParam::~MEMParam() = default;

// "/data/cu.mem" gives "/data/cu.out", "/data/cu.pgrid", "/data/cu.fba" and "/data/cu_eps.raw".
// Data sets that differ only in their extension therefore share these names. ReadPrior2 strips
// pgrid_path_ again to build its own name, so that path must keep an extension.
bool MEMParam::SetFileNames() {
  const std::string base = StripExtension(data_path_);
  out_path_ = base + ".out";
  pgrid_path_ = base + ".pgrid";
  fba_path_ = base + ".fba";
  eps_path_ = base + "_eps.raw";
  return true;
}
