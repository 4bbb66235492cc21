#pragma once
// One generalized F constraint of an even order n from 2 to 16: the mean of
// the n-th power of the normalised residuals divided by (n - 1)!!, the n-th
// moment of a standard normal distribution, so that it is 1 for residuals
// that follow the expected distribution. The run mixes the eight orders with
// weights into the constraint value C; each object also keeps its derivatives
// with respect to the calculated structure factors.
//
// Indexing: observation i (the singles, then the group members group after
// group) is the list entry NLEAD + i; the NLEAD leading entries are the
// absent reflections that the Patterson completion puts at the head of the
// list. grad_re_/grad_im_ are indexed by observation.

#include <vector>

#include "base/Vector.h"

class StructureFactor;

class Constraint : public Object {
 public:
  Constraint();
  ~Constraint() override;
  Constraint(const Constraint&) = delete;
  Constraint& operator=(const Constraint&) = delete;

  // Stores the counts and the order, allocates the derivative arrays (NREF1 +
  // NREF2 doubles each, zero) and computes (n - 1)!!. Throws std::bad_alloc
  // when an allocation fails.
  void Create(int nlead, int nref1, int nref2, int ngroups, int order, int nvox);

  // The weighted value F + G of this order and its derivatives. x, y: the
  // normalised residuals; w: the statistical weights; W: the weight factors
  // (all indexed by observation); gcalc: the calculated group values; sizes:
  // members per group; gmult: per group the sum of its members' numbers of
  // equivalents; mode: 0 groups compared as root-mean-square amplitudes,
  // otherwise as mean real parts. cycle is not used.
  //
  // A weight of exactly 0 makes this order contribute exactly 0 to C and to
  // the derivatives without evaluating its powers (which could only turn a
  // huge residual into 0 x inf). The leading reflections are no part of any
  // order: their pull towards 0 is the penalty of MEMData::Calc_Constraint.
  double CalcDerivative(int cycle, ObjVector<StructureFactor>& refl, double* x, double* y, double* w,
                        double* gcalc, std::vector<int>& sizes, std::vector<int>& gmult, double* W, double lambda,
                        int mode);

  // Adds this order's derivatives into the merged arrays re, im, which are
  // indexed by list position (NLEAD + NREF1 + NREF2 entries): observation i
  // at NLEAD + i (the leading reflections at 0..NLEAD-1 are not touched).
  void MergeDerivative(double* re, double* im);

  // out[k] = the unweighted generalized constraint of order orders[k], for
  // k < count: the singles' (x^2 + y^2)^(n/2) and each group's first member's
  // (x^2)^(n/2), divided by (NREF1 + NGROUP) (n - 1)!!.
  void Calc_CFn(double* out, int* orders, int count, double* x, double* y, std::vector<int>& sizes);

  double fpart_ = 0.0;  // F part (singles) of the last CalcDerivative
  double gpart_ = 0.0;  // G part (groups) of the last CalcDerivative
  int order_ = 0;
  int nlead_ = 0;
  int nref1_ = 0;
  int nref2_ = 0;
  int ngroups_ = 0;
  int nvox_ = 0;   // voxels of the cell (kept, not used)
  int dfact_ = 1;  // (n - 1)!!
  double* grad_re_ = nullptr;  // dC_n/dA per observation
  double* grad_im_ = nullptr;  // dC_n/dB per observation

 private:
  // Sets both derivative arrays to 0 unless they are known to be 0 already.
  void ClearGradients();
  // The denominator (NREF1 + NGROUP) (n - 1)!! of order n, in double precision.
  double Norm(int n) const;

  // True while grad_re_ and grad_im_ hold only zeros.
  bool grads_zero_ = true;
};
