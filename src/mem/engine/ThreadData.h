#pragma once
// One thread's slice of the asymmetric-unit voxels: its voxels, the density
// channels (current and trial; the negative one only when the data set has
// it), the priors, dC/drho, the work vectors of the Cambridge run and the
// Fourier tables. Every parallel region of the analysis
// runs the kernels of slice t on thread t, so a kernel touches only its own
// slice (and, for the transform kernels, the grid entries of its own voxels).
//
// Reflection-indexed arrays (the direct-summation tables and partial sums, and
// the re/im arrays the kernels are given) are indexed by position in the
// reflection list, leading (absent) reflections included: position 0 is the
// first entry of the list.

#include <fftw3.h>

#include <vector>

#include "base/Vector.h"
#include "base/VectorD.h"

class StructureFactor;

// What a slice is built from (ThreadData::Create).
struct SliceSetup {
  int dim = 3;
  int* grid = nullptr;            // the grid divisions
  double qpos = 0.0;              // F000 totals of the positive
  double qneg = 0.0;              // and the negative channel
  int* xyz = nullptr;             // coordinates and multiplicities of the
  int* mult = nullptr;            // voxels, from the slice's first voxel on
  double* real = nullptr;         // FFT: the whole-cell grid,
  double** source = nullptr;      // its gather pointers or null,
  int* map = nullptr;             // the asymmetric-unit index of every grid point
  ObjVector<StructureFactor>* refl = nullptr;  // the reflection list
  int nref = 0;                   // the list entries the tables cover
  int* ops = nullptr;             // 16 ints per operator (column-major 4x4, translations in grid steps)
  int nsym = 0;
  int centring = 1;
  int centro = 1;
  bool fft = false;
};

class ThreadData : public Object {
 public:
  // nref12: list entries that the constraint needs in every cycle (leading,
  // singles and group members); count and start: the slice's voxels, as
  // asymmetric-unit indices [start, start + count).
  ThreadData(int nref12, int count, int start);
  ~ThreadData() override;

  ThreadData(const ThreadData&) = delete;
  ThreadData& operator=(const ThreadData&) = delete;

  // Fills the slice: coordinates and multiplicities, flat densities and
  // priors (each channel's total spread evenly over the N grid points), and
  // either the FFT addressing or the direct-summation tables.
  void Create(const SliceSetup& setup);

  // Direct-summation tables: for voxel i and list entry r, the derivative of
  // A_r (cosine table) and B_r (sine table, acentric groups only) with
  // respect to the voxel's density, so that sum_i rho_i table[i][r] is the
  // structure factor of the whole cell.
  void MakePhaseTable(ObjVector<StructureFactor>& refl, int* ops, int nsym, int centring, int centro);

  // One term of the derivative spreading: in[index] += (sr + i si)(dR - i sigma dI)
  // with dR, dI the derivatives of list entry code >> 2 and sigma = +1, -1 (a
  // term entered at -k as the conjugate) or 0 (both) for code & 3 = 0, 1, 2.
  struct SpreadTerm {
    int index;
    int code;
    double sr, si;
  };

  // FFT way: the derivative spreading of the run, ordered by element. For
  // each list entry r < nentries, the images of its first index tuple under
  // all nsym operators give the frequencies at which d(C)/d(A_r) and
  // d(C)/d(B_r) enter the complex-to-real transform of the grid. The factors
  // depend only on the symmetry, so they are computed once per run, for all
  // slices.
  static std::vector<SpreadTerm> SpreadList(ObjVector<StructureFactor>& refl, int nentries, const int* ops,
                                            int nsym, const int* grid);
  // This slice's share of the spreading (number thread of nthreads): an equal
  // range of the transform input, cut on cache lines, with the terms of list
  // that fall in it.
  void TakeSpreadRange(const std::vector<SpreadTerm>& list, int thread, int nthreads);

  // True when the data set has a negative channel (F000- not 0); without it
  // the slice holds no densities, priors or work vectors for that channel.
  bool HasNegative() const { return f000_neg_ != 0.0; }

  // Grid index of voxel i of the slice (see voxel_place_).
  int GridIndex(int i) const { return voxel_place_ != nullptr ? voxel_place_[i] : slice_start_ + i; }
  // Grid coordinates (x, y, z) of voxel i of the slice.
  void Coordinates(int i, int* x) const {
    const int k = GridIndex(i);
    x[0] = k % grid_[0];
    x[1] = (k / grid_[0]) % grid_[1];
    x[2] = k / grid_[0] / grid_[1];
  }

  // ---- Fourier kernels ----
  // dcdr_ = the whole-cell grid value at each voxel's own point.
  void Calc_dCdR_FFT();
  // dcdr_ by direct summation over the nref12_ first list entries.
  void Calc_dCdR_DFT(const double* re, const double* im);
  // Partial structure factors of the slice: nref_ entries when all is not 0,
  // else nref12_.
  void Calc_Partial_Fcalc(int all);
  // rho_total_ = -ln(rho+/prior+) + ln(rho-/prior-) of the trial densities.
  void CalcLnRho();
  // rho_total_ = rho_pos_new_ + rho_neg_new_ (rho_pos_new_ alone without a
  // negative channel: adding its zeros changes no bit).
  void Add_Rho12();
  // Clears this slice's range of the complex-to-real input in and adds its
  // spreading terms scale * (dR + i dI contributions) there (see
  // TakeSpreadRange): the slices together prepare the whole input, each
  // without waiting for another.
  void Spread_dCdR(const double* re, const double* im, fftw_complex* in, double scale) const;

