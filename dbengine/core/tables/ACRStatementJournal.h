#pragma once
// The statement journal, the rows a statement or a row edit changed, put back in the opposite
// order when it fails; and the guard that keeps one for the writes through a cursor.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/core/values/ACRTypes.h"

class TACRConstraintDefForeignKey;
class TACRTableCursor;
class TACRTableData;

// Every row a statement or a row edit changes, in any table, in the order changed: rows inserted,
// rows updated (the bytes that changed, as they were) and rows deleted (the whole stored row, in
// its place). Undo puts them back, the latest first, running no foreign-key action and no check:
// every state passed through on the way back is one the tables had, so nothing is refused. The
// BLOB blocks the changes let go are kept until the journal ends, so that a row put back has its
// BLOBs; Commit (or the end of the journal) frees them. The rows whose foreign key is checked at
// the end of the statement are noted too (CheckAtEnd).
class TACRStatementJournal {
public:
  TACRStatementJournal() = default;
  ~TACRStatementJournal() { Commit(); }
  TACRStatementJournal(const TACRStatementJournal &) = delete;
  TACRStatementJournal &operator=(const TACRStatementJournal &) = delete;

  void Inserted(TACRTableData &Table, const TACRRecordID &ID);
  // Row ID was Old and is now New (Size bytes each): the bytes that differ are kept.
  void Updated(TACRTableData &Table, const TACRRecordID &ID, const uint8_t *Old, const uint8_t *New, size_t Size);
  // Row ID (Size bytes) is about to be deleted.
  void Deleting(TACRTableData &Table, const TACRRecordID &ID, const uint8_t *Row, size_t Size);
  // A BLOB block of Table that a change lets go: freed at Commit, kept by Undo.
  void KeepBLOB(TACRTableData &Table, uint32_t Handle);
  // Row ID of Table is checked against its foreign key Key when the statement ends: a row a
  // delete's SET DEFAULT gave its default key (the statement may delete that key's row later), or
  // a row an update under NO ACTION set to name the key it leaves (a later row may take it).
  void CheckAtEnd(TACRTableData &Table, const TACRRecordID &ID, const TACRConstraintDefForeignKey &Key);
  // Raises 11420 for the first row noted by CheckAtEnd that is still there and whose key names no
  // row now.
  void CheckKeysAtEnd(int32_t SessionID) const;
  // Puts every noted row back, the latest first, and forgets them; a failure here is passed over
  // (the error that made the statement fail is the one reported).
  void Undo() noexcept;
  // The changes stay: the BLOB blocks they let go are freed and the notes forgotten.
  void Commit() noexcept;
  // The blocks of the largest size this thread's journals took from the heap so far (not those
  // taken again from the blocks an earlier journal let go).
  static int64_t LargestBlocksAllocated();

private:
  enum : uint8_t { jeInsert, jeUpdate, jeDelete };
  // Puts the note of body Body (Size bytes) and its tail after the others.
  void Close(TACRTableData &Table, const TACRRecordID &ID, uint8_t Kind, const uint8_t *Body, size_t Size);
  // NoteSize bytes after the notes, in a new block when the last has too few.
  uint8_t *Room(size_t NoteSize);
  void Forget() noexcept;
  // The notes lie one after another in blocks that are never moved or grown (a long statement
  // copies no notes as they grow): each note is its body then its tail (body size, table, kind,
  // row id), so that they are read back from the end.
  struct TBlock {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0, Used = 0;
  };
  struct TCheckedAtEnd {
    TACRTableData *Table;
    TACRRecordID ID;
    const TACRConstraintDefForeignKey *Key;
  };
  std::vector<TBlock> FBlocks;
  std::vector<uint8_t> FNote; // an update's body while it is made
  std::vector<TACRTableData *> FTables;
  std::vector<std::pair<TACRTableData *, uint32_t>> FKeptBLOBs;
  std::vector<TCheckedAtEnd> FCheckedAtEnd;
};

// Keeps a journal for the writes through a cursor that notes them in none: from Attach on they
// are noted here, and the guard puts every one back when it ends without Commit (an error on the
// way). A cursor that has a journal already keeps it: its caller's guard decides, and this one
// does nothing. The cursor must outlive the guard's Commit or Undo.
class TACRJournalGuard {
public:
  TACRJournalGuard() = default;
  explicit TACRJournalGuard(TACRTableCursor &Cursor) { Attach(Cursor); }
  ~TACRJournalGuard() { Undo(); }
  TACRJournalGuard(const TACRJournalGuard &) = delete;
  TACRJournalGuard &operator=(const TACRJournalGuard &) = delete;

  void Attach(TACRTableCursor &Cursor);
  // Whether the writes are noted in this guard's journal.
  bool Owns() const { return FCursor != nullptr; }
  // The end of the statement: the rows noted for it are checked (an error leaves the guard open,
  // so that its end puts every row back), then the changes stay and the cursor notes no more.
  void Commit();
  // Puts every noted row back now; the cursor notes no more.
  void Undo() noexcept;

private:
  TACRTableCursor *FCursor = nullptr;
  TACRStatementJournal FJournal;
};
