#include "ls/lbfgs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ls/linesearch.h"
#include "ls/owlqn.h"

namespace {

const lbfgs_parameter_t _defparam = {
    6,     1e-5,  0,     1e-5, 0,    LBFGS_LINESEARCH_QUADRATIC, 40, 1e-20, 1e20,
    1e-4,  0.9,   0.9,   1e-16, 0.0, 0,                          -1,
};

void* vecalloc(size_t size) { return std::calloc(1, size); }

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};

// The first failing validation code, or 0. len is the vector's own length,
// which bounds the L1 range; a negative orthantwise_end becomes len.
int Validate(int n, long long len, lbfgs_parameter_t& p) {
  if (n < 1) return LBFGSERR_INVALID_N;
  if (p.m < 1) return LBFGSERR_INVALID_M;
  if (p.epsilon < 0.0) return LBFGSERR_INVALID_EPSILON;
  if (p.past < 0) return LBFGSERR_INVALID_TESTPERIOD;
  if (p.delta < 0.0) return LBFGSERR_INVALID_DELTA;
  if (p.min_step < 0.0) return LBFGSERR_INVALID_MINSTEP;
  if (p.max_step < p.min_step) return LBFGSERR_INVALID_MAXSTEP;
  if (p.ftol < 0.0) return LBFGSERR_INVALID_FTOL;
  if ((p.linesearch == LBFGS_LINESEARCH_BACKTRACKING_WOLFE ||
       p.linesearch == LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE) &&
      (p.wolfe <= p.ftol || 1.0 <= p.wolfe))
    return LBFGSERR_INVALID_WOLFE;
  if (p.gtol < 0.0) return LBFGSERR_INVALID_GTOL;
  if (p.xtol < 0.0) return LBFGSERR_INVALID_XTOL;
  if (p.max_linesearch < 1) return LBFGSERR_INVALID_MAXLINESEARCH;
  if (p.orthantwise_c < 0.0) return LBFGSERR_INVALID_ORTHANTWISE;
  if (p.orthantwise_start < 0 || len < p.orthantwise_start) return LBFGSERR_INVALID_ORTHANTWISE_START;
  if (p.orthantwise_end < 0) p.orthantwise_end = static_cast<int>(len);
  if (len < p.orthantwise_end) return LBFGSERR_INVALID_ORTHANTWISE_END;
  return 0;
}

// The search for the parameters, or null when none is available.
line_search_proc SelectLineSearch(const lbfgs_parameter_t& p) {
  if (p.orthantwise_c != 0.0)
    return p.linesearch == LBFGS_LINESEARCH_BACKTRACKING_WOLFE ? line_search_backtracking_owlqn
                                                                : nullptr;
  switch (p.linesearch) {
    case LBFGS_LINESEARCH_QUADRATIC:
      return line_search_quardratic;
    case LBFGS_LINESEARCH_BACKTRACKING_ARMIJO:
    case LBFGS_LINESEARCH_BACKTRACKING_WOLFE:
    case LBFGS_LINESEARCH_BACKTRACKING_STRONG_WOLFE:
      return line_search_backtracking;
    default:
      return nullptr;
  }
}

// One run of the minimiser: the work vectors, the correction ring and the
// state that iterations pass on.
class Run {
 public:
  Run(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t evaluate, lbfgs_progress_t progress,
      void* instance, const lbfgs_parameter_t& param, line_search_proc search, lbfgs_workspace* work);
  // Iterates until a test ends the run; returns the status.
  int Minimise();

 private:
  bool Orthantwise() const { return param_.orthantwise_c != 0.0; }
  const VectorXDMP& SteepestGradient() const { return Orthantwise() ? pg_ : g_; }
  void EvaluateStart();
  bool TestsAfterStep(int ls, int* status);
  void PublishObjective() const;
  // The work after an accepted step, in one parallel region; false when the
  // run must end (see the definition).
  bool NextIteration(bool improved);
  // The parts of NextIteration, each called by every thread of its region.
  void StorePair(bool improved);
  void SteepestDirection(double* stp);
  void TwoLoopDirection();
  void KeepPoint();

