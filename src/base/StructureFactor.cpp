// Reflections and reflection lists generated, expanded and pruned by symmetry.
#include "base/StructureFactor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/Assert.h"
#include "base/MatrixD.h"
#include "base/MergeSort.h"
#include "base/VectorD.h"

namespace {

constexpr double kEps = 1.1920928955078125e-07;  // 2^-23
constexpr double kTwoPi = 2.0 * 3.141592653589793;

// Operators copied once into plain column-major arrays: the inner loops apply
// every operator to every reflection of a box.
class OperatorSet {
 public:
  OperatorSet(const ObjVector<MatrixD>& ops, int dim) : dim_(dim), n_(dim + 1) {
    values_.reserve(ops.size() * n_ * n_);
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const MatrixD& w = *ops[k];
      KORVANE_ASSERT(w.Dim(0) >= n_ && w.Dim(1) >= n_);
      for (int j = 0; j < n_; ++j)
        for (int i = 0; i < n_; ++i) values_.push_back(w(i, j));
    }
  }
  std::size_t size() const { return values_.size() / (n_ * n_); }

  // y = W^T (h, 0): the image index tuple in y[0..dim-1] and the phase shift
  // t.h in turns in y[dim].
  void Apply(std::size_t k, const double* h, double* y) const {
    const double* w = values_.data() + k * n_ * n_;
    for (int j = 0; j < n_; ++j) {
      double sum = 0.0;
      for (int i = 0; i < dim_; ++i) sum += w[i + j * n_] * h[i];
      y[j] = sum;
    }
  }

 private:
  int dim_;
  int n_;
  std::vector<double> values_;
};

// The symmetry equivalents of one reflection, in order of first appearance,
// each with the sums of cos and sin of 2 pi t.h over the operators that give it.
class Orbit {
 public:
  explicit Orbit(int dim) : dim_(dim) {}

  void Clear() { values_.clear(); }
  std::size_t size() const { return values_.size() / Stride(); }
  const double* Index(std::size_t e) const { return &values_[e * Stride()]; }
  double& Cos(std::size_t e) { return values_[e * Stride() + dim_]; }
  double& Sin(std::size_t e) { return values_[e * Stride() + dim_ + 1]; }

  // Starts an equivalent with zero sums (the representative before any operator).
  void Seed(const double* h) {
    values_.insert(values_.end(), h, h + dim_);
    values_.push_back(0.0);
    values_.push_back(0.0);
  }

  // Adds the image y (index tuple, then the phase shift in turns) of one operator.
  void Add(const double* y) {
    // Most operators of a Patterson group carry no translation: skip the
    // trigonometry for them (cos 0 and sin 0 are exact).
    const double c = y[dim_] == 0.0 ? 1.0 : std::cos(kTwoPi * y[dim_]);
    const double s = y[dim_] == 0.0 ? 0.0 : std::sin(kTwoPi * y[dim_]);
    for (std::size_t e = 0; e < size(); ++e) {
      if (VectorD::IsEqual(Index(e), y, dim_)) {
        Cos(e) += c;
        Sin(e) += s;
        return;
      }
    }
    values_.insert(values_.end(), y, y + dim_);
    values_.push_back(c);
    values_.push_back(s);
  }

  // A reflection is systematically absent when the operators' phase factors
  // cancel on the representative.
  bool Absent() { return std::fabs(Cos(0)) < kEps && std::fabs(Sin(0)) < kEps; }

 private:
  std::size_t Stride() const { return static_cast<std::size_t>(dim_) + 2; }
  int dim_;
  std::vector<double> values_;
};

