// The room that result files take, held before the analysis against what
// their file systems have free: the figures read as the process may use
// them, the sequence of replacing writes counted on small file systems made
// for the test (the verdict must be what the writes then meet), and whole
// runs that such a file system cannot take, refused before their first
// cycle with nothing touched. Cases that mount a file system need root and
// are skipped without it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/FileSystemRoom.h"
#include "base/Privilege.h"
#include "base/ReplacingFile.h"
#include "base/ReplacingRoom.h"
#include "ext_image.h"
#include "program_run.h"
#include "tmpfs_mount.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

using tmpfs_mount::kPage;
using tmpfs_mount::Tmpfs;

// ------------------------------------------------------------- the figures

struct statvfs Figures(unsigned long blocks, unsigned long bfree, unsigned long bavail, unsigned long files,
                       unsigned long ffree, unsigned long favail) {
  struct statvfs f {};
  f.f_frsize = 4096;
  f.f_bsize = 4096;
  f.f_blocks = blocks;
  f.f_bfree = bfree;
  f.f_bavail = bavail;
  f.f_files = files;
  f.f_ffree = ffree;
  f.f_favail = favail;
  return f;
}

TEST(FileSystemRoomFigures, AsTheProcessMayUseThem) {
  constexpr unsigned long kExt4 = 0xEF53, kTmpfs = 0x01021994, kXfs = 0x58465342, kBtrfs = 0x9123683E,
                          kNfs = 0x6969;
  // An ordinary user; a process the kernel lets use the root reserve, with
  // what ext4 keeps back for itself (in blocks) read, or not readable.
  const RoomRights user{false, 0};
  auto reserve = [](long long kept) { return RoomRights{true, kept}; };
  const struct {
    const char* name;
    struct statvfs figures;
    unsigned long type;
    RoomRights rights;
    bool known;
    unsigned long long free_blocks;
    bool inodes_known;
    unsigned long long free_inodes;
    bool keeps_maps;
  } cases[] = {
      // Blocks and inodes kept back for root are not for an ordinary user.
      {"user", Figures(1000, 300, 250, 100, 40, 30), kExt4, user, true, 250, true, 30, true},
      // ext4 counts its own reserved clusters (20 here) among the free
      // blocks: never to be written, by root neither.
      {"root reserve on ext4", Figures(1000, 300, 250, 100, 40, 30), kExt4, reserve(20), true, 280, true, 40, true},
      // Root on a full ext4: all that is free is ext4's own reserve.
      {"root reserve on a full ext4", Figures(16384, 1310, 0, 100, 40, 40), kExt4, reserve(1310), true, 0, true, 40,
       true},
      // Where ext4's reserve cannot be read, root gets what a user gets.
      {"ext4 reserve unknown", Figures(1000, 300, 250, 100, 40, 30), kExt4, reserve(-1), true, 250, true, 40, true},
      // The root reserve never takes from what is available to all.
      {"ext4 reserve beyond the free", Figures(1000, 300, 250, 100, 40, 30), kExt4, reserve(200), true, 250, true, 40,
       true},
      {"root reserve elsewhere", Figures(1000, 300, 250, 100, 40, 30), kXfs, reserve(-1), true, 300, true, 40, true},
      // A file system in memory keeps no maps in blocks.
      {"tmpfs full", Figures(16, 0, 0, 50, 45, 45), kTmpfs, user, true, 0, true, 45, false},
      // No fixed number of inodes: none counted.
      {"no inode count", Figures(1000, 300, 300, 0, 0, 0), kExt4, user, true, 300, false, 0, true},
      // A file system that tells no blocks tells nothing.
      {"no blocks told", Figures(0, 0, 0, 0, 0, 0), kTmpfs, user, false, 0, false, 0, true},
      // One that may keep a file in fewer blocks than its size is not
      // counted: it compresses, or its block is the unit of a network
      // file system's figures.
      {"compressing", Figures(1000, 0, 0, 0, 0, 0), kBtrfs, user, false, 0, false, 0, true},
      {"network", Figures(1000, 0, 0, 100, 0, 0), kNfs, user, false, 0, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileSystemRoom room = RoomFromFigures(c.figures, c.type, c.rights);
    EXPECT_EQ(room.known, c.known);
    if (c.known) {
      EXPECT_EQ(room.block, 4096u);
      EXPECT_EQ(room.free_blocks, c.free_blocks);
      EXPECT_EQ(room.keeps_maps, c.keeps_maps);
    }
    EXPECT_EQ(room.inodes_known, c.inodes_known);
    if (c.inodes_known) {
      EXPECT_EQ(room.free_inodes, c.free_inodes);
    }
  }
}

// The root reserve is for a process with CAP_SYS_RESOURCE in the initial
// user namespace: not for root in a namespace of its own, nor for root
// without the capability.
TEST(FileSystemRoomFigures, TheRootReserveIsForTheCapability) {
  const std::string initial = "         0          0 4294967295\n";
  const std::string container = "         0     100000      65536\n";
  const struct {
    const char* name;
    const char* status;
    const std::string& uid_map;
    bool may;
  } cases[] = {
      {"root", "Uid:\t0\t0\t0\t0\nCapEff:\t000001ffffffffff\n", initial, true},
      {"root in a user namespace", "Uid:\t0\t0\t0\t0\nCapEff:\t000001ffffffffff\n", container, false},
      {"root without CAP_SYS_RESOURCE", "Uid:\t0\t0\t0\t0\nCapEff:\t000001fffeffffff\n", initial, false},
      {"a user with CAP_SYS_RESOURCE", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000001000000\n", initial, true},
      {"a user", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n", initial, false},
      {"no capability line", "Uid:\t0\t0\t0\t0\n", initial, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HoldsMachineCapability(c.status, c.uid_map, kCapSysResource), c.may);
  }
}

TEST(FileSystemRoomFigures, ShortfallInPlainUnits) {
  RoomShortfall bytes;
  bytes.need = 1105920;
  bytes.free = 462848;
  EXPECT_EQ(RoomShortfallText(bytes), "it needs 1.11 MB, its file system has 0.46 MB free");
  bytes.with_earlier = true;
  bytes.need = 8192;
  bytes.free = 0;
  EXPECT_EQ(RoomShortfallText(bytes), "it needs 8 KB with the files written before it, its file system is full");
  // Below a megabyte in whole kilobytes: the need rounded up, what is free
  // down.
  bytes.with_earlier = false;
  bytes.need = 462849;
  bytes.free = 462848 - 1;
  EXPECT_EQ(RoomShortfallText(bytes), "it needs 453 KB, its file system has 451 KB free");
  RoomShortfall inodes;
  inodes.kind = RoomShortfall::Kind::kInodes;
  inodes.need = 1;
  EXPECT_EQ(RoomShortfallText(inodes), "it needs 1 new file, its file system has no free inodes");
  inodes.need = 3;
  inodes.free = 2;
  inodes.with_earlier = true;
  EXPECT_EQ(RoomShortfallText(inodes),
            "it needs 3 new files with the files written before it, its file system has 2 free inodes");
  RoomShortfall size;
  size.kind = RoomShortfall::Kind::kFileSize;
  size.need = 22584;
  size.free = 16384;
  EXPECT_EQ(RoomShortfallText(size), "it needs 23 KB, the file-size limit (ulimit -f) is 16 KB");
  size.most = true;
  EXPECT_EQ(RoomShortfallText(size), "it may need up to 23 KB, the file-size limit (ulimit -f) is 16 KB");
}

// The blocks a file's map may take, against the maps of the file systems
// counted, worked out from their layouts: ext2's and ext3's twelve direct
// block numbers, then one block of numbers, then one of blocks of numbers
// (4 bytes each); ext4's four extents in the inode, then leaves of
// (block - 12) / 12 extents of 12 bytes, one extent per block where the free
// room is scattered.
unsigned long long Ext2MapBlocks(unsigned long long n, unsigned long long block) {
  const unsigned long long p = block / 4;
  if (n <= 12) return 0;
  n -= 12;
  if (n <= p) return 1;
  n -= p;
  if (n <= p * p) return 1 + 1 + (n + p - 1) / p;
  n -= p * p;
  return 1 + (1 + p) + 1 + (n + p * p - 1) / (p * p) + (n + p - 1) / p;
}
unsigned long long Ext4ScatteredMapBlocks(unsigned long long n, unsigned long long block) {
  const unsigned long long per = (block - 12) / 12;
  unsigned long long total = 0;
  for (; n > 4; total += n) n = (n + per - 1) / per;
  return total;
}

TEST(FileSystemRoomFigures, MapBlocksCoverTheFileSystemsMaps) {
  for (const unsigned long long block : {1024ULL, 4096ULL}) {
    for (const unsigned long long n : {0ULL, 4ULL, 5ULL, 12ULL, 13ULL, 268ULL, 269ULL, 3038ULL, 66000ULL, 5000000ULL}) {
      SCOPED_TRACE(std::to_string(n) + " blocks of " + std::to_string(block));
      EXPECT_GE(FileMapBlocks(n, block), Ext2MapBlocks(n, block));
      EXPECT_GE(FileMapBlocks(n, block), Ext4ScatteredMapBlocks(n, block));
      // A margin, not a multiple: within a fiftieth of the data beyond the
      // first block of the map.
      EXPECT_LE(FileMapBlocks(n, block), 1 + n / 50);
    }
  }
  EXPECT_EQ(FileMapBlocks(4, 4096), 0u);
}

// A file system nothing is known of refuses nothing, however large the files.
TEST(FileSystemRoomFigures, UnknownRoomRefusesNothing) {
  const std::string dir = test_files::MakeTempDir("korvane_room");
  ASSERT_FALSE(dir.empty());
  RoomShortfall s;
  EXPECT_FALSE(FindRoomShortfall({{dir + "/a", 1ULL << 50}}, s, [](const std::string&) { return FileSystemRoom(); }));
  test_files::RemoveDir(dir);
}

// ------------------------------------------------------- small file systems

// Writes `bytes` bytes at path as a result file is written; false when the
// write failed.
bool WriteReplacing(const std::string& path, unsigned long long bytes) {
  ReplacingFile file(path);
  FILE* f = file.Open();
  if (f == nullptr) return false;
  const std::string chunk(kPage, 'x');
  for (unsigned long long left = bytes; left > 0;) {
    const std::size_t n = left < kPage ? static_cast<std::size_t>(left) : chunk.size();
    std::fwrite(chunk.data(), 1, n, f);
    left -= n;
  }
  return file.Commit();
}

// What a case sets up on its file systems (`fs` 0 or 1) and the files it
// then writes in order, with the first that does not fit (-1: all fit).
struct Named {
  int fs;
  const char* name;
  unsigned long long bytes;
  // Written as a restart's densities: the file at the name is kept aside
  // (under a second name) first, as when it was refused.
  bool keeps_old = false;
};

struct RoomCase {
  const char* name;
  unsigned long long pages[2];  // a second file system where not 0
  int inodes;                   // of the first file system; 0: the default
  std::vector<Named> existing;
  std::vector<const char*> second_names;  // existing files of the first that another name keeps too
  std::vector<Named> written;
  int short_at;
  bool short_of_inodes;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

// The result files of a run, in their order and sizes: a report, a
// histogram, densities and feedback.
const std::vector<Named> kRun = {{0, "a.out", 3 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 4 * kPage - 100},
                                 {0, "a.fba", 1}};

const RoomCase kRoomCases[] = {
    {"FitsExactly", {8, 0}, 0, {}, {}, kRun, -1, false},
    {"OneBlockShort", {7, 0}, 0, {}, {}, kRun, 3, false},
    // The first of the root folder's inodes is taken: three are free.
    {"FullInodes", {16, 0}, 4, {}, {}, kRun, 3, true},
    // Two earlier files give their inodes back once replaced, but a file
    // takes a new inode while it is written.
    {"InodesOfEarlierResultsAreReused", {16, 0}, 6, {{0, "a.out", 1}, {0, "a.fba", 1}}, {}, kRun, -1, false},
    {"InodesOfEarlierResultsOneShort", {16, 0}, 5, {{0, "a.out", 1}, {0, "a.fba", 1}}, {}, kRun, 3, true},
    // The earlier files give back their blocks once replaced: 7 of 9 pages
    // are taken, and the new files fit into the two left.
    {"EarlierResultsCredited",
     {9, 0},
     0,
     {{0, "a.out", 3 * kPage}, {0, "a.pgrid", 4 * kPage}},
     {},
     {{0, "a.out", 2 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 3 * kPage}, {0, "a.fba", kPage}},
     -1,
     false},
    {"EarlierResultsCreditedOneBlockShort",
     {8, 0},
     0,
     {{0, "a.out", 3 * kPage}, {0, "a.pgrid", 4 * kPage}},
     {},
     {{0, "a.out", 2 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 3 * kPage}, {0, "a.fba", kPage}},
     0,
     false},
    // An earlier file that another name keeps gives nothing back.
    {"EarlierFileKeptByAnotherName",
     {10, 0},
     0,
     {{0, "a.out", 3 * kPage}, {0, "a.pgrid", 4 * kPage}},
     {"a.pgrid"},
     {{0, "a.out", 2 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 3 * kPage}, {0, "a.fba", 2 * kPage}},
     3,
     false},
    // A name written twice: the second write replaces the first one's file.
    {"OneNameWrittenTwice", {6, 0}, 0, {}, {}, {{0, "a.out", 3 * kPage}, {0, "a.out", 3 * kPage}}, -1, false},
    {"OneNameWrittenTwiceOneBlockShort", {5, 0}, 0, {}, {}, {{0, "a.out", 3 * kPage}, {0, "a.out", 3 * kPage}}, 1,
     false},
    // Densities a restart refused are kept aside: their blocks stay taken.
    {"RestartDensitiesKeptAside",
     {10, 0},
     0,
     {{0, "a.pgrid", 4 * kPage}},
     {},
     {{0, "a.pgrid", 4 * kPage, true}, {0, "a.fba", 2 * kPage}},
     -1,
     false},
    {"RestartDensitiesKeptAsideOneBlockShort",
     {9, 0},
     0,
     {{0, "a.pgrid", 4 * kPage}},
     {},
     {{0, "a.pgrid", 4 * kPage, true}, {0, "a.fba", 2 * kPage}},
     1,
     false},
    // Each file system counts its own files.
    {"TwoFileSystems",
     {4, 4},
     0,
     {},
     {},
     {{0, "a.out", 3 * kPage}, {1, "a_eps.raw", 3 * kPage}, {0, "a.pgrid", kPage}, {1, "a.fba", 2 * kPage}},
     3,
     false},
};

class RoomOnFileSystems : public ::testing::TestWithParam<RoomCase> {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_room");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    for (Tmpfs& fs : fs_) fs.Unmount();
    test_files::RemoveDir(dir_);
  }

  std::string dir_;
  Tmpfs fs_[2];
};

TEST_P(RoomOnFileSystems, VerdictIsWhatTheWritesMeet) {
  const RoomCase& c = GetParam();
  for (int i = 0; i < 2; ++i) {
    if (c.pages[i] == 0) continue;
    const std::string why = fs_[i].Mount(dir_, c.pages[i], i == 0 ? c.inodes : 0);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  auto path = [&](const Named& n) { return fs_[n.fs].Dir() + "/" + n.name; };
  for (const Named& n : c.existing) ASSERT_TRUE(WriteReplacing(path(n), n.bytes)) << n.name;
  for (const char* name : c.second_names) {
    const std::string p = fs_[0].Dir() + "/" + name;
    ASSERT_EQ(0, link(p.c_str(), (p + ".kept").c_str()));
  }
  std::vector<PlannedFile> planned;
  for (const Named& n : c.written) planned.push_back({path(n), n.bytes, false, n.keeps_old});

  RoomShortfall shortfall;
  const bool found = FindRoomShortfall(planned, shortfall);
  EXPECT_EQ(found ? static_cast<int>(shortfall.file) : -1, c.short_at);
  if (found) {
    EXPECT_EQ(shortfall.kind == RoomShortfall::Kind::kInodes, c.short_of_inodes);
  }

  // The writes themselves, in order, up to the first that fails.
  int failed = -1;
  for (std::size_t k = 0; k < c.written.size() && failed < 0; ++k) {
    const std::string& p = planned[k].path;
    if (c.written[k].keeps_old && link(p.c_str(), (p + ".refused").c_str()) == 0) unlink(p.c_str());
    if (!WriteReplacing(p, planned[k].bytes)) failed = static_cast<int>(k);
  }
  EXPECT_EQ(failed, c.short_at);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomOnFileSystems, ::testing::ValuesIn(kRoomCases),
                         [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ ext file systems

// Fills the file system of `dir` with files of its own until at most
// `free` blocks are available, and returns how many are (`free`, or one
// less where a new name took a block of the folder); 0 where it cannot.
// Files of twelve blocks and less need no block of their map on ext2.
unsigned long long FillExt(const std::string& dir, unsigned long long free) {
  static int files = 0;
  unsigned long long before = 0;
  for (;;) {
    struct statvfs st {};
    if (statvfs(dir.c_str(), &st) != 0 || st.f_bavail == before) return 0;
    if (st.f_bavail <= free) return st.f_bavail;
    before = st.f_bavail;
    const unsigned long long blocks = std::min<unsigned long long>(12, st.f_bavail - free);
    WriteFile(dir + "/fill" + std::to_string(++files), std::string(blocks * st.f_frsize, 'x'));
  }
}

// On ext2 a file of 600 blocks of 1 KB takes four blocks of block numbers
// beside its data, and a folder grows by blocks of its own: swept a block at
// a time, a file the check lets through is always written.
TEST(RoomOnExt2, FilesTheCheckLetsThroughAreWritten) {
  const std::string dir = test_files::MakeTempDir("korvane_room_ext");
  ASSERT_FALSE(dir.empty());
  ext_image::ExtImage fs;
  // No blocks kept back for root: root writes into them, the check does not
  // count them.
  const std::string why = fs.Mount(dir, "ext2", 4, 1024, "-m 0");
  if (!why.empty()) {
    test_files::RemoveDir(dir);
    GTEST_SKIP() << why;
  }
  constexpr unsigned long long kBytes = 600 * 1024;
  // From more room than the file takes down to less, a block at a time.
  bool some_fit = false, some_short = false;
  for (unsigned long long target = 630; target >= 600; --target) {
    const unsigned long long free = FillExt(fs.Dir(), target);
    SCOPED_TRACE(std::to_string(free) + " blocks free");
    ASSERT_GT(free, 0u);
    RoomShortfall shortfall;
    const bool fits = !FindRoomShortfall({{fs.Dir() + "/x.pgrid", kBytes}}, shortfall);
    const bool written = WriteReplacing(fs.Dir() + "/x.pgrid", kBytes);
    if (fits) {
      EXPECT_TRUE(written) << "the check let through a file that could not be written";
    }
    (fits ? some_fit : some_short) = true;
    unlink((fs.Dir() + "/x.pgrid").c_str());
  }
  EXPECT_TRUE(some_fit);
  EXPECT_TRUE(some_short);
  fs.Unmount();
  test_files::RemoveDir(dir);
}

// ------------------------------------------------------------ whole runs

// Runs of the built program whose result folder is a small tmpfs; the
// program runs from the scratch folder above it, where its screen and its
// plan cache go.
class RoomProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_room_run");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    fs_.Unmount();
    test_files::RemoveDir(dir_);
  }

  // Mounts the file system and copies the example into it, with the grid
  // line `grid` in place of its own where one is given; "" or why the case
  // cannot run.
  std::string Prepare(unsigned long long pages, const std::string& example, const std::string& grid = "",
                      int inodes = 0) {
    const std::string why = fs_.Mount(dir_, pages, inodes);
    if (!why.empty()) return why;
    return CopyExample(Fs(), example, grid);
  }
  // Copies the example into `folder`, as Prepare does.
  std::string CopyExample(const std::string& folder, const std::string& example, const std::string& grid = "") {
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + example + "/" + example;
    std::string data = ReadFile(src + ".mem");
    const std::string own = "\n1 1 24 24 24\n";
    if (!grid.empty()) {
      const std::size_t at = data.find(own);
      if (at == std::string::npos) return "no grid line in the example";
      data.replace(at + 1, own.size() - 2, grid);
    }
    WriteFile(folder + "/" + example + ".mem", data);
    WriteFile(folder + "/" + example + ".prf", ReadFile(src + ".prf"));
    return "";
  }
  // Fills the file system with a file of its own until `free_pages` blocks
  // are free.
  void FillTo(unsigned long long free_pages) {
    struct statvfs st {};
    ASSERT_EQ(0, statvfs(Fs().c_str(), &st));
    ASSERT_GE(st.f_bavail, free_pages);
    ASSERT_TRUE(WriteReplacing(Fs() + "/fill" + std::to_string(++fills_), (st.f_bavail - free_pages) * kPage));
  }
  int Run(const std::string& example, std::string& out, const std::string& launcher = "") {
    return RunIn(Fs(), example, out, launcher);
  }
  int RunIn(const std::string& folder, const std::string& example, std::string& out,
            const std::string& launcher = "") {
    return program_run::Korvane(dir_, "'" + folder + "/" + example + ".prf'", out, "</dev/null", "output.txt", "C", 2,
                                launcher);
  }
  std::string Listing(const std::string& folder = "") {
    std::system(("ls -l --time-style=full-iso '" + (folder.empty() ? Fs() : folder) + "' > '" + dir_ + "/listing'")
                    .c_str());
    return ReadFile(dir_ + "/listing");
  }
  const std::string& Fs() const { return fs_.Dir(); }

  std::string dir_;
  Tmpfs fs_;
  int fills_ = 0;
};

// A full file system: refused before the first cycle, the report named
// first, nothing in the folder touched.
TEST_F(RoomProgram, FullFileSystemRefusesTheRunAtOnce) {
  const std::string why = Prepare(16, "silicon");
  if (!why.empty()) GTEST_SKIP() << why;
  FillTo(0);
  const std::string before = Listing();
  std::string out;
  EXPECT_EQ(1, Run("silicon", out));
  EXPECT_EQ(out.find("CYCLE"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot write the result file " + Fs() + "/silicon.out (it needs "), std::string::npos) << out;
  EXPECT_NE(out.find(", its file system is full); the analysis is not started.\n"), std::string::npos)
      << out;
  EXPECT_EQ(Listing(), before);
}

// Room for the report but not for the densities of a 64^3 grid (1 MB).
TEST_F(RoomProgram, DensitiesBeyondTheFreeRoomAreFoundBeforeTheRun) {
  const std::string why = Prepare(256, "p1-two-atoms", "1 1 64 64 64");
  if (!why.empty()) GTEST_SKIP() << why;
  FillTo(112);
  const std::string before = Listing();
  std::string out;
  EXPECT_EQ(1, Run("p1-two-atoms", out));
  EXPECT_EQ(out.find("CYCLE"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot write the result file " + Fs() + "/p1-two-atoms.pgrid (it needs 1.13 MB with the files "
                     "written before it, its file system has 0.45 MB free); the analysis is not started.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Listing(), before);
}

// Refusals that name what stands in the way: a file larger than the limit
// on a file's size (the densities, whose size is known, before the
// histogram, which only may be that large), a file system without a free
// inode (found before the trial file, whose failure names no inode), and,
// through a link, the file on a full file system that the link leads to.
TEST_F(RoomProgram, RefusalsNameWhatStandsInTheWay) {
  {
    SCOPED_TRACE("file-size limit");
    const std::string why = Prepare(64, "silicon");
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string before = Listing();
    std::string out;
    EXPECT_EQ(1, Run("silicon", out, "prlimit --fsize=16384 ")) << out;
    EXPECT_NE(out.find("Cannot write the result file " + Fs() + "/silicon.pgrid (it needs 23 KB, the file-size limit "
                       "(ulimit -f) is 16 KB); the analysis is not started.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Listing(), before);
    fs_.Unmount();
  }
  {
    SCOPED_TRACE("no free inodes");
    ASSERT_EQ("", Prepare(64, "silicon", "", 8));
    for (int i = 0;; ++i) {
      const int fd = open((Fs() + "/inode" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) break;
      close(fd);
    }
    std::string out;
    EXPECT_EQ(1, Run("silicon", out)) << out;
    EXPECT_NE(out.find("Cannot write the result file " + Fs() + "/silicon.out (it needs 1 new file, its file system "
                       "has no free inodes); the analysis is not started.\n"),
              std::string::npos)
        << out;
    fs_.Unmount();
  }
  {
    SCOPED_TRACE("a link to a full file system");
    Tmpfs full;
    ASSERT_EQ("", full.Mount(dir_, 4));
    WriteFile(full.Dir() + "/fill", std::string(4 * kPage, 'x'));
    ASSERT_EQ("", Prepare(64, "silicon"));
    ASSERT_EQ(0, symlink((full.Dir() + "/t.pgrid").c_str(), (Fs() + "/silicon.pgrid").c_str()));
    std::string out;
    EXPECT_EQ(1, Run("silicon", out)) << out;
    EXPECT_NE(out.find("Cannot write the result file " + full.Dir() + "/t.pgrid, to which the link " + Fs() +
                       "/silicon.pgrid leads (it needs 24 KB, its file system is full); the analysis is not "
                       "started.\n"),
              std::string::npos)
        << out;
  }
}

// Root on a full ext4: what statvfs counts free for root there is the
// clusters ext4 keeps back for itself, which nothing may write. The run is
// refused before its first cycle, not after it with nothing saved.
TEST_F(RoomProgram, FullExt4IsFullForRootToo) {
  ext_image::ExtImage fs;
  const std::string why = fs.Mount(dir_, "ext4", 64, 4096);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ("", CopyExample(fs.Dir(), "silicon"));
  // Filled as root writes: into the root reserve, up to what ext4 keeps.
  for (unsigned long long chunk = 1 << 20, n = 0; chunk >= 4096;) {
    const int fd = open((fs.Dir() + "/fill" + std::to_string(++n)).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const bool taken = posix_fallocate(fd, 0, static_cast<off_t>(chunk)) == 0;
    close(fd);
    if (!taken) chunk /= 2;
  }
  struct statvfs st {};
  ASSERT_EQ(0, statvfs(fs.Dir().c_str(), &st));
  EXPECT_EQ(st.f_bavail, 0u);
  const std::string before = Listing(fs.Dir());
  std::string out;
  EXPECT_EQ(1, RunIn(fs.Dir(), "silicon", out)) << out;
  EXPECT_EQ(out.find("CYCLE"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot write the result file " + fs.Dir() + "/silicon.out (it needs "), std::string::npos)
      << out;
  EXPECT_NE(out.find(", its file system is full); the analysis is not started.\n"), std::string::npos) << out;
  EXPECT_EQ(Listing(fs.Dir()), before);
}

// Swept a block at a time, in a fresh folder and over the results of an
// earlier run: every run is either refused before its first cycle with
// nothing touched, or writes all its files; none passes the check and then
// finds no room. The earlier results make room for their replacements, and
// what the check keeps beyond the files' own blocks stays a few blocks.
TEST_F(RoomProgram, NoRunPassesTheCheckAndThenCannotSave) {
  int first_written[2] = {-1, -1};
  unsigned long long taken = 0;  // the blocks of the files of a run that wrote them
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over earlier results" : "in a fresh folder");
    int& first = first_written[earlier ? 1 : 0];
    for (int free = 0; free < 40 && (first < 0 || free <= first + 2); ++free) {
      SCOPED_TRACE(std::to_string(free) + " blocks free");
      fs_.Unmount();
      const std::string why = Prepare(128, "silicon");
      if (!why.empty()) GTEST_SKIP() << why;
      std::string out;
      if (earlier) {
        ASSERT_EQ(0, Run("silicon", out)) << out;
      }
      FillTo(static_cast<unsigned long long>(free));
      const std::string before = Listing();
      const int status = Run("silicon", out);
      if (status == 1) {
        EXPECT_LT(first, 0) << "refused with more room than a run that wrote its files";
        EXPECT_EQ(out.find("CYCLE"), std::string::npos) << out;
        EXPECT_NE(out.find("Cannot write the result file "), std::string::npos) << out;
        EXPECT_EQ(Listing(), before);
        continue;
      }
      ASSERT_EQ(0, status) << out;
      EXPECT_EQ(out.find("Not written"), std::string::npos) << out;
      if (first < 0) first = free;
      if (earlier) continue;
      taken = 0;
      for (const char* suffix : {".out", "_eps.raw", ".pgrid", ".fba"}) {
        struct stat st {};
        ASSERT_EQ(0, stat((Fs() + "/silicon" + suffix).c_str(), &st));
        taken += static_cast<unsigned long long>(st.st_blocks) * 512 / kPage;
      }
    }
    ASSERT_GE(first, 0);
  }
  EXPECT_LT(first_written[1], first_written[0]);
  // The histogram is counted for residuals of up to 100 standard
  // deviations: some 22 KB where silicon's takes one block.
  EXPECT_LE(static_cast<unsigned long long>(first_written[0]), taken + 6);
}

}  // namespace
