// Searching a table: the key conditions put on one index reduced to as few as will do, and the
// records that pass a cursor's range and restrictions found through the index or by a scan.
#include "dbengine/core/tables/ACRSearch.h"

#include <algorithm>

namespace {

using R = TACRMergeResult;
using K = TACRScanConditionKind;

// The merge table: rows are A's kind, columns B's kind; C compares A's key with B's key over
// the shorter key; AIsLong / BIsLong tell whose key field count is the longer one (both when
// they are equal).
R Table(K KA, K KB, int C, bool Equal, bool AIsLong, bool BIsLong) {
  const bool AIsShort = Equal || !AIsLong;
  const bool BIsShort = Equal || !BIsLong;
  switch (KA) {
  case K::Equal:
    switch (KB) {
    case K::Equal: return C != 0 ? R::Empty : R::Longer;
    // An equality on fewer fields than a strict bound (or the other way round) leaves records
    // on both sides of the longer key: both conditions stay.
    case K::Less: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::KeepA : R::Empty;
    case K::Greater: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::Empty : R::KeepA;
    case K::LessEqual: return C > 0 ? R::Empty : (C < 0 || AIsLong) ? R::KeepA : R::None;
    case K::GreaterEqual: return C < 0 ? R::Empty : (C > 0 || AIsLong) ? R::KeepA : R::None;
    default: break;
    }
    break;
  case K::Less:
    switch (KB) {
    case K::Equal: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::Empty : R::KeepB;
    case K::Less: return C < 0 ? R::KeepA : C == 0 ? R::Shorter : R::KeepB;
    case K::Greater: return C <= 0 ? R::Empty : R::None;
    case K::LessEqual: return C <= 0 ? R::KeepA : R::KeepB;
    case K::GreaterEqual: return (C < 0 || (C == 0 && AIsShort)) ? R::Empty : R::None;
    default: break;
    }
    break;
  case K::Greater:
    switch (KB) {
    case K::Equal: return C == 0 ? (Equal ? R::Empty : R::None) : C < 0 ? R::KeepB : R::Empty;
    case K::Less: return C >= 0 ? R::Empty : R::None;
    case K::Greater: return C > 0 ? R::KeepA : C < 0 ? R::KeepB : R::Shorter;
    case K::LessEqual: return (C > 0 || (C == 0 && AIsShort)) ? R::Empty : R::None;
    case K::GreaterEqual: return C >= 0 ? R::KeepA : R::KeepB;
    default: break;
    }
    break;
  case K::LessEqual:
    switch (KB) {
    case K::Equal: return C < 0 ? R::Empty : (C > 0 || BIsLong) ? R::KeepB : R::None;
    case K::Less: return C < 0 ? R::KeepA : C > 0 ? R::KeepB : R::None;
    case K::Greater: return (C < 0 || (C == 0 && BIsShort)) ? R::Empty : R::None;
    case K::LessEqual: return C < 0 ? R::KeepA : C == 0 ? R::Longer : R::KeepB;
    case K::GreaterEqual: return C < 0 ? R::Empty : (C == 0 && Equal) ? R::LongerEq : R::None;
    default: break;
    }
    break;
  case K::GreaterEqual:
    switch (KB) {
    case K::Equal: return C > 0 ? R::Empty : (C < 0 || BIsLong) ? R::KeepB : R::None;
    case K::Less: return (C > 0 || (C == 0 && BIsShort)) ? R::Empty : R::None;
    case K::Greater: return C <= 0 ? R::KeepB : R::KeepA;
    case K::LessEqual: return C > 0 ? R::Empty : (C == 0 && Equal) ? R::LongerEq : R::None;
    case K::GreaterEqual: return C > 0 ? R::KeepA : C < 0 ? R::KeepB : R::Longer;
    default: break;
    }
    break;
  default: break; // an expression condition merges with nothing
  }
  return R::None;
}

} // namespace

TACRMergeResult MergeKeyConditions(const TACRScanSearchCondition &A, const TACRScanSearchCondition &B,
                                   int32_t FullCount, const TACRKeyCompare &Compare, TACRScanSearchCondition &Merged) {
  const int32_t NA = A.KeyFieldCount > 0 ? A.KeyFieldCount : FullCount;
  const int32_t NB = B.KeyFieldCount > 0 ? B.KeyFieldCount : FullCount;
  const int32_t L = std::min(NA, NB), M = std::max(NA, NB);
  const int C = Compare(A.KeyBuffer, B.KeyBuffer, L);
  const R Res = Table(A.Kind, B.Kind, C < 0 ? -1 : C > 0 ? 1 : 0, L == M, NA == M, NB == M);
  switch (Res) {
  case R::KeepA: Merged.CopyFrom(A); break;
  case R::KeepB: Merged.CopyFrom(B); break;
  case R::Shorter:
    Merged.CopyFrom(NA == L ? A : B);
    Merged.KeyFieldCount = L;
    break;
  case R::Longer:
  case R::LongerEq:
    Merged.CopyFrom(NA == M ? A : B);
    Merged.KeyFieldCount = M;
    if (Res == R::LongerEq) Merged.Kind = K::Equal;
    break;
  default: break;
  }
  return Res;
}

