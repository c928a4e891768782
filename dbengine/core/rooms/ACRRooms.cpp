#include "dbengine/core/rooms/ACRRooms.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    uint8_t *p = MapBytes(room, (Flags & rfPopulate) ? MAP_POPULATE : 0);
    if (p) FM_ROOMS_POISON(p + Bytes, room - Bytes);
    return p;
  }
  // Room for the boundary; what lies before and after the aligned room goes back at once.
  uint8_t *raw = MapBytes(room + ACRHugePage, 0);
  if (!raw) return nullptr;
  auto *at =
      reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw) + ACRHugePage - 1) / ACRHugePage * ACRHugePage);
  if (at > raw) ::munmap(raw, static_cast<std::size_t>(at - raw));
  if (const auto tail = static_cast<std::size_t>(raw + room + ACRHugePage - (at + room)); tail > 0)
    ::munmap(at + room, tail);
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
  // The pages may be mapped again for anything: none stays poisoned.
  FM_ROOMS_UNPOISON(P, room);
  ::munmap(P, room);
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
