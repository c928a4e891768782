// Tests of the guarded allocator: block layout and sizes, the guard codes, reallocation, the
// memory limit and unaligned access.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"

namespace {

// Runs F and returns the engine error it raised (code 0 when none).
template <class F>
EACRException Raised(F &&Fn) {
  try {
    Fn();
  } catch (const EACRException &E) {
    return E;
  }
  return EACRException::CreateNative(0, "none");
}

} // namespace

TEST(MemoryManager, BlockLayoutAndSizes) {
  void *p = MemoryManager.GetMem(1);
  EXPECT_EQ(MemoryManager.GetMemSize(p), 1);
  const auto *b = static_cast<const uint8_t *>(p);
  // Packed header right before the data, tail right after it.
  EXPECT_EQ(ACRLoad<int32_t>(b - 9), 1);
  EXPECT_EQ(b[-5], 2); // method byte: every block is obtained with method 2
  EXPECT_EQ(ACRLoad<uint32_t>(b - 4), 0xACCACCACu);
  EXPECT_EQ(ACRLoad<uint32_t>(b + 1), 0xACCEACCEu);
  EXPECT_EQ(MemoryManager.GetMemSize(nullptr), 0);
  MemoryManager.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);

  auto *z = static_cast<uint8_t *>(MemoryManager.AllocMem(1000));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(z[i], 0) << i;
  MemoryManager.FreeAndNillMem(z);

  for (int32_t size : {1, 726, 64500, 2147483647}) EXPECT_EQ(SelectGetMemMethod(size), TACRGetMemMethod::GlobalAlloc);
}

TEST(MemoryManager, GuardCodes) {
  // Size 0, negative sizes and sizes beyond the int32 block range.
  EXPECT_EQ(Raised([] { MemoryManager.GetMem(0); }).NativeError, 30286);
  EXPECT_EQ(Raised([] { MemoryManager.GetMem(0); }).Message(), "Cannot alocate 0 bytes - Native error: 30286");
  EXPECT_EQ(Raised([] { MemoryManager.GetMem(-5); }).NativeError, 30015);
  auto huge = Raised([] { MemoryManager.GetMem(std::numeric_limits<int32_t>::max() - 5); });
  EXPECT_EQ(huge.NativeError, 30015);
  EXPECT_EQ(huge.Message().rfind("GetMem error: ", 0), 0u);

  // Overrun: one byte past the data, then free: released, nil, 30137.
  const int64_t before = MemoryManager.BytesInUse();
  void *p = MemoryManager.GetMem(16);
  static_cast<uint8_t *>(p)[16] = 0;
  EXPECT_EQ(Raised([&] { MemoryManager.FreeAndNillMem(p); }).NativeError, 30137);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(MemoryManager.BytesInUse(), before);

  // A foreign block: refused, the variable keeps its value.
  alignas(16) uint8_t foreign[32] = {};
  void *f = foreign + 16;
  EXPECT_EQ(Raised([&] { MemoryManager.FreeAndNillMem(f); }).NativeError, 30001);
  EXPECT_EQ(f, foreign + 16);
  EXPECT_EQ(Raised([&] { MemoryManager.GetMemSize(f); }).NativeError, 30005);
  auto r = Raised([&] { MemoryManager.ReallocMem(f, 10); });
  EXPECT_EQ(r.NativeError, 30014);
  EXPECT_NE(r.Message().find("Invalid pointer - Native error: 30002"), std::string::npos);

  // Double free: the second free sees a released block as foreign and a nil variable.
  void *q = MemoryManager.GetMem(8);
  MemoryManager.FreeAndNillMem(q);
  EXPECT_EQ(Raised([&] { MemoryManager.FreeAndNillMem(q); }).NativeError, 30001);
}

TEST(MemoryManager, ReallocKeepsContentAndZeroFills) {
  char *p = static_cast<char *>(MemoryManager.GetMem(10));
  std::memcpy(p, "0123456789", 10);
  MemoryManager.ReallocMemZero(p, 20);
  EXPECT_EQ(MemoryManager.GetMemSize(p), 20);
  EXPECT_EQ(std::string(p, 10), "0123456789");
  EXPECT_EQ(std::string(p + 10, 10), std::string(10, '\0'));
  MemoryManager.ReallocMem(p, 4);
  EXPECT_EQ(std::string(p, 4), "0123");

  // A new size of 0 is refused and leaves the block alone.
  auto e = Raised([&] { MemoryManager.ReallocMem(p, 0); });
  EXPECT_EQ(e.NativeError, 30014);
  EXPECT_NE(e.Message().find("Cannot alocate 0 bytes"), std::string::npos);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemoryManager.GetMemSize(p), 4);

  // An overrun block: released, the variable nil, 30137 inside 30014.
  p[4] = 'x';
  e = Raised([&] { MemoryManager.ReallocMem(p, 100); });
  EXPECT_EQ(e.NativeError, 30014);
  EXPECT_NE(e.Message().find("Memory overrun detected - Native error: 30137"), std::string::npos);
  EXPECT_EQ(p, nullptr);
}

TEST(MemoryManager, LimitAndAccounting) {
  const int64_t base = MemoryManager.BytesInUse();
  void *a = MemoryManager.GetMem(100);
  EXPECT_EQ(MemoryManager.BytesInUse(), base + 100);
  MemoryManager.ReallocMem(a, 300);
  EXPECT_EQ(MemoryManager.BytesInUse(), base + 300);
  MemoryManager.SetLimit(static_cast<int32_t>(base + 350));
  auto e = Raised([] { MemoryManager.GetMem(100); });
  MemoryManager.SetLimit(0);
  EXPECT_EQ(e.NativeError, 30004);
  EXPECT_NE(e.Message().find("Memory limit exceeded (Limit = "), std::string::npos);
  MemoryManager.FreeAndNillMem(a);
  EXPECT_EQ(MemoryManager.BytesInUse(), base);
  EXPECT_GT(MemoryManager.GetFreeMemory(), 0);
}

TEST(MemoryManager, MoveBytesOverlapsAndTypedAccessIsUnaligned) {
  char buf[] = "abcdefgh";
  MoveBytes(buf, buf + 1, 7);
  EXPECT_STREQ(buf, "aabcdefg");
  MoveBytes(buf + 1, buf, 7);
  EXPECT_STREQ(buf, "abcdefgg");

  TACRMemBlock block = ACRMakeBlock(64);
  for (int offset = 0; offset < 8; ++offset) {
    ACRStore<double>(block.get() + offset, 1.5 + offset);
    ACRStore<int64_t>(block.get() + 20 + offset, -7 - offset);
    EXPECT_EQ(ACRLoad<double>(block.get() + offset), 1.5 + offset);
    EXPECT_EQ(ACRLoad<int64_t>(block.get() + 20 + offset), -7 - offset);
  }
}
