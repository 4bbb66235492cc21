#pragma once
// Double-precision vectors: VectorD is the view (values and their number)
// through which every operation sees a vector; VectorXD owns a heap array of
// any length; Vector3D holds its three values inside the object.

#include "base/Cblas.h"

#include <cmath>
#include <utility>

#include "base/Assert.h"
#include "base/Vector.h"

class VectorD : public Object {
 public:
  // Comparison tolerance: the single-precision machine epsilon, 2^-23.
  static constexpr double eps = 1.1920928955078125e-07;

  ~VectorD() override {}

  // A view cannot be copied or assigned as such: that would alias (or, through
  // a base reference, half-copy) the storage of the vector behind it.
  VectorD(const VectorD&) = delete;
  VectorD& operator=(const VectorD&) = delete;

  int Dim() const { return dim_; }
  double* Data() { return data_; }
  const double* Data() const { return data_; }
  double& operator[](int i) { return data_[i]; }
  const double& operator[](int i) const { return data_[i]; }

  // Equal lengths and every difference strictly below eps; NaN is never equal.
  bool IsEqualTo(const VectorD& other) const {
    if (dim_ != other.dim_) return false;
    return IsEqual(data_, other.data_, dim_);
  }

  static bool IsEqual(const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) {
      if (!(std::fabs(a[i] - b[i]) < eps)) return false;
    }
    return true;
  }

  // Reduces each value into [0, 1); values within eps of 0 or 1 become 0 so
  // that equivalent positions and translations compare equal. NaN stays NaN.
  static void Fractionalize(double* x, int n) {
    for (int i = 0; i < n; ++i) {
      double f = x[i] - std::floor(x[i]);
      if (std::fabs(f) < eps || std::fabs(f - 1.0) < eps) f = 0.0;
      x[i] = f;
    }
  }
  void Fractionalize() { Fractionalize(data_, dim_); }

  void Init(const double* src, int dim) {
    KORVANE_ASSERT_AT(dim_ == dim, "Init", "include/base/VectorD", 67, "dim_ == dim");
    if (dim_ > 0) cblas_dcopy(dim_, src, 1, data_, 1);
  }
  void Init(const float* src, int dim) {
    KORVANE_ASSERT_AT(dim_ == dim, "Init", "include/base/VectorD", 73, "dim_ == dim");
    for (int i = 0; i < dim_; ++i) data_[i] = static_cast<double>(src[i]);
  }
  // Negated copy: the sign is flipped, so a zero becomes a negative zero.
  void nInit(const VectorD& V) {
    KORVANE_ASSERT_AT(dim_ == V.dim_, "nInit", "include/base/VectorD", 79, "dim_ == V.dim_");
    for (int i = 0; i < dim_; ++i) data_[i] = -V.data_[i];
  }
  void Div(const VectorD& V) {
    KORVANE_ASSERT_AT(dim_ == V.dim_, "Div", "include/base/VectorD", 101, "dim_ == V.dim_");
    for (int i = 0; i < dim_; ++i) data_[i] /= V.data_[i];
  }
  double Dot(const VectorD& V) const {
    KORVANE_ASSERT_AT(dim_ == V.dim_, "Dot", "include/base/VectorD", 107, "dim_ == V.dim_");
    if (dim_ <= 0) return 0.0;
    return cblas_ddot(dim_, data_, 1, V.data_, 1);
  }

 protected:
  // Only the subclasses make vectors; they set data_ and dim_.
  VectorD() : data_(nullptr), dim_(0) {}

  double* data_;
  int dim_;
};

// A vector that owns a heap array. Copies are deep.
class VectorXD : public VectorD {
 public:
  // Empty: no array, length 0.
  VectorXD() {}
  explicit VectorXD(int n) { Allocate(n); }
  VectorXD(const VectorXD& src) : VectorD() {
    Allocate(src.dim_);
    CopyValues(src);
  }
  VectorXD& operator=(const VectorXD& src) {
    if (&src == this) return *this;
    Resize(src.dim_);
    CopyValues(src);
    return *this;
  }
  ~VectorXD() override { delete[] data_; }

  // Gives the vector the length n. When the length differs, the old array is
  // replaced by a new one whose values are zero; otherwise nothing changes.
  void Resize(int n) {
    if (n == dim_) return;
    delete[] data_;
    data_ = nullptr;
    dim_ = 0;
    Allocate(n);
  }

  // Exchanges the arrays (values and lengths) of two vectors without copying.
  void Swap(VectorXD& other) {
    std::swap(data_, other.data_);
    std::swap(dim_, other.dim_);
  }

 private:
  void Allocate(int n) {
    KORVANE_ASSERT(n >= 0);
    // Zero-filled, so that no value is ever read before its first writer.
    data_ = n > 0 ? new double[static_cast<std::size_t>(n)]() : nullptr;
    dim_ = n;
  }
  void CopyValues(const VectorXD& src) {
    for (int i = 0; i < dim_; ++i) data_[i] = src.data_[i];
  }
};

// Three values held inside the object; data_ always points at them.
class Vector3D : public VectorD {
 public:
  Vector3D() : values_{0.0, 0.0, 0.0} { Attach(); }
  explicit Vector3D(const double* v) : values_{v[0], v[1], v[2]} { Attach(); }
  // A copy points at its own three values, not at the source's.
  Vector3D(const Vector3D& src) : VectorD(), values_{src.values_[0], src.values_[1], src.values_[2]} {
    Attach();
  }
  Vector3D& operator=(const Vector3D& src) {
    for (int i = 0; i < 3; ++i) values_[i] = src.values_[i];
    return *this;
  }
  ~Vector3D() override {}

 private:
  void Attach() {
    data_ = values_;
    dim_ = 3;
  }
  double values_[3];
};
