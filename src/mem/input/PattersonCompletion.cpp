// The Patterson completion of a reflection list ("mep" data sets and every
// data set named by an "alb" file): the reflections of the index box below the
// grid's Nyquist limit that are systematically absent in the data set's space
// group go to the head of the list, where the run pulls their structure
// factors towards 0; every reflection of the box that the data set lacks is
// appended as an unobserved reflection; the cell keeps the Patterson group
// (lattice letter and Laue symbol of the data set's group) for the rest of the
// run, so the voxel grid, the asymmetric unit and the derivative spreading all
// work in that group.
//
// Only whole symmetry orbits of the Patterson group take part: an orbit that
// the box cuts (a hexagonal or trigonal reflection whose equivalent h + k
// lies beyond the box) is left out altogether. Its outer equivalents lie
// beyond half the grid, where the grid holds them as aliases of other
// reflections; a completed reflection that the grid cannot hold whole would
// tie unrelated structure factors together (for a leading reflection: pull a
// measured one towards 0).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/IO.h"
#include "base/MemoryLimit.h"
#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "core/SpaceGroup.h"
#include "core/UnitCell.h"
#include "mem/MEMData3D.h"
#include "mem/engine/GridMemory.h"
#include "mem/engine/VoxelGrid.h"
#include "mem/input/CompletionSize.h"

namespace {

// The reflections of the box, one per orbit of the Patterson group, absences
// of that group left out, sorted by ascending 1/d; cut orbits dropped.
void PattersonOrbits(const UnitCell& patterson, const MatrixD& B, const int* hmax, ObjVector<StructureFactor>& out) {
  StructureFactor proto(3);
  ObjVector<StructureFactor> all;
  StructureFactor::CreateReflectionList(all, proto, patterson.symOp_, B, hmax, 0.0, 0.0, true, 3);
  out.clear();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (OrbitInBox(all[i]->hkl_[0], patterson.symOp_, hmax)) out.add(all[i]);
  }
}

// The rotations of ops with their inversions, each rounded to integers.
std::set<std::vector<int>> RotationsWithInversion(const ObjVector<MatrixD>& ops) {
  std::set<std::vector<int>> out;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const MatrixD& W = *ops[k];
    for (int sign : {1, -1}) {
      std::vector<int> r;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.push_back(sign * static_cast<int>(std::floor(W(i, j) + 0.5)));
      out.insert(r);
    }
  }
  return out;
}

// How the Patterson group was set.
enum class PattersonLookup { kFound, kNotTabulated, kNoMatchingSetting };

// Sets `patterson` to the Patterson group named `name` in the orientation of
// the data set's group: its rotations must be the data set's with their
// inversions. The name alone does not fix the orientation where the cell's
// angles do not: with three right angles the lookup by name takes unique axis
// b for P 2/m whatever the data set's axis is, and takes no setting at all of
// the groups whose settings it orders by unique axis (C 2/m). The group is
// known from the name in either case, so its settings are tried in turn.
PattersonLookup SetPattersonGroup(UnitCell& patterson, const char* name, const UnitCell& own) {
  const std::set<std::vector<int>> want = RotationsWithInversion(own.symOp_);
  if (patterson.setSpgNameStandard(name) != 0 && patterson.createSymmetryOP() &&
      RotationsWithInversion(patterson.symOp_) == want) {
    return PattersonLookup::kFound;
  }
  char normalised[sizeof patterson.spgName_] = {};
  std::snprintf(normalised, sizeof normalised, "%s", name);
  const int n = patterson.getSpgNumberFromName(normalised, sizeof normalised);
  if (n < 1 || n > 230) return PattersonLookup::kNotTabulated;
  for (int setting = 1; setting <= nSpgSetting[n - 1]; ++setting) {
    if (patterson.setSpgNumber(n, setting) == 0 || !patterson.createSymmetryOP()) continue;
    if (patterson.getLatticeLetter() == own.getLatticeLetter() && RotationsWithInversion(patterson.symOp_) == want) {
      return PattersonLookup::kFound;
    }
  }
  return PattersonLookup::kNoMatchingSetting;
}

