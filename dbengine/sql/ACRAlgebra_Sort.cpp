// The table operator's rows in order: the in-memory sort of the live table's records and its key
// comparison (as the order index would compare), DISTINCT through an index led by its keys, and
// the table operator's choice among the live table, rows in memory and a copied result.
#include <algorithm>
#include <cstring>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRAlgebra_Shared.h"

using namespace acralgebra;

// ---- TACRAOTable: sorting and DISTINCT ----------------------------------------------------------

std::atomic<int64_t> TACRAOTable::FSortedRows{0}, TACRAOTable::FSortComparisons{0};

namespace {
// How a sort in memory reads one order column: the slot of a stored field of the live table from
// each record (Stored), else the column's value as an integer.
struct TSortSource {
  bool Stored = false;
  int32_t Physical = -1, Offset = 0, Size = 0;
  TACRBaseFieldType Type = bftNone;
};

// Key types the index and the value comparison order alike (no BLOBs, no byte strings).
bool FoldableKeyType(TACRBaseFieldType T) {
  return (T >= bftFixedChar && T <= bftTimeStamp) || T == bftBoolean || T == bftCurrency;
}

// Whether column Col of Op, over the live table Source, can be sorted in memory as the result's
// order index would compare it: a stored field of Source of a key type that the result stores as
// it is (same type and size), or an integer column of any source (its value).
bool SortSourceOf(TACRAO &Op, TACRTable &Source, int32_t Col, TSortSource &S) {
  const TACRFieldLink &L = Op.Columns[static_cast<size_t>(Col)];
  TACRDataSet *DS = nullptr;
  int32_t F = -1;
  TACRLocalCursor *C = Source.EngineCursor();
  S = TSortSource();
  if (C && Op.ResolveSource(Col, DS, F) == TACRAO::rsField && DS == &Source && F >= 0 &&
      static_cast<size_t>(F) < C->VisiblePhysical.size() && Source.DataSetRecordSize() >= C->RecordDataSize) {
    const int32_t P = C->VisiblePhysical[static_cast<size_t>(F)];
    const TACRFieldDef &D = *C->FieldDefs.GetFieldDef(P);
    if (FoldableKeyType(D.BaseType) && ACRPlainType(L.FieldType) == ACRPlainType(D.AdvType) && L.Size == D.Size) {
      S.Stored = true;
      S.Physical = P, S.Offset = D.MemoryOffset, S.Size = D.MemorySize, S.Type = D.BaseType;
      return true;
    }
  }
  const TACRAdvFieldType T = ACRPlainType(L.FieldType);
  return T >= aftShortInt && T <= aftCardinal;
}

constexpr uint32_t kNoWeighedKey = UINT32_MAX;
} // namespace

namespace {
// A text's weighed key in the pool of a sort (Length kNoWeighedKey: none), its first 8 bytes as one number.
struct TWeighedKey {
  uint64_t Prefix = 0;
  size_t Offset = 0;
  uint32_t Length = kNoWeighedKey;
};
// An integer column's key as a pair that orders as the index's key comparison does: NULL and the
// number (as unsigned, its sign bit turned) ranked, DESC turned round.
struct TIntegerKey {
  uint64_t Value = 0;
  uint32_t Rank = 0;
  bool operator<(const TIntegerKey &O) const { return Rank != O.Rank ? Rank < O.Rank : Value < O.Value; }
  bool operator!=(const TIntegerKey &O) const { return Rank != O.Rank || Value != O.Value; }
};
// One integer column's key with its row, sorted as one value.
struct TIntegerRow {
  TIntegerKey Key;
  int32_t Row = 0;
};
// The buffers of a sort. Those of the last sort on a thread are kept for the next one (up to
// 16 MB), so that each statement does not map and fault in fresh pages for its sort.
struct TSortBuffers {
  std::vector<uint8_t> Keys, Records;
  std::vector<TWeighedKey> Weighed;
  std::vector<char> Pool;
  std::vector<int32_t> Order;
  std::vector<TIntegerKey> Integers;
  std::vector<TIntegerRow> IntegerRows;
  size_t Capacity() const {
    return Keys.capacity() + Records.capacity() + Weighed.capacity() * sizeof(TWeighedKey) + Pool.capacity() +
           Order.capacity() * sizeof(int32_t) + Integers.capacity() * sizeof(TIntegerKey) +
           IntegerRows.capacity() * sizeof(TIntegerRow);
  }
  void Clear() { Keys.clear(), Records.clear(), Weighed.clear(), Order.clear(), Integers.clear(), IntegerRows.clear(); }
};

bool IsIntegerBaseType(TACRBaseFieldType T) { return T >= bftInt8 && T <= bftUInt32; }

// The number in an integer slot of base type T.
int64_t LoadInteger(const uint8_t *S, TACRBaseFieldType T) {
  switch (T) {
  case bftInt8: return static_cast<int8_t>(S[0]);
  case bftUInt8: return S[0];
  case bftInt16: return ACRLoad<int16_t>(S);
  case bftUInt16: return ACRLoad<uint16_t>(S);
  case bftInt32: return ACRLoad<int32_t>(S);
  case bftUInt32: return ACRLoad<uint32_t>(S);
  default: return ACRLoad<int64_t>(S);
  }
}
thread_local TSortBuffers SpareSortBuffers;
} // namespace

