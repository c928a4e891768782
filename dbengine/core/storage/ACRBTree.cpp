// The B+-tree indexes: key layout and comparison, key paths, leaf and internal node pages, and
// the index's inserts, deletes, seeks and scans over the pages of a page manager.
#include "dbengine/core/storage/ACRBTree.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <type_traits>

#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"

namespace {
using K = TACRScanConditionKind;

[[noreturn]] void RaiseIntegrity(int32_t Code, int32_t PageNo, int32_t EntryNo) {
  RaiseACRFmt(Code, {PageNo, EntryNo}, "Index integrity violated. PageNo=%d EntryNo=%d");
}

// A zeroed key of the index's length, freed on scope exit; short keys (most of them) live on
// the stack, so building one allocates nothing.
struct TKeyBuffer {
  explicit TKeyBuffer(int32_t N) {
    const size_t Size = static_cast<size_t>(std::max(N, 1));
    if (Size > sizeof(Inline)) {
      Heap.assign(Size, 0);
      Data = Heap.data();
    } else {
      std::memset(Inline, 0, Size);
    }
  }
  TKeyBuffer(const TKeyBuffer &) = delete;
  TKeyBuffer &operator=(const TKeyBuffer &) = delete;
  uint8_t *get() { return Data; }

private:
  uint8_t Inline[256];
  uint8_t *Data = Inline;
  std::vector<uint8_t> Heap;
};

// Sets the compared-column count for one search and restores it afterwards.
struct TComparedColumns {
  TComparedColumns(TACRBTreeKeyRef &R, int32_t N) : Ref(R), Saved(R.ComparedColumnCount) {
    if (N > 0 && N < R.GetColumnCount()) R.ComparedColumnCount = N;
  }
  ~TComparedColumns() { Ref.ComparedColumnCount = Saved; }
  TACRBTreeKeyRef &Ref;
  int32_t Saved;
};
} // namespace

// ---- TACRBTreeKeyRef -------------------------------------------------------------------------

void TACRBTreeKeyRef::Setup(const TACRIndexDef &Def, TACRTableDataIntf *TableData) {
  if (!TableData) RaiseACR(20044, "Pointer is nil");
  Setup(Def, TableData->GetFieldDefs());
}

void TACRBTreeKeyRef::Setup(const TACRIndexDef &Def, const TACRFieldDefs *FieldDefs) {
  if (!FieldDefs) RaiseACR(20045, "Pointer is nil");
  std::vector<TColumn> Cols;
  int64_t Offset = 0;
  for (const auto &IC : Def.Columns) {
    const int32_t FieldNo = FieldDefs->IndexOfName(IC->Name);
    if (FieldNo < 0) RaiseACRFmt(20043, {IC->Name}, "Cannot find index field '%s'");
    const TACRFieldDef &F = *FieldDefs->GetFieldDef(FieldNo);
    TColumn C;
    C.KeyOffset = static_cast<int32_t>(std::min<int64_t>(Offset, INT32_MAX));
    C.RecordOffset = F.MemoryOffset;
    C.FieldNo = FieldNo;
    C.PartLength = F.MemorySize + 1;
    C.BaseType = F.BaseType;
    C.Descending = IC->Descending;
    C.CaseInsensitive = IC->CaseInsensitive;
    Offset += C.PartLength;
    Cols.push_back(C);
  }
  // An entry larger than half a page could not be split into pages: refuse the index.
  if (Offset > ACRBTreeMaxKeyLength)
    RaiseACRFmt(20041, {Offset, ACRBTreeMaxKeyLength}, "Index key is too long: %d bytes, at most %d");
  Columns = std::move(Cols);
  KeyLength = static_cast<int32_t>(Offset);
  ComparedColumnCount = GetColumnCount();
}

void TACRBTreeKeyRef::SetColumnCount(int32_t N) {
  if (N < 0) throw ERangeError("Negative column count");
  Columns.resize(static_cast<size_t>(N));
  ComparedColumnCount = std::min(ComparedColumnCount, N);
}

uint8_t *TACRBTreeKeyRef::AllocKey() const {
  return static_cast<uint8_t *>(MemoryManager.AllocMem(std::max(KeyLength, 1)));
}

void TACRBTreeKeyRef::FreeKey(uint8_t *&Key) const { MemoryManager.FreeAndNillMem(Key); }

void TACRBTreeKeyRef::MakeKey(const uint8_t *Record, uint8_t *Key) const {
  for (const TColumn &C : Columns) {
    uint8_t *Part = Key + C.KeyOffset;
    if (IsBitSet(C.FieldNo, Record)) {
      Part[0] = 1;
      std::memset(Part + 1, 0, static_cast<size_t>(C.PartLength - 1));
    } else {
      Part[0] = 0;
      std::memcpy(Part + 1, Record + C.RecordOffset, static_cast<size_t>(C.PartLength - 1));
    }
  }
}

void TACRBTreeKeyRef::KeyToRecord(const uint8_t *Key, uint8_t *Record) const {
  for (const TColumn &C : Columns) {
    const uint8_t *Part = Key + C.KeyOffset;
    uint8_t &Flags = Record[C.FieldNo >> 3];
    const auto Bit = static_cast<uint8_t>(1u << (C.FieldNo & 7));
    if (Part[0] != 0) {
      Flags = static_cast<uint8_t>(Flags | Bit);
    } else {
      Flags = static_cast<uint8_t>(Flags & ~Bit);
      std::memcpy(Record + C.RecordOffset, Part + 1, static_cast<size_t>(C.PartLength - 1));
    }
  }
}

namespace {
template <class T>
int Cmp3(const uint8_t *A, const uint8_t *B) {
  const T X = ACRLoad<T>(A), Y = ACRLoad<T>(B);
  return X < Y ? -1 : (X > Y ? 1 : 0);
}
} // namespace

int TACRBTreeKeyRef::CompareKeys(const uint8_t *A, const uint8_t *B) const {
  const int32_t N = std::min(ComparedColumnCount, GetColumnCount());
  for (int32_t I = 0; I < N; ++I) {
    const TColumn &C = Columns[static_cast<size_t>(I)];
    const uint8_t *PA = A + C.KeyOffset, *PB = B + C.KeyOffset;
    const bool NA = PA[0] != 0, NB = PB[0] != 0;
    int R;
    if (NA || NB) {
      R = NA == NB ? 0 : (NA ? -1 : 1);
    } else {
      switch (C.BaseType) {
      // Integer slots compare as their numbers, as the value comparison does.
      case bftInt8: R = Cmp3<int8_t>(PA + 1, PB + 1); break;
      case bftInt16: R = Cmp3<int16_t>(PA + 1, PB + 1); break;
      case bftInt32:
      case bftDate:
      case bftTime: R = Cmp3<int32_t>(PA + 1, PB + 1); break;
      case bftInt64: R = Cmp3<int64_t>(PA + 1, PB + 1); break;
      case bftUInt8: R = Cmp3<uint8_t>(PA + 1, PB + 1); break;
      case bftUInt16: R = Cmp3<uint16_t>(PA + 1, PB + 1); break;
      case bftUInt32: R = Cmp3<uint32_t>(PA + 1, PB + 1); break;
      // Code-page text straight to the collation, as the value comparison would pass it.
      case bftFixedChar:
      case bftVarChar: {
        const size_t M = static_cast<size_t>(C.PartLength - 1);
        const char *TA = reinterpret_cast<const char *>(PA + 1), *TB = reinterpret_cast<const char *>(PB + 1);
        R = ACRCompareAnsiBounded(TA, M, TB, M, C.CaseInsensitive != 0);
        break;
      }
      default:
        R = CompareValuesSign(PA + 1, PB + 1, C.BaseType, C.BaseType, false, false, -1, C.CaseInsensitive != 0,
                              LOCALE_USER_DEFAULT, C.PartLength - 1, C.PartLength - 1);
      }
    }
    if (R != 0) return C.Descending ? -R : R;
  }
  return 0;
}

bool BytesEqual(const void *A, const void *B, int32_t N) {
  return N <= 0 || std::memcmp(A, B, static_cast<size_t>(N)) == 0;
}

// ---- TACRKeyPath -----------------------------------------------------------------------------

void TACRKeyPath::Push(int32_t PageNo, int32_t Position, int32_t Count) {
  plat::CheckIndex(CurrentLevel, MaxLevels);
  Levels[CurrentLevel] = {PageNo, Position, Count};
  ++Depth;
  ++CurrentLevel;
}

void TACRKeyPath::Pop() {
  if (Depth > 0) --Depth;
  if (CurrentLevel > 0) --CurrentLevel;
}

int32_t TACRKeyPath::CurrentPage() const {
  plat::CheckIndex(CurrentLevel, MaxLevels);
  return Levels[CurrentLevel].PageNo;
}

bool TACRKeyPath::ContainsPage(int32_t PageNo) const {
  for (int32_t I = 0; I < Depth; ++I)
    if (Levels[I].PageNo == PageNo) return true;
  return false;
}

int TACRKeyPath::ComparePaths(const TACRKeyPath &A, const TACRKeyPath &B) {
  if (A.Depth != B.Depth) RaiseACR(20051, "Invalid index key path");
  for (int32_t I = 0; I < A.Depth; ++I) {
    if (A.Levels[I].PageNo != B.Levels[I].PageNo) RaiseACR(20052, "Invalid index key path");
    if (A.Levels[I].Position != B.Levels[I].Position) return A.Levels[I].Position < B.Levels[I].Position ? -1 : 1;
  }
  return 0;
}

long double TACRKeyPath::GetFraction() const {
  long double Numerator = 0, Product = 1;
  for (int32_t I = Depth - 1; I >= 0; --I) {
    Numerator += Levels[I].Position * Product;
    Product *= std::max(Levels[I].Count, 1);
  }
  return Numerator / Product;
}

// ---- TACRBTreePage ---------------------------------------------------------------------------

TACRBTreePage::TACRBTreePage(TACRBTreeIndex &AIndex, TACRPage *APage)
    : TACRPageController(APage), FLeaf(*this), FNode(*this), FIndex(AIndex) {
  ++FIndex.FLivePages;
}

TACRBTreePage::~TACRBTreePage() {
  try {
    Release();
  } catch (...) {
  }
}

void TACRBTreePage::Release() {
  if (!FPage) return;
  TACRPage *P = FPage;
  FPage = nullptr;
  --FIndex.FLivePages;
  P->Manager->ReleasePage(P);
}

void TACRBTreePage::Attach(TACRPage *APage) {
  SetPage(APage);
  ++FIndex.FLivePages;
}

void TACRBTreePageRecycler::operator()(TACRBTreePage *Page) const noexcept {
  try {
    Page->Release();
  } catch (...) {
  }
  TACRBTreeIndex &Ix = Page->Index();
  if (Ix.FSpareCount < TACRBTreeIndex::MaxSparePages) Ix.FSpares[Ix.FSpareCount++] = Page;
  else delete Page;
}

int32_t TACRBTreePage::GetPrevPage() const { return plat::GetLE<int32_t>(Data() + hoPrevPage); }
// Every write of a node page's header or entries goes through these setters (or InsertRaw and
// RemoveRaw, which set the count), so each counts as a change of the tree.
void TACRBTreePage::SetPrevPage(int32_t N) {
  FIndex.NoteTreeChange();
  plat::PutLE<int32_t>(Data() + hoPrevPage, N);
}
int32_t TACRBTreePage::GetNextPage() const { return plat::GetLE<int32_t>(Data() + hoNextPage); }
void TACRBTreePage::SetNextPage(int32_t N) {
  FIndex.NoteTreeChange();
  plat::PutLE<int32_t>(Data() + hoNextPage, N);
}
void TACRBTreePage::SetKeyLength(int32_t K) { plat::PutLE<uint16_t>(Data() + hoKeyLength, static_cast<uint16_t>(K)); }
void TACRBTreePage::SetEntryCount(int32_t N) {
  FIndex.NoteTreeChange();
  plat::PutLE<uint16_t>(Data() + hoEntryCount, static_cast<uint16_t>(N));
}

int32_t TACRBTreePage::GetChild(int32_t I) const { return plat::GetLE<int32_t>(PayloadAddress(I)); }

void TACRBTreePage::SetKey(int32_t I, const uint8_t *Key) {
  FIndex.NoteTreeChange();
  std::memcpy(EntryAddress(I), Key, static_cast<size_t>(GetKeyLength()));
}

void TACRBTreePage::ClearHeader() {
  std::memset(Data(), 0, HeaderSize);
  SetPrevPage(-1);
  SetNextPage(-1);
}

void TACRBTreePage::InitRootLeaf() {
  ClearHeader();
  SetRoot(true);
  SetLeaf(true);
  SetNewRootLeaf(true);
  SetKeyLength(KeyRef().KeyLength);
}

void TACRBTreePage::CopyFrom(const TACRBTreePage &Source, int32_t From, int32_t N) {
  std::memcpy(Data(), Source.Data(), static_cast<size_t>(Source.EntriesOffset()));
  SetEntryCount(0);
  AppendFrom(Source, From, N);
}

namespace {
thread_local uint64_t EntriesWritten = 0;
} // namespace

uint64_t ACRBTreeEntriesWritten() { return EntriesWritten; }

namespace {
thread_local uint64_t PagesRead = 0;
} // namespace

uint64_t ACRBTreePagesRead() { return PagesRead; }

void TACRBTreePage::AppendFrom(const TACRBTreePage &Source, int32_t From, int32_t N) {
  const int32_t E = EntrySize(), C = GetEntryCount();
  EntriesWritten += static_cast<uint64_t>(N);
  if (EntriesOffset() + (C + N) * E > FPage->BufferSize()) GrowBuffer(EntriesOffset() + (C + N) * E);
  std::memmove(EntryAddress(C), Source.EntryAddress(From), static_cast<size_t>(N * E));
  SetEntryCount(C + N);
}

void TACRBTreePage::PrependFrom(const TACRBTreePage &Source, int32_t From, int32_t N) {
  const int32_t E = EntrySize(), C = GetEntryCount();
  EntriesWritten += static_cast<uint64_t>(C + N);
  if (EntriesOffset() + (C + N) * E > FPage->BufferSize()) GrowBuffer(EntriesOffset() + (C + N) * E);
  std::memmove(EntryAddress(N), EntryAddress(0), static_cast<size_t>(C * E));
  std::memmove(EntryAddress(0), Source.EntryAddress(From), static_cast<size_t>(N * E));
  SetEntryCount(C + N);
}

void TACRBTreePage::InsertRaw(int32_t I, const uint8_t *Key, const uint8_t *Payload) {
  const int32_t E = EntrySize(), C = GetEntryCount(), K = GetKeyLength();
  const int32_t Needed = EntriesOffset() + (C + 1) * E;
  EntriesWritten += static_cast<uint64_t>(C - I + 1);
  // A full page first grows by one entry, so that the split divides all of its entries.
  if (Needed > FPage->BufferSize()) GrowBuffer(Needed);
  std::memmove(EntryAddress(I + 1), EntryAddress(I), static_cast<size_t>((C - I) * E));
  uint8_t *P = EntryAddress(I);
  std::memcpy(P, Key, static_cast<size_t>(K));
  std::memcpy(P + K, Payload, static_cast<size_t>(PayloadSize()));
  if (E > K + PayloadSize()) std::memset(P + K + PayloadSize(), 0, static_cast<size_t>(E - K - PayloadSize()));
  SetEntryCount(C + 1);
}

void TACRBTreePage::RemoveRaw(int32_t I) {
  const int32_t E = EntrySize(), C = GetEntryCount();
  if (C == 0) RaiseACR(20025, "Index error: page is empty");
  std::memmove(EntryAddress(I), EntryAddress(I + 1), static_cast<size_t>((C - I - 1) * E));
  EntriesWritten += static_cast<uint64_t>(C - I - 1);
  SetEntryCount(C - 1);
}

