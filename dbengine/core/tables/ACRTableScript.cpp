// Writes the SQL text that recreates a table: its DDL, its indexes and, optionally, its rows,
// with names bracketed on request so that the script reads back whatever they hold.
#include "dbengine/core/tables/ACRTableScript.h"

#include <charconv>
#include <cstring>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/core/values/ACRVariant.h"

namespace {

const char *CRLF = "\r\n";

// Wraps the text in single quotes and doubles each embedded quote, so O'Brien becomes 'O''Brien'.
std::string Quoted(const std::string &S) {
  std::string R = "'";
  for (char C : S) {
    R += C;
    if (C == '\'') R += '\'';
  }
  return R + "'";
}

// std::to_chars without a format gives the shortest text that reads back to the same double, so
// 0.1 is written as "0.1" rather than a long expansion.
std::string Number(double V) {
  char B[64];
  const auto R = std::to_chars(B, B + sizeof B, V);
  return std::string(B, R.ptr);
}

// A value of the given storage type at Data, as script text.
std::string ValueText(TACRBaseFieldType Type, const void *Data, int32_t Size) {
  // Integer types are printed directly and floating types go through Number, both unquoted; every
  // other type is rendered by TACRVariant below.
  switch (Type) {
  case bftInt8: return std::to_string(ACRLoad<int8_t>(Data));
  case bftInt16: return std::to_string(ACRLoad<int16_t>(Data));
  case bftInt32: return std::to_string(ACRLoad<int32_t>(Data));
  case bftInt64: return std::to_string(ACRLoad<int64_t>(Data));
  case bftUInt8: return std::to_string(ACRLoad<uint8_t>(Data));
  case bftUInt16: return std::to_string(ACRLoad<uint16_t>(Data));
  case bftUInt32: return std::to_string(ACRLoad<uint32_t>(Data));
  case bftSingle: return Number(ACRLoad<float>(Data));
  case bftDouble:
  case bftCurrency: return Number(ACRLoad<double>(Data));
  // The extended value is narrowed to double first, so any digits beyond double precision are lost
  // in the script.
  case bftExtended: return Number(static_cast<double>(LoadExtended(Data)));
  default: break;
  }
  TACRVariant V;
  V.SetData(Data, Size, 1, Type);
  const std::string S = V.GetAsString();
  // Only text and date-time values are quoted; anything else the variant renders is emitted as
  // bare text.
  if (IsTextBaseType(Type) || IsDateTimeBaseType(Type)) return Quoted(S);
  return S;
}

std::string VariantText(const TACRVariant &V) {
  // A NULL variant becomes the literal NULL instead of being rendered through ValueText.
  if (V.IsNull()) return "NULL";
  return ValueText(V.DataType(), V.Data(), V.DataSize());
}

// Codes 1 to 4 have their own action names; 0 and any other value read back as RESTRICT.
std::string ActionText(uint8_t A) {
  switch (A) {
  case 1: return "CASCADE";
  case 2: return "SET NULL";
  case 3: return "SET DEFAULT";
  case 4: return "NO ACTION";
  default: return "RESTRICT";
  }
}

} // namespace

