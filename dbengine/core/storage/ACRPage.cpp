// Numbered pages and their managers: a cache of clean pages shared by sessions, each session's
// changed pages kept apart until commit or rollback, and storage in memory or a temporary file.
#include "dbengine/core/storage/ACRPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "dbengine/core/compress/ACRBZipChain.h"
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"
#include <typeinfo>

namespace {
// Thin little-endian wrappers that fix the width of each field in the stream forms below; the Code
// given is passed on to the checked read or write.
void W16(TStream &S, uint16_t V, int32_t Code) { WriteLEChecked<uint16_t>(S, V, Code); }
void W32(TStream &S, int32_t V, int32_t Code) { WriteLEChecked<int32_t>(S, V, Code); }
void W64(TStream &S, int64_t V, int32_t Code) { WriteLEChecked<int64_t>(S, V, Code); }
uint16_t R16(TStream &S, int32_t Code) { return ReadLEChecked<uint16_t>(S, Code); }
int32_t R32(TStream &S, int32_t Code) { return ReadLEChecked<int32_t>(S, Code); }
int64_t R64(TStream &S, int32_t Code) { return ReadLEChecked<int64_t>(S, Code); }
// Never returns, so the checks in the two LoadFromStream methods are plain ifs with no else; Value
// is formatted into the message.
[[noreturn]] void RaiseInvalid(int32_t Code, int64_t Value) {
  RaiseACRFmt(Code, {Value}, "Invalid page manager data: value = %d");
}
} // namespace

// ---- TACRPage --------------------------------------------------------------------------------

TACRPage::TACRPage(TACRPageManager *AManager) : Manager(AManager) {
  // A page made without a manager keeps PageSize and DataOffset at 0, so GetDataSize is 0.
  if (Manager) {
    PageSize = Manager->GetPageSize();
    DataOffset = Manager->GetDataOffset();
  }
}

// Exceptions from FreeBuffer are swallowed, so deleting a page in TACRPageList::Clear or through a
// unique_ptr never throws out of a destructor.
TACRPage::~TACRPage() {
  try {
    FreeBuffer();
  } catch (...) {
  }
}

// Frees any previous owned buffer first, so it is not leaked, then takes a fresh page-size block;
// OwnsBuffer set means FreeBuffer and the destructor release it.
void TACRPage::AllocBuffer() {
  FreeBuffer();
  Buffer = static_cast<uint8_t *>(MemoryManager.AllocMem(PageSize));
  FBufferSize = PageSize;
  OwnsBuffer = 1;
}

// Only an owned buffer goes back to the memory manager; a borrowed one, a memory manager's slot,
// is just forgotten, because the slot still belongs to that manager.
void TACRPage::FreeBuffer() {
  if (OwnsBuffer && Buffer) MemoryManager.FreeAndNillMem(Buffer);
  Buffer = nullptr;
  OwnsBuffer = 0;
  FBufferSize = 0;
}

// Memory managers point a page straight at its slot, so reads and changes go to the slot with no
// copy.
void TACRPage::BorrowBuffer(uint8_t *Storage) {
  FreeBuffer();
  Buffer = Storage;
  FBufferSize = PageSize;
  OwnsBuffer = 0;
}

// An owned buffer is resized; a borrowed one is copied into a new owned block, so the slot is left
// alone and the page's bytes reach it only through WritePage, which copies the first page size
// bytes back.
void TACRPage::GrowBuffer(int32_t N) {
  if (!Buffer) RaiseACR(20038, "Invalid page buffer. Buffer is Nil");
  if (N < PageSize) RaiseACR(20039, "Invalid page modification");
  if (OwnsBuffer) {
    MemoryManager.ReallocMem(Buffer, N, true);
  } else {
    auto *Own = static_cast<uint8_t *>(MemoryManager.AllocMem(N));
    // For a borrowed buffer FBufferSize is the page size. For example, growing to 8192 with
    // 4096-byte pages copies the 4096 slot bytes into the new block.
    std::memcpy(Own, Buffer, static_cast<size_t>(FBufferSize));
    Buffer = Own;
    OwnsBuffer = 1;
  }
  FBufferSize = N;
}

// Equal stamps mean the page is as current as its manager; otherwise it is read again and takes
// the new stamp. With the base stamp of 0, which the two managers here keep, a page read at stamp
// 0 is never re-read.
void TACRPage::Refresh() {
  const int32_t Stamp = Manager->GetChangeStamp();
  if (Stamp == ChangeStamp) return;
  Manager->ReadPage(*this);
  ChangeStamp = Stamp;
}

// ---- TACRPageList ----------------------------------------------------------------------------

TACRPage *TACRPageList::Find(int32_t PageNo) const {
  // Also covers the table before the first IndexPut, when FSlots is empty and size() - 1 would
  // wrap.
  if (FIndexed == 0) return nullptr;
  const size_t Mask = FSlots.size() - 1;
  // Linear probing from the home slot, wrapping through Mask; an empty slot ends the run. Because
  // the table is at most half full, such a slot always exists.
  for (size_t I = SlotOf(PageNo);; I = (I + 1) & Mask) {
    const TSlot &S = FSlots[I];
    if (!S.Page) return nullptr;
    if (S.PageNo == PageNo) return S.Page;
  }
}

