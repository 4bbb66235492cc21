// Whole content lines of the keyword and CIF data sets.

#include "mem/input/TextLines.h"

#include "mem/input/DataSetLines.h"

bool TextLines::Next() {
  // A held line is still in lines_, so nothing is read and Line() and LineNumber() stay as they
  // were.
  if (held_) {
    held_ = false;
    return true;
  }
  // A refusal is final: later calls return false without reading on.
  if (failed_) return false;
  return NextDataSetLine(lines_, path_, failed_);
}

bool TextLines::Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDataSetError(path_, LineNumber(), "", format, args);
  va_end(args);
  return false;
}

bool TextLines::RefuseAt(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDataSetError(path_, line, "", format, args);
  va_end(args);
  return false;
}
