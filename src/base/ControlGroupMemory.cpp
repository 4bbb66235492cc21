// The room a process's control groups leave it: each memory limit along the
// group's path less the group's working set.

#include "base/ControlGroupMemory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "base/FileText.h"

namespace {

// A version-1 group without a limit reads as the largest page-aligned value
// of the kernel's counter (9223372036854771712); no machine has this much.
constexpr double kNoGroupLimit = 1e18;

// One hierarchy of the cgroup file system as this process sees it: where it
// is mounted and which of its groups is the mount's root.
struct Hierarchy {
  std::string mount_point;  // as in mountinfo, without the test prefix
  std::string root;         // "/" unless only a sub-tree is mounted
  bool v2 = false;
};

// The words of text split at `separator` (empty words kept).
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) out.push_back(word);
  return out;
}

bool ListNames(const std::string& list, const char* name) {
  for (const std::string& word : Split(list, ','))
    if (word == name) return true;
  return false;
}

// A mountinfo path with its octal escapes ("\040" for a space) decoded.
std::string DecodeOctal(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// A group path without a trailing slash; "/" stays "/".
std::string TrimSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The cgroup file systems of mountinfo: the cgroup2 one(s) and the version-1
// ones that carry the memory controller. *any is set when mountinfo names any
// cgroup file system at all.
std::vector<Hierarchy> MemoryHierarchies(const std::string& mountinfo, bool* any) {
  std::vector<Hierarchy> out;
  *any = false;
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    // ID parent major:minor root mount-point options [optional...] - fstype source super-options
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    const std::string& type = fields[dash + 1];
    const std::string super = dash + 3 < fields.size() ? fields[dash + 3] : std::string();
    Hierarchy h;
    h.root = TrimSlash(DecodeOctal(fields[3]));
    h.mount_point = TrimSlash(DecodeOctal(fields[4]));
    if (type == "cgroup2") {
      *any = true;
      h.v2 = true;
      out.push_back(h);
    } else if (type == "cgroup") {
      *any = true;
      if (ListNames(super, "memory")) out.push_back(h);
    }
  }
  return out;
}

// The number a control file starts with; false for "max", an unreadable or
// empty file, or anything else that is not a number of bytes.
bool FileNumber(const std::string& path, double* value) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || !(v >= 0.0)) return false;
  *value = v;
  return true;
}

// The value of `key` in a memory.stat text ("key value" lines).
bool StatValue(const std::string& stat, const char* key, double* value) {
  std::istringstream lines(stat);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string name;
    double v = 0.0;
    if (in >> name >> v && name == key) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The sum of the values of `keys` in a memory.stat text; false when the
// first key is missing (a text that does not tell what the group holds).
bool StatSum(const std::string& stat, std::initializer_list<const char*> keys, double* sum) {
  *sum = 0.0;
  bool first = true;
  for (const char* key : keys) {
    double v = 0.0;
    if (!StatValue(stat, key, &v) && first) return false;
    first = false;
    *sum += v;
  }
  return true;
}

// What a group holds by its own statistics, which count pages and kernel
// objects as they are charged, without the charge batches that its usage
// also shows: version 2 anon, file, kernel and sock of memory.stat (where
// the kernel does not sum its objects in "kernel", their parts), version 1
// total_rss and total_cache with the kernel's objects of
// memory.kmem.usage_in_bytes. False where the statistics do not tell it.
bool StatHeld(const std::string& dir, const std::string& stat, bool v2, double* held) {
  if (v2) {
    double kernel = 0.0;
    if (!StatSum(stat, {"anon", "file", "sock"}, held)) return false;
    if (!StatValue(stat, "kernel", &kernel))
      StatSum(stat, {"kernel_stack", "pagetables", "sec_pagetables", "percpu", "slab", "vmalloc"}, &kernel);
    *held += kernel;
    return true;
  }
  if (!StatSum(stat, {"total_rss", "total_cache"}, held)) return false;
  double kernel = 0.0;
  if (FileNumber(dir + "/memory.kmem.usage_in_bytes", &kernel)) *held += kernel;
  return true;
}

// The room one group folder leaves: its limit less what it holds that the
// kernel cannot reclaim, at least 0, with that; a negative room when the
// group has no limit. `batches` is the most that the charge batches can add
// to the group's usage.
ControlGroupRoom GroupRoom(const std::string& dir, bool v2, double batches) {
  double limit = 0.0;
  if (!FileNumber(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), &limit)) return {};
  if (limit >= kNoGroupLimit) return {};
  double usage = 0.0;
  if (!FileNumber(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), &usage)) return {limit, 0.0, limit};
  // The inactive file cache is what the kernel takes back before it kills.
  const std::string stat = FileText(dir + "/memory.stat");
  double inactive = 0.0;
  if (v2 || !StatValue(stat, "total_inactive_file", &inactive)) StatValue(stat, "inactive_file", &inactive);
  // The usage shows the charge batches beside what the group holds, and they
  // move from run to run; the statistics count what the group's processes
  // and files hold as it is, so that what others in the group hold is
  // neither credited with batches they may not have nor charged with the
  // batches they have. What the group holds lies between its usage less
  // the most the batches can be and its usage: statistics that lag behind
  // the charges are kept within that.
  double held = usage;
  double counted = 0.0;
  if (StatHeld(dir, stat, v2, &counted)) held = std::min(usage, std::max(usage - batches, counted));
  held = std::max(0.0, held - std::max(0.0, inactive));
  return {std::max(0.0, limit - held), held, limit};
}

