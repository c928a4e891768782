// The parts of a cursor that do not depend on the engine behind it: field data in a record
// buffer, renamed fields, the current index name and saved positions.
#include "dbengine/core/tables/ACRCursor.h"

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"

TACRCursor::TACRCursor() = default;
TACRCursor::~TACRCursor() = default;

void TACRCursor::RenameField(const std::string &OldName, const std::string &NewName) {
  // Works on the cursor's own definitions. Renaming a field to its own name finds that field as
  // NewName and raises 30346.
  TACRFieldDef *F = FieldDefs.FindFieldDef(OldName);
  if (!F) RaiseACRFmt(30345, {OldName}, "Field '%s' not found");
  if (FieldDefs.FindFieldDef(NewName))
    RaiseACRFmt(30346, {OldName, NewName}, "Cannot rename field '%s'. Field '%s' already exists");
  // Duplicates are checked against the full new name, but only its first 255 characters are
  // stored.
  F->Name = NewName.substr(0, 255);
}

void TACRCursor::SetCurrentIndexName(const std::string &Name) {
  // The name is kept even when no index has it; the id then becomes -1, and HasCurrentIndex
  // reports false.
  IndexName = Name;
  const TACRIndexDef *D = IndexDefs.FindIndexDef(Name);
  IndexID = D ? D->ObjectID : -1;
}

bool TACRCursor::GetFieldData(int32_t N, void *Destination, const uint8_t *Buffer) {
  if (N < 0 || N >= VisibleFieldDefs.GetCount())
    RaiseACRFmt(10005, {N, VisibleFieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  // N counts visible fields, and VisiblePhysical maps it to the physical field number that the
  // record layout in FieldDefs uses.
  return GetRecordFieldData(VisiblePhysical[static_cast<size_t>(N)], FieldDefs, Destination, Buffer);
}

void TACRCursor::SetFieldData(int32_t N, const void *Source, uint8_t *Buffer) {
  if (N < 0 || N >= VisibleFieldDefs.GetCount())
    RaiseACRFmt(10006, {N, VisibleFieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  SetRecordFieldData(VisiblePhysical[static_cast<size_t>(N)], FieldDefs, Source, Buffer);
}

TACRCursorPosition TACRCursor::AllocPosition() const {
  // The flags are kept as 0 or 1 bytes beside the current record id.
  return TACRCursorPosition{static_cast<uint8_t>(Bof), static_cast<uint8_t>(Eof), CurrentRecordID};
}

void TACRCursor::GotoPosition(const TACRCursorPosition &P) {
  // Restores the flags and record id only; the record buffer is not read again.
  Bof = P.Bof != 0;
  Eof = P.Eof != 0;
  CurrentRecordID = P.RecordID;
}
