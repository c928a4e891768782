// A read-only memory stream only points at its bytes, so it cannot be made over a temporary
// string that would be gone before the stream is read.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/rtl/Streams.h"

static_assert(!std::is_constructible_v<TReadOnlyMemoryStream, std::string &&>);
static_assert(std::is_constructible_v<TReadOnlyMemoryStream, const std::string &>);

TEST(ReadOnlyMemoryStream, ReadsTheBytesItPointsAt) {
  const std::string bytes = "abc";
  TReadOnlyMemoryStream s(bytes);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.ReadBytes(3), "abc");
}
