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

// A path that names something other than a regular file (a device, a pipe)
// is written directly; st then holds what it names.
bool WrittenDirectly(const std::string& path, struct stat& st) {
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The file that the rename replaces: through a link the file it points to,
// not the link.
std::string ReplacedFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return path;
}

// Creates the temporary file beside target, for its owner only; its name in
// name. The descriptor, or -1 with errno set.
int CreateTemporary(const std::string& target, std::string& name) {
  std::string templ = target + ".tmp-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd >= 0) name = buffer.data();
  return fd;
}

// The errno with which the rename of a file of the folder over target would
// be refused, 0 when nothing stands in its way. In a folder with the sticky
// bit (/tmp) only the owner of a file, the owner of the folder or root may
// replace it.
int RenameRefusal(const std::string& target) {
  struct stat file;
  if (lstat(target.c_str(), &file) != 0) return 0;
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) return 0;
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
  struct stat st;
  if (WrittenDirectly(path_, st)) {
    // A device or a pipe (/dev/null, a terminal) holds no earlier result to
    // keep, and must never be replaced by a regular file: written directly.
    // Opened without waiting: a pipe that nobody reads would block the open
    // for ever, and is refused instead (ENXIO). Then the writes wait as
    // usual for a reader that is slow.
    pipe_ = S_ISFIFO(st.st_mode);
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      Fail(errno);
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
  const std::string target = ReplacedFile(path_);
  std::string name;
  const int fd = CreateTemporary(target, name);
  if (fd < 0) {
    Fail(errno);
    return nullptr;
  }
  temp_ = name;
  target_ = target;
  slot_ = RecordTemporary(temp_);
  // mkstemp creates the file for its owner only; a result file gets the
  // permissions any new file of the user gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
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
  struct stat st;
  if (WrittenDirectly(path, st)) {
    // What Open meets when it opens the path for writing: a folder and a
    // socket cannot be opened so. A pipe without a reader passes: one may
    // have come by the time the results are written.
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISSOCK(st.st_mode)) return std::strerror(ENXIO);
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return "";
  }
  const std::string target = ReplacedFile(path);
  std::string name;
  const int fd = CreateTemporary(target, name);
  if (fd < 0) return std::strerror(errno);
  // Recorded like a file being written, so that a signal that ends the
  // process now still removes it.
  int slot = RecordTemporary(name);
  close(fd);
  unlink(name.c_str());
  ForgetTemporary(slot);
  const int refusal = RenameRefusal(target);
  return refusal == 0 ? "" : std::strerror(refusal);
}

bool ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

std::string ReplacingFile::Failure() const {
  if (error_ == 0) return "";
  // Opened without waiting, a pipe that no one reads gives ENXIO, whose text
  // ("No such device or address") names no pipe.
  if (pipe_ && error_ == ENXIO) return "a pipe that no one reads";
  // The stream itself could not be made (fdopen): said as the program says
  // memory that runs out elsewhere.
  if (error_ == ENOMEM) return "not enough memory";
  return std::strerror(error_);
}
