// A cursor's record set: the ids of the records a restricted cursor sees, in order, so that it
// can check, count, number and step through them.
#include "dbengine/core/storage/ACRBaseEngine.h"

#include <algorithm>

#include "dbengine/core/base/ACRExcept.h"

// The nil check has to come before NewArray, which asks the table data whether it is in memory or
// temporary to choose how ids compare.
TACRRecordBitmap::TACRRecordBitmap(TACRTableDataIntf *TableData) : FTableData(TableData) {
  if (!TableData) RaiseACR(10425, "Nil pointer occured");
  NewArray();
}

// Makes a fresh array with the current growth steps and carries over any existing ids and their
// sorted flag. SetGrowthSteps relies on this so that new steps take effect without losing the set.
void TACRRecordBitmap::NewArray() {
  auto A = std::make_unique<TACRRecordIDArray>(0, FGrowthStep, FMaxGrowthStep);
  // Memory tables order ids by row number; temporary tables as 48-bit numbers.
  A->CompareByPageNoOnly = FTableData->IsInMemory();
  A->CompareAsUInt48 = FTableData->IsTemporary();
  if (FIDs) {
    for (int32_t I = 0; I < FIDs->Count(); ++I) A->Append(FIDs->Items(I));
    A->Sorted = FIDs->Sorted;
  }
  FIDs = std::move(A);
}

// Leaving collect mode here means Check answers membership again until SetCollect is called after
// activating.
void TACRRecordBitmap::SetActive(bool Flag) {
  FActive = Flag ? 1 : 0;
  FCollect = 0;
  if (!Flag) {
    FIDs->SetCount(0);
    FIDs->Sorted = true;
  }
}

// A hit on the remembered position skips IndexOf. A miss stores the search result, which may be
// -1.
int32_t TACRRecordBitmap::PositionOf(const TACRRecordID &ID) const {
  const int32_t P = FLastPosition;
  if (P >= 0 && P < FIDs->Count() && FIDs->Items(P) == ID) return P;
  FLastPosition = FIDs->IndexOf(ID);
  return FLastPosition;
}

int64_t TACRRecordBitmap::RecNoOf(const TACRRecordID &ID) const {
  const int32_t I = PositionOf(ID);
  return I < 0 ? -1 : int64_t{I} + 1;
}

// Position is 1-based, but the error reports the 0-based item number. With 3 ids, position 4
// reports ItemNo = 3, ItemCount = 3.
void TACRRecordBitmap::IdAt(int64_t Position, TACRRecordID &ID) const {
  if (Position < 1 || Position > FIDs->Count())
    RaiseACRFmt(11326, {Position - 1, int64_t{FIDs->Count()}}, "Invalid item number - ItemNo = %d, ItemCount = %d");
  ID = FIDs->Items(static_cast<int32_t>(Position - 1));
}

bool TACRRecordBitmap::Check(const TACRRecordID &ID) {
  if (FCollect) {
    AddId(ID);
    return true;
  }
  return FIDs->IndexOf(ID) >= 0;
}

// Repeats are caught only against FLastID, the highest id appended while ascending. For example,
// with 5 and 7 present, adding 6 gives C < 0, so it is appended, the set becomes unsorted and
// FLastID stays 7. After that, no repeat check runs.
void TACRRecordBitmap::AddId(const TACRRecordID &ID) {
  if (FIDs->Count() == 0) {
    FIDs->Append(ID);
    FLastID = ID;
    return;
  }
  if (FIDs->Sorted) {
    const int32_t C = FIDs->Compare(ID, FLastID);
    if (C == 0)
      RaiseACRFmt(11328, {ID.PageNo, int(ID.PageItemNo)},
                  "Error adding record to record map - duplicate record ID = %d %d");
    FIDs->Append(ID);
    // Append may not keep the flag itself: the set decides what stays sorted.
    FIDs->Sorted = C > 0;
    if (C > 0) FLastID = ID;
    return;
  }
  FIDs->Append(ID);
  FIDs->Sorted = false;
}

// When the set is empty, the first id seeds FLastID, so the loop compares every later id against
// it.
void TACRRecordBitmap::AddIds(const TACRRecordID *IDs, size_t N) {
  if (N == 0) return;
  size_t From = 0;
  if (FIDs->Count() == 0) {
    FIDs->Append(IDs[0]);
    FLastID = IDs[0];
    From = 1;
  }
  // While the set is still ascending each id is checked against the last one, as AddId does;
  // the run checked so far goes on in one copy before a repeat raises.
  size_t I = From;
  if (FIDs->Sorted) {
    for (; I < N; ++I) {
      const int32_t C = FIDs->Compare(IDs[I], FLastID);
      // The ids before the repeat are appended first, so the set ends as one-by-one AddId calls
      // would leave it before raising.
      if (C == 0) {
        FIDs->AppendMany(IDs + From, I - From);
        RaiseACRFmt(11328, {IDs[I].PageNo, int(IDs[I].PageItemNo)},
                    "Error adding record to record map - duplicate record ID = %d %d");
      }
      if (C < 0) {
        FIDs->Sorted = false;
        break;
      }
      FLastID = IDs[I];
    }
  }
  // After a descending id ends the check, that id and everything after it go in unchecked, as
  // AddId does once a set is unsorted.
  FIDs->AppendMany(IDs + From, N - From);
}

