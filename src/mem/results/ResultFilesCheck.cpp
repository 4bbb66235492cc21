#include "mem/results/ResultFilesCheck.h"

#include "base/IO.h"
#include "base/ReplacingFile.h"
#include "mem/MEMParam.h"

bool WritesFeedbackFile(const MEMParam& param) { return param.feedback_ != 2; }

std::vector<std::string> ResultFilePaths(const MEMParam& param) {
  std::vector<std::string> paths = {param.out_path_, param.eps_path_, param.pgrid_path_};
  if (WritesFeedbackFile(param)) paths.push_back(param.fba_path_);
  return paths;
}

std::string UnwritableResultProblem(const MEMParam& param) {
  for (const std::string& path : ResultFilePaths(param)) {
    const std::string why = ReplacingFile::WriteProblem(path);
    if (why.empty()) continue;
    std::string text;
    IO::Sprintf(text, "Cannot write the result file %s (%s); the analysis is not started.\n", path.c_str(),
                why.c_str());
    return text;
  }
  return "";
}
