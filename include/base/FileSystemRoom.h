#pragma once
// The room a file system has for the files of this process: its free blocks
// and inodes as statvfs tells them, counted as the process may use them (an
// ordinary user what is available to all, root also what is kept back for
// root). A file system that tells nothing, or whose figures do not say what
// a file will take on it, is "not known", and then nothing is refused.

#include <sys/statvfs.h>

#include <string>

struct FileSystemRoom {
  bool known = false;                   // free blocks told, and a file takes its size in them
  unsigned long long block = 0;         // bytes per block (f_frsize)
  unsigned long long free_blocks = 0;   // blocks the process may still take
  bool inodes_known = false;            // the file system counts its inodes
  unsigned long long free_inodes = 0;   // files the process may still make
};

// The room of the file system of `folder`; nothing known when statvfs
// fails.
FileSystemRoom RoomOf(const std::string& folder);

// The room from a file system's figures: `root` for a process that may use
// the blocks and inodes kept back for root. `type` is the file system's
// magic number (statfs): on file systems that compress or share the data
// they store (btrfs, ZFS, bcachefs), and on network and FUSE file systems
// (whose block is a unit of their figures), a file may take fewer blocks
// than its size fills: they tell nothing that could be held against a size.
// Nor does a file system of no blocks (proc). Inodes are counted where the
// file system has a fixed number of them.
FileSystemRoom RoomFromFigures(const struct statvfs& figures, bool root, unsigned long type);
