// The statement journal: the rows a statement or a row edit changed, put back in the opposite
// order when it fails; and the guard that keeps one for a cursor.
#include "dbengine/core/tables/ACRStatementJournal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRTableData.h"

namespace {

// The tail of a note, read from its end: its kind and table (one byte: the kind in the top two
// bits, the table's index below, 63 for an index held in the four bytes before the body size),
// the row id, and before them the body size, seven bits a byte, its low bits last and the top
// bit set on every byte but its first (so that it is read from its end).
constexpr size_t FixedTail = 1 + TACRRecordID::StoredSize;
constexpr uint32_t WideTable = 63;
// Runs of changed bytes closer than this are kept as one (a run costs two numbers).
constexpr size_t JoinGap = 4;
// The blocks grow from the first to the largest, so that a row edit takes little and a long
// statement few blocks.
constexpr size_t FirstBlock = 256, LargestBlock = 64 * 1024;
// The largest blocks a journal lets go are kept for the next journal on the same thread, up to
// this many (4 MiB): a long statement's notes then go into memory that is already mapped instead
// of fresh pages, each faulted in and cleared on its first write.
constexpr size_t KeptBlocks = 64;
thread_local std::vector<std::unique_ptr<uint8_t[]>> SpareBlocks;
thread_local int64_t LargestFromHeap = 0;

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

// The bytes PutBackwardNumber writes for N.
size_t BackwardNumberSize(size_t N) {
  size_t Count = 1;
  while (N >>= 7) ++Count;
  return Count;
}

// Writes N at Out (at most 10 bytes), answering the bytes written.
size_t PutBackwardNumber(uint8_t *Out, size_t N) {
  uint8_t B[10];
  int Count = 0;
  do {
    B[Count++] = static_cast<uint8_t>(N & 0x7F);
    N >>= 7;
  } while (N);
  for (int I = Count - 1; I >= 0; --I) *Out++ = static_cast<uint8_t>(B[I] | (I < Count - 1 ? 0x80 : 0));
  return static_cast<size_t>(Count);
}

// Reads the number that ends at End, moving End to its first byte.
size_t GetBackwardNumber(const uint8_t *&End, const uint8_t *Begin) {
  size_t N = 0;
  for (int Shift = 0; End > Begin && Shift < 64; Shift += 7) {
    const uint8_t B = *--End;
    N |= static_cast<size_t>(B & 0x7F) << Shift;
    if (!(B & 0x80)) break;
  }
  return N;
}

} // namespace

uint8_t *TACRStatementJournal::Room(size_t NoteSize) {
  if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < NoteSize) {
    const size_t Next = FBlocks.empty() ? FirstBlock : std::min(FBlocks.back().Size * 2, LargestBlock);
    const size_t BlockSize = std::max(Next, NoteSize);
    std::unique_ptr<uint8_t[]> Data;
    if (BlockSize == LargestBlock && !SpareBlocks.empty()) {
      Data = std::move(SpareBlocks.back());
      SpareBlocks.pop_back();
    } else {
      // Room to keep every largest block at the end, so that Forget need not allocate.
      if (BlockSize == LargestBlock) SpareBlocks.reserve(KeptBlocks);
      Data.reset(new uint8_t[BlockSize]);
      if (BlockSize == LargestBlock) ++LargestFromHeap;
    }
    FBlocks.push_back({std::move(Data), BlockSize, 0});
  }
  TBlock &B = FBlocks.back();
  uint8_t *P = B.Data.get() + B.Used;
  B.Used += NoteSize;
  return P;
}

void TACRStatementJournal::Close(TACRTableData &Table, const TACRRecordID &ID, uint8_t Kind, const uint8_t *Body,
                                 size_t Size) {
  uint32_t Index = 0;
  if (!FTables.empty() && FTables.back() == &Table) Index = static_cast<uint32_t>(FTables.size() - 1);
  else if (const auto At = std::find(FTables.rbegin(), FTables.rend(), &Table); At != FTables.rend())
    Index = static_cast<uint32_t>(FTables.rend() - At - 1);
  else {
    Index = static_cast<uint32_t>(FTables.size());
    FTables.push_back(&Table);
  }
  // The body and its tail written straight into the block.
  const size_t Wide = Index >= WideTable ? 4 : 0;
  uint8_t *P = Room(Size + Wide + BackwardNumberSize(Size) + FixedTail);
  if (Size > 0) std::memcpy(P, Body, Size);
  P += Size;
  if (Wide) std::memcpy(P, &Index, 4);
  P += Wide;
  P += PutBackwardNumber(P, Size);
  ID.Store(P);
  P[TACRRecordID::StoredSize] = static_cast<uint8_t>(Kind << 6 | std::min(Index, WideTable));
}

void TACRStatementJournal::Inserted(TACRTableData &Table, const TACRRecordID &ID) {
  Close(Table, ID, jeInsert, nullptr, 0);
}

