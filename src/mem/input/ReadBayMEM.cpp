// Reader of "baymem" data sets: a keyword file that gives the title, the
// dimension, the grid, the cell, the space group by name or by centring
// vectors and symmetry operators, the number of electrons, and a block of
// structure factors between "fbegin" and "endf". Only single observed
// reflections: no groups, no unobserved reflections.
//
// A line is a keyword line when it contains a keyword (the first of the table
// that it contains decides); the keyword's value stands a fixed number of
// columns after the start of the keyword. A keyword line without its value, a
// value that cannot be read and a block line that is not what the block holds
// are refused with the file, the line and the problem.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/IO.h"
#include "base/VectorD.h"
#include "mem/MEMData3D.h"
#include "mem/input/DataSetCheck.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/NumberWords.h"
#include "mem/input/OperatorText.h"
#include "mem/input/ReadTextDataSet.h"
#include "mem/input/ReflectionColumns.h"
#include "mem/input/TextLines.h"

namespace {

enum Keyword { kTitle, kDimension, kVoxel, kCell, kSpaceGroup, kCenters, kSymmetry, kElectrons, kFBegin, kKeywords };

// Keywords in the order they are tested, with the column of their value
// counted from the start of the keyword (0 for the blocks, which have none).
struct KeywordInfo {
  const char* word;
  std::size_t column;
};
const KeywordInfo kKeywordTable[kKeywords] = {{"title", 5},      {"dimension", 9}, {"voxel", 5},
                                              {"cell", 5},       {"spacegroup", 10}, {"centers", 0},
                                              {"symmetry", 0},   {"electrons", 9}, {"fbegin", 0}};

// Longest space-group name the cell holds.
const std::size_t kMaxName = 23;

// Sets the cell's group by name; false (the cell unchanged) for a name that
// the tables do not hold, one longer than any tabulated name among them.
bool SetSpaceGroupName(UnitCell& cell, const std::string& name) {
  if (name.size() > kMaxName) return false;
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  return cell.setSpgNameStandard(text.data()) != 0;
}

class BayMemReader {
 public:
  BayMemReader(MEMData3D& data, TextLines& in) : d_(data), in_(in), e_(data.param_.coef_E_) {}

  // Reads the file; false after a refusal (or the dimension message).
  bool Read();
  // The reflection arrays of an accepted read.
  void Finish();

 private:
  bool Handle(Keyword k, std::size_t at);
  // The text of a keyword's value; null, after the refusal, when the line
  // ends before it.
  const char* ValueText(Keyword k, std::size_t at);
  bool ReadDimension(const char* text);
  bool ReadVoxel(const char* text);
  bool ReadCell(const char* text);
  bool ReadSpaceGroup(const char* text);
  bool ReadElectrons(const char* text);
  // A block: its lines up to the one containing end_word (or the end of the
  // file), each handed to line_reader.
  template <class LineReader>
  bool ReadBlock(const char* end_word, LineReader line_reader);
  bool ReadCentring();
  bool ReadOperator();
  bool ReadReflection();
  bool SetSymmetry();
  // F000 from the electrons line or the line 0 0 0 of the fbegin block: the
  // two may both be given when they agree.
  bool SetF000(double f000, bool from_block);

