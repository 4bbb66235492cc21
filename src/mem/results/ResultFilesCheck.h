#pragma once
// The result files of a run, checked before the analysis: a folder that
// cannot take them, or a folder standing where one of them goes, ends the
// run before its cycles instead of after them, with their work lost.

#include <string>
#include <vector>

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
