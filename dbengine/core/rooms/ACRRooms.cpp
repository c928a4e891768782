#include "dbengine/core/rooms/ACRRooms.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

std::size_t PageSize() {
  static const std::size_t Size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return Size;
}

uint8_t *MapBytes(std::size_t Bytes, int Extra) {
  void *p = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | Extra, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

#if FM_ROOMS_WATCHED
// Watched, every room lies between two guard pages: mapped without access and poisoned, so that
// a touch just before or past the room is reported even where its size is whole pages.
std::size_t GuardBytes() { return PageSize(); }

// Watched: a room of Bytes (whole pages) starting on a multiple of Align, between its guards.
uint8_t *MapGuarded(std::size_t Bytes, std::size_t Align, int Extra) {
  const std::size_t guard = GuardBytes(), span = Bytes + 2 * guard + (Align > PageSize() ? Align : 0);
  void *r = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (r == MAP_FAILED) return nullptr;
  auto *raw = static_cast<uint8_t *>(r);
  auto *at = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw + guard) + Align - 1) / Align * Align);
  if (at - guard > raw) ::munmap(raw, static_cast<std::size_t>(at - guard - raw));
  if (raw + span > at + Bytes + guard)
    ::munmap(at + Bytes + guard, static_cast<std::size_t>(raw + span - (at + Bytes + guard)));
  if (::mmap(at, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | Extra, -1, 0) == MAP_FAILED) {
    ::munmap(at - guard, Bytes + 2 * guard);
    return nullptr;
  }
  FM_ROOMS_POISON(at - guard, guard);
  FM_ROOMS_POISON(at + Bytes, guard);
  return at;
}

// Watched, rooms given back are kept out of use for a while, oldest first, up to this many bytes
// and rooms (the room given back last always stays): their pages go back to the system at once,
// but their addresses stay reserved, without access and poisoned, so that a touch through a
// stale pointer is reported instead of landing in a room mapped again at the same place.
constexpr std::size_t QuarantineBytes = std::size_t{64} << 20;
constexpr std::size_t QuarantineRooms = 256;

class TQuarantine {
public:
  void Keep(uint8_t *P, std::size_t Room) {
    std::lock_guard<std::mutex> g(FLock);
    for (std::size_t i = 0; i < FCount; ++i)
      FM_ROOMS_CHECK(FRooms[(FFirst + i) % QuarantineRooms].At != P, "a room given back twice");
    // The pages go; the address stays reserved (a mapping without access in its place).
    ::mmap(P, Room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    FM_ROOMS_POISON(P, Room);
    if (FCount == QuarantineRooms) Release();
    FRooms[(FFirst + FCount++) % QuarantineRooms] = {P, Room};
    FBytes += Room;
    while (FBytes > QuarantineBytes && FCount > 1) Release();
  }

private:
  struct TRoom {
    uint8_t *At;
    std::size_t Bytes;
  };
  // The oldest room goes back to the system with its guards; the pages may be mapped again for
  // anything, so none stays poisoned.
  void Release() {
    const TRoom r = FRooms[FFirst];
    FFirst = (FFirst + 1) % QuarantineRooms;
    --FCount;
    FBytes -= r.Bytes;
    const std::size_t guard = GuardBytes();
    FM_ROOMS_UNPOISON(r.At - guard, r.Bytes + 2 * guard);
    ::munmap(r.At - guard, r.Bytes + 2 * guard);
  }
  std::mutex FLock;
  TRoom FRooms[QuarantineRooms] = {};
  std::size_t FFirst = 0, FCount = 0, FBytes = 0;
};

// Never destroyed (rooms are given back until the process ends), and no heap block (the tests
// that count the heap blocks a statement makes run in the sanitizer build too).
TQuarantine &Quarantine() {
  alignas(TQuarantine) static unsigned char Storage[sizeof(TQuarantine)];
  static TQuarantine *Q = new (Storage) TQuarantine;
  return *Q;
}
#endif

} // namespace

void ACRRoomsBroken(const char *What) {
  std::fprintf(stderr, "rooms: %s\n", What);
#if FM_ROOMS_WATCHED
  __sanitizer_print_stack_trace();
#endif
  std::abort();
}

std::size_t ACRRoomBytes(std::size_t Bytes, unsigned Flags) {
  Bytes = std::max<std::size_t>(Bytes, 1);
  return Bytes < ACRHugePage || (Flags & rfTailInPages) ? (Bytes + PageSize() - 1) / PageSize() * PageSize()
                                                        : (Bytes + ACRHugePage - 1) / ACRHugePage * ACRHugePage;
}

uint8_t *ACRMapRoom(std::size_t Bytes, unsigned Flags) {
  Bytes = std::max<std::size_t>(Bytes, 1);
  const std::size_t room = ACRRoomBytes(Bytes, Flags);
  if (room < ACRHugePage || !(Flags & rfHuge)) {
    const int extra = (Flags & rfPopulate) ? MAP_POPULATE : 0;
#if FM_ROOMS_WATCHED
    uint8_t *p = MapGuarded(room, PageSize(), extra);
#else
    uint8_t *p = MapBytes(room, extra);
#endif
    if (p) FM_ROOMS_POISON(p + Bytes, room - Bytes);
    return p;
  }
#if FM_ROOMS_WATCHED
  uint8_t *at = MapGuarded(room, ACRHugePage, 0);
  if (!at) return nullptr;
#else
  // Room for the boundary; what lies before and after the aligned room goes back at once.
  uint8_t *raw = MapBytes(room + ACRHugePage, 0);
  if (!raw) return nullptr;
  auto *at =
      reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw) + ACRHugePage - 1) / ACRHugePage * ACRHugePage);
  if (at > raw) ::munmap(raw, static_cast<std::size_t>(at - raw));
  if (const auto tail = static_cast<std::size_t>(raw + room + ACRHugePage - (at + room)); tail > 0)
    ::munmap(at + room, tail);
