// The statement base, queries (parsed only), INSERT, UPDATE and DELETE on one live table.
#include "dbengine/sql/ACRSQLStatements.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dbengine/core/base/ACRConst.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "platform/rtl/Format.h"

namespace {
const char *kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
const char *kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
const char *kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
} // namespace

// ---------------------------------------------------------------------------------------------
// TACRSQLCommand

TACRSQLCommand::TACRSQLCommand(TACRLexer &Lexer, TACRSQLDataSet &Query) : FLexer(Lexer), FQuery(Query) { SyncToken(); }
TACRSQLCommand::~TACRSQLCommand() = default;

bool TACRSQLCommand::SyncToken() {
  // A token once read never changes within its command.
  if (FHasToken && FTokenPos == FLexer.GetTokenPosition() && FTokenCommand == FLexer.CommandNumber()) return true;
  FHasToken = FLexer.GetCurrentToken(FToken);
  if (!FHasToken) FToken = TToken();
  FTokenCommand = FLexer.CommandNumber();
  FTokenPos = FLexer.GetTokenPosition();
  return FHasToken;
}

bool TACRSQLCommand::NextToken() {
  FHasToken = FLexer.GetNextToken(FToken);
  if (!FHasToken) FToken = TToken();
  FTokenCommand = FLexer.CommandNumber();
  FTokenPos = FLexer.GetTokenPosition();
  return FHasToken;
}

void TACRSQLCommand::RaiseEnd(int32_t Code) {
  int32_t Line = 0, Col = 0;
  if (!FLexer.Command().Tokens.empty()) {
    const TToken &Last =
        FLexer.Command()
            .Tokens[static_cast<size_t>(FLexer.Command().NumTokens > 0 ? FLexer.Command().NumTokens - 1 : 0)];
    Line = Last.LineNum;
    Col = Last.ColumnNum;
  }
  RaiseACRFmt(Code, {Line, Col}, kUnexpectedEnd);
}

void TACRSQLCommand::RaiseToken(int32_t Code, const char *Message) {
  if (!FHasToken) RaiseEnd(30161);
  RaiseACRFmt(Code, {FToken.Text, FToken.LineNum, FToken.ColumnNum}, Message);
}

void TACRSQLCommand::RaiseNestingTooDeep() {
  if (!FHasToken) RaiseEnd(30161);
  RaiseACRFmt(30374, {FToken.LineNum, FToken.ColumnNum}, "Query nesting too deep at line %d, column %d");
}

void TACRSQLCommand::RaiseTokenExpected(int32_t Code, const std::string &Expected) {
  if (!FHasToken) RaiseEnd(30161);
  RaiseACRFmt(Code, {Expected, FToken.Text, FToken.LineNum, FToken.ColumnNum}, kTokenExpected);
}

void TACRSQLCommand::NextTokenExpect(std::initializer_list<TTokenType> Kinds, int32_t Code, const char *Message) {
  if (!NextToken()) {
    if (Code == -1) return;
    RaiseEnd(30161);
  }
  if (Kinds.size() == 0 || Code == -1) return;
  for (TTokenType K : Kinds)
    if (FToken.TokenType == K) return;
  RaiseToken(Code, Message);
}

bool TACRSQLCommand::IsOtherWord(std::string_view Word) const {
  if (!FHasToken || (FToken.TokenType != tktReservedWord && FToken.TokenType != tktString)) return false;
  return SQLWordIs(FToken.Text, Word);
}

void TACRSQLCommand::CheckEnd(int32_t Code) {
  if (FHasToken) RaiseToken(Code, kUnexpectedToken);
}

void TACRSQLCommand::RefusePassword() {
  RaiseACRFmt(30377, {FToken.LineNum, FToken.ColumnNum}, "PASSWORD clauses are not supported (line %d, column %d)");
}

void RefuseIntoOutsideASelect(const char *Where) {
  RaiseACRFmt(30390, {std::string(Where)}, "INTO is allowed only in a single SELECT, not in %s");
}

