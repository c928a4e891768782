#pragma once
// SQL statements: each command of a script is parsed by one statement object and executed
// through table components. The data-changing statements work on one live table; queries run
// through the relational operators.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/ACRLexer.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRExpressions.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRQueryResult.h"
#include "dbengine/sql/ACRSQLDataSet.h"
#include "dbengine/sql/ACRTable.h"

class TACRAO;
class TACRCursor;
class TACRSQLDataSet;

class TACRSQLCommand {
public:
  TACRSQLCommand(TACRLexer &Lexer, TACRSQLDataSet &Query);
  virtual ~TACRSQLCommand();
  TACRSQLCommand(const TACRSQLCommand &) = delete;
  TACRSQLCommand &operator=(const TACRSQLCommand &) = delete;

  // Parses the command; called right after construction by the processor.
  virtual void Parse() {}
  virtual void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) = 0;
  virtual TACRCursor *GetResultCursor() { return nullptr; }
  // True when the result cursor was opened by the run and nothing changed its definitions since
  // (its definitions need no second load).
  virtual bool ResultDefinitionsFresh() const { return false; }
  // True for the statements that give a row set (SELECT and unions).
  virtual bool IsQuery() const { return false; }

  int32_t RowsAffected = 0;
  bool InMemoryTarget = false;

protected:
  bool SyncToken();
  bool NextToken();
  // Next token; at the end 30161 unless Code is -1; of another kind: Code with Message.
  void NextTokenExpect(std::initializer_list<TTokenType> Kinds, int32_t Code, const char *Message);
  // Raises Code with the command's last token place ("Unexpected end ...").
  [[noreturn]] void RaiseEnd(int32_t Code);
  // Raises Code with Message filled with the current token's text, line and column.
  [[noreturn]] void RaiseToken(int32_t Code, const char *Message);
  [[noreturn]] void RaiseTokenExpected(int32_t Code, const std::string &Expected);
  // 30374 "Query nesting too deep" at the current token.
  [[noreturn]] void RaiseNestingTooDeep();
  // The keyword (or plain word) Word, upper case, at the current token.
  // A plain word of another length is told at once (upper-casing ASCII keeps the length).
  [[gnu::always_inline]] bool IsWord(std::string_view Word) const {
    if (FHasToken && FToken.Plain) return FToken.Text.size() == Word.size() && SQLAsciiWordIs(FToken.Text, Word);
    return IsOtherWord(Word);
  }
  // IsWord for a token that is no plain word.
  bool IsOtherWord(std::string_view Word) const;
  bool HasToken() const { return FHasToken; }
  bool IsKind(TTokenType Kind) const { return FHasToken && FToken.TokenType == Kind; }
  // Every statement ends here: a token left over means the text was not understood.
  void CheckEnd(int32_t Code = 30246);
  // PASSWORD clauses are refused: nothing checks them, so accepting one would pretend a
  // protection that does not exist.
  [[noreturn]] void RefusePassword();
  void ParseNameList(std::vector<std::string> &List);
  // At a target table's name: a MEMORY before it marks the target in memory, and the name must
  // follow the word (Code when none does).
  void ParseMemoryTarget(int32_t Code);
  // An expression of the query's parameters, memory flag, database and session.
  std::unique_ptr<TACRSQLExpression> NewExpression() const;
  // A value expression at the current token; when nothing parses there, Code with Message (the
  // token's text, line and column).
  std::unique_ptr<TACRSQLExpression>
  ParseValue(int32_t Code = 30357, const char *Message = "Error parsing parameter '%s' at line %d, column %d");
  // A table component on the query's database for this statement's target.
  std::unique_ptr<TACRTable> NewTable(const std::string &TableName, bool InMemory) const;

  TACRLexer &FLexer;
  TToken FToken;
  bool FHasToken = false;
  // Where FToken stands in the lexer's command (its number and the token's position), so that
  // SyncToken at the same place keeps it without a copy; -1: not known.
  int32_t FTokenCommand = -1, FTokenPos = -1;
  TACRSQLDataSet &FQuery;
};