// Grows before an insert would leave the table more than half full. For example, 8 entries in 16
// slots: (8 + 1) * 2 = 18 > 16, so the table goes to 32. An empty table gets 16 slots.
void TACRPageList::IndexPut(TACRPage *P) {
  if (static_cast<size_t>(FIndexed + 1) * 2 > FSlots.size()) {
    std::vector<TSlot> Old(std::max<size_t>(16, FSlots.size() * 2));
    Old.swap(FSlots);
    // For 16 slots ctz is 4, so FShift is 28 and SlotOf keeps the top 4 bits of the 32-bit
    // product, a value from 0 to 15.
    FShift = 32 - __builtin_ctzll(FSlots.size());
    FIndexed = 0;
    // Every old entry is re-probed into the larger table, and FIndexed is counted again.
    for (const TSlot &S : Old)
      if (S.Page) {
        size_t I = SlotOf(S.PageNo);
        while (FSlots[I].Page) I = (I + 1) & (FSlots.size() - 1);
        FSlots[I] = S;
        ++FIndexed;
      }
  }
  const size_t Mask = FSlots.size() - 1;
  size_t I = SlotOf(P->PageNo);
  while (FSlots[I].Page && FSlots[I].PageNo != P->PageNo) I = (I + 1) & Mask;
  // Only a new number raises the count; replacing an entry keeps it.
  if (!FSlots[I].Page) ++FIndexed;
  FSlots[I] = {P->PageNo, P};
}

// Removes nothing when the number leads to a newer object of the same number, so extracting an
// older copy leaves the newer one findable.
void TACRPageList::IndexRemove(const TACRPage *P) {
  if (FIndexed == 0) return;
  const size_t Mask = FSlots.size() - 1;
  size_t I = SlotOf(P->PageNo);
  while (FSlots[I].Page && FSlots[I].PageNo != P->PageNo) I = (I + 1) & Mask;
  if (FSlots[I].Page != P) return;
  // Backward shift: later entries of the probe run move up so that no lookup stops early.
  for (size_t J = (I + 1) & Mask; FSlots[J].Page; J = (J + 1) & Mask) {
    const size_t Home = SlotOf(FSlots[J].PageNo);
    // J's entry may fill the hole at I when its home does not lie cyclically in (I, J].
    const bool HomeBetween = I <= J ? (Home > I && Home <= J) : (Home > I || Home <= J);
    if (!HomeBetween) {
      FSlots[I] = FSlots[J];
      I = J;
    }
  }
  // The last hole left by the shifts is cleared, and with it the removed entry.
  FSlots[I] = {};
  --FIndexed;
}

// Appends at the tail; CurrentList is what Contains checks.
void TACRPageList::Link(TACRPage *P) {
  P->CurrentList = this;
  P->ListPrev = FTail;
  P->ListNext = nullptr;
  (FTail ? FTail->ListNext : FHead) = P;
  FTail = P;
  ++FCount;
}

// Clears CurrentList, so Contains is false for the page afterwards.
void TACRPageList::Unlink(TACRPage *P) {
  (P->ListPrev ? P->ListPrev->ListNext : FHead) = P->ListNext;
  (P->ListNext ? P->ListNext->ListPrev : FTail) = P->ListPrev;
  P->ListPrev = P->ListNext = nullptr;
  P->CurrentList = nullptr;
  --FCount;
}

// The list now owns the page: Clear deletes it, or the unique_ptr that Extract returns does.
TACRPage *TACRPageList::Add(std::unique_ptr<TACRPage> Page) {
  TACRPage *P = Page.release();
  Link(P);
  IndexPut(P);
  return P;
}

// A page not in this list gives null and changes nothing; otherwise ownership goes back to the
// caller.
std::unique_ptr<TACRPage> TACRPageList::Extract(TACRPage *Page) {
  if (!Contains(Page)) return nullptr;
  IndexRemove(Page);
  Unlink(Page);
  return std::unique_ptr<TACRPage>(Page);
}

// A snapshot, so callers may extract pages while walking it, as RollbackSession does.
std::vector<TACRPage *> TACRPageList::Pages() const {
  std::vector<TACRPage *> R;
  R.reserve(static_cast<size_t>(FCount));
  for (TACRPage *P = FHead; P; P = P->ListNext) R.push_back(P);
  return R;
}

// Keeps the front as the least recently released end. The index entry is untouched because the
// number does not change.
void TACRPageList::MoveToBack(TACRPage *Page) {
  if (!Contains(Page) || Page == FTail) return;
  Unlink(Page);
  Link(Page);
}

// For example, with Keep 30 and 32 pages where the first is in use, that one stays and the second
// and third go. Used pages can leave the list above Keep.
void TACRPageList::DropUnusedFromFront(int32_t Keep) {
  for (TACRPage *P = FHead; P && Count() > Keep;) {
    // Next is taken first because the unique_ptr returned by Extract deletes P at the end of that
    // statement.
    TACRPage *Next = P->ListNext;
    if (P->UseCount <= 0) Extract(P); // the returned owner deletes it
    P = Next;
  }
}

