// Measured transform plans kept as FFTW wisdom in the user's cache folder.

#include "mem/engine/FFTPlans.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/FileLock.h"
#include "base/IO.h"
#include "base/ReplacingFile.h"
#include "base/ReplacingRoom.h"
#include "mem/engine/PlanWisdomSize.h"

namespace {

// A wisdom file is some kilobytes per grid; anything far larger is not one
// this program wrote, and is not read into memory.
constexpr long kLargestWisdom = 16L << 20;
constexpr std::size_t kReadChunk = 64 * 1024;

// The host name as a file-name part: letters, digits, '.', '-' and '_'.
std::string HostPart() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  std::string out;
  for (const char* c = name; *c != '\0'; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '.' || *c == '-' || *c == '_';
    out += plain ? *c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(0, "host");
  return out;
}

// Makes the folder and its missing parents (for the owner only, as a cache
// folder should be); an empty result when it then exists, else the reason.
std::string MakeFolder(const std::string& folder) {
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    if (at == std::string::npos) break;
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  return "";
}

enum class Kept { kNone, kRead, kUnreadable, kNotAFile };

// Reads the kept wisdom. Opened without waiting, and read only when it is a
// regular file: a pipe or a device in its place must not stall the run.
Kept ReadKept(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Kept::kNone;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? Kept::kNotAFile : Kept::kUnreadable;
  }
  struct stat st;
  Kept result = Kept::kRead;
  if (fstat(fd, &st) != 0) {
    result = Kept::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    result = Kept::kNotAFile;
  } else if (st.st_size > kLargestWisdom) {
    result = Kept::kUnreadable;
  } else {
    // Read straight into the text: a buffer of this size on the stack would
    // not fit into a small stack limit.
    for (;;) {
      const std::size_t have = text.size();
      text.resize(have + kReadChunk);
      const ssize_t n = read(fd, &text[have], kReadChunk);
      text.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        result = Kept::kUnreadable;
        break;
      }
      if (static_cast<long>(text.size()) > kLargestWisdom) {
        result = Kept::kUnreadable;
        break;
      }
    }
  }
  close(fd);
  // Wisdom is text: a NUL byte would cut it short unnoticed.
  if (result == Kept::kRead && text.find('\0') != std::string::npos) result = Kept::kUnreadable;
  if (result != Kept::kRead) text.clear();
  return result;
}

void AppendChar(char c, void* text) { static_cast<std::string*>(text)->push_back(c); }

std::string ExportedWisdom() {
  std::string text;
  fftw_export_wisdom(AppendChar, &text);
  return text;
}

GridPlans Plan(const int grid[3], double* real, fftw_complex* cplx, unsigned flags) {
  GridPlans p;
  p.r2c = fftw_plan_dft_r2c_3d(grid[2], grid[1], grid[0], real, cplx, flags);
  p.c2r = fftw_plan_dft_c2r_3d(grid[2], grid[1], grid[0], cplx, real, flags);
  return p;
}

void Destroy(GridPlans& p) {
  if (p.r2c != nullptr) fftw_destroy_plan(p.r2c);
  if (p.c2r != nullptr) fftw_destroy_plan(p.c2r);
  p = GridPlans();
}

// The plans from the wisdom in memory alone; null plans when it lacks them.
GridPlans PlanFromWisdom(const int grid[3], double* real, fftw_complex* cplx) {
  GridPlans p = Plan(grid, real, cplx, FFTW_MEASURE | FFTW_WISDOM_ONLY);
  if (p.r2c == nullptr || p.c2r == nullptr) Destroy(p);
  return p;
}

// Estimated plans, from no wisdom at all: the same in every run.
GridPlans Estimated(const int grid[3], double* real, fftw_complex* cplx) {
  fftw_forget_wisdom();
  return Plan(grid, real, cplx, FFTW_ESTIMATE);
}

// The lock beside the cache is held for milliseconds (a re-reading, a merge
// and a rename); a run that waits seconds is told so, and one that waits far
// longer gives up rather than wait for a run that has stopped.
constexpr int kLockNoticeMs = 2000;
constexpr int kLockLimitMs = 20000;

