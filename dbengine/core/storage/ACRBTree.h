#pragma once
// B+-tree indexes over the pages of a page manager: key layout and comparison, key paths,
// node pages with their leaf and internal-node controllers, and the index itself.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/storage/ACRBaseEngine.h"
#include "dbengine/core/storage/ACRPage.h"
#include "dbengine/core/values/ACRTypes.h"
#include "platform/rtl/Endian.h"

// Entries written to node pages in this thread so far (inserted, moved or copied, one count
// each): the work of index maintenance, for tests that check how it grows.
uint64_t ACRBTreeEntriesWritten();
// Node pages fetched in this thread so far (one count per fetch): the work of a search, for
// tests that check how it grows.
uint64_t ACRBTreePagesRead();

// Longest key a page can take: two leaf entries must fit one page, so that a split always
// leaves both halves within the page.
inline constexpr int32_t ACRBTreeMaxKeyLength = (ACRDefaultPageSize - 18) / 2 - 6;

// How the key of one index is laid out: per column a NULL flag byte and the column's raw slot.
class TACRBTreeKeyRef {
public:
  struct TColumn {
    int32_t KeyOffset = 0;
    int32_t RecordOffset = 0;
    int32_t FieldNo = 0;
    int32_t PartLength = 0; // slot size + 1
    uint8_t BaseType = 0;
    uint8_t Descending = 0;
    uint8_t CaseInsensitive = 0;
  };

  // 20044 without a field manager, 20045 without field definitions, 20043 for a missing
  // column, 20041 for a key too long for a page.
  void Setup(const TACRIndexDef &Def, TACRTableDataIntf *TableData);
  void Setup(const TACRIndexDef &Def, const TACRFieldDefs *FieldDefs);
  int32_t GetColumnCount() const { return static_cast<int32_t>(Columns.size()); }
  void SetColumnCount(int32_t N);
  // Zero-filled key of the total length from the engine allocator.
  uint8_t *AllocKey() const;
  void FreeKey(uint8_t *&Key) const;
  void MakeKey(const uint8_t *Record, uint8_t *Key) const;
  // The reverse: the key's columns written into their fields of Record (NULL flags included);
  // the record's other fields are left as they are.
  void KeyToRecord(const uint8_t *Key, uint8_t *Record) const;
  // -1, 0, 1 over the first ComparedColumnCount columns; NULL first; descending negates.
  int CompareKeys(const uint8_t *A, const uint8_t *B) const;

  int32_t KeyLength = 0;
  uint8_t PayloadSize = 0;
  int32_t ComparedColumnCount = 0;
  std::vector<TColumn> Columns;
};

bool BytesEqual(const void *A, const void *B, int32_t N);

struct TACRKeyPathLevel {
  int32_t PageNo = -1;
  int32_t Position = 0;
  int32_t Count = 0;
};

// The way from the root (level 0) to one entry.
class TACRKeyPath {
public:
  static constexpr int32_t MaxLevels = 32;
  void Clear() { Depth = CurrentLevel = 0; }
  // Takes another path's levels in use, its depth and current level.
  void Assign(const TACRKeyPath &Other) {
    std::copy(Other.Levels, Other.Levels + Other.Depth, Levels);
    Depth = Other.Depth;
    CurrentLevel = Other.CurrentLevel;
  }
  // Writes the level at the current level; more than 32 levels raise ERangeError.
  void Push(int32_t PageNo, int32_t Position, int32_t Count);
  void Pop();
  void LevelUp() { --CurrentLevel; }
  void LevelDown() { ++CurrentLevel; }
  int32_t CurrentPage() const;
  bool ContainsPage(int32_t PageNo) const;
  // 20051 for different depths, 20052 for different pages where the paths have not parted.
  static int ComparePaths(const TACRKeyPath &A, const TACRKeyPath &B);
  // Where the entry lies in the whole key order, 0 (first) to just below 1.
  long double GetFraction() const;
  TACRKeyPathLevel &Leaf() { return Levels[Depth - 1]; }
  const TACRKeyPathLevel &Leaf() const { return Levels[Depth - 1]; }

  TACRKeyPathLevel Levels[MaxLevels];
  int32_t Depth = 0;
  int32_t CurrentLevel = 0;
};

class TACRBTreeIndex;
class TACRBTreePage;

// Releases a node page and hands the object back to its index, which keeps a few for reuse.
struct TACRBTreePageRecycler {
  void operator()(TACRBTreePage *Page) const noexcept;
};

class TACRBTreePageController {
public:
  explicit TACRBTreePageController(TACRBTreePage &APage) : FPage(APage) {}
  virtual ~TACRBTreePageController() = default;
  // Adds the entry; with RefuseEqual nothing is added, and false answered, when an entry with
  // an equal key exists.
  virtual bool InsertEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload,
                           bool RefuseEqual) = 0;
  // Removes the entry with the payload (and the key when given); false when there is none.
  virtual bool DeleteEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload) = 0;
  virtual void FreeTree(int32_t SessionID) = 0;
  virtual void CheckIntegrity(int32_t SessionID, TACRKeyPath &Path) = 0;
  virtual bool FindEntry(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, TACRKeyPath &Path) = 0;
  virtual bool GotoFirstEntry(int32_t SessionID, TACRKeyPath &Path) = 0;
  virtual bool GotoLastEntry(int32_t SessionID, TACRKeyPath &Path) = 0;
  virtual bool SeekCondition(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                             TACRKeyPath &Path) = 0;
  virtual bool GetFirstKey(int32_t SessionID, uint8_t *Key) = 0;
  virtual bool GetLastKey(int32_t SessionID, uint8_t *Key) = 0;

  // Binary search from Lowest. Mode 0 leftmost equal, 1 rightmost equal, 2 any equal.
  // Outcome 1 found, 2 not found (Position = insertion point), 5 empty page.
  int SearchEntry(const uint8_t *Key, int32_t Lowest, int Mode, int32_t &Position) const;
  // Modes 0 and 1 together (found flag and position of each), sharing the work.
  void SearchBounds(const uint8_t *Key, int32_t Lowest, bool &F0, int32_t &P0, bool &F1, int32_t &P1) const;
  void Split(int32_t SessionID, TACRKeyPath &Path);
  // Merges the page into a neighbour it fits with (the previous one first). Seen, when given,
  // gets the entry counts of the neighbours fetched and refused (before and after; left as it
  // was for the others).
  bool TryMerge(int32_t SessionID, TACRKeyPath &Path, int32_t *Seen = nullptr);

