#pragma once
// Column-major double matrices as BLAS and LAPACK take them.
//
// MatrixD is a view: a pointer to element (0, 0), the numbers of rows and
// columns and a leading dimension; it never owns its storage. MatrixDD owns
// compact heap storage; the fixed-size operator and cell matrices of the core
// (Matrix4D, Matrix3D) hold theirs inside the object. Element (i, j) lives
// i + j * ld_ places after p_.
//
// Augmented symmetry operators: an (n+1) x (n+1) matrix whose upper-left n x n
// block is the rotation, whose last column holds the translation and whose
// last row is (0, ..., 0, s), s being 1 or the time-reversal sign.

#include <string>
#include <vector>

#include "base/Assert.h"
#include "base/Vector.h"
#include "base/VectorD.h"

class SolverData;

class MatrixD : public CloneableObj {
 public:
  // Comparison tolerance, 2^-23, as for the double vectors.
  static constexpr double eps = 1.1920928955078125e-07;

  // A view over storage that the caller keeps alive.
  MatrixD(double* p, int rows, int cols, int ld);
  ~MatrixD() override {}

  // Copying a view would alias the storage of the matrix behind it, and through
  // a base reference would slice an owning matrix: the subclasses copy values.
  MatrixD(const MatrixD&) = delete;
  MatrixD& operator=(const MatrixD&) = delete;

  // A new compact owning copy (a MatrixDD), owned by the caller.
  MatrixD* Clone(unsigned flags = 0) const override;

  int Dim(int k) const { return dim_[k]; }
  int Ld() const { return ld_; }
  double* Data() { return p_; }
  const double* Data() const { return p_; }

  double& operator()(int i, int j) {
    KORVANE_ASSERT_AT(i < dim_[0] && i >= 0 && j < dim_[1] && j >= 0, "operator()", "include/base/MatrixD", 204,
                      "i<dim_[0] && i>=0 && j<dim_[1] && j>=0");
    return p_[i + j * ld_];
  }
  const double& operator()(int i, int j) const {
    KORVANE_ASSERT_AT(i < dim_[0] && i >= 0 && j < dim_[1] && j >= 0, "operator()", "include/base/MatrixD", 209,
                      "i<dim_[0] && i>=0 && j<dim_[1] && j>=0");
    return p_[i + j * ld_];
  }

  // --- Initialisation and comparison ---

  // Zeros with ones on the diagonal (also for non-square shapes).
  void Initialize();
  // Fills the receiver from a column-major array (rows r, columns c, leading
  // dimension ldsrc), every value times scale. Mode 'N' copies, 'T' copies the
  // transpose, 'I' copies and then inverts exactly as Inverse does; elements
  // outside the overlapping box keep their values; any other mode is an
  // assertion failure. Returns LAPACK's INFO of the inversion for 'I' (0 when
  // the matrix was inverted, i > 0 when it is exactly singular), else 0.
  int Initialize(const double* src, int r, int c, int ldsrc, char mode, double scale);

  bool IsEqualTo(const MatrixD& other) const;
  bool IsIdentityMatrix() const;

  // --- LU-based operations ---

  // Determinant by LU factorisation of a copy; 1 for an empty matrix. When
  // info is given it receives the factorisation's INFO (i > 0: exactly
  // singular, the determinant being 0).
  double Determinant(int* info = nullptr) const;
  // Inverts a square matrix in place. When info is given it receives INFO:
  // 0 on success, i > 0 for an exactly singular matrix, which then holds its
  // LU factors instead of an inverse.
  MatrixD& Inverse(int* info = nullptr);
  // Transposes in place; the result is compact (leading dimension = rows).
  void Transpose();

  // --- Products ---

  // this = alpha op(A) op(B) + beta this, op(X) = X^T for the flag 'T' only.
  // The receiver must already have the product's shape.
  MatrixD& GeMM(const MatrixD& A, const MatrixD& B, char ta, char tb, double alpha, double beta);
  // The same on plain arrays with leading dimensions K (A) and N (B).
  MatrixD& GeMM(const double* A, const double* B, int M, int N, int K, char ta, char tb, double alpha, double beta);
  // Product of two augmented operators: the corners count as 1 while the
  // translations combine, and the result's corner is the product of the signs.
  MatrixD& MgMM(const MatrixD& A, const MatrixD& B, char ta, char tb, double alpha, double beta);
  // In place: this = alpha op(this) op(B) + beta this, with the sign product.
  MatrixD& MgMMi(const MatrixD& B, char ta, char tb, double alpha, double beta);
  // this = Ti W T carrying W's sign: W expressed in another setting.
  MatrixD& MgTiWT(const MatrixD& Ti, const MatrixD& W, const MatrixD& T);

  // Removes later duplicates (IsEqualTo) from a list; survivors keep their order.
  static void RemoveDuplicates(ObjVector<MatrixD>& list);