// Per row, the key an index of the order would hold (a NULL flag and the slot of each column, an
// integer value as 64 bits) compared as that index compares it; code-page texts covered by the
// collation's character weights also have a weighed key, compared as bytes, which gives the same
// sign without the collation (the first 8 bytes kept apart, compared as one number).
class TACRAOTable::TSortKeys {
public:
  struct TColumn {
    TSortSource Source;
    TACRBTreeKeyRef Ref;  // this column alone, at its place in the key
    int32_t Weighed = -1; // its place among the weighed keys of a row, or -1
    bool Descending = false;
  };
  using TWeighed = TWeighedKey;
  TSortKeys() : Buffers(std::move(SpareSortBuffers)) { SpareSortBuffers = TSortBuffers(); }
  ~TSortKeys() {
    if (Buffers.Capacity() > (size_t{16} << 20)) return;
    Buffers.Clear();
    SpareSortBuffers = std::move(Buffers);
  }
  TSortKeys(const TSortKeys &) = delete;
  TSortKeys &operator=(const TSortKeys &) = delete;

  TSortBuffers Buffers;
  std::vector<TColumn> Columns;
  int32_t KeyLength = 0;
  size_t WeighedColumns = 0;
  std::vector<uint8_t> &Keys = Buffers.Keys;
  std::vector<TWeighed> &Weighed = Buffers.Weighed;
  std::vector<char> &Pool = Buffers.Pool; // the weighed keys, PoolUsed bytes of it
  size_t PoolUsed = 0;
  // Where every column is an integer: the keys as integer pairs, a row's after another's.
  bool IntegersOnly = false;
  std::vector<TIntegerKey> &Integers = Buffers.Integers;
  int64_t Comparisons = 0;

  // -1, 0, 1: row A against row B.
  int Compare(int32_t A, int32_t B) {
    ++Comparisons;
    if (IntegersOnly) {
      const size_t N = Columns.size();
      const TIntegerKey *IA = Integers.data() + static_cast<size_t>(A) * N,
                        *IB = Integers.data() + static_cast<size_t>(B) * N;
      for (size_t K = 0; K < N; ++K)
        if (IA[K] != IB[K]) return IA[K] < IB[K] ? -1 : 1;
      return 0;
    }
    const uint8_t *KA = Keys.data() + static_cast<size_t>(A) * static_cast<size_t>(KeyLength);
    const uint8_t *KB = Keys.data() + static_cast<size_t>(B) * static_cast<size_t>(KeyLength);
    for (const TColumn &C : Columns) {
      int R;
      const TWeighed *WA = nullptr, *WB = nullptr;
      if (C.Weighed >= 0) {
        WA = &Weighed[static_cast<size_t>(A) * WeighedColumns + static_cast<size_t>(C.Weighed)];
        WB = &Weighed[static_cast<size_t>(B) * WeighedColumns + static_cast<size_t>(C.Weighed)];
      }
      if (WA && WA->Length != kNoWeighedKey && WB->Length != kNoWeighedKey) {
        if (WA->Prefix != WB->Prefix) {
          R = WA->Prefix < WB->Prefix ? -1 : 1;
        } else {
          const int S = std::string_view(Pool.data() + WA->Offset, WA->Length)
                            .compare(std::string_view(Pool.data() + WB->Offset, WB->Length));
          R = S < 0 ? -1 : S > 0 ? 1 : 0;
        }
        if (C.Descending) R = -R;
      } else {
        R = C.Ref.CompareKeys(KA, KB);
      }
      if (R != 0) return R;
    }
    return 0;
  }
};

