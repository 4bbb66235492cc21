#pragma once
// Single-precision vectors: VectorF sees values held elsewhere (a pointer and
// a length), VectorXF owns a heap array, Vector3F holds three values inside
// the object. Atom sites are VectorFs over their coordinates. Two floats are
// equal when their single-precision difference is below 1e-6 in magnitude.

#include "base/Cblas.h"

#include "base/Assert.h"
#include "base/Vector.h"

class VectorF : public CloneableObj {
 public:
  // Equality tolerance on the single-precision difference of two values.
  static constexpr double tol = 1e-6;

  // A view over n values that the caller keeps alive.
  VectorF(float* data, int n) : data_(data), dim_(n) {}
  ~VectorF() override {}

  // A view cannot be copied as such: the copy would alias the storage of the
  // vector behind it, and through a base reference would slice a subclass.
  VectorF(const VectorF&) = delete;
  VectorF& operator=(const VectorF&) = delete;

  // A new view (a plain VectorF, owned by the caller) over the same values:
  // it shares them and does not own them, so it must not outlive the vector
  // that does. A caller that needs a copy of its own takes a VectorXF.
  VectorF* Clone(unsigned flags = 0) const override;

  int Dim() const { return dim_; }
  float* Data() { return data_; }
  const float* Data() const { return data_; }
  float& operator[](int i) { return data_[i]; }
  const float& operator[](int i) const { return data_[i]; }

  // Equal lengths and every pair of values equal within tol; NaN is never equal.
  bool IsEqualTo(const VectorF& other) const;
  // a[i] equals b[i] within tol for every i < n (true for n <= 0).
  static bool IsEqual(const float* a, const float* b, int n);

  // Reduces each value into [0, 1); results within tol of 0 or 1 become 0,
  // so that equivalent positions compare equal. NaN stays NaN.
  static void Fractionalize(float* v, int n);
  void Fractionalize() { Fractionalize(data_, dim_); }

  // Copies n values into this vector, whose length must be n.
  void Initialize(const float* src, int dim) {
    KORVANE_ASSERT_AT(dim_ == dim, "Initialize", "include/core/VectorF", __LINE__, "dim_ == dim");
    if (dim_ > 0) cblas_scopy(dim_, src, 1, data_, 1);
  }

 protected:
  // For subclasses that point data_ at their own storage.
  VectorF() : data_(nullptr), dim_(0) {}

  float* data_;
  int dim_;
};

// Euclidean distance of the first n values of a and b, summed in single
// precision; 0 for n <= 0.
float Distance(const float* a, const float* b, int n);

// A vector that owns a heap array. Copies are deep.
class VectorXF : public VectorF {
 public:
  // No array, length 0.
  VectorXF() {}
  // n values, all zero.
  explicit VectorXF(int n) { Allocate(n); }
  // A copy of the values of any vector.
  explicit VectorXF(const VectorF& src) : VectorF() {
    Allocate(src.Dim());
    Initialize(src.Data(), src.Dim());
  }
  VectorXF(const VectorXF& src) : VectorXF(static_cast<const VectorF&>(src)) {}
  // Takes the other vector's values, first giving this vector its length.
  VectorXF& operator=(const VectorF& src) {
    if (&src == this) return *this;
    if (dim_ != src.Dim()) {
      delete[] data_;
      data_ = nullptr;
      dim_ = 0;
      Allocate(src.Dim());
    }
    Initialize(src.Data(), src.Dim());
    return *this;
  }
  VectorXF& operator=(const VectorXF& src) { return *this = static_cast<const VectorF&>(src); }
  ~VectorXF() override { delete[] data_; }

 private:
  void Allocate(int n) {
    KORVANE_ASSERT(n >= 0);
    data_ = n > 0 ? new float[static_cast<std::size_t>(n)]() : nullptr;
    dim_ = n;
  }
};

// Three values held inside the object; data_ always points at them.
class Vector3F : public VectorF {
 public:
  Vector3F() : values_{0.0f, 0.0f, 0.0f} { Attach(); }
  // The first three values of v.
  explicit Vector3F(const float* v) : values_{v[0], v[1], v[2]} { Attach(); }
  // A copy points at its own three values, not at the source's.
  Vector3F(const Vector3F& src) : VectorF(), values_{src.data_[0], src.data_[1], src.data_[2]} { Attach(); }
  Vector3F& operator=(const Vector3F& src) {
    Initialize(src.data_, src.dim_);
    return *this;
  }
  ~Vector3F() override {}

 private:
  void Attach() {
    data_ = values_;
    dim_ = 3;
  }

  float values_[3];
};