// Measuring takes seconds on a large grid (minutes on a busy machine), with
// nothing else on the screen: a first run says what it is doing, so that the
// silence is not taken for a hang. Later runs read the plans and say nothing.
// The line says what the measuring is for, and promises nothing that a lock
// held too long or a failed write could still break: those say so below it.
void SayMeasuring(const int grid[3]) {
  if (IO::Printf == nullptr) return;
  const int threads = fftw_planner_nthreads();
  IO::Printf("Measuring the FFT plans of the grid (%d X %d X %d) on %d thread%s, to keep in the plan cache for later "
             "runs.\n",
             grid[0], grid[1], grid[2], threads, threads == 1 ? "" : "s");
  IO::Flush();
}

// The files the cache takes room for, in the order they are made (its
// folders, still to be made, are counted with them): the lock beside the
// cache (made once, never replaced) and the wisdom, the kept bytes with
// what this run's plans add, `bytes` at most.
std::vector<PlannedFile> CacheFiles(const std::string& path, std::size_t bytes) {
  return {{path + ".lock", 0}, {path, bytes, true}};
}

// Why the cache's file system cannot take the wisdom this run would write
// (`bytes`, beside the kept file until the rename), or could take it only
// by taking the room that the result files after it (`later`) need; "" when
// it can, or when it does not tell its room.
std::string NoRoomForPlans(const std::string& path, std::size_t bytes, const std::vector<PlannedFile>& later) {
  std::vector<PlannedFile> files = CacheFiles(path, bytes);
  const std::size_t own = files.size();
  files.insert(files.end(), later.begin(), later.end());
  RoomShortfall shortfall;
  if (!FindRoomShortfall(files, shortfall)) return "";
  if (shortfall.file < own) return RoomShortfallText(shortfall);
  return "the result file " + shortfall.target + " would not fit beside it: " + RoomShortfallText(shortfall);
}

void SayWaiting(const std::string& path) {
  if (IO::Printf == nullptr) return;
  IO::Printf("Waiting for another run to finish writing the FFT plan cache %s (at most %d s).\n", path.c_str(),
             kLockLimitMs / 1000);
  IO::Flush();
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Under the lock: merges this run's measured wisdom `ours` into what the
// cache holds now, writes the merge to `out` and renames it over the cache,
// then plans from exactly the merged text, which every later run reads too.
// Null plans, with `problem` set, when the cache could not be written.
GridPlans KeepMerged(const int grid[3], double* real, fftw_complex* cplx, const std::string& path,
                     const std::string& ours, ReplacingFile& file, FILE* out, std::string& problem,
                     std::string& note) {
  // What another run kept in the meantime (other grids, other thread
  // counts) stays in the file beside what this run measured. Of two plans
  // for one problem FFTW keeps the one imported first, the kept one: a run
  // that measured the same grid meanwhile has its plans used here too.
  std::string theirs;
  const Kept now = ReadKept(path, theirs);
  bool replaced = now == Kept::kUnreadable;
  if (now == Kept::kRead && fftw_import_wisdom_from_string(theirs.c_str()) == 0) {
    fftw_forget_wisdom();
    replaced = true;
  }
  fftw_import_wisdom_from_string(ours.c_str());
  const std::string merged = ExportedWisdom();
  errno = 0;
  if (std::fputs(merged.c_str(), out) < 0 || !file.Commit()) {
    problem = std::strerror(errno != 0 ? errno : EIO);
    return GridPlans();
  }
  fftw_forget_wisdom();
  GridPlans p;
  if (fftw_import_wisdom_from_string(merged.c_str()) != 0) p = PlanFromWisdom(grid, real, cplx);
  if (p.r2c == nullptr) {
    problem = "the plans written could not be read back";
    return GridPlans();
  }
  if (replaced) note = "The FFT plan cache " + path + " was not readable as FFTW wisdom; it has been replaced.\n";
  return p;
}

}  // namespace