// ---- Searching a table ------------------------------------------------------------------------

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRExpression.h"
#include "dbengine/core/tables/ACRTableData.h"

namespace {

// A key condition of a search; its key is in the index's key layout.
struct TKeyCond {
  TACRScanSearchCondition C;
  bool FromExpression = false; // a comparison taken from an expression: NULL keys never pass
};

// The index key of a record for the index.
std::vector<uint8_t> KeyOf(TACRBTreeIndex &X, const uint8_t *Record) {
  std::vector<uint8_t> K(static_cast<size_t>(X.KeyRef().KeyLength));
  X.KeyRef().MakeKey(Record, K.data());
  return K;
}

int CompareOver(TACRBTreeIndex &X, const void *A, const void *B, int32_t Count) {
  TACRBTreeKeyRef &R = X.KeyRef();
  const int32_t Saved = R.ComparedColumnCount;
  if (Count > 0 && Count < R.GetColumnCount()) R.ComparedColumnCount = Count;
  const int C = R.CompareKeys(static_cast<const uint8_t *>(A), static_cast<const uint8_t *>(B));
  R.ComparedColumnCount = Saved;
  return C;
}

// Sorts the distinct row ids of a memory table into row order through one bit per row between
// the lowest and the highest: linear in the ids and their span. False, the ids untouched, when
// they are few, spread far wider than their number, or not one id per row.
bool SortRowsByBits(std::vector<TACRRecordID> &IDs) {
  if (IDs.size() < 64) return false;
  int32_t Lo = IDs[0].PageNo, Hi = IDs[0].PageNo;
  for (const TACRRecordID &I : IDs) {
    if (I.PageItemNo != 0 || I.PageNo < 0) return false;
    Lo = std::min(Lo, I.PageNo);
    Hi = std::max(Hi, I.PageNo);
  }
  const uint64_t Span = static_cast<uint64_t>(Hi - Lo) + 1;
  if (Span > 64 * static_cast<uint64_t>(IDs.size())) return false;
  std::vector<uint64_t> Bits(static_cast<size_t>((Span + 63) / 64));
  for (const TACRRecordID &I : IDs) {
    const uint64_t B = static_cast<uint64_t>(I.PageNo - Lo);
    Bits[B >> 6] |= uint64_t{1} << (B & 63);
  }
  size_t Set = 0;
  for (uint64_t W : Bits) Set += static_cast<size_t>(__builtin_popcountll(W));
  if (Set != IDs.size()) return false;
  size_t N = 0;
  for (size_t W = 0; W < Bits.size(); ++W)
    for (uint64_t X = Bits[W]; X != 0; X &= X - 1)
      IDs[N++] = TACRRecordID{Lo + static_cast<int32_t>(W * 64 + static_cast<size_t>(__builtin_ctzll(X))), 0};
  return true;
}

bool KindHolds(TACRScanConditionKind Kind, int C) {
  switch (Kind) {
  case TACRScanConditionKind::Equal: return C == 0;
  case TACRScanConditionKind::Less: return C < 0;
  case TACRScanConditionKind::Greater: return C > 0;
  case TACRScanConditionKind::LessEqual: return C <= 0;
  case TACRScanConditionKind::GreaterEqual: return C >= 0;
  default: return false;
  }
}

} // namespace

bool TACRTableData::IsUniqueKeyIndex(int32_t IndexID) {
  const auto *D = static_cast<TACRIndexDef *>(FIndexManager->IndexDefs().FindByObjectID(IndexID));
  if (!D) return false;
  if (D->Unique || D->Primary) return true;
  if (D->GetColumnCount() == 0) return false;
  const TACRFieldDef *F = GetFieldDefs()->FindFieldDef(D->GetColumn(0)->Name);
  return F && IsAutoIncAdvFieldType(F->AdvType);
}

