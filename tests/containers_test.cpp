// Reference counting of shared objects and the containers that hold them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assert_message.h"
#include "base/Vector.h"

namespace {

// Checks how the containers share objects through the count in each object, and how a list of
// fixed-width tuples lays out its numbers. A list adds one to the count for each slot that holds
// an object and takes one off when the slot goes; the object is deleted when the count reaches
// zero. Destructors write to one global log, so a test compares the log with the ids it expects,
// in order. The fixture empties that log before its tests, and the last two tests check that bad
// arguments end the process.
ThreadsafeDeathTests threadsafe;

// Records its id in a log when deleted, so tests see which objects died and in
// what order.
std::vector<int> deleted;

struct Counted : public Object {
  explicit Counted(int id_) : id(id_) {}
  ~Counted() override { deleted.push_back(id); }
  int id;
};

// Adds nothing to its base; it is a distinct type so that append has to convert the element
// pointers.
struct Derived : public Counted {
  using Counted::Counted;
};

// Owns a list of its own; deleting it releases that list's elements in turn.
struct Owner : public Counted {
  using Counted::Counted;
  ObjVector<Counted> children;
};

class Containers : public ::testing::Test {
 protected:
  // Lists local to a test die after its last check and still log their objects, so the log must be
  // emptied before the next test.
  void SetUp() override { deleted.clear(); }
};

TEST_F(Containers, SharedObjectSurvivesUntilLastRelease) {
  Counted* obj = new Counted(1);
  ObjVector<Counted> a, b;
  // A new object has no holders, so these two adds alone make the count 2, and the test owes no
  // release of its own.
  a.add(obj);
  b.add(obj);
  EXPECT_EQ(2, obj->refcount_);
  a.clear();
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(1, obj->refcount_);
  b.clear();
  EXPECT_EQ(std::vector<int>{1}, deleted);
}

TEST_F(Containers, ClearDeletesAndKeepsCapacity) {
  ObjVector<Counted> list;
  for (int i = 0; i < 4; ++i) list.add(new Counted(i));
  std::size_t cap = list.capacity();
  list.clear();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), deleted);  // first to last
  EXPECT_EQ(0u, list.size());
  EXPECT_EQ(cap, list.capacity());
  list.add(new Counted(9));
  EXPECT_EQ(9, list[0]->id);
  EXPECT_EQ(cap, list.capacity());
}

TEST_F(Containers, ObjectAddedTwiceNeedsTwoReleases) {
  Counted* obj = new Counted(5);
  ObjVector<Counted> list;
  list.add(obj);
  list.add(obj);
  EXPECT_EQ(2, obj->refcount_);
  list.remove(1);
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(1, obj->refcount_);
  list.remove(0);
  EXPECT_EQ(std::vector<int>{5}, deleted);
  EXPECT_TRUE(list.empty());
}

TEST_F(Containers, RemoveShiftsLaterElementsForward) {
  struct Case {
    std::size_t position;
    std::vector<int> left;
  };
  const Case cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
  for (const Case& c : cases) {
    // The previous case's list logged its two survivors when it went out of scope; without this,
    // the second case would start with {0, 1, 2}.
    deleted.clear();
    ObjVector<Counted> list;
    for (int i = 0; i < 3; ++i) list.add(new Counted(i));
    list.remove(c.position);
    EXPECT_EQ(std::vector<int>{static_cast<int>(c.position)}, deleted);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(c.left[0], list[0]->id);
    EXPECT_EQ(c.left[1], list[1]->id);
  }
}

TEST_F(Containers, SelfAssignmentKeepsCounts) {
  ObjVector<Counted> list;
  Counted* a = new Counted(1);
  list.add(a);
  list.add(a);
  ObjVector<Counted>& alias = list;
  // Releasing the old elements first would take the count from 2 to 0 and delete the object before
  // it could be acquired again.
  list = alias;
  EXPECT_EQ(2, a->refcount_);
  EXPECT_EQ(2u, list.size());
  EXPECT_TRUE(deleted.empty());
}

TEST_F(Containers, AssignmentReleasesOldAndAcquiresNew) {
  ObjVector<Counted> target, source;
  target.add(new Counted(0));
  Counted* x = new Counted(1);
  Counted* y = new Counted(2);
  source.add(x);
  source.add(y);
  target = source;
  EXPECT_EQ(std::vector<int>{0}, deleted);
  EXPECT_EQ(2, x->refcount_);
  EXPECT_EQ(2, y->refcount_);
  ASSERT_EQ(2u, target.size());
  // The same pointers, not clones: both lists now hold x and y.
  EXPECT_EQ(x, target[0]);
  EXPECT_EQ(y, target[1]);
}

