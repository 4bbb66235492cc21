// The Cambridge kernels of a thread slice: the normalisation offsets mu1 and
// the partition sums, the gradient and diagonal curvature of
// Q = S+ + S- - lambda (C - 1), the damped trial step and its projection
// back onto the F000 totals.
//
// A channel whose F000 total is exactly 0 is skipped: its sums stay as given
// and its vectors are not touched. The negative channel holds negative
// densities and priors, so rho/prior is positive there and 1/rho negative;
// sign(q) carries the channel's direction along dC/drho.

#include <cmath>

#include "base/Assert.h"
#include "mem/engine/ThreadData.h"

namespace {

inline double Sign(double q) { return q > 0.0 ? 1.0 : -1.0; }

// One density channel of the slice, as the kernels see it.
struct Channel {
  double q;
  VectorXD* rho;
  VectorXD* rho_new;
  const double* prior;
  VectorXD* grad;
  double* curvature_shift;  // sign(q) lambda w0 of the last gradient
  VectorXD* step;
};

Channel Positive(ThreadData& s) {
  return {s.f000_pos_, &s.rho_pos_, &s.rho_pos_new_, s.prior_pos_, &s.grad_pos_, &s.curvature_shift_pos_, &s.step_pos_};
}

Channel Negative(ThreadData& s) {
  return {s.f000_neg_, &s.rho_neg_, &s.rho_neg_new_, s.prior_neg_, &s.grad_neg_, &s.curvature_shift_neg_, &s.step_neg_};
}

// sum of -m ln(rho_new/prior).
double SumMinusLogRatio(const Channel& c, const int* mult, int n) {
  const double* r = c.rho_new->Data();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum -= mult[i] * std::log(r[i] / c.prior[i]);
  return sum;
}

// sum of m (prior/q) exp(-sign(q) lambda dC/drho).
double PartitionSum(const Channel& c, const int* mult, const double* dcdr, double lambda, int n) {
  const double k = -Sign(c.q) * lambda;
  const double inv_q = 1.0 / c.q;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += mult[i] * (c.prior[i] * inv_q) * std::exp(k * dcdr[i]);
  return sum;
}

// One voxel of the projection onto the F000 total: r = rho_new + shift h,
// stored; adds m r ln(r/prior) to e (a voxel of density 0 adding 0).
inline double ShiftAndRhoLnRho(double* rho_new, const double* step, const double* prior, double shift, int m,
                               double& e) {
  const double r = *rho_new + shift * *step;
  *rho_new = r;
  if (r != 0.0) e += m * r * std::log(r / *prior);
  return r;
}

// g = -(ln(rho/prior) + mu1) - sign(q) lambda dC/drho of the current
// densities; returns sum of m g^2. The diagonal curvature
// 1/rho + sign(q) lambda w0 is not stored: the trial steps recompute it from
// the same densities and the shift kept here, to the same bits, which saves
// a vector per voxel.
double Gradient(const Channel& c, const int* mult, const double* dcdr, double lambda, double w0, double mu1,
                int n) {
  const double* r = c.rho->Data();
  double* g = c.grad->Data();
  const double k = Sign(c.q) * lambda;
  *c.curvature_shift = k * w0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double gi = -(std::log(r[i] / c.prior[i]) + mu1) - k * dcdr[i];
    g[i] = gi;
    sum += mult[i] * gi * gi;
  }
  return sum;
}

// h = 1/(d/rho + curvature), rho_new = rho + g h, with the gradient and the
// curvature of the last Gradient call (the current densities have not changed
// since); adds sum of m rho_new to srho and sum of m h to sh.
void TrialStep(const Channel& c, const int* mult, double d, int n, double& srho, double& sh) {
  const double* r = c.rho->Data();
  const double* g = c.grad->Data();
  const double kw = *c.curvature_shift;
  double* h = c.step->Data();
  double* out = c.rho_new->Data();
  double a = 0.0, b = 0.0;
  for (int i = 0; i < n; ++i) {
    const double curv = 1.0 / r[i] + kw;
    const double hi = 1.0 / (d / r[i] + curv);
    const double ri = r[i] + g[i] * hi;
    h[i] = hi;
    out[i] = ri;
    a += mult[i] * ri;
    b += mult[i] * hi;
  }
  srho += a;
  sh += b;
}

void Shift(const Channel& c, double shift, int n) {
  const double* h = c.step->Data();
  double* out = c.rho_new->Data();
  for (int i = 0; i < n; ++i) out[i] += shift * h[i];
}

}  // namespace

void ThreadData::AllocateCambridgeVectors() {
  for (VectorXD* v : {&grad_pos_, &step_pos_}) v->Resize(slice_count_);
  if (HasNegative())
    for (VectorXD* v : {&grad_neg_, &step_neg_}) v->Resize(slice_count_);
}

void ThreadData::FreeCambridgeVectors() {
  for (VectorXD* v : {&grad_pos_, &step_pos_, &grad_neg_, &step_neg_}) v->Resize(0);
}

double ThreadData::CambridgeVectorBytesToTake() const {
  double bytes = 0.0;
  for (const VectorXD* v : {&grad_pos_, &step_pos_})
    if (v->Dim() != slice_count_) bytes += 8.0 * slice_count_;
  if (HasNegative())
    for (const VectorXD* v : {&grad_neg_, &step_neg_})
      if (v->Dim() != slice_count_) bytes += 8.0 * slice_count_;
  return bytes;
}

void ThreadData::Calc_mu1(double& a, double& b) {
  if (f000_pos_ != 0.0) a += SumMinusLogRatio(Positive(*this), mult_, slice_count_);
  if (f000_neg_ != 0.0) b += SumMinusLogRatio(Negative(*this), mult_, slice_count_);
}