void TACRRecordBitmap::Reserve(size_t N) { FIDs->Reserve(N); }

// Every branch breaks id order, so the set is marked unsorted.
void TACRRecordBitmap::InsertId(const TACRRecordID &NewID, const TACRRecordID &AnchorID, bool Append,
                                bool InsertFirst) {
  FIDs->Sorted = false;
  if (Append) {
    FIDs->Append(NewID);
  } else if (InsertFirst) {
    FIDs->Insert(0, NewID);
  } else {
    const int32_t I = FIDs->IndexOf(AnchorID);
    if (I < 0) RaiseACRFmt(11332, {AnchorID.PageNo, int(AnchorID.PageItemNo)}, "Record does not exist, ID = %d, %d");
    FIDs->Insert(I + 1, NewID);
  }
  FIDs->Sorted = false;
}

// A sorted set uses an upper-bound binary search. Inserting 5 into 2, 4, 6 ends with Lo = 2,
// placing 5 before 6. An unsorted set is scanned for the first greater id.
void TACRRecordBitmap::InsertInIdOrder(const TACRRecordID &ID) {
  const int32_t N = FIDs->Count();
  int32_t At = N;
  const bool WasSorted = FIDs->Sorted;
  if (WasSorted) {
    int32_t Lo = 0, Hi = N;
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      if (FIDs->Compare(FIDs->Items(Mid), ID) <= 0) Lo = Mid + 1;
      else Hi = Mid;
    }
    At = Lo;
  } else {
    for (int32_t I = 0; I < N && At == N; ++I)
      if (FIDs->Compare(FIDs->Items(I), ID) > 0) At = I;
  }
  FIDs->Insert(At, ID);
  FIDs->Sorted = WasSorted;
  // FLastID moves only when the new id lands at the end of a sorted set, so AddId keeps comparing
  // against the highest id.
  if (WasSorted && At == N) FLastID = ID;
}

void TACRRecordBitmap::RemoveId(const TACRRecordID &ID) {
  const int32_t I = PositionOf(ID);
  if (I < 0) RaiseACRFmt(11327, {ID.PageNo, int(ID.PageItemNo)}, "Record does not exist, ID = %d, %d");
  // The flag is saved and restored because removing an id cannot break order and Delete might not
  // keep the flag.
  const bool WasSorted = FIDs->Sorted;
  FIDs->Delete(I);
  FIDs->Sorted = WasSorted;
  // The next id takes the removed one's position: a cursor deleting record after record finds
  // each next one there without a search.
  FLastPosition = I;
}

// An inactive set answers not found, while an empty active set answers EOF.
void TACRRecordBitmap::GetRecord(TACRGetRecordRequest &R) const {
  if (!FActive) {
    R.GetRecordResult = grrNotFound;
    return;
  }
  const int32_t N = FIDs->Count();
  if (N == 0) {
    R.GetRecordResult = grrEOF;
    return;
  }
  // GoFirst with next gives the first id, and GoLast with prior gives the last. The opposite
  // direction gives BOF or EOF, and current gives not found.
  if (R.GoFirst || R.GoLast) {
    const bool First = R.GoFirst != 0;
    if (R.GetRecordMode == grmCurrent) R.GetRecordResult = grrNotFound;
    else if (R.GetRecordMode == grmNext) {
      R.GetRecordResult = First ? grrOK : grrEOF;
      if (First) R.RecordID = FIDs->Items(0);
    } else {
      R.GetRecordResult = First ? grrBOF : grrOK;
      if (!First) R.RecordID = FIDs->Items(N - 1);
    }
    return;
  }
  const int32_t I = PositionOf(R.RecordID);
  if (I < 0) {
    R.GetRecordResult = grrNotFound;
    return;
  }
  switch (R.GetRecordMode) {
  case grmCurrent: R.GetRecordResult = grrOK; break;
  case grmNext:
    if (I >= N - 1) R.GetRecordResult = grrEOF;
    else {
      R.RecordID = FIDs->Items(I + 1);
      R.GetRecordResult = grrOK;
      FLastPosition = I + 1;
    }
    break;
  case grmPrior:
    if (I <= 0) R.GetRecordResult = grrBOF;
    else {
      R.RecordID = FIDs->Items(I - 1);
      R.GetRecordResult = grrOK;
      FLastPosition = I - 1;
    }
    break;
  default: R.GetRecordResult = grrNotFound;
  }
}

// For example, 50,000 records give C = 5000, a step of 50 and a maximum of 5000. With no records
// or a count under 10, C falls back to 1000, giving a step of 10 and a maximum of 1000.
void TACRRecordBitmap::SetGrowthSteps() {
  const int64_t Count = FTableData->GetRecordManager() ? FTableData->GetRecordManager()->GetRecordCount() : 0;
  int64_t C = Count / 10;
  // The range is checked before the int32 casts below.
  if (C > INT32_MAX) throw ERangeError("Record count out of range");
  if (C <= 0) C = 1000;
  FGrowthStep = static_cast<int32_t>(std::max<int64_t>(C / 100, 10));
  FMaxGrowthStep = static_cast<int32_t>(C);
  NewArray();
}