void TACRBTreePage::CheckHeader() const {
  const bool Valid = Data()[hoRoot] <= 1 && Data()[hoLeaf] <= 1 && GetKeyLength() == KeyRef().KeyLength &&
                     GetExtraHeaderLength() == 0 && UsedBytes() <= FPage->BufferSize();
  if (!Valid) RaiseIntegrity(20028, GetPageNo(), -1);
}

// ---- Shared controller operations ------------------------------------------------------------

namespace {

// The comparison of one search, picked once per search: a key compared on one integer column
// goes straight to the numbers (the same order as CompareKeys gives), any other key through
// CompareKeys.
template <class T>
struct TIntKeyCompare {
  int32_t Offset;
  bool Descending;
  int operator()(const uint8_t *A, const uint8_t *B) const {
    const uint8_t *PA = A + Offset, *PB = B + Offset;
    const bool NA = PA[0] != 0, NB = PB[0] != 0;
    const int R = NA || NB ? (NA == NB ? 0 : (NA ? -1 : 1)) : Cmp3<T>(PA + 1, PB + 1);
    return Descending ? -R : R;
  }
};

// One code-page text column, as CompareKeys compares it, against the one key of a search:
// that key's NULL flag, length and characters are looked at once.
struct TTextKeyCompare {
  TTextKeyCompare(int32_t AOffset, size_t ALength, bool AIgnoreCase, bool ADescending, const uint8_t *AKey)
      : Offset(AOffset), Length(ALength), IgnoreCase(AIgnoreCase), Descending(ADescending), Key(AKey),
        KeyNull(!AKey || AKey[AOffset] != 0),
        KeyText(KeyNull ? "" : reinterpret_cast<const char *>(AKey + AOffset + 1), KeyNull ? 0 : ALength, AIgnoreCase) {
  }
  int32_t Offset;
  size_t Length;
  bool IgnoreCase;
  bool Descending;
  const uint8_t *Key;
  bool KeyNull;
  TACRAnsiBoundedText KeyText;
  int operator()(const uint8_t *A, const uint8_t *B) const {
    const uint8_t *PA = A + Offset, *PB = B + Offset;
    const bool NA = PA[0] != 0;
    int R;
    if (B == Key && Key) {
      R = NA || KeyNull ? (NA == KeyNull ? 0 : (NA ? -1 : 1))
                        : KeyText.CompareFrom(reinterpret_cast<const char *>(PA + 1), Length);
    } else {
      const bool NB = PB[0] != 0;
      R = NA || NB ? (NA == NB ? 0 : (NA ? -1 : 1))
                   : ACRCompareAnsiBounded(reinterpret_cast<const char *>(PA + 1), Length,
                                           reinterpret_cast<const char *>(PB + 1), Length, IgnoreCase);
    }
    return Descending ? -R : R;
  }
};

struct TAnyKeyCompare {
  const TACRBTreeKeyRef *Ref;
  int operator()(const uint8_t *A, const uint8_t *B) const { return Ref->CompareKeys(A, B); }
};

// Key is the key every comparison of the search is made against (the second operand).
template <class F>
auto WithKeyCompare(const TACRBTreeKeyRef &R, const uint8_t *Key, F &&Body) {
  if (std::min(R.ComparedColumnCount, R.GetColumnCount()) == 1) {
    const TACRBTreeKeyRef::TColumn &C = R.Columns[0];
    const bool D = C.Descending != 0;
    switch (C.BaseType) {
    case bftInt32:
    case bftDate:
    case bftTime: return Body(TIntKeyCompare<int32_t>{C.KeyOffset, D});
    case bftInt64: return Body(TIntKeyCompare<int64_t>{C.KeyOffset, D});
    case bftUInt32: return Body(TIntKeyCompare<uint32_t>{C.KeyOffset, D});
    case bftFixedChar:
    case bftVarChar:
      return Body(TTextKeyCompare(C.KeyOffset, static_cast<size_t>(C.PartLength - 1), C.CaseInsensitive != 0, D, Key));
    default: break;
    }
  }
  return Body(TAnyKeyCompare{&R});
}

// The entries of a page, with their layout read once.
struct TEntryView {
  const uint8_t *Base;
  int32_t Size;
  const uint8_t *At(int32_t I) const { return Base + static_cast<std::ptrdiff_t>(I) * Size; }
  // Asks for both entries the next halving step may look at while this one is compared, so
  // that the memory fetch overlaps the comparison.
  void PrefetchNext(int32_t Lo, int32_t Mid, int32_t Hi) const {
    __builtin_prefetch(At(Lo + (Mid - Lo) / 2));
    __builtin_prefetch(At(Mid + 1 + (Hi - Mid - 1) / 2));
  }
};

template <class T>
struct IsIntKeyCompare : std::false_type {};
template <class T>
struct IsIntKeyCompare<TIntKeyCompare<T>> : std::true_type {};

template <class TCmp>
int SearchIn(const TEntryView &E, int32_t N, const TCmp &Cmp, const uint8_t *Key, int32_t Lowest, int Mode,
             int32_t &Position) {
  int32_t Lo = std::min(Lowest, N), Hi = N;
  // A key above every entry (an ascending key being appended) ends every mode's search at the
  // end: the last entry is asked first. Only for numbers, where one more comparison is cheap.
  if constexpr (IsIntKeyCompare<TCmp>::value) {
    if (Lo < Hi && Cmp(E.At(N - 1), Key) < 0) {
      Position = N;
      return 2;
    }
  }
  if (Mode == 2) {
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      E.PrefetchNext(Lo, Mid, Hi);
      const int C = Cmp(E.At(Mid), Key);
      if (C == 0) {
        Position = Mid;
        return 1;
      }
      if (C < 0) Lo = Mid + 1;
      else Hi = Mid;
    }
    Position = Lo;
    return 2;
  }
  // Each search remembers the comparison at the bound it ends on, which answers whether that
  // entry equals the key: an end below N (mode 0) or above First (mode 1) was set by one.
  if (Mode == 0) {
    int HiCmp = 1;
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      E.PrefetchNext(Lo, Mid, Hi);
      const int C = Cmp(E.At(Mid), Key);
      if (C < 0) Lo = Mid + 1;
      else {
        Hi = Mid;
        HiCmp = C;
      }
    }
    Position = Lo;
    return Lo < N && HiCmp == 0 ? 1 : 2;
  }
  const int32_t First = Lo;
  int LoCmp = 1;
  while (Lo < Hi) {
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    E.PrefetchNext(Lo, Mid, Hi);
    const int C = Cmp(E.At(Mid), Key);
    if (C <= 0) {
      Lo = Mid + 1;
      LoCmp = C;
    } else Hi = Mid;
  }
  if (Lo > First && LoCmp == 0) {
    Position = Lo - 1;
    return 1;
  }
  Position = Lo;
  return 2;
}

// Record ids as a leaf entry stores them, in their order: page number, then item number.
// (The layout of TACRRecordID::Store, read in place.)
inline int CompareStoredIDs(const uint8_t *A, const uint8_t *B) {
  const int32_t PA = plat::GetLE<int32_t>(A), PB = plat::GetLE<int32_t>(B);
  if (PA != PB) return PA < PB ? -1 : 1;
  const int16_t IA = plat::GetLE<int16_t>(A + 4), IB = plat::GetLE<int16_t>(B + 4);
  return IA == IB ? 0 : (IA < IB ? -1 : 1);
}

} // namespace

int TACRBTreePageController::SearchEntry(const uint8_t *Key, int32_t Lowest, int Mode, int32_t &Position) const {
  const int32_t N = FPage.GetEntryCount();
  if (N == 0) {
    Position = 0;
    return 5;
  }
  const TEntryView E{FPage.Data() + FPage.EntriesOffset(), FPage.EntrySize()};
  return WithKeyCompare(FPage.KeyRef(), Key,
                        [&](const auto &Cmp) { return SearchIn(E, N, Cmp, Key, Lowest, Mode, Position); });
}

void TACRBTreePageController::SearchBounds(const uint8_t *Key, int32_t Lowest, bool &F0, int32_t &P0, bool &F1,
                                           int32_t &P1) const {
  const int32_t N = FPage.GetEntryCount();
  if (N == 0) {
    F0 = F1 = false;
    P0 = P1 = 0;
    return;
  }
  const TEntryView E{FPage.Data() + FPage.EntriesOffset(), FPage.EntrySize()};
  WithKeyCompare(FPage.KeyRef(), Key, [&](const auto &Cmp) {
    F0 = SearchIn(E, N, Cmp, Key, Lowest, 0, P0) == 1;
    P1 = P0;
    F1 = false;
    if (!F0) return 0; // the first entry not below the key is above it: no equal entries at all
    // Equal entries run from P0 on: find their end by galloping, then halving.
    int32_t Lo = P0 + 1, Hi = Lo, Step = 1;
    while (Hi < N && Cmp(E.At(Hi), Key) <= 0) {
      Lo = Hi + 1;
      Hi = std::min(N, Hi + Step);
      Step *= 2;
    }
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      if (Cmp(E.At(Mid), Key) <= 0) Lo = Mid + 1;
      else Hi = Mid;
    }
    P1 = Lo - 1;
    F1 = true;
    return 0;
  });
}

void TACRBTreePageController::Split(int32_t SessionID, TACRKeyPath &Path) {
  TACRBTreeIndex &Ix = FPage.Index();
  const int32_t Count = FPage.GetEntryCount(), H = Count / 2;
  if (FPage.IsRoot()) {
    TACRBTreePageRef A = Ix.NewPage(SessionID), B = Ix.NewPage(SessionID);
    A->CopyFrom(FPage, 0, H);
    B->CopyFrom(FPage, H, Count - H);
    for (TACRBTreePage *P : {A.get(), B.get()}) {
      P->SetRoot(false);
      P->SetNewRootLeaf(false);
    }
    A->SetNextPage(B->GetPageNo());
    B->SetPrevPage(A->GetPageNo());
    A->SetDirty(true);
    B->SetDirty(true);
    TKeyBuffer Zero(FPage.GetKeyLength()), FirstB(FPage.GetKeyLength());
    std::memcpy(FirstB.get(), B->EntryAddress(0), static_cast<size_t>(FPage.GetKeyLength()));
    // The root stays where it is and becomes the parent of the two halves.
    FPage.SetLeaf(false);
    FPage.SetNewRootLeaf(false);
    FPage.SetEntryCount(0);
    FPage.Node().InsertChildEntry(SessionID, Zero.get(), Path, A->GetPageNo());
    FPage.Node().InsertChildEntry(SessionID, FirstB.get(), Path, B->GetPageNo());
    FPage.SetDirty(true);
    return;
  }
  TACRBTreePageRef N = Ix.NewPage(SessionID);
  N->CopyFrom(FPage, H, Count - H);
  N->SetRoot(false);
  N->SetNewRootLeaf(false);
  N->SetNextPage(FPage.GetNextPage());
  N->SetPrevPage(FPage.GetPageNo());
  if (FPage.GetNextPage() != -1) {
    TACRBTreePageRef Old = Ix.GetPage(SessionID, FPage.GetNextPage());
    Old->SetPrevPage(N->GetPageNo());
    Old->SetDirty(true);
  }
  FPage.SetNextPage(N->GetPageNo());
  FPage.SetEntryCount(H);
  FPage.SetDirty(true);
  N->SetDirty(true);
  if (FPage.IsLeaf()) {
    // What the index's fingers keep of the new leaf.
    TACRIndexFingers::TReshaped &R = Ix.FReshaped;
    const size_t E = static_cast<size_t>(N->EntrySize());
    R.NewPage = N->GetPageNo();
    R.NewCount = N->GetEntryCount();
    R.NewEnds.resize(2 * E);
    std::memcpy(R.NewEnds.data(), N->EntryAddress(0), E);
    std::memcpy(R.NewEnds.data() + E, N->EntryAddress(R.NewCount - 1), E);
    R.NewNext = N->GetNextPage();
  }
  TKeyBuffer First(FPage.GetKeyLength());
  std::memcpy(First.get(), N->EntryAddress(0), static_cast<size_t>(FPage.GetKeyLength()));
  const int32_t NewNo = N->GetPageNo();
  N.reset();
  Path.LevelUp();
  {
    TACRBTreePageRef Parent = Ix.GetPage(SessionID, Path.CurrentPage());
    Parent->Node().InsertChildEntry(SessionID, First.get(), Path, NewNo);
  }
  Path.LevelDown();
}

bool TACRBTreePageController::TryMerge(int32_t SessionID, TACRKeyPath &Path, int32_t *Seen) {
  TACRBTreeIndex &Ix = FPage.Index();
  const int32_t K = FPage.GetKeyLength();
  for (int Side = 0; Side < 2; ++Side) {
    const bool IntoPrevious = Side == 0;
    const int32_t SibNo = IntoPrevious ? FPage.GetPrevPage() : FPage.GetNextPage();
    if (SibNo == -1) continue;
    TACRBTreePageRef Sib = Ix.GetPage(SessionID, SibNo);
    if (!FPage.FitsWith(*Sib)) {
      if (Seen) Seen[Side] = Sib->GetEntryCount();
      continue;
    }
    if (FPage.IsLeaf()) Ix.FReshaped.MergedInto = SibNo;
    // The moved entries keep a valid separator in front of every child.
    if (!FPage.IsLeaf()) {
      TKeyBuffer Key(K);
      if (FPage.GetEntryCount() > 0 && FPage.Controller().GetFirstKey(SessionID, Key.get())) FPage.SetKey(0, Key.get());
      if (!IntoPrevious && Sib->GetEntryCount() > 0 && Sib->Controller().GetFirstKey(SessionID, Key.get()))
        Sib->SetKey(0, Key.get());
    }
    TKeyBuffer First(K);
    const bool HasFirst = FPage.GetEntryCount() > 0;
    if (HasFirst) std::memcpy(First.get(), FPage.EntryAddress(0), static_cast<size_t>(K));
    if (IntoPrevious) {
      Sib->AppendFrom(FPage, 0, FPage.GetEntryCount());
      Sib->SetNextPage(FPage.GetNextPage());
      if (FPage.GetNextPage() != -1) {
        TACRBTreePageRef Next = Ix.GetPage(SessionID, FPage.GetNextPage());
        Next->SetPrevPage(SibNo);
        Next->SetDirty(true);
      }
    } else {
      Sib->PrependFrom(FPage, 0, FPage.GetEntryCount());
      Sib->SetPrevPage(FPage.GetPrevPage());
      if (FPage.GetPrevPage() != -1) {
        TACRBTreePageRef Prev = Ix.GetPage(SessionID, FPage.GetPrevPage());
        Prev->SetNextPage(SibNo);
        Prev->SetDirty(true);
      }
    }
    Sib->SetDirty(true);
    Sib.reset();
    Path.LevelUp();
    {
      TACRBTreePageRef Parent = Ix.GetPage(SessionID, Path.CurrentPage());
      Parent->Node().RemoveChildEntry(SessionID, Path, IntoPrevious, HasFirst ? First.get() : nullptr);
    }
    Path.LevelDown();
    FPage.SetEntryCount(0);
    FPage.SetDirty(true);
    Ix.FreePage(SessionID, FPage);
    return true;
  }
  return false;
}

// ---- Leaf controller -------------------------------------------------------------------------

bool TACRBTreeLeafController::InsertEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path,
                                          const uint8_t *Payload, bool RefuseEqual) {
  int32_t Pos = 0;
  // The way down ends on the leaf where an equal key would be (each child holds the keys from
  // its separator up to the next one), so the search here answers for the whole index.
  if (SearchEntry(Key, 0, 2, Pos) == 1 && RefuseEqual) return false;
  FPage.InsertRaw(Pos, Key, Payload);
  if (FPage.IsOverfull()) Split(SessionID, Path);
  else FPage.SetDirty(true);
  return true;
}

