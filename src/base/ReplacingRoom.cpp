#include "base/ReplacingRoom.h"

#include <sys/stat.h>

#include <map>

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

}  // namespace

bool FindRoomShortfall(const std::vector<PlannedFile>& files, RoomShortfall& shortfall,
                       const std::function<FileSystemRoom(const std::string&)>& room_of) {
  std::map<dev_t, FileSystemUse> systems;
  // Names written earlier in the sequence: what their new files hold.
  std::map<std::string, Held> written;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const ReplacingFile::Destination where = ReplacingFile::DestinationOf(files[k].path);
    struct stat dir;
    if (where.direct || !where.problem.empty() || stat(where.folder.c_str(), &dir) != 0) continue;
    auto found = systems.find(dir.st_dev);
    if (found == systems.end()) found = systems.emplace(dir.st_dev, FileSystemUse{room_of(where.folder)}).first;
    FileSystemUse& use = found->second;
    if (!use.room.known) continue;
    const unsigned long long block = use.room.block;
    const long long blocks = static_cast<long long>((files[k].bytes + block - 1) / block);
    const auto before = written.find(where.target);
    const Held held = before != written.end() ? before->second : HeldBy(where.target, block);

    shortfall = RoomShortfall();
    shortfall.file = k;
    const long long need_blocks = use.blocks + blocks;
    if (need_blocks > 0 && static_cast<unsigned long long>(need_blocks) > use.room.free_blocks) {
      shortfall.need = static_cast<unsigned long long>(need_blocks) * block;
      shortfall.free = use.room.free_blocks * block;
      shortfall.with_earlier = use.blocks > 0;
      return true;
    }
    const long long need_inodes = use.inodes + 1;
    if (use.room.inodes_known && need_inodes > 0 &&
        static_cast<unsigned long long>(need_inodes) > use.room.free_inodes) {
      shortfall.inodes = true;
      shortfall.need = static_cast<unsigned long long>(need_inodes);
      shortfall.free = use.room.free_inodes;
      shortfall.with_earlier = use.inodes > 0;
      return true;
    }
    // Renamed over the old file: the old one's blocks and inode are free.
    use.blocks += blocks - held.blocks;
    use.inodes += 1 - held.inodes;
    written[where.target] = Held{blocks, 1};
  }
  return false;
}

std::string RoomShortfallText(const RoomShortfall& s) {
  const std::string earlier = s.with_earlier ? " with the files written before it" : "";
  if (s.inodes) {
    const std::string need = std::to_string(s.need) + (s.need == 1 ? " new file" : " new files");
    const std::string free = s.free == 0 ? "no free inodes"
                                         : std::to_string(s.free) + (s.free == 1 ? " free inode" : " free inodes");
    return "it needs " + need + earlier + ", its file system has " + free;
  }
  std::string need, free;
  if (s.need < 1000000) {
    // A few blocks read best in kilobytes (of 1024 bytes, as blocks are
    // counted): the need rounded up, what is free down, as for memory.
    need = std::to_string((s.need + 1023) / 1024) + " KB";
    free = std::to_string(s.free / 1024) + " KB";
  } else {
    FormatBytePair(static_cast<double>(s.need), static_cast<double>(s.free), need, free);
  }
  if (s.free == 0) return "it needs " + need + earlier + ", its file system is full";
  return "it needs " + need + earlier + ", its file system has " + free + " free";
}
