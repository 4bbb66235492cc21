#pragma once
// A small ext2 or ext4 file system for a test, made in an image file and
// mounted through a loop device; unmounted, with its image, when the object
// goes. Making and mounting it takes root, mkfs from e2fsprogs and a loop
// device: without them Mount says why, and the test skips.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ext_image {

class ExtImage {
 public:
  ExtImage() = default;
  ExtImage(const ExtImage&) = delete;
  ExtImage& operator=(const ExtImage&) = delete;
  ~ExtImage() { Unmount(); }

  // Makes a file system of `type` ("ext2", "ext4") of `megabytes` with
  // blocks of `block` bytes (and further mkfs `options`) in an image in
  // `parent` and mounts it at a new folder there; "" or why it cannot.
  std::string Mount(const std::string& parent, const std::string& type, int megabytes, int block,
                    const std::string& options = "") {
    if (geteuid() != 0) return "mounting a file system takes root";
    image_ = parent + "/" + type + ".img";
    dir_ = parent + "/" + type;
    const std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image_ + "' && mkfs." + type +
                             " -q -F -b " + std::to_string(block) + " " + options + " '" + image_ + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return "cannot make an " + type + " image (mkfs." + type + ")";
    if (mkdir(dir_.c_str(), 0755) != 0) return "cannot make " + dir_;
    const std::string mount = "mount -o loop '" + image_ + "' '" + dir_ + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) return "cannot mount an image through a loop device";
    mounted_ = true;
    return "";
  }
  const std::string& Dir() const { return dir_; }
  void Unmount() {
    if (mounted_) std::system(("umount '" + dir_ + "' >/dev/null 2>&1").c_str());
    mounted_ = false;
    if (!dir_.empty()) rmdir(dir_.c_str());
    if (!image_.empty()) unlink(image_.c_str());
    dir_.clear();
    image_.clear();
  }

 private:
  std::string image_;
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace ext_image
