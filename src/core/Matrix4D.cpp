// Augmented 4x4 symmetry operators: construction, comparison, products and the
// geometric operations (scaling, translation, rotation, orientation).
#include "core/Matrix4D.h"

#include "base/Cblas.h"

#include <cmath>
#include <cstring>

#include "base/VectorD.h"

// Builds and combines 4x4 operators stored column-major, so element (i, j) is m[i + 4 * j] and the
// translation sits in m[12] to m[14]. The constructors point the base-class view at this object's
// own m before the values are used through the base. Scaling, translation and rotation each build
// an elementary matrix and multiply it in from the left, so successive calls act in the order they
// are made.
const double Matrix4D::E[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void Matrix4D::Attach() { SetView(m, 4, 4, 4); }

Matrix4D::Matrix4D() {
  Attach();
  std::memcpy(m, E, sizeof(m));
}

Matrix4D::Matrix4D(const double* v) {
  Attach();
  std::memcpy(m, v, sizeof(m));
}

// The base starts empty and is attached to this object's m; the values are then copied using the
// source's own leading dimension.
Matrix4D::Matrix4D(const Matrix4D& o) : MatrixD() {
  Attach();
  MatrixD::Initialize(o.p_, o.dim_[0], o.dim_[1], o.ld_, 'N', 1.0);
}

// Only the values are copied; the base view already refers to this object's m and must stay there.
Matrix4D& Matrix4D::operator=(const Matrix4D& o) {
  if (&o != this) std::memcpy(m, o.m, sizeof(m));
  return *this;
}

Matrix4D* Matrix4D::Clone(unsigned) const { return new Matrix4D(*this); }

void Matrix4D::Initialize() { std::memcpy(m, E, sizeof(m)); }

void Matrix4D::Initialize(const double* v) {
  if (v != m) std::memmove(m, v, sizeof(m));
}

// R is row-major, so its indices are swapped on the way into m; the translation stays zero from E.
void Matrix4D::Initialize(const double (*R)[3]) {
  std::memcpy(m, E, sizeof(m));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i + 4 * j] = R[i][j];
}

// Returns 2 when one of the first three columns differs, 1 when only the last column does, and 0
// for a match. Translations are compared as they stand: 0 and 1 count as different. The negated
// tests make NaN a difference.
int Matrix4D::Compare(const double* v) const {
  for (int k = 0; k < 12; ++k)
    if (!(std::fabs(m[k] - v[k]) < 1e-6)) return 2;
  for (int k = 12; k < 16; ++k)
    if (!(std::fabs(m[k] - v[k]) < 1e-6)) return 1;
  return 0;
}

void Matrix4D::Product(const double* A, const double* B) {
  // The result is collected in r because Mult and MultR pass m itself as a factor.
  double r[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      r[i + 4 * j] = A[i] * B[4 * j] + A[i + 4] * B[1 + 4 * j] + A[i + 8] * B[2 + 4 * j] + A[i + 12] * B[3 + 4 * j];
  std::memcpy(m, r, sizeof(m));
}

void Matrix4D::Mult(const double* O) { Product(O, m); }

void Matrix4D::MultR(const double* O) { Product(m, O); }

void Matrix4D::Scale(double a, double b, double c) {
  const double D[16] = {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, 1};
  Product(D, m);
}

void Matrix4D::Translate(double a, double b, double c) {
  const double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, a, b, c, 1};
  Product(T, m);
}

// theta is in radians and (x, y, z) must already have unit length, as it is not normalized here. A
// quarter turn about z takes +x to +y.
void Matrix4D::Rotate(double theta, double x, double y, double z) {
  KORVANE_ASSERT_AT(p_ == m, "Rotate", "src/core/Matrix4D", __LINE__, "p_ == m");
  const double s = std::sin(theta), c = std::cos(theta), t = 1.0 - c;
  // Column-major: Q(i, j) = Q[i + 4 j].
  const double Q[16] = {(x * x) * t + c,     x * y * t + z * s, x * z * t - y * s, 0,
                        x * y * t - z * s,   (y * y) * t + c,   y * z * t + x * s, 0,
                        x * z * t + y * s,   y * z * t - x * s, (z * z) * t + c,   0,
                        0,                   0,                 0,                 1};
  Product(Q, m);
}