std::string PlanCachePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CACHE_HOME is to be ignored, as the convention says, and
  // so is a relative HOME: either would put the cache under whatever folder
  // the run happens to start in.
  if (xdg != nullptr && xdg[0] == '/')
    base = xdg;
  else if (home != nullptr && home[0] == '/')
    base = std::string(home) + "/.cache";
  else
    return "";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  return base + "/korvane/fftw-wisdom-" + HostPart();
}

GridPlans PlanGridTransforms(const int grid[3], double* real, fftw_complex* cplx, std::string& note,
                             const std::vector<PlannedFile>& later) {
  note.clear();
  // The plans depend on the kept wisdom alone, not on what this process
  // planned before.
  fftw_forget_wisdom();
  const std::string path = PlanCachePath();
  if (path.empty()) {
    note = "FFT plans estimated, not measured: no cache folder (neither XDG_CACHE_HOME nor HOME names an absolute "
           "folder).\n";
    return Estimated(grid, real, cplx);
  }

  std::string kept;
  const Kept state = ReadKept(path, kept);
  bool wisdom = false;  // the kept file is wisdom, merged into what is written
  if (state == Kept::kRead) {
    wisdom = fftw_import_wisdom_from_string(kept.c_str()) != 0;
    if (wisdom) {
      GridPlans p = PlanFromWisdom(grid, real, cplx);
      if (p.r2c != nullptr) return p;
    } else {
      fftw_forget_wisdom();
    }
  }
  // A link is read through, but neither it nor the file it names is ever
  // replaced: that file may be anything of the user's.
  if (IsLink(path)) {
    note = "FFT plans estimated, not measured: the plan cache " + path +
           " is a symbolic link, which is left as it is.\n";
    return Estimated(grid, real, cplx);
  }

  // Measured plans, kept for later runs. The files are opened, and the
  // room for them looked at, before the measuring, so that a cache that
  // cannot be written costs no measuring.
  std::string problem;
  if (state == Kept::kNotAFile) problem = "not a regular file";
  if (problem.empty())
    problem = NoRoomForPlans(path, (wisdom ? kept.size() : 0) + GridWisdomBytes(grid, fftw_planner_nthreads()),
                             later);
  if (problem.empty()) problem = MakeFolder(path.substr(0, path.rfind('/')));
  FileLock lock(path + ".lock");
  ReplacingFile file(path);
  FILE* out = nullptr;
  if (problem.empty() && (out = file.Open()) == nullptr) problem = file.Failure();
  if (problem.empty()) {
    // The lock only orders the runs that can share it. A lock file this run
    // cannot open (another user's, a link, a folder) or a file system
    // without flock must not lock the cache out: the run then keeps its
    // plans as a run without the lock would, by a merge and a rename.
    std::string unlocked = lock.Open();
    SayMeasuring(grid);
    GridPlans measured = Plan(grid, real, cplx, FFTW_MEASURE);
    Destroy(measured);
    const std::string ours = ExportedWisdom();
    fftw_forget_wisdom();
    // Measured before the lock is taken, so that runs do not wait on each
    // other's measuring; from the re-reading through the rename the lock is
    // held, so that no run's rename drops what another kept meanwhile.
    if (unlocked.empty() && !lock.Take(kLockNoticeMs, kLockLimitMs, [&path] { SayWaiting(path); })) {
      if (errno == ETIMEDOUT) {
        note = "FFT plans estimated, not measured: the plan cache " + path + " stayed locked by another run for " +
               std::to_string(kLockLimitMs / 1000) + " s.\n";
        return Estimated(grid, real, cplx);
      }
      unlocked = std::strerror(errno);
    }
    GridPlans p = KeepMerged(grid, real, cplx, path, ours, file, out, problem, note);
    lock.Release();
    if (p.r2c != nullptr) {
      if (!unlocked.empty())
        note += "The FFT plan cache " + path + " was written without its lock (" + path + ".lock: " + unlocked +
                "); runs that write it at the same time may drop each other's plans.\n";
      return p;
    }
  }
  if (note.empty())
    note = "FFT plans estimated, not measured: the plan cache " + path + " cannot be written (" + problem + ").\n";
  return Estimated(grid, real, cplx);
}
