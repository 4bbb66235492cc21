#include "base/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The temporary names of the files being written, where a signal handler can
// read them: fixed buffers, filled before a slot is marked as in use, and
// lock-free flags, so that the handler needs neither a lock nor the heap.
// A name that does not fit (mkstemp refuses such names anyway) or a file
// beyond the slots is written all the same, only not removed by a signal.
constexpr int kSlots = 8;
enum SlotState { kFree = 0, kFilling = 1, kInUse = 2 };
std::atomic<int> g_slot_state[kSlots];
char g_slot_name[kSlots][PATH_MAX];

int RecordTemporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slot_state[i].compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slot_name[i], name.c_str(), name.size() + 1);
    g_slot_state[i].store(kInUse);
    return i;
  }
  return -1;
}

void ForgetTemporary(int& slot) {
  if (slot >= 0) g_slot_state[slot].store(kFree);
  slot = -1;
}

// The folder of a name, where the temporary file beside it is made.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : name.substr(0, slash);
}

// The links a chain may hold before it counts as a loop, as the kernel
// counts them.
constexpr int kMostLinks = 40;

// The text of the link at name; false when it cannot be read.
bool LinkText(const std::string& name, std::string& text) {
  for (std::size_t size = 256; size <= 1 << 20; size *= 4) {
    std::vector<char> buffer(size);
    const ssize_t n = readlink(name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      text.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
  }
  return false;
}

// Whether the link at name, of the given owner, is one the kernel follows
// where it guards links in shared folders (protected_symlinks): the user's
// own, or one in a folder that is not both sticky and writable by everyone,
// or one of that folder's owner. Anyone may plant a link in /tmp; followed,
// it would have this user's results written over a file of the planter's
// choosing. The program follows the links itself, so the rule is kept here,
// whatever the machine's setting.
bool FollowedLink(const std::string& name, uid_t owner) {
  if (owner == geteuid()) return true;
  struct stat dir;
  if (stat(FolderOf(name).c_str(), &dir) != 0) return false;
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (dir.st_mode & shared) != shared || dir.st_uid == owner;
}

// The file that the rename replaces: through a link the name at the end of
// its chain, followed as the kernel follows it (a relative link from its
// own folder), which need not exist yet: a link is written through, as a
// shell's redirection writes, and never replaced itself. Where the chain
// does not end, ends in a folder that does not exist, or holds a link that
// is not followed, `problem` says so with the link's target.
std::string ReplacedFile(const std::string& path, std::string& problem) {
  problem.clear();
  std::string name = path;
  std::string first;  // the target the path's own link names
  for (int links = 0;; ++links) {
    struct stat st;
    std::string text;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (!FollowedLink(name, st.st_uid)) {
      const std::string which =
          links == 0 ? "a symbolic link" : "a symbolic link to " + first + ", through " + name + ", a link";
      problem = which + " of another user in a sticky folder that everyone may write, which is not followed";
      return path;
    }
    if (!LinkText(name, text)) {
      problem = "a symbolic link " + name + " that cannot be read (" + std::strerror(errno) + ")";
      return path;
    }
    if (links == kMostLinks) {
      problem = "a symbolic link to " + first + ", a chain of links that does not end (" + std::strerror(ELOOP) + ")";
      return path;
    }
    name = text[0] == '/' ? text : FolderOf(name) + "/" + text;
    if (links == 0) first = text;
  }
  // A folder that cannot be searched is left to the creation of the
  // temporary file, which names its own reason.
  struct stat dir;
  const bool found = stat(FolderOf(name).c_str(), &dir) == 0;
  if (name != path && ((!found && (errno == ENOENT || errno == ENOTDIR)) || (found && !S_ISDIR(dir.st_mode))))
    problem = "a symbolic link to " + name + ", whose folder does not exist";
  return name;
}

// The name of the temporary file beside target, before mkstemp fills in its
// last six characters.
std::string TemporaryTemplate(const std::string& target) { return target + ".tmp-XXXXXX"; }

// Creates the temporary file named by `name`, a TemporaryTemplate, for its
// owner only, filling in the name in place: nothing is allocated once the
// file exists, so that memory that runs out cannot leave it, or its
// descriptor, behind unrecorded. The descriptor, or -1 with errno set.
int CreateTemporary(std::string& name) { return mkstemp(&name[0]); }

// Why the regular file at target (through links from path, when the two
// differ) is not one this user may write, as a shell's `>` would refuse it;
// "" when it may be written or nothing stands there. The kernel answers
// for the user: root may write a file of any mode.
std::string UnwritableFile(const std::string& path, const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT) return "";
  const std::string why = std::strerror(errno);
  return target == path ? why : "a symbolic link to " + target + ", which cannot be written (" + why + ")";
}

// The errno with which the rename of a file of the folder over target would
// be refused, 0 when nothing stands in its way. In a folder with the sticky
// bit (/tmp) only the owner of a file, the owner of the folder or root may
// replace it.
int RenameRefusal(const std::string& target) {
  struct stat file;
  if (lstat(target.c_str(), &file) != 0) return 0;
  struct stat dir;
  if (stat(FolderOf(target).c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) return 0;
  const uid_t me = geteuid();
  return me == 0 || me == file.st_uid || me == dir.st_uid ? 0 : EPERM;
}

}  // namespace

void ReplacingFile::RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (g_slot_state[i].load() == kInUse) unlink(g_slot_name[i]);
}

ReplacingFile::~ReplacingFile() {
  if (f_ != nullptr) std::fclose(f_);
  if (!temp_.empty()) unlink(temp_.c_str());
  ForgetTemporary(slot_);
}