// The index is reset to its empty form (FShift 32) and every page is unlinked and deleted.
void TACRPageList::Clear() {
  FSlots.clear();
  FShift = 32;
  FIndexed = 0;
  while (FHead) {
    TACRPage *P = FHead;
    Unlink(P);
    delete P;
  }
}

// ---- TACRPageManager -------------------------------------------------------------------------

TACRPageManager::TACRPageManager() = default;

TACRPageManager::~TACRPageManager() {
  // Page objects go before the storage of the derived manager is gone; they only borrow it.
  FSessions.clear();
  FCache.Clear();
}

TACRPageManager::TSession *TACRPageManager::FindSession(int32_t SessionID) {
  // The session of the last call first: one session usually makes many calls in a row.
  if (FLastSession < FSessions.size() && FSessions[FLastSession]->SessionID == SessionID)
    return FSessions[FLastSession].get();
  for (size_t I = 0; I < FSessions.size(); ++I)
    if (FSessions[I]->SessionID == SessionID) {
      FLastSession = I;
      return FSessions[I].get();
    }
  return nullptr;
}

// Creates the entry on first use. Sessions are held by unique_ptr, so a returned reference stays
// valid when the vector grows.
TACRPageManager::TSession &TACRPageManager::SessionEntry(int32_t SessionID) {
  if (TSession *S = FindSession(SessionID)) return *S;
  FSessions.push_back(std::make_unique<TSession>());
  FSessions.back()->SessionID = SessionID;
  return *FSessions.back();
}

// An unknown session counts 0 and gets no entry.
int32_t TACRPageManager::DirtyPageCount(int32_t SessionID) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  TSession *S = FindSession(SessionID);
  return S ? S->DirtyPages.Count() : 0;
}

bool TACRPageManager::HasFreedPages(int32_t SessionID) {
  // A page this thread's session freed is counted before the call: none counted, none of its.
  if (FFreedPending.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<TACRRecursiveLock> G(FLock);
  TSession *S = FindSession(SessionID);
  return S && S->FreedPages.Count() > 0;
}

// The new page goes straight to the session's own list, not the cache, with UseCount 1 for the
// caller. Its number is recorded in NewPages, so a rollback can free it.
TACRPage *TACRPageManager::AddNewPage(int32_t SessionID) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  TSession &S = SessionEntry(SessionID);
  auto Page = std::make_unique<TACRPage>(this);
  AllocatePage(*Page);
  // PageNo keeps the -1 it was constructed with when AllocatePage assigned none.
  if (Page->PageNo == -1) RaiseACR(20064, "Invalid page number");
  Page->UseCount = 1;
  Page->Dirty = 1;
  Page->SessionID = SessionID;
  const int32_t No = Page->PageNo;
  TACRPage *P = S.DirtyPages.Add(std::move(Page));
  S.NewPages.Append(No);
  return P;
}

// The session's own changed pages are looked up first, so it sees its uncommitted changes; then
// the shared cache; otherwise the page is read and cached.
TACRPage *TACRPageManager::GetPage(int32_t SessionID, int32_t PageNo, const TACRPageStaleCheck &StaleCheck) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  TSession &S = SessionEntry(SessionID);
  TACRPage *P = S.DirtyPages.Find(PageNo);
  if (!P) {
    P = FCache.Find(PageNo);
    if (!P) {
      auto Page = std::make_unique<TACRPage>(this);
      Page->PageNo = PageNo;
      Page->SessionID = SessionID;
      ReadPage(*Page);
      // Stamped with the current stamp, so Refresh does not read it again at once.
      Page->ChangeStamp = GetChangeStamp();
      P = FCache.Add(std::move(Page));
    } else if (!NoRefresh) {
      // NoRefresh skips the check. Without a StaleCheck, Refresh is called, and it re-reads only
      // on a stamp mismatch.
      if (!StaleCheck || StaleCheck(P->ChangeStamp, PageNo)) P->Refresh();
    }
  }
  // An unused cached page simply takes the new session's ID.
  if (P->UseCount > 0 && P->SessionID != SessionID) RaiseACR(20090, "Page is used by other session");
  P->SessionID = SessionID;
  ++P->UseCount;
  return P;
}

void TACRPageManager::ReleasePage(TACRPage *Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  if (!Page || Page->PageNo == -1) RaiseACR(20065, "Invalid page number");
  // A page taken out of its list has CurrentList null and is refused here.
  if (!Page->CurrentList || !Page->CurrentList->Contains(Page)) RaiseACR(20040, "Used page was released too early");
  --Page->UseCount;
  if (Page->UseCount < 0)
    RaiseACRFmt(10665, {Page->UseCount, Page->PageNo}, "Error - invalid use count = %d, pageNo = %d");
  bool InCache = Page->CurrentList == &FCache;
  if (Page->UseCount == 0 && InCache) {
    // A cached page released with Dirty set, for instance through TACRPageController::SetDirty,
    // moves to its session's list. It stays out of the cache until commit, and that session's
    // GetPage finds it first.
    if (Page->Dirty) {
      TSession &S = SessionEntry(Page->SessionID);
      S.DirtyPages.Add(FCache.Extract(Page));
      InCache = false;
    } else {
      // A clean page goes last, so trimming from the front drops the least recently released
      // first.
      FCache.MoveToBack(Page);
    }
  }
  // With CacheCapacity 30, the 31st cached page triggers a trim of unused pages from the front.
  if (InCache && FCache.Count() > CacheCapacity) TrimCache();
}

