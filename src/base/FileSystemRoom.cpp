#include "base/FileSystemRoom.h"

#include <sys/vfs.h>
#include <unistd.h>

namespace {

// File systems that may store a file in fewer blocks than its size fills
// (compression, small files kept among the metadata, shared extents); their
// free-block figure is an estimate as well.
constexpr unsigned long kBtrfs = 0x9123683E;
constexpr unsigned long kZfs = 0x2FC12FC1;
constexpr unsigned long kBcachefs = 0xCA451A4E;

}  // namespace

FileSystemRoom RoomFromFigures(const struct statvfs& figures, bool root, unsigned long type) {
  FileSystemRoom room;
  if (type == kBtrfs || type == kZfs || type == kBcachefs) return room;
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
