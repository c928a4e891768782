#pragma once
// Fixed-size numbered pages and their managers: a cache of clean pages shared by all sessions,
// each session's changed pages kept apart until it commits or rolls back, and storage either
// wholly in memory or in memory up to a limit and then in a private temporary file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbengine/core/base/ACRRecursiveLock.h"
#include "dbengine/core/storage/ACRArrays.h"

class TACRPageBuffer;

class TStream;
class TACRFileStream;
class TACRPageManager;
class TACRPageList;

inline constexpr int32_t ACRDefaultPageSize = 4096;

class TACRPage {
public:
  explicit TACRPage(TACRPageManager *AManager);
  ~TACRPage();
  TACRPage(const TACRPage &) = delete;
  TACRPage &operator=(const TACRPage &) = delete;

  uint8_t *GetBuffer() const { return Buffer; }
  int32_t GetPageSize() const { return PageSize; }
  int32_t GetDataOffset() const { return DataOffset; }
  uint8_t *GetData() const { return Buffer + DataOffset; }
  int32_t GetDataSize() const { return PageSize - DataOffset; }
  // A zero-filled owned buffer of the page size.
  void AllocBuffer();
  void FreeBuffer();
  // Makes the buffer N bytes (N >= page size) and owned; 20038 without a buffer, 20039 for
  // N below the page size. The page size itself stays.
  void GrowBuffer(int32_t N);
  // Bytes in the buffer (the page size unless grown).
  int32_t BufferSize() const { return FBufferSize; }
  // Re-reads the page when the manager's change stamp differs from the page's.
  void Refresh();
  // Points the page at storage it does not own, freeing an owned buffer first.
  void BorrowBuffer(uint8_t *Storage);

  TACRPageManager *Manager;
  int32_t PageNo = -1;
  uint8_t *Buffer = nullptr;
  uint8_t OwnsBuffer = 0;
  uint8_t Dirty = 0;
  int32_t UseCount = 0;
  TACRPageList *CurrentList = nullptr;
  // Neighbours in the current list.
  TACRPage *ListPrev = nullptr;
  TACRPage *ListNext = nullptr;
  int32_t SessionID = -1;
  int32_t ChangeStamp = 0;
  int32_t DataOffset = 0;
  int32_t PageSize = 0;

private:
  int32_t FBufferSize = 0;
};

// Owning list of pages in order, with lookup by page number. The list may briefly hold two
// objects of one number (another session's copy still in use when a commit adds the new
// one); the number then leads to the one added last. Pages are linked through their own
// fields and the number index is an open-addressing table, so that moving a page from one
// list to another allocates nothing.
class TACRPageList {
public:
  TACRPageList() = default;
  ~TACRPageList() { Clear(); }
  TACRPageList(const TACRPageList &) = delete;
  TACRPageList &operator=(const TACRPageList &) = delete;
  TACRPage *Find(int32_t PageNo) const;
  // Whether the page object is in this list (whether or not its number leads to it).
  bool Contains(const TACRPage *Page) const { return Page && Page->CurrentList == this; }
  TACRPage *Add(std::unique_ptr<TACRPage> Page);
  std::unique_ptr<TACRPage> Extract(TACRPage *Page);
  int32_t Count() const { return FCount; }
  TACRPage *First() const { return FHead; }
  // Pages in order (front = entered first).
  std::vector<TACRPage *> Pages() const;
  void Clear();
  // Puts a listed page last, as taking it out and adding it again would.
  void MoveToBack(TACRPage *Page);
  // Drops unused pages from the front until at most Keep remain (used ones stay).
  void DropUnusedFromFront(int32_t Keep);

private:
  struct TSlot {
    int32_t PageNo = 0;
    TACRPage *Page = nullptr; // null: free slot
  };
  // Multiplicative hashing, top bits: numbers that differ only in high bits still spread.
  size_t SlotOf(int32_t PageNo) const { return (static_cast<uint32_t>(PageNo) * 0x9E3779B1u) >> FShift; }
  void Link(TACRPage *P);
  void Unlink(TACRPage *P);
  void IndexPut(TACRPage *P);
  // Removes the number's entry when it leads to P.
  void IndexRemove(const TACRPage *P);
  TACRPage *FHead = nullptr;
  TACRPage *FTail = nullptr;
  int32_t FCount = 0;
  int32_t FIndexed = 0;
  std::vector<TSlot> FSlots; // power-of-two size, at most half full
  int32_t FShift = 32;       // 32 - log2 of the slot count
};