  MEMData3D& d_;
  TextLines& in_;
  const double e_;  // coefficient E of the conditions, widened
  ReflectionColumns columns_;
  std::vector<Matrix4D> centring_;
  std::vector<Matrix4D> operators_;
  std::string name_;
  int name_line_ = 0;
  int short_lines_ = 0;       // fbegin lines with fewer than six numbers, skipped
  int first_short_line_ = 0;  // and the line number of the first
  int keyword_line_[kKeywords] = {};  // line of each keyword given, 0 when not
  int f000_line_ = 0;                 // the fbegin line 0 0 0
};

bool BayMemReader::Read() {
  d_.ngroups_ = 0;
  d_.nref2_ = 0;
  d_.source_ = DataSetSource();
  while (in_.Next()) {
    const std::string& line = in_.Line();
    for (int k = 0; k < kKeywords; ++k) {
      const std::size_t at = line.find(kKeywordTable[k].word);
      if (at == std::string::npos) continue;
      if (!Handle(static_cast<Keyword>(k), at)) return false;
      break;
    }
  }
  if (in_.Failed()) return false;
  if (short_lines_ > 0) {
    IO::PrintError("Warning: %d line(s) of the fbegin block of %s with fewer than six numbers (h k l F(R) F(I) sigma) "
                   "were skipped, the first at line %d.\n",
                   short_lines_, in_.Path().c_str(), first_short_line_);
  }
  const int end = in_.LineNumber() + 1;
  if (columns_.fobs_re.empty()) return in_.RefuseAt(end, "the file holds no reflection (an fbegin block, ended by endf)");
  // An F000 given as 0 is judged (and refused) with every data set's F000.
  if (d_.source_.f000.line == 0) {
    return in_.RefuseAt(end, "the file gives no F000 (an electrons line, or the line 0 0 0 of the fbegin block)");
  }
  if (!SetSymmetry()) return false;
  if (!d_.SettleGrid()) {
    return in_.RefuseAt(end, "the file gives no voxel line, and the grid spacing %g of the conditions suggests no grid",
                        d_.param_.grid_spacing_);
  }
  return true;
}

const char* BayMemReader::ValueText(Keyword k, std::size_t at) {
  const std::string& line = in_.Line();
  const std::size_t column = at + kKeywordTable[k].column;
  if (column >= line.size()) {
    in_.Refuse("the line ends before the value of the keyword \"%s\"", kKeywordTable[k].word);
    return nullptr;
  }
  return line.c_str() + column;
}

bool BayMemReader::Handle(Keyword k, std::size_t at) {
  // A second definition would silently replace the first or add to it.
  if (keyword_line_[k] > 0) {
    return in_.Refuse("the keyword \"%s\" is given a second time (first on line %d); give it once",
                      kKeywordTable[k].word, keyword_line_[k]);
  }
  keyword_line_[k] = in_.LineNumber();
  switch (k) {
    case kCenters:
      return ReadBlock("endcenters", [this] { return ReadCentring(); });
    case kSymmetry:
      return ReadBlock("endsymmetry", [this] { return ReadOperator(); });
    case kFBegin:
      return ReadBlock("endf", [this] { return ReadReflection(); });
    default:
      break;
  }
  const char* text = ValueText(k, at);
  if (text == nullptr) return false;
  switch (k) {
    case kTitle:
      // The title is one word.
      if (std::sscanf(text, "%79s", d_.title_) != 1) return in_.Refuse("the title line holds no title");
      return true;
    case kDimension:
      return ReadDimension(text);
    case kVoxel:
      return ReadVoxel(text);
    case kCell:
      return ReadCell(text);
    case kSpaceGroup:
      return ReadSpaceGroup(text);
    case kElectrons:
      return ReadElectrons(text);
    default:
      return true;
  }
}

// A word of a value that begins like a number but is not taken.
bool RefuseWord(TextLines& in, const char* what, const std::string& word, WordRead why, NumberKind kind) {
  return in.Refuse("%s; %s", what, DescribeBadWord(word, why, kind).c_str());
}

bool BayMemReader::ReadDimension(const char* text) {
  int dimension = 0;
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanIntWords(text, &dimension, 1, &word, &why);
  // "3.5" is no dimension, and never the dimension 3.
  if (n < 0) return RefuseWord(in_, "the dimension must be a whole number", word, why, NumberKind::kInt);
  if (n == 1 && dimension == 3) return true;
  // The caller's exit prompt follows: one key ends the run.
  IO::PrintError("Dimension other than 3 is not supported.\n");
  return false;
}

bool BayMemReader::ReadVoxel(const char* text) {
  int n[3];
  std::string word;
  WordRead why = WordRead::kNone;
  const int got = ScanIntWords(text, n, 3, &word, &why);
  if (got < 0) return RefuseWord(in_, "the voxel line needs three whole numbers Nx Ny Nz", word, why, NumberKind::kInt);
  if (got != 3) return in_.Refuse("the voxel line needs three numbers Nx Ny Nz");
  for (int i = 0; i < 3; ++i) {
    if (n[i] < 0) return in_.Refuse("the grid divisions must not be negative (%d)", n[i]);
    d_.grid_[i] = n[i];
  }
  return true;
}

bool BayMemReader::ReadCell(const char* text) {
  float p[6];
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanFloatWords(text, p, 6, &word, &why);
  if (n < 0) {
    return RefuseWord(in_, "the cell line needs six numbers a b c alpha beta gamma", word, why, NumberKind::kFloat);
  }
  if (n != 6) {
    return in_.Refuse("the cell line needs six numbers a b c alpha beta gamma");
  }
  if (const char* problem = CellProblem(p)) return in_.Refuse("%s", problem);
  d_.SetCellParameters(p);
  d_.source_.cell = SourcePlace{in_.Path(), in_.LineNumber()};
  return true;
}

// The name is the rest of the line, so that symbols written with blanks
// ("F d -3 m") stay whole; a comment from '#' on is no part of it. Which part
// of the rest names the group is settled when the name is looked up.
bool BayMemReader::ReadSpaceGroup(const char* text) {
  std::string name(text);
  name = name.substr(0, name.find('#'));
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return in_.Refuse("the spacegroup line holds no name");
  name_ = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  name_line_ = in_.LineNumber();
  return true;
}

bool BayMemReader::ReadElectrons(const char* text) {
  double f000 = 0.0;
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanDoubleWords(text, &f000, 1, &word, &why);
  if (n < 0) {
    return RefuseWord(in_, "the electrons line needs the number of electrons in the cell", word, why,
                      NumberKind::kDouble);
  }
  if (n != 1 || !std::isfinite(f000)) {
    return in_.Refuse("the electrons line needs the number of electrons in the cell");
  }
  return SetF000(f000, false);
}

bool BayMemReader::SetF000(double f000, bool from_block) {
  if (from_block && f000_line_ > 0) {
    return in_.Refuse("the line 0 0 0 (F000) is given a second time (first on line %d); give it once", f000_line_);
  }
  const int other = from_block ? keyword_line_[kElectrons] : f000_line_;
  if (other > 0 && f000 != d_.f000_pos_) {
    return in_.Refuse("F000 = %g contradicts the F000 = %g of line %d (the electrons line and the line 0 0 0 of the "
                      "fbegin block both give F000)",
                      f000, d_.f000_pos_, other);
  }
  if (from_block) f000_line_ = in_.LineNumber();
  d_.f000_pos_ = f000;
  d_.source_.f000 = SourcePlace{in_.Path(), in_.LineNumber()};
  return true;
}

template <class LineReader>
bool BayMemReader::ReadBlock(const char* end_word, LineReader line_reader) {
  while (in_.Next()) {
    if (in_.Line().find(end_word) != std::string::npos) return true;
    if (!line_reader()) return false;
  }
  return !in_.Failed();
}

bool BayMemReader::ReadCentring() {
  double t[3];
  std::string word;
  WordRead why = WordRead::kNone;
  const int n = ScanDoubleWords(in_.Line(), t, 3, &word, &why);
  if (n < 0) {
    return RefuseWord(in_, "a centring vector needs three numbers x y z (the block ends with endcenters)", word, why,
                      NumberKind::kDouble);
  }
  if (n != 3 || !std::isfinite(t[0]) ||
      !std::isfinite(t[1]) || !std::isfinite(t[2])) {
    return in_.Refuse("a centring vector needs three numbers x y z (the block ends with endcenters)");
  }
  Matrix4D m;
  for (int i = 0; i < 3; ++i) m(i, 3) = t[i];
  centring_.push_back(m);
  return true;
}

bool BayMemReader::ReadOperator() {
  static const char* const kNames[] = {"x1", "x2", "x3", "q"};
  std::vector<char> text(in_.Line().begin(), in_.Line().end());
  text.push_back('\0');
  Matrix4D m;
  if (!ReadSymmetryOperator(text.data(), kNames, m)) {
    return in_.Refuse("'%s' is not a symmetry operator in x1 x2 x3 notation (the block ends with endsymmetry)",
                      in_.Line().c_str());
  }
  operators_.push_back(m);
  return true;
}

bool BayMemReader::ReadReflection() {
  int hkl[3];
  double v[3];
  // The indices are read whole: scanned by prefix, "1.5" would be the index 1
  // and its ".5" the real part of F, shifting every value of the line.
  std::string word;
  WordRead why = WordRead::kNone;
  const int indices = ScanIntWords(in_.Line(), hkl, 3, &word, &why);
  if (indices < 0) return RefuseWord(in_, "the Miller indices h k l must be whole numbers", word, why, NumberKind::kInt);
  int n = indices;
  if (indices == 3) {
    // The three words just read end where the values begin. The values are
    // read whole too: "5.5.5" must not become 5.5 and a value ".5".
    int after_indices = 0;
    std::sscanf(in_.Line().c_str(), "%*s%*s%*s%n", &after_indices);
    const int values = ScanDoubleWords(in_.Line().c_str() + after_indices, v, 3, &word, &why);
    if (values < 0) return RefuseWord(in_, "F(R), F(I) and sigma must be decimal numbers", word, why, NumberKind::kDouble);
    n += values;
  }
  // A line without h k l F(R) F(I) sigma is passed over; the warning after the
  // read counts it.
  if (n < 6) {
    if (short_lines_++ == 0) first_short_line_ = in_.LineNumber();
    return true;
  }
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(v[i])) return in_.Refuse("number %d of the line is not a finite number", i + 4);
    if (!IndexInRange(hkl[i])) return in_.Refuse("the Miller index %d is out of range", hkl[i]);
  }
  if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) {
    return SetF000(v[0], true);
  }
  const double sigma = v[2];
  const double w = e_ / (sigma * sigma);
  if (!(sigma > 0.0) || !std::isfinite(w)) {
    return in_.Refuse("sigma is %g, so the weight E/sigma^2 is not a positive finite number", sigma);
  }
  d_.AddReflection(hkl[0], hkl[1], hkl[2]);
  d_.source_.reflection_lines.push_back(in_.LineNumber());
  columns_.fobs_re.push_back(v[0]);
  columns_.fobs_im.push_back(v[1]);
  columns_.weight.push_back(w);
  columns_.adhoc_weight.push_back(1.0);
  return true;
}

