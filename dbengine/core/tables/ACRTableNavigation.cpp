// Moving a cursor over a table: reading the current, next or prior record, counting what a
// cursor sees, record numbers, and the record bitmap of a restricted cursor.
#include <algorithm>
#include <cstring>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "platform/rtl/Exceptions.h"

namespace {
// Sets the repairing flag and the operation's session for one call and clears the flag after.
struct TOperation {
  uint8_t &Flag;
  TOperation(uint8_t &F, uint8_t Value) : Flag(F) { Flag = Value; }
  ~TOperation() { Flag = 0; }
};

void Restore(TACRTableCursor &C, const TACRCursorPosition &P) {
  C.Bof = P.Bof != 0;
  C.Eof = P.Eof != 0;
  C.CurrentRecordID = P.RecordID;
}

// A request to read from where the cursor stands, into its record buffer (grown to RecordSize).
TACRGetRecordRequest CursorRequest(TACRTableCursor &Cursor, uint8_t Mode, int32_t RecordSize) {
  if (Cursor.RecordBuffer.size() < static_cast<size_t>(RecordSize))
    Cursor.RecordBuffer.assign(static_cast<size_t>(RecordSize), 0);
  TACRGetRecordRequest R;
  R.SessionID = Cursor.SessionID;
  R.GetRecordMode = Mode;
  R.RecordID = Cursor.CurrentRecordID;
  R.RecordBuffer = Cursor.Record();
  R.GoFirst = Cursor.Bof;
  R.GoLast = Cursor.Eof;
  return R;
}

// Puts the cursor where a read left it: on the record read, or before the first or after the
// last record. Returns the read's result.
uint8_t PlaceCursor(TACRTableCursor &Cursor, const TACRGetRecordRequest &R) {
  switch (R.GetRecordResult) {
  case grrOK:
    Cursor.CurrentRecordID = R.RecordID;
    Cursor.Bof = Cursor.Eof = false;
    break;
  case grrBOF:
    Cursor.Bof = true;
    Cursor.Eof = false;
    break;
  case grrEOF:
    Cursor.Eof = true;
    Cursor.Bof = false;
    break;
  default: break;
  }
  return R.GetRecordResult;
}
} // namespace

TACRRecordBitmap &TACRTableData::CursorBitmap(TACRTableCursor &Cursor) {
  if (!Cursor.Bitmap) Cursor.Bitmap = std::make_unique<TACRRecordBitmap>(this);
  return *Cursor.Bitmap;
}

void TACRTableData::FetchRecord(int32_t SessionID, TACRGetRecordRequest &R) {
  if (!FRecordManager) RaiseACR(10015, "Nil pointer occured");
  if (R.IndexID != -1 && !FIndexManager) RaiseACR(10380, "Nil pointer occured");
  if (!R.RecordBuffer) RaiseACR(10016, "Nil pointer occured");
  if (R.IndexID != -1 && R.GetRecordMode != grmCurrent) FIndexManager->GetRecordByIndex(SessionID, R);
  else FRecordManager->GetRecord(R);
}

void TACRTableData::StepByIndex(TACRIndexPosition &P, TACRGetRecordRequest &R) {
  if (!FRecordManager) RaiseACR(10015, "Nil pointer occured");
  if (!FIndexManager) RaiseACR(10380, "Nil pointer occured");
  if (!R.RecordBuffer) RaiseACR(10016, "Nil pointer occured");
  TACRBTreeIndex *X = FIndexManager->GetIndex(R.IndexID);
  const bool AtEnd = R.GoFirst || R.GoLast;
  const bool Stands = !AtEnd && X->PositionStands(P, R.SessionID, R.RecordID);
  // The stored current record, as the search from the root reads it first (its key finds the
  // entry; a step that ends leaves it in the buffer).
  auto ReadCurrent = [&](const TACRRecordID &ID) {
    TACRGetRecordRequest Copy = R;
    Copy.GetRecordMode = grmCurrent;
    Copy.RecordID = ID;
    FRecordManager->GetRecord(Copy);
    return Copy.GetRecordResult;
  };
  if (!AtEnd && !Stands && ReadCurrent(R.RecordID) == grrNotFound) {
    // Another cursor deleted the current record: the step goes on from where its key stood, the
    // key being that of the record as this cursor last read it.
    X->GetRecordFromKey(R.SessionID, R, P);
    return;
  }
  const TACRRecordID From = R.RecordID;
  X->GetRecord(R.SessionID, R, P);
  if (Stands && (R.GetRecordResult == grrEOF || R.GetRecordResult == grrBOF)) ReadCurrent(From);
}

