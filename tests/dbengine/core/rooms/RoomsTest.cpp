#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dbengine/core/compress/ACRBZipPieces.h"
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

// Work areas from the heap, as the compressors keep them.
struct THeapAreas {
  static void *Get(std::size_t Size, std::size_t &Held) {
    Held = Size;
    return std::malloc(Size);
  }
  static void Put(void *Data, std::size_t) { std::free(Data); }
};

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
// MB), and takes a new one when more is asked for; what is asked for can be written whole each
// time (in the sanitizer build: nothing of it left poisoned from a smaller ask before).
TEST(ACRRoom, KeptWhileLargeEnough) {
  TACRRoom room;
  auto *first = room.Reserve<uint8_t>(3 << 20);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, 3 << 20);
  EXPECT_EQ(room.Capacity(), std::size_t{4} << 20);
  EXPECT_EQ(room.Reserve<uint8_t>(1000), first);
  std::memset(first, 2, 1000);
  EXPECT_EQ(room.Reserve<uint8_t>(4 << 20), first);
  std::memset(first, 3, 4 << 20);
  auto *larger = room.Reserve<uint8_t>(5 << 20);
  std::memset(larger, 4, 5 << 20);
  EXPECT_EQ(room.Data(), larger);
  EXPECT_GE(room.Capacity(), std::size_t{5} << 20);
}

// A touch that must be reported in the sanitizer build, and the words of the report.
struct TWatchedCase {
  const char *Name;
  void (*Touch)();
  const char *Report;
};

void ExpectEachReported(std::initializer_list<TWatchedCase> Cases) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TWatchedCase &c : Cases) EXPECT_DEATH(c.Touch(), c.Report) << c.Name;
}

// Built with AddressSanitizer, what is not handed out is poisoned: a touch of a room past what
// was asked for (a work room reused for less too), of a block on a shelf, of a kept work area
// not in use, is reported; a shelved block freed again and a room given back with another size
// than it was asked for stop the process.
TEST(ACRRoomsWatched, ATouchOfWhatIsNotHandedOutIsReported) {
  if (!ACRRoomsWatched) GTEST_SKIP() << "rooms are watched only in a sanitizer build";
  ExpectEachReported({
      {"past a work room",
       [] {
         TACRRoom room;
         static_cast<volatile uint8_t *>(room.Reserve<uint8_t>(1000))[1000] = 1;
       },
       "use-after-poison"},
      {"past a reused work room asked for less",
       [] {
         TACRRoom room;
         room.Reserve<uint8_t>(1 << 20);
         static_cast<volatile uint8_t *>(room.Reserve<uint8_t>(1000))[1000] = 1;
       },
       "use-after-poison"},
      {"past a page buffer",
       [] {
         TACRPageBuffer buffer(5000);
         static_cast<volatile uint8_t *>(buffer.Data())[5000] = 1;
       },
       "use-after-poison"},
      {"past a large room",
       [] {
         const std::size_t bytes = (std::size_t{3} << 20) + 5;
         uint8_t *room = ACRMapRoom(bytes, rfHuge);
         static_cast<volatile uint8_t *>(room)[bytes] = 1;
       },
       "use-after-poison"},
      {"a shelved block",
       [] {
         auto *p = static_cast<volatile uint8_t *>(TWatchedShelf::Take(48));
         TWatchedShelf::Put(const_cast<uint8_t *>(p), 48);
         p[47] = 1;
       },
       "use-after-poison"},
      {"a shelved block freed again",
       [] {
         void *p = TWatchedShelf::Take(48);
         TWatchedShelf::Put(p, 48);
         TWatchedShelf::Put(p, 48);
       },
       "a shelved block freed again"},
      {"a room given back with another size",
       [] {
         uint8_t *room = ACRMapRoom(5000, 0);
         ACRFreeRoom(room, 3000, 0);
       },
       "a room given back with another size than it was asked for"},
      {"a kept work area not in use",
       [] {
         TBZipWorkArena<THeapAreas> arena;
         auto *p = static_cast<volatile uint8_t *>(TBZipWorkArena<THeapAreas>::Alloc(&arena, 10, 100));
         TBZipWorkArena<THeapAreas>::Free(&arena, const_cast<uint8_t *>(p));
         p[0] = 1;
       },
       "use-after-poison"},
  });
}

