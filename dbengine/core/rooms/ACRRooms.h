#pragma once
// The engine's rooms: memory taken outside the C heap's arenas (anonymous mappings), in huge
// pages where it is large, for the compressors' work areas, the decoded bodies and the model
// blocks. Every such room is made here, so that a sanitizer build can watch them all: with
// AddressSanitizer (ACRRoomsWatched) every room and every block shelf (ACRBlockShelf.h) is a
// plain heap block of exactly the size asked for, freed when given back, so that a read or
// write past what was asked for, or after it was given back, is reported.
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define FM_ROOMS_WATCHED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FM_ROOMS_WATCHED 1
#endif
#endif
#ifndef FM_ROOMS_WATCHED
#define FM_ROOMS_WATCHED 0
#endif

// True when rooms and shelves are plain heap blocks a sanitizer watches (see above).
inline constexpr bool ACRRoomsWatched = FM_ROOMS_WATCHED != 0;

inline constexpr std::size_t ACRHugePage = std::size_t{2} << 20;

enum : unsigned {
  // From 2 MB on the room starts on a 2 MB boundary and is asked for in huge pages: one fault per
  // 2 MB written instead of 512, which a virtual machine makes far cheaper.
  rfHuge = 1,
  // Mapped in at once (one call instead of a fault per page), for rooms written right away.
  rfPopulate = 2,
  // Whole small pages past the last whole 2 MB (a room whose tail past what is asked for is
  // never written: a work area's).
  rfTailInPages = 4,
};

// A room of Bytes (at least 1), zeroed, page-aligned; rfHuge and rfPopulate as above. nullptr
// when it cannot be had. ACRFreeRoom gives it back whole, with the Bytes and Flags it was asked
// for.
uint8_t *ACRMapRoom(std::size_t Bytes, unsigned Flags);
void ACRFreeRoom(void *P, std::size_t Bytes, unsigned Flags);
// The bytes a room of Bytes takes: whole pages, whole huge pages from 2 MB on (the last huge
// page in small pages would cost more than the memory it saves) unless rfTailInPages.
std::size_t ACRRoomBytes(std::size_t Bytes, unsigned Flags);

// Maps in the whole pages inside Bytes at P for writing, in one call instead of a fault per
// page, for a large block that is about to be filled whole; its whole 2 MB spans are asked for
// as huge pages first. The block keeps its bytes. Only a hint: when the system cannot, the pages
// come one fault at a time as they are written.
void ACRPrefaultForWrite(void *P, std::size_t Bytes);
// Asks for the whole 2 MB spans inside Bytes at P as huge pages (nothing is mapped in): a block
// written once from start to end then takes a fault per 2 MB instead of one per page.
void ACRAdviseHugePages(void *P, std::size_t Bytes);

// Bytes in a room of their own whose whole pages inside a range can be given back to the system
// while the rest stays. From 2 MB on the room starts on a 2 MB boundary and is whole huge pages
// where the system gives them; it is mapped in at once.
class TACRPageBuffer {
public:
  TACRPageBuffer() = default;
  // Raises std::bad_alloc when the room cannot be had.
  explicit TACRPageBuffer(std::size_t Size);
  ~TACRPageBuffer();
  TACRPageBuffer(TACRPageBuffer &&Other) noexcept;
  TACRPageBuffer &operator=(TACRPageBuffer &&Other) noexcept;
  TACRPageBuffer(const TACRPageBuffer &) = delete;
  TACRPageBuffer &operator=(const TACRPageBuffer &) = delete;

  uint8_t *Data() const { return FData; }
  std::size_t Size() const { return FSize; }
  // Gives back every whole page before To (the bytes there read as zeros afterwards).
  void ReleaseBefore(std::size_t To);
  // Bytes given back so far (whole pages from the start).
  std::size_t Released() const { return FReleased; }

private:
  uint8_t *FData = nullptr;
  std::size_t FSize = 0, FReleased = 0;
};

// A work room used again and again by one worker (a compressor's block, its sort's arrays),
// given back whole when it ends: the C heap would keep a thread's freed blocks resident in that
// thread's arena after it ends. Reserve keeps the room when it is large enough, else maps a new
// one a quarter larger (the contents are not kept), so that blocks a little larger than the last
// do not map a new room (every page of which would be faulted in again); pages never touched cost
// nothing. Watched, the room is exactly the size asked for each time. Throws std::bad_alloc when
// nothing can be had.
class TACRRoom {
public:
  TACRRoom() = default;
  TACRRoom(const TACRRoom &) = delete;
  TACRRoom &operator=(const TACRRoom &) = delete;
  ~TACRRoom();
  void *Reserve(std::size_t Bytes);
  template <class T>
  T *Reserve(std::size_t Count) {
    return static_cast<T *>(Reserve(Count * sizeof(T)));
  }
  // The room reserved last.
  void *Data() const { return FData; }
  // The bytes the room holds (mapped, or asked for when watched).
  std::size_t Capacity() const { return FBytes; }

private:
  void *FData = nullptr;
  std::size_t FBytes = 0;
};