void TACRAOTable::SortRows(TACRTable &T, size_t RecordSize, std::vector<uint8_t> &Records, std::vector<int32_t> &Order,
                           TSortKeys &Keys) {
  for (size_t K = 0; K < FSortColumns.size(); ++K) {
    TSortKeys::TColumn C;
    SortSourceOf(*this, T, FSortColumns[K], C.Source);
    C.Descending = OrderDirections[K] == TACROrderDirection::Descending;
    TACRBTreeKeyRef::TColumn Part;
    Part.KeyOffset = Keys.KeyLength;
    Part.PartLength = C.Source.Stored ? C.Source.Size + 1 : 9;
    Part.BaseType = C.Source.Stored ? C.Source.Type : bftInt64;
    Part.Descending = C.Descending ? 1 : 0;
    Part.CaseInsensitive = OrderCaseModes[K] == TACRCaseMode::NoCase ? 1 : 0;
    C.Ref.Columns = {Part};
    C.Ref.ComparedColumnCount = 1;
    C.Ref.KeyLength = Part.PartLength;
    if (C.Source.Stored && (C.Source.Type == bftFixedChar || C.Source.Type == bftVarChar))
      C.Weighed = static_cast<int32_t>(Keys.WeighedColumns++);
    Keys.KeyLength += Part.PartLength;
    Keys.Columns.push_back(std::move(C));
  }
  const size_t KeyLength = static_cast<size_t>(Keys.KeyLength);
  TACRVariant V;
  int32_t Rows = 0;
  T.First();
  // Room for the rows the table counts (after First, which applies its search), so that the
  // buffers are not moved as they grow.
  if (const int64_t Expected = std::min<int64_t>(T.RecordCount(), 1 << 24); Expected > 0) {
    const size_t N = static_cast<size_t>(Expected);
    Records.reserve(N * RecordSize);
    Keys.Keys.reserve(N * KeyLength);
    Keys.Weighed.reserve(N * Keys.WeighedColumns);
  }
  for (; !T.Eof(); T.Next(), ++Rows) {
    const uint8_t *R = T.CurrentRecordData();
    if (!R) RaiseACR(10026, "Cannot retreive record");
    Records.insert(Records.end(), R, R + RecordSize);
    Keys.Keys.resize(Keys.Keys.size() + KeyLength);
    uint8_t *Key = Keys.Keys.data() + Keys.Keys.size() - KeyLength;
    Keys.Weighed.resize(Keys.Weighed.size() + Keys.WeighedColumns);
    for (size_t K = 0; K < Keys.Columns.size(); ++K) {
      const TSortKeys::TColumn &C = Keys.Columns[K];
      uint8_t *Part = Key + C.Ref.Columns[0].KeyOffset;
      const size_t Slot = static_cast<size_t>(C.Ref.Columns[0].PartLength - 1);
      if (C.Source.Stored) {
        // As the index makes its key from the record.
        const bool Null = IsFieldNull(R, C.Source.Physical);
        Part[0] = Null ? 1 : 0;
        if (Null) std::memset(Part + 1, 0, Slot);
        else std::memcpy(Part + 1, R + C.Source.Offset, Slot);
        if (C.Weighed >= 0 && !Null) {
          const size_t At = Keys.PoolUsed;
          if (Keys.Pool.size() < At + 2 * Slot + 1) Keys.Pool.resize(std::max(2 * Keys.Pool.size(), At + 2 * Slot + 1));
          const size_t L = ACRAnsiWeighedKey(reinterpret_cast<const char *>(Part + 1), Slot,
                                             C.Ref.Columns[0].CaseInsensitive != 0, Keys.Pool.data() + At);
          if (L != ACRNotWeighed) {
            TSortKeys::TWeighed &W =
                Keys.Weighed[Keys.Weighed.size() - Keys.WeighedColumns + static_cast<size_t>(C.Weighed)];
            W.Offset = At;
            W.Length = static_cast<uint32_t>(L);
            Keys.PoolUsed += L;
            for (size_t I = 0; I < 8; ++I)
              W.Prefix = W.Prefix << 8 | (I < L ? static_cast<uint8_t>(Keys.Pool[At + I]) : 0u);
          }
        }
        continue;
      }
      // An integer value: stored integers as they are, anything else (expressions) through its value.
      TACRDataSet *DS = nullptr;
      int32_t F = -1;
      int64_t X = 0;
      bool Null = false;
      if (!(ResolveSource(FSortColumns[K], DS, F) == rsField && ReadStoredInteger(*DS, F, X, Null))) {
        GetFieldValue(V, FSortColumns[K], true, true);
        Null = V.IsNull();
        X = Null ? 0 : V.GetAsLargeInt();
      }
      Part[0] = Null ? 1 : 0;
      ACRStore<int64_t>(Part + 1, Null ? 0 : X);
    }
  }
  // Integer columns only: the keys as integer pairs (the order CompareKeys gives them).
  Keys.IntegersOnly = std::all_of(Keys.Columns.begin(), Keys.Columns.end(), [](const TSortKeys::TColumn &C) {
    return IsIntegerBaseType(C.Ref.Columns[0].BaseType);
  });
  if (Keys.IntegersOnly) {
    Keys.Integers.resize(static_cast<size_t>(Rows) * Keys.Columns.size());
    TIntegerKey *Out = Keys.Integers.data();
    for (int32_t I = 0; I < Rows; ++I) {
      const uint8_t *Key = Keys.Keys.data() + static_cast<size_t>(I) * KeyLength;
      for (const TSortKeys::TColumn &C : Keys.Columns) {
        const TACRBTreeKeyRef::TColumn &P = C.Ref.Columns[0];
        const uint8_t *Part = Key + P.KeyOffset;
        TIntegerKey K;
        K.Rank = Part[0] != 0 ? 0 : 1;
        if (K.Rank) K.Value = static_cast<uint64_t>(LoadInteger(Part + 1, P.BaseType)) ^ (uint64_t{1} << 63);
        if (C.Descending) K.Rank = 1 - K.Rank, K.Value = ~K.Value;
        *Out++ = K;
      }
    }
  }
  // Equal keys stay in the table's order: the row number decides last.
  Order.resize(static_cast<size_t>(Rows));
  if (Keys.IntegersOnly && Keys.Columns.size() == 1) {
    // One integer column: its keys sorted with their rows as one array.
    std::vector<TIntegerRow> &One = Keys.Buffers.IntegerRows;
    One.resize(static_cast<size_t>(Rows));
    for (int32_t I = 0; I < Rows; ++I) One[static_cast<size_t>(I)] = {Keys.Integers[static_cast<size_t>(I)], I};
    int64_t Comparisons = 0;
    std::sort(One.begin(), One.end(), [&](const TIntegerRow &A, const TIntegerRow &B) {
      ++Comparisons;
      return A.Key != B.Key ? A.Key < B.Key : A.Row < B.Row;
    });
    Keys.Comparisons += Comparisons;
    for (int32_t I = 0; I < Rows; ++I) Order[static_cast<size_t>(I)] = One[static_cast<size_t>(I)].Row;
  } else {
    for (int32_t I = 0; I < Rows; ++I) Order[static_cast<size_t>(I)] = I;
    std::sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) {
      const int R = Keys.Compare(A, B);
      return R != 0 ? R < 0 : A < B;
    });
  }
  FSortedRows.fetch_add(Rows, std::memory_order_relaxed);
  FSortComparisons.fetch_add(Keys.Comparisons, std::memory_order_relaxed);
}

