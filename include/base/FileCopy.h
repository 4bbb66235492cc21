#pragma once
// Copying a file; the result codes are those that IO::PrintIoError explains.

namespace IO {

// Copies the file from to the file to. Returns 0 on success, -4 when the
// source cannot be opened, -3 when the target cannot be created, -5 when
// reading or writing fails part way.
int copyFile(const char* from, const char* to);

}  // namespace IO