  // ---- ZSPA kernels ----
  void ZSPA_Calc_Next_Rho1(double lambda, double& spos, double& sneg);
  void ZSPA_Normalize(double a, double b);
  // The ZSPA trial of a data set with the positive channel alone, in one pass
  // with the filling of the transform input: rho_pos_new_ = out =
  // rho_pos_ exp(-sign(q+) lambda dC/drho), not normalised (normalising
  // divides by the total, which is known only after the pass; the caller
  // applies the factor to the structure factors, which are linear in the
  // densities, and to the densities when it keeps them). out is the slice's
  // block of the transform input (one operator) or rho_total_, from which
  // the grid is gathered. Returns the weighted sum of the trial densities.
  // With derivatives_in_grid, dC/drho is read from the whole-cell grid at the
  // voxels' own points (a derivative step that left it there) and kept in
  // dcdr_ on the way.
  double ZSPA_TrialFill(double lambda, double* out, bool derivatives_in_grid);
  // rho_pos_new_ *= a (the positive channel's normalisation, applied late).
  void ScaleTrialPositive(double a);
  void Calc_Partial_Entropy(double& spos, double& sneg);
  void SwapRho();
  void CopyRho();

  // ---- Cambridge kernels ----
  // Sizes the Cambridge work vectors (grad and step of each channel):
  // only a Cambridge run needs them, so other runs do not hold their memory.
  void AllocateCambridgeVectors();
  // Releases them (a hand-over that could not take them all).
  void FreeCambridgeVectors();
  // Bytes they take that the slice does not hold yet.
  double CambridgeVectorBytesToTake() const;
  void Calc_mu1(double& a, double& b);
  void Calc_mu2(double lambda, double& a, double& b);
  // Calc_mu2 with dC/drho read from the whole-cell grid at the voxels' own
  // points (a derivative step that left it there), kept in dcdr_ on the way.
  void Calc_mu2_FromGrid(double lambda, double& a, double& b);
  void Calc_dQdL(double lambda, double w0, double mu1p, double mu1n, double& a, double& b);
  void Calc_Next_Rho3(double d, double& sp, double& sn, double& hp, double& hn);
  void Normalize3(double& shift_p, double& shift_n);
  // Normalize3 and Calc_Partial_Entropy of the result in one pass, with the
  // totals written to out (the slice's block of the transform input, one
  // operator) or, when out is null, to rho_total_.
  void Normalize3Entropy(double shift_p, double shift_n, double* out, double& spos, double& sneg);
  void Calc_dQdL2(double lambda, double mu1p, double mu1n, double& a, double& b);
  double Dot(const VectorD& u, const VectorD& v);
  void setRhoAsym(double* out, double scale);

  // ---- L-BFGS kernels ----
  void BFGS_calc_pRho(VectorXD& g, double& e, double& s);
  void BFGS_calc_mRho(VectorXD& g, double& e, double& s);
  void BFGS_Calc_dCdR(int part, VectorXD& g, double a, double b, double c);

  int nvox_ = 0;                  // N
  int grid_[3] = {0, 0, 0};       // Nx, Ny, Nz
  int slice_count_ = 0;           // voxels in the slice
  int slice_start_ = 0;           // asymmetric-unit index of the first voxel
  int nref_ = 0;                  // list entries covered by the tables and partial sums
  int nref12_ = 0;                // list entries the constraint needs in every cycle
  int* mult_ = nullptr;           // multiplicity of each voxel
  VectorXD rho_pos_;              // current densities, positive channel (per voxel)
  VectorXD rho_pos_new_;          // trial densities, positive channel
  VectorXD rho_neg_;              // current densities, negative channel (negative values; empty without it)
  VectorXD rho_neg_new_;          // trial densities, negative channel (empty without it)
  VectorXD rho_total_;            // rho_pos_new_ + rho_neg_new_; ln(rho/prior) workspace
  double* prior_pos_ = nullptr;   // priors, positive channel
  double* prior_neg_ = nullptr;   // priors, negative channel (null without it)
  const double* cell_grid_ = nullptr;  // FFT: the whole-cell grid
  // Each voxel's grid index x + Nx (y + Ny z), its own element of the
  // whole-cell grid; the voxel's coordinates are read from it (Coordinates),
  // so the slice keeps 4 bytes per voxel for both. Null when voxel i is
  // grid point slice_start_ + i throughout (one operator: every grid point
  // is its own voxel, in order), which needs no table. Read it through
  // GridIndex.
  int* voxel_place_ = nullptr;
  double* partial_a_ = nullptr;   // DFT: partial sums of A, nref_ values
  double* partial_b_ = nullptr;   // DFT: partial sums of B (acentric groups only)
  VectorXD dcdr_;                 // dC/drho per voxel
  VectorXD grad_pos_, step_pos_;  // Cambridge work vectors, positive channel (see AllocateCambridgeVectors)
  VectorXD grad_neg_, step_neg_;  // Cambridge work vectors, negative channel (empty without it)
  double curvature_shift_pos_ = 0.0;  // Cambridge: sign(q) lambda w0 of the last gradient, per channel
  double curvature_shift_neg_ = 0.0;
  double f000_pos_ = 0.0;         // q+
  double f000_neg_ = 0.0;         // q-
  double* cos_table_ = nullptr;   // DFT: slice_count_ x nref_, one row per voxel
  double* sin_table_ = nullptr;   // DFT: same shape (acentric groups only)
  bool use_fft_ = false;

 private:
  std::vector<SpreadTerm> spread_;
  long long clear_begin_ = 0;  // the slice's range of the complex-to-real input
  long long clear_end_ = 0;
};