bool TACRTableData::IndexNeighbour(TACRTableCursor &Cursor, TACRRecordID &Neighbour) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (Cursor.IndexID == -1 || !FRecordManager || !FIndexManager || Cursor.Bof || Cursor.Eof) return false;
  std::vector<uint8_t> Scratch(
      std::max(Cursor.RecordBuffer.size(), static_cast<size_t>(FRecordManager->GetRecordSize())));
  for (const uint8_t Mode : {grmNext, grmPrior}) {
    TACRIndexPosition P = Cursor.IndexPosition;
    TACRGetRecordRequest R = CursorRequest(Cursor, Mode, FRecordManager->GetRecordSize());
    R.RecordBuffer = Scratch.data();
    R.IndexID = Cursor.IndexID;
    StepByIndex(P, R);
    if (R.GetRecordResult == grrOK) {
      Neighbour = R.RecordID;
      return true;
    }
  }
  return false;
}

const TACRBTreeKeyRef *TACRTableData::IndexKeyRef(const TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (Cursor.IndexID == -1 || !FIndexManager) return nullptr;
  return &FIndexManager->GetIndex(Cursor.IndexID)->KeyRef();
}

bool TACRTableData::IntegerKeyEntries(TACRTableCursor &Cursor, const std::string &FieldName,
                                      std::vector<TACRRecordID> &IDs, std::vector<int64_t> &Values,
                                      std::vector<uint8_t> &Null) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (Cursor.IsRestricted() || !FIndexManager || !FRecordManager) return false;
  TACRBTreeIndex *X = nullptr;
  const TACRIndexDefs &Defs = FIndexManager->IndexDefs();
  for (int32_t I = 0; I < Defs.GetCount() && !X; ++I) {
    const auto *D = static_cast<const TACRIndexDef *>(Defs.GetDef(I));
    if (D->GetColumnCount() == 0 || D->GetColumn(0)->Descending || !ACRSameName(D->GetColumn(0)->Name, FieldName))
      continue;
    TACRBTreeIndex *Found = FIndexManager->GetIndex(D->ObjectID);
    const TACRBTreeKeyRef::TColumn &C = Found->KeyRef().Columns.at(0);
    switch (C.BaseType) {
    case bftInt8:
    case bftUInt8:
    case bftInt16:
    case bftUInt16:
    case bftInt32:
    case bftUInt32:
    case bftInt64: X = Found; break;
    default: break;
    }
  }
  if (!X) return false;
  const TACRBTreeKeyRef::TColumn &C = X->KeyRef().Columns[0];
  const size_t Count = static_cast<size_t>(FRecordManager->GetRecordCount());
  IDs.clear(), Values.clear(), Null.clear();
  IDs.reserve(Count), Values.reserve(Count), Null.reserve(Count);
  TACRKeyPath Path;
  TACRLeafCache Cache;
  for (bool Ok = X->GotoFirst(Cursor.SessionID, Path); Ok; Ok = X->NextAtPath(Cursor.SessionID, Path, &Cache)) {
    const uint8_t *Part = X->KeyAtPath(Cursor.SessionID, Path, Cache) + C.KeyOffset;
    IDs.push_back(X->GetRecordIDAtPath(Cursor.SessionID, Path, &Cache));
    const bool N = Part[0] != 0;
    int64_t V = 0;
    switch (C.BaseType) {
    case bftInt8: V = static_cast<int8_t>(Part[1]); break;
    case bftUInt8: V = Part[1]; break;
    case bftInt16: V = ACRLoad<int16_t>(Part + 1); break;
    case bftUInt16: V = ACRLoad<uint16_t>(Part + 1); break;
    case bftInt32: V = ACRLoad<int32_t>(Part + 1); break;
    case bftUInt32: V = ACRLoad<uint32_t>(Part + 1); break;
    default: V = ACRLoad<int64_t>(Part + 1); break;
    }
    Values.push_back(N ? 0 : V);
    Null.push_back(N ? 1 : 0);
  }
  FKeyEntryReads += static_cast<int64_t>(IDs.size());
  // Among equal values, row order: each run of equal values sorted by record position.
  for (size_t A = 0; A < IDs.size();) {
    size_t B = A + 1;
    while (B < IDs.size() && Values[B] == Values[A] && Null[B] == Null[A]) ++B;
    if (B - A > 1) {
      const bool InOrder =
          std::is_sorted(IDs.begin() + static_cast<std::ptrdiff_t>(A), IDs.begin() + static_cast<std::ptrdiff_t>(B),
                         [&](const TACRRecordID &P, const TACRRecordID &Q) { return CompareRecordIDs(P, Q) < 0; });
      if (!InOrder)
        std::sort(IDs.begin() + static_cast<std::ptrdiff_t>(A), IDs.begin() + static_cast<std::ptrdiff_t>(B),
                  [&](const TACRRecordID &P, const TACRRecordID &Q) { return CompareRecordIDs(P, Q) < 0; });
    }
    A = B;
  }
  return true;
}