bool TACRTableData::PassesRange(TACRTableCursor &Cursor, const uint8_t *Record) {
  if ((Cursor.RangeStartKey.empty() && Cursor.RangeEndKey.empty()) || Cursor.IndexID == -1) return true;
  TACRBTreeIndex &X = *FIndexManager->GetIndex(Cursor.IndexID);
  const std::vector<uint8_t> K = KeyOf(X, Record);
  if (!Cursor.RangeStartKey.empty()) {
    const int C = CompareOver(X, K.data(), KeyOf(X, Cursor.RangeStartKey.data()).data(), Cursor.RangeStartFieldCount);
    if (Cursor.RangeStartExclusive ? C <= 0 : C < 0) return false;
  }
  if (!Cursor.RangeEndKey.empty()) {
    const int C = CompareOver(X, K.data(), KeyOf(X, Cursor.RangeEndKey.data()).data(), Cursor.RangeEndFieldCount);
    if (Cursor.RangeEndExclusive ? C >= 0 : C > 0) return false;
  }
  return true;
}

bool TACRTableData::PassesRestrictions(TACRTableCursor &Cursor, const uint8_t *Record) {
  if (!PassesRange(Cursor, Record)) return false;
  for (TACRExpression *E : {Cursor.FilterExpression, Cursor.SearchCondition}) {
    if (!E) continue;
    E->BindRecord(Record);
    if (!E->EvaluateBoolean()) return false;
  }
  return !Cursor.FilterRecord || Cursor.FilterRecord(Record);
}

