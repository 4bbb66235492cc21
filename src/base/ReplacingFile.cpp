#include "base/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

ReplacingFile::~ReplacingFile() {
  if (f_ != nullptr) std::fclose(f_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

FILE* ReplacingFile::Open() {
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/null, a terminal) holds no earlier result to
    // keep, and must never be replaced by a regular file: written directly.
    f_ = std::fopen(path_.c_str(), "wb");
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
  if (fd < 0) return nullptr;
  temp_ = name.data();
  target_ = target;
  // mkstemp creates the file for its owner only; a result file gets the
  // permissions any new file of the user gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  f_ = fdopen(fd, "wb");
  if (f_ == nullptr) {
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
  }
  return f_;
}

bool ReplacingFile::Commit() {
  if (f_ == nullptr) return false;
  bool ok = std::fflush(f_) == 0 && std::ferror(f_) == 0;
  // The data must be on the disk before the name points to it, or a crash
  // right after the rename could leave an empty file in place of the old one.
  if (ok && !temp_.empty() && fsync(fileno(f_)) != 0) ok = false;
  if (std::fclose(f_) != 0) ok = false;
  f_ = nullptr;
  if (temp_.empty()) return ok;  // written directly
  if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
  if (ok) temp_.clear();  // renamed: nothing to remove
  return ok;
}