// A page in a session list counts as settled by membership alone. A cached one must be the page
// its number leads to, not an older copy a commit displaced, and must carry the current stamp.
bool TACRPageManager::IsSettled(const TACRPage *Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  if (!Page || !Page->CurrentList) return false;
  if (Page->CurrentList != &FCache) return Page->CurrentList->Contains(Page);
  return FCache.Find(Page->PageNo) == Page && Page->ChangeStamp == GetChangeStamp();
}

void TACRPageManager::TrimCache() { FCache.DropUnusedFromFront(CacheCapacity); }

void TACRPageManager::AddFreedPage(int32_t SessionID, int32_t PageNo) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  SessionEntry(SessionID).FreedPages.Append(PageNo);
  FFreedPending.fetch_add(1, std::memory_order_relaxed);
}

void TACRPageManager::CommitSession(int32_t SessionID) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  TSession *S = FindSession(SessionID);
  if (!S) return;
  // One new stamp is taken for all pages of this commit.
  const int32_t Stamp = NextChangeStamp();
  // The session's list is walked in place: each page leaves it for the cache, and only the
  // cache is touched meanwhile, so the next page is the one after it.
  for (TACRPage *P = S->DirtyPages.First(), *Next = nullptr; P; P = Next) {
    Next = P->ListNext;
    // A raise here leaves the pages before this one already written and moved to the cache.
    if (!P->Dirty) RaiseACRFmt(10822, {P->PageNo}, "Page is not dirty, pageNo = %d");
    if (P->UseCount > 0)
      RaiseACRFmt(10823, {P->PageNo, P->UseCount}, "Cannot remove used page, pageNo = %d, UseCount = %d");
    WritePage(*P);
    P->Dirty = 0;
    P->ChangeStamp = Stamp;
    // A cached copy of the same number read before this commit is out of date: an unused
    // one goes; one still held stays until trimmed, but the number leads to the new page.
    if (TACRPage *Old = FCache.Find(P->PageNo); Old && Old->UseCount == 0) FCache.Extract(Old);
    // Added after the old copy is gone or kept, so the number now leads to this page.
    FCache.Add(S->DirtyPages.Extract(P));
  }
  // Freed numbers go back to storage only now, and whatever object the number leads to in the
  // session list or cache is dropped.
  for (int32_t I = 0; I < S->FreedPages.Count(); ++I) {
    const int32_t No = S->FreedPages.Items(I);
    FreePage(No);
    if (TACRPage *P = S->DirtyPages.Find(No)) S->DirtyPages.Extract(P);
    if (TACRPage *P = FCache.Find(No)) FCache.Extract(P);
  }
  // New pages are now permanent: clearing the list keeps a later rollback from freeing them.
  S->NewPages.SetCount(0);
  // Subtracted before the list is cleared, so FFreedPending stays the total of every session's
  // pending frees.
  FFreedPending.fetch_sub(S->FreedPages.Count(), std::memory_order_relaxed);
  S->FreedPages.SetCount(0);
}

void TACRPageManager::RollbackSession(int32_t SessionID) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  // Counted even when the session has no entry.
  FRollbackCount.fetch_add(1, std::memory_order_acq_rel);
  TSession *S = FindSession(SessionID);
  if (!S) return;
  // Numbers handed out by this session's AddNewPage go back to storage.
  for (int32_t I = 0; I < S->NewPages.Count(); ++I) FreePage(S->NewPages.Items(I));
  S->NewPages.SetCount(0);
  // Walks a snapshot because Extract unlinks during the loop. The extracted unique_ptr deletes
  // each changed copy, so the next GetPage finds the cached or stored page instead.
  for (TACRPage *P : S->DirtyPages.Pages()) {
    if (!P->Dirty) RaiseACRFmt(10820, {P->PageNo}, "Page is not dirty, pageNo = %d");
    if (P->UseCount > 0)
      RaiseACRFmt(10821, {P->PageNo, P->UseCount}, "Cannot remove used page, pageNo = %d, UseCount = %d");
    S->DirtyPages.Extract(P);
  }
  FFreedPending.fetch_sub(S->FreedPages.Count(), std::memory_order_relaxed);
  // Freed numbers are forgotten without reaching FreePage.
  S->FreedPages.SetCount(0);
}

// Reports the dynamic class name via typeid.
void TACRPageManager::CheckNoUncommitted() {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  for (auto &S : FSessions)
    if (S->DirtyPages.Count() > 0)
      RaiseACRFmt(20097, {std::string(typeid(*this).name())},
                  "Cannot free not commited pages, page manager classname = %s");
}

// ---- TACRMemoryPageManager -------------------------------------------------------------------

TACRMemoryPageManager::TACRMemoryPageManager() = default;

