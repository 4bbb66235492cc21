// The first look at a data set named on the command line.

#include "mem/NamedDataSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "base/IO.h"
#include "mem/ExitPrompt.h"
#include "mem/MEMData3D.h"

namespace {

std::string* g_held = nullptr;

// The output hook while the data set is read ahead: the messages are held,
// and printed only when the reading fails.
int Hold(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  IO::SprintfV(text, format, args);
  va_end(args);
  if (g_held != nullptr) *g_held += text;
  return static_cast<int>(text.size());
}

// Routes both message hooks into `held` for its lifetime.
class HeldMessages {
 public:
  explicit HeldMessages(std::string& held) : printf_(IO::Printf), error_(IO::PrintError) {
    g_held = &held;
    IO::Printf = Hold;
    IO::PrintError = Hold;
  }
  ~HeldMessages() {
    IO::Printf = printf_;
    IO::PrintError = error_;
    g_held = nullptr;
  }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

 private:
  IO::PrintFunc printf_;
  IO::PrintFunc error_;
};

// A pipe (or a character device) gives what its writer sends once: opening
// it to look would take or throw away what the run must read, and a second
// opening would wait for a writer that never comes. Such a file is opened
// once, by its reader. A socket is none of these: it cannot be opened as a
// file at all, and is refused by the opening check.
// The kind of the file at path (links followed); 0, no kind at all, when
// there is none.
mode_t KindOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool ReadOnlyOnce(const std::string& path) {
  const mode_t m = KindOf(path);
  return S_ISFIFO(m) || S_ISCHR(m);
}

// A file that exists but is of no kind a stream can be opened on: of the
// kinds a link-following stat can give, only a socket.
bool NoStream(const std::string& path) { return S_ISSOCK(KindOf(path)); }

bool DataSetOpens(const std::string& path) {
  // Permission is asked of the system without opening.
  if (ReadOnlyOnce(path)) return access(path.c_str(), R_OK) == 0;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  struct stat st;
  const bool folder = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
  std::fclose(f);
  return !folder;
}

}  // namespace

void RefuseFileWithoutStream(const std::string& path) {
  if (!NoStream(path)) return;
  IO::PrintError("Input file could not be opened.\n%s\n", path.c_str());
  ExitAfterPrompt();
}

void RefuseUnopenableDataSet(const std::string& path) {
  if (DataSetOpens(path)) return;
  IO::PrintError("Input file could not be opened.\n%s\n", path.c_str());
  ExitAfterPrompt();
}

void RefuseUnreadableNamedDataSet(const std::string& path, DataSetType type) {
  // Conditions and "alb" files are read without questions; a name without a
  // known type is refused by the dialogue before its first question.
  if (type == DataSetType::kNone || type == DataSetType::kConditions || type == DataSetType::kQuib ||
      type == DataSetType::kAlb)
    return;
  RefuseUnopenableDataSet(path);
  // A "mem" data set is read as one of two types, which the dialogue asks;
  // a "mep" data set's completion prints its listing as it goes.
  if (type == DataSetType::kMem || type == DataSetType::kMep) return;
  // A pipe is read once, by the run itself.
  if (ReadOnlyOnce(path)) return;
  // Every other type is read the same whatever the answers: read it once
  // with the default conditions, in a scratch data object, and keep its
  // messages back unless the reading fails. The run reads it again after
  // the dialogue, with the conditions given.
  std::unique_ptr<MEMData3D> scratch(new MEMData3D);
  scratch->param_.data_path_ = path;
  scratch->param_.type_ = type;
  scratch->param_.SetFileNames();
  std::string held;
  bool ok = false;
  {
    HeldMessages hold(held);
    ok = scratch->ReadFobs();
  }
  if (ok) return;
  if (!held.empty()) IO::PrintError("%s", held.c_str());
  IO::PrintError("Failed to read input file:\n%s\n", path.c_str());
  ExitAfterPrompt();
}