// Every symmetry operator combined with every centring vector, the vectors
// outermost; without centring vectors (or operators) the space-group name
// sets the group.
bool BayMemReader::SetSymmetry() {
  UnitCell& cell = d_.cell_;
  const int end = in_.LineNumber() + 1;
  if (!centring_.empty() && !operators_.empty()) {
    ObjVector<MatrixD> ops;
    for (const Matrix4D& c : centring_) {
      for (const Matrix4D& w : operators_) {
        Matrix4D* m = new Matrix4D(w);
        ops.add(m);
        for (int i = 0; i < 3; ++i) (*m)(i, 3) += c(i, 3);
        VectorD::Fractionalize(&(*m)(0, 3), 3);
      }
    }
    cell.setSpgFromSymmetryOP(ops);
    d_.source_.group = SourcePlace{in_.Path(), keyword_line_[kSymmetry]};
  } else {
    if (name_.empty()) {
      return in_.RefuseAt(end, "the file gives no space group: a spacegroup line, or centers and symmetry blocks");
    }
    // The whole rest of the line when the tables know it ("F d -3 m"), else
    // its first word, with whatever follows it taken as a remark ("P-1 2").
    const std::string first_word = name_.substr(0, name_.find_first_of(" \t"));
    if (!SetSpaceGroupName(cell, name_) && (first_word == name_ || !SetSpaceGroupName(cell, first_word))) {
      return in_.RefuseAt(name_line_, "the space-group name '%s' is not in the space-group tables", name_.c_str());
    }
    d_.source_.group = SourcePlace{in_.Path(), name_line_};
  }
  // The cell's lattice type, centrosymmetry and operators follow its setting.
  if (!cell.createSymmetryOP()) {
    return in_.RefuseAt(end, "space group %d has no setting %d in the space-group tables", cell.spgNumber_,
                        cell.spgSetting_);
  }
  return true;
}

void BayMemReader::Finish() {
  d_.nref1_ = static_cast<int>(columns_.fobs_re.size());
  d_.nref3_ = 0;
  d_.StoreColumns(columns_);
}

}  // namespace

bool MEMData3D::ReadBayMEM(const std::string& path) { return ReadTextDataSet<BayMemReader>(*this, path); }
