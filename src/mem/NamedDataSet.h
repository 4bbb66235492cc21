#pragma once
// The data set named on the command line, looked at before the dialogue asks
// its first question: a file that cannot be read ends the run at once, with
// one message and one prompt, not after every answer has been given.

#include <string>

#include "mem/MEMParam.h"

// Ends the process (message, exit prompt, status 1) when the data set at
// path cannot be opened for reading (a folder or a socket cannot). A pipe or
// character device is not opened here (its contents can be read once only):
// it is refused only when it does not exist or may not be read.
void RefuseUnopenableDataSet(const std::string& path);

// Ends the process (message, exit prompt, status 1) when the conditions or
// "alb" file at path exists but no stream can be opened on it (a socket), so
// that it gets one refusal instead of its reader's and the file's. Any other
// file, or none, is left to its reader.
void RefuseFileWithoutStream(const std::string& path);

// The data set at path (absolute), of the type that its name gives.
// Ends the process (message, exit prompt, status 1) when the file cannot be
// opened, or when it is a "fos", "fcf", "baymem", "ffo" or "hkl" file, whose
// reading depends on no answer of the dialogue, and is not read as such (an
// "hkl" file, an "fcf" file without phases, an "ffo" file without its "alb"
// file, a malformed file). A pipe or character device is not read ahead: the
// run reads it once, after the dialogue. Returns when the run may go on to the
// dialogue.
void RefuseUnreadableNamedDataSet(const std::string& path, DataSetType type);