FILE* ReplacingFile::Open() {
  // A name that held a device or a pipe when it was looked at, but holds
  // something else when opened, is looked at again and written as what it
  // holds now: the results still reach the name the user gave, and a
  // regular file put there meanwhile is replaced whole, as any other, not
  // written over in place with its old tail kept. A name that keeps
  // changing is not written.
  for (int look = 0; look < 2; ++look) {
    const Destination where = DestinationOf(path_);
    if (!where.problem.empty()) {
      problem_ = where.problem;
      Fail(ENOENT);
      return nullptr;
    }
    if (!where.direct) return OpenReplacing(where);
    bool changed = false;
    FILE* f = OpenDirect(where, changed);
    if (!changed) return f;
  }
  problem_ = "a name that changed while it was opened";
  Fail(EAGAIN);
  return nullptr;
}

FILE* ReplacingFile::OpenDirect(const Destination& where, bool& changed) {
  // A device or a pipe (/dev/null, a terminal) holds no earlier result to
  // keep, and must never be replaced by a regular file: written directly.
  // Opened without waiting: a pipe that nobody reads would block the open
  // for ever, and is refused instead (ENXIO). Then the writes wait as
  // usual for a reader that is slow.
  pipe_ = S_ISFIFO(where.mode);
  const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) {
    Fail(errno);
    return nullptr;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    Fail(errno);
    close(fd);
    return nullptr;
  }
  if (S_ISREG(opened.st_mode) || opened.st_dev != where.device || opened.st_ino != where.inode) {
    close(fd);
    pipe_ = false;
    changed = true;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (f_ = fdopen(fd, "wb")) == nullptr) {
    Fail(errno);
    close(fd);
    return nullptr;
  }
  return f_;
}

FILE* ReplacingFile::OpenReplacing(const Destination& where) {
  // Every allocation comes before the file exists.
  target_ = where.target;
  temp_ = TemporaryTemplate(where.target);
  const int fd = CreateTemporary(temp_);
  if (fd < 0) {
    Fail(errno);
    temp_.clear();
    return nullptr;
  }
  slot_ = RecordTemporary(temp_);
  // mkstemp creates the file for its owner only; a result file gets the
  // permissions any new file of the user gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // fdopen does not throw: without memory for the stream it returns null.
  f_ = fdopen(fd, "wb");
  if (f_ == nullptr) {
    Fail(errno);
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
    ForgetTemporary(slot_);
  }
  return f_;
}

bool ReplacingFile::Commit() {
  if (f_ == nullptr) return false;
  // A write that failed earlier marked the stream and left its errno, which
  // nothing since has had reason to change.
  const int earlier = errno;
  errno = 0;
  bool ok = true;
  if (std::fflush(f_) != 0)
    ok = Fail(errno);
  else if (std::ferror(f_) != 0)
    ok = Fail(earlier);
  // The data must be on the disk before the name points to it, or a crash
  // right after the rename could leave an empty file in place of the old one.
  if (ok && !temp_.empty() && fsync(fileno(f_)) != 0) ok = Fail(errno);
  if (std::fclose(f_) != 0) ok = Fail(errno);
  f_ = nullptr;
  if (temp_.empty()) return ok;  // written directly
  if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) ok = Fail(errno);
  if (ok) {
    // Renamed: nothing to remove. Forgotten only now, so that a signal
    // before the rename still finds the name.
    temp_.clear();
    ForgetTemporary(slot_);
  }
  return ok;
}

std::string ReplacingFile::WriteProblem(const std::string& path) {
  const Destination where = DestinationOf(path);
  if (!where.problem.empty()) return where.problem;
  if (where.direct) {
    // What Open meets when it opens the path for writing: a folder and a
    // socket cannot be opened so. A pipe without a reader passes: one may
    // have come by the time the results are written.
    if (S_ISDIR(where.mode)) return std::strerror(EISDIR);
    if (S_ISSOCK(where.mode)) return std::strerror(ENXIO);
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return "";
  }
  std::string name = TemporaryTemplate(where.target);
  const int fd = CreateTemporary(name);
  if (fd < 0) return std::strerror(errno);
  // Recorded like a file being written, so that a signal that ends the
  // process now still removes it.
  int slot = RecordTemporary(name);
  close(fd);
  unlink(name.c_str());
  ForgetTemporary(slot);
  const int refusal = RenameRefusal(where.target);
  return refusal == 0 ? "" : std::strerror(refusal);
}

ReplacingFile::Destination ReplacingFile::DestinationOf(const std::string& path) {
  Destination d;
  // The links first: one that is not followed is not opened either, as a
  // device or a pipe it may lead to.
  const std::string target = ReplacedFile(path, d.problem);
  if (!d.problem.empty()) return d;
  // A name that leads to something other than a regular file (a device, a
  // pipe) is written directly.
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    d.direct = true;
    d.mode = st.st_mode;
    d.device = st.st_dev;
    d.inode = st.st_ino;
    return d;
  }
  d.target = target;
  d.folder = FolderOf(d.target);
  d.problem = UnwritableFile(path, d.target);
  return d;
}

bool ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

std::string ReplacingFile::Failure() const {
  if (error_ == 0) return "";
  if (!problem_.empty()) return problem_;
  // Opened without waiting, a pipe that no one reads gives ENXIO, whose text
  // ("No such device or address") names no pipe.
  if (pipe_ && error_ == ENXIO) return "a pipe that no one reads";
  // The stream itself could not be made (fdopen): said as the program says
  // memory that runs out elsewhere.
  if (error_ == ENOMEM) return "not enough memory";
  return std::strerror(error_);
}
