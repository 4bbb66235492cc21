#pragma once
// The MEM data object: everything one run knows. MEMData is the engine with
// its run state, statistics and algorithms; MEMData3D (mem/MEMData3D.h) adds
// the unit cell of the data set and implements the data-set readers, the grid
// set-up, the Fourier steps and the result writers.
//
// The operations of the engine are declared here in one place and defined in
// the source file of their concern (the readers, the grid, the Fourier steps,
// the constraints, the runs, the writers).

#include <fftw3.h>

#include <string>
#include <vector>

#include "base/Vector.h"
#include "base/VectorD.h"
#include "ls/VectorXDMP.h"
#include "mem/ConstrStretch.h"
#include "mem/MEMParam.h"

class ThreadData;
class Constraint;
class Element;
class StructureFactor;
struct ReflectionColumns;

// Timer callback of a run: adds the milliseconds elapsed since the start time
// that data points at to ms, and restarts the start time.
typedef void (*TimerCallback)(void* data, long& ms);

namespace timer_function {
// data points at a double, the start time in seconds of wall-clock time.
void check_timer(void* data, long& ms);
}  // namespace timer_function

// How an algorithm run ended. Every algorithm ends with one of these; the
// report, the end-of-run summary and the exit status tell the cycle limit
// and a signal apart from the algorithm's own ends.
enum class RunStop {
  kConverged,    // the algorithm's convergence test
  kStalled,      // no acceptable step left to take
  kCycleLimit,   // the maximum number of cycles
  kInterrupted,  // a signal asked the run to stop
};

// The working state of one analysis that starts from the conditions: taken
// from them when the run is prepared and changed by the algorithms, so that
// the conditions keep the values they were given.
struct RunState {
  // The cycle limit of the run (the conditions' maximum number of cycles).
  int max_cycles = 0;
  // ZSPA's working lambda: halved after each rejected trial and grown after
  // each accepted one; ZSPA's restart goes on from the value reached.
  double zspa_lambda = 0.0;
  // Whether the run starts from the densities of its densities file and takes
  // its prior densities from the prior file: what the conditions ask for
  // (`MEMParam::start_`, `MEMParam::prior_`) when the file was read, flat
  // densities when it was refused. The conditions keep what they asked.
  bool restarted = false;
  bool prior_read = false;
  // ZSPA that gives way to the Cambridge algorithm: the cycle at which ZSPA
  // found no acceptable step in 21 trials and started again from cycle 1
  // (0: it never did), and the cycle of that restart after which the
  // Cambridge algorithm took over (0: it has not), counting its own cycles
  // from 1.
  int zspa_restarted_at = 0;
  int cambridge_from = 0;
  // The hand-over that did not take place because the Cambridge algorithm's
  // vectors did not fit: the cycle of ZSPA's restart at which it would have
  // (0: none was refused), and what the vectors needed.
  int cambridge_refused_at = 0;
  std::string cambridge_refused_why;
  // How long the Cambridge algorithm's CONSTR has kept one value, for the
  // last lines of a run that the cycle limit ended.
  ConstrStretch constr_stretch;
};

// A result file that the last completion step could not write, and why (the
// system's words, or the reason of the program's own); what the file of that
// name, if any, still holds.
struct UnwrittenFile {
  enum class Left { kNothing, kEarlierRun, kEarlierReport };
  std::string path;
  std::string reason;
  Left left = Left::kNothing;
};

class MEMData {
 public:
  MEMData();
  virtual ~MEMData();
  MEMData(const MEMData&) = delete;
  MEMData& operator=(const MEMData&) = delete;

  // Reads the data set named by the conditions; true on success.
  virtual bool ReadFobs() = 0;
  // Calculated structure factors of the list from the current densities; a
  // non-zero flag adds the unobserved reflections.
  virtual void CalcFcalc_impl(int all) = 0;
  // Writes the result files; returns the number of files that failed.
  virtual int WriteOutputFiles() = 0;
  // Fourier coefficients of ln(density/prior) into flnr_re_, flnr_im_.
  virtual void CalcFlnR() = 0;
  // Transforms the merged constraint derivatives back onto the voxels.
  virtual void DFT_Derivatives() = 0;
  // Builds the asymmetric-unit voxel list, chooses FFT or direct summation,
  // creates the thread slices, reads the start and prior densities and forms
  // the weight factors. Returns "" or the message of a problem that stops
  // the run (the caller reports it and ends the process).
  virtual std::string MakeThreadData() = 0;