// Nearest integer, halves rounded up, as every index tuple is stored.
int RoundIndex(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// Phase in turns of the unit vector (c, s), in [0, 1); the branch by |c| keeps
// the inverse functions away from their ill-conditioned ends.
double PhaseOf(double c, double s) {
  double phase;
  if (std::fabs(c) >= 0.7) {
    phase = std::acos(c) / kTwoPi;
    if (s < 0) phase = 1.0 - phase;
  } else {
    phase = std::asin(s) / kTwoPi;
    if (c < 0) phase = 0.5 - phase;
  }
  phase -= std::floor(phase);
  if (std::fabs(phase - 1.0) < 1e-6) phase = 0.0;
  return phase;
}

// 1/d: the length of B^T h.
double ReciprocalLength(const MatrixD& B, const double* h, int dim) {
  double sum = 0.0;
  for (int j = 0; j < dim; ++j) {
    double c = 0.0;
    for (int i = 0; i < dim; ++i) c += B(i, j) * h[i];
    sum += c * c;
  }
  return std::sqrt(sum);
}

void AppendTuple(StructureFactor& sf, const double* index, int dim) {
  const std::size_t width = sf.hkl_.width();
  int small[8];
  std::vector<int> large(width > 8 ? width : 0);
  int* tuple = width > 8 ? large.data() : small;
  for (std::size_t i = 0; i < width; ++i) tuple[i] = static_cast<int>(i) < dim ? RoundIndex(index[i]) : 0;
  sf.hkl_.add(tuple);
}

// Makes room for the tuples and phase entries of an orbit at once and releases
// what growth left over afterwards: a large box holds millions of reflections.
void ReserveFor(StructureFactor& sf, std::size_t equivalents) {
  sf.phase_.reserve(sf.phase_.size() + equivalents * sf.phaseWidth_);
}
void ReleaseSlack(StructureFactor& sf) {
  ArrVector<int> tight(sf.hkl_);  // a copy allocates exactly what it holds
  sf.hkl_ = std::move(tight);
  sf.phase_.shrink_to_fit();
}

void AppendPhaseEntry(StructureFactor& sf, double first, double second) {
  const std::size_t start = sf.phase_.size();
  sf.phase_.resize(start + sf.phaseWidth_, 0.0);
  if (sf.phaseWidth_ > 0) sf.phase_[start] = first;
  if (sf.phaseWidth_ > 1) sf.phase_[start + 1] = second;
}

// Fills a present reflection: every equivalent with its phase shift and weight 1.
void FillPresent(StructureFactor& sf, Orbit& orbit, int dim) {
  ReserveFor(sf, orbit.size());
  double amplitude = 0.0;
  for (std::size_t e = 0; e < orbit.size(); ++e) {
    amplitude = std::sqrt(orbit.Cos(e) * orbit.Cos(e) + orbit.Sin(e) * orbit.Sin(e));
    AppendTuple(sf, orbit.Index(e), dim);
    AppendPhaseEntry(sf, PhaseOf(orbit.Cos(e) / amplitude, orbit.Sin(e) / amplitude), 1.0);
  }
  // Every operator of the stabiliser adds a unit phase factor of one direction.
  sf.stabOrder_ = static_cast<int>(std::floor(amplitude + 0.5));
}

// An absent reflection keeps the raw sums, which are zero to rounding.
void FillAbsent(StructureFactor& sf, Orbit& orbit, int dim) {
  sf.fcalcA_ = 0.0;
  sf.fcalcB_ = 0.0;
  ReserveFor(sf, orbit.size());
  for (std::size_t e = 0; e < orbit.size(); ++e) {
    AppendTuple(sf, orbit.Index(e), dim);
    AppendPhaseEntry(sf, orbit.Cos(e), orbit.Sin(e));
  }
}

bool TuplesEqual(const int* a, const int* b, std::size_t width) { return std::equal(a, a + width, b); }

// Appends the Friedel mate of every tuple whose negative the orbit lacks: the
// negated phase and weight say that the mate's structure factor is the
// conjugate.
void AddFriedelMates(StructureFactor& sf) {
  const std::size_t n = sf.hkl_.size();
  const std::size_t width = sf.hkl_.width();
  std::vector<int> mate(width);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < width; ++c) mate[c] = -sf.hkl_[i][c];
    bool present = false;
    for (std::size_t k = 0; k < n && !present; ++k) present = TuplesEqual(sf.hkl_[k], mate.data(), width);
    if (present) continue;
    sf.hkl_.add(mate.data());
    const std::size_t start = i * sf.phaseWidth_;
    for (std::size_t c = 0; c < sf.phaseWidth_; ++c) {
      const double value = sf.phase_[start + c];
      sf.phase_.push_back(c < 2 ? -value : value);
    }
  }
}

bool compare_d_spacing(void* a, void* b) {
  return static_cast<StructureFactor*>(a)->dstar_ < static_cast<StructureFactor*>(b)->dstar_;
}

// Sorts the pointers by ascending 1/d; equal keys take the merge sort's fixed order.
void SortByDstar(std::vector<StructureFactor*>& items) {
  if (items.empty()) return;
  std::vector<void*> a(items.begin(), items.end());
  std::vector<void*> scratch(a.size());
  MergeSort(a.data(), scratch.data(), 0, static_cast<long>(a.size()) - 1, compare_d_spacing, 1);
  for (std::size_t i = 0; i < a.size(); ++i) items[i] = static_cast<StructureFactor*>(a[i]);
}

// Replaces the contents of list by items, in that order. The new references are
// taken before the old ones are released, so shared elements survive.
void Refill(ObjVector<StructureFactor>& list, const std::vector<StructureFactor*>& items) {
  ObjVector<StructureFactor> fresh;
  for (StructureFactor* sf : items) fresh.add(sf);
  list = fresh;
}

