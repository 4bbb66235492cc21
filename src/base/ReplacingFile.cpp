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
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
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
  // Through a link the file it points to is replaced, not the link.
  std::string target = path_;
  if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path_.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  std::string templ = target + ".tmp-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    Fail(errno);
    return nullptr;
  }
  temp_ = name.data();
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

bool ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

std::string ReplacingFile::Failure() const {
  if (error_ == 0) return "";
  // Opened without waiting, a pipe that no one reads gives ENXIO, whose text
  // ("No such device or address") names no pipe.
  if (pipe_ && error_ == ENXIO) return "a pipe that no one reads";
  return std::strerror(error_);
}