protected:
  TACRBTreePage &FPage;
};

class TACRBTreeLeafController : public TACRBTreePageController {
public:
  using TACRBTreePageController::TACRBTreePageController;
  bool InsertEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload,
                   bool RefuseEqual) override;
  bool DeleteEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload) override;
  void FreeTree(int32_t SessionID) override;
  void CheckIntegrity(int32_t SessionID, TACRKeyPath &Path) override;
  bool FindEntry(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, TACRKeyPath &Path) override;
  bool GotoFirstEntry(int32_t SessionID, TACRKeyPath &Path) override;
  bool GotoLastEntry(int32_t SessionID, TACRKeyPath &Path) override;
  bool SeekCondition(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                     TACRKeyPath &Path) override;
  bool GetFirstKey(int32_t SessionID, uint8_t *Key) override;
  bool GetLastKey(int32_t SessionID, uint8_t *Key) override;

  // Where (Key, Payload) stands in the order of keys and, among equal keys, of record ids: the
  // position of the first entry not before it; true when that entry is it.
  bool SearchInOrder(const uint8_t *Key, const uint8_t *Payload, int32_t &Position) const;
  // Adds the entry at Position, its place in that order; Path holds the nodes above this leaf.
  // True when the leaf was split.
  bool InsertAt(int32_t SessionID, int32_t Position, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload);
  // Removes the entry at Position; Path holds the nodes above this leaf. True when the leaf was
  // merged into a neighbour (and so freed). Known, when given, holds the entry counts of the
  // previous and next leaves where known (-1 otherwise): a merge neither of them can take is not
  // tried; it then gets the counts of the neighbours a merge fetched and refused.
  bool RemoveAt(int32_t SessionID, int32_t Position, TACRKeyPath &Path, int32_t *Known = nullptr);

private:
  // Position of the entry with the payload (from the key's leftmost match), or -1.
  int32_t LocateEntry(const uint8_t *Key, const uint8_t *Payload) const;
};

class TACRBTreeNodeController : public TACRBTreePageController {
public:
  using TACRBTreePageController::TACRBTreePageController;
  bool InsertEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload,
                   bool RefuseEqual) override;
  bool DeleteEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, const uint8_t *Payload) override;
  void FreeTree(int32_t SessionID) override;
  void CheckIntegrity(int32_t SessionID, TACRKeyPath &Path) override;
  bool FindEntry(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, TACRKeyPath &Path) override;
  bool GotoFirstEntry(int32_t SessionID, TACRKeyPath &Path) override;
  bool GotoLastEntry(int32_t SessionID, TACRKeyPath &Path) override;
  bool SeekCondition(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                     TACRKeyPath &Path) override;
  bool GetFirstKey(int32_t SessionID, uint8_t *Key) override;
  bool GetLastKey(int32_t SessionID, uint8_t *Key) override;
  // Adds (key, child) after the current path position (20020 on a leaf); splits when overfull.
  void InsertChildEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path, int32_t Child);
  // Removes the entry at the current path position after repairing one separator (20024 on
  // a leaf). MergedFirstKey is the first key of the merged child, nullptr when it was empty.
  void RemoveChildEntry(int32_t SessionID, TACRKeyPath &Path, bool MergedIntoPrevious, const uint8_t *MergedFirstKey);
  // The child whose subtree holds the place of (Key, Payload) in the order of keys and, among
  // equal keys, of record ids. Where several children may hold the key, their first entries are
  // compared (a halving search): the last child whose first entry is not after it.
  int32_t ChildInOrder(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload);

private:
  // The children [Low, High] whose subtrees can hold entries meeting the condition.
  bool ChildRange(TACRScanConditionKind Kind, const uint8_t *Key, int32_t &Low, int32_t &High) const;
};

// One node page of an index. Releases its engine page when destroyed.
// The node header at the start of the page (little-endian; saved byte for byte in table streams):
//   offset width  field
//        0     1  root flag: 1 on the root page
//        1     1  leaf flag: 1 on leaf pages
//        2     4  previous page on the same level (int32, -1 when none)
//        6     4  next page on the same level (int32, -1 when none)
//       10     1  1 when the page was made as a new root leaf (written, never read)
//       11     1  wide-entry flag: every entry carries 6 more bytes (always written 0)
//       12     2  key length K (u16)
//       14     2  entry count (u16)
//       16     2  extra header length X (u16, always written 0)
//   18 + X        entries of K key bytes and the payload (record id or child page)
class TACRBTreePage : public TACRPageController {
public:
  enum HeaderOffset : int32_t {
    hoRoot = 0,
    hoLeaf = 1,
    hoPrevPage = 2,
    hoNextPage = 6,
    hoNewRootLeaf = 10,
    hoWideEntries = 11,
    hoKeyLength = 12,
    hoEntryCount = 14,
    hoExtraHeaderLength = 16
  };
  static constexpr int32_t HeaderSize = 18;
  TACRBTreePage(TACRBTreeIndex &AIndex, TACRPage *APage);
  ~TACRBTreePage() override;
  TACRBTreePage(const TACRBTreePage &) = delete;
  TACRBTreePage &operator=(const TACRBTreePage &) = delete;