void TACRSQLCommand::ParseNameList(std::vector<std::string> &List) {
  auto IsName = [&] { return IsKind(tktString) || IsKind(tktQuotedString) || IsKind(tktBracketedString); };
  if (!IsName()) RaiseToken(10408, "Field name expected, but '%s' found at line %d, column %d");
  List.push_back(FToken.Text);
  NextToken();
  while (IsKind(tktComma)) {
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString}, 10406, kUnexpectedToken);
    if (!IsName()) RaiseToken(10407, "Field name expected, but '%s' found at line %d, column %d");
    List.push_back(FToken.Text);
    NextToken();
  }
}

void TACRSQLCommand::ParseMemoryTarget(int32_t Code) {
  if (!IsWord("MEMORY")) return;
  InMemoryTarget = true;
  NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, Code,
                  "Table name expected, but '%s' found at line %d, column %d");
}

std::unique_ptr<TACRSQLExpression> TACRSQLCommand::ParseValue(int32_t Code, const char *Message) {
  auto E = NewExpression();
  // The place of the token the value starts at (FToken is the lexer's token there); the token
  // is copied only for the error.
  const bool Started = FHasToken;
  const int32_t StartPos = FTokenPos;
  E->ParseValueExpression(FLexer);
  SyncToken();
  if (E->IsEmpty()) {
    const TToken *At = Started ? FLexer.PeekAt(StartPos) : nullptr;
    const TToken Start = At ? *At : TToken();
    RaiseACRFmt(Code, {Start.Text, Start.LineNum, Start.ColumnNum}, Message);
  }
  return E;
}

std::unique_ptr<TACRSQLExpression> TACRSQLCommand::NewExpression() const {
  auto E = std::make_unique<TACRSQLExpression>();
  E->InMemory = FQuery.InMemory();
  E->DatabaseName = FQuery.DatabaseName();
  E->SessionName = FQuery.SessionName();
  E->Params = FQuery.SQLParams();
  E->Environment = &StatementExprEnvironment();
  return E;
}

std::unique_ptr<TACRTable> TACRSQLCommand::NewTable(const std::string &TableName, bool InMemory) const {
  auto T = std::make_unique<TACRTable>();
  T->SetSessionName(FQuery.SessionName());
  T->SetDatabaseName(FQuery.DatabaseName());
  T->SetTableName(TableName);
  T->SetInMemory(InMemory);
  return T;
}

// ---------------------------------------------------------------------------------------------
// INSERT