uint8_t TACRTableData::GetRecordPastKeys(TACRTableCursor &Cursor, uint8_t Mode, const TACRBTreeIndex::TKeySkip &Skip,
                                         bool ReadRecord, const uint8_t *&Key) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TOperation Op(FRepairing, Cursor.Repairing);
  Key = nullptr;
  if (Cursor.IsRestricted() || Cursor.IndexID == -1 || (Mode != grmNext && Mode != grmPrior))
    RaiseACR(20053, "Invalid get record mode for index");
  if (!FRecordManager || FRecordManager->GetRecordCount() == 0) return grrEOF;
  if (!FIndexManager) RaiseACR(10380, "Nil pointer occured");
  TACRGetRecordRequest R = CursorRequest(Cursor, Mode, FRecordManager->GetRecordSize());
  R.IndexID = Cursor.IndexID;
  TACRBTreeIndex *X = FIndexManager->GetIndex(R.IndexID);
  TACRIndexPosition &P = Cursor.IndexPosition;
  bool Landed = false, RecordRead = false;
  if (R.GoFirst || R.GoLast || !X->PositionStands(P, R.SessionID, R.RecordID)) {
    // The first step as GetRecord takes it: from either end, or found again from the root (the
    // current record read, as that search needs its key).
    if (R.GoFirst || R.GoLast) {
      if (!ReadRecord) R.RecordBuffer = nullptr;
      X->GetRecord(R.SessionID, R, P);
    } else {
      StepByIndex(P, R);
    }
    RecordRead = R.RecordBuffer != nullptr;
    Landed = R.GetRecordResult != grrOK || !X->PositionStands(P, R.SessionID, R.RecordID) ||
             Skip(X->PositionKey(R.SessionID, P), 1, 0) == 0;
  }
  if (!Landed) {
    R.RecordBuffer = ReadRecord ? Cursor.Record() : nullptr;
    X->StepOverKeys(R.SessionID, R, P, Skip, Key);
    RecordRead = ReadRecord;
  }
  if (R.GetRecordResult == grrOK) {
    if (!Key && X->PositionStands(P, R.SessionID, R.RecordID)) Key = X->PositionKey(R.SessionID, P);
    if (!Key) RaiseACR(20069, "Index error: invalid position");
    if (!RecordRead) X->KeyRef().KeyToRecord(Key, Cursor.Record());
  }
  return PlaceCursor(Cursor, R);
}