  const lbfgs_parameter_t param_;
  callback_data_t cd_;
  line_search_proc search_;
  VectorXDMP& x_;
  double* ptr_fx_;
  lbfgs_workspace own_;    // the work vectors when the caller keeps none
  lbfgs_workspace& work_;  // the work vectors of this run
  VectorXDMP &xp_, &g_, &gp_, &d_, &w_, &pg_;
  tag_iteration_data* lm_ = nullptr;
  std::unique_ptr<double, FreeDeleter> pf_;  // earlier values; null = test off
  int k_ = 1;        // iteration number
  int end_ = 0;      // ring slot of the next pair
  int stored_ = 0;   // usable pairs in the ring
  double ys_ = 0.0;  // y.s and y.y of the newest stored pair
  double yy_ = 0.0;
  double fx_ = 0.0;
  double step_ = 0.0;
  // Shared by the threads of a region: what one thread found for all.
  bool ending_ = false;  // NextIteration: no pair stored and no decrease
  double coef_ = 0.0;    // the two-loop coefficient of the current pair
  double pair_ys_ = 0.0; // y.s of the candidate pair
};

Run::Run(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t evaluate, lbfgs_progress_t progress,
         void* instance, const lbfgs_parameter_t& param, line_search_proc search, lbfgs_workspace* work)
    : param_(param),
      cd_{n, instance, evaluate, progress},
      search_(search),
      x_(x),
      ptr_fx_(ptr_fx),
      work_(work != nullptr ? *work : own_),
      xp_(work_.xp),
      g_(work_.g),
      gp_(work_.gp),
      d_(work_.d),
      w_(work_.w),
      pg_(work_.pg) {
  if (!work_.Fits(x, param_)) work_.Prepare(x, &param_);
  lm_ = work_.pairs.get();
  if (param_.past >= 1) pf_.reset(static_cast<double*>(vecalloc(param_.past * sizeof(double))));
}

void Run::EvaluateStart() {
  fx_ = cd_.evaluate(cd_.instance, x_, g_, cd_.n, 0.0);
  if (Orthantwise()) {
    double l1 = 0.0;
    const int start = param_.orthantwise_start, end = param_.orthantwise_end;
    const double c = param_.orthantwise_c;
#pragma omp parallel
    {
      owlqn_x1norm(&l1, x_, start, end);
      owlqn_pseudo_gradient(pg_, x_, g_, c, start, end);
    }
    fx_ += c * l1;
  }
  if (pf_) pf_.get()[0] = fx_;
}

// A value that is not finite is never handed back: the caller keeps the
// last finite one.
void Run::PublishObjective() const {
  if (ptr_fx_ && std::isfinite(fx_)) *ptr_fx_ = fx_;
}

// The tests after an accepted step; true with *status set when one ends the run.
bool Run::TestsAfterStep(int ls, int* status) {
  double xnorm = 0.0, gnorm = 0.0;
  const VectorXDMP& grad = SteepestGradient();
#pragma omp parallel
  {
    x_.Norm2(&xnorm);
    grad.Norm2(&gnorm);
  }
  if (cd_.progress) {
    *status = cd_.progress(cd_.instance, x_, g_, fx_, xnorm, gnorm, step_, cd_.n, k_, ls);
    if (*status != 0) return true;
  }
  if (xnorm < 1.0) xnorm = 1.0;
  *status = LBFGS_CONVERGENCE;
  if (gnorm / xnorm <= param_.epsilon) return true;
  if (pf_) {
    double* pf = pf_.get();
    const int slot = k_ % param_.past;
    // Relative to |f|: with a negative objective, dividing by f would turn
    // every decrease into a negative rate and stop the run at once.
    *status = LBFGS_STOP;
    if (param_.past <= k_ && (pf[slot] - fx_) / std::fabs(fx_) < param_.delta) return true;
    pf[slot] = fx_;
  }
  *status = LBFGSERR_MAXIMUMITERATION;
  return param_.max_iterations != 0 && param_.max_iterations <= k_;
}

