#pragma once
// The result files of a run, checked before the analysis: a folder that
// cannot take them, a folder standing where one of them goes, or a file
// system without room for them ends the run before its cycles instead of
// after them, with their work lost.

#include <string>
#include <vector>

#include "base/ReplacingRoom.h"

class MEMData3D;
class MEMParam;

// Whether the run writes a feedback file: feedback 2 asks for none.
bool WritesFeedbackFile(const MEMParam& param);

// The result files in the order they are written: the report, its residual
// histogram, the densities and the feedback file when there is one.
std::vector<std::string> ResultFilePaths(const MEMParam& param);

// The message for the first result file that could not be written, with
// why; "" when every one can be. No result file is opened or changed, and
// nothing is left in the folder.
std::string UnwritableResultProblem(const MEMParam& param);

// The result files in the order they are written, each with the room it
// takes: the densities and the feedback file exactly, the report at least
// its tables, the histogram (whose bins follow from the residuals) nothing
// beyond its inode.
std::vector<PlannedFile> PlannedResultFiles(const MEMData3D& d);

// The message for the first result file that its file system has no room
// for, once the files before it have been written (each replacing the file
// of its name); "" when all fit, or where a file system does not tell its
// free room.
std::string ResultRoomProblem(const MEMData3D& d);
