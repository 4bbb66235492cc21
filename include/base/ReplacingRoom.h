#pragma once
// The room that files written one after another through ReplacingFile take
// on their file systems, held against what each has free (FileSystemRoom).
// Each file is written under a temporary name beside the file it replaces
// and then renamed over it: while it is written, the old file still holds
// its blocks and its inode; once renamed, they are free for the files after
// it. A file takes its size in whole blocks and one inode while it is
// written. Files written directly (a device, a pipe), and paths that cannot
// be written at all (ReplacingFile::WriteProblem says why), take no room.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/FileSystemRoom.h"

struct PlannedFile {
  std::string path;
  unsigned long long bytes = 0;  // the file's size, or the least it will have
};

struct RoomShortfall {
  std::size_t file = 0;          // the first file of the sequence that does not fit
  bool inodes = false;           // short of inodes, else of blocks
  unsigned long long need = 0;   // bytes (inodes) on its file system while it is written
  unsigned long long free = 0;   // bytes (inodes) the file system has free
  bool with_earlier = false;     // the files before it take part of the need
};

// Whether some file of the sequence, written in its order, finds no room on
// its file system; the first such file in `shortfall`. Files of one name
// written twice replace each other. `room_of` tells a folder's room.
bool FindRoomShortfall(const std::vector<PlannedFile>& files, RoomShortfall& shortfall,
                       const std::function<FileSystemRoom(const std::string&)>& room_of = RoomOf);

// The shortfall in plain units, without a full stop: "it needs 1.06 MB,
// its file system has 0.45 MB free", "it needs 12 KB, its file system is
// full" (KB of 1024 bytes below a megabyte), "it needs 2 new files with the
// files written before it, its file system has 1 free inode".
std::string RoomShortfallText(const RoomShortfall& shortfall);