void TACRAOTable::Produce(const std::function<void()> &Emit) {
  TACRTable &T = FReading ? *FReading : *FResult;
  if (!FDistinctFields.empty()) return ProduceDistinctByIndex(T, Emit);
  if (FSortColumns.empty()) {
    for (T.First(); !T.Eof(); T.Next()) Emit();
    return;
  }
  // The rows in memory with their order keys, sorted, then shown one by one.
  const size_t RecordSize = static_cast<size_t>(T.DataSetRecordSize());
  TSortKeys Keys;
  std::vector<uint8_t> &Records = Keys.Buffers.Records;
  std::vector<int32_t> &Order = Keys.Buffers.Order;
  SortRows(T, RecordSize, Records, Order, Keys);
  // With DISTINCT the sort columns are its keys: a row whose keys equal those of the one before
  // (as the order index would find them equal) is not produced.
  const bool Fold = Distinct && (!Condition || Condition->IsEmpty());
  int32_t Previous = -1;
  for (int32_t R : Order) {
    if (Fold && Previous >= 0 && Keys.Compare(R, Previous) == 0) continue;
    Previous = R;
    T.ShowRecordData(Records.data() + static_cast<size_t>(R) * RecordSize);
    Emit();
  }
}

int32_t TACRAOTable::OrderColumn(const std::string &Name) const {
  for (int32_t I = 0; I < ColumnCount(); ++I)
    if (!Columns[I].Hidden && SameText(Columns[I].Name, Name)) return I;
  for (int32_t I = 0; I < ColumnCount(); ++I)
    if (SameText(Columns[I].Name, Name) && (Columns[I].SourceDataSet || Columns[I].SourceOperator)) return I;
  return -1;
}