void ThreadData::Normalize3Entropy(double shift_p, double shift_n, double* out, double& spos, double& sneg) {
  const int n = slice_count_;
  if (out == nullptr) out = rho_total_.Data();
  const bool pos = f000_pos_ != 0.0, neg = f000_neg_ != 0.0;
  double* rp = rho_pos_new_.Data();
  const double* hp = pos ? step_pos_.Data() : nullptr;
  double ep = 0.0, en = 0.0;
  // One pass: each channel's shift, its entropy term and the total, in the
  // order of the separate passes, so the sums are the same to the bit.
  if (!HasNegative()) {
    if (pos)
      for (int i = 0; i < n; ++i) out[i] = ShiftAndRhoLnRho(rp + i, hp + i, prior_pos_ + i, shift_p, mult_[i], ep);
    else
      for (int i = 0; i < n; ++i) out[i] = rp[i];
  } else {
    double* rn = rho_neg_new_.Data();
    const double* hn = neg ? step_neg_.Data() : nullptr;
    for (int i = 0; i < n; ++i) {
      const double a = pos ? ShiftAndRhoLnRho(rp + i, hp + i, prior_pos_ + i, shift_p, mult_[i], ep) : rp[i];
      const double b = neg ? ShiftAndRhoLnRho(rn + i, hn + i, prior_neg_ + i, shift_n, mult_[i], en) : rn[i];
      out[i] = a + b;
    }
  }
  // S = sign(q) (-sum m rho ln(rho/prior)).
  if (pos) spos += Sign(f000_pos_) * -ep;
  if (neg) sneg += Sign(f000_neg_) * -en;
}

void ThreadData::Calc_mu2_FromGrid(double lambda, double& a, double& b) {
  const int n = slice_count_;
  if (n == 0) return;
  // dC/drho at the voxels' own points, kept in dcdr_ for the gradient.
  double* d = dcdr_.Data();
  const bool block = GridIndex(n - 1) - GridIndex(0) == n - 1;
  const double* g = cell_grid_ + (block ? GridIndex(0) : 0);
  const bool pos = f000_pos_ != 0.0, neg = f000_neg_ != 0.0;
  const double kp = pos ? -Sign(f000_pos_) * lambda : 0.0, kn = neg ? -Sign(f000_neg_) * lambda : 0.0;
  const double ip = pos ? 1.0 / f000_pos_ : 0.0, in = neg ? 1.0 / f000_neg_ : 0.0;
  double sp = 0.0, sn = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = block ? g[i] : g[voxel_place_[i]];
    d[i] = v;
    if (pos) sp += mult_[i] * (prior_pos_[i] * ip) * std::exp(kp * v);
    if (neg) sn += mult_[i] * (prior_neg_[i] * in) * std::exp(kn * v);
  }
  if (pos) a += sp;
  if (neg) b += sn;
}

void ThreadData::Calc_mu2(double lambda, double& a, double& b) {
  if (f000_pos_ != 0.0) a += PartitionSum(Positive(*this), mult_, dcdr_.Data(), lambda, slice_count_);
  if (f000_neg_ != 0.0) b += PartitionSum(Negative(*this), mult_, dcdr_.Data(), lambda, slice_count_);
}

void ThreadData::Calc_dQdL(double lambda, double w0, double mu1p, double mu1n, double& a, double& b) {
  if (f000_pos_ != 0.0) a += Gradient(Positive(*this), mult_, dcdr_.Data(), lambda, w0, mu1p, slice_count_);
  if (f000_neg_ != 0.0) b += Gradient(Negative(*this), mult_, dcdr_.Data(), lambda, w0, mu1n, slice_count_);
}

void ThreadData::Calc_Next_Rho3(double d, double& sp, double& sn, double& hp, double& hn) {
  sp = sn = hp = hn = 0.0;
  if (f000_pos_ != 0.0) TrialStep(Positive(*this), mult_, d, slice_count_, sp, hp);
  if (f000_neg_ != 0.0) TrialStep(Negative(*this), mult_, d, slice_count_, sn, hn);
}

void ThreadData::Normalize3(double& shift_p, double& shift_n) {
  if (f000_pos_ != 0.0) Shift(Positive(*this), shift_p, slice_count_);
  if (f000_neg_ != 0.0) Shift(Negative(*this), shift_n, slice_count_);
  Add_Rho12();
}

void ThreadData::Calc_dQdL2(double lambda, double mu1p, double mu1n, double& a, double& b) {
  const int n = slice_count_;
  const double* dcdr = dcdr_.Data();
  auto sum = [&](const Channel& c, double mu1) {
    const double* r = c.rho_new->Data();
    const double k = Sign(c.q) * lambda;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      const double gi = -std::log(r[i] / c.prior[i]) - mu1 - k * dcdr[i];
      s += mult_[i] * gi * gi;
    }
    return s;
  };
  if (f000_pos_ != 0.0) a += sum(Positive(*this), mu1p);
  if (f000_neg_ != 0.0) b += sum(Negative(*this), mu1n);
}

double ThreadData::Dot(const VectorD& u, const VectorD& v) {
  KORVANE_ASSERT(u.Dim() >= slice_count_ && v.Dim() >= slice_count_);
  double sum = 0.0;
  for (int i = 0; i < slice_count_; ++i) sum += u[i] * v[i] * mult_[i];
  return sum;
}

void ThreadData::setRhoAsym(double* out, double scale) {
  // Only the FFT way has the whole-cell grid to read from.
  KORVANE_ASSERT(cell_grid_ != nullptr || slice_count_ == 0);
  for (int i = 0; i < slice_count_; ++i) out[i] = scale * cell_grid_[GridIndex(i)];
}
