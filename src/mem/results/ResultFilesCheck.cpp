#include "mem/results/ResultFilesCheck.h"

#include "base/IO.h"
#include "base/ReplacingFile.h"
#include "mem/MEMData3D.h"
#include "mem/MEMParam.h"
#include "mem/results/ResultWriters.h"

bool WritesFeedbackFile(const MEMParam& param) { return param.feedback_ != 2; }

std::vector<std::string> ResultFilePaths(const MEMParam& param) {
  std::vector<std::string> paths = {param.out_path_, param.eps_path_, param.pgrid_path_};
  if (WritesFeedbackFile(param)) paths.push_back(param.fba_path_);
  return paths;
}

namespace {

std::string NotStarted(const std::string& path, const std::string& why) {
  std::string text;
  IO::Sprintf(text, "Cannot write the result file %s (%s); the analysis is not started.\n", path.c_str(), why.c_str());
  return text;
}

}  // namespace

std::string UnwritableResultProblem(const MEMParam& param) {
  for (const std::string& path : ResultFilePaths(param)) {
    const std::string why = ReplacingFile::WriteProblem(path);
    if (!why.empty()) return NotStarted(path, why);
  }
  return "";
}

std::vector<PlannedFile> PlannedResultFiles(const MEMData3D& d) {
  const MEMParam& param = d.param_;
  // A run restarted from its densities file keeps that file aside when it
  // refuses it, so its blocks are not counted as freed.
  std::vector<PlannedFile> files = {{param.out_path_, ReportMostBytes(d), true},
                                    {param.eps_path_, HistogramMostBytes(d), true},
                                    {param.pgrid_path_, DensitiesFileBytes(d), false, param.start_ != 0}};
  if (WritesFeedbackFile(param)) files.push_back({param.fba_path_, FeedbackFileBytes(d, param.feedback_ != 0)});
  return files;
}

std::string ResultRoomProblem(const std::vector<PlannedFile>& files) {
  RoomShortfall shortfall;
  if (!FindRoomShortfall(files, shortfall)) return "";
  const std::string& path = files[shortfall.file].path;
  const std::string why = RoomShortfallText(shortfall);
  // Through a link, the file that cannot be written is the one it leads to,
  // perhaps on another file system than the link's.
  if (shortfall.target == path) return NotStarted(path, why);
  return NotStarted(shortfall.target + ", to which the link " + path + " leads", why);
}