// One sort key of ORDER BY.
struct TACRSortSpecification {
  std::string TableQualifier;
  std::string FieldName;
  int32_t ColumnNumber = -1; // 1-based position in the select list; -1 when a name was written
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A FROM entry: a table, or a join of two references.
class TACRTableReference {
public:
  // This reference's content moves into a new left operand; this one becomes the join node.
  void AttachJoin(std::unique_ptr<TACRTableReference> Right, uint8_t Kind, std::unique_ptr<TACRSQLExpression> On,
                  std::vector<std::string> Using, bool Natural);

  uint8_t ReferenceKind = 0; // 0 table, 1 join node
  std::string SessionName, DatabaseName, TableName, Alias;
  bool InMemory = false;
  bool Natural = false;
  uint8_t JoinKind = 0; // 0 CROSS, 1 INNER, 2 LEFT, 3 RIGHT, 4 FULL
  std::unique_ptr<TACRTableReference> Left, Right;
  std::vector<std::string> UsingList;
  std::unique_ptr<TACRSQLExpression> OnCondition;
};

// One SELECT block, parsed into its clauses; the operator tree is built from these
// pieces.
class TACRSQLSelect : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
  bool IsQuery() const override { return true; }

  bool Distinct = false;
  int32_t TopCount = -1, TopFirstRow = -1;
  bool SelectAll = false;
  // The select list: plain columns as qualifier and name (IsExpression false, no expression),
  // computed items with their expression.
  TACRExprFields SelectList;
  std::vector<std::unique_ptr<TACRSQLExpression>> SelectExpressions;
  std::string IntoDatabase, IntoTable;
  std::vector<std::unique_ptr<TACRTableReference>> TableReferences;
  std::unique_ptr<TACRSQLExpression> Where;
  TACRExprFields GroupBy;
  std::unique_ptr<TACRSQLExpression> Having;
  std::vector<TACRSortSpecification> OrderBy;
  std::string OrderByIndex;

private:
  void ParseSelectItem();
  std::unique_ptr<TACRTableReference> ParseTableReference();
  void ParseSortKey(int32_t Code);
  int32_t TopNumber(int32_t Code);
  void ParseFieldList(TACRExprFields &Fields);
  std::unique_ptr<TACRSQLExpression> ParseResolvedCondition();
  int32_t FTableCount = 0; // tables named so far (30375 beyond ACRMaxJoinTables)
};

// A query expression: a SELECT block or a set operation of two.
struct TACRQueryExprNode {
  // The node's content moves into a new left operand; this one becomes the set operation.
  void MakeSetOperation(TACRSetOperator Operator, std::unique_ptr<TACRQueryExprNode> Right,
                        std::vector<std::string> List, bool HasList, bool Corresponding, bool All);

  enum class TKind : uint8_t { Select, SetOperation };
  TKind Kind = TKind::Select;
  TACRSetOperator Operator = TACRSetOperator::Union; // of a set operation
  int32_t Height = 1;                                // levels of set operations below and with this node
  std::unique_ptr<TACRQueryExprNode> Left, Right;
  bool All = false, Corresponding = false, HasCorrespondingList = false;
  std::vector<std::string> CorrespondingList;
  std::unique_ptr<TACRSQLSelect> Select;
};

// The expression environment of statements: sub-queries run through a query component.
TACRExprEnvironment &StatementExprEnvironment();

// 30390 "INTO is allowed only in a single SELECT, not in %s": the copy into a table is made
// only for a SELECT statement that is one single SELECT block, so INTO anywhere else (Where: "a set
// operation", "INSERT ... SELECT", "a sub-query") is refused rather than passed over.
[[noreturn]] void RefuseIntoOutsideASelect(const char *Where);
// Runs a SELECT block (INTO left out); the result table of its projected columns, a TEMP
// table that goes when it is closed.
std::unique_ptr<TACRTable> RunSelectBlock(TACRSQLSelect &S, bool RequestLive);
// The rows of a SELECT block for INSERT ... SELECT into the table Target: a plain read of another
// table's fields as they are (every field in order, none AutoInc; a condition without
// sub-queries; nothing grouped, ordered or distinct) is read from that table itself, whose
// operator goes into Live and whose table is returned (owned by Live); any other block is copied
// as RunSelectBlock copies it (the table returned is the copy's, Live left empty).
TACRTable *RunSelectBlockFor(TACRSQLSelect &S, const std::string &Target, std::unique_ptr<TACRAO> &Live,
                             std::unique_ptr<TACRTable> &Copy);