// The box |k_i| <= hmax_i with a visited flag per index tuple. One bit per
// tuple and 64-bit cell numbers: a 512-point grid gives 511^3 tuples, whose
// flags take 17 MB.
class IndexBox {
 public:
  IndexBox(const int* hmax, int dim) : hmax_(hmax, hmax + dim), stride_(dim) {
    cells_ = 1;
    for (int i = 0; i < dim; ++i) {
      stride_[i] = cells_;
      cells_ *= hmax[i] < 0 ? 0 : 2 * static_cast<int64_t>(hmax[i]) + 1;
    }
    visited_.assign(static_cast<std::size_t>((cells_ + 63) / 64), 0);
  }
  bool Empty() const { return cells_ == 0; }

  bool Contains(const int* k) const {
    for (std::size_t i = 0; i < hmax_.size(); ++i)
      if (std::abs(k[i]) > hmax_[i]) return false;
    return true;
  }
  int64_t Cell(const int* k) const {
    int64_t cell = 0;
    for (std::size_t i = 0; i < hmax_.size(); ++i) cell += (k[i] + static_cast<int64_t>(hmax_[i])) * stride_[i];
    return cell;
  }
  bool Visited(int64_t cell) const { return (visited_[cell >> 6] >> (cell & 63)) & 1u; }
  void Mark(int64_t cell) { visited_[cell >> 6] |= uint64_t(1) << (cell & 63); }

 private:
  std::vector<int> hmax_;
  std::vector<int64_t> stride_;
  int64_t cells_;
  std::vector<uint64_t> visited_;
};

// Steps k through the box like an odometer, the last index fastest and every
// index counting down; the first index stops at 0 for the half box.
bool NextIndex(std::vector<int>& k, const int* hmax, bool half) {
  for (int i = static_cast<int>(k.size()) - 1; i >= 0; --i) {
    const int low = (i == 0 && half) ? 0 : -hmax[i];
    if (k[i] > low) {
      --k[i];
      return true;
    }
    k[i] = hmax[i];
  }
  return false;
}

// Collects the orbit of k over the operators whose image stays in the box,
// marking every image as visited.
void CollectInBox(Orbit& orbit, const OperatorSet& ops, IndexBox& box, const std::vector<int>& k, int dim) {
  std::vector<double> h(k.begin(), k.end());
  std::vector<double> y(dim + 1);
  std::vector<int> rounded(dim);
  for (std::size_t op = 0; op < ops.size(); ++op) {
    ops.Apply(op, h.data(), y.data());
    for (int i = 0; i < dim; ++i) rounded[i] = RoundIndex(y[i]);
    if (!box.Contains(rounded.data())) continue;
    box.Mark(box.Cell(rounded.data()));
    orbit.Add(y.data());
  }
}

// The tuples of an element's orbit as the scan of RemoveDuplicate compares
// them: its own tuples and the images of its first tuple under the operators,
// sorted for binary search.
class TupleSet {
 public:
  explicit TupleSet(int dim) : dim_(dim) {}

  void Build(const StructureFactor& sf, const OperatorSet& ops) {
    flat_.clear();
    const std::size_t width = sf.hkl_.width();
    for (std::size_t t = 0; t < sf.hkl_.size(); ++t)
      for (int i = 0; i < dim_; ++i) flat_.push_back(i < static_cast<int>(width) ? sf.hkl_[t][i] : 0);
    if (sf.hkl_.size() > 0) {
      std::vector<double> h(dim_), y(dim_ + 1);
      for (int i = 0; i < dim_; ++i) h[i] = i < static_cast<int>(width) ? sf.hkl_[0][i] : 0;
      for (std::size_t op = 0; op < ops.size(); ++op) {
        ops.Apply(op, h.data(), y.data());
        for (int i = 0; i < dim_; ++i) flat_.push_back(RoundIndex(y[i]));
      }
    }
    SortUnique();
  }

