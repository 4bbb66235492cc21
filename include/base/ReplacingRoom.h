#pragma once
// The room that files written one after another through ReplacingFile take
// on their file systems, held against what each has free (FileSystemRoom),
// and against the process's limit on the size of a file. Each file is
// written under a temporary name beside the file it replaces and then
// renamed over it: while it is written, the old file still holds its blocks
// and its inode; once renamed, they are free for the files after it. A file
// takes its size in whole blocks, the blocks of its map (FileMapBlocks) and
// one inode while it is written; a folder in which files are made may grow
// by kFolderGrowthBlocks, and a folder still to be made takes an inode and a
// block. Files written directly (a device, a pipe), and paths that cannot be
// written at all (ReplacingFile::WriteProblem says why), take no room.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/FileSystemRoom.h"

struct PlannedFile {
  std::string path;
  unsigned long long bytes = 0;  // the file's size, or the most it may have
  bool most = false;             // `bytes` is the most it may have, not its size
  // The file at the name stays where it is, also once the new file has been
  // written (a restart's densities, which are kept aside when refused): its
  // blocks are not counted as freed.
  bool keeps_old = false;
};

struct RoomShortfall {
  enum class Kind { kBlocks, kInodes, kFileSize };
  std::size_t file = 0;          // the first file of the sequence that does not fit
  std::string target;            // the file it writes (through links, the name they lead to)
  Kind kind = Kind::kBlocks;
  unsigned long long need = 0;   // bytes (inodes) on its file system while it is written; its size
  unsigned long long free = 0;   // bytes (inodes) the file system has free; the file-size limit
  bool with_earlier = false;     // the files before it take part of the need
  bool most = false;             // the file's size is the most it may have
};

// The limit on the size of a file this process may write (RLIMIT_FSIZE, in
// bytes); the largest number where there is none.
unsigned long long FileSizeLimit();

// Whether some file of the sequence is larger than `size_limit` bytes (the
// limit on a file's size; see FileSizeLimit), or, written in its order,
// finds no room on its file system: in `shortfall` the first file whose
// size is known to be too large, else the first that may be, else the first
// without room. Files of one name written twice replace each other.
// `room_of` tells a folder's room.
bool FindRoomShortfall(const std::vector<PlannedFile>& files, RoomShortfall& shortfall,
                       const std::function<FileSystemRoom(const std::string&)>& room_of = RoomOf,
                       unsigned long long size_limit = FileSizeLimit());

// The blocks beside its data in which a file system that keeps maps
// (FileSystemRoom::keeps_maps) may hold the map of a file of `blocks` data
// blocks of `block` bytes: at most one record of 16 bytes per data block,
// in map blocks with a header of 72 bytes, and the blocks that index them,
// beyond the few records an inode holds itself. No file system of those
// counted takes more: ext4's extents take 12 bytes, ext2's and ext3's
// block numbers 4, XFS's extent records 16.
unsigned long long FileMapBlocks(unsigned long long blocks, unsigned long long block);

// The blocks by which a folder may grow when a name is made in it: on ext4
// a full folder of one block becomes an indexed one of three.
constexpr unsigned long long kFolderGrowthBlocks = 2;

// The shortfall in plain units, without a full stop: "it needs 1.06 MB,
// its file system has 0.45 MB free", "it needs 12 KB, its file system is
// full" (KB of 1024 bytes below a megabyte), "it needs 2 new files with the
// files written before it, its file system has 1 free inode", "it needs 22
// KB, the file-size limit (ulimit -f) is 16 KB" ("it may need up to 22 KB,
// ..." where that is the most the file may take).
std::string RoomShortfallText(const RoomShortfall& shortfall);