void TACRSQLInsert::Parse() {
  if (!FHasToken) RaiseACR(30204, "Blank SQL command");
  if (!NextToken()) RaiseEnd(30205);
  if (!IsWord("INTO")) RaiseTokenExpected(30206, "INTO");
  NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30207,
                  "Table name expected, but '%s' found at line %d, column %d");
  ParseMemoryTarget(30208);
  TableName = FToken.Text;
  if (!NextToken()) return; // INSERT INTO t: one row of defaults
  if (IsWord("PASSWORD")) RefusePassword();
  if (IsKind(tktLeftParenthesis)) {
    for (;;) {
      NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 2156,
                      "Field name expected, but '%s' found at line %d, column %d");
      ColumnNames.push_back(FToken.Text);
      NextTokenExpect({tktRightParenthesis, tktComma}, 30212,
                      "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      if (IsKind(tktRightParenthesis)) break;
    }
    if (!NextToken()) RaiseEnd(30213);
  }
  if (IsWord("VALUES")) {
    NextTokenExpect({tktLeftParenthesis}, 30214, "'(' symbol expected, but '%s' found at line %d, column %d");
    Values.reserve(ColumnNames.empty() ? 8 : ColumnNames.size()); // room made once for a short row
    for (;;) {
      if (!NextToken()) RaiseEnd(30203);
      Values.push_back(ParseValue());
      // The values are separated by commas and closed by ")".
      if (IsKind(tktRightParenthesis)) break;
      if (!IsKind(tktComma)) {
        if (!FHasToken) RaiseEnd(30203);
        RaiseACRFmt(30212, {FToken.Text, FToken.LineNum, FToken.ColumnNum},
                    "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      }
    }
    NextToken();
  } else if (IsWord("SELECT")) {
    Select = std::make_unique<TACRSQLSelect>(FLexer, FQuery);
    Select->Parse();
    SyncToken();
    if (!Select->IntoTable.empty()) RefuseIntoOutsideASelect("INSERT ... SELECT");
  }
  CheckEnd();
  if (!ColumnNames.empty() && !Values.empty() && ColumnNames.size() != Values.size())
    RaiseACRFmt(30379, {static_cast<int>(ColumnNames.size()), static_cast<int>(Values.size())},
                "INSERT names %d columns but gives %d values");
}

namespace {
// Field number of a name in the table's cursor (the numbers values are written with).
int32_t CursorFieldNo(TACRTable &Table, const std::string &Name) {
  TACRCursorFieldSource S(*Table.Cursor());
  const int32_t No = S.FindField(Name);
  if (No < 0) RaiseACRFmt(30259, {Name}, "Field '%s' not found");
  return No;
}

// Declared types whose values the dataset's field copy (CopyDataSet) stores unchanged between two
// columns of the same type and size (texts: an empty one becomes NULL), so that a copy record to
// record gives the same rows.
bool StoredUnchangedByFieldCopy(TACRAdvFieldType T) {
  switch (T) {
  case aftChar:
  case aftVarchar:
  case aftWideChar:
  case aftWideVarchar:
  case aftShortInt:
  case aftSmallInt:
  case aftInteger:
  case aftLargeInt:
  case aftByte:
  case aftWord:
  case aftCardinal:
  case aftDouble:
  case aftBoolean: return true;
  default: return false;
  }
}

// The field pairs of a copy by name (source visible number, target physical number), as
// CopyDataSet pairs them; false when a pair needs the dataset's field conversion.
bool DirectPairsByName(TACRTable &Source, TACRTable &Target, std::vector<std::pair<int32_t, int32_t>> &Pairs) {
  TACRLocalCursor *SC = Source.EngineCursor(), *TC = Target.EngineCursor();
  if (!SC || !TC) return false;
  for (int32_t I = 0; I < Source.FieldCount(); ++I) {
    TField &S = Source.Fields(I);
    const int32_t J = Target.FieldDefs().IndexOf(S.FieldName);
    if (J < 0) continue;
    TField *D = Target.FindField(Target.FieldDefs().Items(J).Name);
    if (!D) continue;
    if (S.FieldKind != fkData || D->FieldKind != fkData) return false;
    const int32_t SV = S.FieldNo - 1, DV = D->FieldNo - 1;
    if (SV < 0 || SV >= SC->VisibleFieldDefs.GetCount() || DV < 0 || DV >= TC->VisibleFieldDefs.GetCount() ||
        static_cast<size_t>(DV) >= TC->VisiblePhysical.size())
      return false;
    const TACRFieldDef &SD = *SC->VisibleFieldDefs.GetFieldDef(SV), &DD = *TC->VisibleFieldDefs.GetFieldDef(DV);
    if (SD.AdvType != DD.AdvType || SD.Size != DD.Size || !TACRFieldCopier::SameStorage(SD, DD) ||
        !StoredUnchangedByFieldCopy(SD.AdvType))
      return false;
    Pairs.emplace_back(SV, TC->VisiblePhysical[static_cast<size_t>(DV)]);
  }
  return true;
}

// The bookmark of a row of a table component.
TBookmark BookmarkOf(const TACRRecordID &Row) {
  TBookmark B(static_cast<size_t>(TACRRecordID::StoredSize) + 1, 0);
  Row.Store(B.data());
  return B;
}

// An insert or edit the table component has open is cancelled (the blocks its buffer holds are
// freed) before the statement's journal puts the rows back; a failure here is passed over, the
// error that made the statement fail being the one reported.
void CancelOpenEdit(TACRTable &Table) noexcept {
  try {
    if (Table.State() == dsInsert || Table.State() == dsEdit) Table.Cancel();
  } catch (...) {
  }
}

// CopyDataSet's copy by name for pairs that DirectPairsByName found, each row straight into the
// engine record; a refused row is reported in Log as CopyDataSet reports it and the copy goes on.
void CopyDirect(TACRTable &Source, TACRTable &Target, const std::vector<std::pair<int32_t, int32_t>> &Pairs,
                std::string &Log) {
  Log.clear();
  TACRFieldCopier Copier;
  Copier.EmptyTextAsNull = true;
  try {
    Source.First();
  } catch (const Exception &) {
    Log += "Cannot retrieve first record";
    return;
  }
  int64_t R = 1;
  while (!Source.Eof()) {
    uint8_t *Rec = Target.BeginDirectAppend();
    try {
      for (size_t K = 0; K < Pairs.size(); ++K)
        Copier.Copy(static_cast<int32_t>(K), Source, Pairs[K].first, Target, Pairs[K].second, Rec, false);
      Target.PostDirectAppend();
    } catch (const Exception &E) {
      Log += plat::Format("Error copying table. Record #%d was not imported due to error: %s\r\n", {R, E.Message()});
      Target.CancelDirectAppend();
    }
    ++R;
    try {
      Source.Next();
    } catch (const Exception &) {
      Log += "\r\n";
      Log += plat::Format("Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                          {R, R - 1});
      break;
    }
  }
  Target.EndDirectAppend();
}

// CopyDirect's copy into an empty table in one go: the rows go in as they come and each index is
// built once from its keys sorted (TACRTableData::AppendRecordsInBulk) instead of taking them
// one row at a time. Only where that leaves what the row by row copy leaves: a table without
// AutoInc columns (whose counter each begun row moves), a source whose row count is known and
// exact. False, the table left empty, when the table cannot take rows so or any row fails: the
// row by row copy then gives the rows' errors as it always does.
bool CopyDirectInBulk(TACRTable &Source, TACRTable &Target, const std::vector<std::pair<int32_t, int32_t>> &Pairs) {
  TACRLocalCursor *C = Target.EngineCursor();
  if (!C || C->FieldDefs.HasAutoInc || Target.RecordCount() != 0) return false;
  const int64_t Count = Source.RecordCount();
  if (Count <= 0 || Count > std::numeric_limits<int32_t>::max()) return false;
  TACRFieldCopier Copier;
  Copier.EmptyTextAsNull = true;
  const auto Size = static_cast<size_t>(C->RecordDataSize);
  bool Done = false, Begun = false;
  try {
    Source.First();
    Done = C->AppendRecordsInBulk(static_cast<int32_t>(Count), [&](int32_t I, uint8_t *Record) {
      if (Source.Eof()) throw Exception("Fewer rows than counted");
      uint8_t *R = Target.BeginDirectAppend();
      Begun = true;
      for (size_t K = 0; K < Pairs.size(); ++K)
        Copier.Copy(static_cast<int32_t>(K), Source, Pairs[K].first, Target, Pairs[K].second, R, false);
      std::memcpy(Record, R, Size);
      Source.Next();
      if (I + 1 == Count && !Source.Eof()) throw Exception("More rows than counted");
    });
  } catch (const std::exception &) {
    Done = false;
  }
  if (Begun) Target.CancelDirectAppend();
  if (Done) Target.EndDirectAppend();
  return Done;
}

// A value for a field of the table (a cursor field number), into the dataset's record or, with
// Record, into that record in the cursor's layout. A text longer than a text column is refused:
// the column would keep its first characters only.
void WriteValue(TACRTable &Table, int32_t FieldNo, const TACRVariant *Value, uint8_t *Record = nullptr) {
  if (!Value) RaiseACR(30359, "Value is Null");
  ACRCheckTextFits(*Table.Cursor()->FieldDefs.GetFieldDef(FieldNo), *Value);
  if (Record) Table.EngineCursor()->SetFieldValue(*Value, FieldNo, Record, true);
  else Table.WriteFieldValue(*Value, FieldNo, true);
}
} // namespace

void TACRSQLInsert::Execute(TACRSQLDataSet &DataSet, bool, bool &, bool) {
  RowsAffected = 0;
  if (Select) {
    ExecuteSelect(DataSet);
    return;
  }
  auto Table = NewTable(TableName, InMemoryTarget || DataSet.InMemory());
  Table->Open();
  try {
    Table->Insert();
    try {
      const bool ByName = !ColumnNames.empty();
      for (size_t I = 0; I < Values.size(); ++I) {
        int32_t No;
        if (ByName) {
          No = CursorFieldNo(*Table, ColumnNames[I]);
        } else {
          No = static_cast<int32_t>(I);
          if (No >= Table->FieldDefs().Count())
            RaiseACRFmt(30380, {static_cast<int>(Values.size()), Table->FieldDefs().Count()},
                        "INSERT gives %d values for a table of %d columns");
        }
        WriteValue(*Table, No, Values[I]->Evaluate(true));
      }
      Table->Post();
    } catch (...) {
      Table->Cancel();
      throw;
    }
  } catch (...) {
    Table->Close();
    throw;
  }
  Table->Close();
  RowsAffected = 1;
}

// INSERT ... SELECT: the result rows are copied into the table with fields matched by name
// (NULL values are not written, so defaults and AutoInc values apply). With a column list, the
// result's columns go by position into the listed columns, whose count must match.
void TACRSQLInsert::ExecuteSelect(TACRSQLDataSet &DataSet) {
  // The rows of another table read as they are come straight from it; others from a copy.
  std::unique_ptr<TACRAO> LiveSource;
  std::unique_ptr<TACRTable> Copied;
  TACRTable *Result = RunSelectBlockFor(*Select, TableName, LiveSource, Copied);
  auto Table = NewTable(TableName, InMemoryTarget || DataSet.InMemory());
  // Rows appended directly: the table makes room for the result's rows at once.
  const auto reserveRows = [&] {
    TACRLocalCursor *L = Table->EngineCursor();
    const int64_t Rows = Result->RecordCount();
    if (L && L->TableData() && Rows > 0 && Rows <= std::numeric_limits<int32_t>::max())
      L->TableData()->ReserveInsertRows(static_cast<int32_t>(Rows));
  };
  // Every row the statement adds is noted by the engine cursor of the table: a failure puts them
  // all back before the table closes, and the statement adds all rows or none.
  TACRJournalGuard Undo;
  try {
    Table->Open();
    if (TACRLocalCursor *L = Table->EngineCursor()) Undo.Attach(*L);
    const int64_t Before = Table->RecordCount();
    if (ColumnNames.empty()) {
      std::string Log;
      std::vector<std::pair<int32_t, int32_t>> Pairs;
      if (Table->CanAppendDirect() && !Table->OnProgress && Result->State() == dsBrowse &&
          DirectPairsByName(*Result, *Table, Pairs)) {
        if (Before != 0 || !CopyDirectInBulk(*Result, *Table, Pairs)) {
          reserveRows();
          CopyDirect(*Result, *Table, Pairs, Log);
        }
      } else {
        CopyDataSet(*Result, *Table, false, Log, toInsertSelect, nullptr);
      }
      // A value the table cannot hold, or a row it refuses, fails the whole statement.
      if (!Log.empty())
        RaiseACRFmt(11350, {TableName, Log}, "Error - INSERT from SELECT failed, table name = %s, error log: %s");
    } else {
      const int32_t Count = Result->FieldCount();
      if (static_cast<int32_t>(ColumnNames.size()) != Count)
        RaiseACRFmt(30379, {static_cast<int>(ColumnNames.size()), Count},
                    "INSERT names %d columns but gives %d values");
      std::vector<int32_t> Nos;
      for (const std::string &Name : ColumnNames) Nos.push_back(CursorFieldNo(*Table, Name));
      TACRVariant V;
      const bool Direct = Table->CanAppendDirect() && Result->EngineCursor();
      if (Direct) {
        // Record to record; other types are converted as WriteFieldValue converts them.
        reserveRows();
        TACRFieldCopier Copier;
        Copier.KeepValues = true;
        for (Result->First(); !Result->Eof(); Result->Next()) {
          uint8_t *Rec = Table->BeginDirectAppend();
          try {
            for (int32_t I = 0; I < Count; ++I)
              Copier.Copy(I, *Result, I, *Table, Nos[static_cast<size_t>(I)], Rec, false);
            Table->PostDirectAppend();
          } catch (...) {
            Table->CancelDirectAppend();
            Table->EndDirectAppend();
            throw;
          }
        }
        Table->EndDirectAppend();
      }
      for (Result->First(); !Direct && !Result->Eof(); Result->Next()) {
        Table->Insert();
        try {
          for (int32_t I = 0; I < Count; ++I) {
            Result->ReadFieldValue(V, I, true, false);
            if (V.IsNull()) continue;
            const int32_t No = Nos[static_cast<size_t>(I)];
            ACRCheckValueKept(*Table->Cursor()->FieldDefs.GetFieldDef(No), V);
            Table->WriteFieldValue(V, No, true);
          }
          Table->Post();
        } catch (...) {
          Table->Cancel();
          throw;
        }
      }
    }
    RowsAffected = static_cast<int32_t>(Table->RecordCount() - Before);
    Undo.Commit();
  } catch (...) {
    CancelOpenEdit(*Table);
    Undo.Undo();
    RowsAffected = 0;
    Table->Close();
    Result->Close();
    throw;
  }
  Table->Close();
  Result->Close();
}

// ---------------------------------------------------------------------------------------------
// UPDATE and DELETE

void TACRSQLTableRows::ParseTableAndWhere(int32_t TableCode) {
  if (!IsKind(tktString) && !IsKind(tktQuotedString) && !IsKind(tktBracketedString) && !IsKind(tktReservedWord))
    RaiseToken(TableCode, "Table name expected, but '%s' found at line %d, column %d");
  ParseMemoryTarget(TableCode);
  TableName = FToken.Text;
  NextToken();
}

void TACRSQLTableRows::ParseWhereAndEnd() {
  if (IsWord("WHERE")) {
    if (!NextToken()) RaiseEnd(30161);
    Where = NewExpression();
    Where->ParseCondition(FLexer);
    SyncToken();
  }
  CheckEnd();
}

template <class F>
void TACRSQLTableRows::WithLiveTable(TACRSQLDataSet &DataSet, F &&Fn) {
  auto Table = NewTable(TableName, InMemoryTarget || DataSet.InMemory());
  Table->Open();
  try {
    Fn(*Table);
  } catch (...) {
    Table->Close();
    throw;
  }
  Table->Close();
}

namespace {
// The names a sub-query of an UPDATE or DELETE may not read: the table's and its columns'.
std::shared_ptr<const TACRExprOuterScope> TableScope(const std::string &Name, TACRCursor &C) {
  auto S = std::make_shared<TACRExprOuterScope>();
  S->Tables.push_back(Name);
  for (int32_t I = 0; I < C.FieldDefs.GetCount(); ++I) S->Columns.push_back(C.FieldDefs.GetFieldDef(I)->Name);
  return S;
}

// Whether evaluating the node may read another table (a sub-query, LASTAUTOINC).
bool ReachesOtherTables(TACRExprNode *N) {
  if (!N) return false;
  if (N->AsSubQuery() || N->OperatorCode == opLastAutoInc) return true;
  for (int32_t I = 0; I < N->MemberCount(); ++I)
    if (ReachesOtherTables(N->Member(I))) return true;
  return false;
}
} // namespace

std::vector<TACRRecordID> TACRSQLTableRows::QualifyingRows(TACRTable &Table) {
  std::vector<TACRRecordID> Rows;
  TACRCursor *C = Table.Cursor();
  // The condition restricts the table's cursor as a SELECT's does: the search takes what the
  // indexes serve out of it (a key's equality, a range) and tests the rest on the stored rows.
  // The cursor is unrestricted again before any row changes.
  struct TRestriction {
    TACRTable &T;
    bool Set = false;
    ~TRestriction() {
      if (Set) T.SetSearchCondition(nullptr);
    }
  } Restriction{Table};
  if (Where && !Where->IsEmpty()) {
    Where->SetSubQueryScope(TableScope(TableName, *C));
    Where->BindToCursor(C);
    Table.SetSearchCondition(Where.get());
    Restriction.Set = true;
  }
  // The rows as the cursor steps through them, taken from the engine without reading them.
  if (TACRLocalCursor *L = Table.EngineCursor(); L && L->TableData()) return L->TableData()->CursorRecordIDs(*L);
  for (Table.First(); !Table.Eof(); Table.Next()) Rows.push_back(TACRRecordID::Load(Table.GetBookmark().data()));
  return Rows;
}

void TACRSQLUpdate::Parse() {
  if (!FHasToken) RaiseACR(30216, "Blank SQL command");
  NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30217,
                  "Table name expected, but '%s' found at line %d, column %d");
  ParseTableAndWhere(30218);
  if (IsWord("PASSWORD")) RefusePassword();
  if (!IsWord("SET")) RaiseTokenExpected(30220, "SET");
  if (!NextToken()) RaiseEnd(30161);
  for (;;) {
    ColumnNames.push_back(FToken.Text);
    const TToken Column = FToken;
    if (!NextToken())
      RaiseACRFmt(30221, {"=", Column.Text, Column.LineNum, Column.ColumnNum},
                  "Token '%s' expected, but '%s' found at line %d, column %d");
    if (FToken.Text != "=") RaiseTokenExpected(30221, "=");
    if (!NextToken()) RaiseEnd(30161);
    Values.push_back(ParseValue());
    if (!FHasToken || IsWord("WHERE")) break;
    if (!IsKind(tktComma)) RaiseTokenExpected(30222, ",");
    if (!NextToken()) RaiseEnd(30223);
  }
  ParseWhereAndEnd();
}

void TACRSQLUpdate::Execute(TACRSQLDataSet &DataSet, bool, bool &, bool) {
  RowsAffected = 0;
  WithLiveTable(DataSet, [&](TACRTable &Table) {
    std::vector<int32_t> Nos;
    for (const auto &N : ColumnNames) Nos.push_back(CursorFieldNo(Table, N));
    const std::vector<TACRRecordID> Rows = QualifyingRows(Table);
    TACRCursor *C = Table.Cursor();
    const auto Scope = TableScope(TableName, *C);
    for (auto &V : Values) {
      V->SetSubQueryScope(Scope);
      V->BindToCursor(C);
    }
    // All values of a row are computed from the row as it was before the change: with more than
    // one, each is copied before the next is computed.
    std::vector<TACRVariant> Copies(Values.size() > 1 ? Values.size() : 0);
    std::vector<const TACRVariant *> New(Values.size());
    auto Compute = [&](uint8_t *Record) {
      for (size_t I = 0; I < Values.size(); ++I) {
        Values[I]->SetRecordBuffer(Record);
        TACRVariant *R = Values[I]->Evaluate(true);
        if (!R) RaiseACR(30359, "Value is Null");
        if (Copies.empty()) New[I] = R;
        else Copies[I].Assign(*R), New[I] = &Copies[I];
      }
    };
    // Every row the statement and the actions of its rows change is noted by the engine cursor:
    // a row that cannot take its new values fails the statement, and every row changed before
    // gets its old values back, the latest change first (no action runs again).
    TACRJournalGuard Undo;
    if (TACRLocalCursor *L = Table.EngineCursor()) Undo.Attach(*L);
    // Rows changed straight in their store, of a table whose writes take no other table's lock,
    // with values that read no other table: the statement holds the table to its end (another
    // session sees all of its rows changed or none), its index pages committed once.
    std::optional<TACRMemoryTableData::TStatementHold> Hold;
    if (TACRLocalCursor *L = Table.EngineCursor(); L && Table.CanUpdateDirect()) {
      auto *Data = dynamic_cast<TACRMemoryTableData *>(L->TableData());
      if (Data && Data->HoldsWholeStatements() &&
          std::none_of(Values.begin(), Values.end(), [](const auto &V) { return ReachesOtherTables(V->Root.get()); }))
        Hold.emplace(*Data, L->SessionID);
    }
    try {
      if (Table.CanUpdateDirect()) {
        // Each row read into the engine cursor's buffer, changed there and stored; the journal
        // keeps the bytes that changed only.
        for (const TACRRecordID &ID : Rows) {
          uint8_t *Record = Table.BeginDirectUpdate(ID);
          if (!Record) RaiseACR(30381, "Cannot read the current row");
          Compute(Record);
          for (size_t I = 0; I < Nos.size(); ++I) WriteValue(Table, Nos[I], New[I], Record);
          Table.PostDirectUpdate();
          ++RowsAffected;
        }
        Table.EndDirectAppend();
      } else {
        std::vector<uint8_t> Record(static_cast<size_t>(C->RecordBufferSize));
        for (const TACRRecordID &ID : Rows) {
          Table.GotoBookmark(BookmarkOf(ID));
          if (!Table.GetCurrentRecord(Record.data())) RaiseACR(30381, "Cannot read the current row");
          Compute(Record.data());
          Table.Edit();
          try {
            for (size_t I = 0; I < Nos.size(); ++I) WriteValue(Table, Nos[I], New[I]);
            Table.Post();
          } catch (...) {
            Table.Cancel();
            throw;
          }
          ++RowsAffected;
        }
      }
      Undo.Commit();
      if (Hold) Hold->End();
    } catch (...) {
      CancelOpenEdit(Table);
      Undo.Undo();
      RowsAffected = 0;
      throw;
    }
  });
}

void TACRSQLDelete::Parse() {
  if (!NextToken()) RaiseEnd(30224);
  if (!IsWord("FROM")) RaiseTokenExpected(30184, "FROM");
  if (!NextToken()) RaiseEnd(30161);
  ParseTableAndWhere(30180);
  ParseWhereAndEnd();
}

void TACRSQLDelete::Execute(TACRSQLDataSet &DataSet, bool, bool &, bool) {
  RowsAffected = 0;
  WithLiveTable(DataSet, [&](TACRTable &Table) {
    // Without a condition, a table of the MEMORY database that needs no row to delete its rows
    // (no foreign key with a delete action on it) is emptied at once: its row store and index
    // trees are freed whole, and nothing can fail once that begins, so the statement stays whole.
    auto *Data =
        Table.EngineCursor() ? dynamic_cast<TACRMemoryTableData *>(Table.EngineCursor()->TableData()) : nullptr;
    if ((!Where || Where->IsEmpty()) && Data && Data->EmptiesAtOnce(*Table.EngineCursor())) {
      const int64_t Count = Table.RecordCount();
      Table.DeleteAllRecords();
      RowsAffected = static_cast<int32_t>(Count);
      return;
    }
    const std::vector<TACRRecordID> Rows = QualifyingRows(Table);
    TACRLocalCursor *L = Table.EngineCursor();
    TACRTableData *Stored = L ? L->TableData() : nullptr;
    // The rows go one by one, each with its actions. A row refused as it goes (a restricting key,
    // its own delete, a write an action makes), or a default key an action gave that names a row
    // the statement deleted after (checked at the end), fails the statement: every row it deleted
    // or changed before, in any table, is put back, and it deletes all its rows or none.
    TACRJournalGuard Undo;
    if (L) Undo.Attach(*L);
    // Each row deleted straight from its store where the table component runs nothing on the way
    // (no events, no BLOB blocks kept through its buffers): the component shows a row at the end.
    const bool Direct = Table.CanDeleteDirect();
    // Where no foreign key refers to the table, nothing a row's delete does depends on the rows
    // deleted before it: the rows go last first, so that each index entry goes from the end of
    // its leaf (rows are found in the order of their ids, which their index entries follow) and
    // no entry after it moves.
    const bool LastFirst = Stored && !Stored->IsReferenced();
    // Rows deleted straight from a table whose deletes take no other table's lock: the statement
    // holds the table to its end (another session sees all of its rows gone or none), its index
    // pages committed once.
    std::optional<TACRMemoryTableData::TStatementHold> Hold;
    if (Direct && Data && Data->HoldsWholeStatements()) Hold.emplace(*Data, L->SessionID);
    try {
      TACRTableData::TRestrictsChecked Checked;
      if (Stored && L) Checked = Stored->RefuseRestrictedDeletes(*L, Rows);
      // The cursor is placed once, after the last row deleted.
      const TACRRecordID *Last = nullptr;
      if (Direct) Table.BeginDirectDeletes();
      for (size_t I = 0; I < Rows.size(); ++I) {
        const TACRRecordID &Row = Rows[LastFirst ? Rows.size() - 1 - I : I];
        // A row a cascade of an earlier one took (a self-referencing key) is gone already; the
        // statement counts the rows it deletes itself, as SQLite does.
        if (Stored && Stored->GetRecordManager() && !Stored->GetRecordManager()->RecordExists(Row)) continue;
        if (Direct) {
          if (!Table.DeleteDirect(Row)) continue;
          Last = &Row;
        } else {
          Table.GotoBookmark(BookmarkOf(Row));
          Table.Delete();
        }
        ++RowsAffected;
      }
      if (Direct) Table.EndDirectDeletes(Last);
      Undo.Commit();
      if (Hold) Hold->End();
    } catch (...) {
      if (Direct) Table.AbandonDirectDeletes();
      CancelOpenEdit(Table);
      Undo.Undo();
      RowsAffected = 0;
      throw;
    }
  });
}
