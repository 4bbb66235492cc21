#include "base/FileSystemRoom.h"

#include <sys/vfs.h>
#include <unistd.h>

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

}  // namespace

FileSystemRoom RoomFromFigures(const struct statvfs& figures, bool root, unsigned long type) {
  FileSystemRoom room;
  for (const unsigned long uncounted : kUncountedTypes)
    if (type == uncounted) return room;
  if (figures.f_blocks == 0 || figures.f_frsize == 0) return room;
  room.known = true;
  room.block = figures.f_frsize;
  room.free_blocks = root ? figures.f_bfree : figures.f_bavail;
  // A file system without a fixed number of inodes reports none.
  room.inodes_known = figures.f_files != 0;
  if (room.inodes_known) room.free_inodes = root ? figures.f_ffree : figures.f_favail;
  return room;
}

FileSystemRoom RoomOf(const std::string& folder) {
  struct statvfs figures {};
  if (statvfs(folder.c_str(), &figures) != 0) return FileSystemRoom();
  // The magic number is 32 bits wide, whatever the width of its field.
  struct statfs kind {};
  unsigned long type = 0;
  if (statfs(folder.c_str(), &kind) == 0) type = static_cast<unsigned long>(kind.f_type) & 0xFFFFFFFFUL;
  return RoomFromFigures(figures, geteuid() == 0, type);
}