void Matrix4D::RotateX(double theta) { Rotate(theta, 1.0, 0.0, 0.0); }
void Matrix4D::RotateY(double theta) { Rotate(theta, 0.0, 1.0, 0.0); }
void Matrix4D::RotateZ(double theta) { Rotate(theta, 0.0, 0.0, 1.0); }

namespace {

// Scales v to unit length; false when it has no direction (zero or not finite).
bool Normalize(Vector3D& v) {
  const double norm = cblas_dnrm2(3, v.Data(), 1);
  if (!(norm > 0.0) || !std::isfinite(norm)) return false;
  cblas_dscal(3, 1.0 / norm, v.Data(), 1);
  return true;
}

}  // namespace

void Matrix4D::SetOrientationMatrix(const double* p, const double* q, const MatrixD& M1, const MatrixD& M2,
                                    int flag) {
  KORVANE_ASSERT_AT(M1.Dim(0) == 3 && M1.Dim(1) == 3, "SetOrientationMatrix", "src/core/Matrix4D", __LINE__,
                    "M1.Dim(0) == 3 && M1.Dim(1) == 3");
  KORVANE_ASSERT_AT(M2.Dim(0) == 3 && M2.Dim(1) == 3, "SetOrientationMatrix", "src/core/Matrix4D", __LINE__,
                    "M2.Dim(0) == 3 && M2.Dim(1) == 3");
  Vector3D a, b;
  // flag moves the transpose from M2 to M1, so p and q always go through opposite forms of their
  // matrices.
  cblas_dgemv(CblasColMajor, flag ? CblasTrans : CblasNoTrans, 3, 3, 1.0, M1.Data(), M1.Ld(), p, 1, 0.0, a.Data(), 1);
  cblas_dgemv(CblasColMajor, flag ? CblasNoTrans : CblasTrans, 3, 3, 1.0, M2.Data(), M2.Ld(), q, 1, 0.0, b.Data(), 1);
  // A direction of zero length defines no rotation.
  if (!Normalize(a) || !Normalize(b)) {
    Initialize();
    return;
  }
  const double d = a.Dot(b);
  if (std::fabs(d) < 1e-6) {
    // Already perpendicular.
  } else if (std::fabs(std::fabs(d) - 1.0) < 1e-6) {
    // Parallel or anti-parallel: any perpendicular direction serves as +y.
    const double eps = 1e-6;
    if (std::fabs(a[1]) < eps && std::fabs(a[2]) < eps) {
      b[0] = 0, b[1] = 1, b[2] = 0;
    } else if (std::fabs(a[0]) < eps && std::fabs(a[2]) < eps) {
      b[0] = 1, b[1] = 0, b[2] = 0;
    } else if (std::fabs(a[0]) < eps && std::fabs(a[1]) < eps) {
      b[0] = 0, b[1] = 1, b[2] = 0;
    } else {
      // Perpendicular to a, since a[0] * a[1] - a[1] * a[0] = 0, and not zero, because the branch
      // above took the case where both are tiny.
      b[0] = a[1], b[1] = -a[0], b[2] = 0;
    }
    Normalize(b);
  } else {
    // b/d - a is the part of b perpendicular to a.
    cblas_dscal(3, 1.0 / d, b.Data(), 1);
    cblas_daxpy(3, -1.0, a.Data(), 1, b.Data(), 1);
    Normalize(b);
  }
  // e = b x a completes a right-handed set; as rows e, b, a, the matrix turns a onto +z and b onto
  // +y.
  const double e[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
  std::memcpy(m, E, sizeof(m));
  for (int j = 0; j < 3; ++j) {
    m[0 + 4 * j] = e[j];
    m[1 + 4 * j] = b[j];
    m[2 + 4 * j] = a[j];
  }
  const double det = Determinant();
  // Orthonormal rows give a determinant of 1; a degenerate or NaN result falls back to the
  // identity.
  if (!(std::fabs(det) >= 1e-6)) Initialize();
}

// Treats in as a point, so the translation is added; the bottom row is not used. in and out may be
// the same array, as r is complete before out is written.
void Matrix4D::Transform(const float* in, float* out) const {
  const double x = in[0], y = in[1], z = in[2];
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = ((m[i] * x + m[i + 12]) + m[i + 4] * y) + m[i + 8] * z;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(r[i]);
}

void Matrix4D::Transform(float* v) const {
  float out[3];
  Transform(v, out);
  for (int i = 0; i < 3; ++i) v[i] = out[i];
}
