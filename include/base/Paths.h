#pragma once
// '/'-separated path functions of the namespace IO. Whether a path names a
// regular file or a directory is decided with stat; a failed stat only chooses
// a branch.

#include <cstddef>
#include <string>

namespace IO {

// Makes path absolute against the directory of base (base itself when it is a
// directory; a relative base is taken against the current directory). Paths
// starting with '~' or '/' are left as they are ('~' is not expanded). One
// leading "./" is dropped and each leading "../" goes one level up ("/" stays
// the root); a name that merely starts with ".." (such as "..x.mem") is a
// name. Returns false, leaves path unchanged and reports through
// IO::PrintError when the current directory cannot be found.
bool toAbsolutePath(std::string& path, const std::string& base);

// The path of the running program's own file, symbolic links resolved, so
// that its tables are found beside the real executable whatever link,
// argv[0] or loader started it: ProgramFile(), else /proc/self/exe (read the
// same way), else argv0 where the system does not tell.
std::string RunningExecutable(const char* argv0);

// The file that holds the running program's code, as /proc/self/maps names
// it; empty when it cannot be told. Unlike /proc/self/exe it is the program
// also when the dynamic loader was started with the program as its argument
// ("ld.so korvane ..."). A file deleted or replaced since the program started
// keeps its path, while its folder exists: the path may then name no file, or
// another file than the one running.
std::string ProgramFile();

// dir = the absolute current directory, however long; false (after a
// message through IO::PrintError) when it cannot be found.
bool currentDirectory(std::string& dir);

// Makes the absolute path relative to the directory of the absolute base
// ("../" for each directory component that differs). A path or base that is
// not absolute is left unchanged.
void toRelativePath(std::string& path, const std::string& base);

// Reduces p to its directory: a file of any kind (regular, pipe, socket,
// device) or a path that does not exist loses its last component, a
// directory stays. withSlash then asks for a trailing '/', otherwise one
// trailing '/' is removed ("/" stays "/").
void getDir(std::string& p, bool withSlash);

// True when p starts with '~' or '/'.
bool IsAbsolutePath(const std::string& p);

// name = the part of path after its last '/'.
void getFileName(const std::string& path, std::string& name);
// The last '/' of path and the name after it, or path when it holds no '/'.
const char* getFileName(const char* path);
// The first '.' of the name after the last '/' (all extensions), or the
// terminating NUL when there is none.
const char* getFileExt(const char* path);

bool DirExists(const char* path);
bool FileExists(const char* path);

// Takes a typed file name: skips leading blanks and quotes, copies up to the
// first newline or quote, and removes trailing blanks. out (size bytes) is
// always NUL-terminated and never written past its end.
void omitQuotation(const char* in, char* out, size_t size);
void omitQuotation(const char* in, std::string& out);
template <size_t N>
void omitQuotation(const char* in, char (&out)[N]) {
  omitQuotation(in, out, N);
}

}  // namespace IO
