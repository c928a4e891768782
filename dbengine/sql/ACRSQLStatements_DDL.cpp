// Table, index and transaction statements.
#include <climits>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "platform/rtl/CodePage.h"

namespace {
const char *kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
const char *kFieldName = "Field name expected, but '%s' found at line %d, column %d";
const char *kTableName = "Table name expected, but '%s' found at line %d, column %d";
const char *kSeparator = "')' or ',' symbol expected, but '%s' found at line %d, column %d";

// The field-type enum values 12 to 19 count as one auto-increment range. ParseColumn uses it to
// allow an option list in parentheses after the type. ParseAutoIncOptions uses it to keep a type
// name from this range unchanged.
bool IsAutoIncType(TACRAdvFieldType T) { return T >= 12 && T <= 19; }
// Types in this set must be followed by a size in parentheses, such as "(20)". ParseColumn raises
// 30233 when the '(' is missing.
bool NeedsSize(TACRAdvFieldType T) { return (T >= 1 && T <= 4) || T == 29 || T == 30; }

// Builds the result in one pass, adding Sep only when R is already non-empty. {"A","B"} with ";"
// gives "A;B" and an empty vector gives "". An empty leading item also drops the next separator,
// so {"","B"} gives "B".
std::string Join(const std::vector<std::string> &Items, const char *Sep) {
  std::string R;
  for (const auto &I : Items) R += (R.empty() ? "" : Sep) + I;
  return R;
}

// The name is upper-cased first, so "zlib" and "ZLIB" both give 1. An unknown name is not an error
// here; it yields 0.
uint8_t AlgorithmByName(const std::string &Name) {
  const std::string U = plat::AnsiUpperCase(Name);
  if (U == "ZLIB") return 1;
  if (U == "BZIP") return 2;
  if (U == "PPM") return 3;
  return 0;
}

// Runs Fn; an error becomes Code with Fmt around the caught message, but a row too wide to use
// (30393) and an index over a memo, BLOB or bytes column (30395) keep their own codes: the statement
// asked for a table the engine cannot hold or index.
template <class F>
void Wrapped(int32_t Code, const char *Fmt, F &&Fn) {
  // The EACRException handler comes before the Exception handler, so the two pass-through codes
  // are tested first. Exceptions of neither type leave Wrapped unchanged.
  try {
    Fn();
  } catch (const EACRException &E) {
    if (E.NativeError == 30393 || E.NativeError == 30395) throw;
    // The caught message becomes the single %s argument of Fmt, under the caller's Code.
    RaiseACRFmt(Code, {E.Message()}, Fmt);
  } catch (const Exception &E) {
    RaiseACRFmt(Code, {E.Message()}, Fmt);
  }
}

// Raises 30393 when rows of a table of these columns would be too wide to use. Any other fault
// of the definitions is left to the step that makes the table, which reports it.
void CheckRowWidth(const TACRAdvFieldDefs &Columns) {
  TACRFieldDefs Fields;
  TACRConstraintDefs Constraints;
  try {
    // The converted Fields, Constraints and empty index list exist only to measure the row. The
    // definitions of the real table are not touched.
    AdvFieldDefsToEngineDefs(Columns, Fields, TACRIndexDefs(), true, Constraints);
  } catch (const Exception &) {
    return;
  }
  // This step runs only when the conversion succeeded.
  Fields.CheckRecordBufferSize();
}

// Raises 30395 when an index of Indexes covers a memo, BLOB or bytes column of Columns (its
// entries could not be ordered).
void CheckIndexableColumns(const TIndexDefs &Indexes, const TACRAdvFieldDefs &Columns) {
  // Each index's column list is split and looked up by name. A name not found among Columns gives
  // null and is skipped here.
  for (int32_t I = 0; I < Indexes.Count(); ++I)
    for (const std::string &Name : SplitColumnList(Indexes.Items(I).Fields)) {
      const TACRAdvFieldDef *F = Columns.FindFieldDef(Name);
      if (F && (IsBLOBAdvFieldType(F->FieldType) || IsBytesAdvFieldType(F->FieldType)))
        ACRRaiseUnindexableColumn(F->Name, AdvFieldTypeName(F->FieldType));
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Common parts

void TACRDDLTableManipulation::ParseTableName(int32_t Code) {
  // The name may be a plain, bracketed or reserved-word token. A leading MEMORY word marks the
  // target as in-memory, and the real name must follow it. That second check always uses 30231,
  // not the caller's Code. The token after the name is left current.
  if (!IsKind(tktString) && !IsKind(tktBracketedString) && !IsKind(tktReservedWord)) RaiseToken(Code, kTableName);
  if (IsWord("MEMORY")) {
    InMemoryTarget = true;
    NextToken();
    if (!IsKind(tktString) && !IsKind(tktBracketedString) && !IsKind(tktReservedWord)) RaiseToken(30231, kTableName);
  }
  TableName = FToken.Text;
  NextToken();
}

// Called with the keyword before the number current. It advances itself and leaves FToken on the
// number, so callers call NextToken afterwards. A minus sign arrives as its own token. For
// example, "- 5" reads "-", then "5", and returns -5.
int64_t TACRDDLTableManipulation::ParseInteger(int32_t Code) {
  if (!NextToken()) RaiseEnd(30161);
  std::string Text = FToken.Text;
  bool Negative = false;
  if (Text == "-") {
    if (!NextToken()) RaiseEnd(30161);
    Negative = true;
    Text = FToken.Text;
  }
  // After a '-', this kind check applies to the token that follows the sign.
  if (!IsKind(tktInt)) RaiseToken(Code, "Integer expected, but '%s' found at line %d, column %d");
  try {
    size_t Used = 0;
    // Text that overflows a 64-bit integer makes stoll throw, which the catch turns into 30291.
    const long long V = std::stoll((Negative ? "-" : "") + Text, &Used);
    return V;
  } catch (...) {
    RaiseToken(30291, "Integer expected, but '%s' found at line %d, column %d");
  }
}

// Expects '(' to be current. Each item starts with NextTokenExpect, so every item parser begins on
// the item's first word and must leave ',' or ')' current. The closing ')' is consumed at the end.
// An empty list "()" fails with 30227, because ')' is not a name kind.
void TACRDDLTableManipulation::ParseColumnDefinitions() {
  if (!IsKind(tktLeftParenthesis)) {
    if (!HasToken()) RaiseEnd(30161);
    RaiseACRFmt(30226, {"(", FToken.Text, FToken.LineNum, FToken.ColumnNum}, kTokenExpected);
  }
  for (;;) {
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30227, kFieldName);
    // A leading PRIMARY or FOREIGN word starts a table constraint instead of a column. A column
    // with such a name therefore reaches ParseColumn only if its token does not match those words.
    if (IsWord("PRIMARY")) ParsePrimaryKeyConstraint();
    else if (IsWord("FOREIGN")) ParseForeignKeyConstraint();
    else ParseColumn();
    if (IsKind(tktRightParenthesis)) break;
    if (!IsKind(tktComma)) {
      if (!HasToken()) RaiseEnd(30161);
      RaiseToken(30229, kSeparator);
    }
  }
  NextToken();
}

void TACRDDLTableManipulation::ParseColumn() {
  auto Def = std::make_unique<TSQLFieldDef>();
  Def->Name = FToken.Text;
  // The column name is already current. The next token must be the type name.
  NextTokenExpect({tktString, tktBracketedString, tktReservedWord}, 30228,
                  "Field type expected, but '%s' found at line %d, column %d");
  Def->TypeGiven = true;
  // The type name is upper-cased before lookup, so the lookup does not depend on case. An unknown
  // name maps to aftNone and raises 30232 below.
  Def->Type = SQLNameToAdvFieldType(plat::AnsiUpperCase(FToken.Text));
  if (Def->Type == aftNone) RaiseToken(30232, "Unknown field type '%s' at line %d, column %d");
  NextToken();
  if (NeedsSize(Def->Type)) {
    if (!IsKind(tktLeftParenthesis)) {
      if (!HasToken()) RaiseEnd(30161);
      RaiseToken(30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    }
    NextTokenExpect({tktInt}, 30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    Def->SizeGiven = true;
    try {
      // A size too large for int makes stoi throw, and it is reported with the same code as a
      // non-numeric size.
      Def->Size = std::stoi(FToken.Text);
    } catch (...) {
      RaiseToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    }
    NextTokenExpect({tktRightParenthesis}, 30236, kSeparator);
    // Moves past the ')' so the option loop starts on the first option.
    NextToken();
  } else if (IsAutoIncType(Def->Type) && IsKind(tktLeftParenthesis)) {
    ParseAutoIncOptions(*Def);
  }
  // Column options up to "," or ")".
  while (HasToken() && !IsKind(tktComma) && !IsKind(tktRightParenthesis)) {
    if (IsWord("NOT")) {
      if (!NextToken()) RaiseEnd(30161);
      // A token that is not a reserved word gives 30237. A reserved word other than NULL gives
      // 2011.
      if (!IsKind(tktReservedWord))
        RaiseToken(30237, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      if (!IsWord("NULL")) RaiseToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      Def->NullabilityGiven = true;
      Def->NotNull = true;
      NextToken();
    } else if (IsWord("NULL")) {
      Def->NullabilityGiven = true;
      Def->NotNull = false;
      NextToken();
    } else if (IsWord("BLOBBLOCKSIZE")) {
      const int64_t N = ParseInteger(30292);
      // ParseInteger returns 64 bits, so the int32 range is checked here. For example, 3000000000
      // is refused with 30291.
      if (N < INT32_MIN || N > INT32_MAX) RaiseToken(30291, "Integer expected, but '%s' found at line %d, column %d");
      Def->BLOBBlockSizeGiven = true;
      Def->BLOBBlockSize = static_cast<int32_t>(N);
      NextToken();
    } else if (IsWord("BLOBCOMPRESSIONMODE")) {
      const int64_t N = ParseInteger(30292);
      // Only 0..255 is accepted, so the narrowing to uint8_t cannot wrap.
      if (N < 0 || N > 255) RaiseToken(30291, "Integer expected, but '%s' found at line %d, column %d");
      Def->ModeGiven = true;
      Def->Mode = static_cast<uint8_t>(N);
      NextToken();
    } else if (IsWord("BLOBCOMPRESSIONALGORITHM")) {
      if (!NextToken()) RaiseEnd(30161);
      Def->AlgorithmGiven = true;
      // An unknown algorithm name is stored as 0 without an error. The value is mapped again by
      // CopyFieldDef.
      Def->Algorithm = AlgorithmByName(FToken.Text);
      NextToken();
    } else if (IsWord("DEFAULT")) {
      // Only DEFAULT is refused when repeated. Any other option may appear again, and its last
      // value is kept.
      if (Def->DefaultGiven) RaiseACRFmt(30299, {Def->Name}, "default value for column '%s' declared twice");
      if (!NextToken()) RaiseEnd(30161);
      Def->DefaultGiven = true;
      if (IsWord("NULL")) {
        Def->Default.Clear();
        NextToken();
      } else {
        auto E = NewExpression();
        // The expression is parsed from the shared lexer FLexer. SyncToken then moves FToken to
        // the lexer's position, so this branch needs no NextToken of its own.
        E->ParseValueExpression(FLexer);
        SyncToken();
        TACRVariant *V = E->Evaluate(true);
        if (!V) RaiseToken(30160, "Expression expected, but '%s' found at line %d, column %d");
        Def->Default.Assign(*V);
        // A non-null default is cast to the column's base type while parsing, so the stored value
        // already matches the column. A null default is left uncast.
        if (!Def->Default.IsNull()) Def->Default.CastTo(AdvFieldTypeToBaseFieldType(Def->Type));
      }
    } else if (IsWord("MINVALUE") || IsWord("MAXVALUE") || IsWord("NOMINVALUE") || IsWord("NOMAXVALUE")) {
      const std::string W = plat::AnsiUpperCase(FToken.Text);
      // One word picks both the target value and its Given flag: the MIN forms go to MinValue, the
      // MAX forms to MaxValue.
      TACRVariant &Target = (W == "MINVALUE" || W == "NOMINVALUE") ? Def->MinValue : Def->MaxValue;
      ((W == "MINVALUE" || W == "NOMINVALUE") ? Def->MinValueGiven : Def->MaxValueGiven) = true;
      // The NO forms clear the target to null but still mark it as given. CopyFieldDef then writes
      // that null over any existing bound.
      if (W.rfind("NO", 0) == 0) {
        Target.Clear();
      } else {
        // The value is typed as a 64-bit integer before the parsed number is stored in it.
        Target.Clear(bftInt64);
        Target.SetAsLargeInt(ParseInteger(30292));
      }
      NextToken();
    } else if (IsWord("PRIMARY")) {
      NextToken();
      // KEY is optional after PRIMARY.
      if (IsWord("KEY")) NextToken();
      TACRIndexField F{Def->Name, false, false};
      while (IsWord("ASC") || IsWord("DESC") || IsWord("CASE") || IsWord("NOCASE")) NextToken();
      // Shares PrimaryKey with table-level PRIMARY KEY constraints, so all of them end up in one
      // key index.
      PrimaryKey.push_back(F);
      Def->InPrimaryKey = true;
    } else if (IsWord("UNIQUE")) {
      // Each UNIQUE column later gets its own unique index from AddKeyIndexes.
      UniqueColumns.push_back(Def->Name);
      Def->Unique = true;
      NextToken();
    } else {
      // Unknown words are passed over when a name or a separator follows.
      TToken Next;
      // Peeks without consuming, so only the unknown word is skipped. For example, in "A INTEGER
      // FOO, B ..." the word FOO is passed over, and ',' then ends the loop.
      if (!FLexer.PeekNextToken(Next)) RaiseEnd(30161);
      const TTokenType K = Next.TokenType;
      if (K != tktString && K != tktQuotedString && K != tktBracketedString && K != tktReservedWord &&
          K != tktRightParenthesis && K != tktComma)
        RaiseToken(30229, kSeparator);
      NextToken();
    }
  }
  // The definition is added only after all its options have parsed, so a column that raises an
  // error is never stored.
  FieldDefs.push_back(std::move(Def));
}

// Entered with '(' current and ends by consuming ')'. Commas between options are optional and
// merely skipped. End of input inside the list raises 30290, not 30161.
void TACRDDLTableManipulation::ParseAutoIncOptions(TSQLFieldDef &Def) {
  for (;;) {
    if (!NextToken()) RaiseEnd(30290);
    if (IsKind(tktRightParenthesis)) break;
    if (IsKind(tktComma)) continue;
    const std::string W = plat::AnsiUpperCase(FToken.Text);
    // Each numeric option calls ParseInteger, which advances onto the number. The loop's NextToken
    // then moves past it.
    if (W == "INCREMENT") Def.IncrementGiven = true, Def.Increment = ParseInteger(30292);
    else if (W == "INITIALVALUE") Def.InitialValueGiven = true, Def.InitialValue = ParseInteger(30292);
    else if (W == "MINVALUE") Def.MinimumGiven = true, Def.Minimum = ParseInteger(30292);
    else if (W == "MAXVALUE") Def.MaximumGiven = true, Def.Maximum = ParseInteger(30292);
    else if (W == "NOMINVALUE") Def.MinimumGiven = true, Def.Minimum = 0;
    else if (W == "NOMAXVALUE") Def.MaximumGiven = true, Def.Maximum = INT64_MAX;
    else if (W == "CYCLED") Def.CycledGiven = true, Def.Cycled = true;
    else if (W == "NOCYCLED") Def.CycledGiven = true, Def.Cycled = false;
    else {
      // Any other word must be a type name, which changes the counter's width. This is allowed
      // only while the column is still aftAutoInc.
      const TACRAdvFieldType T = SQLNameToAdvFieldType(W);
      if (T == aftNone) RaiseToken(30294, "Unexpected token '%s' found at line %d, column %d");
      // Once a width other than aftInteger has been chosen, Def.Type is no longer aftAutoInc, so a
      // second type name raises 30294.
      if (Def.Type != aftAutoInc) RaiseToken(30294, "Unexpected token '%s' found at line %d, column %d");
      // Maps each plain integer width to its auto-increment counterpart. For example, aftLargeInt
      // becomes aftAutoIncLargeInt.
      static const std::pair<TACRAdvFieldType, TACRAdvFieldType> Widths[] = {
          {aftShortInt, aftAutoIncShortInt}, {aftSmallInt, aftAutoIncSmallInt}, {aftInteger, aftAutoInc},
          {aftLargeInt, aftAutoIncLargeInt}, {aftByte, aftAutoIncByte},         {aftWord, aftAutoIncWord},
          {aftCardinal, aftAutoIncCardinal}};
      TACRAdvFieldType Chosen = aftNone;
      for (const auto &P : Widths)
        if (P.first == T) Chosen = P.second;
      // A type name that is already in the auto-increment range is kept as it is.
      if (IsAutoIncType(T)) Chosen = T;
      if (Chosen == aftNone)
        RaiseACRFmt(30295, {FToken.Text, FToken.LineNum, FToken.ColumnNum},
                    "Unsupported Autoinc DataType (%s) found at line %d, column %d");
      Def.Type = Chosen;
    }
  }
  NextToken();
}

// Entered with PRIMARY current. Any token before '(' is taken as the constraint name, which
// AddKeyIndexes uses instead of a generated one. The closing ')' is consumed.
void TACRDDLTableManipulation::ParsePrimaryKeyConstraint() {
  NextToken();
  if (IsWord("KEY")) NextToken();
  if (HasToken() && !IsKind(tktLeftParenthesis)) {
    PrimaryKeyName = FToken.Text;
    NextToken();
  }
  if (!IsKind(tktLeftParenthesis)) {
    if (!HasToken()) RaiseEnd(30161);
    RaiseToken(30327, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
  for (;;) {
    NextTokenExpect({tktString, tktBracketedString, tktReservedWord}, 30244, kFieldName);
    TACRIndexField F{FToken.Text, false, false};
    NextToken();
    while (IsWord("ASC") || IsWord("DESC") || IsWord("CASE") || IsWord("NOCASE")) NextToken();
    PrimaryKey.push_back(F);
    if (IsKind(tktRightParenthesis)) break;
    if (!IsKind(tktComma)) {
      if (!HasToken()) RaiseEnd(30161);
      RaiseToken(30245, kSeparator);
    }
  }
  NextToken();
}

void TACRDDLTableManipulation::ParseForeignKeyConstraint() {
  // The entry is added to ForeignKeys before anything is parsed, and K fills it in place.
  TACRForeignKeyDef &K = *ForeignKeys.Add();
  NextToken();
  if (!IsWord("KEY")) RaiseTokenExpected(11467, "KEY");
  NextToken();
  if (HasToken() && !IsKind(tktLeftParenthesis)) {
    K.Name = FToken.Text;
    NextToken();
  }
  if (!IsKind(tktLeftParenthesis)) {
    if (!HasToken()) RaiseEnd(30161);
    RaiseToken(11468, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
  std::vector<std::string> Columns;
  for (;;) {
    // Referencing columns accept only plain or bracketed names, not reserved words.
    NextTokenExpect({tktString, tktBracketedString}, 11469, kFieldName);
    Columns.push_back(FToken.Text);
    NextTokenExpect({tktComma, tktRightParenthesis}, 11470, kSeparator);
    if (IsKind(tktRightParenthesis)) break;
  }
  // Uses the same ';' separator as the field lists of indexes.
  K.Columns = Join(Columns, ";");
  NextToken();
  if (!IsWord("REFERENCES")) RaiseTokenExpected(11477, "REFERENCES");
  NextTokenExpect({tktString, tktBracketedString}, 11478, kTableName);
  K.ReferencedTable = FToken.Text;
  NextToken();
  if (IsWord("MATCH")) {
    NextToken();
    // FULL stores 1 and PARTIAL stores 2. Without MATCH, K.Match keeps the value it had.
    if (IsWord("FULL")) K.Match = 1;
    else if (IsWord("PARTIAL")) K.Match = 2;
    else RaiseTokenExpected(11471, "FULL or PARTIAL");
    NextToken();
  }
  bool SeenUpdate = false, SeenDelete = false;
  // At most two ON clauses are read, each of UPDATE and DELETE at most once. A repeat or another
  // word raises 11472 in the first round and 11473 in the second. A third ON is left for the
  // caller's CheckEnd.
  for (int Round = 0; Round < 2 && IsWord("ON"); ++Round) {
    NextToken();
    const bool Update = IsWord("UPDATE");
    if ((!Update && !IsWord("DELETE")) || (Update && SeenUpdate) || (!Update && SeenDelete))
      RaiseTokenExpected(Round == 0 ? 11472 : 11473, "UPDATE or DELETE");
    (Update ? SeenUpdate : SeenDelete) = true;
    NextToken();
    // The stored actions are CASCADE 1, SET NULL 2, SET DEFAULT 3 and NO ACTION 4.
    uint8_t Action = 0;
    if (IsWord("CASCADE")) Action = 1;
    else if (IsWord("SET")) {
      NextToken();
      if (IsWord("NULL")) Action = 2;
      else if (IsWord("DEFAULT")) Action = 3;
      else RaiseTokenExpected(11474, "NULL or DEFAULT");
    } else if (IsWord("NO")) {
      NextToken();
      if (!IsWord("ACTION")) RaiseTokenExpected(11475, "ACTION");
      Action = 4;
    } else RaiseTokenExpected(11476, "CASCADE or SET or NO");
    (Update ? K.OnUpdate : K.OnDelete) = Action;
    // Moves past the last word of the action, such as CASCADE, NULL, DEFAULT or ACTION.
    NextToken();
  }
}

std::unique_ptr<TACRTable> TACRDDLTableManipulation::TargetTable() const {
  // The table is in-memory if the MEMORY prefix was given or the query itself runs in memory.
  return NewTable(TableName, InMemoryTarget || FQuery.InMemory());
}

// Copies only the attributes whose Given flag is set, apart from Name. Under ALTER (Kind 2), this
// leaves the other attributes of the existing definition unchanged.
void TACRDDLTableManipulation::CopyFieldDef(const TSQLFieldDef &F, TACRAdvFieldDef &T) const {
  T.Name = F.Name;
  if (F.TypeGiven) T.FieldType = F.Type;
  if (F.SizeGiven) T.Size = F.Size;
  if (F.NullabilityGiven) T.Required = F.NotNull;
  if (F.IncrementGiven) T.AutoIncIncrement = F.Increment;
  if (F.InitialValueGiven) T.AutoIncInitialValue = F.InitialValue;
  if (F.MinimumGiven) T.AutoIncMinValue = F.Minimum;
  if (F.MaximumGiven) T.AutoIncMaxValue = F.Maximum;
  if (F.CycledGiven) T.AutoIncCycle = F.Cycled;
  if (F.BLOBBlockSizeGiven) T.BLOBBlockSize = F.BLOBBlockSize;
  if (F.AlgorithmGiven) T.BLOBCompressionAlgorithm = EngineToCompressionAlgorithm(F.Algorithm);
  if (F.ModeGiven) T.BLOBCompressionMode = F.Mode;
  // Creates the target variant only when it is missing, then assigns the parsed value into it.
  auto CopyValue = [](const TACRVariant &V, std::unique_ptr<TACRVariant> &To) {
    if (!To) To = std::make_unique<TACRVariant>();
    To->Assign(V);
  };
  if (F.DefaultGiven) CopyValue(F.Default, T.DefaultValue);
  if (F.MinValueGiven) CopyValue(F.MinValue, T.MinValue);
  if (F.MaxValueGiven) CopyValue(F.MaxValue, T.MaxValue);
}

void TACRDDLTableManipulation::AddKeyIndexes(TACRTable &Table, bool Creating) {
  // Appends random numbers until the name is used in neither the current nor the restructure index
  // definitions.
  auto Unused = [&](std::string Name) {
    while (Table.IndexDefs().IndexOf(Name) >= 0 || Table.RestructureIndexDefs().IndexOf(Name) >= 0)
      Name = AppendRandomNumber(Name);
    return Name;
  };
  if (!PrimaryKey.empty()) {
    std::string Name = PrimaryKeyName;
    std::vector<std::string> Fields;
    for (const auto &F : PrimaryKey) Fields.push_back(F.FieldName);
    // Without a constraint name, the name is "C_PK$" plus the field names joined by "$", plus a
    // random suffix. A key on A and B gives "C_PK$A$B" with a suffix. A given PrimaryKeyName is
    // used without the collision check.
    if (Name.empty()) Name = Unused(AppendRandomNumber("C_PK$" + Join(Fields, "$")));
    // Creating puts the index both into the live definitions and the restructure definitions.
    // ALTER only adds it to the restructure definitions.
    if (Creating) Table.IndexDefs().Add(Name, Join(Fields, ";"), ixPrimary);
    Table.RestructureIndexDefs().Add(Name, Join(Fields, ";"), ixPrimary);
  }
  for (const auto &U : UniqueColumns) {
    // Each UNIQUE column gives one index named "C_Unique$" plus the column name, with a random
    // suffix.
    const std::string Name = Unused(AppendRandomNumber("C_Unique$" + U));
    if (Creating) Table.IndexDefs().Add(Name, U, ixUnique);
    Table.RestructureIndexDefs().Add(Name, U, ixUnique);
  }
}

// ---------------------------------------------------------------------------------------------
// CREATE, DROP, ALTER, RENAME TABLE

void TACRDDLCreateTable::Parse() {
  // The first NextToken moves onto the table name, so the token current on entry is the one before
  // it.
  if (!NextToken()) RaiseACR(30249, "Blank SQL command");
  ParseTableName(30230);
  ParseColumnDefinitions();
  CheckEnd();
}

void TACRDDLCreateTable::Execute(TACRSQLDataSet &, bool, bool &, bool) {
  auto Table = TargetTable();
  // This check is raised outside Wrapped, so 30247 is reported under its own code rather than
  // 30248.
  if (Table->GetExists()) RaiseACRFmt(30247, {TableName}, "Cannot create table. Table '%s' already exists");
  Wrapped(30248, "Error creating table: '%s'", [&] {
    // The field, index and advanced definitions are cleared, so only the parsed columns and keys
    // form the new table.
    Table->FieldDefs().Clear();
    Table->IndexDefs().Clear();
    Table->AdvFieldDefs().Clear();
    for (const auto &F : FieldDefs) CopyFieldDef(*F, *Table->AdvFieldDefs().AddFieldDef());
    // Key indexes and foreign keys are attached before CreateTable, so the table is created with
    // them.
    AddKeyIndexes(*Table, true);
    Table->ForeignKeyDefs().Assign(ForeignKeys);
    Table->CreateTable();
  });
}

void TACRDDLDropTable::Parse() {
  if (!NextToken()) RaiseACR(30251, "Blank SQL command");
  ParseTableName(30230);
  // CASCADE is passed to DeleteTable. RESTRICT is accepted but changes nothing.
  if (IsWord("CASCADE")) Cascade = true, NextToken();
  else if (IsWord("RESTRICT")) NextToken();
  CheckEnd();
}

void TACRDDLDropTable::Execute(TACRSQLDataSet &, bool, bool &, bool) {
  auto Table = TargetTable();
  Table->Exclusive = true;
  Wrapped(30250, "Error dropping table: '%s'", [&] {
    // A table that does not exist is not an error: nothing is deleted.
    if (Table->GetExists()) Table->DeleteTable(Cascade);
  });
}

// Kind chooses the action in Execute: 0 add columns, 1 drop columns, 2 alter columns, 3 rename
// column, 4 rename table, 5 drop constraint, 6 add primary key, 7 add foreign key.
void TACRDDLAlterTable::Parse() {
  if (!NextToken()) RaiseACR(30261, "Blank SQL command");
  ParseTableName(30230);
  // A token that is not a word gives 30253. An unknown word gives 30252.
  if (!IsKind(tktReservedWord) && !IsKind(tktString)) {
    if (!HasToken()) RaiseEnd(30161);
    RaiseToken(30253, "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d");
  }
  if (IsWord("ADD")) {
    NextToken();
    if (IsWord("PRIMARY")) {
      Kind = 6;
      ParsePrimaryKeyConstraint();
    } else if (IsWord("FOREIGN")) {
      Kind = 7;
      ParseForeignKeyConstraint();
    } else {
      Kind = 0;
      if (IsWord("COLUMN")) NextToken();
      // ParseColumnDefinitions requires '(', so added columns must be given in parentheses, even a
      // single one.
      ParseColumnDefinitions();
    }
  } else if (IsWord("DROP")) {
    NextToken();
    if (IsWord("CONSTRAINT")) {
      Kind = 5;
      NextToken();
      if (!IsKind(tktString) && !IsKind(tktQuotedString) && !IsKind(tktBracketedString)) {
        if (!HasToken()) RaiseEnd(30161);
        RaiseToken(11495, "Constraint name expected, but '%s' found at line %d, column %d");
      }
      ConstraintName = FToken.Text;
      NextToken();
      if (IsWord("CASCADE")) ConstraintCascade = true, NextToken();
      else if (IsWord("RESTRICT")) NextToken();
      else if (HasToken()) RaiseTokenExpected(11496, "CASCADE or RESTRICT");
    } else {
      Kind = 1;
      if (IsWord("COLUMN")) NextToken();
      // The list of columns to drop may be wrapped in parentheses, and then the ')' is required.
      const bool Paren = IsKind(tktLeftParenthesis);
      if (Paren) NextToken();
      ParseNameList(DropColumns);
      if (Paren) {
        if (!IsKind(tktRightParenthesis)) {
          if (!HasToken()) RaiseEnd(30161);
          RaiseToken(30229, kSeparator);
        }
        NextToken();
      }
    }
  } else if (IsWord("ALTER") || IsWord("MODIFY")) {
    Kind = 2;
    const bool Alter = IsWord("ALTER");
    NextToken();
    // Only ALTER skips a following COLUMN word; MODIFY goes straight to the '(' list.
    if (Alter && IsWord("COLUMN")) NextToken();
    ParseColumnDefinitions();
  } else if (IsWord("RENAME")) {
    NextToken();
    if (IsWord("TO")) {
      Kind = 4;
      if (!NextToken()) RaiseEnd(30161);
      NewTableName = FToken.Text;
      NextToken();
    } else {
      Kind = 3;
      if (IsWord("COLUMN")) NextToken();
      if (!HasToken()) RaiseEnd(30161);
      // A single pair of names is read, stored in the vectors that Execute loops over.
      OldNames.push_back(FToken.Text);
      NextToken();
      if (!IsWord("TO")) RaiseTokenExpected(30352, "TO");
      if (!NextToken()) RaiseEnd(30161);
      NewNames.push_back(FToken.Text);
      NextToken();
    }
  } else {
    RaiseToken(30252, "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d");
  }
  CheckEnd();
}

void TACRDDLAlterTable::Execute(TACRSQLDataSet &, bool, bool &, bool) {
  auto Table = TargetTable();
  Table->Exclusive = true;
  // Errors inside are reported as 30265, except the two codes that Wrapped passes through
  // unchanged.
  Wrapped(30265, "Error altering teble: '%s'", [&] {
    // The table is opened and closed once before any change, so an error in opening it surfaces
    // before any definition is edited.
    Table->Open();
    Table->Close();
    switch (Kind) {
    case 0:
      for (const auto &F : FieldDefs) {
        if (Table->RestructureFieldDefs().FindFieldDef(F->Name))
          RaiseACRFmt(30351, {F->Name}, "Field by name '%s' already exists");
        CopyFieldDef(*F, *Table->RestructureFieldDefs().AddFieldDef());
      }
      // PrimaryKey is cleared, so a PRIMARY KEY inside ADD is not applied. Only UNIQUE columns
      // produce new indexes.
      PrimaryKey.clear();
      AddKeyIndexes(*Table, false);
      break;
    case 1:
      for (const auto &N : DropColumns) Table->RestructureFieldDefs().DeleteFieldDef(N);
      break;
    case 2:
      for (const auto &F : FieldDefs) {
        TACRAdvFieldDef *D = Table->RestructureFieldDefs().FindFieldDef(F->Name);
        if (!D) RaiseACRFmt(30259, {F->Name}, "Field '%s' not found");
        CopyFieldDef(*F, *D);
      }
      break;
    case 3:
      for (size_t I = 0; I < OldNames.size(); ++I) Table->RenameField(OldNames[I], NewNames[I]);
      break;
    case 4: Table->RenameTable(NewTableName); break;
    case 5: Table->DeleteConstraint(ConstraintName, ConstraintCascade); break;
    // UniqueColumns is cleared, so only the primary-key index is added.
    case 6: UniqueColumns.clear(), AddKeyIndexes(*Table, false); break;
    case 7: Table->RestructureForeignKeyDefs().Assign(ForeignKeys); break;
    }
    // Kinds 3, 4 and 5 act at once through the table calls above. The others only edit the
    // restructure definitions, which take effect in RestructureTable.
    if (Kind == 0 || Kind == 1 || Kind == 2 || Kind == 6 || Kind == 7) {
      // A new form too wide to use, or with an index over a memo or BLOB column, is refused
      // before the table is touched.
      CheckRowWidth(Table->RestructureFieldDefs());
      CheckIndexableColumns(Table->RestructureIndexDefs(), Table->RestructureFieldDefs());
      std::string Log;
      // When RestructureTable returns false, Log holds its text, which becomes the %s of 30347.
      if (!Table->RestructureTable(Log)) RaiseACRFmt(30347, {Log}, "Restructure table error: '%s'");
    }
  });
}

void TACRDDLRenameTable::Parse() {
  // Uses HasToken, not NextToken, so the table name is expected to be current already.
  if (!HasToken()) RaiseACR(30354, "Blank SQL command");
  // Kind 4 is the value that TACRDDLAlterTable::Execute handles as a table rename.
  Kind = 4;
  ParseTableName(30230);
  if (!IsWord("TO")) RaiseTokenExpected(30355, "TO");
  if (!NextToken()) RaiseEnd(30161);
  NewTableName = FToken.Text;
  NextToken();
  CheckEnd();
}

// ---------------------------------------------------------------------------------------------
// Indexes

void TACRDDLCreateIndex::Parse() {
  if (!HasToken()) RaiseACR(30266, "Blank SQL command");
  // Without UNIQUE, the current token is the one before the index name, which NextTokenExpect then
  // reads.
  if (IsWord("UNIQUE")) {
    Unique = true;
    NextTokenExpect({tktReservedWord}, 30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
    if (!IsWord("INDEX")) RaiseToken(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  }
  NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30269,
                  "index name expected, but '%s' found at line %d, column %d");
  // IF NOT EXISTS comes before the name, and the name is read again after it.
  if (IsWord("IF")) {
    NextTokenExpect({tktReservedWord}, 11236, "'NOT' keyword expected, but '%s' found at line %d, column %d");
    if (!IsWord("NOT")) RaiseToken(11237, "'NOT' keyword expected, but '%s' found at line %d, column %d");
    NextTokenExpect({tktReservedWord}, 11238, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
    if (!IsWord("EXISTS")) RaiseToken(11239, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
    IfNotExists = true;
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30269,
                    "index name expected, but '%s' found at line %d, column %d");
  }
  IndexName = FToken.Text;
  NextTokenExpect({tktReservedWord}, 30270, "'ON' keyword expected, but '%s' found at line %d, column %d");
  if (!IsWord("ON")) RaiseToken(30271, "'ON' keyword expected, but '%s' found at line %d, column %d");
  NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30272, kTableName);
  ParseMemoryTarget(11301);
  TableName = FToken.Text;
  NextTokenExpect({tktLeftParenthesis}, 30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  for (;;) {
    NextTokenExpect({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30274, kFieldName);
    if (IsWord("PASSWORD")) RefusePassword();
    TACRIndexField F{FToken.Text, false, false};
    if (!NextToken()) RaiseEnd(30161);
    // Tokens up to ',' or ')' are read as modifiers. Any word other than the four is passed over,
    // and the last ASC/DESC or CASE/NOCASE wins.
    while (!IsKind(tktComma) && !IsKind(tktRightParenthesis)) {
      if (IsWord("ASC")) F.Descending = false;
      else if (IsWord("DESC")) F.Descending = true;
      else if (IsWord("CASE")) F.CaseInsensitive = false;
      else if (IsWord("NOCASE")) F.CaseInsensitive = true;
      if (!NextToken()) RaiseEnd(30161);
    }
    Columns.push_back(F);
    if (IsKind(tktRightParenthesis)) break;
  }
  NextToken();
  CheckEnd();
}

void TACRDDLCreateIndex::Execute(TACRSQLDataSet &, bool, bool &, bool) {
  // Desc and CaseIns list only the flagged columns. For example, "A DESC, B NOCASE" gives Fields
  // "A;B", Desc "A" and CaseIns "B".
  std::vector<std::string> Fields, Desc, CaseIns;
  for (const auto &C : Columns) {
    Fields.push_back(C.FieldName);
    if (C.Descending) Desc.push_back(C.FieldName);
    if (C.CaseInsensitive) CaseIns.push_back(C.FieldName);
  }
  auto Table = NewTable(TableName, InMemoryTarget);
  Table->Exclusive = true;
  Table->Open();
  try {
    // The IF NOT EXISTS check looks only at the table's current index definitions. Without IF NOT
    // EXISTS, a duplicate name is left to AddIndex.
    if (!(IfNotExists && Table->IndexDefs().IndexOf(IndexName) >= 0))
      Table->AddIndex(IndexName, Join(Fields, ";"), Unique ? ixUnique : 0, Join(Desc, ";"), Join(CaseIns, ";"));
  } catch (...) {
    // The table is closed on any error before the exception is rethrown, so the table is not left
    // open.
    Table->Close();
    throw;
  }
  Table->Close();
}

// Reads "table.index", optionally after IF EXISTS.
void TACRDDLDropIndex::Parse() {
  if (!NextToken()) RaiseEnd(30278);
  if (IsWord("IF")) {
    NextTokenExpect({tktReservedWord}, 11241, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
    if (!IsWord("EXISTS")) RaiseToken(11242, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
    IfExists = true;
    if (!NextToken()) RaiseEnd(11243);
  }
  ParseMemoryTarget(11302);
  TableName = FToken.Text;
  if (!NextToken()) RaiseEnd(30279);
  if (!IsKind(tktDot)) RaiseTokenExpected(30280, ".");
  if (!NextToken()) RaiseEnd(30281);
  IndexName = FToken.Text;
  NextToken();
  if (IsWord("PASSWORD")) RefusePassword();
  CheckEnd();
}

void TACRDDLDropIndex::Execute(TACRSQLDataSet &, bool, bool &, bool) {
  auto Table = NewTable(TableName, InMemoryTarget);
  Table->Exclusive = true;
  Table->Open();
  try {
    // The delete is skipped only when IF EXISTS was given and the index is absent. Otherwise
    // DeleteIndex decides.
    if (!(IfExists && Table->IndexDefs().IndexOf(IndexName) < 0)) Table->DeleteIndex(IndexName);
  } catch (...) {
    Table->Close();
    throw;
  }
  Table->Close();
}

// ---------------------------------------------------------------------------------------------
// Transactions

void TACRStartTransaction::Parse() {
  if (!NextToken()) RaiseEnd(10845);
  // Only the word TRANSACTION may follow, and nothing else after it.
  if (!IsWord("TRANSACTION")) RaiseToken(10846, "SQL token expected, but '%s' found at line %d, column %d");
  NextToken();
  CheckEnd();
}

void TACRStartTransaction::Execute(TACRSQLDataSet &DataSet, bool, bool &, bool) {
  // A dataset without a database raises 11245 instead of calling through a null pointer.
  if (!DataSet.Database()) RaiseACR(11245, "Nil pointer occured");
  DataSet.Database()->StartTransaction();
}

void TACRCommit::Parse() {
  NextToken();
  // Flush is changed only here, and only to false.
  if (IsWord("NOFLUSH")) Flush = false, NextToken();
  CheckEnd();
}

void TACRCommit::Execute(TACRSQLDataSet &DataSet, bool, bool &, bool) {
  if (!DataSet.Database()) RaiseACR(11245, "Nil pointer occured");
  // Passes the parsed Flush choice to the database's Commit.
  DataSet.Database()->Commit(Flush);
}

void TACRRollback::Parse() {
  // ROLLBACK takes no options, so anything after it fails CheckEnd.
  NextToken();
  CheckEnd();
}

void TACRRollback::Execute(TACRSQLDataSet &DataSet, bool, bool &, bool) {
  if (!DataSet.Database()) RaiseACR(11245, "Nil pointer occured");
  DataSet.Database()->Rollback();
}
