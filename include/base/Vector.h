#pragma once
// Reference-counted objects and the containers that share them.
//
// Every long-lived numerical or crystallographic object derives from Object.
// Containers (ObjVector) raise an object's count when they take it in and
// lower it when they let it go, deleting the object when no holder is left.
// Counts are plain integers: a container is filled, copied and released on one
// thread at a time.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/Assert.h"

class Object {
 public:
  Object() : refcount_(0) {}
  // A copy is a new object: nobody holds it yet, whatever holds the source.
  Object(const Object&) : refcount_(0) {}
  // Assigning values does not change who holds the receiver.
  Object& operator=(const Object&) { return *this; }
  virtual ~Object() {}

  // Explicit holders other than containers (for instance an owner that keeps
  // a member object alive while a container shares it) use these two.
  void AddRef() { ++refcount_; }
  // Lowers the count and deletes the object when nothing holds it any more.
  static void Release(Object* obj) {
    if (--obj->refcount_ <= 0) delete obj;
  }

  int32_t refcount_;
};

// An object with a polymorphic copy. Clone returns a new heap object of the
// receiver's dynamic type, owned by the caller (count 0). The argument is kept
// for the interface and not used.
class CloneableObj : public Object {
 public:
  ~CloneableObj() override {}
  virtual CloneableObj* Clone(unsigned flags = 0) const = 0;
};

// The untyped list of shared objects behind ObjVector. The same object may
// appear several times; each appearance holds one count. Null never belongs in
// it.
class VectorBase {
 public:
  VectorBase() = default;
  // A copy holds every element once more.
  VectorBase(const VectorBase& src) { *this = src; }
  VectorBase& operator=(const VectorBase& src) {
    if (&src == this) return *this;
    // Take the new elements before letting the old ones go, so that releasing
    // an old element cannot delete something the source still needs.
    std::vector<Object*> snapshot = src.v;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
      KORVANE_ASSERT_AT(snapshot[i] != NULL, "operator=", "include/base/Vector", 141, "v[i] != NULL");
      snapshot[i]->AddRef();
    }
    clear();
    v.swap(snapshot);
    return *this;
  }
  ~VectorBase() { clear(); }

  void add(Object* item) {
    KORVANE_ASSERT_AT(item != NULL, "add", "include/base/Vector", 92, "item != NULL");
    item->AddRef();
    v.push_back(item);
  }

  // Appends src's elements in their order. src may be this container: the
  // elements are read from a snapshot taken before anything is appended.
  void append(const VectorBase& src) {
    std::vector<Object*> snapshot = src.v;
    v.insert(v.end(), snapshot.begin(), snapshot.end());
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
      KORVANE_ASSERT_AT(snapshot[i] != NULL, "append", "include/base/Vector", 129, "src.v[i] != NULL");
      snapshot[i]->AddRef();
    }
  }

  // Releases every element, first to last, and empties the list (capacity kept).
  void clear() {
    for (std::size_t i = 0; i < v.size(); ++i) {
      KORVANE_ASSERT_AT(v[i] != NULL, "clear", "include/base/Vector", 104, "v[i] != NULL");
      Object::Release(v[i]);
    }
    v.clear();
  }

  // Releases element i; later elements move one place to the front.
  void remove(std::size_t i) {
    KORVANE_ASSERT_AT(i < v.size(), "remove", "include/base/Vector", 110, "i < v.size()");
    KORVANE_ASSERT_AT(v[i] != NULL, "remove", "include/base/Vector", 110, "v[i] != NULL");
    Object* item = v[i];
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    Object::Release(item);
  }

  std::size_t size() const { return v.size(); }
  bool empty() const { return v.empty(); }
  std::size_t capacity() const { return v.capacity(); }

 protected:
  std::vector<Object*> v;
};

// Typed view of a VectorBase: element i as a pointer to T. T derives from Object.
// T may be an incomplete type where the list is only declared, held or
// released (a class member whose element type has its own header); the
// members that hand out or take in a T check the base class where T is known.
template <class T>
class ObjVector : public VectorBase {
 public:
  ObjVector() = default;

  void add(T* item) {
    static_assert(std::is_base_of<Object, T>::value, "ObjVector holds Objects");
    VectorBase::add(item);
  }

  // Appends a list of T or of a class derived from T.
  template <class U>
  void append(const ObjVector<U>& src) {
    static_assert(std::is_base_of<T, U>::value, "appending a list of another type");
    VectorBase::append(src);
  }

  T* operator[](std::size_t i) const {
    static_assert(std::is_base_of<Object, T>::value, "ObjVector holds Objects");
    KORVANE_ASSERT(i < v.size());
    return static_cast<T*>(v[i]);
  }
  T* back() const {
    static_assert(std::is_base_of<Object, T>::value, "ObjVector holds Objects");
    KORVANE_ASSERT(!v.empty());
    return static_cast<T*>(v.back());
  }
};

// Fixed-width tuples of plain values, one after another (for instance the
// index triples of a reflection's symmetry equivalents).
template <class T>
class ArrVector {
 public:
  explicit ArrVector(std::size_t width) : width_(width) { KORVANE_ASSERT(width_ > 0); }

  // Appends one tuple: width_ values read from item.
  void add(const T* item) { values_.insert(values_.end(), item, item + width_); }

  std::size_t width() const { return width_; }
  // Number of tuples.
  std::size_t size() const { return values_.size() / width_; }
  void clear() { values_.clear(); }

  // Tuple i, width_ values.
  T* operator[](std::size_t i) {
    KORVANE_ASSERT(i < size());
    return values_.data() + i * width_;
  }
  const T* operator[](std::size_t i) const {
    KORVANE_ASSERT(i < size());
    return values_.data() + i * width_;
  }
  // All values, tuple after tuple.
  const std::vector<T>& values() const { return values_; }

 private:
  std::size_t width_;
  std::vector<T> values_;
};