  bool Contains(const int* tuple) const {
    std::size_t lo = 0, hi = Count();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int* m = &flat_[mid * dim_];
      if (std::lexicographical_compare(m, m + dim_, tuple, tuple + dim_)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < Count() && std::equal(tuple, tuple + dim_, &flat_[lo * dim_]);
  }

 private:
  std::size_t Count() const { return dim_ > 0 ? flat_.size() / dim_ : 0; }

  void SortUnique() {
    const std::size_t n = Count();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    auto less = [&](std::size_t a, std::size_t b) {
      return std::lexicographical_compare(&flat_[a * dim_], &flat_[a * dim_] + dim_, &flat_[b * dim_],
                                          &flat_[b * dim_] + dim_);
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<int> sorted;
    sorted.reserve(flat_.size());
    for (std::size_t r = 0; r < n; ++r) {
      const int* t = &flat_[order[r] * dim_];
      if (r > 0 && std::equal(t, t + dim_, &sorted[sorted.size() - dim_])) continue;
      sorted.insert(sorted.end(), t, t + dim_);
    }
    flat_.swap(sorted);
  }

  int dim_;
  std::vector<int> flat_;
};

// Whether some tuple of the reference lies in the element's orbit.
bool SameReflection(const TupleSet& orbit, const StructureFactor& ref, int dim) {
  const std::size_t width = ref.hkl_.width();
  std::vector<int> tuple(dim, 0);
  for (std::size_t t = 0; t < ref.hkl_.size(); ++t) {
    for (int i = 0; i < dim; ++i) tuple[i] = i < static_cast<int>(width) ? ref.hkl_[t][i] : 0;
    if (orbit.Contains(tuple.data())) return true;
  }
  return false;
}

// Visits the orbits of the index box |k_i| <= hmax_i in the order the box is
// stepped through, one representative each (the first point of its orbit
// met), with its 1/d and its equivalents within the box: the origin, absent
// reflections and those outside the d and 1/d bounds are left out.
// (One function, not a template per caller: the orbit search stays inlined
// in the box's loop, where it takes most of the time.)
using OrbitVisit = std::function<void(const std::vector<int>& k, double s, Orbit& orbit)>;
void ScanBox(const ObjVector<MatrixD>& ops, const MatrixD& B, const int* hmax, double dmin, double smin, bool half,
             int dim, const OrbitVisit& visit) {
  IndexBox box(hmax, dim);
  if (box.Empty() || dim <= 0) return;
  const OperatorSet opset(ops, dim);
  Orbit orbit(dim);
  std::vector<int> k(hmax, hmax + dim);
  std::vector<double> h(dim);
  do {
    const int64_t cell = box.Cell(k.data());
    if (box.Visited(cell)) continue;
    for (int i = 0; i < dim; ++i) h[i] = k[i];
    const double s = ReciprocalLength(B, h.data(), dim);
    if (s < kEps || dmin > 1.0 / s || smin > s) continue;

    box.Mark(cell);
    orbit.Clear();
    CollectInBox(orbit, opset, box, k, dim);
    if (orbit.size() == 0 || orbit.Absent()) continue;
    visit(k, s, orbit);
  } while (NextIndex(k, hmax, half));
}

// The orbit of h under every operator, the representative first, with the
// phase sums of the operators that give each equivalent.
inline void FullOrbit(Orbit& orbit, const OperatorSet& opset, const std::vector<double>& h, std::vector<double>& y) {
  orbit.Clear();
  orbit.Seed(h.data());
  for (std::size_t op = 0; op < opset.size(); ++op) {
    opset.Apply(op, h.data(), y.data());
    orbit.Add(y.data());
  }
}

}  // namespace

// The operators and scratch of an absence test, kept for many reflections.
struct StructureFactor::AbsenceTest::Parts {
  Parts(const ObjVector<MatrixD>& ops, int dim) : opset(ops, dim), orbit(dim), h(dim), y(dim + 1) {}
  OperatorSet opset;
  Orbit orbit;
  std::vector<double> h, y;
};

StructureFactor::AbsenceTest::AbsenceTest(const ObjVector<MatrixD>& ops, int dim)
    : parts_(std::make_unique<Parts>(ops, dim)) {}

StructureFactor::AbsenceTest::~AbsenceTest() = default;

bool StructureFactor::AbsenceTest::operator()(const int* h) {
  Parts& p = *parts_;
  for (std::size_t i = 0; i < p.h.size(); ++i) p.h[i] = h[i];
  FullOrbit(p.orbit, p.opset, p.h, p.y);
  return p.orbit.Absent();
}

StructureFactor::StructureFactor(std::size_t width) : hkl_(width) {}

StructureFactor::~StructureFactor() {}

StructureFactor* StructureFactor::Clone(unsigned) const { return new StructureFactor(*this); }

double StructureFactor::CalcCosPhi(const MatrixD& M, const double* v) const {
  const std::size_t n = hkl_.size();
  if (n == 0) return 0.0;
  const int width = static_cast<int>(hkl_.width());
  std::vector<double> y(width);
  double sum = 0.0;
  for (std::size_t e = 0; e < n; ++e) {
    double norm2 = 0.0;
    for (int i = 0; i < width; ++i) {
      y[i] = 0.0;
      for (int j = 0; j < width; ++j) y[i] += M(i, j) * hkl_[e][j];
      norm2 += y[i] * y[i];
    }
    double dot = 0.0;
    for (int i = 0; i < width; ++i) dot += y[i] * v[i];
    sum += std::fabs(dot) / std::sqrt(norm2);
  }
  return sum / static_cast<double>(n);
}

void StructureFactor::CreateReflectionList(ObjVector<StructureFactor>& out, StructureFactor& proto,
                                           const ObjVector<MatrixD>& ops, const MatrixD& B, const int* hmax,
                                           double dmin, double smin, bool half, int dim) {
  // The prototype may be an element of out: keep a copy of it before clearing.
  const std::unique_ptr<StructureFactor> model(proto.Clone(~0u));
  out.clear();
  std::vector<StructureFactor*> found;
  ScanBox(ops, B, hmax, dmin, smin, half, dim, [&](const std::vector<int>&, double s, Orbit& orbit) {
    StructureFactor* sf = model->Clone(~0u);
    sf->dstar_ = s;
    sf->hkl_.clear();
    sf->phase_.clear();
    FillPresent(*sf, orbit, dim);
    ReleaseSlack(*sf);
    found.push_back(sf);
  });
  SortByDstar(found);
  Refill(out, found);
}

void StructureFactor::ScanReflectionList(const ObjVector<MatrixD>& ops, const MatrixD& B, const int* hmax,
                                         double dmin, double smin, bool half, int dim,
                                         const std::function<void(const int*, std::size_t)>& visit) {
  ScanBox(ops, B, hmax, dmin, smin, half, dim,
          [&](const std::vector<int>& k, double, Orbit& orbit) { visit(k.data(), orbit.size()); });
}

int StructureFactor::ExpandReflectionList(ObjVector<StructureFactor>& list, ObjVector<StructureFactor>& absent,
                                          const ObjVector<MatrixD>& ops, const MatrixD& B, int dim, int friedel) {
  const OperatorSet opset(ops, dim);
  Orbit orbit(dim);
  std::vector<double> h(dim), y(dim + 1);
  int nabsent = 0;
  const std::size_t count = list.size();  // absent may be list itself
  for (std::size_t n = 0; n < count; ++n) {
    StructureFactor& sf = *list[n];
    const std::size_t width = sf.hkl_.width();
    for (int i = 0; i < dim; ++i) h[i] = i < static_cast<int>(width) ? sf.hkl_[0][i] : 0;
    sf.hkl_.clear();
    sf.phase_.clear();
    sf.dstar_ = ReciprocalLength(B, h.data(), dim);

    FullOrbit(orbit, opset, h, y);
    if (orbit.Absent()) {
      ++nabsent;
      FillAbsent(sf, orbit, dim);
      absent.add(&sf);
    } else {
      FillPresent(sf, orbit, dim);
    }
    if (friedel != 0) AddFriedelMates(sf);
    ReleaseSlack(sf);
  }
  return nabsent;
}

int StructureFactor::RemoveDuplicate(ObjVector<StructureFactor>& list, VectorBase& ref,
                                     const ObjVector<MatrixD>& ops, const MatrixD& B, int dim) {
  // The local copy holds the reference elements for the whole scan.
  ObjVector<StructureFactor> local;
  local.VectorBase::append(ref);
  std::vector<StructureFactor*> sorted(local.size());
  for (std::size_t i = 0; i < local.size(); ++i) sorted[i] = local[i];
  SortByDstar(sorted);

  const OperatorSet opset(ops, dim);
  TupleSet orbit(dim);
  std::vector<StructureFactor*> kept;
  kept.reserve(list.size());
  std::size_t start = 0;
  int removed = 0;
  for (std::size_t n = 0; n < list.size(); ++n) {
    StructureFactor* x = list[n];
    bool built = false;
    bool duplicate = false;
    for (std::size_t r = start; r < sorted.size() && !duplicate; ++r) {
      const StructureFactor& candidate = *sorted[r];
      if (x->dstar_ - candidate.dstar_ > 1e-4) {
        start = r;
        continue;
      }
      if (candidate.dstar_ - x->dstar_ > 1e-4) break;
      if (!built) {
        orbit.Build(*x, opset);
        built = true;
      }
      duplicate = SameReflection(orbit, candidate, dim);
    }
    if (duplicate) {
      ++removed;
    } else {
      kept.push_back(x);
    }
  }
  // One rebuild instead of an erase per duplicate: the lists of a large grid
  // hold millions of reflections.
  if (removed > 0) Refill(list, kept);
  return removed;
}