  uint8_t *Data() const { return FPage->GetData(); }
  bool IsRoot() const { return Data()[hoRoot] != 0; }
  void SetRoot(bool V) { Data()[hoRoot] = V ? 1 : 0; }
  bool IsLeaf() const { return Data()[hoLeaf] != 0; }
  void SetLeaf(bool V) { Data()[hoLeaf] = V ? 1 : 0; }
  // Byte 10: set on a new root leaf, cleared on the pages a split makes.
  void SetNewRootLeaf(bool V) { Data()[hoNewRootLeaf] = V ? 1 : 0; }
  int32_t GetPrevPage() const;
  void SetPrevPage(int32_t N);
  int32_t GetNextPage() const;
  void SetNextPage(int32_t N);
  // The header's fields and the entry layout are read on every step of every search: defined
  // inline (below the index class for those that need its key layout).
  int32_t GetKeyLength() const { return plat::GetLE<uint16_t>(Data() + hoKeyLength); }
  void SetKeyLength(int32_t K);
  int32_t GetEntryCount() const { return plat::GetLE<uint16_t>(Data() + hoEntryCount); }
  void SetEntryCount(int32_t N);
  int32_t GetExtraHeaderLength() const { return plat::GetLE<uint16_t>(Data() + hoExtraHeaderLength); }
  int32_t EntriesOffset() const { return HeaderSize + GetExtraHeaderLength(); }
  inline int32_t PayloadSize() const;
  inline int32_t EntrySize() const;
  uint8_t *EntryAddress(int32_t I) const { return Data() + EntriesOffset() + I * EntrySize(); }
  uint8_t *PayloadAddress(int32_t I) const { return EntryAddress(I) + GetKeyLength(); }
  int32_t GetChild(int32_t I) const;
  void SetKey(int32_t I, const uint8_t *Key);
  // All zero, previous and next -1.
  void ClearHeader();
  // An empty root leaf of the index's key length.
  void InitRootLeaf();
  // Another page's header and entries [From, From + N).
  void CopyFrom(const TACRBTreePage &Source, int32_t From, int32_t N);
  void AppendFrom(const TACRBTreePage &Source, int32_t From, int32_t N);
  void PrependFrom(const TACRBTreePage &Source, int32_t From, int32_t N);
  // Opens a gap for one entry at I (growing the buffer when needed) and writes it.
  void InsertRaw(int32_t I, const uint8_t *Key, const uint8_t *Payload);
  void RemoveRaw(int32_t I);
  int32_t UsedBytes() const { return EntriesOffset() + GetEntryCount() * EntrySize(); }
  bool IsOverfull() const { return UsedBytes() > GetPageSize(); }
  bool IsUnderfull() const { return IsUnderfullWith(GetEntryCount()); }
  // Whether the page would be underfull with Count entries.
  bool IsUnderfullWith(int32_t Count) const {
    return !IsRoot() && Count * EntrySize() < (GetPageSize() - EntriesOffset()) / 2;
  }
  bool FitsWith(const TACRBTreePage &Other) const { return FitsWithCount(Other.GetEntryCount()); }
  // Whether the entries of a page of this kind with Count entries would fit in this one beside its own.
  bool FitsWithCount(int32_t Count) const {
    return EntriesOffset() + (GetEntryCount() + Count) * EntrySize() < GetPageSize();
  }
  // A page whose header cannot describe a node of this index raises 20028.
  void CheckHeader() const;
  TACRBTreePageController &Controller() { return IsLeaf() ? static_cast<TACRBTreePageController &>(FLeaf) : FNode; }
  TACRBTreeNodeController &Node() { return FNode; }
  TACRBTreeLeafController &Leaf() { return FLeaf; }
  TACRBTreeIndex &Index() const { return FIndex; }
  inline const TACRBTreeKeyRef &KeyRef() const;
  // Releases the engine page now (the destructor then does nothing).
  void Release();

private:
  friend class TACRBTreeIndex;
  // Takes up another engine page after a release (an object kept for reuse).
  void Attach(TACRPage *APage);
  TACRBTreeLeafController FLeaf;
  TACRBTreeNodeController FNode;
  TACRBTreeIndex &FIndex;
};

using TACRBTreePageRef = std::unique_ptr<TACRBTreePage, TACRBTreePageRecycler>;

// A copy of the page last stepped through, so that moving from entry to entry need not fetch
// that page each time. It stands for the page only while the page manager reports no change
// since the copy was made (and the index was not set up again).
class TACRLeafCache {
public:
  void Clear() { FValid = false; }

private:
  friend class TACRBTreeIndex;
  const uint8_t *KeyAddress(int32_t I) const {
    return FBytes.data() + FEntriesOffset + static_cast<size_t>(I) * static_cast<size_t>(FEntrySize);
  }
  const uint8_t *PayloadAddress(int32_t I) const { return KeyAddress(I) + FKeyLength; }
  bool FValid = false;
  bool FLeaf = false;
  const TACRPageManager *FManager = nullptr;
  uint64_t FIndexGeneration = 0;
  uint64_t FChanges = 0;
  int32_t FChangeStamp = 0;
  int32_t FSessionID = -1;
  int32_t FPageNo = -1;
  int32_t FEntryCount = 0;
  int32_t FPrevPage = -1;
  int32_t FNextPage = -1;
  int32_t FEntriesOffset = 0;
  int32_t FEntrySize = 0;
  int32_t FKeyLength = 0;
  std::vector<uint8_t> FBytes;
};

// Where a cursor stands in an index between two steps: the entry of its record and the leaf
// copy. It stands for that entry only while the index object and its change count are those it
// was taken under (TACRBTreeIndex::PositionStands); otherwise the entry is found again from the
// root.
struct TACRIndexPosition {
  void Clear() {
    Valid = false;
    Leaf.Clear();
  }
  bool Valid = false;
  const TACRBTreeIndex *Index = nullptr;
  uint64_t Serial = 0;
  uint64_t Changes = 0;
  int32_t SessionID = -1;
  int32_t RootPageNo = -1;
  TACRRecordID RecordID;
  TACRKeyPath Path;
  TACRLeafCache Leaf;
};