namespace {
// Key types whose values compare equal exactly when their stored bytes are equal.
bool EqualAsBytes(TACRBaseFieldType T) { return (T >= bftInt8 && T <= bftUInt32) || T == bftDate || T == bftTime; }

// A table read in place (not copied) shows its projected columns as they are: each must be
// visible and have a display name.
void CheckProjectionReadable(const std::string &TableName, const std::vector<TACRFieldLink> &Columns,
                             const std::vector<int32_t> &Projection) {
  for (int32_t Col : Projection) {
    const TACRFieldLink &C = Columns[Col];
    if (C.Hidden)
      RaiseACRFmt(11498, {TableName, C.Name, C.DisplayName, Col},
                  "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d");
    if (C.DisplayName.empty())
      RaiseACRFmt(11500, {TableName, C.Name, Col},
                  "Error - empty field display name, table name = %s, field name = %s, field no = %d");
  }
}
} // namespace

bool TACRAOTable::FindDistinctIndex(TACRTable &Source, TDistinctIndex &Found) {
  TACRLocalCursor *C = Source.EngineCursor();
  // The cursor's records are shown on the dataset as they are: no calculated area.
  if (!Distinct || OrderFields.empty() || !C || Source.DataSetRecordSize() != C->RecordBufferSize ||
      C->RecordBufferSize < C->RecordFlagOffset() + 1)
    return false;
  // Each key is a stored field of the table; texts fold with case, as DISTINCT compares them.
  std::vector<int32_t> Fields;
  std::vector<std::string> Names;
  std::vector<bool> Text;
  for (size_t K = 0; K < OrderFields.size(); ++K) {
    const int32_t Col = OrderColumn(OrderFields[K]);
    if (Col < 0) return false;
    const TACRFieldLink &L = Columns[static_cast<size_t>(Col)];
    if (L.ExpressionColumn || L.SourceDataSet != &Source || L.SourceNumber < 0 ||
        static_cast<size_t>(L.SourceNumber) >= C->VisiblePhysical.size() ||
        std::find(Fields.begin(), Fields.end(), L.SourceNumber) != Fields.end())
      return false;
    const TACRFieldDef &D = *C->FieldDefs.GetFieldDef(C->VisiblePhysical[static_cast<size_t>(L.SourceNumber)]);
    if (!FoldableKeyType(D.BaseType)) return false;
    Text.push_back(IsTextBaseType(D.BaseType));
    if (Text.back() && OrderCaseModes[K] != TACRCaseMode::Case) return false;
    Fields.push_back(L.SourceNumber);
    Names.push_back(D.Name);
  }
  // The first index led by exactly the keys: best one that reads in the order asked for (forward,
  // then backward), else any (its rows are put in order by the result's index).
  const size_t N = Fields.size();
  int Best = 0;
  const TACRIndexDefs &Defs = C->GetIndexDefs();
  for (int32_t I = 0; I < Defs.GetCount(); ++I) {
    const TACRIndexDef &X = *Defs.GetIndexDef(I);
    if (static_cast<size_t>(X.GetColumnCount()) < N) continue;
    bool Match = true, Ordered = true, Forward = true, Backward = true;
    std::vector<bool> Used(N);
    for (size_t K = 0; K < N && Match; ++K) {
      const TACRIndexColumn &IC = *X.GetColumn(static_cast<int32_t>(K));
      size_t J = 0;
      while (J < N && !SameText(IC.Name, Names[J])) ++J;
      if (J == N || Used[J] || (Text[J] && IC.CaseInsensitive)) {
        Match = false;
        break;
      }
      Used[J] = true;
      Ordered = Ordered && J == K;
      ((IC.Descending != 0) == (OrderDirections[J] == TACROrderDirection::Descending) ? Backward : Forward) = false;
    }
    if (!Match) continue;
    const int Score = Ordered && Forward ? 3 : Ordered && Backward ? 2 : 1;
    if (Score <= Best) continue;
    Best = Score;
    Found.Name = X.Name;
    Found.Backward = Score == 2;
    Found.InOrder = Score > 1;
  }
  Found.Fields = Fields;
  return Best > 0;
}