namespace {

// At most three expressions: kept in place rather than in a list of their own.
struct TExprs {
  TACRExpression *Items[3] = {};
  size_t Count = 0;
  TACRExpression **begin() { return Items; }
  TACRExpression **end() { return Items + Count; }
  bool empty() const { return Count == 0; }
};

// What the steps of a search hand one another. Its working lists take their memory from the
// caller's arena (a block on the stack first), so that a lookup does not go to the heap.
struct TSearchPlan {
  TSearchPlan(TACRTableData &T, TACRBaseIndexManager &I, TACRBaseRecordManager &M, int64_t &Reads, TACRTableCursor &C,
              std::pmr::memory_resource *A)
      : Table(T), Indexes(I), Records(M), RecordReads(Reads), Cursor(C), Session(C.SessionID), Keys(A), KeyConds(A),
        Reduced(A), Rec(A), RecKey(A) {
    // Room for the usual few keys up front: growing the list would move every key already made.
    Keys.reserve(4);
    KeyConds.reserve(4);
  }
  TACRTableData &Table;
  TACRBaseIndexManager &Indexes;
  TACRBaseRecordManager &Records;
  int64_t &RecordReads;
  TACRTableCursor &Cursor;
  const int32_t Session;
  // What the caller asked for.
  bool AnyMatch = false;
  TACRRecordBitmap *Bitmap = nullptr;
  TACRRecordID *FoundID = nullptr;
  // The conditions: storage of their keys (a moved key keeps its bytes where they are), the key
  // conditions as collected, the expressions, and the key conditions merged per index.
  std::pmr::vector<std::pmr::vector<uint8_t>> Keys;
  std::pmr::vector<TKeyCond> KeyConds;
  TExprs Exprs;
  std::pmr::vector<TKeyCond> Reduced;
  // The chosen index: the condition that drives the scan and the one that bounds it (-1: none).
  int Primary = -1, Second = -1;
  // The chosen range's estimated entries (0 without one).
  int64_t Estimate = 0;
  // The record under test: a copy in Rec, or the stored bytes when the store lends them.
  std::pmr::vector<uint8_t> Rec;
  bool InPlace = false;
  const uint8_t *RecAt = nullptr;
  std::pmr::vector<uint8_t> RecKey;
  // The candidates an index range lists for testing, and the matches. Matches that come in the
  // cursor's order and go into a record set go there in runs as they are found.
  std::vector<TACRRecordID> Candidates;
  bool InOrder = false;
  std::vector<TACRRecordID> Passing;
  static constexpr size_t RunSize = 128;
  TACRRecordID Run[RunSize];
  size_t RunCount = 0;
};

void AddKey(TSearchPlan &P, int32_t IndexID, TACRScanConditionKind Kind, const uint8_t *RecordKey, int32_t Count,
            bool FromExpr) {
  TACRBTreeIndex &X = *P.Indexes.GetIndex(IndexID);
  P.Keys.emplace_back(static_cast<size_t>(X.KeyRef().KeyLength), uint8_t(0));
  X.KeyRef().MakeKey(RecordKey, P.Keys.back().data());
  TKeyCond K;
  K.C.Kind = Kind;
  K.C.KeyBuffer = P.Keys.back().data();
  K.C.KeyFieldCount = Count;
  K.C.IndexID = IndexID;
  K.FromExpression = FromExpr;
  P.KeyConds.push_back(K);
}

// Reads the record for the tests; false when it is not there.
bool ReadRec(TSearchPlan &P, const TACRRecordID &ID) {
  ++P.RecordReads;
  if (P.InPlace) {
    P.RecAt = P.Records.StoredRecord(ID);
    return P.RecAt != nullptr;
  }
  TACRGetRecordRequest R;
  R.SessionID = P.Session;
  R.RecordID = ID;
  R.RecordBuffer = P.Rec.data();
  P.Records.GetRecord(R);
  P.RecAt = P.Rec.data();
  return R.GetRecordResult == grrOK;
}

const uint8_t *KeyOfRec(TSearchPlan &P, TACRBTreeIndex &X) {
  P.RecKey.resize(static_cast<size_t>(X.KeyRef().KeyLength));
  X.KeyRef().MakeKey(P.RecAt, P.RecKey.data());
  return P.RecKey.data();
}

// Whether the record read meets every condition (those an index serves included, so NULL keys
// keep the expression's rule) and the cursor's record filter. Known is a condition whose key
// the caller has just made from the record (it is in RecKey) and found to hold: only its NULL
// rule is left to check, before RecKey is made anew.
bool RecPasses(TSearchPlan &P, const TKeyCond *Known = nullptr) {
  if (Known && Known->FromExpression &&
      P.RecKey[static_cast<size_t>(P.Indexes.GetIndex(Known->C.IndexID)->KeyRef().Columns[0].KeyOffset)] != 0)
    return false;
  for (const TKeyCond &K : P.Reduced) {
    if (&K == Known) continue;
    TACRBTreeIndex &X = *P.Indexes.GetIndex(K.C.IndexID);
    const uint8_t *Key = KeyOfRec(P, X);
    if (K.FromExpression && Key[static_cast<size_t>(X.KeyRef().Columns[0].KeyOffset)] != 0) return false;
    if (!KindHolds(K.C.Kind, CompareOver(X, Key, K.C.KeyBuffer, K.C.KeyFieldCount))) return false;
  }
  for (TACRExpression *E : P.Exprs) {
    E->BindRecord(P.RecAt);
    if (!E->EvaluateBoolean()) return false;
  }
  return !P.Cursor.FilterRecord || P.Cursor.FilterRecord(P.RecAt);
}

// Takes a match; true when it ends the search (any match will do, and it is handed over).
bool Pass(TSearchPlan &P, const TACRRecordID &ID) {
  if (P.AnyMatch) {
    if (P.FoundID) *P.FoundID = ID;
    return true;
  }
  if (!P.Bitmap || !P.InOrder) {
    P.Passing.push_back(ID);
    return false;
  }
  P.Run[P.RunCount++] = ID;
  if (P.RunCount == TSearchPlan::RunSize) P.Bitmap->AddIds(P.Run, P.RunCount), P.RunCount = 0;
  return false;
}

// 1. The conditions: the extra key condition (its key in the record layout), the expressions,
// and the cursor's range.
void CollectConditions(TSearchPlan &P, TACRExpression *Expression, const TACRScanSearchCondition *Extra) {
  TACRTableCursor &Cursor = P.Cursor;
  if (Extra)
    AddKey(P, Extra->IndexID, Extra->Kind, static_cast<const uint8_t *>(Extra->KeyBuffer), Extra->KeyFieldCount, false);
  for (TACRExpression *E : {Expression, Cursor.FilterExpression, Cursor.SearchCondition})
    if (E) P.Exprs.Items[P.Exprs.Count++] = E;
  if (Cursor.IndexID != -1) {
    if (!Cursor.RangeStartKey.empty())
      AddKey(P, Cursor.IndexID,
             Cursor.RangeStartExclusive ? TACRScanConditionKind::Greater : TACRScanConditionKind::GreaterEqual,
             Cursor.RangeStartKey.data(), Cursor.RangeStartFieldCount, false);
    if (!Cursor.RangeEndKey.empty())
      AddKey(P, Cursor.IndexID,
             Cursor.RangeEndExclusive ? TACRScanConditionKind::Less : TACRScanConditionKind::LessEqual,
             Cursor.RangeEndKey.data(), Cursor.RangeEndFieldCount, false);
  }
}

// 2. What indexes can serve is taken out of the expressions for this search (the caller puts
// it back when the search ends). False when an expression can match nothing.
bool ExtractServedConditions(TSearchPlan &P) {
  std::vector<TACRExtractedCondition> Out;
  for (TACRExpression *E : P.Exprs) {
    if (E->HasOverlongStringConstant()) return false;
    Out.clear();
    E->ExtractIndexConditions(P.Table, Out);
    for (const auto &X : Out) AddKey(P, X.IndexID, X.Kind, X.Record.data(), 1, true);
  }
  return true;
}

// 3. Conditions on one index are merged; false on a contradiction, which ends the search.
bool MergeConditions(TSearchPlan &P) {
  for (const TKeyCond &K : P.KeyConds) {
    bool Merged = false;
    for (TKeyCond &R : P.Reduced) {
      if (R.C.IndexID != K.C.IndexID) continue;
      TACRBTreeIndex &X = *P.Indexes.GetIndex(K.C.IndexID);
      TACRScanSearchCondition M;
      const TACRMergeResult Res = MergeKeyConditions(
          R.C, K.C, X.KeyRef().GetColumnCount(),
          [&](const void *A, const void *B, int32_t N) { return CompareOver(X, A, B, N); }, M);
      if (Res == TACRMergeResult::Empty) return false;
      if (Res == TACRMergeResult::None) continue;
      const bool FromExpr = R.FromExpression || K.FromExpression;
      R.C.CopyFrom(M);
      R.FromExpression = FromExpr;
      Merged = true;
      break;
    }
    if (!Merged) P.Reduced.push_back(K);
  }
  return true;
}

// True when a range of Conds key conditions is all there is to test: its entries pass on their
// own, their records unread.
bool EntriesDecide(TSearchPlan &P, size_t Conds) {
  if (P.Cursor.FilterRecord || P.Reduced.size() != Conds) return false;
  for (TACRExpression *E : P.Exprs)
    if (!E->ServedByIndex()) return false;
  return true;
}

// 4. The index that drives the scan: a unique equality, the cursor's own index, a single
// equality, or the cheapest range when it costs less than reading every record; else a full
// scan. A record reached through an index range costs about IndexRowCost records of a scan
// in row order (a step in the index, then a read by id out of row order); a range that is the
// whole condition reads no record, and an entry costs less than a record of the scan.
void ChooseIndex(TSearchPlan &P) {
  constexpr int64_t IndexRowCost = 3;
  const int64_t Total = P.Records.GetRecordCount();
  std::pmr::vector<TKeyCond> &Reduced = P.Reduced;
  int &Primary = P.Primary, &Second = P.Second;
  for (size_t I = 0; I < Reduced.size() && Primary < 0; ++I)
    if (Reduced[I].C.Kind == TACRScanConditionKind::Equal && P.Table.IsUniqueKeyIndex(Reduced[I].C.IndexID))
      Primary = static_cast<int>(I);
  if (Primary < 0 && Reduced.size() == 1 && Reduced[0].C.IndexID == P.Cursor.IndexID) Primary = 0;
  // A lone equality is a point lookup as a rule: no estimate.
  if (Primary < 0 && Reduced.size() == 1 && Reduced[0].C.Kind == TACRScanConditionKind::Equal) Primary = 0;
  if (Primary < 0) {
    int64_t Best = Total;
    for (size_t I = 0; I < Reduced.size(); ++I) {
      const bool Pair = I + 1 < Reduced.size() && Reduced[I + 1].C.IndexID == Reduced[I].C.IndexID;
      TACRBTreeIndex &X = *P.Indexes.GetIndex(Reduced[I].C.IndexID);
      const int64_t E = X.EstimateRangeCount(P.Session, &Reduced[I].C, Pair ? &Reduced[I + 1].C : nullptr, Total);
      if (E < Best) {
        Best = E;
        Primary = static_cast<int>(I);
        Second = Pair ? static_cast<int>(I + 1) : -1;
      }
    }
    const int64_t Cost = EntriesDecide(P, Second >= 0 ? 2u : 1u) ? 1 : IndexRowCost;
    if (Primary >= 0 && Best * Cost > Total) Primary = Second = -1;
    if (Primary >= 0) P.Estimate = Best;
  }
  // The matches come in the order the cursor keeps when its own index drives, or a scan in row
  // order serves a cursor without an index.
  const int32_t DriveIndex = Primary >= 0 ? Reduced[static_cast<size_t>(Primary)].C.IndexID : -1;
  P.InOrder = DriveIndex == P.Cursor.IndexID;
}

// What a step leaves to the search: go on, or end it with the answer given.
enum class TStep { Go, Found, NotFound };

// 5. The candidates: a range of the chosen index, or every row. An equality scan tests its
// entries as it reads them (the row is at hand) and gives the passing ones directly, as does
// a range whose entries decide on their own and a scan of every row in row order.
TStep FindCandidates(TSearchPlan &P) {
  TACRTableCursor &Cursor = P.Cursor;
  std::pmr::vector<TKeyCond> &Reduced = P.Reduced;
  const int32_t Session = P.Session;
  if (P.Primary < 0) {
    // No index drives: every row in row order, each tested as it is reached. A search with
    // nothing to test fills no record set.
    if (P.Bitmap && P.Exprs.empty() && Reduced.empty() && !Cursor.FilterRecord) return TStep::NotFound;
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    for (P.Records.GetRecord(R); R.GetRecordResult == grrOK; P.Records.GetRecord(R)) {
      const TACRRecordID ID = R.RecordID;
      if (!ReadRec(P, ID) || !RecPasses(P)) continue;
      if (Pass(P, ID)) return TStep::Found;
    }
    return TStep::Go;
  }
  const size_t Primary = static_cast<size_t>(P.Primary);
  TACRBTreeIndex &X = *P.Indexes.GetIndex(Reduced[Primary].C.IndexID);
  const TACRScanSearchCondition *Start = &Reduced[Primary].C;
  const TACRScanSearchCondition *End = P.Second >= 0 ? &Reduced[static_cast<size_t>(P.Second)].C : nullptr;
  // The lower bound starts the scan forward.
  if (End && X.ConditionDirection(Start->Kind) == 1 && X.ConditionDirection(End->Kind) == -1) std::swap(Start, End);
  if (End && X.ConditionDirection(Start->Kind) == 0) End = nullptr;
  if (Start->Kind == TACRScanConditionKind::Equal && !End) {
    // An equality: one seek to its first entry, then on while the entries' keys are equal.
    // When any match will do, the first entry that passes ends the search. The record's key
    // made for the equality serves the equality's own check among the conditions.
    const TKeyCond *Drive = Start == &Reduced[Primary].C ? &Reduced[Primary] : nullptr;
    TACRKeyPath Path;
    std::pmr::vector<uint8_t> EntryKey(static_cast<size_t>(X.KeyRef().KeyLength), Reduced.get_allocator());
    // The seek hands over the first entry it lands on; the following ones are read at the path:
    // the second from its page (a point lookup's look past its entry), the rest through a copy
    // of their leaf.
    TACRRecordID SeekID;
    TACRLeafCache Leaf;
    int64_t Steps = 0;
    for (bool Ok =
             X.SeekEntry(Session, true, TACRScanConditionKind::Equal, static_cast<const uint8_t *>(Start->KeyBuffer),
                         Start->KeyFieldCount, Path, EntryKey.data(), SeekID);
         Ok; Ok = X.NextAtPath(Session, Path, Steps > 1 ? &Leaf : nullptr)) {
      const TACRRecordID ID =
          Steps++ == 0 ? SeekID : X.GetEntryAtPath(Session, Path, EntryKey.data(), Steps > 2 ? &Leaf : nullptr);
      P.Records.PrefetchRecord(ID); // fetched while the entry's key is compared
      // The entries are in key order: the first one past the equal keys ends the search
      // before its record is read.
      if (CompareOver(X, EntryKey.data(), Start->KeyBuffer, Start->KeyFieldCount) != 0) break;
      const bool Read = ReadRec(P, ID);
      // The record's key, when it is the entry's own bytes, compares as the entry's did.
      if (Read) {
        const uint8_t *RK = KeyOfRec(P, X);
        if (std::memcmp(RK, EntryKey.data(), EntryKey.size()) != 0 &&
            CompareOver(X, RK, Start->KeyBuffer, Start->KeyFieldCount) != 0)
          break;
      }
      if (!Read || !RecPasses(P, Drive)) continue;
      if (Pass(P, ID)) return TStep::Found;
    }
    return TStep::Go;
  }
  // When the range is all there is to test, an entry passes on its own: its record is not
  // read. Only a comparison's NULL rule is left, checked on the entry's key.
  const bool Decide = EntriesDecide(P, End ? 2u : 1u);
  bool NullRule = false;
  for (const TKeyCond &K : Reduced) NullRule = NullRule || K.FromExpression;
  const size_t NullFlag = static_cast<size_t>(X.KeyRef().Columns[0].KeyOffset);
  auto State = X.NewScanState();
  TACRRecordID ID;
  for (bool Ok = X.ScanNext(Session, true, State.get(), ID, nullptr, End, Start, true); Ok;
       Ok = X.ScanNext(Session, false, State.get(), ID, nullptr, End, Start, true)) {
    if (!Decide) {
      P.Candidates.push_back(ID);
      continue;
    }
    // The key is read from the scan's copy of its leaf: no page is fetched per entry (a
    // fetch would also count as a change of the pages and so void that copy).
    if (NullRule && X.KeyAtPath(Session, State->CurrentPath, State->Leaf)[NullFlag] != 0) continue;
    if (Pass(P, ID)) return TStep::Found;
  }
  return TStep::Go;
}

// 6. Each candidate is tested against every condition.
TStep TestCandidates(TSearchPlan &P) {
  const std::vector<TACRRecordID> &Candidates = P.Candidates;
  for (size_t I = 0; I < Candidates.size(); ++I) {
    const TACRRecordID &ID = Candidates[I];
    if (I + 1 < Candidates.size()) P.Records.PrefetchRecord(Candidates[I + 1]);
    if (!ReadRec(P, ID) || !RecPasses(P)) continue;
    if (Pass(P, ID)) return TStep::Found;
  }
  return TStep::Go;
}

// Record ids in the order an index keeps the entries of equal keys: page number, then item
// number.
int CompareEntryIDs(const TACRRecordID &A, const TACRRecordID &B) {
  if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
  return A.PageItemNo == B.PageItemNo ? 0 : (A.PageItemNo < B.PageItemNo ? -1 : 1);
}

// 7. The matches in the cursor's order: its index's key order (equal keys in the index's own
// order of their record ids, as a walk of the index meets them), else row order. Matches already
// in row order stay as they are; a memory table's rows have one id each, so there are no ties to
// keep in order (and a bit per row sorts them when they are dense).
void OrderMatches(TSearchPlan &P) {
  if (P.InOrder) return;
  std::vector<TACRRecordID> &Passing = P.Passing;
  if (P.Cursor.IndexID == -1) {
    auto ByPage = [](const TACRRecordID &A, const TACRRecordID &B) { return A.PageNo < B.PageNo; };
    if (!std::is_sorted(Passing.begin(), Passing.end(), ByPage)) {
      if (P.Table.IsInMemory() && !P.Table.IsTemporary()) {
        if (!SortRowsByBits(Passing)) std::sort(Passing.begin(), Passing.end(), ByPage);
      } else {
        std::stable_sort(Passing.begin(), Passing.end(), ByPage);
      }
    }
    return;
  }
  TACRBTreeIndex &X = *P.Indexes.GetIndex(P.Cursor.IndexID);
  std::vector<std::pair<std::vector<uint8_t>, TACRRecordID>> Keyed;
  for (const TACRRecordID &ID : Passing) {
    TACRGetRecordRequest R;
    R.RecordID = ID;
    R.RecordBuffer = P.Rec.data();
    P.Records.GetRecord(R);
    Keyed.push_back({KeyOf(X, P.Rec.data()), ID});
  }
  std::sort(Keyed.begin(), Keyed.end(), [&](const auto &A, const auto &B) {
    const int C = X.KeyRef().CompareKeys(A.first.data(), B.first.data());
    return C != 0 ? C < 0 : CompareEntryIDs(A.second, B.second) < 0;
  });
  Passing.clear();
  for (auto &K : Keyed) Passing.push_back(K.second);
}

// The match the search answers with: the first or last one, or the nearest strictly after
// (forward) or before (backward) the cursor's current record. False when there is none.
bool PickMatch(TSearchPlan &P, bool Forward, bool FromStart) {
  const std::vector<TACRRecordID> &Passing = P.Passing;
  TACRTableCursor &Cursor = P.Cursor;
  if (Passing.empty()) return false;
  size_t Pick = Forward ? 0 : Passing.size() - 1;
  if (!FromStart) {
    auto Before = [&](const TACRRecordID &A, const TACRRecordID &B) -> int {
      if (Cursor.IndexID == -1) return A.PageNo < B.PageNo ? -1 : A.PageNo > B.PageNo ? 1 : 0;
      TACRBTreeIndex &X = *P.Indexes.GetIndex(Cursor.IndexID);
      std::vector<uint8_t> RA(P.Rec.size()), RB(P.Rec.size());
      TACRGetRecordRequest R;
      R.RecordID = A;
      R.RecordBuffer = RA.data();
      P.Records.GetRecord(R);
      if (R.GetRecordResult != grrOK) RA.assign(Cursor.RecordBuffer.begin(), Cursor.RecordBuffer.end());
      R.RecordID = B;
      R.RecordBuffer = RB.data();
      P.Records.GetRecord(R);
      const int C = X.KeyRef().CompareKeys(KeyOf(X, RA.data()).data(), KeyOf(X, RB.data()).data());
      return C != 0 ? C : CompareEntryIDs(A, B);
    };
    bool Found = false;
    if (Forward) {
      for (size_t I = 0; I < Passing.size() && !Found; ++I)
        if (Before(Cursor.CurrentRecordID, Passing[I]) < 0) Pick = I, Found = true;
    } else {
      for (size_t I = Passing.size(); I-- > 0 && !Found;)
        if (Before(Passing[I], Cursor.CurrentRecordID) < 0) Pick = I, Found = true;
    }
    if (!Found) return false;
  }
  if (P.FoundID) *P.FoundID = Passing[Pick];
  return true;
}

} // namespace