// The smaller of two rooms, either of which may be unset (negative), with
// the smaller of their limits.
ControlGroupRoom SmallerRoom(const ControlGroupRoom& a, const ControlGroupRoom& b) {
  if (a.room < 0.0) return b;
  if (b.room < 0.0) return a;
  ControlGroupRoom smaller = b.room < a.room ? b : a;
  smaller.limit = std::min(a.limit, b.limit);
  return smaller;
}

// The group's path below the mount's root ("" for the root itself); false
// when the group lies outside the mounted sub-tree.
bool PathBelowRoot(const std::string& group, const std::string& root, std::string* below) {
  for (const std::string& part : Split(group, '/'))
    if (part == "..") return false;  // outside a cgroup namespace's view
  if (root == "/") {
    *below = group == "/" ? std::string() : group;
    return true;
  }
  if (group == root) {
    below->clear();
    return true;
  }
  if (group.compare(0, root.size(), root) == 0 && group.size() > root.size() && group[root.size()] == '/') {
    *below = group.substr(root.size());
    return true;
  }
  return false;
}

// The smallest room of the group folder and each ancestor up to (and with)
// the mount point.
ControlGroupRoom PathRoom(const std::string& prefix, const Hierarchy& h, const std::string& group, double batches) {
  std::string below;
  if (!PathBelowRoot(group, h.root, &below)) return {};
  const std::string base = prefix + (h.mount_point == "/" ? std::string() : h.mount_point);
  ControlGroupRoom room;
  for (;;) {
    room = SmallerRoom(room, GroupRoom(base + below, h.v2, batches));
    if (below.empty()) break;
    below.erase(below.rfind('/'));
  }
  return room;
}

}  // namespace

ControlGroupRoom ControlGroupMemoryRoom(const std::string& cgroups, const std::string& mountinfo, double batches,
                                        const std::string& prefix) {
  // The process's groups: "0::/path" in version 2, the line of the memory
  // controller in version 1.
  bool has_v2 = false, has_v1 = false;
  std::string v2_group, v1_group;
  std::istringstream lines(cgroups);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a);
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = TrimSlash(line.substr(b + 1));
    if (path.empty() || path[0] != '/') continue;
    if (id == "0" && controllers.empty()) {
      has_v2 = true;
      v2_group = path;
    } else if (ListNames(controllers, "memory")) {
      has_v1 = true;
      v1_group = path;
    }
  }

  bool any_cgroup = false;
  std::vector<Hierarchy> hierarchies = MemoryHierarchies(mountinfo, &any_cgroup);
  if (!any_cgroup) {
    // Nothing in mountinfo: the usual layout, version 2 at the root or beside
    // version 1 under "unified".
    hierarchies = {{"/sys/fs/cgroup", "/", true},
                   {"/sys/fs/cgroup/unified", "/", true},
                   {"/sys/fs/cgroup/memory", "/", false}};
  }

  ControlGroupRoom room;
  for (const Hierarchy& h : hierarchies) {
    if (h.v2 ? !has_v2 : !has_v1) continue;
    room = SmallerRoom(room, PathRoom(prefix, h, h.v2 ? v2_group : v1_group, batches));
  }
  return room;
}

double GroupKernelCharge(int threads) {
  constexpr double kBase = 0.5e6;
  constexpr double kPerThread = 32.0 * 1024.0;
  return kBase + kPerThread * std::max(threads, 1);
}

double GroupChargeBatches(int cpus, double page_size) {
  constexpr double kBatchPages = 64.0;
  return kBatchPages * page_size * std::max(cpus, 1);
}
