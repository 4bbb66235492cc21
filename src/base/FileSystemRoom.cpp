#include "base/FileSystemRoom.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>

#include "base/FileText.h"
#include "base/Privilege.h"

namespace {

// File systems on which a file may take fewer blocks than its size fills.
// Local ones that compress, keep small files among the metadata or share
// extents (btrfs, ZFS, bcachefs), whose free-block figure is an estimate as
// well; and network and FUSE file systems, whose block is the unit of their
// figures (NFS reports its transfer size, up to a megabyte), not what a
// file takes on the server's own disk. Their magic numbers (statfs).
constexpr unsigned long kUncountedTypes[] = {
    0x9123683E,  // btrfs
    0x2FC12FC1,  // ZFS
    0xCA451A4E,  // bcachefs
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9p
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
};

// File systems that hold their files in memory: a file takes its pages and
// nothing beside them, a folder no blocks at all.
constexpr unsigned long kInMemoryTypes[] = {
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
};

// ext2, ext3 and ext4 share one magic number.
constexpr unsigned long kExtType = 0xEF53;

template <std::size_t N>
bool Among(unsigned long type, const unsigned long (&types)[N]) {
  for (const unsigned long t : types)
    if (type == t) return true;
  return false;
}

// The free blocks the process may take. For a process without the right
// to the root reserve, what is available to all (f_bavail). With it, all
// that is free (f_bfree), except on ext: there the free figure also holds
// the clusters ext4 keeps back for itself, which no process may write.
unsigned long long UsableBlocks(const struct statvfs& figures, unsigned long type, const RoomRights& rights) {
  if (!rights.root_reserve) return figures.f_bavail;
  if (type != kExtType) return figures.f_bfree;
  if (rights.kept_by_file_system < 0) return figures.f_bavail;
  const unsigned long long kept = static_cast<unsigned long long>(rights.kept_by_file_system);
  const unsigned long long beyond = figures.f_bfree > kept ? figures.f_bfree - kept : 0;
  // The root reserve is never less than nothing: what is available to all
  // stays usable.
  return beyond > figures.f_bavail ? beyond : figures.f_bavail;
}

// The name under which the kernel lists the block device of `dev` in /sys
// ("sda1", "dm-0", "loop0"); "" where it has none.
std::string BlockDeviceName(dev_t dev) {
  const std::string link = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  const std::string path(target);
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

FileSystemRoom RoomFromFigures(const struct statvfs& figures, unsigned long type, const RoomRights& rights) {
  FileSystemRoom room;
  if (Among(type, kUncountedTypes)) return room;
  if (figures.f_blocks == 0 || figures.f_frsize == 0) return room;
  room.known = true;
  room.block = figures.f_frsize;
  room.free_blocks = UsableBlocks(figures, type, rights);
  room.keeps_maps = !Among(type, kInMemoryTypes);
  // A file system without a fixed number of inodes reports none.
  room.inodes_known = figures.f_files != 0;
  if (room.inodes_known) room.free_inodes = rights.root_reserve ? figures.f_ffree : figures.f_favail;
  return room;
}

long long Ext4KeptBlocks(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return -1;
  const std::string device = BlockDeviceName(st.st_dev);
  if (device.empty() || device.find('.') == 0) return -1;
  const std::string text = FileText("/sys/fs/ext4/" + device + "/reserved_clusters");
  char* end = nullptr;
  const long long clusters = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || clusters < 0) return -1;
  // A cluster is one block unless the file system was made with bigalloc,
  // whose cluster size this file does not tell.
  return clusters;
}

FileSystemRoom RoomOf(const std::string& folder) {
  struct statvfs figures {};
  if (statvfs(folder.c_str(), &figures) != 0) return FileSystemRoom();
  // The magic number is 32 bits wide, whatever the width of its field.
  struct statfs kind {};
  unsigned long type = 0;
  if (statfs(folder.c_str(), &kind) == 0) type = static_cast<unsigned long>(kind.f_type) & 0xFFFFFFFFUL;
  RoomRights rights;
  rights.root_reserve = HoldsMachineCapability(kCapSysResource);
  if (rights.root_reserve && type == kExtType) rights.kept_by_file_system = Ext4KeptBlocks(folder);
  return RoomFromFigures(figures, type, rights);
}
