#pragma once
// The engine's rooms: memory taken outside the C heap's arenas (anonymous mappings), in huge
// pages where it is large, for the compressors' work areas, the decoded bodies and the model
// blocks. Every such room is made here, so that a sanitizer build can watch them all: built with
// AddressSanitizer (ACRRoomsWatched) the rooms are the same, and what must not be touched is
// poisoned (FM_ROOMS_POISON): a room's bytes past the size asked for, a guard page right before
// and after each room (also without access), a block while it sits on a shelf (ACRBlockShelf.h)
// or is kept idle for its next use. A read or write there is reported; what is handed out is
// unpoisoned first. A room given back is unmapped, watched only after a while: its pages go at
// once, but its address stays reserved and poisoned until later rooms push it out (oldest
// first, up to 64 MB), so that a touch through a stale pointer is reported rather than landing
// in a room mapped again at the same place. Nothing of this costs anything in other builds.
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

// True when a sanitizer watches the rooms and shelves (see above).
inline constexpr bool ACRRoomsWatched = FM_ROOMS_WATCHED != 0;

// Bytes at P that must not be touched (poisoned) or may be again (unpoisoned), and whether the
// byte at P is poisoned; nothing (never) without AddressSanitizer. A region is poisoned from its
// first byte; the 8 bytes its end falls within stay usable when the bytes after it are in use
// (the sanitizer marks 8 bytes at a time).
#if FM_ROOMS_WATCHED
#include <sanitizer/asan_interface.h>
#define FM_ROOMS_POISON(P, Bytes) __asan_poison_memory_region((P), (Bytes))
#define FM_ROOMS_UNPOISON(P, Bytes) __asan_unpoison_memory_region((P), (Bytes))
#define FM_ROOMS_POISONED(P) (__asan_address_is_poisoned(P) != 0)
#else
#define FM_ROOMS_POISON(P, Bytes) ((void)(P), (void)(Bytes))
#define FM_ROOMS_UNPOISON(P, Bytes) ((void)(P), (void)(Bytes))
#define FM_ROOMS_POISONED(P) ((void)(P), false)
#endif

// The rooms' invariants, checked in a sanitizer build and wherever asserts are on: a broken one
// names What on the standard error and aborts.
#if FM_ROOMS_WATCHED || !defined(NDEBUG)
#define FM_ROOMS_CHECK(Cond, What) ((Cond) ? (void)0 : ACRRoomsBroken(What))
#else
#define FM_ROOMS_CHECK(Cond, What) ((void)0)
#endif
[[noreturn]] void ACRRoomsBroken(const char *What);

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

// A room of Bytes (at least 1), zeroed, page-aligned; rfHuge and rfPopulate as above (watched,
// its bytes past Bytes and its guards poisoned). nullptr when it cannot be had. ACRFreeRoom gives
// it back whole, with the Bytes and Flags it was asked for.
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
// nothing. Watched, the bytes past those asked for last are poisoned. Throws std::bad_alloc when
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
  // The bytes the room holds (mapped).
  std::size_t Capacity() const { return FBytes; }

private:
  void *FData = nullptr;
  std::size_t FBytes = 0;
};
