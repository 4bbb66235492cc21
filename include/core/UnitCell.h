#pragma once
// The cell of a data set: its six parameters and their uncertainties, its
// orthogonalisation matrices, and its space group (name, number, setting,
// lattice type, centrosymmetric flag, symmetry operators), looked up in the
// space-group table `spaceGroup` that is loaded at start-up.
//
// The data-set readers fill a cell in a fixed order: the cell parameters (and
// `ortho_`, `orthoInv_`), then the group by number and setting, by name or
// from a list of operators, then `createSymmetryOP`, then, when the data set
// gives no grid, `CalcGridNo`. The name lookup reads the cell parameters, so
// they come first.
//
// A cell whose operators matched no tabulated setting is named "Custom" and
// has `bravaisLatticeID_` 0. Its name's first letter is not a lattice letter:
// code that needs the lattice letter asks `getLatticeLetter` ('P' for such a
// cell), and the number of centring blocks is `latticeType_` (1 for it).

#include <cstddef>
#include <string>

#include "base/MatrixD.h"
#include "base/Vector.h"
#include "core/Matrix3D.h"
#include "core/Matrix4D.h"

class _SpaceGroup;
class XSite;

class UnitCell {
 public:
  // Axis permutations P of the derived orthorhombic settings 2 to 6 (ba-c,
  // cab, -cba, bca, a-cb), row by row; entry c - 2 belongs to setting c.
  static const double Po[5][3][3];

  UnitCell();
  virtual ~UnitCell();
  // A cell shares its operator lists by reference count; a copy would have to
  // decide what to share, and nothing needs one.
  UnitCell(const UnitCell&) = delete;
  UnitCell& operator=(const UnitCell&) = delete;

  // P 1, number 1, setting 1, lattice type 1, not centrosymmetric, cell 1 1 1
  // 90 90 90, no uncertainties. The matrices and lists keep their state.
  void Initialize();

  // --- Setting the space group ---

  // Sets the group to setting s (1-based) of group n. Returns `spgNumber_`,
  // or 0 when (n, s) is not a setting of the table; the cell is then
  // unchanged. When the stored number or setting is not positive, nothing is
  // looked up (the "alb" reader stores its numbers before calling).
  int setSpgNumber(int n, int s);
  // Normalises the name (F m 3 m -> F m -3 m, R 3 h -> R 3, trailing blanks
  // cut) and finds its setting; s = 1 accepts any position, else only s.
  // Returns the group number, or 0 when no setting or older symbol has the
  // name; the cell is then unchanged. name may be `spgName_` itself.
  int setStandardName(const char* name, int s);
  // setStandardName(name, 1), then the second origin choice for the groups
  // that have two. Returns the number, or 0 (cell unchanged) when not found.
  int setSpgNameStandard(const char* name);
  // The same operation as setStandardName.
  int setSpgName(const char* name, int s);
  // Normalises name in place (a buffer of `capacity` bytes; the inserted '-'
  // never writes past it) and returns the first group that has a setting of
  // that name, or -1.
  int getSpgNumberFromName(char* name, std::size_t capacity) const;
  // The older symbol of the setting for groups 39, 41, 64, 67 and 68 (whose
  // current symbols contain the glide letter e), else `spgName_`.
  const char* getSpgrOldName() const;
  // Finds the tabulated setting whose operators equal ops (after the
  // transformation `transform_` and the centring search); duplicates are
  // removed from ops. Returns the group number, or 0: the cell is then named
  // "Custom", `bravaisLatticeID_` is 0 and `symOp_` holds the operators of ops.
  int setSpgFromSymmetryOP(ObjVector<MatrixD>& ops);
  // out = the distinct pure translations B (u, v, w) A, (u, v, w) running
  // over the integer vectors within A's image of the unit cube.
  static void SearchCentering(const MatrixD& A, const MatrixD& B, ObjVector<MatrixD>& out);
  // out1 from (A, A^-1) and out2 from (A^-1, A).
  static void SearchCentering(const MatrixD& A, ObjVector<MatrixD>& out1, ObjVector<MatrixD>& out2);

  // --- Operators and symbols ---

  // Builds `symOp_` and `rotations_` from the tabulated setting and copies its
  // lattice type, centrosymmetric flag and flags; a "Custom" cell keeps its
  // own operators with lattice type 1. Returns false, leaving the cell
  // unchanged, when the cell's number and setting name no tabulated setting.
  bool createSymmetryOP();
  // The lattice-system code of `spgNumber_` (1 triclinic ... 7 cubic, 8
  // rhombohedral; 0 for a number below 1).
  int getBravaisLatticeID() const;
  // Writes the Patterson group's name ("%c %s": lattice letter, Laue symbol)
  // into out, which must hold at least 10 characters; returns its length.
  int getPattersonSymmetry(char* out) const;
  // The lattice letter of the name; 'P' for a cell without a tabulated setting.
  char getLatticeLetter() const;

  // Reads an operator in x,y,z notation into M (text lower-cased in place).
  // Returns false when the text did not hold exactly three rows.
  static bool convertXYZ2Matrix_Q4(char* text, Matrix4D& M);
  // Reads a transformation in a,b,c notation: M's upper-left 3x3 becomes the
  // transpose of the text's, its fourth column the text's fourth column.
  static bool convertABC2Matrix_P4(char* text, Matrix4D& M);

  // --- Grid ---

  // Suggests the grid divisions N[0..2] along a, b and c for the spacing res
  // (angstrom): multiples of the divisors that put every translation of the
  // operators and every Wyckoff position of the setting on grid points.
  // Each division is then raised to the next multiple of its divisor with no
  // prime factor above kFastGridPrime, so that a grid the program chooses
  // itself is one the Fourier transforms handle fast.
  // Returns false, leaving N unchanged, for a spacing that is not positive or
  // a grid that does not fit an int.
  bool CalcGridNo(int* N, float res) const;
  // Grid divisions whose prime factors are at most this are fast for the FFT.
  static constexpr int kFastGridPrime = 7;