// A range scan's position between calls.
struct TACRIndexScanState {
  uint8_t Direction = 1; // 1 forward
  uint8_t Started = 0;
  std::unique_ptr<TACRKeyPath> EndPath;
  TACRKeyPath CurrentPath;
  TACRLeafCache Leaf;
};

// Raised by the table's index manager when an index refused a record's key as equal to another
// record's (the check that a PRIMARY KEY or UNIQUE constraint asked to be made on writing); the
// indexes are as they were before the write.
class EACRKeyRefused : public std::exception {
public:
  explicit EACRKeyRefused(int32_t AIndexID) : IndexID(AIndexID) {}
  const char *what() const noexcept override { return "key refused by a unique index"; }
  int32_t IndexID;
};

// The index interface the table's managers use.
class TACRIndex {
public:
  explicit TACRIndex(TACRTableDataIntf *TableData);
  virtual ~TACRIndex();
  // Both take a fresh copy of the definition and its temporary flag.
  virtual void CreateIndex(TACRCursorIntf &Cursor, TACRIndexDef &Def);
  virtual void FreeIndex(int32_t SessionID) = 0;
  virtual void OpenIndex(const TACRIndexDef &Def);
  virtual void GetRecord(int32_t SessionID, TACRGetRecordRequest &Request) = 0;
  virtual std::unique_ptr<TACRKeyPath> NewKeyPath() = 0;
  virtual void FreeKeyPath(std::unique_ptr<TACRKeyPath> &Path) = 0;
  virtual bool FindRecordEntry(int32_t SessionID, const TACRRecordID &ID, TACRKeyPath &Path,
                               const uint8_t *RecordBuffer) = 0;
  virtual int ComparePaths(const TACRKeyPath *A, const TACRKeyPath *B) = 0;
  virtual int64_t GetRecNo(int32_t SessionID, const TACRRecordID &ID, TACRRecordBitmap *Set,
                           const uint8_t *RecordBuffer) = 0;
  virtual void GetRecordIDByRecNo(int32_t SessionID, TACRRecordBitmap *Set, TACRRecordID &ID, int64_t RecNo) = 0;
  virtual void RemoveDuplicateKeys(int32_t SessionID, TACRRecordBitmap *Set) = 0;
  virtual std::unique_ptr<TACRIndexScanState> NewScanState() = 0;
  virtual void FreeScanState(std::unique_ptr<TACRIndexScanState> &State) = 0;
  virtual bool ScanNext(int32_t SessionID, bool First, TACRIndexScanState *State, TACRRecordID &ID,
                        const uint8_t *RecordBuffer, const TACRScanSearchCondition *EndCondition,
                        const TACRScanSearchCondition *StartCondition, bool Forward) = 0;
  virtual int CompareRecordKeys(const uint8_t *A, const uint8_t *B, int32_t ColumnCount) = 0;
  virtual int ConditionDirection(TACRScanConditionKind Kind) = 0;
  virtual int64_t EstimateRangeCount(int32_t SessionID, const TACRScanSearchCondition *A,
                                     const TACRScanSearchCondition *B, int64_t Total) = 0;
  virtual bool IsKeyFree(int32_t SessionID, const uint8_t *RecordBuffer) = 0;
  virtual bool IsNewKeyFree(int32_t SessionID, const uint8_t *OldRecord, const uint8_t *NewRecord) = 0;
  virtual void InsertRecord(TACRCursorIntf &Cursor) = 0;
  virtual void DeleteRecord(TACRCursorIntf &Cursor) = 0;
  virtual void UpdateRecord(TACRCursorIntf &Cursor) = 0;

  TACRIndexDef *IndexDef() const { return FIndexDef.get(); }
  bool Temporary() const { return FTemporary != 0; }

protected:
  std::unique_ptr<TACRIndexDef> FIndexDef;
  TACRTableDataIntf *FTableData;
  uint8_t FTemporary = 0;
};

