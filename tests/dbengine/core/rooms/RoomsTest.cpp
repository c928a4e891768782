#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/rooms/ACRWorkers.h"

namespace {

// A CPU set of Cpus.
cpu_set_t CpuSet(std::initializer_list<int> Cpus) {
  cpu_set_t s;
  CPU_ZERO(&s);
  for (int c : Cpus) CPU_SET(c, &s);
  return s;
}

// The workers a CPU set allowed gives, at most Max.
struct TWorkersCase {
  cpu_set_t Allowed;
  int32_t Max, Workers;
};

using TWatchedShelf = TACRBlockShelf<48, 4>;

} // namespace

// The workers are as many as the CPUs the process may use (its affinity), at least one and at
// most the cap.
TEST(ACRWorkers, AsManyAsTheCpusTheProcessMayUse) {
  const TWorkersCase cases[] = {
      {CpuSet({}), 8, 1},           {CpuSet({0}), 8, 1},          {CpuSet({2, 3}), 8, 2},
      {CpuSet({0, 1, 2, 3}), 8, 4}, {CpuSet({0, 1, 2, 3}), 2, 2}, {CpuSet({0, 5, 9, 11, 13, 17, 20, 31, 40, 63}), 8, 8},
      {CpuSet({4, 5, 6}), 0, 1},
  };
  for (const TWorkersCase &c : cases) EXPECT_EQ(ACRWorkersFor(c.Allowed, c.Max), c.Workers);
  // This thread pinned to one CPU gets one worker; its own set back, as many as it holds.
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  const int cpu = [&] {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &own)) return c;
    return 0;
  }();
  const cpu_set_t one = CpuSet({cpu});
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(ACRWorkers(8), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
  EXPECT_EQ(ACRWorkers(64), std::min(CPU_COUNT(&own), 64));
}

// A room of 2 MB or more starts on a 2 MB boundary (smaller ones on a page), reads and writes
// whole, and gives back the pages before a place.
TEST(ACRPageBuffer, LargeRoomsStartOnAHugePageBoundary) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{100000}, std::size_t{2} << 20, (std::size_t{3} << 20) + 1, std::size_t{9} << 20}) {
    TACRPageBuffer b(size);
    ASSERT_EQ(b.Size(), size);
    const auto at = reinterpret_cast<uintptr_t>(b.Data());
    EXPECT_EQ(at % (size >= (std::size_t{2} << 20) ? std::size_t{2} << 20 : page), 0u) << size;
    EXPECT_TRUE(std::all_of(b.Data(), b.Data() + size, [](uint8_t c) { return c == 0; })) << size;
    std::memset(b.Data(), 0x5A, size);
    b.ReleaseBefore(size / 2);
    EXPECT_EQ(b.Released(), size / 2 / page * page) << size;
    EXPECT_EQ(b.Data()[size - 1], 0x5A) << size;
    TACRPageBuffer moved(std::move(b));
    EXPECT_EQ(moved.Data()[size - 1], 0x5A) << size;
  }
}