uint8_t TACRTableData::GetRecord(TACRTableCursor &Cursor, uint8_t Mode) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TOperation Op(FRepairing, Cursor.Repairing);
  if (!FRecordManager || FRecordManager->GetRecordCount() == 0) return grrEOF;
  TACRGetRecordRequest R = CursorRequest(Cursor, Mode, FRecordManager->GetRecordSize());
  if (Cursor.IsRestricted()) {
    TACRRecordBitmap &B = CursorBitmap(Cursor);
    if (!B.Active()) BuildRecordBitmap(Cursor);
    R.RecordBuffer = nullptr;
    const TACRRecordID From = R.RecordID;
    const bool Stepping = Mode != grmCurrent && !R.GoFirst && !R.GoLast;
    B.GetRecord(R);
    // Records another cursor deleted stay in this cursor's set until a step meets them: the
    // step passes over them, and they leave the set.
    while (R.GetRecordResult == grrOK) {
      TACRGetRecordRequest Read;
      Read.SessionID = Cursor.SessionID;
      Read.GetRecordMode = grmCurrent;
      Read.RecordID = R.RecordID;
      Read.RecordBuffer = Cursor.Record();
      FRecordManager->GetRecord(Read);
      if (Read.GetRecordResult != grrNotFound) break;
      if (Mode == grmCurrent) {
        R.GetRecordResult = grrNotFound;
        break;
      }
      const TACRRecordID Gone = R.RecordID;
      R.GoFirst = R.GoLast = 0;
      B.GetRecord(R);
      B.RemoveId(Gone);
    }
    // A step from a record another cursor deleted: the set kept its place; it goes now.
    if (Stepping && R.GetRecordResult != grrNotFound && !FRecordManager->RecordExists(From) && B.RecNoOf(From) > 0)
      B.RemoveId(From);
    // Stepping forward through the set, the records of the next steps are fetched from memory
    // while the caller works on this one (the set's records lie anywhere in the store).
    TACRRecordID Ahead;
    if (Mode == grmNext && R.GetRecordResult == grrOK)
      for (int32_t Steps = 1; Steps <= 2; ++Steps)
        if (B.IdAhead(Steps, Ahead)) FRecordManager->PrefetchRecord(Ahead);
  } else if (Cursor.IndexID != -1 && Mode != grmCurrent) {
    R.IndexID = Cursor.IndexID;
    StepByIndex(Cursor.IndexPosition, R);
  } else {
    R.IndexID = Cursor.IndexID;
    FetchRecord(Cursor.SessionID, R);
  }
  return PlaceCursor(Cursor, R);
}

void TACRTableData::BuildRecordBitmap(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TACRRecordBitmap &B = CursorBitmap(Cursor);
  B.SetActive(false);
  B.SetIndexOrder(Cursor.IndexID != -1);
  B.SetGrowthSteps();
  if (!FRecordManager || FRecordManager->GetRecordCount() == 0) {
    B.SetActive(true);
    return;
  }
  // Every record that passes, in the cursor's order.
  SearchRecords(Cursor, nullptr, false, &B, nullptr, true, true, nullptr);
  B.SetActive(true);
}

int64_t TACRTableData::GetCursorRecordCount(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (!Cursor.IsRestricted()) return GetRecordCount();
  TACRRecordBitmap &B = CursorBitmap(Cursor);
  if (!B.Active()) BuildRecordBitmap(Cursor);
  return B.GetCount();
}

void TACRTableData::SetRecNo(TACRTableCursor &Cursor, int64_t N) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (N < 1) throw ERangeError("Range check error");
  const int64_t C = GetCursorRecordCount(Cursor);
  if (C <= 0) return;
  N = std::min(N, C);
  Cursor.Bof = Cursor.Eof = false;
  if (Cursor.IsRestricted()) {
    CursorBitmap(Cursor).IdAt(N, Cursor.CurrentRecordID);
  } else if (Cursor.IndexID != -1) {
    FIndexManager->GetIndex(Cursor.IndexID)->GetRecordIDByRecNo(Cursor.SessionID, nullptr, Cursor.CurrentRecordID, N);
  } else {
    GetRecordIDByRecNo(Cursor, N);
  }
}

int64_t TACRTableData::GetRecNo(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (Cursor.Bof || Cursor.Eof || GetCursorRecordCount(Cursor) == 0) return -1;
  if (Cursor.IsRestricted()) return CursorBitmap(Cursor).RecNoOf(Cursor.CurrentRecordID);
  if (Cursor.IndexID != -1) {
    std::vector<uint8_t> Rec(static_cast<size_t>(FRecordManager->GetRecordSize()), 0);
    TACRGetRecordRequest R;
    R.SessionID = Cursor.SessionID;
    R.RecordID = Cursor.CurrentRecordID;
    R.RecordBuffer = Rec.data();
    FRecordManager->GetRecord(R);
    if (R.GetRecordResult != grrOK) return -1;
    return FIndexManager->GetIndex(Cursor.IndexID)
        ->GetRecNo(Cursor.SessionID, Cursor.CurrentRecordID, nullptr, Rec.data());
  }
  return GetRecNoByRecordID(Cursor.CurrentRecordID);
}