void TACRAOTable::ProduceDistinctByIndex(TACRTable &T, const std::function<void()> &Emit) {
  TACRLocalCursor &C = *T.EngineCursor();
  // A key's field in the record and, where the steps read keys, its part of the index key.
  struct TKey {
    int32_t Physical, Offset, Size;
    TACRBaseFieldType Type;
    bool Bytes;
    int32_t KeyOffset = -1;
  };
  std::vector<TKey> Keys;
  for (int32_t F : FDistinctFields) {
    const int32_t P = C.VisiblePhysical[static_cast<size_t>(F)];
    const TACRFieldDef &D = *C.FieldDefs.GetFieldDef(P);
    Keys.push_back({P, D.MemoryOffset, D.MemorySize, D.BaseType, EqualAsBytes(D.BaseType)});
  }
  // Equal as DISTINCT compares (TACRVariant::Compare): NULL equals NULL.
  auto SameValue = [](const TKey &K, bool NA, bool NB, const uint8_t *PA, const uint8_t *PB) {
    if (NA || NB) return NA == NB;
    if (!K.Bytes)
      return CompareValues(PA, PB, K.Type, K.Type, false, false, -1, false, LOCALE_USER_DEFAULT, K.Size, K.Size) ==
             crEqual;
    switch (K.Size) {
    case 4: return ACRLoad<uint32_t>(PA) == ACRLoad<uint32_t>(PB);
    case 8: return ACRLoad<uint64_t>(PA) == ACRLoad<uint64_t>(PB);
    default: return std::memcmp(PA, PB, static_cast<size_t>(K.Size)) == 0;
    }
  };
  const size_t DataSize = static_cast<size_t>(C.RecordDataSize), Size = static_cast<size_t>(C.RecordBufferSize);
  std::vector<uint8_t> Shown(Size), Previous; // the row shown, the key (or record) of the last row given
  // As the dataset shows a record it reads (the record id follows the data).
  auto Show = [&] {
    C.CurrentRecordID.Store(Shown.data() + DataSize);
    Shown[DataSize + 6] = bfCurrent;
    T.ShowRecordData(Shown.data());
    Emit();
  };
  const uint8_t Step = FDistinctBackward ? grmPrior : grmNext;
  if (FDistinctBackward) C.SetToEnd();
  else C.SetToBegin();

  // An unrestricted cursor steps over each run of equal keys in the index's leaves, comparing
  // the entries' keys, and reads no record of the run. Where every shown column is a key, no
  // record is read at all: the row is made from the key (the table's other fields NULL).
  const TACRBTreeKeyRef *Ref = C.IsRestricted() ? nullptr : C.IndexKeyRef();
  bool OnKeys = Ref != nullptr;
  for (TKey &K : Keys) {
    if (!OnKeys) break;
    for (const TACRBTreeKeyRef::TColumn &IC : Ref->Columns)
      if (IC.FieldNo == K.Physical && IC.PartLength - 1 == K.Size) K.KeyOffset = IC.KeyOffset;
    OnKeys = K.KeyOffset >= 0;
  }
  if (OnKeys) {
    const TACRBTreeKeyRef Layout = *Ref;
    // Every column shown or projected must be a key; every column at all where a parent reads
    // the rows kept in memory on the live table (it may read hidden ones there).
    auto IsKey = [&](const TACRFieldLink &L) {
      return !L.ExpressionColumn && L.SourceDataSet == &T &&
             std::count(FDistinctFields.begin(), FDistinctFields.end(), L.SourceNumber) > 0;
    };
    bool IndexOnly = true;
    for (const TACRFieldLink &L : Columns) IndexOnly = IndexOnly && ((L.Hidden && !ReadInOrderOnly) || IsKey(L));
    for (int32_t Col : Projection) IndexOnly = IndexOnly && IsKey(Columns[static_cast<size_t>(Col)]);
    std::vector<uint8_t> Blank(Size);
    if (IndexOnly) C.InitRecordBuffer(Blank.data(), false);
    Previous.assign(static_cast<size_t>(Layout.KeyLength), 0);
    bool Any = false;
    // The run of keys equal to the last row's, within the keys handed over.
    const TACRBTreeIndex::TKeySkip Skip = [&](const uint8_t *Key, int32_t Count, int32_t Stride) {
      if (!Any) return 0;
      int32_t N = 0;
      for (; N < Count; ++N) {
        const uint8_t *Entry = Key + static_cast<ptrdiff_t>(N) * Stride;
        for (const TKey &K : Keys) {
          const uint8_t *PA = Entry + K.KeyOffset, *PB = Previous.data() + K.KeyOffset;
          if (!SameValue(K, PA[0] != 0, PB[0] != 0, PA + 1, PB + 1)) return N;
        }
      }
      return N;
    };
    const uint8_t *Key = nullptr;
    while (C.NavigatePastKeys(Step, Skip, !IndexOnly, Key) == grrOK) {
      std::memcpy(Previous.data(), Key, Previous.size());
      Any = true;
      if (IndexOnly) {
        std::memcpy(Shown.data(), Blank.data(), Size);
        Layout.KeyToRecord(Key, Shown.data());
      } else {
        std::memcpy(Shown.data(), C.Record(), Size);
      }
      Show();
    }
    return;
  }
  auto SameKey = [&](const uint8_t *A, const uint8_t *B) {
    for (const TKey &K : Keys)
      if (!SameValue(K, IsFieldNull(A, K.Physical), IsFieldNull(B, K.Physical), A + K.Offset, B + K.Offset))
        return false;
    return true;
  };
  while (C.Navigate(Step) == grrOK) {
    const uint8_t *R = C.Record();
    if (!Previous.empty() && SameKey(R, Previous.data())) continue;
    Previous.assign(R, R + DataSize);
    std::memcpy(Shown.data(), R, Size);
    Show();
  }
}