  // Reduce C's columns against the invariance condition det(W) W^T C = C.
  static void CheckConstraint(MatrixD& C, const MatrixD& W);
  // Reduce the n*n vectors of V (each of length n*n) against invariance under
  // A within each group and B^T across the groups; n = A's rows.
  static void CheckConstraint(ObjVector<VectorD>& V, const MatrixD& A, const MatrixD& B);

  // --- LAPACK solvers (workspace in SolverData) ---

  // Solves op(this) X = B in place: this becomes its LU factors, B the
  // solution. Returns INFO: that of the solve when it is not 0 (an illegal
  // argument), otherwise that of the factorisation, so an exactly singular
  // matrix returns i > 0 (B then holds non-finite values). sd.info_ receives
  // the factorisation's INFO.
  int GeTRS(MatrixD& B, SolverData& sd, char trans);
  // All eigenvalues (ascending, into w) and eigenvectors (columns of Z) of the
  // symmetric receiver, whose storage is destroyed. INFO goes to sd.info_.
  MatrixD& SYEVR(double abstol, double* w, MatrixD& Z, SolverData& sd);

  // --- Coordinate-triplet text (defined in src/base/MatrixDText.cpp) ---
  // names: one NUL-terminated name per column ("x", "y", "z", ...); the reader
  // searches the first (columns - 1) of them, the writers use one per element,
  // a null name dropping the term and "" marking the constant.
  //
  // Reads an operator such as "-y,x-y,z+1/3" (rows split at blanks, tabs,
  // commas and quotes; an optional second part after ';' or '|' overwrites the
  // elements it names). The text is lower-cased in place unless keepCase.
  // Returns false when the first part, or the second one if present, holds
  // another number of row texts than nrows: the matrix is then filled as far
  // as the text goes, but the text was not an operator of nrows rows (for
  // example "x + 1/2,y,z", where the blanks split the rows).
  [[nodiscard]] bool SetFromString(char* text, const char* const* names, int nrows, bool keepCase);
  // The term rules of the reader for one row text; a null text does nothing.
  void SetRowFromString(int row, const char* text, const char* const* names);
  // Writers. Row2String and Col2String append; the Convert forms replace out.
  void Row2String(int row, std::string& out, const char* const* names, double scale) const;
  void Col2String(int col, std::string& out, const char* const* names, double scale) const;
  void Convert2String(int nrows, std::string& out, const char* const* names, const char* sep,
                      double scale) const;
  void ConvertCol2String(int ncols, std::string& out, const char* const* names, const char* sep,
                         double scale) const;

 protected:
  // For subclasses that set the members themselves.
  MatrixD() : p_(nullptr), dim_{0, 0}, ld_(0) {}
  void SetView(double* p, int rows, int cols, int ld) {
    p_ = p;
    dim_[0] = rows;
    dim_[1] = cols;
    ld_ = ld;
  }
  // True when this matrix's storage and [q, q + n) overlap.
  bool Overlaps(const double* q, long n) const;
  bool Overlaps(const MatrixD& other) const;
  // Copies rows x cols elements into a compact column-major array.
  std::vector<double> CompactCopy() const;

  double* p_;
  int dim_[2];
  int ld_;
};

// A matrix that owns compact heap storage. Copies are deep.
class MatrixDD : public MatrixD {
 public:
  // No storage: 0 x 0.
  MatrixDD() {}
  // rows x cols, all zero.
  MatrixDD(int rows, int cols);
  MatrixDD(const MatrixDD& src);
  // From another matrix: mode 'N' copies, 'T' transposes (shape swapped), 'I'
  // inverts; info receives the inversion's INFO for 'I'.
  MatrixDD(const MatrixD& M, char mode, int* info = nullptr);
  // The same from a column-major array with leading dimension ld.
  MatrixDD(const double* p, int rows, int cols, int ld, char mode, int* info = nullptr);
  MatrixDD& operator=(const MatrixDD& src);
  ~MatrixDD() override;

  // this = B (x) A for matrices of one shape m x n: element (k m + l, i n + j)
  // = B(k, i) A(l, j). The receiver is reshaped to (m m) x (n n) when needed.
  MatrixDD& KroneckerProduct(const MatrixD& A, const MatrixD& B);

 private:
  // Replaces the storage by rows x cols zeros.
  void Reallocate(int rows, int cols);
};

// Scratch arrays and sizes of one LAPACK operation on a MatrixD.
class SolverData {
 public:
  SolverData() : info_(0), liwork_(0), lwork_(0) {}

  // Pivot array for GeTRS on A: min(rows, columns) entries.
  void CreateForGeTRS(const MatrixD& A);
  // Workspace query of the singular-value driver dgesdd.
  void CreateForGeSDD(char jobz, MatrixD& A, double* s, MatrixD& U, MatrixD& VT);
  // Workspace query of the symmetric eigen-solver dsyevr for A (n x n).
  void CreateForSYEVR(MatrixD& A);

  int info_;
  int liwork_;
  int lwork_;
  std::vector<int> ipiv_;
  std::vector<int> iwork_;
  std::vector<int> isuppz_;
  std::vector<double> work_;
};
