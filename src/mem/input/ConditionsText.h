#pragma once
// What reading the conditions shares with the data-set step: the type of a
// file by its name, the texts of the conditions items, the comment skipper
// and the file name without its extension.

#include <cstdio>
#include <string>

#include "mem/MEMParam.h"

// The question and comment texts of the conditions items. The dialogue prints
// them and the writer copies them into conditions files, so both always agree.
extern const char* const option_text[16];

// Data-set type of a file name, from the keyword in its extension (the text
// after the last '.' of the file name, case-insensitive): "prf", "alb",
// "quib", "baymem", "mem", "fos", "fcf", "mep", "ffo", "hkl", tested in this
// order; kNone for none. A "mem" or "mep" name gives the type without a
// negative channel.
DataSetType check_format(const char* name);

// Why the file at path, of the type its name gives, is not read as the data
// set of a run: a name without a known keyword, an "alb" file (read only when
// it is named on the command line) or a conditions file. The reason, then the
// path on a line of its own; empty for a data-set type.
std::string NotADataSetReason(const std::string& path, DataSetType type);

// Reads lines into buf (at most size-1 characters kept) until one whose first
// non-blank character is not '#', skipping blank lines too. Stops when the file
// is at its end before a read; buf then holds the last line read.
void SkipCommentLines(FILE* fp, char* buf, int size = 120);

// The path without the extension of its file name (the text from the last '.'
// after the last '/'); the whole path when the file name has no '.'.
std::string StripExtension(const std::string& path);
