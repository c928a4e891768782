// Tests of the dataset layer's error, the number set and component ownership.
#include <gtest/gtest.h>

#include <memory>

#include "platform/dataset/DB.h"
#include "platform/vclstream/Classes.h"

namespace {

// DatabaseError always raises EDatabaseError. Its message gets a "Name: " prefix only when the
// component has a name; an unnamed component and nullptr both give the bare message.
TEST(DatabaseError, NamesTheComponentWhenItHasAName) {
  TComponent Named, Unnamed;
  Named.SetName("Session1");
  struct TCase {
    const TComponent *Component;
    const char *Expected;
  };
  for (const TCase &C : {TCase{&Named, "Session1: Session name missing"}, TCase{&Unnamed, "Session name missing"},
                         TCase{nullptr, "Session name missing"}}) {
    try {
      DatabaseError("Session name missing", C.Component);
      FAIL() << "nothing raised";
    } catch (const EDatabaseError &E) {
      EXPECT_EQ(C.Expected, E.Message());
    }
  }
}

// OpenBit returns the lowest clear index, which is the size when all bits are set. Get past the
// end reads false, clearing past the end leaves Size at 3, and a negative index raises
// ERangeError.
TEST(TBits, LowestFreeNumberIsReused) {
  TBits B;
  EXPECT_EQ(0, B.OpenBit());
  B.Set(0, true);
  B.Set(1, true);
  B.Set(2, true);
  EXPECT_EQ(3, B.OpenBit());
  B.Set(1, false);
  EXPECT_EQ(1, B.OpenBit());
  EXPECT_FALSE(B.Get(1));
  EXPECT_TRUE(B.Get(2));
  EXPECT_FALSE(B.Get(100)); // past the end
  B.Set(100, false);        // clearing past the end does not grow
  EXPECT_EQ(3, B.Size());
  EXPECT_THROW(B.Set(-1, true), ERangeError);
}

// RemoveComponent returns nullptr for a component it does not own; for its own child it hands back
// the unique_ptr and clears Owner.
TEST(TComponent, RemoveComponentHandsOwnershipBack) {
  TComponent Owner;
  TComponent &Child = Owner.InsertComponent(std::make_unique<TComponent>());
  EXPECT_EQ(&Owner, Child.Owner());
  TComponent Stranger;
  EXPECT_EQ(nullptr, Owner.RemoveComponent(Stranger));
  std::unique_ptr<TComponent> Back = Owner.RemoveComponent(Child);
  ASSERT_EQ(&Child, Back.get());
  EXPECT_EQ(nullptr, Back->Owner());
  EXPECT_EQ(0, Owner.ComponentCount());
}

} // namespace