// SELECT and set operations: the operator tree of the pieces is run and its rows are the result.
class TACRSQLUnion : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
  bool IsQuery() const override { return true; }
  ~TACRSQLUnion() override;
  TACRCursor *GetResultCursor() override;
  bool ResultDefinitionsFresh() const override { return FRows != nullptr || FLive != nullptr; }
  // Builds the operator tree of Query and runs it; the caller owns the materialised root and copies
  // its rows at once (a table at the root may be the live table).
  std::unique_ptr<TACRAO> RunOperators(bool RequestLive);

  std::unique_ptr<TACRQueryExprNode> Query;
  std::string IntoDatabase, IntoTable;

private:
  std::unique_ptr<TACRQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TACRQueryExprNode> ParseTerm();
  std::unique_ptr<TACRQueryExprNode> ParsePrimary();
  void ParseSetOptions(bool &All, bool &Corresponding, bool &HasList, std::vector<std::string> &List);
  // 30374 when one more set operation over Left, with the levels open around it, would pass
  // ACRMaxNesting.
  void CheckSetOperationDepth(const TACRQueryExprNode &Left);
  // The rows of the run: the projected columns under their names, in a row store of the
  // result's own that goes when the statement is freed (FRows), or the table the root stored
  // them in (FResult).
  std::unique_ptr<TACRTable> FResult;
  std::unique_ptr<TACRQueryResultRows> FRows;
  // SELECT ... INTO: the table of the statement's own that the rows go into while it runs (in the
  // target's database); it takes the target's place only when the statement succeeds.
  std::string FIntoWork;
  // Copies the rows Root's result shows into the work table, made under a fresh name.
  void FillIntoWork(TACRAO &Root);
  void PutIntoTarget();
  void DropIntoWork() noexcept;
  // A live result (RequestLive, one table kept live at the root): the root, whose table shows
  // the rows its condition lets through and takes edits to them; the condition stays the root's.
  std::unique_ptr<TACRAO> FLive;
  // Shows the live table of Root through its projected columns and keeps Root as the result;
  // false (nothing changed) when Root did not keep a live table.
  bool KeepLiveResult(std::unique_ptr<TACRAO> &Root);
};

// ---------------------------------------------------------------------------------------------
// INSERT, UPDATE, DELETE

class TACRSQLInsert : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;

  std::string TableName;
  std::vector<std::string> ColumnNames;
  std::vector<std::unique_ptr<TACRSQLExpression>> Values;
  std::unique_ptr<TACRSQLSelect> Select;

private:
  void ExecuteSelect(TACRSQLDataSet &DataSet);
};

// The rows of one table that a WHERE condition selects (all rows without one).
class TACRSQLTableRows : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  std::string TableName;
  std::unique_ptr<TACRSQLExpression> Where;

protected:
  // The table name after the table keyword ([MEMORY] name).
  void ParseTableAndWhere(int32_t TableCode);
  // [WHERE condition], then the end check.
  void ParseWhereAndEnd();
  // Opens the live table for Fn and closes it however Fn ends.
  template <class F>
  void WithLiveTable(TACRSQLDataSet &DataSet, F &&Fn);
  // The ids of the live table's qualifying rows, in the cursor's order, collected before any
  // change so that each row is visited exactly once.
  std::vector<TACRRecordID> QualifyingRows(TACRTable &Table);
};

class TACRSQLUpdate : public TACRSQLTableRows {
public:
  using TACRSQLTableRows::TACRSQLTableRows;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;

  std::vector<std::string> ColumnNames;
  std::vector<std::unique_ptr<TACRSQLExpression>> Values;
};

class TACRSQLDelete : public TACRSQLTableRows {
public:
  using TACRSQLTableRows::TACRSQLTableRows;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
};

