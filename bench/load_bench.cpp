// A whole run of korvane idle and beside busy processes, and the ratio of the
// two times: how well the program shares a machine whose other cores are
// taken by other work.
//
//   bench_load_bench [busy] [repetitions] [case] [algorithm]
//
// busy: processes that spin beside the loaded run (default: half the
// processors); repetitions: runs of each kind, the best counts (default 3);
// case: "P21c" (48 x 60 x 54 grid, P 1 21/c 1, default) or "P1-small"
// (12 x 12 x 12 grid, a few hundred voxels, many cycles); algorithm: 0 ZSPA
// (default), 1 L-BFGS, 2 Cambridge. The thread settings of the environment
// are passed on as they stand, so the default run is the run without
// settings. The data set is written from Gaussian atoms into a scratch
// folder; korvane is the one built beside this benchmark.

#include <omp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/mem_model.h"
#include "base/IO.h"
#include "mem/MEMData3D.h"

namespace {

int Quiet(const char*, ...) { return 0; }

mem_model::ModelSetup P21cCase() {
  mem_model::ModelSetup s;
  s.ops = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};
  s.centring = {{0, 0, 0}};
  s.name = "P 21/c";
  s.number = 14;
  s.setting = 1;
  s.centro = true;
  const float cell[6] = {7.2f, 9.0f, 8.1f, 90.0f, 104.0f, 90.0f};
  for (int i = 0; i < 6; ++i) s.cell[i] = cell[i];
  s.grid[0] = 48;
  s.grid[1] = 60;
  s.grid[2] = 54;
  s.atoms = {{0.12, 0.21, 0.33, 8.0, 0.35}, {0.31, 0.07, 0.18, 6.0, 0.40}, {0.42, 0.36, 0.08, 7.0, 0.40},
             {0.05, 0.44, 0.27, 6.0, 0.40}};
  s.smax = 0.7;
  return s;
}

mem_model::ModelSetup SmallCase() {
  mem_model::ModelSetup s = mem_model::P1TwoAtoms();
  s.grid[0] = s.grid[1] = s.grid[2] = 12;
  s.atoms = {{3.0 / 12, 3.0 / 12, 3.0 / 12, 8.0, 0.40}, {7.0 / 12, 7.0 / 12, 8.0 / 12, 6.0, 0.45}};
  s.smax = 0.45;
  return s;
}

std::string Fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return std::string(buf) == "-0.000000" ? "0.000000" : buf;
}

// The data set in the "mem" format, one reflection of each orbit.
bool WriteDataSet(const mem_model::ModelSetup& s, const std::string& path) {
  MEMData3D d;
  if (!mem_model::Build(d, s)) return false;
  std::ostringstream out;
  out << "Load benchmark: Gaussian atoms, exact structure factors\n# a, b, c, alpha, beta, gamma\n";
  for (float p : s.cell) out << p << ' ';
  out << '\n' << s.name << "\n" << s.number << ' ' << s.setting << ' ' << s.grid[0] << ' ' << s.grid[1] << ' '
      << s.grid[2] << '\n'
      << Fixed(d.f000_pos_) << " 0\n"
      << d.nref1_ << '\n';
  for (int i = 0; i < d.nref1_; ++i) {
    const int* h = d.reflections_[static_cast<std::size_t>(i)]->hkl_[0];
    char line[160];
    std::snprintf(line, sizeof line, "%4d %4d %4d %14s %14s %12s\n", h[0], h[1], h[2], Fixed(d.fobs_re_[i]).c_str(),
                  Fixed(d.fobs_im_[i]).c_str(), Fixed(1.0 / std::sqrt(d.weight_[i])).c_str());
    out << line;
  }
  out << "0\n0\n";
  std::ofstream f(path);
  f << out.str();
  return static_cast<bool>(f);
}

// The example's conditions with this data set and algorithm.
bool WriteConditions(const std::string& example, const std::string& data, int algorithm, const std::string& path) {
  std::ifstream in(example);
  std::ostringstream text;
  text << in.rdbuf();
  std::string prf = text.str();
  auto replace_item = [&prf](const std::string& question, const std::string& value) {
    std::size_t at = prf.find(question);
    if (at == std::string::npos) return false;
    for (;;) {
      at = prf.find('\n', at) + 1;
      if (prf[at] != '#') break;
    }
    prf.replace(at, prf.find('\n', at) - at, value);
    return true;
  };
  if (!replace_item("# The name of the MEM data set file", data)) return false;
  if (!replace_item("# Optimization algorithm.", std::to_string(algorithm))) return false;
  std::ofstream f(path);
  f << prf;
  return static_cast<bool>(f);
}

// Seconds of one run; exits on a failed run.
double RunOnce(const std::string& korvane, const std::string& dir) {
  const std::string cmd = "cd '" + dir + "' && LC_ALL=C '" + korvane + "' case.prf </dev/null >stdout.txt 2>&1";
  const double t0 = omp_get_wtime();
  const int rc = std::system(cmd.c_str());
  const double t = omp_get_wtime() - t0;
  if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
    std::fprintf(stderr, "korvane failed; see %s/stdout.txt\n", dir.c_str());
    std::exit(1);
  }
  return t;
}

double Best(const std::string& korvane, const std::string& dir, int reps) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) best = std::min(best, RunOnce(korvane, dir));
  return best;
}

std::vector<pid_t> StartBusy(int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t p = fork();
    if (p == 0) {
      volatile unsigned long x = 0;
      for (;;) x = x + 1;
    }
    if (p > 0) pids.push_back(p);
  }
  return pids;
}

void StopBusy(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGKILL);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
}

std::string Here() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  const long procs = sysconf(_SC_NPROCESSORS_ONLN);
  const int busy = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::max(1L, procs / 2));
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string which = argc > 3 ? argv[3] : "P21c";
  const int algorithm = argc > 4 ? std::atoi(argv[4]) : 0;
  IO::Printf = Quiet;
  IO::PrintError = Quiet;

  const std::string here = Here();
  const std::string korvane = here + "/../korvane";
  char tmpl[] = "/tmp/korvane_load_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const mem_model::ModelSetup s = which == "P1-small" ? SmallCase() : P21cCase();
  const std::string example = std::string(KORVANE_SOURCE_DIR) + "/examples/p1-two-atoms/p1-two-atoms.prf";
  if (!WriteDataSet(s, dir + "/case.mem") || !WriteConditions(example, "case.mem", algorithm, dir + "/case.prf")) {
    std::fprintf(stderr, "the data set could not be written to %s\n", dir.c_str());
    return 1;
  }

  const char* nt = std::getenv("OMP_NUM_THREADS");
  const char* wp = std::getenv("OMP_WAIT_POLICY");
  std::printf("case %s (%d x %d x %d), algorithm %d, %ld processors, OMP_NUM_THREADS=%s OMP_WAIT_POLICY=%s\n",
              which.c_str(), s.grid[0], s.grid[1], s.grid[2], algorithm, procs, nt ? nt : "(unset)",
              wp ? wp : "(unset)");
  std::fflush(stdout);
  const double idle = Best(korvane, dir, reps);
  const std::vector<pid_t> pids = StartBusy(busy);
  const double loaded = Best(korvane, dir, reps);
  StopBusy(pids);
  std::printf("idle %.3f s, beside %d busy processes %.3f s, ratio %.2f\n", idle, busy, loaded, loaded / idle);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