bool TACRBTreeLeafController::SearchInOrder(const uint8_t *Key, const uint8_t *Payload, int32_t &Position) const {
  const int32_t N = FPage.GetEntryCount(), KL = FPage.GetKeyLength();
  const TEntryView E{FPage.Data() + FPage.EntriesOffset(), FPage.EntrySize()};
  return WithKeyCompare(FPage.KeyRef(), Key, [&](const auto &Cmp) {
    const auto Compare = [&](int32_t I) {
      const int C = Cmp(E.At(I), Key);
      return C != 0 ? C : CompareStoredIDs(E.At(I) + KL, Payload);
    };
    // After every entry of the page (keys or record ids given rising), its last entry (taken
    // falling, the last entry each time) or not after its first (taken rising, the first entry
    // each time): an end, at once.
    if (N == 0) {
      Position = 0;
      return false;
    }
    if (const int C = Compare(N - 1); C <= 0) {
      Position = C < 0 ? N : N - 1;
      return C == 0;
    }
    if (const int C = Compare(0); C >= 0) {
      Position = 0;
      return C == 0;
    }
    int32_t Lo = 1, Hi = N;
    bool Equal = false;
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      const int C = Compare(Mid);
      if (C < 0) Lo = Mid + 1;
      else {
        Hi = Mid;
        Equal = C == 0;
      }
    }
    Position = Lo;
    return Equal;
  });
}

bool TACRBTreeLeafController::InsertAt(int32_t SessionID, int32_t Position, const uint8_t *Key, TACRKeyPath &Path,
                                       const uint8_t *Payload) {
  FPage.InsertRaw(Position, Key, Payload);
  if (FPage.IsOverfull()) {
    Split(SessionID, Path);
    return true;
  }
  FPage.SetDirty(true);
  return false;
}

bool TACRBTreeLeafController::RemoveAt(int32_t SessionID, int32_t Position, TACRKeyPath &Path, int32_t *Known) {
  FPage.RemoveRaw(Position);
  if (FPage.IsUnderfull()) {
    // A merge is tried unless both neighbours are known to have too many entries for it.
    bool Try = !Known;
    for (int Side = 0; Side < 2 && !Try; ++Side)
      if ((Side == 0 ? FPage.GetPrevPage() : FPage.GetNextPage()) != -1)
        Try = Known[Side] < 0 || FPage.FitsWithCount(Known[Side]);
    if (Try && TryMerge(SessionID, Path, Known)) return true;
  }
  FPage.SetDirty(true);
  return false;
}

int32_t TACRBTreeLeafController::LocateEntry(const uint8_t *Key, const uint8_t *Payload) const {
  const int32_t N = FPage.GetEntryCount(), PS = FPage.PayloadSize();
  if (!Key) {
    for (int32_t I = 0; I < N; ++I)
      if (BytesEqual(FPage.PayloadAddress(I), Payload, PS)) return I;
    return -1;
  }
  int32_t Pos = 0;
  if (SearchEntry(Key, 0, 0, Pos) != 1) return -1;
  const TACRBTreeKeyRef &R = FPage.KeyRef();
  for (int32_t I = Pos; I < N && R.CompareKeys(FPage.EntryAddress(I), Key) == 0; ++I)
    if (BytesEqual(FPage.PayloadAddress(I), Payload, PS)) return I;
  return -1;
}

bool TACRBTreeLeafController::DeleteEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path,
                                          const uint8_t *Payload) {
  const int32_t I = LocateEntry(Key, Payload);
  if (I < 0) return false;
  RemoveAt(SessionID, I, Path);
  return true;
}

void TACRBTreeLeafController::FreeTree(int32_t SessionID) { FPage.Index().FreePage(SessionID, FPage); }

void TACRBTreeLeafController::CheckIntegrity(int32_t, TACRKeyPath &) {
  FPage.CheckHeader();
  const TACRBTreeKeyRef &R = FPage.KeyRef();
  for (int32_t I = 0; I + 1 < FPage.GetEntryCount(); ++I)
    if (R.CompareKeys(FPage.EntryAddress(I), FPage.EntryAddress(I + 1)) > 0)
      RaiseIntegrity(20028, FPage.GetPageNo(), I);
}

bool TACRBTreeLeafController::FindEntry(int32_t, const uint8_t *Key, const uint8_t *Payload, TACRKeyPath &Path) {
  const int32_t I = LocateEntry(Key, Payload);
  if (I < 0) return false;
  Path.Push(FPage.GetPageNo(), I, FPage.GetEntryCount());
  return true;
}

bool TACRBTreeLeafController::GotoFirstEntry(int32_t, TACRKeyPath &Path) {
  Path.Push(FPage.GetPageNo(), 0, FPage.GetEntryCount());
  return FPage.GetEntryCount() > 0;
}

bool TACRBTreeLeafController::GotoLastEntry(int32_t, TACRKeyPath &Path) {
  Path.Push(FPage.GetPageNo(), std::max(FPage.GetEntryCount() - 1, 0), FPage.GetEntryCount());
  return FPage.GetEntryCount() > 0;
}

bool TACRBTreeLeafController::SeekCondition(int32_t, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                                            TACRKeyPath &Path) {
  const int32_t N = FPage.GetEntryCount();
  if (N == 0) return false;
  int32_t Pos = -1;
  if (Kind == K::Expression || !Key) {
    Pos = Forward ? 0 : N - 1;
  } else {
    int32_t P0 = 0, P1 = 0, P2 = 0;
    bool F0 = false, F1 = false;
    // The end of the run of equal entries is looked for only by the conditions that use it.
    if (Kind == K::Greater || (!Forward && (Kind == K::Equal || Kind == K::LessEqual)))
      SearchBounds(Key, 0, F0, P0, F1, P1);
    else F0 = SearchEntry(Key, 0, 0, P0) == 1;
    switch (Kind) {
    case K::Equal: Pos = Forward ? (F0 ? P0 : -1) : (F1 ? P1 : -1); break;
    case K::Less: Pos = P0 - 1 >= 0 ? (Forward ? 0 : P0 - 1) : -1; break;
    case K::Greater: {
      const int32_t Q = P1 + (F1 ? 1 : 0);
      Pos = Q < N ? (Forward ? Q : N - 1) : -1;
      break;
    }
    case K::LessEqual: {
      const int32_t Q = F1 ? P1 : P1 - 1;
      const int32_t Q0 = F0 ? P0 : P0 - 1;
      Pos = Forward ? (Q0 >= 0 ? 0 : -1) : (Q >= 0 ? Q : -1);
      break;
    }
    case K::GreaterEqual:
      if (Forward) Pos = P0 < N ? P0 : -1;
      else {
        SearchEntry(Key, 0, 2, P2);
        Pos = P2 < N ? N - 1 : -1;
      }
      break;
    default: return false;
    }
  }
  if (Pos < 0) return false;
  Path.Push(FPage.GetPageNo(), Pos, N);
  TACRBTreeIndex &Ix = FPage.Index();
  if (Ix.FSeekEntryKey) {
    std::memcpy(Ix.FSeekEntryKey, FPage.EntryAddress(Pos), static_cast<size_t>(Ix.KeyRef().KeyLength));
    *Ix.FSeekEntryID = TACRRecordID::Load(FPage.PayloadAddress(Pos));
  }
  return true;
}

bool TACRBTreeLeafController::GetFirstKey(int32_t, uint8_t *Key) {
  if (FPage.GetEntryCount() == 0) return false;
  std::memcpy(Key, FPage.EntryAddress(0), static_cast<size_t>(FPage.GetKeyLength()));
  return true;
}

bool TACRBTreeLeafController::GetLastKey(int32_t, uint8_t *Key) {
  if (FPage.GetEntryCount() == 0) return false;
  std::memcpy(Key, FPage.EntryAddress(FPage.GetEntryCount() - 1), static_cast<size_t>(FPage.GetKeyLength()));
  return true;
}

// ---- Node controller -------------------------------------------------------------------------

bool TACRBTreeNodeController::InsertEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path,
                                          const uint8_t *Payload, bool RefuseEqual) {
  const int32_t N = FPage.GetEntryCount();
  if (N == 0) RaiseACR(20020, "Internal index error");
  int32_t Pos = 0;
  if (SearchEntry(Key, 1, 2, Pos) != 1) --Pos;
  Pos = std::clamp(Pos, 0, N - 1);
  Path.Push(FPage.GetPageNo(), Pos, N);
  const int32_t Child = FPage.GetChild(Pos);
  TACRBTreeIndex &Ix = FPage.Index();
  FPage.Release();
  TACRBTreePageRef C = Ix.GetPage(SessionID, Child);
  return C->Controller().InsertEntry(SessionID, Key, Path, Payload, RefuseEqual);
}

bool TACRBTreeNodeController::ChildRange(TACRScanConditionKind Kind, const uint8_t *Key, int32_t &Low,
                                         int32_t &High) const {
  const int32_t N = FPage.GetEntryCount();
  if (N == 0) return false;
  if (Kind == K::Expression || !Key) {
    Low = 0;
    High = N - 1;
    return true;
  }
  int32_t P0 = 0, P1 = 0;
  bool F0 = false, F1 = false;
  SearchBounds(Key, 1, F0, P0, F1, P1);
  if (N == 1) P0 = P1 = 1; // no separators: the one child covers every key
  switch (Kind) {
  case K::Equal:
    Low = F0 ? std::max(P0 - 1, 0) : P0 - 1;
    High = F1 ? P1 : Low;
    break;
  case K::Less:
    Low = 0;
    High = P0 - 1;
    break;
  case K::Greater:
    Low = F1 ? P1 : P1 - 1;
    High = N - 1;
    break;
  case K::LessEqual:
    Low = 0;
    High = F1 ? P1 : P1 - 1;
    break;
  case K::GreaterEqual:
    Low = P0 - 1;
    High = N - 1;
    break;
  default: return false;
  }
  Low = std::max(Low, 0);
  High = std::min(High, N - 1);
  return Low <= High;
}

int32_t TACRBTreeNodeController::ChildInOrder(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload) {
  int32_t Low = 0, High = -1;
  if (!ChildRange(K::Equal, Key, Low, High)) RaiseACR(20020, "Internal index error");
  if (Low == High) return Low;
  TACRBTreeIndex &Ix = FPage.Index();
  const TACRBTreeKeyRef &R = FPage.KeyRef();
  // The first entries of the subtrees are taken from the index's fingers while they stand, and
  // kept there when fetched (for every page on the way down to the leftmost leaf).
  TACRIndexFingers &Fingers = Ix.FFingers;
  const bool Kept = Ix.FingersStand(SessionID);
  const auto Before = [&](const uint8_t *Entry) {
    const int C = R.CompareKeys(Entry, Key);
    return (C != 0 ? C : CompareStoredIDs(Entry + R.KeyLength, Payload)) <= 0;
  };
  // The first entry of the leftmost leaf below page No, given to Use; false when that leaf is
  // empty.
  const auto LeftmostFirst = [&](int32_t No, const auto &Use) {
    int32_t Passed[TACRKeyPath::MaxLevels];
    int32_t Levels = 0;
    TACRBTreePageRef P = Ix.GetPage(SessionID, No);
    for (;;) {
      if (Levels >= TACRKeyPath::MaxLevels) RaiseIntegrity(20032, P->GetPageNo(), 0);
      Passed[Levels++] = P->GetPageNo();
      if (P->IsLeaf() || P->GetEntryCount() == 0) break;
      const int32_t Child = P->GetChild(0);
      P.reset();
      P = Ix.GetPage(SessionID, Child);
    }
    if (P->GetEntryCount() == 0) return false;
    const uint8_t *First = P->EntryAddress(0);
    if (Kept)
      for (int32_t L = 0; L < Levels; ++L) Fingers.KeepFirst(Passed[L], First);
    Use(First);
    return true;
  };
  // Whether the first entry of the children from I to High (empty subtrees passed over) is not
  // after (Key, Payload); false when they hold none.
  const auto FirstNotAfter = [&](int32_t I) {
    for (; I <= High; ++I) {
      const int32_t Child = FPage.GetChild(I);
      if (const uint8_t *First = Kept ? Fingers.FirstOf(Child) : nullptr) {
#ifndef NDEBUG
        // The kept entry is the subtree's (fetched again without counting the pages).
        const uint64_t Counted = PagesRead;
        const std::vector<uint8_t> Copy(First, First + R.KeyLength + TACRRecordID::StoredSize);
        bool Same = false;
        LeftmostFirst(Child,
                      [&](const uint8_t *Fetched) { Same = std::memcmp(Fetched, Copy.data(), Copy.size()) == 0; });
        assert(Same);
        PagesRead = Counted;
#endif
        return Before(First);
      }
      bool Answer = false;
      if (LeftmostFirst(Child, [&](const uint8_t *First) { Answer = Before(First); })) return Answer;
    }
    return false;
  };
  // Records taken or given in rising order of their ids (a statement's rows) fall to an end of
  // the range: both ends are asked first.
  if (!FirstNotAfter(Low + 1)) return Low;
  if (FirstNotAfter(High)) return High;
  int32_t Lo = Low + 2, Hi = High;
  while (Lo < Hi) {
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    if (FirstNotAfter(Mid)) Lo = Mid + 1;
    else Hi = Mid;
  }
  return Lo - 1;
}

bool TACRBTreeNodeController::DeleteEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path,
                                          const uint8_t *Payload) {
  int32_t Low = 0, High = -1;
  if (!ChildRange(Key ? K::Equal : K::Expression, Key, Low, High)) return false;
  const int32_t N = FPage.GetEntryCount(), PageNo = FPage.GetPageNo();
  std::vector<int32_t> Children;
  for (int32_t I = Low; I <= High; ++I) Children.push_back(FPage.GetChild(I));
  TACRBTreeIndex &Ix = FPage.Index();
  FPage.Release();
  for (int32_t I = Low; I <= High; ++I) {
    Path.Push(PageNo, I, N);
    TACRBTreePageRef C = Ix.GetPage(SessionID, Children[static_cast<size_t>(I - Low)]);
    if (C->Controller().DeleteEntry(SessionID, Key, Path, Payload)) return true;
    Path.Pop();
  }
  return false;
}

void TACRBTreeNodeController::FreeTree(int32_t SessionID) {
  TACRBTreeIndex &Ix = FPage.Index();
  for (int32_t I = 0; I < FPage.GetEntryCount(); ++I) {
    TACRBTreePageRef C = Ix.GetPage(SessionID, FPage.GetChild(I));
    C->Controller().FreeTree(SessionID);
  }
  Ix.FreePage(SessionID, FPage);
}