  // --- Cell transformations and site utilities ---
  // The setting changes, row by row; each is applied with Matrix3D::MultR
  // (M becomes M P), M's columns being the setting's axes in those of the
  // standard setting.
  // Settings 2 to 7 of groups 1 and 2 (A, B, C, I, F and R cells).
  static const double Pc[6][3][3];
  // Monoclinic cell choices and unique axes.
  static const double Pm1[3][3], Pm1_2[3][3], Pm2[3][3], Pm1_3[3][3], Pm3[3][3];
  static const double Pmb[3][3], Pmc[3][3], Pma[3][3];
  // Hexagonal to rhombohedral axes (settings other than 1 of groups 143 to 167).
  static const double Pr1[3][3];

  // T1 = the setting change from the group's standard setting to the cell's
  // setting, T2 that to setting s2, both followed by transform_. Operators of
  // the cell's setting map onto those of setting s2 by TransformSymOP(T1^-1 T2).
  // A group or setting outside the table gives the identity (times transform_).
  void CalcTransformMatrix(Matrix4D& T1, Matrix4D& T2, int s2) const;
  // symOp_ becomes P^-1 W P of its operators (translations reduced,
  // duplicates removed) and cellCentring_ P^-1 c P of the centring
  // translations that stay inside the cell.
  void TransformSymOP(const Matrix4D& P);
  // The cell parameters (a, b, c, alpha, beta, gamma) and their uncertainties
  // of the axes (a, b, c) P.
  static void transformLattice(float* cell, float* su, const Matrix3D& P);
  static void transformLattice(float* cell, float* su, const Matrix4D& P);
  // The operator M as "x, y+1/2, -z" and as "x1 x2+1/2 -x3".
  static void convertMatrix2String_xyz(const MatrixD& M, std::string& out);
  static void convertMatrix2String_xxx(const MatrixD& M, std::string& out);
  // The x,y,z text; for a magnetic cell the time-reversal sign and the
  // action on the moment follow (", +1;  mx, my, mz").
  void convertMatrix2String_mxmymz(const MatrixD& M, std::string& out) const;
  // Sets the uncertainties that the lattice system fixes (equal lengths share
  // one, angles fixed by symmetry get none).
  void checkESD();
  // Snaps the translation of transform_ and the sites' coordinates that lie
  // within 0.0003 of a twelfth onto it; without all only the twelfths that are
  // no multiple of a quarter.
  void checkSpecialPosition(ObjVector<XSite>& sites, bool all);
  // Gives each site the letter and site symmetry of the Wyckoff position it
  // lies on (by its multiplicity); ' ' and "-" for every site when the cell
  // has no tabulated setting. Returns false in that case, or when a site has
  // not three coordinates (it then gets ' ' and "-" too).
  bool getWyckoffLetters(ObjVector<XSite>& sites) const;
  // k = 2 pi^2 (a*^2, b*^2, c*^2, a*b*, a*c*, b*c*): beta_ij = k U_ij.
  void get_U_Beta_trans_coefficients(double* k) const;
  // toU = 0: M (U, symmetric) becomes beta; otherwise beta becomes U.
  static void U_Beta_trans(int toU, const double* k, Matrix3D& M);
  // The equivalent isotropic displacement of u (11, 22, 33, 12, 13, 23; beta
  // when isBeta is 1), as B (times 8 pi^2) when asB is 1.
  float get_Ueq_from_Uij(const float* u, const double* k, int isBeta, int asB) const;
  // The site's anisotropic displacement turned by R: R beta R^T. With asBeta
  // 0 the site holds U, taken to beta with k1 and back with k2.
  static void Transform_anisotropic_B(XSite& site, const MatrixD& R, const double* k1, const double* k2, int asBeta);

  // --- Members ---

  char centro_;             // centrosymmetric (from the tabulated setting)
  int latticeType_;         // 1 P, 2 A/B/C/I, 3 R on hexagonal axes, 4 F
  char spgName_[24];        // "P 1", a tabulated name, or "Custom"
  int spgNumber_;           // space-group number
  int spgSetting_;          // 1-based position in spaceGroup[spgNumber_ - 1]
  int bravaisLatticeID_;    // lattice-system code; 0 when "Custom"
  Matrix4D transform_;      // tabulated setting -> cell in use
  ObjVector<MatrixD> symOp_;           // the cell's operators (Matrix4D)
  ObjVector<MatrixD> rotations_;       // distinct transposed rotations (3x3)
  ObjVector<MatrixD> cellCentring_;    // translations the operators gain
  ObjVector<MatrixD> tableCentring_;   // translations the given operators gained
  float latticeParam_[6];   // a, b, c (angstrom), alpha, beta, gamma (degrees)
  float latticeParamSu_[6]; // their standard uncertainties
  Matrix3D ortho_;          // fractional -> Cartesian
  Matrix3D orthoInv_;       // its inverse
  int flags_;               // flags of the setting last used; 0x20 magnetic

 private:
  // The lattice-system code of group n.
  static int LatticeSystemOf(int n);
  // Setting s (1-based) of group n, or null when the table has none.
  static _SpaceGroup* TabulatedSetting(int n, int s);
  // spgName_ = src, cut to fit.
  void CopyName(const char* src);
  // Whether the monoclinic setting at 0-based position k of group n suits the
  // cell's angles.
  bool MonoclinicAccepts(int n, int k) const;
  // The divisors that the translations and Wyckoff positions need; false
  // when they outgrow any sensible grid.
  bool SymmetryDivisors(int* n) const;
};