bool TACRTableData::SearchRecords(TACRTableCursor &Cursor, TACRExpression *Expression, bool AnyMatch,
                                  TACRRecordBitmap *Bitmap, TACRRecordID *FoundID, bool Forward, bool FromStart,
                                  const TACRScanSearchCondition *Extra) {
  return Search(Cursor, Expression, AnyMatch, Bitmap, FoundID, Forward, FromStart, Extra, nullptr);
}

bool TACRTableData::Search(TACRTableCursor &Cursor, TACRExpression *Expression, bool AnyMatch, TACRRecordBitmap *Bitmap,
                           TACRRecordID *FoundID, bool Forward, bool FromStart, const TACRScanSearchCondition *Extra,
                           std::vector<TACRRecordID> *All) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!FRecordManager || FRecordManager->GetRecordCount() == 0) return false;
  // The search's working lists take their memory from a block on the stack first (a search
  // usually needs a few keys and one record), so that a lookup does not go to the heap.
  alignas(std::max_align_t) std::byte Scratch[2048];
  std::pmr::monotonic_buffer_resource Arena(Scratch, sizeof(Scratch));
  TSearchPlan P(*this, *FIndexManager, *FRecordManager, FSearchRecordReads, Cursor, &Arena);
  P.AnyMatch = AnyMatch;
  P.Bitmap = Bitmap;
  P.FoundID = FoundID;
  CollectConditions(P, Expression, Extra);
  // The expressions get back what indexes served however the search ends.
  struct TRestore {
    TExprs &E;
    ~TRestore() {
      for (TACRExpression *X : E) X->RestoreIndexConditions();
    }
  } Restore{P.Exprs};
  if (!ExtractServedConditions(P) || !MergeConditions(P)) return false;
  ChooseIndex(P);
  // A store that keeps its rows in memory lends the stored bytes for the tests (the search
  // holds the table's lock, and nothing a condition reads changes the rows); a record filter, a
  // caller's handler, is given a copy, as are the conditions over any other store.
  P.Rec.resize(static_cast<size_t>(FRecordManager->GetRecordSize()));
  P.InPlace = FRecordManager->ReadsInPlace() && !Cursor.FilterRecord;
  P.RecAt = P.Rec.data();
  // Every match of a range kept in a list: room for the estimate at once, with a margin for an
  // estimate a little short (a list that grows copies every match made before).
  if (!AnyMatch && (!Bitmap || !P.InOrder) && P.Estimate > 0)
    P.Passing.reserve(static_cast<size_t>(
        std::min(P.Estimate + P.Estimate / 8 + 16, static_cast<int64_t>(FRecordManager->GetRecordCount()))));
  for (TStep (*Step)(TSearchPlan &) : {FindCandidates, TestCandidates}) {
    const TStep S = Step(P);
    if (S != TStep::Go) return S == TStep::Found;
  }
  if (Bitmap && P.InOrder) {
    Bitmap->AddIds(P.Run, P.RunCount);
    return false;
  }
  OrderMatches(P);
  if (All) {
    *All = std::move(P.Passing);
    return false;
  }
  if (Bitmap) {
    Bitmap->AddIds(P.Passing.data(), P.Passing.size());
    return false;
  }
  return PickMatch(P, Forward, FromStart);
}

