#include "base/ReplacingRoom.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <map>
#include <set>

#include "base/MemoryLimit.h"
#include "base/ReplacingFile.h"

namespace {

// What the sequence has taken so far on one file system: blocks and inodes
// beyond what it held before, less what replaced files have given back
// (below zero when the new files are smaller).
struct FileSystemUse {
  FileSystemRoom room;
  long long blocks = 0;
  long long inodes = 0;
};

// What the file at a name holds that its replacement frees: its blocks
// (whole blocks of the file system) and its inode, when no other name keeps
// it.
struct Held {
  long long blocks = 0;
  long long inodes = 0;
};

Held HeldBy(const std::string& target, unsigned long long block) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return Held();
  return Held{static_cast<long long>(static_cast<unsigned long long>(st.st_blocks) * 512 / block), 1};
}

// The blocks a file of `bytes` takes on a file system: its data in whole
// blocks and, where the file system keeps maps, the blocks of its map.
long long BlocksOf(unsigned long long bytes, const FileSystemRoom& room) {
  const unsigned long long data = (bytes + room.block - 1) / room.block;
  return static_cast<long long>(data + (room.keeps_maps ? FileMapBlocks(data, room.block) : 0));
}

// The folder that holds `folder`'s room: the folder itself, or where it is
// still to be made, the nearest folder above it that exists (its file
// system is the one the new folders will be on), with the number of
// folders still to be made in `missing`; false where none can be looked at.
bool RoomFolder(std::string folder, std::string& existing, struct stat& st, int& missing) {
  for (missing = 0;; ++missing) {
    if (stat(folder.c_str(), &st) == 0) {
      existing = folder;
      return S_ISDIR(st.st_mode);
    }
    const std::size_t slash = folder.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || folder == "/") return false;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

// The first file of the sequence, of those whose size is the most they may
// have (`most`) or of the others, that is larger than `size_limit`.
bool FindTooLarge(const std::vector<PlannedFile>& files, const std::vector<ReplacingFile::Destination>& where,
                  bool most, unsigned long long size_limit, RoomShortfall& shortfall) {
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k].most != most || where[k].direct || !where[k].problem.empty() || files[k].bytes <= size_limit)
      continue;
    shortfall = RoomShortfall();
    shortfall.file = k;
    shortfall.target = where[k].target;
    shortfall.kind = RoomShortfall::Kind::kFileSize;
    shortfall.need = files[k].bytes;
    shortfall.free = size_limit;
    shortfall.most = most;
    return true;
  }
  return false;
}

// A need and what there is, in KB of 1024 bytes below a megabyte (the need
// rounded up, what there is down, as for memory), else as memory reads.
void ByteFigures(unsigned long long need, unsigned long long have, std::string& need_text, std::string& have_text) {
  if (need < 1000000) {
    need_text = std::to_string((need + 1023) / 1024) + " KB";
    have_text = std::to_string(have / 1024) + " KB";
  } else {
    FormatBytePair(static_cast<double>(need), static_cast<double>(have), need_text, have_text);
  }
}

}  // namespace

unsigned long long FileMapBlocks(unsigned long long blocks, unsigned long long block) {
  // Records in the inode itself: ext4 holds four extents there, ext2 twelve
  // block numbers; four is the fewest.
  constexpr unsigned long long kInInode = 4;
  const unsigned long long per_block = block >= 72 + 2 * 16 ? (block - 72) / 16 : 2;
  // Each level of the map holds one record per block of the level below,
  // until the inode holds the top level.
  unsigned long long total = 0;
  for (unsigned long long level = blocks; level > kInInode;) {
    level = (level + per_block - 1) / per_block;
    total += level;
  }
  return total;
}

unsigned long long FileSizeLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<unsigned long long>::max();
  return static_cast<unsigned long long>(limit.rlim_cur);
}