void TACRStatementJournal::Updated(TACRTableData &Table, const TACRRecordID &ID, const uint8_t *Old, const uint8_t *New,
                                   size_t Size) {
  // The runs of bytes that differ, each as (gap from the end of the run before, length, old bytes).
  FNote.clear();
  size_t Last = 0;
  for (size_t I = 0; I < Size;) {
    // Equal bytes are passed over eight at a time.
    for (uint64_t A, B; I + 8 <= Size; I += 8) {
      std::memcpy(&A, Old + I, 8);
      std::memcpy(&B, New + I, 8);
      if (A != B) break;
    }
    while (I < Size && Old[I] == New[I]) ++I;
    if (I == Size) break;
    size_t End = I + 1;
    for (size_t Same = 0; End < Size && Same <= JoinGap; ++End) Same = Old[End] == New[End] ? Same + 1 : 0;
    while (End > I && Old[End - 1] == New[End - 1]) --End;
    PutNumber(FNote, I - Last);
    PutNumber(FNote, End - I);
    FNote.insert(FNote.end(), Old + I, Old + End);
    Last = I = End;
  }
  Close(Table, ID, jeUpdate, FNote.data(), FNote.size());
}

void TACRStatementJournal::Deleting(TACRTableData &Table, const TACRRecordID &ID, const uint8_t *Row, size_t Size) {
  Close(Table, ID, jeDelete, Row, Size);
}

void TACRStatementJournal::KeepBLOB(TACRTableData &Table, uint32_t Handle) { FKeptBLOBs.emplace_back(&Table, Handle); }

void TACRStatementJournal::CheckAtEnd(TACRTableData &Table, const TACRRecordID &ID,
                                      const TACRConstraintDefForeignKey &Key) {
  FCheckedAtEnd.push_back({&Table, ID, &Key});
}

void TACRStatementJournal::CheckKeysAtEnd(int32_t SessionID) const {
  std::vector<uint8_t> Row;
  for (const TCheckedAtEnd &D : FCheckedAtEnd) {
    TACRTableData &T = *D.Table;
    Row.assign(static_cast<size_t>(T.GetRecordManager()->GetRecordSize()), 0);
    TACRGetRecordRequest R;
    R.RecordID = D.ID;
    R.RecordBuffer = Row.data();
    T.GetRecordManager()->GetRecord(R);
    // A row that went after it was noted (a later cascade) needs no referenced row.
    if (R.GetRecordResult != grrOK) continue;
    if (T.ForeignKeyViolated(*D.Key, Row.data(), SessionID))
      RaiseACRFmt(11420, {D.Key->Name, T.TableName()}, "Constraint foreign key '%s' violated in table '%s'");
  }
}

void TACRStatementJournal::Undo() noexcept {
  std::vector<uint8_t> Row;
  for (auto Block = FBlocks.rbegin(); Block != FBlocks.rend(); ++Block) {
    const uint8_t *Begin = Block->Data.get();
    for (const uint8_t *End = Begin + Block->Used; End - Begin >= static_cast<ptrdiff_t>(FixedTail);) {
      End -= FixedTail;
      const TACRRecordID ID = TACRRecordID::Load(End);
      const uint8_t Kind = End[TACRRecordID::StoredSize] >> 6;
      uint32_t Index = End[TACRRecordID::StoredSize] & 0x3F;
      const size_t Size = GetBackwardNumber(End, Begin);
      if (Index == WideTable) {
        End -= 4;
        std::memcpy(&Index, End, 4);
      }
      End -= Size;
      const uint8_t *Body = End;
      if (End < Begin || Index >= FTables.size()) break;
      TACRTableData &T = *FTables[Index];
      try {
        switch (Kind) {
        case jeInsert: T.UndoInsert(0, ID); break;
        case jeDelete: T.UndoDelete(0, ID, Body); break;
        case jeUpdate: {
          // The stored row with the bytes it had before.
          Row.assign(static_cast<size_t>(T.GetRecordManager()->GetRecordSize()), 0);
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
  }
  // Every block kept is in a row put back again, or was freed as the row that took it went.
  Forget();
}

void TACRStatementJournal::Commit() noexcept {
  for (const auto &[Table, Handle] : FKeptBLOBs) Table->FreeBLOBBlock(Handle);
  Forget();
}

int64_t TACRStatementJournal::LargestBlocksAllocated() { return LargestFromHeap; }

void TACRStatementJournal::Forget() noexcept {
  FKeptBLOBs.clear();
  for (TBlock &B : FBlocks)
    if (B.Size == LargestBlock && B.Data && SpareBlocks.size() < KeptBlocks) {
      // Close reserved room for KeptBlocks before taking the first, so this does not allocate.
      SpareBlocks.push_back(std::move(B.Data));
    }
  FBlocks.clear();
  FTables.clear();
  FCheckedAtEnd.clear();
}

// ---- The guard ---------------------------------------------------------------------------------

void TACRJournalGuard::Attach(TACRTableCursor &Cursor) {
  if (FCursor || Cursor.Journal) return;
  FCursor = &Cursor;
  Cursor.Journal = &FJournal;
}

void TACRJournalGuard::Commit() {
  if (!FCursor) return;
  FJournal.CheckKeysAtEnd(FCursor->SessionID);
  FCursor->Journal = nullptr;
  FCursor = nullptr;
  FJournal.Commit();
}

void TACRJournalGuard::Undo() noexcept {
  if (!FCursor) return;
  FCursor->Journal = nullptr;
  FCursor = nullptr;
  FJournal.Undo();
}