// Holder of one page; the B-tree page derives from it.
class TACRPageController {
public:
  explicit TACRPageController(TACRPage *APage = nullptr) : FPage(APage) {}
  virtual ~TACRPageController() = default;
  TACRPage *Page() const { return FPage; }
  void SetPage(TACRPage *APage) { FPage = APage; }
  int32_t GetPageNo() const { return FPage->PageNo; }
  void SetPageNo(int32_t N) { FPage->PageNo = N; }
  int32_t GetPageSize() const { return FPage->PageSize; }
  uint8_t *GetPageBuffer() const { return FPage->Buffer; }
  void SetDirty(bool Value) { FPage->Dirty = Value ? 1 : 0; }
  void GrowBuffer(int32_t N) { FPage->GrowBuffer(N); }

protected:
  TACRPage *FPage;
};

// Asked, for a cached page, whether it must be re-read: (page's change stamp, page number).
using TACRPageStaleCheck = std::function<bool(int32_t ChangeStamp, int32_t PageNo)>;

class TACRPageManager {
public:
  TACRPageManager();
  // Never raises: pages left uncommitted are dropped (use CheckNoUncommitted first).
  virtual ~TACRPageManager();
  TACRPageManager(const TACRPageManager &) = delete;
  TACRPageManager &operator=(const TACRPageManager &) = delete;

  virtual int32_t GetAllocatedPageCount() { return FAllocatedPageCount; }
  virtual int32_t NextChangeStamp() { return 0; }
  virtual int32_t GetChangeStamp() { return 0; }
  virtual void LoadFromStream(TStream &) {}
  virtual void SaveToStream(TStream &) {}
  virtual void AllocatePage(TACRPage &Page) = 0;
  virtual void FreePage(int32_t PageNo) = 0;
  virtual void ReadPage(TACRPage &Page) = 0;
  virtual void WritePage(TACRPage &Page) = 0;
  virtual void Flush() {}

  // A new dirty page held once by the session (20064 when no number could be given).
  TACRPage *AddNewPage(int32_t SessionID);
  // The session's page N, held once more (20090 when another session holds it).
  TACRPage *GetPage(int32_t SessionID, int32_t PageNo, const TACRPageStaleCheck &StaleCheck = nullptr);
  void ReleasePage(TACRPage *Page);
  // Page N is freed when the session commits.
  void AddFreedPage(int32_t SessionID, int32_t PageNo);
  void CommitSession(int32_t SessionID);
  void RollbackSession(int32_t SessionID);
  // 20097 "Cannot free not commited pages, ..." when a session still has changed pages.
  void CheckNoUncommitted();

  int32_t CacheCapacity = 30;
  uint8_t NoRefresh = 0;
  int32_t CachedPageCount() const { return FCache.Count(); }
  bool IsCached(int32_t PageNo) const { return FCache.Find(PageNo) != nullptr; }
  int32_t DirtyPageCount(int32_t SessionID);
  // Whether the session has freed pages that its commit gives back.
  bool HasFreedPages(int32_t SessionID);
  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetDataOffset() const { return FDataOffset; }