// What an index keeps of its own writes by key, so that the next one need not descend from the
// root or, among many equal keys, fetch the first entries of the children they span: the leaves
// the writes went to (up to MaxLeaves; a new one takes the place of the one written longest ago),
// each with the nodes above it and what the writes left of it (its neighbours, entry count, and
// first and last entries, key and record id each), held in the order of the tree so that a
// write's place is found among them by a halving search; the entry counts of the leaves written
// and of the neighbours a merge was refused by; and the first entries of the subtrees that
// descents compared (the first entry of a subtree's leftmost leaf, under the subtree's page
// number).
// Rule: all of it holds only while every write of a node page of the tree since it was kept is
// one it was told of (Told, after each write by key), in the same session under the same root:
// Settle drops it all when the change count shows any other write (a refusing insert's own
// descent, a walk over a key's entries, a load, a freed tree). Of a told write: one within a
// leaf changes that leaf alone (its first entry, when the write was at its front, which is then
// the first of the subtrees it leads); a split of the leaf alone makes one new leaf after it
// under the same parent, which moves the parent's later children on by one and leaves every kept
// first entry true but the written leaf's; a merge of the leaf alone into a neighbour takes one
// child from its parent, which moves the later children back by one, changes the neighbour that
// took its entries and the links of the other, and forgets the first entries of the leaf, its two
// neighbours and the subtrees it led (all first entries when the leaf ended its parent's
// children, whose next leaf may lead another parent); any other reshaping (the root split, nodes
// split or merged) drops everything. The kept leaves stand in the order of the tree, the last
// entry of each before the first of the next when kept (a leaf that would break that order, in a
// tree whose equal keys stand in another order, is not kept), so their keys never fall. In
// builds with asserts, a kept leaf and the nodes above it are checked against their pages
// whenever it is used, the order of the kept leaves after every write, and a kept first entry
// against its subtree (the pages then fetched not counted).
class TACRIndexFingers {
public:
  static constexpr int32_t MaxLeaves = 256;
  struct TLeaf {
    int32_t PageNo = -1;
    TACRKeyPath Path;
    int32_t Prev = -1, Next = -1, Count = 0;
    // The write count when it was last written, for the choice of the leaf to let go.
    uint64_t Used = 0;
  };
  // A write within one leaf; one that split the leaf alone; one that merged the leaf into a
  // neighbour and freed it alone; any other that reshaped the tree.
  enum class TWrite { Within, Split, MergeLeaf, Reshape };
  // What a write needs to know of the nodes above its leaf as they were before it: the pages
  // down which the leaf is the first child all the way (the nearest first), and whether the leaf
  // is its parent's last child.
  struct TPlace {
    explicit TPlace(const TACRKeyPath &Path) {
      LastChild = Path.Depth > 0 && Path.Levels[Path.Depth - 1].Position == Path.Levels[Path.Depth - 1].Count - 1;
      for (int32_t L = Path.Depth - 1; L >= 0 && Path.Levels[L].Position == 0; --L)
        Leading[LeadingCount++] = Path.Levels[L].PageNo;
    }
    int32_t Leading[TACRKeyPath::MaxLevels];
    int32_t LeadingCount = 0;
    bool LastChild = false;
  };
  // What a split of a leaf alone made (the new leaf after the written one: its page, entry count
  // and first and last entries), or which neighbour a merged leaf went into.
  struct TReshaped {
    int32_t NewPage = -1, NewNext = -1, NewCount = 0;
    std::vector<uint8_t> NewEnds;
    int32_t MergedInto = -1;
  };
  // Entries of the key layout and record ids.
  void SetKeyRef(const TACRBTreeKeyRef *Ref, int32_t EntrySize) {
    FKeyRef = Ref;
    FEntrySize = EntrySize;
    Drop();
  }
  // Kept for the session, root, change count and the page manager's rollbacks when it stands
  // for them (a rollback puts pages back without writing them); dropped otherwise.
  void Settle(int32_t SessionID, int32_t Root, uint64_t Changes, uint64_t Rollbacks) {
    if (Stands(SessionID, Root, Changes, Rollbacks)) return;
    Drop();
    FSession = SessionID;
    FRoot = Root;
    FChanges = Changes;
    FRollbacks = Rollbacks;
  }
  bool Stands(int32_t SessionID, int32_t Root, uint64_t Changes, uint64_t Rollbacks) const {
    return SessionID == FSession && Root == FRoot && Changes == FChanges && Rollbacks == FRollbacks;
  }
  void Drop();
  int32_t LeafCount() const { return static_cast<int32_t>(FSorted.size()); }
  // The I-th kept leaf in the order of the tree, and its first and last entries.
  const TLeaf &LeafAt(int32_t I) const { return FLeaves[static_cast<size_t>(FSorted[static_cast<size_t>(I)])]; }
  const uint8_t *FirstAt(int32_t I) const { return EndsOf(FSorted[static_cast<size_t>(I)]); }
  const uint8_t *LastAt(int32_t I) const { return EndsOf(FSorted[static_cast<size_t>(I)]) + FEntrySize; }
  // The entry count of leaf PageNo when known, else -1.
  int32_t CountOf(int32_t PageNo) const {
    const size_t P = static_cast<size_t>(PageNo);
    return PageNo >= 0 && P < FCountOf.size() ? FCountOf[P] - 1 : -1;
  }
  bool Kept(int32_t PageNo) const { return SlotOf(PageNo) >= 0; }
  // A kept leaf as its page now is, the nodes above it as they were (after a merge into it).
  void Refresh(const TACRBTreePage &Leaf);
  // Where in the order the leaves of the latest writes stand (the latest first; -1 for none):
  // hints, asked before a halving search.
  static constexpr int32_t RecentLeaves = 4;
  int32_t RecentAt(int32_t K) const { return FRecent[K]; }
  // A write found its place in a kept leaf, or descended from the root.
  void NoteHit() { FMisses = 0; }
  void NoteMiss() { ++FMisses; }
  // Whether writes keep missing the kept leaves: then the latest alone is asked, and a new
  // leaf kept, in one write of sixteen.
  bool Cold() const { return FMisses > 16 && FMisses % 16 != 0; }
  // The leaf at I was found for a write.
  void SetRecent(int32_t I) {
    int32_t K = 0;
    while (K < RecentLeaves - 1 && FRecent[K] != I) ++K;
    for (; K > 0; --K) FRecent[K] = FRecent[K - 1];
    FRecent[0] = I;
  }
  // Leaf PageNo holds Count entries (-1: not known).
  void NoteCount(int32_t PageNo, int32_t Count);
  // The same for a leaf whose count is known already (a write within it), else nothing.
  void UpdateCount(int32_t PageNo, int32_t Count) {
    const size_t P = static_cast<size_t>(PageNo);
    if (P < FCountOf.size() && FCountOf[P] != 0) FCountOf[P] = Count + 1;
  }
  // Told of a write by key at Position of Leaf, settled before it: Before the leaf's place
  // before the write, Path the nodes above it after it (as the write left them, the counts not
  // changed by a split or merge); Changes the change count after it.
  void Told(uint64_t Changes, TWrite Write, int32_t Position, const TPlace &Before, const TACRKeyPath &Path,
            const TACRBTreePage &Leaf, const TReshaped &Reshaped);
  // The kept first entry of the subtree of page PageNo, nullptr when none is kept.
  const uint8_t *FirstOf(int32_t PageNo) const {
    const size_t P = static_cast<size_t>(PageNo);
    return P < FFirstAt.size() && FFirstAt[P] != 0 ? FFirstBytes.data() + (FFirstAt[P] - 1) : nullptr;
  }
  void KeepFirst(int32_t PageNo, const uint8_t *Entry);
  // Where in the order of the kept leaves a leaf not kept that holds the place last looked for
  // would stand (checked before use).
  void SetHint(int32_t I) { FHint = I; }
#ifndef NDEBUG
  // Asserts that the kept leaves stand in the order of keys.
  void CheckOrder() const;
#endif

private:
  const uint8_t *EndsOf(int32_t Slot) const { return FEnds.data() + static_cast<size_t>(Slot) * 2 * FEntrySize; }
  uint8_t *EndsOf(int32_t Slot) { return FEnds.data() + static_cast<size_t>(Slot) * 2 * FEntrySize; }
  // The slot of kept leaf PageNo, -1 when not kept.
  int32_t SlotOf(int32_t PageNo) const {
    const size_t P = static_cast<size_t>(PageNo);
    return PageNo >= 0 && P < FSlotOf.size() ? FSlotOf[P] - 1 : -1;
  }
  // -1, 0, 1 for two entries (key, then record id).
  int CompareEntries(const uint8_t *A, const uint8_t *B) const;
  // Keeps the leaf (a slot of its own, placed in order), unless it would break the order; the
  // slot, or -1.
  int32_t Keep(int32_t PageNo, const TACRKeyPath &Path, int32_t Prev, int32_t Next, int32_t Count, const uint8_t *First,
               const uint8_t *Last);
  // Where slot Slot stands in the order.
  int32_t IndexOf(int32_t Slot) const;
  void Forget(int32_t PageNo);
  void DropFirsts();
  void ForgetFirst(int32_t PageNo);
  const TACRBTreeKeyRef *FKeyRef = nullptr;
  int32_t FSession = -1, FRoot = -1;
  uint64_t FChanges = 0, FRollbacks = 0, FWrites = 0;
  int32_t FEntrySize = 0, FHint = 0, FHand = 0, FMisses = 0;
  // Slots in use since the leaves were last dropped (those beyond stay made, for reuse).
  int32_t FSlotsUsed = 0;
  int32_t FRecent[RecentLeaves] = {-1, -1, -1, -1};
  // The recent places moved for a leaf kept at I (Step 1) or let go from I (Step -1).
  void ShiftRecent(int32_t I, int32_t Step) {
    for (int32_t &R : FRecent)
      if (R == I && Step < 0) R = -1;
      else if (R >= I) R += Step;
  }
  // The leaves by slot, their first and last entries by slot, the free slots, the slots in the
  // order of the tree, and by page number the slot plus one (0: not kept).
  std::vector<TLeaf> FLeaves;
  // By slot, the parent page of the leaf (-1 for a free slot): looked through at a split or merge.
  std::vector<int32_t> FParents;
  std::vector<uint8_t> FEnds;
  std::vector<int32_t> FFreeSlots;
  std::vector<int32_t> FSorted;
  std::vector<int32_t> FSlotOf;
  // By page number the entry count plus one (0: not known), and the pages given one.
  std::vector<int32_t> FCountOf;
  std::vector<int32_t> FCountPages;
  // By page number, the offset of its kept entry in FFirstBytes plus one (0: none kept); the
  // page numbers given one (some perhaps forgotten since); offsets of forgotten entries for reuse.
  std::vector<size_t> FFirstAt;
  std::vector<int32_t> FFirstPages;
  std::vector<uint8_t> FFirstBytes;
  std::vector<size_t> FFreeFirsts;
  size_t FForgotten = 0;
};