bool TACRTableData::Locate(TACRTableCursor &Cursor, TACRExpression *Condition) {
  if (!Condition) RaiseACR(11375, "Nil pointer occured");
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRRecordID Found;
  if (!SearchRecords(Cursor, Condition, false, nullptr, &Found, true, true, nullptr)) return false;
  const TACRCursorPosition Saved{Cursor.Bof, Cursor.Eof, Cursor.CurrentRecordID};
  Cursor.Bof = Cursor.Eof = false;
  Cursor.CurrentRecordID = Found;
  // The search tests the records as they are now: a restricted cursor's set may lack the one
  // found, which then joins it, so that the cursor reads it and steps on from it.
  TakeIntoSet(Cursor);
  if (GetRecord(Cursor, grmCurrent) != grrOK) {
    Cursor.Bof = Saved.Bof != 0;
    Cursor.Eof = Saved.Eof != 0;
    Cursor.CurrentRecordID = Saved.RecordID;
    return false;
  }
  return true;
}

bool TACRTableData::GotoKey(TACRTableCursor &Cursor, TACRScanConditionKind Kind) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (Cursor.IndexID == -1 || Cursor.SearchKey.empty()) return false;
  TACRScanSearchCondition K;
  K.Kind = Kind;
  K.KeyBuffer = Cursor.SearchKey.data();
  K.KeyFieldCount = Cursor.SearchKeyFieldCount;
  K.IndexID = Cursor.IndexID;
  TACRRecordID Found;
  if (!SearchRecords(Cursor, nullptr, false, nullptr, &Found, true, true, &K)) return false;
  Cursor.Bof = Cursor.Eof = false;
  Cursor.CurrentRecordID = Found;
  TakeIntoSet(Cursor);
  return true;
}