// Stores s = x - xp and y = g - gp as the newest pair, unless y.s <= 0 or
// y.y = 0: such a pair would make the next direction climb or turn into NaN,
// so it is skipped and the pairs already stored stay intact. The candidate
// is built in place of xp and gp, which are dead until the iteration's end
// sets them again (no work vector of its own: a vector per variable less),
// and only swapped into the ring when it is accepted. When the pair is
// skipped and the step did not lower f either (improved false), the next
// iteration would repeat this one exactly: ending_ is set for every thread.
void Run::StorePair(bool improved) {
  xp_.Diff(x_, xp_);
  gp_.Diff(g_, gp_);
  gp_.BlockSum([this](int i) { return gp_.DotOfBlock(i, xp_); },
               [this](double sum) { pair_ys_ = 0.0 + sum; });
  gp_.BlockSum([this](int i) { return gp_.DotOfBlock(i, gp_); },
               [this, improved](double sum) {
                 const double ys = pair_ys_, yy = 0.0 + sum;
                 const bool usable = ys > 0.0 && yy > 0.0 && std::isfinite(ys) && std::isfinite(yy);
                 ending_ = !usable && !improved;
                 if (!usable) return;
                 tag_iteration_data& P = lm_[end_];
                 P.s.Swap(xp_);
                 P.y.Swap(gp_);
                 P.ys = ys;
                 ys_ = ys;
                 yy_ = yy;
                 end_ = (end_ + 1) % param_.m;
                 if (stored_ < param_.m) ++stored_;
               });
  // The finish ran on one thread inside BlockSum's single construct, whose
  // closing barrier hands the new ring and ending_ to every thread.
}

// d = -g (or -pg) with the first step 1/|d| in *stp (zeroed by the caller),
// as at the start of a run.
void Run::SteepestDirection(double* stp) {
  d_.nInit(SteepestGradient());
  d_.Norm2inv(stp);
}

// d = -H g by the two-loop recursion over the stored pairs, with the initial
// matrix (y.s / y.y) I of the newest pair. Each coefficient is formed once,
// by the thread that completes its sum, from the sum in block order; every
// thread then reads it before the next sum can start.
void Run::TwoLoopDirection() {
  const int m = param_.m;
  d_.nInit(SteepestGradient());

  int j = end_;
  for (int i = 0; i < stored_; ++i) {
    j = (j + m - 1) % m;
    tag_iteration_data& Q = lm_[j];
    Q.s.BlockSum([&](int b) { return Q.s.DotOfBlock(b, d_); },
                 [&](double sum) {
                   const double alpha = 0.0 + sum;
                   coef_ = -alpha / Q.ys;
                   Q.alpha = alpha / Q.ys;
                 });
    d_.Add(Q.y, coef_);
  }

  d_ *= ys_ / yy_;

  for (int i = 0; i < stored_; ++i) {
    tag_iteration_data& Q = lm_[j];
    Q.y.BlockSum([&](int b) { return Q.y.DotOfBlock(b, d_); },
                 [&](double sum) {
                   const double beta = 0.0 + sum;
                   coef_ = Q.alpha - beta / Q.ys;
                 });
    d_.Add(Q.s, coef_);
    j = (j + 1) % m;
  }

  if (Orthantwise()) {
    // The constraint shares the blocks out in ranges, not by thread number.
#pragma omp barrier
    owlqn_constrain_direction(d_, pg_, param_.orthantwise_start, param_.orthantwise_end);
  }
}

// xp = x and gp = g, the start of the next line search.
void Run::KeepPoint() {
  xp_.Init(x_);
  gp_.Init(g_);
}

// After an accepted step: the new pair, the next direction and the copy of
// the point, in one parallel region whose threads each work on the blocks
// of their own number; the sums are combined in block order by one thread
// behind a barrier. Returns false (nothing after the pair done) when the
// run must end with a rounding error.
bool Run::NextIteration(bool improved) {
  double stp = 0.0;
#pragma omp parallel
  {
    StorePair(improved);
    if (!ending_) {
      // No usable pair yet: start afresh along the steepest descent.
      if (stored_ == 0)
        SteepestDirection(&stp);
      else
        TwoLoopDirection();
      KeepPoint();
    }
  }
  if (ending_) return false;
  step_ = stored_ == 0 ? stp : 1.0;
  return true;
}

int Run::Minimise() {
  EvaluateStart();
  {
    double stp = 0.0;
#pragma omp parallel
    {
      SteepestDirection(&stp);
      KeepPoint();
    }
    step_ = stp;
  }
  // No convergence test before the first iteration: it always runs.
  for (;;) {
    const double f_accepted = fx_;
    const VectorXDMP& gsearch = Orthantwise() ? pg_ : gp_;
    const int ls = search_(cd_.n, x_, &fx_, g_, d_, &step_, xp_, gsearch, w_, &cd_, &param_);
    if (ls < 0) {
      // Back to the last accepted point, with its value.
#pragma omp parallel
      {
        x_.Init(xp_);
        g_.Init(gp_);
      }
      fx_ = f_accepted;
      PublishObjective();
      return ls;
    }
    if (Orthantwise()) {
      const int start = param_.orthantwise_start, end = param_.orthantwise_end;
      const double c = param_.orthantwise_c;
#pragma omp parallel
      owlqn_pseudo_gradient(pg_, x_, g_, c, start, end);
    }

    int status = 0;
    if (TestsAfterStep(ls, &status)) {
      PublishObjective();
      return status;
    }

    // A skipped pair leaves the next direction as it was; if the step did
    // not lower f either, the next iteration would repeat this one exactly.
    if (!NextIteration(fx_ < f_accepted)) {
      PublishObjective();
      return LBFGSERR_ROUNDING_ERROR;
    }
    ++k_;
    PublishObjective();
  }
}

}  // namespace