// Pages that borrow slots are deleted here, before FreeSlots, because the base destructor, which
// would clear them too, runs only afterwards.
TACRMemoryPageManager::~TACRMemoryPageManager() {
  FSessions.clear();
  FCache.Clear();
  FreeSlots();
}

// Slots from FSlabSlots up are freed one by one; those below are freed with their blocks or with
// the loaded room.
void TACRMemoryPageManager::FreeSlots() {
  for (std::size_t I = static_cast<std::size_t>(FSlabSlots); I < FSlots.size(); ++I)
    if (FSlots[I]) MemoryManager.FreeAndNillMem(FSlots[I]);
  FSlots.clear();
  FSlabSlots = 0;
  for (uint8_t *&P : FSlabs) MemoryManager.FreeAndNillMem(P);
  FSlabs.clear();
  FLoadedRoom.reset();
}

void TACRMemoryPageManager::AddSlots(size_t AtLeast) {
  // At least 50 slots at a time, and an eighth of the store's for a large one (at most 1,024
  // pages), in one zeroed block: a large index built at once (a bulk fill) takes its memory in
  // a few blocks mapped in as huge pages rather than a block and a page fault per page. The
  // blocks follow those of a load (every slot lies in a block of FSlabs).
  const size_t Step = std::clamp<size_t>(FSlots.size() / 8, 50, 1024);
  // For example, from 0 slots with AtLeast 1: Step = clamp(0, 50, 1024) = 50, so N = 50. From 800
  // slots with AtLeast 801: Step = 100, so N = 100.
  const size_t N = std::max(AtLeast, FSlots.size() + Step) - FSlots.size();
  // The product is computed in 64 bits, because the block size is passed as int32. At 4096 bytes
  // per page, one block holds at most 524,287 pages.
  if (static_cast<int64_t>(N) * FPageSize > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
  const auto Bytes = static_cast<int32_t>(N * static_cast<size_t>(FPageSize));
  TACRMemBlock Slab = ACRMakeBlock(Bytes, false);
  ACRPrefaultForWrite(Slab.get(), static_cast<size_t>(Bytes));
  std::memset(Slab.get(), 0, static_cast<size_t>(Bytes));
  // Slot pointers point into the block, and FSlabs takes ownership of it. FSlabSlots then covers
  // every slot.
  for (size_t K = 0; K < N; ++K) FSlots.push_back(Slab.get() + K * static_cast<size_t>(FPageSize));
  FSlabs.push_back(Slab.release());
  FSlabSlots = static_cast<int32_t>(FSlots.size());
}

void TACRMemoryPageManager::CheckReleased() {
  if (FAllocatedPageCount > 0) RaiseACR(20023, "Index pages are not released");
}

// The range check keeps GetBit inside the map.
bool TACRMemoryPageManager::IsAllocated(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FMap.Size() && FMap.GetBit(PageNo);
}

const uint8_t *TACRMemoryPageManager::SlotData(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < static_cast<int32_t>(FSlots.size()) ? FSlots[static_cast<size_t>(PageNo)] : nullptr;
}

void TACRMemoryPageManager::AllocatePage(TACRPage &Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  int32_t No = -1;
  const bool Free = FMap.FindFirst(false, No, FFreeFrom);
  // Numbers below the found one are in use, so FFreeFrom moves there, or to the map's end when
  // none is free.
  FFreeFrom = Free ? No : FMap.Size();
  // For example, with FSlotCount 50 all in use and highest 49: No = 50 >= 50, so FSlotCount and
  // the map become 100 with a growth step of 50.
  if (!Free || No >= FSlotCount) {
    No = FSlotCount == 0 ? 0 : FHighestPageNo + 1;
    if (No >= FSlotCount) {
      FSlotCount = plat::CheckedAdd(FSlotCount, FGrowthStep);
      FMap.SetSize(FSlotCount);
    }
  }
  ++FAllocatedPageCount;
  // A number whose bit is already set is refused.
  if (No < FAllocatedPageCount - 1 && FMap.GetBit(No)) RaiseACR(20037, "Not released page is allocated");
  FMap.SetBitValue(No, true);
  if (No == FFreeFrom) FFreeFrom = No + 1;
  // Slots are added once the vector is shorter than No + 1.
  if (static_cast<int32_t>(FSlots.size()) <= No) AddSlots(static_cast<size_t>(No) + 1);
  FHighestPageNo = std::max(FHighestPageNo, No);
  Page.PageNo = No;
  // The page borrows its slot, so its changes land in storage directly.
  Page.BorrowBuffer(FSlots[static_cast<size_t>(No)]);
}

// A number not allocated is ignored, so freeing twice counts once. Lowering FFreeFrom makes the
// lowest freed number the next one handed out.
void TACRMemoryPageManager::FreePage(int32_t PageNo) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  if (!IsAllocated(PageNo)) return;
  --FAllocatedPageCount;
  FMap.SetBitValue(PageNo, false);
  FFreeFrom = std::min(FFreeFrom, PageNo);
}