// What the whole run needs with the completion, counted before the first
// of its reflections is made: while the completion is made, its reflections
// and the lists that make them; once made, the reflections with their
// places in the list and the arrays that follow the list, and all that the
// run takes after the data set has been read (GridMemoryNeed) in the
// Patterson group's asymmetric unit.
MemoryNeed CompletedRunNeed(const MEMData3D& d, const ObjVector<MatrixD>& patterson, const CompletionSize& size) {
  MEMData3D::ListShape shape = d.CurrentShape();
  shape.ops = &patterson;
  // The reflections of the box lead the list where they are absent, and are
  // added where the data set does not hold them.
  shape.nlead = size.leading;
  shape.nlist = shape.nobs + d.nref3_ + size.reflections - size.covered;
  shape.centro = HasOriginInversion(patterson) ? 2 : d.centro_;
  const MemoryNeed run = GridMemoryNeed(d.grid_, d.MemoryUse(shape));
  const double arrays = 2.0 * sizeof(double) * static_cast<double>(shape.nlist + shape.nlead + shape.nobs);
  const double kept = size.kept + sizeof(void*) * static_cast<double>(size.reflections) + arrays;
  MemoryNeed need;
  need.touched = std::max(size.kept + size.building, kept + run.touched);
  need.mapped = std::max(size.kept + size.building, kept + run.mapped);
  return need;
}

}  // namespace

bool MEMData3D::CreateHKL0() {
  // A cell whose operators matched no tabulated group has no known Laue class.
  if (cell_.bravaisLatticeID_ == 0) {
    IO::PrintError("The Patterson completion needs a tabulated space group; the data set's operators match none.\n");
    return false;
  }
  char name[16] = {};
  cell_.getPattersonSymmetry(name);

  // The Patterson group in a cell of its own: the data set's operators stay in
  // place for finding the absent reflections.
  UnitCell patterson;
  for (int i = 0; i < 6; ++i) patterson.latticeParam_[i] = cell_.latticeParam_[i];
  patterson.ortho_.SetC2Ortho(patterson.latticeParam_);
  switch (SetPattersonGroup(patterson, name, cell_)) {
    case PattersonLookup::kFound:
      break;
    case PattersonLookup::kNotTabulated:
      IO::PrintError("The Patterson group %s of space group %s is not in the space-group tables.\n", name,
                     cell_.spgName_);
      return false;
    case PattersonLookup::kNoMatchingSetting:
      IO::PrintError(
          "No setting of the Patterson group %s in the space-group tables has the axes and centring of space group "
          "%s.\n",
          name, cell_.spgName_);
      return false;
  }

  const int hmax[3] = {grid_[0] / 2 - 1, grid_[1] / 2 - 1, grid_[2] / 2 - 1};
  const bool any = hmax[0] >= 0 && hmax[1] >= 0 && hmax[2] >= 0;
  // The completion can hold more memory than the rest of the run: the whole
  // run is held against what the process may take before any of it is made.
  if (any && GridPointCount(grid_) > 0) {
    const CompletionSize size = CountCompletion(patterson.symOp_, cell_.symOp_, cell_.orthoInv_, hmax, reflections_);
    memory_refusal_ = GridMemoryProblem(grid_, CompletedRunNeed(*this, patterson.symOp_, size), ReadMemoryFigures());
    if (!memory_refusal_.empty()) return false;
  }
  ObjVector<StructureFactor> box;
  if (any) PattersonOrbits(patterson, cell_.orthoInv_, hmax, box);

  // Equivalents and phase shifts in the data set's own group, with Friedel
  // mates; the ones absent there are collected (they stay in box too).
  ObjVector<StructureFactor> absent;
  StructureFactor::ExpandReflectionList(box, absent, cell_.symOp_, cell_.orthoInv_, 3, 1);
  const ObjVector<MatrixD> own_ops = cell_.symOp_;

  // The cell keeps the Patterson group from here on.
  cell_.setSpgNumber(patterson.spgNumber_, patterson.spgSetting_);
  cell_.createSymmetryOP();

  nlead_ = static_cast<int>(absent.size());
  ObjVector<StructureFactor> list;
  list.append(absent);
  list.append(reflections_);
  reflections_.clear();
  reflections_.append(list);

  for (int i = nlead_; i < nlead_ + nref1_; ++i) {
    const StructureFactor* sf = reflections_[static_cast<std::size_t>(i)];
    const int* h = sf->hkl_[0];
    std::printf("%3d (%3d %3d %3d) m=%d di=%g\n", i, h[0], h[1], h[2], static_cast<int>(sf->hkl_.size()), sf->dstar_);
  }

  StructureFactor::RemoveDuplicate(box, reflections_, own_ops, cell_.orthoInv_, 3);
  nref3_ += static_cast<int>(box.size());
  reflections_.append(box);

  if (param_.type_ != DataSetType::kMep) {
    double a = 0.0, b = 0.0;
    if (Wilson(a, b)) std::printf("scale=%f, Biso=%f\n", a, b);
  }
  return true;
}