#endif
  if (Flags & rfPopulate) ACRPrefaultForWrite(at, room);
  else ::madvise(at, room, MADV_HUGEPAGE);
  FM_ROOMS_POISON(at + Bytes, room - Bytes);
  return at;
}

void ACRFreeRoom(void *P, std::size_t Bytes, unsigned Flags) {
  if (!P) return;
  const std::size_t room = ACRRoomBytes(Bytes, Flags);
  [[maybe_unused]] const std::size_t asked = std::max<std::size_t>(Bytes, 1);
  FM_ROOMS_CHECK(reinterpret_cast<uintptr_t>(P) % PageSize() == 0, "a room given back that was not mapped here");
  // Watched, the bytes past those asked for are still poisoned, unless the room has none.
  FM_ROOMS_CHECK(!ACRRoomsWatched || asked >= room || FM_ROOMS_POISONED(static_cast<uint8_t *>(P) + asked),
                 "a room given back with another size than it was asked for");
#if FM_ROOMS_WATCHED
  // Its guards lie right before and after it.
  FM_ROOMS_CHECK(FM_ROOMS_POISONED(static_cast<uint8_t *>(P) - 1) &&
                     FM_ROOMS_POISONED(static_cast<uint8_t *>(P) + room),
                 "a room given back with another size than it was asked for");
  Quarantine().Keep(static_cast<uint8_t *>(P), room);
#else
  ::munmap(P, room);
#endif
}

void ACRPrefaultForWrite(void *P, std::size_t Bytes) {
  const auto page = static_cast<uintptr_t>(PageSize());
  const auto at = reinterpret_cast<uintptr_t>(P);
  const uintptr_t begin = (at + page - 1) / page * page, end = (at + Bytes) / page * page;
  if (!P || end <= begin) return;
  ACRAdviseHugePages(P, Bytes);
  ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
}

void ACRAdviseHugePages(void *P, std::size_t Bytes) {
  const auto at = reinterpret_cast<uintptr_t>(P);
  const uintptr_t hugeBegin = (at + ACRHugePage - 1) / ACRHugePage * ACRHugePage,
                  hugeEnd = (at + Bytes) / ACRHugePage * ACRHugePage;
  if (P && hugeEnd > hugeBegin) ::madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
}

// ---- TACRPageBuffer -----------------------------------------------------------------------------

TACRPageBuffer::TACRPageBuffer(std::size_t Size) : FSize(Size) {
  FData = ACRMapRoom(Size, rfHuge | rfPopulate);
  if (!FData) throw std::bad_alloc();
}

TACRPageBuffer::~TACRPageBuffer() { ACRFreeRoom(FData, FSize, rfHuge | rfPopulate); }

TACRPageBuffer::TACRPageBuffer(TACRPageBuffer &&Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)), FSize(std::exchange(Other.FSize, 0)),
      FReleased(std::exchange(Other.FReleased, 0)) {}

TACRPageBuffer &TACRPageBuffer::operator=(TACRPageBuffer &&Other) noexcept {
  if (this != &Other) {
    ACRFreeRoom(FData, FSize, rfHuge | rfPopulate);
    FData = std::exchange(Other.FData, nullptr);
    FSize = std::exchange(Other.FSize, 0);
    FReleased = std::exchange(Other.FReleased, 0);
  }
  return *this;
}

void TACRPageBuffer::ReleaseBefore(std::size_t To) {
  const std::size_t end = std::min(To, FSize) / PageSize() * PageSize();
  if (!FData || end <= FReleased) return;
  ::madvise(FData + FReleased, end - FReleased, MADV_DONTNEED);
  FReleased = end;
}

// ---- TACRRoom -----------------------------------------------------------------------------------

TACRRoom::~TACRRoom() { ACRFreeRoom(FData, FBytes, 0); }

void *TACRRoom::Reserve(std::size_t Bytes) {
  if (Bytes > FBytes) {
    ACRFreeRoom(FData, FBytes, 0);
    FData = nullptr;
    FBytes = 0;
    constexpr std::size_t MB = std::size_t{1} << 20;
    const std::size_t bytes = (std::max<std::size_t>(Bytes, 1) + Bytes / 4 + MB - 1) / MB * MB;
    FData = ACRMapRoom(bytes, 0);
    if (!FData) throw std::bad_alloc();
    FBytes = bytes;
  }
  // What a caller asked for before may have been more or less than now.
  FM_ROOMS_UNPOISON(FData, Bytes);
  FM_ROOMS_POISON(static_cast<uint8_t *>(FData) + Bytes, FBytes - Bytes);
  return FData;
}
