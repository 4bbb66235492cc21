#pragma once
// A small tmpfs mounted for a test, to give a file system of a known size
// and number of inodes; unmounted with its files when the object goes.
// Mounting takes root: without it Mount says why, and the test skips.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tmpfs_mount {

constexpr unsigned long long kPage = 4096;  // the block of a tmpfs

// A tmpfs of its own, mounted at a fresh folder and removed with the object.
class Tmpfs {
 public:
  Tmpfs() = default;
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  ~Tmpfs() { Unmount(); }

  // Mounts `pages` blocks of 4096 bytes and `inodes` inodes (0: the
  // default; the root folder takes one) at a new folder in `parent`; the
  // reason where it cannot.
  std::string Mount(const std::string& parent, unsigned long long pages, int inodes = 0) {
    if (geteuid() != 0) return "mounting a file system takes root";
    static int count = 0;
    dir_ = parent + "/fs" + std::to_string(++count);
    if (mkdir(dir_.c_str(), 0755) != 0) return "cannot make " + dir_;
    std::string options = "size=" + std::to_string(pages * kPage);
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) return "cannot mount a tmpfs at " + dir_;
    mounted_ = true;
    return "";
  }
  const std::string& Dir() const { return dir_; }
  // Unmounts it (its files go with it) and removes its folder.
  void Unmount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (!dir_.empty()) rmdir(dir_.c_str());
    dir_.clear();
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace tmpfs_mount
