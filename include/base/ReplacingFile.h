#pragma once
// A file that replaces another only once it is whole: it is written under a
// temporary name in the same folder, and renamed over the old file after
// every write, the flush to the disk and the close have succeeded. A full
// disk or a lost device therefore never leaves a truncated file, and the
// earlier file stays as it was until the new one is complete. A path that
// names a device or a pipe is written directly: nothing there to keep. A
// pipe that nobody reads counts as a file that cannot be created: opening it
// would wait for a reader for ever. A symbolic link is written through: the
// name at the end of its chain of links is replaced, or created where
// nothing stands there yet, as a shell's redirection does; the link itself
// is never replaced. A chain that does not end (a loop), that ends in a
// folder that does not exist, or that holds a link the kernel would not
// follow in a shared folder (another user's link in a sticky folder that
// everyone may write, as in /tmp) cannot be written. Neither can a file
// that the user may not write: it is refused as a shell's `>` refuses it,
// not replaced (root may write any).

#include <sys/types.h>

#include <cstdio>
#include <string>

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file ("wb" or "w" mode: the same on this
  // platform); null when it cannot be created. The name is looked at anew
  // here, so that what changed since a WriteProblem check (a link planted,
  // a file made read-only) is refused all the same.
  FILE* Open();
  // Checks, closes and renames; false when anything failed, and then the
  // temporary file is removed and the old file is untouched.
  bool Commit();
  // Why Open or Commit failed, in the system's words ("File too large",
  // "No space left on device"; "not enough memory" for a stream that could
  // not be made), or where a link leads ("a symbolic link to ..., whose
  // folder does not exist"); empty while nothing has failed.
  std::string Failure() const;

  // Removes the temporary file of every ReplacingFile being written at this
  // moment. Safe inside a signal handler (it only unlinks names recorded
  // when the files were created): for a handler that ends the process while
  // a result is being saved, so that no half-written file stays behind.
  static void RemoveTemporaries();

  // Why a file could not be written at path as Open and Commit would write
  // it, found without opening or changing what stands there: the temporary
  // file is created beside the file the path names and removed at once, and
  // the rename and a direct write are judged by what stands at the name.
  // "" when it can be written. Nothing is reserved: a disk can still fill.
  static std::string WriteProblem(const std::string& path);

  // Where Open puts the file of a path: written directly (a device or a
  // pipe, of `mode`, the file `device` and `inode` that Open must find
  // there), or under a temporary name in `folder` that is then renamed to
  // `target`, the name the path leads to through its links; `problem` when
  // its links lead nowhere it can be written, or the file there may not be
  // written (WriteProblem's words). Open, WriteProblem and the room the file
  // takes all go by it.
  struct Destination {
    bool direct = false;
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string target;
    std::string folder;
    std::string problem;
  };
  static Destination DestinationOf(const std::string& path);

 private:
  std::string path_;
  std::string target_;  // the file the path names, through a link
  std::string temp_;    // empty when written directly (not a regular file)
  int slot_ = -1;       // where the temporary name is recorded for RemoveTemporaries
  FILE* f_ = nullptr;
  int error_ = 0;       // the errno of the first failure
  std::string problem_; // why the path's links lead nowhere it can be written
  bool pipe_ = false;   // the path names a pipe, written directly

  // Opens the device or pipe of `where`; `changed` when what the name holds
  // now is not what was looked at (nothing is then written, and no failure
  // kept).
  FILE* OpenDirect(const Destination& where, bool& changed);
  // Creates the temporary file beside `where.target`.
  FILE* OpenReplacing(const Destination& where);
  // Keeps the first failure's errno (EIO when the cause left none); false.
  bool Fail(int error);
};