void GenerateScript(TACRTableData &Table, TACRTableCursor &Cursor, bool InMemory, bool IncludeCreate,
                    bool IncludeDropTable, std::string &Out, bool BracketNames, bool IncludeBLOBValues,
                    bool IncludeData, bool IncludeDropIndex, bool IncludeCreateIndex) {
  // With BracketNames, each closing bracket inside the name is doubled, so a]b becomes [a]]b];
  // without it the name is emitted as it stands.
  auto Name = [&](const std::string &N) {
    if (!BracketNames) return N;
    std::string R = "[";
    for (char C : N) {
      R += C;
      if (C == ']') R += ']';
    }
    return R + "]";
  };
  // The MEMORY prefix is part of T, so it also appears in DROP TABLE, DROP INDEX and INSERT
  // statements.
  const std::string T = (InMemory ? "MEMORY " : "") + Name(Table.TableName());
  TACRFieldDefs &Fields = *Table.GetFieldDefs();
  TACRIndexDefs &Indexes = Table.IndexManager()->IndexDefs();
  TACRConstraintDefs &Cons = Table.ConstraintManager()->ConstraintDefs();
  // Joins the index columns with Sep, each followed by DESC and NOCASE where set; used for the
  // primary key clause.
  auto KeyColumns = [&](const TACRIndexDef &D, const std::string &Sep) {
    std::string R;
    for (size_t I = 0; I < D.Columns.size(); ++I) {
      const TACRIndexColumn &C = *D.Columns[I];
      R += (I ? Sep : std::string()) + Name(C.Name) + (C.Descending ? " DESC" : "") +
           (C.CaseInsensitive ? " NOCASE" : "");
    }
    return R;
  };
  std::string S;
  // DROP TABLE is written only when the CREATE TABLE follows it.
  if (IncludeCreate && IncludeDropTable) S += "DROP TABLE " + T + " CASCADE;" + CRLF;
  if (IncludeCreate) {
    S += "CREATE TABLE " + T + " (" + CRLF;
    for (int32_t I = 0; I < Fields.GetCount(); ++I) {
      const TACRFieldDef &F = *Fields.GetFieldDef(I);
      if (I) S += std::string(",") + CRLF;
      S += "\t" + Name(F.Name) + " ";
      // The sequence's current value is written as INITIALVALUE, so a recreated table continues
      // the numbering; a minimum of 0 reads as NOMINVALUE and INT64_MAX as NOMAXVALUE.
      if (IsAutoIncAdvFieldType(F.AdvType)) {
        S += " AUTOINC (" + AdvFieldTypeName(F.AdvType) + " INITIALVALUE " + std::to_string(F.AutoIncCurrentValue) +
             " INCREMENT " + std::to_string(F.AutoIncIncrement) + " " +
             (F.AutoIncMinValue == 0 ? std::string("NOMINVALUE") : "MINVALUE " + std::to_string(F.AutoIncMinValue)) +
             " " +
             (F.AutoIncMaxValue == INT64_MAX ? std::string("NOMAXVALUE")
                                             : "MAXVALUE " + std::to_string(F.AutoIncMaxValue)) +
             " " + (F.AutoIncCycle ? "CYCLED" : "NOCYCLED") + ")";
      } else {
        S += AdvFieldTypeName(F.AdvType);
        // A length is given only for string and bytes types; other types carry their size in the
        // type name.
        if (IsStringAdvFieldType(F.AdvType) || IsBytesAdvFieldType(F.AdvType)) S += " (" + std::to_string(F.Size) + ")";
      }
      if (IsBLOBBaseType(F.BaseType))
        S += " BLOBBLOCKSIZE " + std::to_string(F.BLOBBlockSize) + " BLOBCOMPRESSIONALGORITHM " +
             CompressionAlgorithmToName(F.BLOBCompressionAlgorithm) + " BLOBCOMPRESSIONMODE " +
             std::to_string(F.BLOBCompressionMode);
      // AutoInc columns never get a DEFAULT clause, and a NULL default is omitted rather than
      // written.
      if (!IsAutoIncAdvFieldType(F.AdvType) && F.DefaultValue && !F.DefaultValue->IsNull())
        S += " DEFAULT " + VariantText(*F.DefaultValue);
      // Every constraint is scanned for each column; NOT NULL and check constraints whose
      // upper-cased column name matches are written inline, while foreign keys are written after
      // the columns.
      for (int32_t K = 0; K < Cons.GetCount(); ++K) {
        const TACRConstraintDef &C = *Cons.GetConstraintDef(K);
        if (C.ConstraintType != ctNotNull && C.ConstraintType != ctCheck) continue;
        const auto &N = static_cast<const TACRConstraintDefNotNull &>(C);
        if (ACRUpperName(N.Pairs[2].Name) != ACRUpperName(F.Name)) continue;
        if (C.ConstraintType == ctNotNull) {
          S += " NOT NULL";
        } else {
          const auto &Ck = static_cast<const TACRConstraintDefCheck &>(C);
          if (Ck.MinValue && !Ck.MinValue->IsNull()) S += " MINVALUE " + VariantText(*Ck.MinValue);
          if (Ck.MaxValue && !Ck.MaxValue->IsNull()) S += " MAXVALUE " + VariantText(*Ck.MaxValue);
        }
      }
    }
    // The primary key goes inside CREATE TABLE, which is why the index loop below skips the
    // primary index.
    if (const TACRIndexDef *PK = Indexes.FindPrimaryIndex())
      S += std::string(",") + CRLF + "PRIMARY KEY " + Name(PK->Name) + " (" + KeyColumns(*PK, ", ") + ")";
    for (int32_t K = 0; K < Cons.GetCount(); ++K) {
      const TACRConstraintDef &C = *Cons.GetConstraintDef(K);
      if (C.ConstraintType != ctForeignKey) continue;
      const auto &FK = static_cast<const TACRConstraintDefForeignKey &>(C);
      std::string Cols;
      for (size_t I = 0; I < FK.Columns.size(); ++I) Cols += (I ? ", " : "") + Name(FK.Columns[I].Name);
      S += std::string(",") + CRLF + "FOREIGN KEY " + Name(FK.Name) + " (" + Cols + ") REFERENCES " +
           Name(FK.Table.Name) + " " +
           (FK.Match == fkmFull      ? "MATCH FULL "
            : FK.Match == fkmPartial ? "MATCH PARTIAL "
                                     : "") +
           "ON DELETE " + ActionText(FK.OnDelete) + " ON UPDATE " + ActionText(FK.OnUpdate) + " ";
    }
    S += std::string(CRLF) + ");" + CRLF;
  }
  // Index statements depend only on IncludeCreateIndex, so they can be scripted without the CREATE
  // TABLE.
  if (IncludeCreateIndex) {
    for (int32_t I = 0; I < Indexes.GetCount(); ++I) {
      const TACRIndexDef &D = *Indexes.GetIndexDef(I);
      if (D.Primary) continue;
      // The index name is qualified by the table name.
      if (IncludeDropIndex) S += "DROP INDEX " + T + "." + Name(D.Name) + ";" + CRLF;
      std::string Cols;
      for (size_t K = 0; K < D.Columns.size(); ++K) {
        const TACRIndexColumn &C = *D.Columns[K];
        Cols += (K ? std::string(",") + CRLF : std::string()) + "\t" + Name(C.Name) + (C.Descending ? " DESC" : "") +
                (C.CaseInsensitive ? " NOCASE" : "");
      }
      // Each index column is written on its own tab-indented line.
      S += "CREATE " + std::string(D.Unique ? "UNIQUE " : "") + "INDEX " + Name(D.Name) + " ON " + T + " (" + CRLF +
           Cols + CRLF + ");" + CRLF;
    }
  }
  if (IncludeData) {
    // The cursor's position and record buffer are saved here and restored on both the normal and
    // the exception path, so the caller's cursor is left where it stood.
    const TACRCursorPosition Saved{static_cast<uint8_t>(Cursor.Bof), static_cast<uint8_t>(Cursor.Eof),
                                   Cursor.CurrentRecordID};
    const std::vector<uint8_t> SavedBuffer = Cursor.RecordBuffer;
    bool HasBLOB = false;
    std::string ColumnList;
    for (int32_t I = 0; I < Fields.GetCount(); ++I) {
      const TACRFieldDef &F = *Fields.GetFieldDef(I);
      if (IsBLOBBaseType(F.BaseType)) {
        HasBLOB = true;
        if (!IncludeBLOBValues) continue;
      }
      ColumnList += (ColumnList.empty() ? "" : ", ") + Name(F.Name);
    }
    // An explicit column list is written only when BLOB columns are left out; otherwise the VALUES
    // list covers every column in definition order.
    const std::string Columns = HasBLOB && !IncludeBLOBValues ? "(" + ColumnList + ") " : "";
    // The buffer is sized for a full record, and Bof makes the first grmNext read the first record
    // the cursor can see.
    Cursor.RecordBuffer.assign(static_cast<size_t>(Fields.RecordMemorySize()), 0);
    Cursor.Bof = true;
    Cursor.Eof = false;
    try {
      // GetRecord follows the cursor's index and restrictions, so the rows come in the cursor's
      // order and only the rows it sees are scripted.
      while (Table.GetRecord(Cursor, grmNext) == grrOK) {
        std::string Values;
        for (int32_t I = 0; I < Fields.GetCount(); ++I) {
          const TACRFieldDef &F = *Fields.GetFieldDef(I);
          const bool Blob = IsBLOBBaseType(F.BaseType);
          if (Blob && !IncludeBLOBValues) continue;
          std::string V;
          // NULL is checked before the BLOB case, so a NULL BLOB never reaches ReadBLOBBytes.
          if (IsFieldNull(Cursor.Record(), I)) V = "NULL";
          else if (Blob) {
            const std::string B = Table.ReadBLOBBytes(Cursor.Record(), I);
            // An empty BLOB is written as NULL; otherwise its bytes go in as MIME64 text wrapped
            // in TOBLOB.
            V = B.empty() ? "NULL"
                          : "TOBLOB ('" + BufferToMIME64(B.data(), static_cast<int32_t>(B.size())) + "',MIME64)";
          } else {
            V = ValueText(F.BaseType, Cursor.Record() + F.MemoryOffset, F.MemorySize);
          }
          Values += (Values.empty() ? std::string() : std::string(",") + CRLF) + "\t" + V;
        }
        S += "INSERT INTO " + T + " " + Columns + "VALUES (" + CRLF + Values + CRLF + ");" + CRLF;
      }
    } catch (...) {
      // Puts the cursor back as it was before rethrowing, so a failed read leaves the cursor
      // unchanged.
      Cursor.RecordBuffer = SavedBuffer;
      Cursor.Bof = Saved.Bof;
      Cursor.Eof = Saved.Eof;
      Cursor.CurrentRecordID = Saved.RecordID;
      throw;
    }
    Cursor.RecordBuffer = SavedBuffer;
    Cursor.Bof = Saved.Bof;
    Cursor.Eof = Saved.Eof;
    Cursor.CurrentRecordID = Saved.RecordID;
  }
  // Out is assigned only here, so if anything above throws, Out keeps its earlier contents.
  Out = S;
}