std::vector<int32_t> TACRAOTable::SortableOrderColumns(TACRTable &Source) {
  std::vector<int32_t> R;
  if (KeySearched || OrderFields.empty()) return R;
  for (size_t K = 0; K < OrderFields.size(); ++K) {
    const int32_t Found = OrderColumn(OrderFields[K]);
    if (Found < 0) return {};
    // DISTINCT compares the shown columns: an order column that is not shown would part equal rows.
    if (Distinct && Columns[Found].Hidden) return {};
    TSortSource S;
    if (!SortSourceOf(*this, Source, Found, S)) return {};
    R.push_back(Found);
  }
  return R;
}

void TACRAOTable::Materialize() {
  if (FMaterialized) return;
  if (FResult && FResult->EngineCursorOnly()) {
    if (!ReadThroughCursor()) {
      OpenComponent();
    } else {
      // The rows the condition lets through are read from the engine cursor by the caller; the
      // cursor chooses an index for the condition as the component's would.
      if (Condition && !Condition->IsEmpty()) {
        Condition->BindToCursor(FResult->Cursor());
        FResult->SetSearchCondition(Condition.get());
      }
      FView = TRowView();
      First();
      CheckProjectionReadable(TableName, Columns, Projection);
      FCopied = false;
      FMaterialized = true;
      return;
    }
  }
  TACRTable &Source = *FResult;
  const bool KeepLive = RequestLive || CopiedByCaller;
  bool Copy = (TopLevel && !KeepLive) || ColumnCount() > Source.EngineFieldCount() || Distinct || TopCount >= 0;
  const bool CopiedForOrderOnly = !Copy;
  TDistinctIndex ByIndex;
  const bool DistinctByIndex = FindDistinctIndex(Source, ByIndex);
  if (!OrderFields.empty()) {
    std::vector<std::string> Desc, CaseIns;
    for (size_t K = 0; K < OrderFields.size(); ++K) {
      if (OrderDirections[K] == TACROrderDirection::Descending) Desc.push_back(OrderFields[K]);
      if (OrderCaseModes[K] == TACRCaseMode::NoCase) CaseIns.push_back(OrderFields[K]);
    }
    // DISTINCT with an order without case folds through the result's index: rows equal but for
    // case are not next to each other on a source index, so a compare with the row before would
    // give some of them twice.
    std::string Index;
    if (DistinctByIndex) Index = ByIndex.Name;
    else if (!(Distinct && !CaseIns.empty()))
      Index = Source.GetIndexNameForFields(JoinNames(OrderFields), JoinNames(Desc), JoinNames(CaseIns));
    // An order the rows can be sorted by in memory is sorted there even where an index serves it:
    // the index may keep rows of equal keys in another order than the table's.
    if (!Index.empty() && !DistinctByIndex && !RequestLive && !SortableOrderColumns(Source).empty()) Index.clear();
    Source.SetIndexName(Index);
    if (Index.empty()) Copy = true;
  }
  // The condition restricts the table's cursor, which chooses an index for it; the live path
  // keeps it there, the copy reads the rows it lets through.
  if (Condition && !Condition->IsEmpty()) {
    Condition->BindToCursor(Source.Cursor());
    Source.SetSearchCondition(Condition.get());
  }
  Source.First();
  // Fills the in-memory view of the live table's records (Fill) and shows it instead of a copy;
  // Done clears the state Fill worked with, whether it finished or raised.
  const auto ShowInMemory = [&](const auto &Fill, const auto &Done) {
    try {
      FView.RecordSize = static_cast<size_t>(Source.DataSetRecordSize());
      Fill();
    } catch (...) {
      Done();
      FView = TRowView();
      throw;
    }
    Done();
    FView.Active = true;
    Copy = false;
    First();
  };
  // A parent that only steps through the rows in order reads the live table's records sorted in
  // memory: no copy, no index.
  FView = TRowView();
  if (Copy && CopiedForOrderOnly && ReadInOrderOnly && !RequestLive) {
    FSortColumns = SortableOrderColumns(Source);
    if (!FSortColumns.empty()) {
      TSortKeys Keys;
      ShowInMemory([&] { SortRows(Source, FView.RecordSize, FView.Records, FView.Order, Keys); },
                   [&] { FSortColumns.clear(); });
    }
  }
  // The same for DISTINCT through an index in the order asked for, where the rows are only read
  // in order (GROUP BY's operand, the root whose rows the caller copies at once): the distinct
  // rows are kept in memory and shown on the live table instead of being copied into a result.
  if (Copy && DistinctByIndex && ByIndex.InOrder && !RequestLive && TopCount < 0 && !KeySearched &&
      ColumnCount() == Source.EngineFieldCount() && (ReadInOrderOnly || (TopLevel && CopiedByCaller))) {
    ShowInMemory(
        [&] {
          FDistinctFields = ByIndex.Fields;
          FDistinctBackward = ByIndex.Backward;
          ProduceDistinctByIndex(Source, [&] {
            const uint8_t *R = Source.CurrentRecordData();
            FView.Order.push_back(static_cast<int32_t>(FView.Order.size()));
            FView.Records.insert(FView.Records.end(), R, R + FView.RecordSize);
          });
        },
        [&] { FDistinctFields.clear(); });
  }
  FCopied = Copy;
  if (!Copy) {
    CheckProjectionReadable(TableName, Columns, Projection);
    FMaterialized = true;
    return;
  }
  RequestLive = false;
  // Evaluation in the copy loop is done by the search condition already.
  std::unique_ptr<TACRSQLExpression> Kept = std::move(Condition);
  std::unique_ptr<TACRTable> Live = std::move(FResult);
  std::vector<std::string> Names, Display;
  try {
    // The order columns are sorted in memory (the table read in its stored order): the rows come
    // in order (DISTINCT folds each into the one before when their keys are equal), rows of equal
    // keys in the table's order, and need no index, even where an index of the live table gives
    // the order. DISTINCT through an index led by its keys reads one row per key in the index's
    // order, which is the order asked for or is put in order by the result's index.
    FSortColumns = DistinctByIndex ? std::vector<int32_t>() : SortableOrderColumns(*Live);
    if (!FSortColumns.empty() && !Live->IndexName().empty()) Live->SetIndexName("");
    const bool SortedSource = !Live->IndexName().empty();
    const auto SavedOrder = OrderFields;
    if (SortedSource && !Distinct) OrderFields.clear();
    const bool InOrder = DistinctByIndex ? ByIndex.InOrder : SortedSource || !FSortColumns.empty();
    FSortedDistinct = InOrder && Distinct;
    // A parent that searches the result on its order index gets the index even for rows in order.
    FSortedInMemory = !FSortColumns.empty();
    FResult = CreateResultTable(Names, Display, !OrderFields.empty() && (!InOrder || (Distinct && KeySearched)));
    FSortedInMemory = false;
    if (DistinctByIndex) {
      FDistinctFields = ByIndex.Fields;
      FDistinctBackward = ByIndex.Backward;
      FDistinctDone = true;
    } else if (Distinct && !FSortColumns.empty()) {
      FDistinctDone = true; // Produce folds rows of equal keys
    }
    // Columns read the live table while copying.
    FReading = Live.get();
    FillResultTable(*FResult);
    FReading = nullptr;
    FSortColumns.clear();
    FDistinctFields.clear();
    FDistinctDone = false;
    if (TopCount >= 0 && !OrderFields.empty()) ApplyTopAfterOrder(Names, Display);
    (void)SavedOrder;
  } catch (...) {
    FReading = nullptr;
    FSortedInMemory = false;
    FSortColumns.clear();
    FDistinctFields.clear();
    FDistinctDone = false;
    FResult = std::move(Live);
    Condition = std::move(Kept);
    throw;
  }
  FinishMaterialize(Names, Display);
  FResult->First();
  Live->Close();
  Live.reset();
  Kept.reset();
}