  // Counts the calls that hand out, take back, change, re-read or drop pages. A copy of a page
  // made within RunLocked shows what GetPage would give while this count and the change stamp
  // stay as they were after it, provided the page was settled.
  uint64_t ChangeCount() const { return FChangeCount.load(std::memory_order_acquire); }
  // Sessions rolled back so far: their pages went back to what they were without being written.
  uint64_t RollbackCount() const { return FRollbackCount.load(std::memory_order_acquire); }
  // The manager's lock held for the caller's scope: a B-tree descent holds it once, so that its
  // page fetches and releases re-enter it instead of each taking it anew.
  std::unique_lock<TACRRecursiveLock> Hold() { return std::unique_lock<TACRRecursiveLock>(FLock); }
  // Runs Fn with the manager locked and returns the change count right after it.
  template <class F>
  uint64_t RunLocked(F &&Fn) {
    std::lock_guard<TACRRecursiveLock> G(FLock);
    Fn();
    return ChangeCount();
  }
  // Whether a page the session holds now would come back from GetPage as it is, without being
  // read again: the session's own changed page, or a cached one of the current change stamp.
  bool IsSettled(const TACRPage *Page);

protected:
  // Called with FLock held, so a plain increment suffices; readers load it atomically.
  void NoteChange() { FChangeCount.store(FChangeCount.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  struct TSession {
    int32_t SessionID;
    TACRPageList DirtyPages;
    TACRIntegerArray NewPages{0, 10, 100};
    TACRIntegerArray FreedPages{0, 10, 100};
  };
  TSession *FindSession(int32_t SessionID);
  TSession &SessionEntry(int32_t SessionID);
  void TrimCache();

  TACRRecursiveLock FLock;
  TACRPageList FCache;
  std::vector<std::unique_ptr<TSession>> FSessions;
  size_t FLastSession = 0; // where FindSession last found one (checked before use)
  uint16_t FPageSize = ACRDefaultPageSize;
  uint16_t FDataOffset = 0;
  int32_t FAllocatedPageCount = 0;
  std::atomic<uint64_t> FChangeCount{0};
  std::atomic<uint64_t> FRollbackCount{0};
  // Pages freed by all sessions and not yet given back by their commits.
  std::atomic<int32_t> FFreedPending{0};
};

// Every page in memory: page-size slots that pages borrow, reused lowest number first.
class TACRMemoryPageManager : public TACRPageManager {
public:
  TACRMemoryPageManager();
  ~TACRMemoryPageManager() override;
  // Stream form: slot count, highest number, growth step, page size, data offset, allocated
  // count, the allocation map, then every slot.
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  void AllocatePage(TACRPage &Page) override;
  void FreePage(int32_t PageNo) override;
  void ReadPage(TACRPage &Page) override;
  void WritePage(TACRPage &Page) override;
  // 20023 "Index pages are not released" while pages are allocated.
  void CheckReleased();

  int32_t SlotCount() const { return FSlotCount; }
  int32_t HighestPageNo() const { return FHighestPageNo; }
  bool IsAllocated(int32_t PageNo) const;
  const uint8_t *SlotData(int32_t PageNo) const;

private:
  void FreeSlots();
  // Slots up to at least AtLeast (more than there are), in a block of their own.
  void AddSlots(size_t AtLeast);
  TACRBitsArray FMap;
  // Every page below this number is allocated (a new page is looked for from here on).
  int32_t FFreeFrom = 0;
  int32_t FSlotCount = 0;
  int32_t FGrowthStep = 50;
  int32_t FHighestPageNo = -1;
  std::vector<uint8_t *> FSlots;
  // The slots below FSlabSlots lie in a few large blocks (FSlabs: those a load read, then those
  // AddSlots added) or, for a load from 2 MB of slots on, in one room of huge pages.
  std::vector<uint8_t *> FSlabs;
  std::unique_ptr<TACRPageBuffer> FLoadedRoom;
  int32_t FSlabSlots = 0;
};

// Pages below the memory page limit in memory, the rest in a private temporary file at
// page number x page size.
class TACRTemporaryPageManager : public TACRPageManager {
public:
  TACRTemporaryPageManager();
  ~TACRTemporaryPageManager() override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  void AllocatePage(TACRPage &Page) override;
  void FreePage(int32_t PageNo) override;
  void ReadPage(TACRPage &Page) override;
  void WritePage(TACRPage &Page) override;
  // 20036 "Index pages are not released" while pages are allocated.
  void CheckReleased();

  int32_t MemoryPageLimit() const { return FMemoryPageLimit; }
  void SetMemoryPageLimit(int32_t Limit) { FMemoryPageLimit = Limit; }
  int32_t PageCount() const { return FPageCount; }
  const std::string &TempFileName() const { return FFileName; }
  int64_t TempFileSize() const;

private:
  void EnsureFile();
  void CloseFile();
  TACRBitsArray FMap;
  int32_t FPageCount = 0;
  std::unique_ptr<TACRFileStream> FFile;
  std::string FFileName;
  int32_t FMemoryPageLimit = 0;
  std::unique_ptr<TACRMemoryPageManager> FInner;
};