class TACRBTreeIndex : public TACRIndex {
public:
  explicit TACRBTreeIndex(TACRTableDataIntf *TableData);
  ~TACRBTreeIndex() override;
  void CreateIndex(TACRCursorIntf &Cursor, TACRIndexDef &Def) override;
  void FreeIndex(int32_t SessionID) override;
  void OpenIndex(const TACRIndexDef &Def) override;
  void GetRecord(int32_t SessionID, TACRGetRecordRequest &Request) override;
  // The same, stepping from Position when it still stands for the request's record; Position
  // is then left on the entry the request ended on (invalid when it ended on none).
  void GetRecord(int32_t SessionID, TACRGetRecordRequest &Request, TACRIndexPosition &Position);
  // A step from a record whose entry is gone (another cursor deleted it), from where that entry
  // stood: grmNext reaches the entry that followed it, grmPrior the one that preceded it; past
  // either end EOF or BOF as a step gives. The key is taken from the request's buffer; among
  // entries of the same key the place is taken from the copy of the leaf that Position kept
  // when it was taken on that record, else the step goes to the first (grmNext) or last
  // (grmPrior) entry of that key. Position is left on the entry reached.
  void GetRecordFromKey(int32_t SessionID, TACRGetRecordRequest &Request, TACRIndexPosition &Position);
  // How many of Count keys in a row of a leaf (the first at Keys, each next one Stride bytes on;
  // Stride is negative for a step back) a step passes over, from the first on; in the index's
  // key layout.
  using TKeySkip = std::function<int32_t(const uint8_t *Keys, int32_t Count, int32_t Stride)>;
  // A step from Position, which must stand for the request's record, that passes over the
  // entries Skip accepts without reading their records: the request answers the first entry
  // Skip refuses as GetRecord does (its record read when the request has a buffer), and Key
  // points at that entry's key in Position's leaf copy until the next step. Past either end EOF
  // or BOF as a step gives, Key nullptr and Position no longer standing.
  void StepOverKeys(int32_t SessionID, TACRGetRecordRequest &Request, TACRIndexPosition &Position, const TKeySkip &Skip,
                    const uint8_t *&Key);
  // The key of the entry Position stands on, in its leaf copy.
  const uint8_t *PositionKey(int32_t SessionID, TACRIndexPosition &Position);
  // Whether Position, taken in this index, still stands for the entry of record ID: no entry of
  // the tree has changed since (every page write counts), for the same session.
  bool PositionStands(const TACRIndexPosition &Position, int32_t SessionID, const TACRRecordID &ID) const {
    return Position.Valid && Position.Index == this && Position.Serial == FSerial && Position.Changes == FChanges &&
           Position.SessionID == SessionID && Position.RootPageNo == RootPageNo() && Position.RecordID == ID;
  }
  // Counts a change of the tree: positions taken before it no longer stand.
  void NoteTreeChange() { ++FChanges; }
  std::unique_ptr<TACRKeyPath> NewKeyPath() override;
  void FreeKeyPath(std::unique_ptr<TACRKeyPath> &Path) override;
  bool FindRecordEntry(int32_t SessionID, const TACRRecordID &ID, TACRKeyPath &Path,
                       const uint8_t *RecordBuffer) override;
  int ComparePaths(const TACRKeyPath *A, const TACRKeyPath *B) override;
  int64_t GetRecNo(int32_t SessionID, const TACRRecordID &ID, TACRRecordBitmap *Set,
                   const uint8_t *RecordBuffer) override;
  void GetRecordIDByRecNo(int32_t SessionID, TACRRecordBitmap *Set, TACRRecordID &ID, int64_t RecNo) override;
  void RemoveDuplicateKeys(int32_t SessionID, TACRRecordBitmap *Set) override;
  std::unique_ptr<TACRIndexScanState> NewScanState() override;
  void FreeScanState(std::unique_ptr<TACRIndexScanState> &State) override;
  bool ScanNext(int32_t SessionID, bool First, TACRIndexScanState *State, TACRRecordID &ID, const uint8_t *RecordBuffer,
                const TACRScanSearchCondition *EndCondition, const TACRScanSearchCondition *StartCondition,
                bool Forward) override;
  int CompareRecordKeys(const uint8_t *A, const uint8_t *B, int32_t ColumnCount) override;
  int ConditionDirection(TACRScanConditionKind Kind) override;
  int64_t EstimateRangeCount(int32_t SessionID, const TACRScanSearchCondition *A, const TACRScanSearchCondition *B,
                             int64_t Total) override;
  bool IsKeyFree(int32_t SessionID, const uint8_t *RecordBuffer) override;
  bool IsNewKeyFree(int32_t SessionID, const uint8_t *OldRecord, const uint8_t *NewRecord) override;
  void InsertRecord(TACRCursorIntf &Cursor) override;
  void DeleteRecord(TACRCursorIntf &Cursor) override;
  void UpdateRecord(TACRCursorIntf &Cursor) override;
  // InsertRecord and UpdateRecord that refuse a new key equal to another record's: false then,
  // with the index as it was (an update's old key back in place).
  bool InsertRecordIfKeyFree(TACRCursorIntf &Cursor);
  bool UpdateRecordIfKeyFree(TACRCursorIntf &Cursor);

