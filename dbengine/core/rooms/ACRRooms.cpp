#include "dbengine/core/rooms/ACRRooms.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

// Watched: a heap block of exactly Bytes, zeroed, on the boundary a mapping would have.
uint8_t *HeapRoom(std::size_t Bytes) {
  void *p = nullptr;
  const std::size_t align = Bytes >= ACRHugePage ? ACRHugePage : PageSize();
  if (::posix_memalign(&p, align, Bytes) != 0) return nullptr;
  std::memset(p, 0, Bytes);
  return static_cast<uint8_t *>(p);
}

uint8_t *MapBytes(std::size_t Bytes, int Extra) {
  void *p = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | Extra, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

} // namespace

std::size_t ACRRoomBytes(std::size_t Bytes, unsigned Flags) {
  Bytes = std::max<std::size_t>(Bytes, 1);
  return Bytes < ACRHugePage || (Flags & rfTailInPages) ? (Bytes + PageSize() - 1) / PageSize() * PageSize()
                                                        : (Bytes + ACRHugePage - 1) / ACRHugePage * ACRHugePage;
}

uint8_t *ACRMapRoom(std::size_t Bytes, unsigned Flags) {
  Bytes = std::max<std::size_t>(Bytes, 1);
  if constexpr (ACRRoomsWatched) return HeapRoom(Bytes);
  const std::size_t room = ACRRoomBytes(Bytes, Flags);
  if (room < ACRHugePage || !(Flags & rfHuge)) return MapBytes(room, (Flags & rfPopulate) ? MAP_POPULATE : 0);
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
  return at;
}

void ACRFreeRoom(void *P, std::size_t Bytes, unsigned Flags) {
  if (!P) return;
  if constexpr (ACRRoomsWatched) std::free(P);
  else ::munmap(P, ACRRoomBytes(Bytes, Flags));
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
  if constexpr (ACRRoomsWatched) std::memset(FData + FReleased, 0, end - FReleased);
  else ::madvise(FData + FReleased, end - FReleased, MADV_DONTNEED);
  FReleased = end;
}

// ---- TACRRoom -----------------------------------------------------------------------------------

TACRRoom::~TACRRoom() { ACRFreeRoom(FData, FBytes, 0); }

void *TACRRoom::Reserve(std::size_t Bytes) {
  if (ACRRoomsWatched ? Bytes == FBytes && FData : Bytes <= FBytes) return FData;
  ACRFreeRoom(FData, FBytes, 0);
  FData = nullptr;
  FBytes = 0;
  constexpr std::size_t MB = std::size_t{1} << 20;
  const std::size_t bytes = ACRRoomsWatched ? std::max<std::size_t>(Bytes, 1)
                                            : (std::max<std::size_t>(Bytes, 1) + Bytes / 4 + MB - 1) / MB * MB;
  FData = ACRMapRoom(bytes, 0);
  if (!FData) throw std::bad_alloc();
  FBytes = bytes;
  return FData;
}