void TACRMemoryPageManager::ReadPage(TACRPage &Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  if (!IsAllocated(Page.PageNo)) RaiseACR(10392, "Not released page is allocated");
  // No copy: the page points at the slot itself.
  Page.BorrowBuffer(FSlots[static_cast<size_t>(Page.PageNo)]);
}

void TACRMemoryPageManager::WritePage(TACRPage &Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  if (!IsAllocated(Page.PageNo)) RaiseACR(10393, "Not released page is allocated");
  uint8_t *Slot = FSlots[static_cast<size_t>(Page.PageNo)];
  // Only a page whose buffer was made its own, by GrowBuffer for instance, needs copying; only
  // FPageSize bytes go back.
  if (Page.OwnsBuffer && Page.Buffer != Slot) std::memcpy(Slot, Page.Buffer, FPageSize);
}

void TACRMemoryPageManager::SaveToStream(TStream &Stream) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  // FSlotCount can run ahead of the slots actually made (it grows by FGrowthStep), so slots up to
  // it are added zeroed before every one is written.
  if (static_cast<int32_t>(FSlots.size()) < FSlotCount) AddSlots(static_cast<size_t>(FSlotCount));
  W32(Stream, FSlotCount, 10362);
  W32(Stream, FHighestPageNo, 10363);
  W32(Stream, FGrowthStep, 10364);
  W16(Stream, FPageSize, 10365);
  W16(Stream, FDataOffset, 10366);
  W32(Stream, FAllocatedPageCount, 10367);
  FMap.SaveToStream(Stream);
  for (int32_t I = 0; I < FSlotCount; ++I) WriteStreamChecked(FSlots[static_cast<size_t>(I)], FPageSize, Stream, 10368);
}

void TACRMemoryPageManager::LoadFromStream(TStream &Stream) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  const int32_t S = R32(Stream, 10369);
  const int32_t Highest = R32(Stream, 10370);
  const int32_t Step = R32(Stream, 10371);
  const uint16_t P = R16(Stream, 10372);
  const uint16_t Offset = R16(Stream, 10373);
  const int32_t Allocated = R32(Stream, 10374);
  // Pages are B-tree nodes of exactly this size; everything else must describe the slots.
  if (P != ACRDefaultPageSize) RaiseInvalid(10372, P);
  if (Offset != 0) RaiseInvalid(10373, Offset);
  if (S < 0) RaiseInvalid(10369, S);
  // -1 means no page. Otherwise the highest number must be below S, and allocated pages in a
  // non-empty store need one.
  if (Highest < -1 || Highest >= std::max(S, 0) || (S > 0 && Highest < 0 && Allocated > 0))
    RaiseInvalid(10370, Highest);
  if (Step < 1) RaiseInvalid(10371, Step);
  if (Allocated < 0 || Allocated > S) RaiseInvalid(10374, Allocated);
  TACRBitsArray Map;
  Map.LoadFromStream(Stream);
  // The map must have one bit per slot and exactly Allocated set bits.
  if (Map.Size() != S || Map.CountSetBits() != Allocated) RaiseInvalid(10374, Map.Size());
  // For example, 100 slots of 4096 bytes need 409,600 bytes left in the stream.
  if (static_cast<int64_t>(S) * P > Stream.Remaining())
    RaiseACRFmt(10375, {Stream.Position(), Stream.Size(), static_cast<int64_t>(S) * P, Stream.Remaining()},
                "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
  // The slots are read into blocks of many pages each, in one read per block: a block and a
  // read per page cost more than the page (a large index has tens of thousands). From 2 MB on
  // they are one room of huge pages (TACRPageBuffer): a block from the heap keeps its first and
  // last 2 MB in small pages, each of which costs a trip through the hypervisor when first
  // written on this kind of virtual machine.
  constexpr int32_t SlabPages = 4096;
  // For example, 512 pages of 4096 bytes make exactly 2 MB and take the room branch; 511 pages
  // take the block branch.
  const std::size_t Bytes = static_cast<std::size_t>(S) * P;
  std::unique_ptr<TACRPageBuffer> Room;
  std::vector<TACRMemBlock> Slabs;
  std::vector<uint8_t *> Slots;
  Slots.reserve(static_cast<size_t>(S));
  if (Bytes >= (std::size_t{2} << 20)) {
    Room = std::make_unique<TACRPageBuffer>(Bytes);
    // Each read covers at most 4096 pages, so N * P stays within int32.
    for (int32_t I = 0; I < S; I += SlabPages) {
      const int32_t N = std::min(SlabPages, S - I);
      ReadStreamChecked(Room->Data() + static_cast<size_t>(I) * P, N * P, Stream, 10375);
    }
    for (int32_t K = 0; K < S; ++K) Slots.push_back(Room->Data() + static_cast<size_t>(K) * P);
  } else {
    for (int32_t I = 0; I < S; I += SlabPages) {
      const int32_t N = std::min(SlabPages, S - I);
      // For example, 300 pages make one block of 300; 5000 make blocks of 4096 and 904.
      Slabs.push_back(ACRMakeBlock(N * P, false));
      uint8_t *Slab = Slabs.back().get();
      ACRPrefaultForWrite(Slab, static_cast<size_t>(N) * P);
      ReadStreamChecked(Slab, N * P, Stream, 10375);
      for (int32_t K = 0; K < N; ++K) Slots.push_back(Slab + static_cast<size_t>(K) * P);
    }
  }
  // Only a fully read form replaces the manager's state.
  FCache.Clear();
  FSessions.clear();
  FreeSlots();
  FSlots = std::move(Slots);
  // Every loaded slot lies in a block or the room, so FreeSlots never frees one by itself.
  FSlabSlots = S;
  for (auto &B : Slabs) FSlabs.push_back(B.release());
  FLoadedRoom = std::move(Room);
  FSlotCount = S;
  FHighestPageNo = Highest;
  FGrowthStep = Step;
  FPageSize = P;
  FDataOffset = Offset;
  FAllocatedPageCount = Allocated;
  // Shrinking to 0 first drops the old bits, so only the loaded map's set bits are copied.
  FMap.SetSize(0);
  FMap.SetSize(S);
  // The loaded map can have free numbers anywhere, so the search starts again from 0.
  FFreeFrom = 0;
  for (int32_t I = 0; I < S; ++I)
    if (Map.GetBit(I)) FMap.SetBitValue(I, true);
}