  // Entry maintenance by key and record id. Entries of equal keys stand in the order of their
  // record ids (page number, then item number): an entry is added at its place in that order and
  // found by one descent. A tree whose equal keys are not in that order (as older writers left
  // them) still answers: where the descent does not find the entry, the entries of the key are
  // walked. With RefuseEqual a key equal to one the index holds is not added (false answered),
  // found where the key would go, and the index is unchanged.
  bool InsertKey(int32_t SessionID, const uint8_t *Key, const TACRRecordID &ID, bool RefuseEqual = false);
  bool DeleteKey(int32_t SessionID, const uint8_t *Key, const TACRRecordID &ID);
  // Places Path on the first (forward) or last (backward) entry meeting the condition; the
  // key is compared on its first KeyColumnCount columns (0 = all).
  bool Seek(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key, int32_t KeyColumnCount,
            TACRKeyPath &Path);
  bool GotoFirst(int32_t SessionID, TACRKeyPath &Path);
  bool GotoLast(int32_t SessionID, TACRKeyPath &Path);
  // One entry on or back; false at the end (the path is then unchanged). With a cache the
  // leaf level is read through it.
  bool NextAtPath(int32_t SessionID, TACRKeyPath &Path, TACRLeafCache *Cache = nullptr);
  bool PriorAtPath(int32_t SessionID, TACRKeyPath &Path, TACRLeafCache *Cache = nullptr);
  TACRRecordID GetRecordIDAtPath(int32_t SessionID, const TACRKeyPath &Path, TACRLeafCache *Cache = nullptr);
  // The key of the entry at Path, read through the cache's copy of its leaf.
  const uint8_t *KeyAtPath(int32_t SessionID, const TACRKeyPath &Path, TACRLeafCache &Cache);
  // The record id of the entry at Path, its key copied to Key (KeyRef().KeyLength bytes); with
  // a cache the leaf is read through it.
  TACRRecordID GetEntryAtPath(int32_t SessionID, const TACRKeyPath &Path, uint8_t *Key, TACRLeafCache *Cache = nullptr);
  // Seek, and what GetEntryAtPath would then give for the entry found, taken from the leaf
  // while the seek has it.
  bool SeekEntry(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                 int32_t KeyColumnCount, TACRKeyPath &Path, uint8_t *EntryKey, TACRRecordID &ID);
  // Runs the structural check over the whole tree (20028-20034).
  void CheckIntegrity(int32_t SessionID);
  // The I-th of the entries LoadSortedEntries takes: its key (KeyRef().KeyLength bytes, valid
  // until the next call) and its record id.
  using TSortedEntry = std::function<const uint8_t *(int64_t I, TACRRecordID &ID)>;
  // Fills the empty tree with Count entries given in key order (equal keys in the order given,
  // which should be that of their record ids, else their deletes walk the key's entries):
  // the leaves are filled left to right, as full as the even spread of the entries over the
  // fewest leaves makes them, each level above is made of the first keys of the level below, and
  // the root stays on its page. The tree is then what inserts leave (every level linked, the
  // leftmost separator of each level zero) and takes inserts and deletes as usual. 20020 when the
  // tree holds entries; nothing is checked of the order.
  void LoadSortedEntries(int32_t SessionID, int64_t Count, const TSortedEntry &Entry);
  int32_t RootPageNo() const { return FIndexDef ? FIndexDef->IndexHandle : -1; }

