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
// takes at most (see ResultWriters.h): the densities and the feedback file
// exactly, the report and the histogram for values of the usual range.
std::vector<PlannedFile> PlannedResultFiles(const MEMData3D& d);

// The message for the first of the result files (PlannedResultFiles) that
// its file system has no room for, once the files before it have been
// written (each replacing the file of its name), or that is larger than the
// limit on a file's size; "" when all fit (where a file system does not
// tell its free room, only the limit counts).
std::string ResultRoomProblem(const std::vector<PlannedFile>& files);