// ---- TACRTemporaryPageManager ----------------------------------------------------------------

TACRTemporaryPageManager::TACRTemporaryPageManager() : FInner(std::make_unique<TACRMemoryPageManager>()) {
  // A tenth of the available memory, computed in 64 bits.
  const int64_t Free = MemoryManager.GetFreeMemory();
  // For example, 8 GiB free gives 858,993,459 / 4096 = 209,715 pages held in memory.
  FMemoryPageLimit = static_cast<int32_t>(Free / 10 / FPageSize);
}

// Pages go before the file and the inner manager; errors from closing the file are swallowed.
TACRTemporaryPageManager::~TACRTemporaryPageManager() {
  FSessions.clear();
  FCache.Clear();
  try {
    CloseFile();
  } catch (...) {
  }
}

void TACRTemporaryPageManager::CheckReleased() {
  if (FAllocatedPageCount > 0) RaiseACR(20036, "Index pages are not released");
}

void TACRTemporaryPageManager::CloseFile() {
  FFile.reset();
  FFileName.clear();
}

void TACRTemporaryPageManager::EnsureFile() {
  // The file is made only when the first page past the memory limit needs it.
  if (FFile) return;
  FFileName = MakeTempFileName();
  if (FFileName.empty()) RaiseACR(10104, "Cannot create temporary file");
  FFile = std::make_unique<TACRFileStream>(FFileName, 2);
  // Only the descriptor is used from here on; unlinked now, the file cannot outlive a killed
  // process.
  ::unlink(FFileName.c_str());
}

// 0 before any page has needed the file.
int64_t TACRTemporaryPageManager::TempFileSize() const { return FFile ? FFile->Size() : 0; }

void TACRTemporaryPageManager::AllocatePage(TACRPage &Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  // Compares the count of numbers given out, not the free pages. Below the limit, the inner
  // manager chooses the number, reusing freed ones, and this map mirrors it.
  if (FPageCount < FMemoryPageLimit) {
    FInner->AllocatePage(Page);
    // A reused inner number below FPageCount leaves the map size as it is.
    if (Page.PageNo >= FPageCount) {
      FPageCount = Page.PageNo + 1;
      FMap.SetSize(FPageCount);
    }
    FMap.SetBitValue(Page.PageNo, true);
  } else {
    // For example, with FPageCount 1000 and limit 1000, the page gets number 1000 and the file
    // grows to 1001 * 4096 bytes. Numbers here are handed out in order and not reused.
    Page.PageNo = FPageCount;
    FPageCount = plat::CheckedAdd(FPageCount, 1);
    FMap.SetSize(FPageCount);
    FMap.SetBitValue(Page.PageNo, true);
    EnsureFile();
    FFile->SetSize(static_cast<int64_t>(FPageCount) * FPageSize);
    // A file page has no slot to borrow, so it needs its own buffer.
    if (!Page.OwnsBuffer) Page.AllocBuffer();
  }
  ++FAllocatedPageCount;
}

void TACRTemporaryPageManager::FreePage(int32_t PageNo) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  if (PageNo < 0 || PageNo >= FMap.Size() || !FMap.GetBit(PageNo)) return;
  --FAllocatedPageCount;
  FMap.SetBitValue(PageNo, false);
  // Only numbers below the limit belong to the inner manager; file space stays as it is.
  if (PageNo < FMemoryPageLimit) FInner->FreePage(PageNo);
}

void TACRTemporaryPageManager::ReadPage(TACRPage &Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  const int32_t No = Page.PageNo;
  if (No < 0 || No >= FMap.Size() || !FMap.GetBit(No)) RaiseACR(10396, "Not released page is allocated");
  if (No < FMemoryPageLimit) {
    FInner->ReadPage(Page);
    return;
  }
  // The file's bytes are read into an owned buffer at offset No * page size.
  if (!Page.OwnsBuffer) Page.AllocBuffer();
  EnsureFile();
  SeekStreamChecked(*FFile, 10396, static_cast<int64_t>(No) * FPageSize);
  ReadStreamChecked(Page.Buffer, FPageSize, *FFile, 10396);
}

