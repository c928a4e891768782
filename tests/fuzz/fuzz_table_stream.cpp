// Table streams on arbitrary bytes: a load either takes over a sound table (which can then be
// read, changed and saved) or fails with an engine error and leaves the previous table as it
// was, never reading or writing outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  TACRMemoryDatabaseData Database;
  TACRTableCursor Cursor;
  Cursor.TableName = "previous";
  auto *Table = static_cast<TACRMemoryTableData *>(Database.GetTableData(Cursor));
  {
    TACRFieldDefs F;
    TACRFieldDef *D = F.AddFieldDef();
    D->Name = "a";
    D->SetFieldType(aftInteger, 0);
    Table->CreateTable(Cursor, F, TACRIndexDefs(), TACRConstraintDefs());
  }
  TMemoryStream Before;
  Table->SaveToStream(Before, caNone, 0, TACRPlainSizeField{0});

  TReadOnlyMemoryStream In(Data, Size);
  bool Loaded = false;
  try {
    Table->LoadFromStream(In);
    Loaded = true;
  } catch (const Exception &) {
  }
  if (!Loaded) {
    TMemoryStream After;
    Table->SaveToStream(After, caNone, 0, TACRPlainSizeField{0});
    if (After.View() != Before.View()) __builtin_trap();
    return 0;
  }
  try {
    // Walk every row, add one through every index, and save the result again.
    TACRFieldDefs &F = *Table->GetFieldDefs();
    std::string Rec(static_cast<size_t>(F.RecordMemorySize()), '\0');
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = reinterpret_cast<uint8_t *>(Rec.data());
    for (Table->GetRecordManager()->GetRecord(R); R.GetRecordResult == grrOK; Table->GetRecordManager()->GetRecord(R)) {
    }
    Cursor.RecordBuffer.assign(Rec.begin(), Rec.end());
    for (int32_t I = 0; I < F.GetCount(); ++I) SetFieldNull(Cursor.Record(), I, true);
    Table->ApplyFieldDefaults(Cursor, Cursor.Record(), true);
    Table->InsertRecord(Cursor);
    TMemoryStream Out;
    Table->SaveToStream(Out, caNone, 0, TACRPlainSizeField{0});
  } catch (const Exception &) {
  }
  return 0;
}