// Rooms of pages of every size (large ones asked for in huge pages and mapped in at once) come
// zeroed and writable and give back the whole pages before a place (those read as zeros again,
// the rest keeps its bytes); a heap block prefaulted for writing (huge pages asked for inside)
// keeps its bytes.
TEST(ACRPageBuffer, RoomsOfEverySizeAreZeroedWritableAndGiveBackTheirPages) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{1} << 20, (std::size_t{4} << 20) - 1,
                                 std::size_t{4} << 20, (std::size_t{9} << 20) + 123}) {
    SCOPED_TRACE(size);
    TACRPageBuffer room(size);
    ASSERT_EQ(room.Size(), size);
    uint8_t *p = room.Data();
    bool zero = true;
    for (std::size_t i = 0; i < size; ++i) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
    for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::size_t half = size / 2;
    room.ReleaseBefore(half);
    const std::size_t gone = room.Released();
    EXPECT_LE(gone, half);
    EXPECT_GT(gone + 4096, half);
    bool kept = true;
    for (std::size_t i = 0; i < size; ++i) kept = kept && p[i] == (i < gone ? 0 : static_cast<uint8_t>(i * 7 + 1));
    EXPECT_TRUE(kept);
  }
  // Bytes already in the block stay; written afterwards, it holds the new ones.
  std::vector<uint8_t> block((std::size_t{6} << 20) + 77);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 251);
  ACRPrefaultForWrite(block.data() + 3, block.size() - 3);
  bool same = true;
  for (std::size_t i = 0; i < block.size(); ++i) same = same && block[i] == static_cast<uint8_t>(i % 251);
  EXPECT_TRUE(same);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 13);
  for (std::size_t i = 0; i < block.size(); ++i) same = same && block[i] == static_cast<uint8_t>(i % 13);
  EXPECT_TRUE(same);
}

// A work room keeps its memory while what is asked for fits (a quarter more than asked, in whole
// MB), and takes a new one when more is asked for; watched, it is exactly what is asked for.
TEST(ACRRoom, KeptWhileLargeEnoughExactWhenWatched) {
  TACRRoom room;
  auto *first = room.Reserve<uint8_t>(3 << 20);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, 3 << 20);
  if (ACRRoomsWatched) {
    EXPECT_EQ(room.Capacity(), std::size_t{3} << 20);
  } else {
    EXPECT_EQ(room.Capacity(), std::size_t{4} << 20);
    EXPECT_EQ(room.Reserve<uint8_t>(1 << 20), first);
    EXPECT_EQ(room.Reserve<uint8_t>(4 << 20), first);
  }
  auto *larger = room.Reserve<uint8_t>(5 << 20);
  std::memset(larger, 2, 5 << 20);
  EXPECT_EQ(room.Data(), larger);
  EXPECT_GE(room.Capacity(), std::size_t{5} << 20);
}

// Built with AddressSanitizer, every room and shelf is a heap block of what is asked for: a
// write just past it, or a use of a shelved block after it is freed, is reported.
TEST(ACRRoomsWatched, AWritePastARoomOrAUseAfterFreeIsReported) {
  if (!ACRRoomsWatched) GTEST_SKIP() << "rooms are watched only in a sanitizer build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TACRRoom room;
        room.Reserve<uint8_t>(1 << 20);
        static_cast<volatile uint8_t *>(room.Reserve<uint8_t>(1000))[1000] = 1;
      },
      "heap-buffer-overflow");
  EXPECT_DEATH(
      {
        TACRPageBuffer buffer(5000);
        static_cast<volatile uint8_t *>(buffer.Data())[5000] = 1;
      },
      "heap-buffer-overflow");
  EXPECT_DEATH(
      {
        auto *p = static_cast<volatile uint8_t *>(TWatchedShelf::Take(48));
        TWatchedShelf::Put(const_cast<uint8_t *>(p), 48);
        p[0] = 1;
      },
      "heap-use-after-free");
}

// A shelf keeps up to its capacity of freed blocks of its size for the thread and gives them
// back in turn; blocks of another size pass through. Watched, nothing is kept.
TEST(ACRBlockShelf, KeepsFreedBlocksOfItsSizeUpToItsCapacity) {
  using TShelf = TACRBlockShelf<40, 2>;
  void *a = TShelf::Take(40), *b = TShelf::Take(40), *c = TShelf::Take(40), *other = TShelf::Take(24);
  TShelf::Put(a, 40);
  TShelf::Put(b, 40);
  TShelf::Put(c, 40);
  TShelf::Put(other, 24);
  EXPECT_EQ(TShelf::Shelved(), ACRRoomsWatched ? 0 : 2);
  void *again = TShelf::Take(40);
  if (!ACRRoomsWatched) EXPECT_EQ(again, b);
  TShelf::Put(again, 40);
}