// ---------------------------------------------------------------------------------------------
// Table definitions

struct TSQLFieldDef {
  std::string Name;
  bool TypeGiven = false;
  TACRAdvFieldType Type = aftNone;
  bool SizeGiven = false;
  int32_t Size = 0;
  bool NullabilityGiven = false, NotNull = false;
  bool IncrementGiven = false;
  int64_t Increment = 0;
  bool InitialValueGiven = false;
  int64_t InitialValue = 0;
  bool MinimumGiven = false;
  int64_t Minimum = 0;
  bool MaximumGiven = false;
  int64_t Maximum = 0;
  bool CycledGiven = false, Cycled = false;
  bool BLOBBlockSizeGiven = false;
  int32_t BLOBBlockSize = 0;
  bool AlgorithmGiven = false;
  uint8_t Algorithm = 0;
  bool ModeGiven = false;
  uint8_t Mode = 0;
  bool DefaultGiven = false;
  TACRVariant Default;
  bool MinValueGiven = false;
  TACRVariant MinValue;
  bool MaxValueGiven = false;
  TACRVariant MaxValue;
  bool InPrimaryKey = false;
  bool Unique = false;
};

struct TACRIndexField {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TACRDDLTableManipulation : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;

  TACRForeignKeyDefs ForeignKeys;
  std::string TableName;
  std::vector<std::unique_ptr<TSQLFieldDef>> FieldDefs;
  std::string PrimaryKeyName;
  std::vector<TACRIndexField> PrimaryKey;
  std::vector<std::string> UniqueColumns;

protected:
  void ParseTableName(int32_t Code);
  void ParseColumnDefinitions();
  void ParseColumn();
  void ParseAutoIncOptions(TSQLFieldDef &Def);
  void ParsePrimaryKeyConstraint();
  void ParseForeignKeyConstraint();
  int64_t ParseInteger(int32_t Code);
  // The table component of the statement, in memory when MEMORY was written or the query is.
  std::unique_ptr<TACRTable> TargetTable() const;
  void CopyFieldDef(const TSQLFieldDef &From, TACRAdvFieldDef &To) const;
  // Adds the primary key and the unique columns' indexes to the restructure index list, and to
  // the table's own when it is being made (ALTER TABLE leaves that list to the table as it is:
  // an index there naming a column still to be added could not be opened).
  void AddKeyIndexes(TACRTable &Table, bool Creating);
};

class TACRDDLCreateTable : public TACRDDLTableManipulation {
public:
  using TACRDDLTableManipulation::TACRDDLTableManipulation;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
};

class TACRDDLDropTable : public TACRDDLTableManipulation {
public:
  using TACRDDLTableManipulation::TACRDDLTableManipulation;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
  bool Cascade = false;
};

class TACRDDLAlterTable : public TACRDDLTableManipulation {
public:
  using TACRDDLTableManipulation::TACRDDLTableManipulation;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;

  uint8_t Kind = 0; // 0 add, 1 drop, 2 modify, 3 rename column, 4 rename table, 5 drop constraint,
                    // 6 add primary key, 7 add foreign keys
  std::vector<std::string> DropColumns, OldNames, NewNames;
  std::string NewTableName, ConstraintName;
  bool ConstraintCascade = false;
};

class TACRDDLRenameTable : public TACRDDLAlterTable {
public:
  using TACRDDLAlterTable::TACRDDLAlterTable;
  void Parse() override;
};

class TACRDDLCreateIndex : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
  bool Unique = false, IfNotExists = false;
  std::string IndexName, TableName;
  std::vector<TACRIndexField> Columns;
};

class TACRDDLDropIndex : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
  bool IfExists = false;
  std::string TableName, IndexName;
};

class TACRStartTransaction : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
};

class TACRCommit : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
  bool Flush = true;
};

class TACRRollback : public TACRSQLCommand {
public:
  using TACRSQLCommand::TACRSQLCommand;
  void Parse() override;
  void Execute(TACRSQLDataSet &DataSet, bool TopLevel, bool &ResultReadOnly, bool RequestLive) override;
};
