// The memory this process may still take, from the machine, the resource
// limits and the control group.

#include "base/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A version-1 group without a limit reads as the largest page-aligned value
// of the kernel's counter (9223372036854771712); no machine has this much.
constexpr double kNoGroupLimit = 1e18;

// The first line of a file, "" when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A limit file's value in bytes; negative for "max", an unreadable file or a
// value beyond any machine.
double LimitValue(const std::string& path) {
  const std::string text = FirstLine(path);
  if (text.empty() || text == "max") return -1.0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !(v > 0.0) || v >= kNoGroupLimit) return -1.0;
  return v;
}

// The smaller of two limits, either of which may be unset (negative).
double SmallerLimit(double a, double b) {
  if (a < 0.0) return b;
  if (b < 0.0) return a;
  return a < b ? a : b;
}

// The smallest limit in `file` of the group folder and each of its ancestors
// under base.
double GroupPathLimit(const std::string& base, std::string path, const char* file) {
  double limit = -1.0;
  for (;;) {
    limit = SmallerLimit(limit, LimitValue(base + path + "/" + file));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.empty()) break;
    path.erase(slash);
  }
  return limit;
}

// True when the comma-separated controller list names the memory controller.
bool NamesMemory(const std::string& controllers) {
  std::istringstream in(controllers);
  std::string name;
  while (std::getline(in, name, ','))
    if (name == "memory") return true;
  return false;
}

// A figure of /proc/self/status ("VmSize:  1234 kB") in bytes; 0 when absent.
double StatusBytes(const std::string& status, const char* key) {
  const std::size_t at = status.find(std::string("\n") + key + ":");
  if (at == std::string::npos) return 0.0;
  return std::strtod(status.c_str() + at + 2 + std::char_traits<char>::length(key), nullptr) * 1024.0;
}

std::string WholeFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The soft limit of a resource in bytes; negative when unlimited.
double ResourceLimit(int resource) {
  struct rlimit r {};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1.0;
  return static_cast<double>(r.rlim_cur);
}

}  // namespace

MemoryLimit SmallestMemoryLimit(const MemoryFigures& f) {
  MemoryLimit best;
  auto consider = [&best](double bytes, MemoryLimitKind kind) {
    if (kind != MemoryLimitKind::kPhysical && bytes < 0.0) return;  // not set
    if (kind == MemoryLimitKind::kPhysical && !(bytes > 0.0)) return;  // not known
    if (best.kind == MemoryLimitKind::kUnknown || bytes < best.bytes) best = {bytes, kind};
  };
  consider(f.physical, MemoryLimitKind::kPhysical);
  // A limit that the process has used up already leaves nothing, not less.
  if (f.address_limit >= 0.0) consider(std::max(0.0, f.address_limit - f.address_used), MemoryLimitKind::kAddressSpace);
  if (f.data_limit >= 0.0) consider(std::max(0.0, f.data_limit - f.data_used), MemoryLimitKind::kDataSize);
  consider(f.group_limit, MemoryLimitKind::kControlGroup);
  return best;
}

double ControlGroupMemoryLimit(const std::string& cgroups, const std::string& root) {
  double limit = -1.0;
  std::istringstream lines(cgroups);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-ID:controller-list:path
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a);
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (id == "0" && controllers.empty()) {
      // Version 2 at the root of the cgroup file system, or beside version 1
      // under "unified".
      limit = SmallerLimit(limit, GroupPathLimit(root, path, "memory.max"));
      limit = SmallerLimit(limit, GroupPathLimit(root + "/unified", path, "memory.max"));
    } else if (NamesMemory(controllers)) {
      limit = SmallerLimit(limit, GroupPathLimit(root + "/memory", path, "memory.limit_in_bytes"));
    }
  }
  return limit;
}

double AvailableMemoryBytes(const std::string& meminfo) {
  const std::string text = "\n" + meminfo;
  if (text.find("\nMemAvailable:") == std::string::npos) return -1.0;
  return StatusBytes(text, "MemAvailable") + StatusBytes(text, "SwapFree");
}

MemoryFigures ReadMemoryFigures() {
  MemoryFigures f;
  // What the kernel can give a new process: the installed memory less what
  // the kernel and the other processes hold. Against the installed total a
  // run that needs all of it would pass and then be killed half-way.
  f.physical = AvailableMemoryBytes(WholeFile("/proc/meminfo"));
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (!(f.physical > 0.0) && pages > 0 && page > 0)
    f.physical = static_cast<double>(pages) * static_cast<double>(page);
  f.address_limit = ResourceLimit(RLIMIT_AS);
  f.data_limit = ResourceLimit(RLIMIT_DATA);
  if (f.address_limit >= 0.0 || f.data_limit >= 0.0) {
    const std::string status = "\n" + WholeFile("/proc/self/status");
    f.address_used = StatusBytes(status, "VmSize");
    f.data_used = StatusBytes(status, "VmData");
  }
  f.group_limit = ControlGroupMemoryLimit(WholeFile("/proc/self/cgroup"), "/sys/fs/cgroup");
  return f;
}
