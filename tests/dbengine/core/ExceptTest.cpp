// Tests that the engine's errors carry their native code in the message.
#include <gtest/gtest.h>

#include "dbengine/core/base/ACRExcept.h"

// The expected texts show that the two creators pad the code in different ways. CreateNative pads
// to five digits with zeros (1 gives 00001). CreateNativeFmt pads with spaces (2156 gives one
// space, 1 gives four).
TEST(EACRException, NativeCodeIsAppendedInBothForms) {
  struct Case {
    EACRException E;
    int32_t Code;
    const char *Text;
  } cases[] = {
      {EACRException::CreateNative(1, "Invalid pointer"), 1, "Invalid pointer - Native error: 00001"},
      {EACRException::CreateNative(30137, "Memory overrun detected"), 30137,
       "Memory overrun detected - Native error: 30137"},
      {EACRException::CreateNativeFmt(2156, {"x", 3, 7}, "Field name expected, but '%s' found at line %d, column %d"),
       2156, "Field name expected, but 'x' found at line 3, column 7 - Native error:  2156"},
      {EACRException::CreateNativeFmt(30044, {}, "Fixed text"), 30044, "Fixed text - Native error: 30044"},
      // A "%d" in an unformatted message stays.
      {EACRException::CreateNative(10001, "Value %d"), 10001, "Value %d - Native error: 10001"},
      {EACRException::CreateNativeFmt(10394, {int64_t{5000000000}, 3}, "Invalid bit no = %d, number of bits = %d"),
       10394, "Invalid bit no = 5000000000, number of bits = 3 - Native error: 10394"},
      // Arguments that do not fit the format keep the format text.
      {EACRException::CreateNativeFmt(10001, {"text"}, "Value %d"), 10001,
       "Value %d Arguments are invalid! - Native error: 10001"},
      {EACRException::CreateNativeFmt(1, {3}, "Line %d, column %d"), 1,
       "Line %d, column %d Arguments are invalid! - Native error:     1"},
  };
  // Each case checks both the stored code and the whole message, so any change to the separator,
  // padding or argument formatting shows up here.
  for (const auto &c : cases) {
    EXPECT_EQ(c.E.NativeError, c.Code);
    EXPECT_EQ(c.E.Message(), c.Text);
  }
}

TEST(EACRException, RaiseHelpersThrowTheEngineError) {
  try {
    RaiseACRFmt(10413, {3, 2}, "Invalid item number - ItemNo = %d, ItemCount = %d");
    // Reached only if RaiseACRFmt returns without throwing.
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 10413);
    // what() returns the same full text that Message() builds: the formatted arguments, then the
    // appended code.
    EXPECT_STREQ(E.what(), "Invalid item number - ItemNo = 3, ItemCount = 2 - Native error: 10413");
  }
  // EXPECT_THROW with Exception passes for an error of that type or of any type derived from it.
  EXPECT_THROW(RaiseACR(10399, "Nil pointer occured"), Exception);
}
