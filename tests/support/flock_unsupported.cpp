// Loaded into a run with LD_PRELOAD, it stands in for a file system that does
// not carry flock (some network and FUSE mounts, NFS mounted nolock): every
// call fails as the system call would there.

#include <cerrno>

extern "C" int flock(int, int) {
  errno = ENOSYS;
  return -1;
}