void TACRBTreeNodeController::CheckIntegrity(int32_t SessionID, TACRKeyPath &Path) {
  FPage.CheckHeader();
  TACRBTreeIndex &Ix = FPage.Index();
  const int32_t N = FPage.GetEntryCount(), No = FPage.GetPageNo(), K = FPage.GetKeyLength();
  for (int32_t I = 0; I < N; ++I) {
    if (Path.ContainsPage(No))
      RaiseACRFmt(20032, {No, I}, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d");
    Path.Push(No, I, N);
    TACRBTreePageRef C = Ix.GetPage(SessionID, FPage.GetChild(I));
    if (C->IsLeaf() != (Ix.GetPage(SessionID, FPage.GetChild(0))->IsLeaf())) RaiseIntegrity(20028, No, I);
    if (I > 0 && C->GetPrevPage() != FPage.GetChild(I - 1))
      RaiseACRFmt(20033, {No, I}, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d");
    if (I < N - 1 && C->GetNextPage() != FPage.GetChild(I + 1))
      RaiseACRFmt(20034, {No, I}, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d");
    C->Controller().CheckIntegrity(SessionID, Path);
    C.reset();
    Path.Pop();
  }
  const TACRBTreeKeyRef &R = FPage.KeyRef();
  TKeyBuffer Key(K);
  for (int32_t I = 1; I <= N - 2; ++I) {
    if (R.CompareKeys(FPage.EntryAddress(I), FPage.EntryAddress(I + 1)) > 0) RaiseIntegrity(20029, No, I);
    {
      TACRBTreePageRef C = Ix.GetPage(SessionID, FPage.GetChild(I - 1));
      if (C->Controller().GetLastKey(SessionID, Key.get()) && R.CompareKeys(Key.get(), FPage.EntryAddress(I)) > 0)
        RaiseIntegrity(20030, No, I);
    }
    {
      TACRBTreePageRef C = Ix.GetPage(SessionID, FPage.GetChild(I + 1));
      if (C->Controller().GetFirstKey(SessionID, Key.get()) && R.CompareKeys(Key.get(), FPage.EntryAddress(I + 1)) < 0)
        RaiseIntegrity(20031, No, I);
    }
  }
}

bool TACRBTreeNodeController::FindEntry(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload,
                                        TACRKeyPath &Path) {
  int32_t Low = 0, High = -1;
  if (!ChildRange(Key ? K::Equal : K::Expression, Key, Low, High)) return false;
  TACRBTreeIndex &Ix = FPage.Index();
  const int32_t N = FPage.GetEntryCount();
  for (int32_t I = Low; I <= High; ++I) {
    Path.Push(FPage.GetPageNo(), I, N);
    TACRBTreePageRef C = Ix.GetPage(SessionID, FPage.GetChild(I));
    if (C->Controller().FindEntry(SessionID, Key, Payload, Path)) return true;
    Path.Pop();
  }
  return false;
}

bool TACRBTreeNodeController::GotoFirstEntry(int32_t SessionID, TACRKeyPath &Path) {
  if (FPage.GetEntryCount() == 0) return false;
  Path.Push(FPage.GetPageNo(), 0, FPage.GetEntryCount());
  TACRBTreePageRef C = FPage.Index().GetPage(SessionID, FPage.GetChild(0));
  return C->Controller().GotoFirstEntry(SessionID, Path);
}

bool TACRBTreeNodeController::GotoLastEntry(int32_t SessionID, TACRKeyPath &Path) {
  const int32_t N = FPage.GetEntryCount();
  if (N == 0) return false;
  Path.Push(FPage.GetPageNo(), N - 1, N);
  TACRBTreePageRef C = FPage.Index().GetPage(SessionID, FPage.GetChild(N - 1));
  return C->Controller().GotoLastEntry(SessionID, Path);
}

bool TACRBTreeNodeController::SeekCondition(int32_t SessionID, bool Forward, TACRScanConditionKind Kind,
                                            const uint8_t *Key, TACRKeyPath &Path) {
  int32_t Low = 0, High = -1;
  if (!ChildRange(Kind, Key, Low, High)) return false;
  TACRBTreeIndex &Ix = FPage.Index();
  const int32_t N = FPage.GetEntryCount();
  for (int32_t J = 0; J <= High - Low; ++J) {
    const int32_t I = Forward ? Low + J : High - J;
    Path.Push(FPage.GetPageNo(), I, N);
    TACRBTreePageRef C = Ix.GetPage(SessionID, FPage.GetChild(I));
    if (C->Controller().SeekCondition(SessionID, Forward, Kind, Key, Path)) return true;
    Path.Pop();
  }
  return false;
}

bool TACRBTreeNodeController::GetFirstKey(int32_t SessionID, uint8_t *Key) {
  if (FPage.GetEntryCount() == 0) return false;
  TACRBTreePageRef C = FPage.Index().GetPage(SessionID, FPage.GetChild(0));
  return C->Controller().GetFirstKey(SessionID, Key);
}

bool TACRBTreeNodeController::GetLastKey(int32_t SessionID, uint8_t *Key) {
  if (FPage.GetEntryCount() == 0) return false;
  TACRBTreePageRef C = FPage.Index().GetPage(SessionID, FPage.GetChild(FPage.GetEntryCount() - 1));
  return C->Controller().GetLastKey(SessionID, Key);
}

void TACRBTreeNodeController::InsertChildEntry(int32_t SessionID, const uint8_t *Key, TACRKeyPath &Path,
                                               int32_t Child) {
  if (FPage.IsLeaf()) RaiseACR(20020, "Internal index error");
  const int32_t N = FPage.GetEntryCount();
  int32_t Pos = N;
  if (N > 1) Pos = std::clamp(Path.Levels[Path.CurrentLevel].Position + 1, 0, N);
  uint8_t Payload[4];
  plat::PutLE<int32_t>(Payload, Child);
  FPage.InsertRaw(Pos, Key, Payload);
  if (FPage.IsOverfull()) Split(SessionID, Path);
  else FPage.SetDirty(true);
}

void TACRBTreeNodeController::RemoveChildEntry(int32_t SessionID, TACRKeyPath &Path, bool MergedIntoPrevious,
                                               const uint8_t *MergedFirstKey) {
  if (FPage.IsLeaf()) RaiseACR(20024, "Internal index error");
  TACRBTreeIndex &Ix = FPage.Index();
  const int32_t Cur = Path.CurrentLevel, Pos = Path.Levels[Cur].Position, N = FPage.GetEntryCount();
  if (Pos < 0 || Pos >= N) RaiseACR(20024, "Internal index error");
  const int32_t K = FPage.GetKeyLength();
  if (MergedIntoPrevious) {
    // The separator in front of this page's subtree now starts at its second child.
    if (Pos == 0 && N > 1) {
      for (int32_t L = Cur - 1; L >= 0; --L) {
        if (Path.Levels[L].Position > 0) {
          TACRBTreePageRef A = Ix.GetPage(SessionID, Path.Levels[L].PageNo);
          A->SetKey(Path.Levels[L].Position, FPage.EntryAddress(1));
          A->SetDirty(true);
          break;
        }
      }
    }
  } else if (MergedFirstKey) {
    // The merged page's entries now start the next page's subtree.
    TKeyBuffer Key(K);
    std::memcpy(Key.get(), MergedFirstKey, static_cast<size_t>(K));
    for (int32_t L = Cur; L >= 0; --L) {
      if (L == Cur) {
        if (Pos < N - 1) {
          FPage.SetKey(Pos + 1, Key.get());
          break;
        }
        continue;
      }
      if (Path.Levels[L].Position < Path.Levels[L].Count - 1) {
        TACRBTreePageRef A = Ix.GetPage(SessionID, Path.Levels[L].PageNo);
        A->SetKey(Path.Levels[L].Position + 1, Key.get());
        A->SetDirty(true);
        break;
      }
    }
  }
  FPage.RemoveRaw(Pos);
  if (!(FPage.IsUnderfull() && TryMerge(SessionID, Path))) FPage.SetDirty(true);
}

// ---- TACRIndex -------------------------------------------------------------------------------

TACRIndex::TACRIndex(TACRTableDataIntf *TableData) : FTableData(TableData) {}
TACRIndex::~TACRIndex() = default;

void TACRIndex::CreateIndex(TACRCursorIntf &, TACRIndexDef &Def) { OpenIndex(Def); }

void TACRIndex::OpenIndex(const TACRIndexDef &Def) {
  auto Copy = std::make_unique<TACRIndexDef>();
  Copy->Assign(Def);
  FIndexDef = std::move(Copy);
  FTemporary = Def.Temporary;
}

// ---- TACRBTreeIndex --------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> IndexSerials{0};
}

TACRBTreeIndex::TACRBTreeIndex(TACRTableDataIntf *TableData)
    : TACRIndex(TableData), FSerial(IndexSerials.fetch_add(1, std::memory_order_relaxed) + 1),
      FStaleCheck(
          [this](int32_t Stamp, int32_t No) { return FTableData ? FTableData->IsPageCommitted(Stamp, No) : true; }) {}

TACRBTreeIndex::~TACRBTreeIndex() {
  while (FSpareCount > 0) delete FSpares[--FSpareCount];
}

TACRBTreePageRef TACRBTreeIndex::MakePageRef(TACRPage *P) {
  if (FSpareCount > 0) {
    TACRBTreePage *R = FSpares[--FSpareCount];
    R->Attach(P);
    return TACRBTreePageRef(R);
  }
  return TACRBTreePageRef(new TACRBTreePage(*this, P));
}

TACRPageManager &TACRBTreeIndex::PageManager() {
  if (!FPageManager) RaiseACR(20044, "Pointer is nil");
  return *FPageManager;
}

void TACRBTreeIndex::SetupKeyRef() {
  auto R = std::make_unique<TACRBTreeKeyRef>();
  R->Setup(*FIndexDef, FTableData);
  R->PayloadSize = TACRRecordID::StoredSize;
  FFingers.SetKeyRef(R.get(), R->KeyLength + TACRRecordID::StoredSize);
  FKeyRef = std::move(R);
  ++FGeneration;
  NoteTreeChange();
  FPageManager = FTableData->GetIndexPageManager(FTemporary != 0);
}

void TACRBTreeIndex::OpenIndex(const TACRIndexDef &Def) {
  TACRIndex::OpenIndex(Def);
  SetupKeyRef();
}

void TACRBTreeIndex::CreateIndex(TACRCursorIntf &Cursor, TACRIndexDef &Def) {
  TACRIndex::CreateIndex(Cursor, Def);
  SetupKeyRef();
  const int32_t Session = Cursor.GetSessionID();
  {
    TACRBTreePageRef Root = NewPage(Session);
    Root->InitRootLeaf();
    Root->SetDirty(true);
    Def.IndexHandle = FIndexDef->IndexHandle = Root->GetPageNo();
  }
  TACRBaseRecordManager *RM = FTableData->GetRecordManager();
  if (!RM) return;
  std::vector<uint8_t> Record(static_cast<size_t>(std::max(RM->GetRecordSize(), 1)));
  TKeyBuffer Key(FKeyRef->KeyLength);
  TACRGetRecordRequest R;
  R.SessionID = Session;
  R.GetRecordMode = grmNext;
  R.RecordBuffer = Record.data();
  R.GoFirst = 1;
  for (;;) {
    RM->GetRecord(R);
    if (R.GetRecordResult != grrOK) break;
    R.GoFirst = 0;
    FKeyRef->MakeKey(Record.data(), Key.get());
    InsertKey(Session, Key.get(), R.RecordID);
  }
}

void TACRBTreeIndex::FreeIndex(int32_t SessionID) {
  if (RootPageNo() == -1) return;
  {
    TACRBTreePageRef Root = GetRoot(SessionID);
    Root->Controller().FreeTree(SessionID);
  }
  FIndexDef->IndexHandle = -1;
  ++FGeneration;
  NoteTreeChange();
}

TACRBTreePageRef TACRBTreeIndex::NewPage(int32_t SessionID) {
  TACRPage *P = PageManager().AddNewPage(SessionID);
  ++FMadePages;
  auto R = MakePageRef(P);
  R->ClearHeader();
  R->SetKeyLength(FKeyRef->KeyLength);
  return R;
}

TACRBTreePageRef TACRBTreeIndex::GetPage(int32_t SessionID, int32_t PageNo) {
  // A descent holds one page per level and a few more; far more means links that loop.
  if (FLivePages > 4 * TACRKeyPath::MaxLevels)
    RaiseACRFmt(20032, {PageNo, -1}, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d");
  TACRPage *P = PageManager().GetPage(SessionID, PageNo, FStaleCheck);
  ++PagesRead;
  auto R = MakePageRef(P);
  R->CheckHeader();
  return R;
}

void TACRBTreeIndex::ReleasePage(TACRBTreePage &Page) { Page.Release(); }

void TACRBTreeIndex::FreePage(int32_t SessionID, TACRBTreePage &Page) {
  ++FFreedPages;
  PageManager().AddFreedPage(SessionID, Page.GetPageNo());
}

TACRBTreePageRef TACRBTreeIndex::GetRoot(int32_t SessionID) { return GetPage(SessionID, RootPageNo()); }

TACRBTreePageRef TACRBTreeIndex::RootOrNewRoot(int32_t SessionID) {
  if (RootPageNo() != -1) return GetRoot(SessionID);
  TACRBTreePageRef Root = NewPage(SessionID);
  Root->InitRootLeaf();
  FIndexDef->IndexHandle = Root->GetPageNo();
  return Root;
}

bool TACRBTreeIndex::InsertKey(int32_t SessionID, const uint8_t *Key, const TACRRecordID &ID, bool RefuseEqual) {
  uint8_t Payload[TACRRecordID::StoredSize];
  ID.Store(Payload);
  const auto Held = PageManager().Hold();
  if (RootPageNo() == -1) RootOrNewRoot(SessionID);
  SettleFingers(SessionID);
  // The path kept for writes by key (no array of levels made and cleared for each).
  TACRKeyPath &Path = FWritePath;
  int32_t Pos = 0;
  TACRBTreePageRef Leaf = LeafInOrder(SessionID, Key, Payload, false, Path, Pos);
  if (!Leaf) RaiseACR(20020, "Internal index error");
  if (RefuseEqual) {
    // Keys stand in order, so an equal key would be a neighbour of the place: in this leaf, or
    // in the next or previous one where the place is at an end of it. Those are looked for on
    // the refusing insert's own way down.
    const int32_t N = Leaf->GetEntryCount();
    const TACRBTreeKeyRef &R = *FKeyRef;
    if ((Pos > 0 && R.CompareKeys(Leaf->EntryAddress(Pos - 1), Key) == 0) ||
        (Pos < N && R.CompareKeys(Leaf->EntryAddress(Pos), Key) == 0))
      return false;
    if ((Pos == 0 && Leaf->GetPrevPage() != -1) || (Pos == N && Leaf->GetNextPage() != -1)) {
      Leaf.reset();
      TACRKeyPath Down;
      return GetRoot(SessionID)->Controller().InsertEntry(SessionID, Key, Down, Payload, true);
    }
  }
  const TACRIndexFingers::TPlace Before(Path);
  const uint64_t Made = FMadePages;
  const bool Split = Leaf->Leaf().InsertAt(SessionID, Pos, Key, Path, Payload);
  // A split that made more than one page split the root or a node too.
  NoteWrite(SessionID,
            !Split                   ? TACRIndexFingers::TWrite::Within
            : FMadePages == Made + 1 ? TACRIndexFingers::TWrite::Split
                                     : TACRIndexFingers::TWrite::Reshape,
            Pos, Before, Path, *Leaf);
  return true;
}

void TACRBTreeIndex::NoteWrite(int32_t SessionID, TACRIndexFingers::TWrite Write, int32_t Position,
                               const TACRIndexFingers::TPlace &Before, const TACRKeyPath &Path,
                               const TACRBTreePage &Leaf) {
  // Settled at the start of the write, with nothing written since but this write.
  FFingers.Told(FChanges, Write, Position, Before, Path, Leaf, FReshaped);
  // The kept leaf a merged leaf went into is read again: a run of writes there stays on it.
  if (Write == TACRIndexFingers::TWrite::MergeLeaf && FFingers.Kept(FReshaped.MergedInto))
    FFingers.Refresh(*GetPage(SessionID, FReshaped.MergedInto));
  FReshaped.NewPage = FReshaped.MergedInto = -1;
#ifndef NDEBUG
  FFingers.CheckOrder();
#endif
}

void TACRIndexFingers::Drop() {
  for (const int32_t Slot : FSorted) FSlotOf[static_cast<size_t>(FLeaves[static_cast<size_t>(Slot)].PageNo)] = 0;
  FSorted.clear();
  FSlotsUsed = 0;
  FFreeSlots.clear();
  FHint = FHand = FMisses = 0;
  std::fill(FRecent, FRecent + RecentLeaves, -1);
  for (const int32_t P : FCountPages) FCountOf[static_cast<size_t>(P)] = 0;
  FCountPages.clear();
  DropFirsts();
}

void TACRIndexFingers::DropFirsts() {
  for (const int32_t P : FFirstPages) FFirstAt[static_cast<size_t>(P)] = 0;
  FFirstPages.clear();
  FFirstBytes.clear();
  FFreeFirsts.clear();
  FForgotten = 0;
}

void TACRIndexFingers::NoteCount(int32_t PageNo, int32_t Count) {
  if (PageNo < 0) return;
  const size_t P = static_cast<size_t>(PageNo);
  if (P >= FCountOf.size()) {
    if (Count < 0) return;
    FCountOf.resize(std::max(P + 1, FCountOf.size() * 2), 0);
  }
  if (FCountOf[P] == 0) {
    if (Count < 0) return;
    // The list of pages given a count keeps those forgotten since: pruned when it grows long.
    if (FCountPages.size() > 2 * FCountOf.size() + 64) {
      std::sort(FCountPages.begin(), FCountPages.end());
      FCountPages.erase(std::unique(FCountPages.begin(), FCountPages.end()), FCountPages.end());
      FCountPages.erase(std::remove_if(FCountPages.begin(), FCountPages.end(),
                                       [&](int32_t Q) { return FCountOf[static_cast<size_t>(Q)] == 0; }),
                        FCountPages.end());
    }
    FCountPages.push_back(PageNo);
  }
  FCountOf[P] = Count + 1;
}

int TACRIndexFingers::CompareEntries(const uint8_t *A, const uint8_t *B) const {
  const int C = FKeyRef->CompareKeys(A, B);
  return C != 0 ? C : CompareStoredIDs(A + FKeyRef->KeyLength, B + FKeyRef->KeyLength);
}

int32_t TACRIndexFingers::IndexOf(int32_t Slot) const {
  const auto It = std::find(FSorted.begin(), FSorted.end(), Slot);
  return It == FSorted.end() ? -1 : static_cast<int32_t>(It - FSorted.begin());
}

int32_t TACRIndexFingers::Keep(int32_t PageNo, const TACRKeyPath &Path, int32_t Prev, int32_t Next, int32_t Count,
                               const uint8_t *First, const uint8_t *Last) {
  if (Count <= 0 || PageNo < 0 || !FKeyRef) return -1;
  const int32_t N = LeafCount();
  // Its place in the order: the hint (where the write's own search placed it among the kept
  // leaves, or next to the leaf it split from) when the leaves around it agree, else found by
  // halving.
  const auto Fits = [&](int32_t I) {
    return (I == 0 || CompareEntries(LastAt(I - 1), First) < 0) && (I == N || CompareEntries(Last, FirstAt(I)) < 0);
  };
  int32_t At = FHint;
  FHint = -1;
  if (At < 0 || At > N || !Fits(At)) {
    int32_t Lo = 0, Hi = N;
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      if (CompareEntries(FirstAt(Mid), First) < 0) Lo = Mid + 1;
      else Hi = Mid;
    }
    At = Lo;
    if (!Fits(At)) return -1;
  }
  // Writes that keep missing the kept leaves (spread over far more places than are kept) keep
  // a new one in sixteen only.
  if (Cold()) return -1;
  if (N >= MaxLeaves) {
    // The least recently written of a few leaves looked at in turn gives way.
    int32_t Gone = -1;
    for (int32_t K = 0; K < 8; ++K, FHand = (FHand + 1) % N)
      if (Gone < 0 || FLeaves[static_cast<size_t>(FSorted[static_cast<size_t>(FHand)])].Used <
                          FLeaves[static_cast<size_t>(FSorted[static_cast<size_t>(Gone)])].Used)
        Gone = FHand;
    const int32_t Slot = FSorted[static_cast<size_t>(Gone)];
    FSlotOf[static_cast<size_t>(FLeaves[static_cast<size_t>(Slot)].PageNo)] = 0;
    FSorted.erase(FSorted.begin() + Gone);
    FFreeSlots.push_back(Slot);
    FParents[static_cast<size_t>(Slot)] = -1;
    ShiftRecent(Gone, -1);
    if (Gone < At) --At;
  }
  int32_t Slot;
  if (!FFreeSlots.empty()) {
    Slot = FFreeSlots.back();
    FFreeSlots.pop_back();
  } else {
    // A slot used before the leaves were last dropped, else a new one.
    Slot = FSlotsUsed++;
    if (Slot == static_cast<int32_t>(FLeaves.size())) {
      FLeaves.emplace_back();
      FParents.push_back(-1);
    }
    if (FEnds.size() < static_cast<size_t>(FSlotsUsed) * 2 * static_cast<size_t>(FEntrySize))
      FEnds.resize(static_cast<size_t>(FSlotsUsed) * 2 * static_cast<size_t>(FEntrySize));
  }
  TLeaf &F = FLeaves[static_cast<size_t>(Slot)];
  F.PageNo = PageNo;
  F.Path.Assign(Path);
  F.Prev = Prev;
  F.Next = Next;
  F.Count = Count;
  F.Used = FWrites;
  const size_t E = static_cast<size_t>(FEntrySize);
  std::memcpy(EndsOf(Slot), First, E);
  std::memcpy(EndsOf(Slot) + E, Last, E);
  FSorted.insert(FSorted.begin() + At, Slot);
  FParents[static_cast<size_t>(Slot)] = Path.Depth > 0 ? Path.Levels[Path.Depth - 1].PageNo : -1;
  ShiftRecent(At, 1);
  SetRecent(At);
  const size_t P = static_cast<size_t>(PageNo);
  if (P >= FSlotOf.size()) FSlotOf.resize(std::max(P + 1, FSlotOf.size() * 2), 0);
  FSlotOf[P] = Slot + 1;
  return Slot;
}

void TACRIndexFingers::Refresh(const TACRBTreePage &Leaf) {
  const int32_t Slot = SlotOf(Leaf.GetPageNo()), Count = Leaf.GetEntryCount();
  NoteCount(Leaf.GetPageNo(), Count);
  if (Slot < 0) return;
  if (Count == 0 || !Leaf.IsLeaf()) {
    Forget(Leaf.GetPageNo());
    return;
  }
  TLeaf &F = FLeaves[static_cast<size_t>(Slot)];
  F.Count = Count;
  F.Prev = Leaf.GetPrevPage();
  F.Next = Leaf.GetNextPage();
  F.Used = FWrites;
  const size_t E = static_cast<size_t>(FEntrySize);
  std::memcpy(EndsOf(Slot), Leaf.EntryAddress(0), E);
  std::memcpy(EndsOf(Slot) + E, Leaf.EntryAddress(Count - 1), E);
}

void TACRIndexFingers::Forget(int32_t PageNo) {
  const int32_t Slot = SlotOf(PageNo);
  if (Slot < 0) return;
  const int32_t I = IndexOf(Slot);
  FSorted.erase(FSorted.begin() + I);
  ShiftRecent(I, -1);
  FParents[static_cast<size_t>(Slot)] = -1;
  FSlotOf[static_cast<size_t>(PageNo)] = 0;
  FFreeSlots.push_back(Slot);
}

void TACRIndexFingers::KeepFirst(int32_t PageNo, const uint8_t *Entry) {
  if (PageNo < 0) return;
  const size_t E = static_cast<size_t>(FEntrySize), P = static_cast<size_t>(PageNo);
  if (P >= FFirstAt.size()) FFirstAt.resize(std::max(P + 1, FFirstAt.size() * 2), 0);
  if (FFirstAt[P] == 0) {
    if (!FFreeFirsts.empty()) {
      FFirstAt[P] = FFreeFirsts.back() + 1;
      FFreeFirsts.pop_back();
    } else {
      FFirstAt[P] = FFirstBytes.size() + 1;
      FFirstBytes.resize(FFirstBytes.size() + E);
    }
    FFirstPages.push_back(PageNo);
  }
  std::memcpy(FFirstBytes.data() + (FFirstAt[P] - 1), Entry, E);
}

void TACRIndexFingers::ForgetFirst(int32_t PageNo) {
  const size_t P = static_cast<size_t>(PageNo);
  if (PageNo < 0 || P >= FFirstAt.size() || FFirstAt[P] == 0) return;
  FFreeFirsts.push_back(FFirstAt[P] - 1);
  FFirstAt[P] = 0;
  // The list of pages given an entry keeps those forgotten since: pruned when they are many.
  if (++FForgotten > 64 && FForgotten * 2 > FFirstPages.size()) {
    FForgotten = 0;
    std::sort(FFirstPages.begin(), FFirstPages.end());
    FFirstPages.erase(std::unique(FFirstPages.begin(), FFirstPages.end()), FFirstPages.end());
    FFirstPages.erase(std::remove_if(FFirstPages.begin(), FFirstPages.end(),
                                     [&](int32_t Q) { return FFirstAt[static_cast<size_t>(Q)] == 0; }),
                      FFirstPages.end());
  }
}

void TACRIndexFingers::Told(uint64_t Changes, TWrite Write, int32_t Position, const TPlace &Before,
                            const TACRKeyPath &Path, const TACRBTreePage &Leaf, const TReshaped &Reshaped) {
  FChanges = Changes;
  ++FWrites;
  const int32_t No = Leaf.GetPageNo();
  if (Write == TWrite::Reshape) {
    Drop();
    return;
  }
  if (Write == TWrite::MergeLeaf && Before.LastChild && Leaf.GetNextPage() != -1) {
    // The leaf, last below its parent, may have gone into the first leaf of another parent,
    // whose first entry (and that of the subtrees it leads) changed unseen.
    DropFirsts();
  } else if ((Position == 0 || Write == TWrite::MergeLeaf) && !FFirstPages.empty()) {
    // A write at the front of the leaf changed its first entry, and so that of every subtree the
    // leaf leads (the nodes above it down which it is the first child all the way). A leaf merged
    // into a neighbour (the leaf's links still name both) is gone, and that neighbour's first
    // entry may have changed; its parent has lost a child.
    ForgetFirst(No);
    if (Write == TWrite::MergeLeaf) {
      ForgetFirst(Leaf.GetPrevPage());
      ForgetFirst(Leaf.GetNextPage());
    }
    for (int32_t L = 0; L < Before.LeadingCount; ++L) ForgetFirst(Before.Leading[L]);
  }
  const int32_t D = Path.Depth;
  if (Write != TWrite::Within && D > 0) {
    // The parent's children after the leaf move on (a split) or back (a merge) by one.
    const int32_t Parent = Path.Levels[D - 1].PageNo, At = Path.Levels[D - 1].Position;
    const int32_t Step = Write == TWrite::Split ? 1 : -1, Slots = FSlotsUsed;
    for (int32_t Slot = 0; Slot < Slots; ++Slot) {
      if (FParents[static_cast<size_t>(Slot)] != Parent) continue;
      TACRKeyPath &P = FLeaves[static_cast<size_t>(Slot)].Path;
      if (P.Depth != D) continue;
      P.Levels[D - 1].Count += Step;
      if (P.Levels[D - 1].Position > At) P.Levels[D - 1].Position += Step;
    }
  }
  if (Write == TWrite::MergeLeaf) {
    // The leaf is gone and the neighbour it went into changed; the other neighbour's link now
    // names that one.
    const int32_t Prev = Leaf.GetPrevPage(), Next = Leaf.GetNextPage(), Into = Reshaped.MergedInto;
    // (The one it went into is read again by the index when kept: see Refresh.)
    Forget(No);
    NoteCount(No, -1);
    NoteCount(Into, -1);
    if (Into == Prev) {
      if (const int32_t S = SlotOf(Next); S >= 0) FLeaves[static_cast<size_t>(S)].Prev = Prev;
    } else if (const int32_t S = SlotOf(Prev); S >= 0) {
      FLeaves[static_cast<size_t>(S)].Next = Next;
    }
    return;
  }
  const int32_t Count = Leaf.GetEntryCount();
  if (Write == TWrite::Split) NoteCount(No, Count);
  else UpdateCount(No, Count);
  const size_t E = static_cast<size_t>(FEntrySize);
  int32_t Slot = SlotOf(No);
  if (Slot >= 0 && Count == 0) {
    Forget(No);
    Slot = -1;
  } else if (Slot >= 0) {
    // A leaf kept already: a write within it leaves its neighbours and the nodes above as they
    // were, and changes an end entry only where it wrote at that end; a split leaves it the
    // front half.
    TLeaf &F = FLeaves[static_cast<size_t>(Slot)];
    F.Count = Count;
    F.Used = FWrites;
    if (Write == TWrite::Split) F.Next = Leaf.GetNextPage();
    if (Position == 0) std::memcpy(EndsOf(Slot), Leaf.EntryAddress(0), E);
    if (Position >= Count - 1 || Write == TWrite::Split) std::memcpy(EndsOf(Slot) + E, Leaf.EntryAddress(Count - 1), E);
  } else if (Count > 0) {
    TACRKeyPath Own;
    Own.Assign(Path);
    if (Write == TWrite::Split && D > 0) ++Own.Levels[D - 1].Count;
    Slot = Keep(No, Own, Leaf.GetPrevPage(), Leaf.GetNextPage(), Count, Leaf.EntryAddress(0),
                Leaf.EntryAddress(Count - 1));
  }
  if (Write == TWrite::Split) {
    // The new leaf after it, under the same parent.
    NoteCount(Reshaped.NewPage, Reshaped.NewCount);
    if (const int32_t S = SlotOf(Reshaped.NewNext); S >= 0) FLeaves[static_cast<size_t>(S)].Prev = Reshaped.NewPage;
    if (Slot >= 0) {
      TACRKeyPath Own;
      Own.Assign(FLeaves[static_cast<size_t>(Slot)].Path);
      if (D > 0) ++Own.Levels[D - 1].Position;
      FHint = IndexOf(Slot) + 1;
      Keep(Reshaped.NewPage, Own, No, Reshaped.NewNext, Reshaped.NewCount, Reshaped.NewEnds.data(),
           Reshaped.NewEnds.data() + E);
    }
  }
}

#ifndef NDEBUG
void TACRIndexFingers::CheckOrder() const {
  for (int32_t I = 0; I < LeafCount(); ++I) {
    const TLeaf &F = LeafAt(I);
    assert(F.Count > 0 && SlotOf(F.PageNo) == FSorted[static_cast<size_t>(I)]);
    assert(I == 0 || FKeyRef->CompareKeys(LastAt(I - 1), FirstAt(I)) <= 0);
    (void)F;
  }
}
#endif

#ifndef NDEBUG
void TACRBTreeIndex::CheckFinger(int32_t SessionID, const TACRIndexFingers::TLeaf &F, const uint8_t *First,
                                 const uint8_t *Last, const TACRBTreePage &Page) {
  const size_t E = static_cast<size_t>(FKeyRef->KeyLength + TACRRecordID::StoredSize);
  assert(Page.IsLeaf() && Page.GetPageNo() == F.PageNo);
  assert(Page.GetEntryCount() == F.Count && Page.GetPrevPage() == F.Prev && Page.GetNextPage() == F.Next);
  assert(F.Count > 0 && std::memcmp(Page.EntryAddress(0), First, E) == 0 &&
         std::memcmp(Page.EntryAddress(F.Count - 1), Last, E) == 0);
  assert(F.Path.Depth == 0 || F.Path.Levels[0].PageNo == RootPageNo());
  const uint64_t Counted = PagesRead;
  for (int32_t L = 0; L < F.Path.Depth; ++L) {
    const TACRKeyPathLevel &V = F.Path.Levels[L];
    TACRBTreePageRef P = GetPage(SessionID, V.PageNo);
    assert(!P->IsLeaf() && P->GetEntryCount() == V.Count && V.Position >= 0 && V.Position < V.Count);
    assert(P->GetChild(V.Position) == (L + 1 < F.Path.Depth ? F.Path.Levels[L + 1].PageNo : F.PageNo));
  }
  PagesRead = Counted;
  (void)E;
}
#endif

TACRBTreePageRef TACRBTreeIndex::LeafInOrder(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, bool Exact,
                                             TACRKeyPath &Path, int32_t &Position) {
  // The keys compared in the way the index's key layout allows (one integer or text column at once).
  const TACRBTreeKeyRef &R = *FKeyRef;
  return WithKeyCompare(R, Key, [&](const auto &KC) -> TACRBTreePageRef {
    const int32_t KL = R.KeyLength;
    // Where the entry held at Entry (key, then record id) stands against (Key, Payload).
    const auto Cmp = [&](const uint8_t *Entry) {
      const int C = KC(Entry, Key);
      return C != 0 ? C : CompareStoredIDs(Entry + KL, Payload);
    };
    const int32_t Kept = FingersStand(SessionID) ? FFingers.LeafCount() : 0;
    // Whether a new entry's place at Position of the leaf (kept leaf I) is its place in the tree:
    // between two of its entries, or at an end where no leaf lies beyond, or where the key is that
    // of the end entry (so within the key range the nodes above give the leaf) and the
    // neighbouring leaf's nearest entry lies beyond the place.
    const auto PlaceHere = [&](const TACRBTreePage &Leaf, int32_t I) {
      const int32_t N = Leaf.GetEntryCount();
      if (N == 0) return false;
      if (Position > 0 && Position < N) return true;
      const int32_t Beyond = Position == N ? Leaf.GetNextPage() : Leaf.GetPrevPage();
      if (Beyond == -1) return true;
      if (KC(Leaf.EntryAddress(Position == N ? N - 1 : 0), Key) != 0) return false;
      // The neighbour is kept next to it in the order when kept.
      const int32_t J = Position == N ? I + 1 : I - 1;
      if (J >= 0 && J < Kept && FFingers.LeafAt(J).PageNo == Beyond)
        return Position == N ? Cmp(FFingers.FirstAt(J)) > 0 : Cmp(FFingers.LastAt(J)) < 0;
      TACRBTreePageRef B = GetPage(SessionID, Beyond);
      const int32_t M = B->GetEntryCount();
      return B->IsLeaf() && M > 0 && (Position == N ? Cmp(B->EntryAddress(0)) > 0 : Cmp(B->EntryAddress(M - 1)) < 0);
    };
    if (Kept > 0) {
      // A: the last kept leaf whose first entry is not after the place; B the one after it. The
      // leaf written last is asked first: a run of writes within one leaf finds it at once.
      int32_t A = -2;
      int LastCmp = 0; // Cmp(last entry of A) when taken, else 0
      // While writes keep missing the kept leaves, the latest alone is asked (and all of them in
      // one write of sixteen).
      const bool Cold = FFingers.Cold();
      for (int32_t K = 0; K < (Cold ? 1 : TACRIndexFingers::RecentLeaves) && A == -2; ++K) {
        const int32_t R = FFingers.RecentAt(K);
        if (R < 0 || R >= Kept || Cmp(FFingers.FirstAt(R)) > 0) continue;
        LastCmp = Cmp(FFingers.LastAt(R));
        if (LastCmp >= 0 || R + 1 == Kept || Cmp(FFingers.FirstAt(R + 1)) > 0) A = R;
      }
      if (A == -2 && Cold) A = -3;
      if (A == -2) {
        int32_t Lo = 0, Hi = Kept;
        while (Lo < Hi) {
          const int32_t Mid = Lo + (Hi - Lo) / 2;
          if (Cmp(FFingers.FirstAt(Mid)) > 0) Hi = Mid;
          else Lo = Mid + 1;
        }
        A = Lo - 1;
        LastCmp = A >= 0 ? Cmp(FFingers.LastAt(A)) : 0;
      }
      const int32_t B = A + 1;
      FFingers.SetHint(A == -3 ? -1 : B);
      // Whether each holds the place by what is kept of it: 2 where the place lies within its
      // entries (or beyond an end where no leaf lies), 1 where it lies just beyond an end entry
      // of the same key (the kept leaf on that side beginning or ending beyond it), else 0.
      int HoldsA = 0, HoldsB = 0;
      if (A >= 0) {
        const uint8_t *Last = FFingers.LastAt(A);
        if (LastCmp >= 0) HoldsA = 2;
        else if (!Exact) HoldsA = FFingers.LeafAt(A).Next == -1 ? 2 : KC(Last, Key) == 0 ? 1 : 0;
      }
      if (A != -3 && B < Kept && !Exact && HoldsA != 2)
        HoldsB = FFingers.LeafAt(B).Prev == -1 ? 2 : KC(FFingers.FirstAt(B), Key) == 0 ? 1 : 0;
      // The leaves that surely hold the place first, then those that may, the one written last
      // first (a run of writes at the meeting of two leaves stays on one of them).
      int32_t Tries[2], TryCount = 0;
      for (int Want = 2; Want >= 1; --Want) {
        const bool BFirst = HoldsA == Want && HoldsB == Want && FFingers.LeafAt(B).Used > FFingers.LeafAt(A).Used;
        if (HoldsA == Want && !BFirst) Tries[TryCount++] = A;
        if (HoldsB == Want) Tries[TryCount++] = B;
        if (BFirst) Tries[TryCount++] = A;
      }
      for (int32_t T = 0; T < TryCount; ++T) {
        const int32_t I = Tries[T];
        const TACRIndexFingers::TLeaf &F = FFingers.LeafAt(I);
        TACRBTreePageRef Leaf = GetPage(SessionID, F.PageNo);
#ifndef NDEBUG
        CheckFinger(SessionID, F, FFingers.FirstAt(I), FFingers.LastAt(I), *Leaf);
#endif
        if (!Leaf->IsLeaf()) continue;
        const bool Found = Leaf->Leaf().SearchInOrder(Key, Payload, Position);
        if (Exact ? Found : PlaceHere(*Leaf, I)) {
          FFingers.SetRecent(I);
          FFingers.NoteHit();
          Path.Assign(F.Path);
          return Leaf;
        }
      }
    } else {
      FFingers.SetHint(0);
    }
    Path.Clear();
    FFingers.NoteMiss();
    TACRBTreePageRef Leaf = DescendInOrder(SessionID, GetRoot(SessionID), Key, Payload, Path);
    if (!Leaf) return nullptr;
    if (!Leaf->Leaf().SearchInOrder(Key, Payload, Position) && Exact) return nullptr;
    return Leaf;
  });
}

TACRBTreePageRef TACRBTreeIndex::DescendInOrder(int32_t SessionID, TACRBTreePageRef Page, const uint8_t *Key,
                                                const uint8_t *Payload, TACRKeyPath &Path) {
  while (!Page->IsLeaf()) {
    const int32_t N = Page->GetEntryCount();
    if (N == 0) return nullptr;
    const int32_t I = Page->Node().ChildInOrder(SessionID, Key, Payload);
    Path.Push(Page->GetPageNo(), I, N);
    const int32_t Child = Page->GetChild(I);
    Page.reset();
    Page = GetPage(SessionID, Child);
  }
  return Page;
}

bool TACRBTreeIndex::FindKeyEntry(int32_t SessionID, const uint8_t *Key, const uint8_t *Payload, TACRKeyPath &Path) {
  Path.Clear();
  if (RootPageNo() == -1) return false;
  if (Key) {
    TACRBTreePageRef Leaf = DescendInOrder(SessionID, GetRoot(SessionID), Key, Payload, Path);
    int32_t Pos = 0;
    if (Leaf && Leaf->Leaf().SearchInOrder(Key, Payload, Pos)) {
      Path.Push(Leaf->GetPageNo(), Pos, Leaf->GetEntryCount());
      return true;
    }
  }
  // Not at its place in the order: a tree whose equal keys stand in another order.
  Path.Clear();
  return GetRoot(SessionID)->Controller().FindEntry(SessionID, Key, Payload, Path);
}

void TACRBTreeIndex::LoadSortedEntries(int32_t SessionID, int64_t Count, const TSortedEntry &Entry) {
  const auto Held = PageManager().Hold();
  TACRBTreePageRef Root = RootOrNewRoot(SessionID);
  if (!Root->IsLeaf() || Root->GetEntryCount() != 0) RaiseACR(20020, "Internal index error");
  Root->SetDirty(true);
  if (Count <= 0) return;
  const int32_t K = FKeyRef->KeyLength;
  const int32_t Room = Root->Page()->GetDataSize() - TACRBTreePage::HeaderSize;
  const int64_t LeafCap = std::max(Room / (K + FKeyRef->PayloadSize), 2);
  const int64_t NodeCap = std::max(Room / (K + 4), 2);
  // A page of the level being made: its number and the first key of its subtree.
  struct TMade {
    int32_t PageNo;
    std::vector<uint8_t> FirstKey;
  };
  // Spreads N items evenly over the fewest pages of Cap items; Fill(Page, From, Items) writes
  // the items of one page. The pages are linked left to right; the last page ends the level.
  // With one page, that page is the root.
  const auto MakeLevel = [&](int64_t N, int64_t Cap, bool Leaf, const auto &Fill) {
    const int64_t Pages = (N + Cap - 1) / Cap;
    std::vector<TMade> Made;
    Made.reserve(static_cast<size_t>(Pages));
    TACRBTreePageRef Prev;
    for (int64_t P = 0; P < Pages; ++P) {
      const int64_t From = N * P / Pages, To = N * (P + 1) / Pages;
      TACRBTreePageRef Page;
      if (Pages == 1) {
        Page = std::move(Root);
        Page->ClearHeader();
        Page->SetRoot(true);
        Page->SetNewRootLeaf(Leaf);
        Page->SetKeyLength(K);
      } else {
        Page = NewPage(SessionID);
      }
      Page->SetLeaf(Leaf);
      Made.push_back({Page->GetPageNo(), std::vector<uint8_t>(static_cast<size_t>(K))});
      Fill(*Page, From, static_cast<int32_t>(To - From), Made.back().FirstKey.data());
      EntriesWritten += static_cast<uint64_t>(To - From);
      if (Prev) {
        Page->SetPrevPage(Prev->GetPageNo());
        Prev->SetNextPage(Page->GetPageNo());
        Prev->SetDirty(true);
      }
      Page->SetDirty(true);
      Prev = std::move(Page);
    }
    return Made;
  };
  TACRRecordID ID;
  std::vector<TMade> Level =
      MakeLevel(Count, LeafCap, true, [&](TACRBTreePage &Page, int64_t From, int32_t N, uint8_t *FirstKey) {
        for (int32_t I = 0; I < N; ++I) {
          const uint8_t *Key = Entry(From + I, ID);
          uint8_t *E = Page.EntryAddress(I);
          std::memcpy(E, Key, static_cast<size_t>(K));
          ID.Store(E + K);
          if (I == 0) std::memcpy(FirstKey, Key, static_cast<size_t>(K));
        }
        Page.SetEntryCount(N);
      });
  while (Level.size() > 1) {
    const std::vector<TMade> Below = std::move(Level);
    Level = MakeLevel(static_cast<int64_t>(Below.size()), NodeCap, false,
                      [&](TACRBTreePage &Page, int64_t From, int32_t N, uint8_t *FirstKey) {
                        std::memcpy(FirstKey, Below[static_cast<size_t>(From)].FirstKey.data(), static_cast<size_t>(K));
                        for (int32_t I = 0; I < N; ++I) {
                          const TMade &Child = Below[static_cast<size_t>(From + I)];
                          uint8_t *E = Page.EntryAddress(I);
                          // The leftmost separator of a level is never compared: inserts leave it zero.
                          if (From + I == 0) std::memset(E, 0, static_cast<size_t>(K));
                          else std::memcpy(E, Child.FirstKey.data(), static_cast<size_t>(K));
                          plat::PutLE<int32_t>(E + K, Child.PageNo);
                        }
                        Page.SetEntryCount(N);
                      });
  }
}

bool TACRBTreeIndex::DeleteKey(int32_t SessionID, const uint8_t *Key, const TACRRecordID &ID) {
  if (RootPageNo() == -1) return false;
  uint8_t Payload[TACRRecordID::StoredSize];
  ID.Store(Payload);
  const auto Held = PageManager().Hold();
  if (Key) {
    SettleFingers(SessionID);
    TACRKeyPath &Path = FWritePath;
    int32_t Pos = 0;
    if (TACRBTreePageRef Leaf = LeafInOrder(SessionID, Key, Payload, true, Path, Pos)) {
      const TACRIndexFingers::TPlace Before(Path);
      const uint64_t Freed = FFreedPages;
      // The neighbours' entry counts, where known, spare fetching them for a merge they refuse.
      const bool MayMerge = Leaf->IsUnderfullWith(Leaf->GetEntryCount() - 1);
      int32_t Known[2] = {-1, -1};
      if (MayMerge) Known[0] = FFingers.CountOf(Leaf->GetPrevPage()), Known[1] = FFingers.CountOf(Leaf->GetNextPage());
      const bool Merged = Leaf->Leaf().RemoveAt(SessionID, Pos, Path, MayMerge ? Known : nullptr);
      // A merge that freed more than the leaf reshaped the nodes too.
      NoteWrite(SessionID,
                !Merged                    ? TACRIndexFingers::TWrite::Within
                : FFreedPages == Freed + 1 ? TACRIndexFingers::TWrite::MergeLeaf
                                           : TACRIndexFingers::TWrite::Reshape,
                Pos, Before, Path, *Leaf);
      if (MayMerge && !Merged) {
        FFingers.NoteCount(Leaf->GetPrevPage(), Known[0]);
        FFingers.NoteCount(Leaf->GetNextPage(), Known[1]);
      }
      return true;
    }
  }
  // Not at its place in the order: a tree whose equal keys stand in another order.
  TACRBTreePageRef Root = GetRoot(SessionID);
  TACRKeyPath Path;
  return Root->Controller().DeleteEntry(SessionID, Key, Path, Payload);
}

void TACRBTreeIndex::InsertRecord(TACRCursorIntf &Cursor) {
  TKeyBuffer Key(FKeyRef->KeyLength);
  FKeyRef->MakeKey(Cursor.GetRecordBuffer(), Key.get());
  InsertKey(Cursor.GetSessionID(), Key.get(), Cursor.GetCurrentRecordID());
}

void TACRBTreeIndex::DeleteRecord(TACRCursorIntf &Cursor) {
  TKeyBuffer Key(FKeyRef->KeyLength);
  FKeyRef->MakeKey(Cursor.GetRecordBuffer(), Key.get());
  if (!DeleteKey(Cursor.GetSessionID(), Key.get(), Cursor.GetCurrentRecordID()))
    RaiseACR(20027, "Index error: cannot delete entry. Entry not found");
}

namespace {
// Whether two records hold the same bytes in the key's columns (NULL flags and slots): then their
// keys are the same, without making them.
bool SameKeyColumns(const TACRBTreeKeyRef &K, const uint8_t *A, const uint8_t *B) {
  for (const TACRBTreeKeyRef::TColumn &C : K.Columns)
    if (IsBitSet(C.FieldNo, A) != IsBitSet(C.FieldNo, B) ||
        std::memcmp(A + C.RecordOffset, B + C.RecordOffset, static_cast<size_t>(C.PartLength - 1)) != 0)
      return false;
  return true;
}
} // namespace

void TACRBTreeIndex::UpdateRecord(TACRCursorIntf &Cursor) {
  if (SameKeyColumns(*FKeyRef, Cursor.GetOldRecordBuffer(), Cursor.GetRecordBuffer())) return;
  TKeyBuffer Old(FKeyRef->KeyLength), New(FKeyRef->KeyLength);
  FKeyRef->MakeKey(Cursor.GetOldRecordBuffer(), Old.get());
  FKeyRef->MakeKey(Cursor.GetRecordBuffer(), New.get());
  if (FKeyRef->CompareKeys(Old.get(), New.get()) == 0) return;
  if (!DeleteKey(Cursor.GetSessionID(), Old.get(), Cursor.GetCurrentRecordID()))
    RaiseACR(20027, "Index error: cannot delete entry. Entry not found");
  InsertKey(Cursor.GetSessionID(), New.get(), Cursor.GetCurrentRecordID());
}

bool TACRBTreeIndex::InsertRecordIfKeyFree(TACRCursorIntf &Cursor) {
  TKeyBuffer Key(FKeyRef->KeyLength);
  FKeyRef->MakeKey(Cursor.GetRecordBuffer(), Key.get());
  return InsertKey(Cursor.GetSessionID(), Key.get(), Cursor.GetCurrentRecordID(), true);
}

bool TACRBTreeIndex::UpdateRecordIfKeyFree(TACRCursorIntf &Cursor) {
  if (SameKeyColumns(*FKeyRef, Cursor.GetOldRecordBuffer(), Cursor.GetRecordBuffer())) return true;
  TKeyBuffer Old(FKeyRef->KeyLength), New(FKeyRef->KeyLength);
  FKeyRef->MakeKey(Cursor.GetOldRecordBuffer(), Old.get());
  FKeyRef->MakeKey(Cursor.GetRecordBuffer(), New.get());
  if (FKeyRef->CompareKeys(Old.get(), New.get()) == 0) return true;
  const TACRRecordID ID = Cursor.GetCurrentRecordID();
  if (!DeleteKey(Cursor.GetSessionID(), Old.get(), ID))
    RaiseACR(20027, "Index error: cannot delete entry. Entry not found");
  // The record's own entry is out of the way, so an equal key found belongs to another record.
  if (InsertKey(Cursor.GetSessionID(), New.get(), ID, true)) return true;
  InsertKey(Cursor.GetSessionID(), Old.get(), ID);
  return false;
}

std::unique_ptr<TACRKeyPath> TACRBTreeIndex::NewKeyPath() { return std::make_unique<TACRKeyPath>(); }
void TACRBTreeIndex::FreeKeyPath(std::unique_ptr<TACRKeyPath> &Path) { Path.reset(); }
std::unique_ptr<TACRIndexScanState> TACRBTreeIndex::NewScanState() { return std::make_unique<TACRIndexScanState>(); }
void TACRBTreeIndex::FreeScanState(std::unique_ptr<TACRIndexScanState> &State) { State.reset(); }

bool TACRBTreeIndex::GotoFirst(int32_t SessionID, TACRKeyPath &Path) {
  Path.Clear();
  if (RootPageNo() == -1) return false;
  return GetRoot(SessionID)->Controller().GotoFirstEntry(SessionID, Path);
}

bool TACRBTreeIndex::GotoLast(int32_t SessionID, TACRKeyPath &Path) {
  Path.Clear();
  if (RootPageNo() == -1) return false;
  return GetRoot(SessionID)->Controller().GotoLastEntry(SessionID, Path);
}

bool TACRBTreeIndex::Seek(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                          int32_t KeyColumnCount, TACRKeyPath &Path) {
  Path.Clear();
  if (RootPageNo() == -1) return false;
  TComparedColumns Guard(*FKeyRef, KeyColumnCount);
  const auto Held = PageManager().Hold();
  return GetRoot(SessionID)->Controller().SeekCondition(SessionID, Forward, Kind, Key, Path);
}

bool TACRBTreeIndex::SeekEntry(int32_t SessionID, bool Forward, TACRScanConditionKind Kind, const uint8_t *Key,
                               int32_t KeyColumnCount, TACRKeyPath &Path, uint8_t *EntryKey, TACRRecordID &ID) {
  const auto Held = PageManager().Hold();
  struct TCapture {
    TACRBTreeIndex &Ix;
    ~TCapture() {
      Ix.FSeekEntryKey = nullptr;
      Ix.FSeekEntryID = nullptr;
    }
  } Capture{*this};
  FSeekEntryKey = EntryKey;
  FSeekEntryID = &ID;
  return Seek(SessionID, Forward, Kind, Key, KeyColumnCount, Path);
}

const TACRLeafCache &TACRBTreeIndex::PageAt(int32_t SessionID, int32_t PageNo, TACRLeafCache &C) {
  TACRPageManager &M = PageManager();
  if (C.FValid && C.FPageNo == PageNo && C.FSessionID == SessionID && C.FManager == &M &&
      C.FIndexGeneration == FGeneration && C.FChanges == M.ChangeCount() && C.FChangeStamp == M.GetChangeStamp())
    return C;
  C.FValid = false;
  bool Settled = false;
  // Fetched, copied and released under the manager's lock, so that the change count read at
  // the end covers everything done to the page until then.
  const uint64_t Changes = M.RunLocked([&] {
    TACRBTreePageRef P = GetPage(SessionID, PageNo);
    C.FLeaf = P->IsLeaf();
    C.FEntryCount = P->GetEntryCount();
    C.FPrevPage = P->GetPrevPage();
    C.FNextPage = P->GetNextPage();
    C.FEntriesOffset = P->EntriesOffset();
    C.FEntrySize = P->EntrySize();
    C.FKeyLength = P->GetKeyLength();
    const int32_t Used = std::min(P->UsedBytes(), P->Page()->BufferSize());
    C.FBytes.assign(P->Data(), P->Data() + std::max(Used, 0));
    Settled = M.IsSettled(P->Page());
    C.FChangeStamp = M.GetChangeStamp();
  });
  C.FManager = &M;
  C.FIndexGeneration = FGeneration;
  C.FSessionID = SessionID;
  C.FPageNo = PageNo;
  C.FChanges = Changes;
  C.FValid = Settled;
  return C;
}

bool TACRBTreeIndex::NextAtPath(int32_t SessionID, TACRKeyPath &Path, TACRLeafCache *Cache) {
  if (Path.Depth == 0) RaiseACR(20069, "Index error: invalid position");
  int32_t L = Path.Depth - 1;
  while (L >= 0 && Path.Levels[L].Position >= Path.Levels[L].Count - 1) --L;
  if (L < 0) return false;
  // A step within the leaf touches no page.
  if (L == Path.Depth - 1) {
    ++Path.Levels[L].Position;
    return true;
  }
  TACRKeyPath Moved = Path;
  ++Moved.Levels[L].Position;
  for (int32_t M = L + 1; M < Moved.Depth; ++M) {
    const bool Cached = Cache && M == Moved.Depth - 1;
    const int32_t Next = Cached ? PageAt(SessionID, Moved.Levels[M].PageNo, *Cache).FNextPage
                                : GetPage(SessionID, Moved.Levels[M].PageNo)->GetNextPage();
    if (Next == -1) RaiseACR(20070, "Index error: invalid page number");
    Moved.Levels[M] = {
        Next, 0, Cached ? PageAt(SessionID, Next, *Cache).FEntryCount : GetPage(SessionID, Next)->GetEntryCount()};
  }
  Path = Moved;
  return true;
}

bool TACRBTreeIndex::PriorAtPath(int32_t SessionID, TACRKeyPath &Path, TACRLeafCache *Cache) {
  if (Path.Depth == 0) RaiseACR(20069, "Index error: invalid position");
  int32_t L = Path.Depth - 1;
  while (L >= 0 && Path.Levels[L].Position <= 0) --L;
  if (L < 0) return false;
  if (L == Path.Depth - 1) {
    --Path.Levels[L].Position;
    return true;
  }
  TACRKeyPath Moved = Path;
  --Moved.Levels[L].Position;
  for (int32_t M = L + 1; M < Moved.Depth; ++M) {
    const bool Cached = Cache && M == Moved.Depth - 1;
    const int32_t Prev = Cached ? PageAt(SessionID, Moved.Levels[M].PageNo, *Cache).FPrevPage
                                : GetPage(SessionID, Moved.Levels[M].PageNo)->GetPrevPage();
    if (Prev == -1) RaiseACR(20071, "Index error: invalid page number");
    const int32_t C = Cached ? PageAt(SessionID, Prev, *Cache).FEntryCount : GetPage(SessionID, Prev)->GetEntryCount();
    Moved.Levels[M] = {Prev, C - 1, C};
  }
  Path = Moved;
  return true;
}

TACRRecordID TACRBTreeIndex::GetRecordIDAtPath(int32_t SessionID, const TACRKeyPath &Path, TACRLeafCache *Cache) {
  if (Path.Depth == 0) RaiseACR(20068, "Index error: invalid position");
  const int32_t Pos = Path.Leaf().Position;
  if (Cache) {
    const TACRLeafCache &Leaf = PageAt(SessionID, Path.Leaf().PageNo, *Cache);
    if (!Leaf.FLeaf || Pos < 0 || Pos >= Leaf.FEntryCount) RaiseACR(20068, "Index error: invalid position");
    return TACRRecordID::Load(Leaf.PayloadAddress(Pos));
  }
  TACRBTreePageRef Leaf = GetPage(SessionID, Path.Leaf().PageNo);
  if (!Leaf->IsLeaf() || Pos < 0 || Pos >= Leaf->GetEntryCount()) RaiseACR(20068, "Index error: invalid position");
  return TACRRecordID::Load(Leaf->PayloadAddress(Pos));
}

const uint8_t *TACRBTreeIndex::KeyAtPath(int32_t SessionID, const TACRKeyPath &Path, TACRLeafCache &Cache) {
  if (Path.Depth == 0) RaiseACR(20068, "Index error: invalid position");
  const int32_t Pos = Path.Leaf().Position;
  const TACRLeafCache &Leaf = PageAt(SessionID, Path.Leaf().PageNo, Cache);
  if (!Leaf.FLeaf || Pos < 0 || Pos >= Leaf.FEntryCount || Leaf.FKeyLength != FKeyRef->KeyLength)
    RaiseACR(20068, "Index error: invalid position");
  return Leaf.KeyAddress(Pos);
}

TACRRecordID TACRBTreeIndex::GetEntryAtPath(int32_t SessionID, const TACRKeyPath &Path, uint8_t *Key,
                                            TACRLeafCache *Cache) {
  if (Path.Depth == 0) RaiseACR(20068, "Index error: invalid position");
  const int32_t Pos = Path.Leaf().Position;
  if (Cache) {
    const TACRLeafCache &Leaf = PageAt(SessionID, Path.Leaf().PageNo, *Cache);
    if (!Leaf.FLeaf || Pos < 0 || Pos >= Leaf.FEntryCount || Leaf.FKeyLength != FKeyRef->KeyLength)
      RaiseACR(20068, "Index error: invalid position");
    std::memcpy(Key, Leaf.KeyAddress(Pos), static_cast<size_t>(FKeyRef->KeyLength));
    return TACRRecordID::Load(Leaf.PayloadAddress(Pos));
  }
  TACRBTreePageRef Leaf = GetPage(SessionID, Path.Leaf().PageNo);
  if (!Leaf->IsLeaf() || Pos < 0 || Pos >= Leaf->GetEntryCount()) RaiseACR(20068, "Index error: invalid position");
  std::memcpy(Key, Leaf->EntryAddress(Pos), static_cast<size_t>(FKeyRef->KeyLength));
  return TACRRecordID::Load(Leaf->PayloadAddress(Pos));
}

bool TACRBTreeIndex::FindRecordEntry(int32_t SessionID, const TACRRecordID &ID, TACRKeyPath &Path,
                                     const uint8_t *RecordBuffer) {
  Path.Clear();
  if (RootPageNo() == -1) return false;
  TKeyBuffer Key(FKeyRef->KeyLength);
  FKeyRef->MakeKey(RecordBuffer, Key.get());
  uint8_t Payload[TACRRecordID::StoredSize];
  ID.Store(Payload);
  return FindKeyEntry(SessionID, Key.get(), Payload, Path);
}

int TACRBTreeIndex::ComparePaths(const TACRKeyPath *A, const TACRKeyPath *B) {
  if (!A) RaiseACR(10384, "Nil pointer occured");
  if (!B) RaiseACR(10385, "Nil pointer occured");
  return TACRKeyPath::ComparePaths(*A, *B);
}

void TACRBTreeIndex::GetRecord(int32_t SessionID, TACRGetRecordRequest &R) {
  TACRIndexPosition Position;
  GetRecord(SessionID, R, Position);
}

void TACRBTreeIndex::TakePosition(TACRIndexPosition &P, int32_t SessionID, const TACRKeyPath &Path,
                                  const TACRRecordID &ID) const {
  P.Valid = true;
  P.Index = this;
  P.Serial = FSerial;
  P.Changes = FChanges;
  P.SessionID = SessionID;
  P.RootPageNo = RootPageNo();
  P.RecordID = ID;
  if (&P.Path != &Path) P.Path = Path;
}

void TACRBTreeIndex::GetRecord(int32_t SessionID, TACRGetRecordRequest &R, TACRIndexPosition &Position) {
  if (R.GetRecordMode == grmCurrent) RaiseACR(20053, "Invalid get record mode for index: grmCurrent");
  const bool Next = R.GetRecordMode == grmNext;
  if (!R.GoFirst && !R.GoLast && PositionStands(Position, SessionID, R.RecordID)) {
    // Nothing in the tree changed since the position was taken: the step starts there, as it
    // would from the entry found again from the root.
    TACRKeyPath &Path = Position.Path;
    if (!(Next ? NextAtPath(SessionID, Path, &Position.Leaf) : PriorAtPath(SessionID, Path, &Position.Leaf))) {
      R.GetRecordResult = Next ? grrEOF : grrBOF;
      (Next ? R.GoLast : R.GoFirst) = 1;
      return;
    }
    AnswerEntry(SessionID, R, Path, &Position.Leaf);
    Position.RecordID = R.RecordID;
    return;
  } else {
    // A leaf copy made through another index object is not kept.
    if (Position.Index != this || Position.Serial != FSerial) Position.Leaf.Clear();
    Position.Valid = false;
    if (RootPageNo() == -1) {
      R.GetRecordResult = grrEOF;
      return;
    }
    TACRKeyPath &Path = Position.Path;
    bool Positioned;
    if (R.GoFirst || R.GoLast) {
      // The flag itself decides: the first (last) entry, whichever way the step points.
      Positioned = R.GoFirst ? GotoFirst(SessionID, Path) : GotoLast(SessionID, Path);
      if (!Positioned) {
        R.GetRecordResult = R.GoFirst ? grrEOF : grrBOF;
        return;
      }
    } else {
      if (!FindRecordEntry(SessionID, R.RecordID, Path, R.RecordBuffer)) {
        R.GetRecordResult = grrNotFound;
        return;
      }
      if (!(Next ? NextAtPath(SessionID, Path) : PriorAtPath(SessionID, Path))) {
        R.GetRecordResult = Next ? grrEOF : grrBOF;
        (Next ? R.GoLast : R.GoFirst) = 1;
        TakePosition(Position, SessionID, Path, R.RecordID);
        return;
      }
    }
    // Through the leaf copy, so that the position keeps the entry's neighbours (see
    // GetRecordFromKey) and the next step need not fetch the leaf again.
    AnswerEntry(SessionID, R, Path, &Position.Leaf);
    TakePosition(Position, SessionID, Path, R.RecordID);
  }
}

const uint8_t *TACRBTreeIndex::PositionKey(int32_t SessionID, TACRIndexPosition &Position) {
  return KeyAtPath(SessionID, Position.Path, Position.Leaf);
}

void TACRBTreeIndex::StepOverKeys(int32_t SessionID, TACRGetRecordRequest &R, TACRIndexPosition &Position,
                                  const TKeySkip &Skip, const uint8_t *&Key) {
  if (R.GetRecordMode == grmCurrent) RaiseACR(20053, "Invalid get record mode for index: grmCurrent");
  Key = nullptr;
  if (R.GoFirst || R.GoLast || !PositionStands(Position, SessionID, R.RecordID))
    RaiseACR(20069, "Index error: invalid position");
  const bool Next = R.GetRecordMode == grmNext;
  TACRKeyPath &Path = Position.Path;
  try {
    // One entry on, then the rest of its leaf handed to Skip at once from the leaf copy; the
    // entries passed over are not read. A leaf passed over whole goes on to the next one.
    for (;;) {
      if (!(Next ? NextAtPath(SessionID, Path, &Position.Leaf) : PriorAtPath(SessionID, Path, &Position.Leaf))) {
        R.GetRecordResult = Next ? grrEOF : grrBOF;
        (Next ? R.GoLast : R.GoFirst) = 1;
        // The path stands on the last entry passed over, not on the request's record.
        Position.Valid = false;
        return;
      }
      TACRKeyPathLevel &At = Path.Leaf();
      const TACRLeafCache &Leaf = PageAt(SessionID, At.PageNo, Position.Leaf);
      if (!Leaf.FLeaf || Leaf.FKeyLength != FKeyRef->KeyLength || At.Position < 0 || At.Position >= Leaf.FEntryCount ||
          At.Count > Leaf.FEntryCount)
        RaiseACR(20068, "Index error: invalid position");
      const int32_t Left = Next ? At.Count - At.Position : At.Position + 1;
      const int32_t Passed = Skip(Leaf.KeyAddress(At.Position), Left, Next ? Leaf.FEntrySize : -Leaf.FEntrySize);
      if (Passed < 0 || Passed > Left) RaiseACR(20069, "Index error: invalid position");
      if (Passed < Left) {
        At.Position += Next ? Passed : -Passed;
        break;
      }
      At.Position += Next ? Left - 1 : 1 - Left;
    }
    AnswerEntry(SessionID, R, Path, &Position.Leaf);
  } catch (...) {
    Position.Valid = false;
    throw;
  }
  Position.RecordID = R.RecordID;
  Key = KeyAtPath(SessionID, Path, Position.Leaf);
}

void TACRBTreeIndex::AnswerEntry(int32_t SessionID, TACRGetRecordRequest &R, const TACRKeyPath &Path,
                                 TACRLeafCache *Cache) {
  R.RecordID = GetRecordIDAtPath(SessionID, Path, Cache);
  R.GoFirst = R.GoLast = 0;
  R.GetRecordResult = grrOK;
  TACRBaseRecordManager *RM = FTableData ? FTableData->GetRecordManager() : nullptr;
  if (RM && R.RecordBuffer) {
    const uint8_t Mode = R.GetRecordMode;
    R.GetRecordMode = grmCurrent;
    RM->GetRecord(R);
    R.GetRecordMode = Mode;
  }
}

std::optional<TACRScanConditionKind> TACRBTreeIndex::StepFromNeighbours(int32_t SessionID, TACRGetRecordRequest &R,
                                                                        TACRIndexPosition &Position,
                                                                        const uint8_t *Key) {
  const bool Next = R.GetRecordMode == grmNext;
  // By key alone: the first entry not before the key (grmNext), the last not after it (grmPrior).
  const K ByKey = Next ? K::GreaterEqual : K::LessEqual;
  const TACRLeafCache &C = Position.Leaf;
  const bool Taken = Position.Index == this && Position.Serial == FSerial && Position.SessionID == SessionID &&
                     Position.RecordID == R.RecordID && Position.Path.Depth > 0;
  if (!Taken || RootPageNo() == -1) return ByKey;
  const int32_t Pos = Position.Path.Leaf().Position;
  // The copy must be of the position's leaf with the gone entry in its place.
  if (!C.FLeaf || C.FPageNo != Position.Path.Leaf().PageNo || C.FIndexGeneration != FGeneration ||
      C.FSessionID != SessionID || C.FKeyLength != FKeyRef->KeyLength || Pos < 0 || Pos >= C.FEntryCount ||
      C.FBytes.size() < static_cast<size_t>(C.FEntriesOffset) + static_cast<size_t>(C.FEntryCount) * C.FEntrySize ||
      TACRRecordID::Load(C.PayloadAddress(Pos)) != R.RecordID)
    return ByKey;
  // First the side the step comes from: the nearest entry of the key still in the tree, and the
  // step from it. Then the side it goes to: the nearest such entry is the answer.
  for (const bool Behind : {true, false}) {
    const int32_t Dir = Next == Behind ? -1 : 1;
    for (int32_t I = Pos + Dir;; I += Dir) {
      const bool RunEnds = I < 0 || I >= C.FEntryCount ? (Dir < 0 ? C.FPrevPage : C.FNextPage) == -1
                                                       : FKeyRef->CompareKeys(C.KeyAddress(I), Key) != 0;
      // Behind: the gone entry was the first (last) of its key still there, so the search by
      // key finds its place. Ahead: no entry of the key after (before) it is left, so the step
      // goes past the key.
      if (RunEnds) return Behind ? ByKey : (Next ? K::Greater : K::Less);
      // The copy ends with the key going on in the next leaf: unknown from here.
      if (I < 0 || I >= C.FEntryCount) break;
      TACRKeyPath Path;
      if (!FindKeyEntry(SessionID, C.KeyAddress(I), C.PayloadAddress(I), Path)) continue;
      if (Behind && !(Next ? NextAtPath(SessionID, Path) : PriorAtPath(SessionID, Path))) {
        R.GetRecordResult = Next ? grrEOF : grrBOF;
        (Next ? R.GoLast : R.GoFirst) = 1;
        Position.Valid = false;
        return std::nullopt;
      }
      AnswerEntry(SessionID, R, Path, nullptr);
      TakePosition(Position, SessionID, Path, R.RecordID);
      return std::nullopt;
    }
  }
  return ByKey;
}

void TACRBTreeIndex::GetRecordFromKey(int32_t SessionID, TACRGetRecordRequest &R, TACRIndexPosition &Position) {
  if (R.GetRecordMode == grmCurrent) RaiseACR(20053, "Invalid get record mode for index: grmCurrent");
  if (!R.RecordBuffer) RaiseACR(10016, "Nil pointer occured");
  const bool Next = R.GetRecordMode == grmNext;
  TKeyBuffer Key(FKeyRef->KeyLength);
  FKeyRef->MakeKey(R.RecordBuffer, Key.get());
  const std::optional<K> Kind = StepFromNeighbours(SessionID, R, Position, Key.get());
  if (!Kind) return;
  Position.Valid = false;
  TACRKeyPath &Path = Position.Path;
  if (!Seek(SessionID, Next, *Kind, Key.get(), 0, Path)) {
    R.GetRecordResult = Next ? grrEOF : grrBOF;
    (Next ? R.GoLast : R.GoFirst) = 1;
    return;
  }
  AnswerEntry(SessionID, R, Path, nullptr);
  TakePosition(Position, SessionID, Path, R.RecordID);
}

namespace {
// Calls Fn(leaf page) for every leaf from the first one on, until it answers false.
template <class F>
void WalkLeaves(TACRBTreeIndex &Ix, int32_t SessionID, F &&Fn) {
  TACRKeyPath Path;
  if (!Ix.GotoFirst(SessionID, Path) && Path.Depth == 0) return;
  int32_t No = Path.Leaf().PageNo;
  int64_t Steps = Ix.PageManager().GetAllocatedPageCount();
  while (No != -1) {
    if (Steps-- < 0) RaiseACRFmt(20032, {No, -1}, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d");
    TACRBTreePageRef Leaf = Ix.GetPage(SessionID, No);
    if (!Fn(*Leaf)) return;
    No = Leaf->GetNextPage();
  }
}
} // namespace

int64_t TACRBTreeIndex::GetRecNo(int32_t SessionID, const TACRRecordID &ID, TACRRecordBitmap *Set,
                                 const uint8_t *RecordBuffer) {
  TACRKeyPath Path;
  if (!FindRecordEntry(SessionID, ID, Path, RecordBuffer)) return -1;
  const bool Filter = Set && Set->Active();
  int64_t Count = 0;
  int32_t No = Path.Leaf().PageNo, Last = Path.Leaf().Position;
  int64_t Steps = PageManager().GetAllocatedPageCount();
  while (No != -1) {
    if (Steps-- < 0) RaiseACRFmt(20032, {No, -1}, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d");
    TACRBTreePageRef Leaf = GetPage(SessionID, No);
    if (!Filter) Count += Last + 1;
    else
      for (int32_t I = 0; I <= Last; ++I)
        if (Set->Check(TACRRecordID::Load(Leaf->PayloadAddress(I)))) ++Count;
    No = Leaf->GetPrevPage();
    Last = -2;
    if (No != -1) Last = GetPage(SessionID, No)->GetEntryCount() - 1;
  }
  return Count;
}

void TACRBTreeIndex::GetRecordIDByRecNo(int32_t SessionID, TACRRecordBitmap *Set, TACRRecordID &ID, int64_t RecNo) {
  TACRKeyPath Path;
  if (!GotoFirst(SessionID, Path)) RaiseACR(20074, "Cannot retreive record from empty index");
  const bool Filter = Set && Set->Active();
  int64_t Left = RecNo;
  bool Found = false;
  if (Left >= 1)
    WalkLeaves(*this, SessionID, [&](TACRBTreePage &Leaf) {
      const int32_t N = Leaf.GetEntryCount();
      if (!Filter) {
        if (Left > N) {
          Left -= N;
          return true;
        }
        ID = TACRRecordID::Load(Leaf.PayloadAddress(static_cast<int32_t>(Left - 1)));
        Found = true;
        return false;
      }
      for (int32_t I = 0; I < N; ++I) {
        const TACRRecordID R = TACRRecordID::Load(Leaf.PayloadAddress(I));
        if (Set->Check(R) && --Left == 0) {
          ID = R;
          Found = true;
          return false;
        }
      }
      return true;
    });
  if (!Found) RaiseACR(20075, "Cannot set RecNo greater than RecordCount");
}

void TACRBTreeIndex::RemoveDuplicateKeys(int32_t SessionID, TACRRecordBitmap *Set) {
  if (!Set) RaiseACR(20076, "Pointer is nil");
  TKeyBuffer Remembered(FKeyRef->KeyLength);
  bool Have = false;
  WalkLeaves(*this, SessionID, [&](TACRBTreePage &Leaf) {
    for (int32_t I = 0; I < Leaf.GetEntryCount(); ++I) {
      const TACRRecordID R = TACRRecordID::Load(Leaf.PayloadAddress(I));
      if (Set->RecNoOf(R) < 0) continue;
      if (Have && FKeyRef->CompareKeys(Leaf.EntryAddress(I), Remembered.get()) == 0) {
        Set->RemoveId(R);
      } else {
        std::memcpy(Remembered.get(), Leaf.EntryAddress(I), static_cast<size_t>(FKeyRef->KeyLength));
        Have = true;
      }
    }
    return true;
  });
}

bool TACRBTreeIndex::ScanNext(int32_t SessionID, bool First, TACRIndexScanState *State, TACRRecordID &ID,
                              const uint8_t *RecordBuffer, const TACRScanSearchCondition *EndCondition,
                              const TACRScanSearchCondition *StartCondition, bool Forward) {
  if (!State) RaiseACR(20077, "Pointer is nil");
  if (First && State->Started) RaiseACR(20078, "Index error: invalid params");
  const auto Cols = [](const TACRScanSearchCondition *C) { return C->KeyFieldCount; };
  const auto Key = [](const TACRScanSearchCondition *C) { return static_cast<const uint8_t *>(C->KeyBuffer); };
  TACRKeyPath &Cur = State->CurrentPath;
  bool Step = !First;
  if (First || !State->Started) {
    if (StartCondition) {
      TACRKeyPath SeekPath;
      if (!Seek(SessionID, Forward, StartCondition->Kind, Key(StartCondition), Cols(StartCondition), SeekPath))
        return false;
      if (!First) {
        TACRKeyPath RecPath;
        if (!FindRecordEntry(SessionID, ID, RecPath, RecordBuffer)) return false;
        const int C = TACRKeyPath::ComparePaths(RecPath, SeekPath);
        if (Forward && C < 0) {
          // The step below then lands on the seek position; at the very first entry there is
          // nothing to step back to, so that entry is returned without a step.
          if (!PriorAtPath(SessionID, SeekPath)) Step = false;
        } else if (!Forward && C > 0) {
          // Continuing backward from past the range: the step lands on the range's last entry.
          if (!NextAtPath(SessionID, SeekPath)) Step = false;
        } else {
          SeekPath = RecPath;
        }
      }
      Cur = SeekPath;
    } else if (First) {
      if (!(Forward ? GotoFirst(SessionID, Cur) : GotoLast(SessionID, Cur))) return false;
    } else if (!FindRecordEntry(SessionID, ID, Cur, RecordBuffer)) {
      return false;
    }
    if (StartCondition && !State->EndPath) {
      const TACRScanSearchCondition *E = EndCondition ? EndCondition : StartCondition;
      auto End = std::make_unique<TACRKeyPath>();
      // An end condition that no entry meets leaves the range empty.
      if (!Seek(SessionID, !Forward, E->Kind, Key(E), Cols(E), *End)) return false;
      State->EndPath = std::move(End);
    }
  }
  TACRLeafCache *Leaf = &State->Leaf;
  if (Step && !(Forward ? NextAtPath(SessionID, Cur, Leaf) : PriorAtPath(SessionID, Cur, Leaf))) return false;
  if (State->EndPath) {
    const int C = TACRKeyPath::ComparePaths(Cur, *State->EndPath);
    if (Forward ? C > 0 : C < 0) return false;
  }
  ID = GetRecordIDAtPath(SessionID, Cur, Leaf);
  if (!State->Started) {
    State->Direction = Forward ? 1 : 0;
    State->Started = 1;
  }
  return true;
}

int TACRBTreeIndex::CompareRecordKeys(const uint8_t *A, const uint8_t *B, int32_t ColumnCount) {
  TKeyBuffer KA(FKeyRef->KeyLength), KB(FKeyRef->KeyLength);
  FKeyRef->MakeKey(A, KA.get());
  FKeyRef->MakeKey(B, KB.get());
  TComparedColumns Guard(*FKeyRef, ColumnCount);
  return FKeyRef->CompareKeys(KA.get(), KB.get());
}

int TACRBTreeIndex::ConditionDirection(TACRScanConditionKind Kind) {
  if (Kind == K::Greater || Kind == K::GreaterEqual) return -1;
  if (Kind == K::Less || Kind == K::LessEqual) return 1;
  return 0;
}

int64_t TACRBTreeIndex::EstimateRangeCount(int32_t SessionID, const TACRScanSearchCondition *A,
                                           const TACRScanSearchCondition *B, int64_t Total) {
  if (RootPageNo() == -1) return 0;
  const TACRScanSearchCondition *Lower = A, *Upper = B;
  if (B && ConditionDirection(B->Kind) == -1) std::swap(Lower, Upper);
  if (!Upper) Upper = Lower;
  if (!Lower) Lower = Upper;
  if (!Lower) return 0;
  TACRKeyPath P1, P2;
  if (!Seek(SessionID, true, Lower->Kind, static_cast<const uint8_t *>(Lower->KeyBuffer), Lower->KeyFieldCount, P1))
    return 0;
  if (!Seek(SessionID, false, Upper->Kind, static_cast<const uint8_t *>(Upper->KeyBuffer), Upper->KeyFieldCount, P2))
    return 0;
  const long double E = (P2.GetFraction() - P1.GetFraction()) * static_cast<long double>(Total);
  const int64_t R = plat::Round(static_cast<double>(E));
  return std::clamp<int64_t>(R, 0, std::max<int64_t>(Total, 0));
}

bool TACRBTreeIndex::IsKeyFree(int32_t SessionID, const uint8_t *RecordBuffer) {
  if (RootPageNo() == -1 || !(FIndexDef->Unique || FIndexDef->Primary)) return true;
  TKeyBuffer Key(FKeyRef->KeyLength);
  FKeyRef->MakeKey(RecordBuffer, Key.get());
  TACRKeyPath Path;
  return !Seek(SessionID, true, K::Equal, Key.get(), 0, Path);
}

bool TACRBTreeIndex::IsNewKeyFree(int32_t SessionID, const uint8_t *OldRecord, const uint8_t *NewRecord) {
  TKeyBuffer KO(FKeyRef->KeyLength), KN(FKeyRef->KeyLength);
  FKeyRef->MakeKey(OldRecord, KO.get());
  FKeyRef->MakeKey(NewRecord, KN.get());
  if (FKeyRef->CompareKeys(KO.get(), KN.get()) != 0) return IsKeyFree(SessionID, NewRecord);
  return true;
}

void TACRBTreeIndex::CheckIntegrity(int32_t SessionID) {
  if (RootPageNo() == -1) return;
  TACRKeyPath Path;
  GetRoot(SessionID)->Controller().CheckIntegrity(SessionID, Path);
}