// The old contents of the target may own the source's storage: taking the new
// elements first keeps assignment sound even then.
TEST_F(Containers, AssignmentFromListOwnedByAnOldElement) {
  ObjVector<Counted> target;
  Owner* owner = new Owner(10);
  owner->children.add(new Counted(11));
  target.add(owner);
  target = owner->children;  // deletes the owner, and with it the source list
  EXPECT_EQ(std::vector<int>{10}, deleted);
  ASSERT_EQ(1u, target.size());
  EXPECT_EQ(11, target[0]->id);
  // The count went from 1 to 2 when the target acquired the child, and back to 1 when the owner's
  // list died.
  EXPECT_EQ(1, target[0]->refcount_);
}

TEST_F(Containers, AppendEmptyChangesNothing) {
  ObjVector<Counted> list, empty;
  Counted* a = new Counted(1);
  list.add(a);
  list.append(empty);
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ(1, a->refcount_);
}

TEST_F(Containers, AppendToItselfDoublesTheList) {
  ObjVector<Counted> list;
  for (int i = 0; i < 3; ++i) list.add(new Counted(i));
  // The source grows while it is being read, so exactly its first three elements must be appended,
  // even if the storage moves.
  list.append(list);
  ASSERT_EQ(6u, list.size());
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(static_cast<int>(i % 3), list[i]->id);
    EXPECT_EQ(2, list[i]->refcount_);
  }
  // The first three slots lower each count from 2 to 1 and the last three from 1 to 0, so each id
  // is logged once.
  list.clear();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), deleted);
}

TEST_F(Containers, AppendAcceptsListsOfDerivedObjects) {
  ObjVector<Counted> base;
  ObjVector<Derived> derived;
  derived.add(new Derived(7));
  base.append(derived);
  EXPECT_EQ(7, base[0]->id);
  EXPECT_EQ(2, base[0]->refcount_);
}

TEST_F(Containers, CopyConstructionAcquiresEveryElement) {
  ObjVector<Counted> list;
  list.add(new Counted(1));
  {
    ObjVector<Counted> copy(list);
    EXPECT_EQ(2, list[0]->refcount_);
  }
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(1, list[0]->refcount_);
}

TEST_F(Containers, DeletingAnOwnerReleasesItsList) {
  {
    ObjVector<Counted> list;
    Owner* owner = new Owner(1);
    owner->children.add(new Counted(2));
    owner->children.add(new Counted(3));
    list.add(owner);
  }
  EXPECT_EQ((std::vector<int>{2, 3, 1}), deleted);  // members go before the base records
}

TEST_F(Containers, CopiedObjectStartsWithCountZero) {
  Counted original(1);
  original.refcount_ = 5;
  // A copied count of 5 would stand for holders that the new object does not have, and it would
  // outlive its real ones.
  Counted copy(original);
  EXPECT_EQ(0, copy.refcount_);
  copy.refcount_ = 2;
  copy = original;
  EXPECT_EQ(2, copy.refcount_);  // assignment leaves the holders alone
}

TEST_F(Containers, ExplicitHolderKeepsObjectAlive) {
  Counted* obj = new Counted(4);
  // Counts the test itself as a holder: 1 here, 2 in the list, 1 after the block. Without it the
  // block's end would delete the object and the later Release would use freed memory.
  obj->AddRef();
  {
    ObjVector<Counted> list;
    list.add(obj);
  }
  EXPECT_TRUE(deleted.empty());
  Object::Release(obj);
  EXPECT_EQ(std::vector<int>{4}, deleted);
}

TEST(ArrVectorTest, TuplesFollowEachOther) {
  ArrVector<int> list(3);
  const int a[3] = {1, 2, 3};
  const int b[3] = {-4, 5, -6};
  list.add(a);
  list.add(b);
  EXPECT_EQ(2u, list.size());
  EXPECT_EQ(6u, list.values().size());
  // Tuples lie end to end in one array, so with width 3 tuple 1 starts at value 3 and its last
  // number is value 5.
  EXPECT_EQ(&list.values()[3], list[1]);
  EXPECT_EQ(-4, list[1][0]);
  EXPECT_EQ(-6, list[1][2]);
}

TEST(ContainerDeath, AddNull) {
  ObjVector<Counted> list;
  EXPECT_DEATH(list.add(nullptr), AssertMessage("add", "include/base/Vector", 92, "item != NULL"));
}

TEST(ContainerDeath, RemoveOutOfRange) {
  // The statement runs in a child process, so the list is built and lost there. Index 1 equals the
  // size, the smallest index out of range.
  EXPECT_DEATH(
      {
        ObjVector<Counted> list;
        list.add(new Counted(1));
        list.remove(1);
      },
      AssertMessage("remove", "include/base/Vector", 110, "i < v.size()"));
}

}  // namespace