void TACRTableData::AfterInsert(TACRTableCursor &Cursor, const TACRCursorPosition &Saved) {
  if (!PassesRestrictions(Cursor, Cursor.Record())) {
    Restore(Cursor, Saved);
    if (!Cursor.Bof && !Cursor.Eof) {
      TACRGetRecordRequest R;
      R.SessionID = Cursor.SessionID;
      R.RecordID = Cursor.CurrentRecordID;
      R.RecordBuffer = Cursor.Record();
      FRecordManager->GetRecord(R);
    }
    return;
  }
  if (Cursor.IndexID != -1) InsertInOrder(Cursor);
  else CursorBitmap(Cursor).InsertId(Cursor.CurrentRecordID, TACRRecordID{}, true, false);
}

void TACRTableData::AfterUpdate(TACRTableCursor &Cursor) {
  TACRRecordBitmap &B = CursorBitmap(Cursor);
  if (PassesRestrictions(Cursor, Cursor.Record())) {
    if (Cursor.IndexID == -1 || Cursor.OldRecordBuffer.empty()) return;
    if (FIndexManager->CompareRecordKeys(Cursor.IndexID, Cursor.GetOldRecordBuffer(), nullptr,
                                         Cursor.GetRecordBuffer()) == 0)
      return;
    // Kept in sync with CompareRecordKeys closing the index: reopen on demand.
    if (B.RecNoOf(Cursor.CurrentRecordID) > 0) B.RemoveId(Cursor.CurrentRecordID);
    InsertInOrder(Cursor);
    return;
  }
  // The record leaves the cursor's set: the cursor moves to the next visible record, or the
  // prior one at the end.
  const TACRRecordID Gone = Cursor.CurrentRecordID;
  TACRGetRecordRequest R;
  R.GetRecordMode = grmNext;
  R.RecordID = Gone;
  B.GetRecord(R);
  if (R.GetRecordResult != grrOK) {
    R.GetRecordMode = grmPrior;
    R.RecordID = Gone;
    B.GetRecord(R);
  }
  if (B.RecNoOf(Gone) > 0) B.RemoveId(Gone);
  if (R.GetRecordResult == grrOK) {
    Cursor.CurrentRecordID = R.RecordID;
    TACRGetRecordRequest Read;
    Read.SessionID = Cursor.SessionID;
    Read.RecordID = R.RecordID;
    Read.RecordBuffer = Cursor.Record();
    FRecordManager->GetRecord(Read);
  } else {
    Cursor.Bof = true;
    Cursor.Eof = false;
  }
}

void TACRTableData::TakeIntoSet(TACRTableCursor &Cursor) {
  if (!Cursor.IsRestricted() || !BitmapActive(Cursor) || Cursor.Bitmap->RecNoOf(Cursor.CurrentRecordID) > 0) return;
  if (Cursor.IndexID != -1) InsertInOrder(Cursor);
  else Cursor.Bitmap->InsertInIdOrder(Cursor.CurrentRecordID);
}

void TACRTableData::InsertInOrder(TACRTableCursor &Cursor) {
  TACRRecordBitmap &B = CursorBitmap(Cursor);
  // The nearest record before this one in the cursor's index order that the set holds (also
  // one that another cursor has since moved out of the restrictions: it keeps its place in the
  // set, so the record goes after it).
  std::vector<uint8_t> Rec(Cursor.RecordBuffer);
  TACRGetRecordRequest R;
  R.SessionID = Cursor.SessionID;
  R.GetRecordMode = grmPrior;
  R.IndexID = Cursor.IndexID;
  R.RecordID = Cursor.CurrentRecordID;
  R.RecordBuffer = Rec.data();
  // Nothing changes during the walk: each step goes on from the last one.
  TACRIndexPosition Walk;
  for (StepByIndex(Walk, R); R.GetRecordResult == grrOK; StepByIndex(Walk, R)) {
    if (B.RecNoOf(R.RecordID) > 0) {
      B.InsertId(Cursor.CurrentRecordID, R.RecordID, false, false);
      return;
    }
  }
  B.InsertId(Cursor.CurrentRecordID, TACRRecordID{}, false, true);
}
