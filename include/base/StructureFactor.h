#pragma once
// One reflection of a data set: a symmetry orbit of Miller-index tuples with its
// calculated structure factor, its 1/d, the index tuples of all equivalents and
// the phase shift that the space-group operators give each of them; and the
// routines that generate, complete and prune reflection lists by symmetry.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/Vector.h"

class MatrixD;

class StructureFactor : public CloneableObj {
 public:
  // An element as the data-set readers make it: no tuples yet, tuples of
  // `width` indices, two doubles per equivalent (phase shift and weight),
  // stabiliser order 1.
  explicit StructureFactor(std::size_t width = 3);
  ~StructureFactor() override;

  // A deep copy owned by the caller; the argument is not read.
  StructureFactor* Clone(unsigned flags = 0) const override;

  // Mean |cos| of the angles between v and the equivalents' directions M h.
  double CalcCosPhi(const MatrixD& M, const double* v) const;

  // Replaces out by the reflections of the index box |h_i| <= hmax[i], one per
  // orbit under ops, each a clone of proto, sorted by ascending 1/d. Absent
  // reflections and the origin are left out, and those with d below dmin or
  // 1/d below smin. With half, no representative has a negative first index.
  static void CreateReflectionList(ObjVector<StructureFactor>& out, StructureFactor& proto,
                                   const ObjVector<MatrixD>& ops, const MatrixD& B, const int* hmax,
                                   double dmin, double smin, bool half, int dim);

  // Visits, without making them, the reflections that CreateReflectionList
  // makes of the same box: each representative (in the order the box is
  // stepped through, not by 1/d) with its number of equivalents.
  static void ScanReflectionList(const ObjVector<MatrixD>& ops, const MatrixD& B, const int* hmax, double dmin,
                                 double smin, bool half, int dim,
                                 const std::function<void(const int*, std::size_t)>& visit);

  // Tells, for one reflection after another, whether ExpandReflectionList
  // would find it systematically absent under ops.
  class AbsenceTest {
   public:
    AbsenceTest(const ObjVector<MatrixD>& ops, int dim);
    ~AbsenceTest();
    bool operator()(const int* h);

   private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
  };

  // Rebuilds every element of list from its first index tuple: equivalents,
  // phase shifts, 1/d and stabiliser order; with friedel not 0 also the
  // Friedel mates. Systematically absent elements stay in list and are also
  // appended to absent. Returns the number of absent elements.
  static int ExpandReflectionList(ObjVector<StructureFactor>& list, ObjVector<StructureFactor>& absent,
                                  const ObjVector<MatrixD>& ops, const MatrixD& B, int dim, int friedel);

  // Removes from list (sorted by ascending 1/d) every element that is the same
  // reflection as an element of ref, and returns how many it removed. Two
  // elements are the same reflection when their orbits meet: a tuple of the
  // reference is one of the element's tuples or an image of its first tuple
  // under ops.
  static int RemoveDuplicate(ObjVector<StructureFactor>& list, VectorBase& ref, const ObjVector<MatrixD>& ops,
                             const MatrixD& B, int dim);

  double fcalcA_ = 0.0;  // real part A of the calculated structure factor
  double fcalcB_ = 0.0;  // imaginary part B
  double dstar_ = 0.0;   // 1/d in reciprocal angstrom, the sort key
  // Index tuples of all equivalents; the first is the representative.
  ArrVector<int> hkl_;
  // Doubles per equivalent in phase_: the phase shift in turns and the weight
  // (-1 marks a Friedel mate). Absent reflections hold the raw cosine and sine
  // sums instead.
  std::size_t phaseWidth_ = 2;
  std::vector<double> phase_;
  // Operators (centring included) that map the representative onto one and
  // the same equivalent.
  int stabOrder_ = 1;
};