void TACRTemporaryPageManager::WritePage(TACRPage &Page) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  const int32_t No = Page.PageNo;
  if (No < 0 || No >= FMap.Size() || !FMap.GetBit(No)) RaiseACR(10397, "Not released page is allocated");
  if (No < FMemoryPageLimit) {
    FInner->WritePage(Page);
    return;
  }
  EnsureFile();
  SeekStreamChecked(*FFile, 10397, static_cast<int64_t>(No) * FPageSize);
  // Writes FPageSize bytes from the page's buffer at its offset in the file.
  WriteStreamChecked(Page.Buffer, FPageSize, *FFile, 10397);
}

void TACRTemporaryPageManager::SaveToStream(TStream &Stream) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  // The order here (inner form, map, fields, file size, file bytes) is the order LoadFromStream
  // reads.
  FInner->SaveToStream(Stream);
  FMap.SaveToStream(Stream);
  W32(Stream, FPageCount, 11196);
  W32(Stream, FMemoryPageLimit, 11197);
  W16(Stream, FPageSize, 11198);
  W16(Stream, FDataOffset, 11199);
  W32(Stream, FAllocatedPageCount, 11200);
  const int64_t F = FFile ? FFile->Size() : 0;
  W64(Stream, F, 11201);
  if (F > 0) {
    // Rewound because the position is wherever the last page read or write left it.
    FFile->Seek(0, soBeginning);
    std::vector<uint8_t> Buf(65536);
    // Copied in 64 KB pieces, so N fits in int32.
    for (int64_t Left = F; Left > 0;) {
      const int32_t N = static_cast<int32_t>(std::min<int64_t>(Left, 65536));
      ReadStreamChecked(Buf.data(), N, *FFile, 11201);
      WriteStreamChecked(Buf.data(), N, Stream, 11201);
      Left -= N;
    }
  }
}

void TACRTemporaryPageManager::LoadFromStream(TStream &Stream) {
  std::lock_guard<TACRRecursiveLock> G(FLock);
  NoteChange();
  // Everything is read into new objects first (the inner manager, the map, a new file), so a
  // damaged form leaves the manager as it was.
  auto Inner = std::make_unique<TACRMemoryPageManager>();
  Inner->LoadFromStream(Stream);
  TACRBitsArray Map;
  Map.LoadFromStream(Stream);
  const int32_t PageCount = R32(Stream, 11202);
  const int32_t Limit = R32(Stream, 11203);
  const uint16_t P = R16(Stream, 11204);
  const uint16_t Offset = R16(Stream, 11205);
  const int32_t Allocated = R32(Stream, 11206);
  const int64_t F = R64(Stream, 11207);
  if (PageCount < 0 || Map.Size() != PageCount) RaiseInvalid(11202, PageCount);
  if (Limit < 0) RaiseInvalid(11203, Limit);
  if (P != ACRDefaultPageSize) RaiseInvalid(11204, P);
  if (Offset != 0) RaiseInvalid(11205, Offset);
  if (Allocated < 0 || Allocated > PageCount) RaiseInvalid(11206, Allocated);
  // The file section must be present in the stream and no longer than PageCount pages.
  if (F < 0 || F > Stream.Remaining() || F > static_cast<int64_t>(PageCount) * P) RaiseInvalid(11207, F);
  std::unique_ptr<TACRFileStream> File;
  std::string FileName;
  // With no file bytes no file is made; EnsureFile creates one when a page needs it.
  if (F > 0) {
    FileName = MakeTempFileName();
    if (FileName.empty()) RaiseACR(10104, "Cannot create temporary file");
    try {
      File = std::make_unique<TACRFileStream>(FileName, 2);
      // As in EnsureFile: unlinked once open, so the file goes with the descriptor.
      ::unlink(FileName.c_str());
      std::vector<uint8_t> Buf(65536);
      for (int64_t Left = F; Left > 0;) {
        const int32_t N = static_cast<int32_t>(std::min<int64_t>(Left, 65536));
        ReadStreamChecked(Buf.data(), N, Stream, 11207);
        WriteStreamChecked(Buf.data(), N, *File, 11207);
        Left -= N;
      }
    } catch (...) {
      // Closing the new, already unlinked file removes it, so a failed copy leaves nothing behind;
      // the error goes on to the caller.
      File.reset();
      throw;
    }
  }
  // Cached pages may borrow the old inner manager's slots: they go before it does.
  FCache.Clear();
  FSessions.clear();
  CloseFile();
  FInner = std::move(Inner);
  FFile = std::move(File);
  FFileName = std::move(FileName);
  // Shrinking to 0 first drops the old bits, so only the loaded map's set bits are copied.
  FMap.SetSize(0);
  FMap.SetSize(PageCount);
  for (int32_t I = 0; I < PageCount; ++I)
    if (Map.GetBit(I)) FMap.SetBitValue(I, true);
  FPageCount = PageCount;
  FMemoryPageLimit = Limit;
  FPageSize = P;
  FDataOffset = Offset;
  FAllocatedPageCount = Allocated;
}