  TACRBTreePageRef NewPage(int32_t SessionID);
  TACRBTreePageRef GetPage(int32_t SessionID, int32_t PageNo);
  void ReleasePage(TACRBTreePage &Page);
  // The page number is freed when the session commits.
  void FreePage(int32_t SessionID, TACRBTreePage &Page);
  const TACRBTreeKeyRef &KeyRef() const { return *FKeyRef; }
  TACRBTreeKeyRef &KeyRef() { return *FKeyRef; }
  TACRPageManager &PageManager();

private:
  friend class TACRBTreePage;
  friend class TACRBTreePageController;
  friend class TACRBTreeLeafController;
  friend class TACRBTreeNodeController;
  friend struct TACRBTreePageRecycler;
  // Where a leaf's seek copies the entry it lands on, during SeekEntry only.
  uint8_t *FSeekEntryKey = nullptr;
  TACRRecordID *FSeekEntryID = nullptr;
  void SetupKeyRef();
  // A node page object for the engine page, a kept one when there is one.
  TACRBTreePageRef MakePageRef(TACRPage *P);
  TACRBTreePageRef GetRoot(int32_t SessionID);
  // The root, made as an empty root leaf when the index has none.
  TACRBTreePageRef RootOrNewRoot(int32_t SessionID);
  // Page PageNo as the cache holds it: the kept copy when still current, else fetched anew
  // (and kept when the page manager allows).
  const TACRLeafCache &PageAt(int32_t SessionID, int32_t PageNo, TACRLeafCache &Cache);
  // Takes Position at Path, on the entry of record ID.
  void TakePosition(TACRIndexPosition &Position, int32_t SessionID, const TACRKeyPath &Path,
                    const TACRRecordID &ID) const;
  // For GetRecordFromKey: the step among the entries of the gone entry's key, placed by the
  // neighbours in Position's leaf copy. Answers nothing when done, else the seek kind to use
  // instead.
  std::optional<TACRScanConditionKind> StepFromNeighbours(int32_t SessionID, TACRGetRecordRequest &Request,
                                                          TACRIndexPosition &Position, const uint8_t *Key);
  // What the writes by key keep for the next one (see TACRIndexFingers).
  TACRIndexFingers FFingers;
  // The fingers bound to the session, the root and the change count: kept while they stand,
  // dropped otherwise (every page write counts, as for PositionStands).
  void SettleFingers(int32_t SessionID) {
    FFingers.Settle(SessionID, RootPageNo(), FChanges, PageManager().RollbackCount());
  }
  bool FingersStand(int32_t SessionID) {
    return FFingers.Stands(SessionID, RootPageNo(), FChanges, PageManager().RollbackCount());
  }
  // After a write by key at Position of Leaf, whose nodes above were Path before it (Path, at
  // the leaf's level, the path the write left when it did not reshape the tree).
  void NoteWrite(int32_t SessionID, TACRIndexFingers::TWrite Write, int32_t Position,
                 const TACRIndexFingers::TPlace &Before, const TACRKeyPath &Path, const TACRBTreePage &Leaf);
  // What the last split of a leaf alone made, or the neighbour the last merged leaf went into
  // (written by Split and TryMerge, read by NoteWrite).
  TACRIndexFingers::TReshaped FReshaped;
  // The path a write by key works on (LeafInOrder sets it; writes by key do not nest).
  TACRKeyPath FWritePath;
#ifndef NDEBUG
  // Asserts that the kept leaf is the page as the fingers keep it, and its path the nodes above
  // it (the pages fetched not counted).
  void CheckFinger(int32_t SessionID, const TACRIndexFingers::TLeaf &F, const uint8_t *First, const uint8_t *Last,
                   const TACRBTreePage &Page);
#endif
  // The leaf that holds the place of (Key, Payload) in the order and that place (Position): a
  // finger's when the place lies within it, else found by a descent. Path gets the nodes above
  // the leaf. Within a leaf, a place before its first or after its last entry belongs to it at
  // the ends of the tree, where no other leaf can hold it, and next to an entry of the same key
  // when the neighbouring leaf's nearest entry lies beyond it; with Exact the entry itself must
  // be there. nullptr when the descent finds no place (an empty tree) or, with Exact, no entry.
  TACRBTreePageRef LeafInOrder(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, bool Exact,
                               TACRKeyPath &Path, int32_t &Position);
  // Descends from the root by (Key, Payload) to the leaf that holds its place in the order of
  // keys and record ids; Path gets the nodes passed (the leaf not pushed).
  TACRBTreePageRef DescendInOrder(int32_t SessionID, TACRBTreePageRef Root, const uint8_t *Key, const uint8_t *Payload,
                                  TACRKeyPath &Path);
  // The entry of (Key, Payload): by the descent in order, else by the walk over the key's entries.
  bool FindKeyEntry(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, TACRKeyPath &Path);
  // The request answers the entry at Path: its record id, grrOK, the record read into its buffer.
  void AnswerEntry(int32_t SessionID, TACRGetRecordRequest &Request, const TACRKeyPath &Path, TACRLeafCache *Cache);
  std::unique_ptr<TACRBTreeKeyRef> FKeyRef;
  uint64_t FGeneration = 0;
  // This object among all index objects ever made, and the changes of its tree so far.
  const uint64_t FSerial;
  // Asked by the page manager whether a cached page must be read again (made once, not per fetch).
  const TACRPageStaleCheck FStaleCheck;
  uint64_t FChanges = 0;
  // Node pages freed and made so far (a merge frees one page or more, a split makes one or more).
  uint64_t FFreedPages = 0, FMadePages = 0;
  TACRPageManager *FPageManager = nullptr;
  int32_t FLivePages = 0;
  // Released node page objects kept for reuse, so that a descent allocates nothing.
  static constexpr int32_t MaxSparePages = 8;
  TACRBTreePage *FSpares[MaxSparePages] = {};
  int32_t FSpareCount = 0;
};

inline const TACRBTreeKeyRef &TACRBTreePage::KeyRef() const { return FIndex.KeyRef(); }
inline int32_t TACRBTreePage::PayloadSize() const { return IsLeaf() ? KeyRef().PayloadSize : 4; }
inline int32_t TACRBTreePage::EntrySize() const {
  return GetKeyLength() + PayloadSize() + (Data()[hoWideEntries] ? 6 : 0);
}