bool FindRoomShortfall(const std::vector<PlannedFile>& files, RoomShortfall& shortfall,
                       const std::function<FileSystemRoom(const std::string&)>& room_of,
                       unsigned long long size_limit) {
  std::vector<ReplacingFile::Destination> destinations;
  for (const PlannedFile& file : files) destinations.push_back(ReplacingFile::DestinationOf(file.path));
  // The limit holds on every file system, whatever it tells of its room. A
  // file known to be too large is named before one that only may be.
  if (FindTooLarge(files, destinations, false, size_limit, shortfall) ||
      FindTooLarge(files, destinations, true, size_limit, shortfall))
    return true;

  std::map<dev_t, FileSystemUse> systems;
  // Names written earlier in the sequence: what their new files hold.
  std::map<std::string, Held> written;
  // Folders in which the sequence has made names already.
  std::set<std::string> folders;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const ReplacingFile::Destination& where = destinations[k];
    if (where.direct || !where.problem.empty()) continue;
    struct stat dir;
    std::string existing;
    int missing = 0;
    if (!RoomFolder(where.folder, existing, dir, missing)) continue;
    auto found = systems.find(dir.st_dev);
    if (found == systems.end()) found = systems.emplace(dir.st_dev, FileSystemUse{room_of(existing)}).first;
    FileSystemUse& use = found->second;
    if (!use.room.known) continue;
    const long long blocks = BlocksOf(files[k].bytes, use.room);
    // A folder that keeps its entries in blocks may need new ones for the
    // temporary name and the new one; they stay. Folders still to be made
    // take an inode each and, where they keep blocks, their first block.
    const bool new_folder = folders.insert(where.folder).second;
    const long long made = new_folder ? missing : 0;
    const long long growth =
        (use.room.keeps_maps && new_folder ? static_cast<long long>(kFolderGrowthBlocks) : 0) +
        (use.room.keeps_maps ? made : 0);
    const auto before = written.find(where.target);
    Held held;
    if (before != written.end())
      held = before->second;
    else if (!files[k].keeps_old)
      held = HeldBy(where.target, use.room.block);

    shortfall = RoomShortfall();
    shortfall.file = k;
    shortfall.target = where.target;
    const unsigned long long block = use.room.block;
    const long long need_blocks = use.blocks + growth + blocks;
    if (need_blocks > 0 && static_cast<unsigned long long>(need_blocks) > use.room.free_blocks) {
      shortfall.need = static_cast<unsigned long long>(need_blocks) * block;
      shortfall.free = use.room.free_blocks * block;
      shortfall.with_earlier = use.blocks > 0;
      return true;
    }
    const long long need_inodes = use.inodes + made + 1;
    if (use.room.inodes_known && need_inodes > 0 &&
        static_cast<unsigned long long>(need_inodes) > use.room.free_inodes) {
      shortfall.kind = RoomShortfall::Kind::kInodes;
      shortfall.need = static_cast<unsigned long long>(need_inodes);
      shortfall.free = use.room.free_inodes;
      shortfall.with_earlier = use.inodes > 0;
      return true;
    }
    // Renamed over the old file: the old one's blocks and inode are free.
    use.blocks += growth + blocks - held.blocks;
    use.inodes += made + 1 - held.inodes;
    written[where.target] = Held{blocks, 1};
  }
  return false;
}

std::string RoomShortfallText(const RoomShortfall& s) {
  const std::string earlier = s.with_earlier ? " with the files written before it" : "";
  std::string need, free;
  switch (s.kind) {
    case RoomShortfall::Kind::kInodes:
      need = std::to_string(s.need) + (s.need == 1 ? " new file" : " new files");
      free = s.free == 0 ? "no free inodes" : std::to_string(s.free) + (s.free == 1 ? " free inode" : " free inodes");
      return "it needs " + need + earlier + ", its file system has " + free;
    case RoomShortfall::Kind::kFileSize:
      ByteFigures(s.need, s.free, need, free);
      return (s.most ? "it may need up to " : "it needs ") + need + ", the file-size limit (ulimit -f) is " + free;
    case RoomShortfall::Kind::kBlocks:
      break;
  }
  ByteFigures(s.need, s.free, need, free);
  if (s.free == 0) return "it needs " + need + earlier + ", its file system is full";
  return "it needs " + need + earlier + ", its file system has " + free + " free";
}
