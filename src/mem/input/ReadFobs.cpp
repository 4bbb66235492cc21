// The data-set step: the reader chosen by the data-set type, then the
// symmetry expansion of the reflection list and, where it applies, the
// Patterson completion. Also the steps that every reader shares.

#include <cmath>

#include "base/IO.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/engine/VoxelGrid.h"
#include "mem/input/CommonChecks.h"
#include "mem/input/ElementsF000.h"

bool MEMData3D::ReadFobs() {
  bool ok = false;
  const std::string& path = param_.data_path_;
  switch (param_.type_) {
    case DataSetType::kMem:
    case DataSetType::kMemNegative:
      ok = ReadMEM(path);
      break;
    case DataSetType::kMep:
      param_.hkl0_flag_ = 1;
      ok = ReadMEM(path);
      break;
    case DataSetType::kFos:
      ok = ReadFOS(path);
      break;
    case DataSetType::kFcf:
      ok = ReadFCF(path);
      break;
    case DataSetType::kBayMEM:
      ok = ReadBayMEM(path);
      break;
    case DataSetType::kFfo:
      ok = ReadFFO(path);
      break;
    case DataSetType::kHkl:
      // Reflection lists without cell, symmetry or phases: say what is read.
      IO::PrintError("\"hkl\" files are not read as data sets. Korvane reads \"mem\", \"mep\", \"fos\", \"fcf\" and "
                     "\"baymem\" data sets, and \"ffo\" data sets named by an \"alb\" file.\n");
      return false;
    case DataSetType::kMepNegative:
      // The Patterson completion works on one density channel; say so rather
      // than end with no reason.
      IO::PrintError("\"mep\" data sets are analysed with one density channel. Set the type of the data set "
                     "(item 5 of the conditions) to 0:\n%s\n",
                     path.c_str());
      return false;
    default:
      // Conditions and "alb" files have no data-set reader.
      return false;
  }
  if (!ok) return false;
  // A data set named by an "alb" file may leave F000 to the file's elements;
  // one that gives F000 as 0 has it judged below.
  if (f000_pos_ == 0.0 && f000_neg_ == 0.0 && source_.f000.path != path && !TakeF000FromElements(*this, path)) {
    return false;
  }
  // Every format is judged alike before the analysis.
  if (!PassCommonChecks(*this)) return false;
  // The absent reflections that the scratch list collects stay in the list
  // with zero calculated values.
  ObjVector<StructureFactor> absent;
  StructureFactor::ExpandReflectionList(reflections_, absent, cell_.symOp_, cell_.orthoInv_, 3, cell_.centro_ ? 0 : 1);
  if (param_.hkl0_flag_ != 0) {
    if (!CreateHKL0()) return false;
    // The completion lengthens the list: the arrays that follow it must
    // cover the new entries.
    AllocateListArrays();
  }
  return true;
}

void MEMData3D::SetCellParameters(const float* p) {
  for (int i = 0; i < 6; ++i) cell_.latticeParam_[i] = p[i];
  cell_.ortho_.SetC2Ortho(cell_.latticeParam_);
  cell_.orthoInv_.Initialize(cell_.ortho_.Data(), 3, 3, cell_.ortho_.Ld(), 'I', 1.0);
}

bool MEMData3D::SettleGrid() {
  // The divisions are not negative here, so their product is below 1 exactly
  // when one of them is 0; multiplying first could overflow and wrap.
  if (grid_[0] == 0 || grid_[1] == 0 || grid_[2] == 0) {
    // A spacing that suggests no grid leaves the grid without divisions.
    if (!std::isfinite(param_.grid_spacing_) || !(param_.grid_spacing_ > 0.0)) return false;
    if (!cell_.CalcGridNo(grid_, static_cast<float>(param_.grid_spacing_))) return false;
    if (GridPointCount(grid_) < 1) return false;
  }
  const double n = static_cast<double>(grid_[0]) * grid_[1] * grid_[2];
  voxel_volume_ = cell_.ortho_.Determinant() / n;
  return true;
}

void MEMData3D::AddReflection(double h, double k, double l) {
  AddReflection(static_cast<int>(std::floor(h + 0.5)), static_cast<int>(std::floor(k + 0.5)),
                static_cast<int>(std::floor(l + 0.5)));
}

void MEMData3D::AddReflection(int h, int k, int l) {
  StructureFactor* sf = new StructureFactor();
  const int hkl[3] = {h, k, l};
  sf->hkl_.add(hkl);
  sf->stabOrder_ = 1;
  reflections_.add(sf);
}