void lbfgs_parameter_init(lbfgs_parameter_t* param) { std::memcpy(param, &_defparam, sizeof(*param)); }

void lbfgs_workspace::Prepare(const VectorXDMP& x, const lbfgs_parameter_t* param) {
  const lbfgs_parameter_t& p = param != nullptr ? *param : _defparam;
  m = 0;  // not prepared until every vector is there
  for (VectorXDMP* v : {&xp, &g, &gp, &d}) v->Resize(x);
  // The orthant-wise search needs a work vector for its orthant and the
  // pseudo-gradient; the others take neither.
  orthantwise = p.orthantwise_c != 0.0;
  if (orthantwise)
    for (VectorXDMP* v : {&w, &pg}) v->Resize(x);
  pairs.reset(new tag_iteration_data[static_cast<std::size_t>(p.m)]);
  for (int i = 0; i < p.m; ++i) {
    pairs[i].s.Resize(x);
    pairs[i].y.Resize(x);
  }
  m = p.m;
}

bool lbfgs_workspace::Fits(const VectorXDMP& x, const lbfgs_parameter_t& param) const {
  if (m != param.m || orthantwise != (param.orthantwise_c != 0.0)) return false;
  const auto same = [&x](const VectorXDMP& v) {
    if (v.NumBlocks() != x.NumBlocks()) return false;
    for (int i = 0; i < x.NumBlocks(); ++i)
      if (v.Block(i).Dim() != x.Block(i).Dim()) return false;
    return true;
  };
  // The pairs change places with xp and gp, so every vector is checked.
  for (const VectorXDMP* v : {&xp, &g, &gp, &d})
    if (!same(*v)) return false;
  for (int i = 0; i < m; ++i)
    if (!same(pairs[i].s) || !same(pairs[i].y)) return false;
  return !orthantwise || (same(w) && same(pg));
}

namespace {

// Validates a private copy of the parameters (the caller's record is never
// changed), then runs with the search the chooser gives.
template <typename Chooser>
int ValidateAndRun(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t proc_evaluate,
                   lbfgs_progress_t proc_progress, void* instance, const lbfgs_parameter_t* _param,
                   Chooser choose, lbfgs_workspace* work) {
  lbfgs_parameter_t param = _param ? *_param : _defparam;
  const int invalid = Validate(n, x.Size(), param);
  if (invalid != 0) return invalid;
  const line_search_proc search = choose(param);
  if (!search) return LBFGSERR_INVALID_LINESEARCH;

  Run run(n, x, ptr_fx, proc_evaluate, proc_progress, instance, param, search, work);
  return run.Minimise();
}

}  // namespace

int lbfgs(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t proc_evaluate,
          lbfgs_progress_t proc_progress, void* instance, const lbfgs_parameter_t* param,
          lbfgs_workspace* work) {
  return ValidateAndRun(n, x, ptr_fx, proc_evaluate, proc_progress, instance, param, SelectLineSearch, work);
}

int lbfgs_with_line_search(int n, VectorXDMP& x, double* ptr_fx, lbfgs_evaluate_t proc_evaluate,
                           lbfgs_progress_t proc_progress, void* instance, const lbfgs_parameter_t* param,
                           line_search_proc search) {
  // The orthant-wise variant hands its searches the pseudo-gradient and
  // needs its own search; a plain one would ignore the L1 term.
  return ValidateAndRun(n, x, ptr_fx, proc_evaluate, proc_progress, instance, param,
                        [search](const lbfgs_parameter_t& p) -> line_search_proc {
                          return p.orthantwise_c != 0.0 ? nullptr : search;
                        },
                        nullptr);
}

double* lbfgs_malloc(int n) {
  if (n < 0) return nullptr;
  return static_cast<double*>(vecalloc(static_cast<size_t>(n) * sizeof(double)));
}

void lbfgs_free(double* x) { std::free(x); }
