#pragma once
// The room a file system has for the files of this process: its free blocks
// and inodes as statvfs tells them, counted as the process may use them (an
// ordinary user what is available to all; a process the kernel lets use the
// blocks kept back for root, those too, but never what the file system
// keeps back for itself). A file system that tells nothing, or whose figures
// do not say what a file will take on it, is "not known", and then nothing
// is refused.

#include <sys/statvfs.h>

#include <string>

struct FileSystemRoom {
  bool known = false;                   // free blocks told, and a file takes its size in them
  unsigned long long block = 0;         // bytes per block (f_frsize)
  unsigned long long free_blocks = 0;   // blocks the process may still take
  bool inodes_known = false;            // the file system counts its inodes
  unsigned long long free_inodes = 0;   // files the process may still make
  // The file system keeps a file's map of blocks, and a folder's entries,
  // in blocks of its own (all but those that hold their files in memory).
  bool keeps_maps = true;
};

// Who may take which blocks, beside the figures of statvfs.
struct RoomRights {
  // The kernel lets the process use the blocks kept back for root: it
  // holds CAP_SYS_RESOURCE in the initial user namespace. Root in a user
  // namespace of its own may not; a process with the capability may, also
  // when it is not root.
  bool root_reserve = false;
  // Blocks that ext4 counts as free but keeps back for itself, from every
  // process (its reserved clusters, which statvfs's free blocks include and
  // its available blocks do not); -1 where they cannot be read.
  long long kept_by_file_system = 0;
};

// The room of the file system of `folder`; nothing known when statvfs
// fails.
FileSystemRoom RoomOf(const std::string& folder);

// The room from a file system's figures. `type` is the file system's magic
// number (statfs): on file systems that compress or share the data they
// store (btrfs, ZFS, bcachefs), and on network and FUSE file systems (whose
// block is a unit of their figures), a file may take fewer blocks than its
// size fills: they tell nothing that could be held against a size. Nor does
// a file system of no blocks (proc). Inodes are counted where the file
// system has a fixed number of them. On ext2, ext3 and ext4 (one magic
// number) the blocks kept back for root count only for a process with the
// right, and then without what ext4 keeps back for itself: where that cannot
// be read, the process gets what an ordinary user gets.
FileSystemRoom RoomFromFigures(const struct statvfs& figures, unsigned long type, const RoomRights& rights);

// The blocks that the ext4 file system holding `folder` keeps back for
// itself, from /sys/fs/ext4/<device>/reserved_clusters; -1 where they cannot
// be read (not ext4, or no such file).
long long Ext4KeptBlocks(const std::string& folder);