// Built with AddressSanitizer, each room lies between two poisoned guard pages, and what was
// given back stays out of use for a while: a touch just past a room whose size is whole pages
// (small pages, or 2 MB as the chain reader's output chunks) or just before a room is reported,
// and so is a touch through a pointer to a room given back once a room of its size is mapped
// again, or to a shelved block once the shelf has handed out a block again. A room given back
// twice, or with fewer whole pages than it has, stops the process.
TEST(ACRRoomsWatched, TouchesAtBothEndsAndAfterReuseAreReported) {
  if (!ACRRoomsWatched) GTEST_SKIP() << "rooms are watched only in a sanitizer build";
  ExpectEachReported({
      // Each with a room of the same size mapped next to it (the system maps the later one
      // right below the earlier), where a touch past the end would land unguarded.
      {"past a room of whole pages",
       [] {
         const std::size_t bytes = 2 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
         ACRMapRoom(bytes, 0);
         static_cast<volatile uint8_t *>(ACRMapRoom(bytes, 0))[bytes] = 1;
       },
       "use-after-poison"},
      {"past a room of one huge page",
       [] {
         const std::size_t bytes = std::size_t{2} << 20;
         ACRMapRoom(bytes, rfHuge | rfPopulate);
         static_cast<volatile uint8_t *>(ACRMapRoom(bytes, rfHuge | rfPopulate))[bytes] = 1;
       },
       "use-after-poison"},
      {"before a room of whole pages",
       [] {
         const std::size_t bytes = 2 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
         auto *room = static_cast<volatile uint8_t *>(ACRMapRoom(bytes, 0));
         ACRMapRoom(bytes, 0);
         room[-1] = 1;
       },
       "use-after-poison"},
      {"before a large room",
       [] {
         const std::size_t bytes = (std::size_t{3} << 20) + 5;
         auto *room = static_cast<volatile uint8_t *>(ACRMapRoom(bytes, rfHuge));
         ACRMapRoom(bytes, rfHuge);
         room[-1] = 1;
       },
       "use-after-poison"},
      {"a room given back, one of its size mapped again",
       [] {
         auto *p = static_cast<volatile uint8_t *>(ACRMapRoom(5000, 0));
         ACRFreeRoom(const_cast<uint8_t *>(p), 5000, 0);
         ACRMapRoom(5000, 0);
         p[0] = 1;
       },
       "use-after-poison"},
      {"a shelved block, the shelf handing out a block again",
       [] {
         auto *p = static_cast<volatile uint8_t *>(TWatchedShelf::Take(48));
         TWatchedShelf::Put(const_cast<uint8_t *>(p), 48);
         TWatchedShelf::Take(48);
         p[0] = 1;
       },
       "use-after-poison"},
      {"a room given back twice",
       [] {
         uint8_t *room = ACRMapRoom(5000, 0);
         ACRFreeRoom(room, 5000, 0);
         ACRFreeRoom(room, 5000, 0);
       },
       "a room given back twice"},
      {"a room given back with fewer pages",
       [] {
         const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
         uint8_t *room = ACRMapRoom(3 * page, 0);
         ACRFreeRoom(room, 2 * page, 0);
       },
       "a room given back with another size than it was asked for"},
  });
}

// A shelf keeps up to its capacity of freed blocks of its size for the thread and gives them
// back in turn, the block freed last first (watched, the one that waited longest); blocks of
// another size pass through. A block taken again is whole to write.
TEST(ACRBlockShelf, KeepsFreedBlocksOfItsSizeUpToItsCapacity) {
  using TShelf = TACRBlockShelf<40, 2>;
  void *a = TShelf::Take(40), *b = TShelf::Take(40), *c = TShelf::Take(40), *other = TShelf::Take(24);
  TShelf::Put(a, 40);
  TShelf::Put(b, 40);
  TShelf::Put(c, 40);
  TShelf::Put(other, 24);
  EXPECT_EQ(TShelf::Shelved(), 2);
  void *again = TShelf::Take(40);
  EXPECT_EQ(TShelf::Shelved(), 1);
  // The block freed last; watched, one of the spares, which waited longer than those just freed.
  if (!ACRRoomsWatched) EXPECT_EQ(again, b);
  else EXPECT_TRUE(again != a && again != b);
  std::memset(again, 1, 40);
  TShelf::Put(again, 40);
  EXPECT_EQ(TShelf::Shelved(), 2);
}
