// The statement journal: the rows a statement or a row edit changed, put back in the opposite
// order when it fails.
#include <algorithm>
#include <cstring>

#include "dbengine/core/tables/ACRTableData.h"

namespace {

// The tail of a note: body size (4), table index (4), kind (1), row id (6).
constexpr size_t TailSize = 4 + 4 + 1 + TACRRecordID::StoredSize;
// Runs of changed bytes closer than this are kept as one (a run costs two numbers).
constexpr size_t JoinGap = 4;

void PutNumber(std::vector<uint8_t> &Out, size_t N) {
  while (N >= 0x80) {
    Out.push_back(static_cast<uint8_t>(N | 0x80));
    N >>= 7;
  }
  Out.push_back(static_cast<uint8_t>(N));
}

size_t GetNumber(const uint8_t *&P, const uint8_t *End) {
  size_t N = 0;
  for (int Shift = 0; P < End && Shift < 64; Shift += 7) {
    const uint8_t B = *P++;
    N |= static_cast<size_t>(B & 0x7F) << Shift;
    if (!(B & 0x80)) break;
  }
  return N;
}

} // namespace

void TACRStatementJournal::Close(TACRTableData &Table, const TACRRecordID &ID, size_t Start, uint8_t Kind) {
  uint32_t Index = 0;
  const auto At = std::find(FTables.rbegin(), FTables.rend(), &Table);
  if (At != FTables.rend()) Index = static_cast<uint32_t>(FTables.rend() - At - 1);
  else {
    Index = static_cast<uint32_t>(FTables.size());
    FTables.push_back(&Table);
  }
  const uint32_t Size = static_cast<uint32_t>(FBytes.size() - Start);
  const size_t Tail = FBytes.size();
  FBytes.resize(Tail + TailSize);
  uint8_t *P = FBytes.data() + Tail;
  std::memcpy(P, &Size, 4);
  std::memcpy(P + 4, &Index, 4);
  P[8] = Kind;
  ID.Store(P + 9);
  ++FCount;
}

void TACRStatementJournal::Inserted(TACRTableData &Table, const TACRRecordID &ID) {
  Close(Table, ID, FBytes.size(), jeInsert);
}

void TACRStatementJournal::Updated(TACRTableData &Table, const TACRRecordID &ID, const uint8_t *Old,
                                   const uint8_t *New, size_t Size) {
  // The runs of bytes that differ, each as (gap from the end of the run before, length, old bytes).
  const size_t Start = FBytes.size();
  size_t Last = 0;
  for (size_t I = 0; I < Size;) {
    if (Old[I] == New[I]) {
      ++I;
      continue;
    }
    size_t End = I + 1;
    for (size_t Same = 0; End < Size && Same <= JoinGap; ++End) Same = Old[End] == New[End] ? Same + 1 : 0;
    while (End > I && Old[End - 1] == New[End - 1]) --End;
    PutNumber(FBytes, I - Last);
    PutNumber(FBytes, End - I);
    FBytes.insert(FBytes.end(), Old + I, Old + End);
    Last = I = End;
  }
  Close(Table, ID, Start, jeUpdate);
}

void TACRStatementJournal::Deleting(TACRTableData &Table, const TACRRecordID &ID, const uint8_t *Row, size_t Size) {
  const size_t Start = FBytes.size();
  FBytes.insert(FBytes.end(), Row, Row + Size);
  Close(Table, ID, Start, jeDelete);
}

void TACRStatementJournal::KeepBLOB(TACRTableData &Table, uint32_t Handle) { FKeptBLOBs.emplace_back(&Table, Handle); }

void TACRStatementJournal::Undo() noexcept {
  std::vector<uint8_t> Row;
  for (size_t End = FBytes.size(); End >= TailSize;) {
    const uint8_t *Tail = FBytes.data() + End - TailSize;
    uint32_t Size = 0, Index = 0;
    std::memcpy(&Size, Tail, 4);
    std::memcpy(&Index, Tail + 4, 4);
    const uint8_t Kind = Tail[8];
    const TACRRecordID ID = TACRRecordID::Load(Tail + 9);
    const uint8_t *Body = Tail - Size;
    End -= TailSize + Size;
    TACRTableData &T = *FTables[Index];
    try {
      switch (Kind) {
      case jeInsert: T.UndoInsert(0, ID); break;
      case jeDelete: T.UndoDelete(0, ID, Body); break;
      case jeUpdate: {
        // The stored row with the bytes it had before.
        const int32_t RecordSize = T.GetRecordManager()->GetRecordSize();
        Row.assign(static_cast<size_t>(RecordSize), 0);
        TACRGetRecordRequest R;
        R.RecordID = ID;
        R.RecordBuffer = Row.data();
        T.GetRecordManager()->GetRecord(R);
        if (R.GetRecordResult != grrOK) break;
        size_t At = 0;
        for (const uint8_t *P = Body, *BodyEnd = Body + Size; P < BodyEnd;) {
          At += GetNumber(P, BodyEnd);
          const size_t Length = GetNumber(P, BodyEnd);
          if (At + Length > Row.size() || Length > static_cast<size_t>(BodyEnd - P)) break;
          std::memcpy(Row.data() + At, P, Length);
          P += Length;
          At += Length;
        }
        T.UndoUpdate(0, ID, Row.data());
        break;
      }
      default: break;
      }
    } catch (...) {
    }
  }
  // Every block kept is in a row put back again, or was freed as the row that took it went.
  FKeptBLOBs.clear();
  FBytes.clear();
  FTables.clear();
  FCount = 0;
}

void TACRStatementJournal::Commit() noexcept {
  for (const auto &[Table, Handle] : FKeptBLOBs) Table->FreeBLOBBlock(Handle);
  FKeptBLOBs.clear();
  FBytes.clear();
  FTables.clear();
  FCount = 0;
}