  // Sizes the reflection arrays from the section counts (readers). Arrays of
  // an earlier call are released first.
  void AllocateMemory();
  // (Re)allocates the arrays that follow the whole reflection list
  // (flnr_re_, flnr_im_, deriv_re_, deriv_im_) for the current counts; they
  // hold no data between the reading and the preparation, so a completion
  // that lengthens the list calls this afterwards.
  void AllocateListArrays();
  // AllocateMemory, then the collected per-reflection values into the arrays.
  void StoreColumns(const ReflectionColumns& columns);

  // The "alb" file: head here, body through MEMData3D::ReadAlb3D.
  bool ReadAlb(const std::string& path);
  // Wilson-type fit of the binned amplitudes: slope a and intercept b; false,
  // after a message, when the data give too few bins for a line.
  bool Wilson(double& a, double& b);

  // Records the thread count of the slices and makes it the team size of the
  // runtime's default parallel region (the minimiser's regions take it).
  void SetThreadCount(int n);

  // Run frame.
  void PrepareCalculation(TimerCallback cb, void* data);
  int MaxEnt();
  // The completion: the report's values and the residual histogram, then
  // the result files; returns the number of files not written.
  int PostCalculation();
  void Polish();

  // Fourier and constraint steps.
  void CalcFcalc(int all);
  void Calc_Constraint(int cycle);

  // Algorithms.
  void ZSPA(int maxc);
  void Cambridge();
  // The Cambridge run's work vectors in every slice (kept once there). A run
  // of ZSPA then Cambridge (algorithm 3) takes them first, counted by its
  // memory check, so that one that cannot have them ends before it has
  // written anything.
  void AllocateCambridgeVectors();
  // The same for ZSPA's hand-over, which a run of ZSPA did not count on:
  // taken only if they fit into what the process may still take. "" when
  // they were taken; otherwise what they need, in the words of the memory
  // check ("it needs at least ..."), and none is kept.
  std::string TakeCambridgeVectors();
  void L_BFGS();

  // L-BFGS callbacks (instance = the MEM data object) and their halves.
  static double _evaluate(void* instance, const VectorXDMP& x, VectorXDMP& g, int n, double step);
  double evaluate(const VectorXDMP& x, VectorXDMP& g, double step);
  static int _progress(void* instance, const VectorXDMP& x, const VectorXDMP& g, double fx,
                       double xnorm, double gnorm, double step, int n, int k, int ls);
  int progress(const VectorXDMP& x, const VectorXDMP& g, double fx, double xnorm, double gnorm,
               double step, int n, int k, int ls);
  void Calc_dSdR(VectorXDMP& g);
  void Calc_dCdR(VectorXDMP& g);
  void debug_output(const VectorXDMP& v);

  // Members, in the order of the data object's layout. Values that have no
  // writer before their first use start at zero.
  MEMParam param_;
  RunState run_;
  ObjVector<ThreadData> threads_;
  ObjVector<Constraint> constraints_;
  int nthreads_ = 1;
  bool fit_threads_ = false;  // the grid set-up may lower nthreads_ to fit the run's size
  // How the structure factors are formed: 0 = the cheaper way by rule,
  // 1 = always the FFT, 2 = always direct summation. Not a user option: lets
  // the tests and benchmarks run both ways on one data set.
  int transform_choice_ = 0;
  int nasym_ = 0;
  double cgen_ = 0.0;
  double constr_ = 0.0;
  double penalty_ = 0.0;
  double penalty_weight_ = 0.0;
  long prep_ms_ = 0;
  long mem_ms_ = 0;
  ObjVector<Element> elements_;
  std::vector<int> element_counts_;
  double f000_pos_ = 0.0;
  double f000_neg_ = 0.0;
  double f000_powers_[14] = {};
  double sum_rho_pos_ = 0.0;
  double sum_rho_neg_ = 0.0;
  double entropy_pos_ = 0.0;
  double entropy_neg_ = 0.0;
  double q_ = 0.0;
  double dqdr_ = 0.0;
  double mu1_pos_ = 0.0;
  double mu1_neg_ = 0.0;
  double lambda_cur_ = 0.0;
  int grid_[3] = {0, 0, 0};
  int nvox_ = 0;
  ObjVector<StructureFactor> reflections_;
  TimerCallback callback_ = nullptr;
  void* callback_data_ = nullptr;
  char title_[80] = {};
  std::vector<int> group_mult_;
  double* fobs_re_ = nullptr;
  double* fobs_im_ = nullptr;
  double* weight_ = nullptr;
  double* flnr_re_ = nullptr;
  double* flnr_im_ = nullptr;
  double* gobs_ = nullptr;
  double* gcalc_ = nullptr;
  std::vector<int> group_size_;
  double* gweight_ = nullptr;
  std::vector<int> histogram_;
  double* resid_x_ = nullptr;
  double* resid_y_ = nullptr;
  double* deriv_re_ = nullptr;
  double* deriv_im_ = nullptr;
  double* adhoc_weight_ = nullptr;
  std::vector<double> unobs_re_;
  std::vector<double> unobs_im_;
  std::vector<double> unobs_sigma_;
  long ncomplex_ = 0;
  int nlead_ = 0;
  int nref1_ = 0;
  int nref2_ = 0;
  int ngroups_ = 0;
  int nref3_ = 0;
  int centring_ = 1;
  int centro_ = 1;
  int nsym_ = 0;
  VectorXDMP variables_;
  VectorXD multipliers_;
  VectorXDMP rho_pos_new_mp_;
  VectorXDMP rho_neg_new_mp_;
  VectorXDMP rho_total_mp_;
  double* real_grid_ = nullptr;
  double** grid_place_ = nullptr;
  fftw_complex* fft_out_ = nullptr;
  fftw_complex* fft_out_extra_[3] = {nullptr, nullptr, nullptr};
  fftw_complex* fft_in_ = nullptr;
  fftw_complex* fft_in_extra_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  bool use_fft_ = false;
  fftw_plan plan_r2c_ = nullptr;
  fftw_plan plan_c2r_ = nullptr;
  double rf_ = 0.0;
  double wrf_ = 0.0;
  double conf_ = 0.0;
  double cong_ = 0.0;
  double rf0_ = 0.0;
  double wrf0_ = 0.0;
  double constr0_ = 0.0;
  double conf0_ = 0.0;
  double cong0_ = 0.0;
  int cycle_ = 0;
  long long evaluations_ = 0;  // structure-factor steps since the start (for the benchmarks)
  double sum_fo_ = 0.0;
  double sum_wfo2_ = 0.0;
  double sum_go_ = 0.0;
  double sum_wgo2_ = 0.0;
  double cn_[8] = {};
  int cn_orders_[8] = {};
  // How the analysis ended, for the report and the end-of-run summary; set
  // by each algorithm when it ends.
  RunStop run_stop_ = RunStop::kConverged;
  // The result files that the last completion step wrote, in writing order,
  // and those it could not write; every file that a completion step of this
  // run has written.
  std::vector<std::string> files_written_;
  std::vector<UnwrittenFile> files_not_written_;
  std::vector<std::string> written_by_run_;
  // What the last completion step could not form for want of memory: the
  // report's values (the entropies, the C_n and the ln coefficients) and the
  // residual histogram. The file that needs them is then not written.
  bool report_unformed_ = false;
  bool histogram_unformed_ = false;
  // Set while a completion step forms and saves the results; left set when
  // memory runs out there beyond what the step can note of its files.
  bool saving_results_ = false;

 private:
  void FreeArrays();
};

// Correction pairs that the L-BFGS run keeps.
constexpr int kLbfgsPairs = 6;

// Vectors per voxel and density channel that the chosen algorithm holds
// beside the slices: the Cambridge gradient and step, the L-BFGS minimiser's
// previous point, gradient, previous gradient, direction and pairs. ZSPA
// holds none; its rare hand-over to the Cambridge algorithm takes the
// Cambridge vectors then.
inline int AlgorithmWorkVectors(const MEMParam& p) {
  switch (AlgorithmOf(p)) {
    case AlgorithmCode::kLBFGS:
      return 4 + 2 * kLbfgsPairs;
    case AlgorithmCode::kCambridge:
    case AlgorithmCode::kZSPAThenCambridge:
      return 2;
    default:
      return 0;
  }
}

// Root-search callbacks of the Cambridge and L-BFGS runs; data is the MEM
// data object.
double CalcC2(void* data, double lambda);
double CalcLambda(void* data, double lambda);
double CalcRho(void* data, double d);
double Calc_dQdL_Cambridge(void* data, double lambda);
