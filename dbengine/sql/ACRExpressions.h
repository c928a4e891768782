#pragma once
// Parsed expressions of the engine's SQL dialect: conditions (WHERE, ON, HAVING, filters,
// Locate), select-list and SET values. An expression is a tree of nodes, each holding one value
// cell that every evaluation reuses. The tree plugs into the storage layer's condition surface
// (TACRExpression of the core), so table scans, cursors and foreign keys use it unchanged.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRExpression.h"
#include "dbengine/core/tables/ACRKeyExpression.h"
#include "dbengine/sql/ACRLexer.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRVariant.h"

class TACRCursor;
class TACRFieldDefs;
class TACRIndexDefs;
class TACRTableData;
class TDateFormater;
class TACRSQLExpression;

// Operator and function codes of the nodes.
enum : uint8_t {
  opNone = 0,
  opEqual = 1,
  opNotEqual = 2,
  opGreater = 3,
  opLess = 4,
  opGreaterEqual = 5,
  opLessEqual = 6,
  opNot = 7,
  opAnd = 8,
  opOr = 9,
  opIn = 10,
  opNotIn = 11,
  opBetween = 12,
  opNotBetween = 13,
  opLike = 14,
  opNotLike = 15,
  opIsNull = 16,
  opIsNotNull = 17,
  opSum = 20,
  opNegate = 21,
  opMultiply = 22,
  opDivide = 23,
  opConcat = 24,
  opUpper = 25,
  opLower = 26,
  opTrim = 27,
  opLTrim = 28,
  opRTrim = 29,
  opLength = 30,
  opPosition = 31,
  opSubString = 32,
  opAggSum = 33,
  opAggAvg = 34,
  opAggMin = 35,
  opAggMax = 36,
  opAggCount = 37,
  opAggCountAll = 38,
  opCurrentTimeStamp = 39,
  opCurrentDate = 40,
  opCurrentTime = 41,
  opToDate = 42,
  opToString = 43,
  opCast = 44,
  opLastAutoInc = 45,
  opToBlob = 46,
};

// The name used in messages ("unknown" for codes without one).
std::string OperatorName(uint8_t Code);
// The declared type of a SQL type name (first row of the type-name table), 0 when none.
TACRAdvFieldType SQLNameToAdvFieldType(const std::string &Name);
std::string AdvFieldTypeToSQLName(TACRAdvFieldType Type);

// ---------------------------------------------------------------------------------------------
// Limits of what is parsed and run recursively

// An expression tree is at most this many levels deep (nodes on the way from the root to a
// leaf): every walk over a tree recurses once per level.
constexpr int32_t ACRMaxExpressionDepth = 1024;
// Nested levels of parsing and running on one thread: an expression's parenthesised conditions,
// values and function arguments, parenthesised table references and queries, joins nested on
// the right, and the sub-queries being prepared or run.
constexpr int32_t ACRMaxNesting = 128;
// Tables named in one SELECT block (its FROM list and joins).
constexpr int32_t ACRMaxJoinTables = 64;
// Sub-queries nested in one another in a text: each is at least one level while it runs, and
// the statement and the parse around the innermost take two more.
constexpr int32_t ACRMaxSubQueryNesting = ACRMaxNesting - 2;

// Tokens the expression parser has read into the texts of sub-queries, over the process: the
// parse's work on nested sub-queries.
int64_t ACRSubQueryTextTokens();

// One nested level on this thread for as long as it lives; the owner asks TooDeep and raises
// its own error.
class TACRNestingLevel {
public:
  TACRNestingLevel() { ++Depth(); }
  ~TACRNestingLevel() { --Depth(); }
  TACRNestingLevel(const TACRNestingLevel &) = delete;
  TACRNestingLevel &operator=(const TACRNestingLevel &) = delete;
  bool TooDeep() const { return Depth() > ACRMaxNesting; }
  // The levels open on this thread.
  static int32_t Current() { return Depth(); }

private:
  static int32_t &Depth() {
    thread_local int32_t D = 0;
    return D;
  }
};

// ---------------------------------------------------------------------------------------------
// What expressions bind to

// Records in a table's layout: the fields a node can read from a record buffer. The cursor
// adapter below serves the engine's cursors; a dataset serves its own rows the same way.
class TACRExprFieldSource {
public:
  virtual ~TACRExprFieldSource() = default;
  // The definitions of the record buffers handed to the expression.
  virtual const TACRFieldDefs &RecordFields() = 0;
  // The physical field number of a name: the physical fields first, then the visible
  // (projected) ones; -1 when absent.
  virtual int32_t FindField(const std::string &Name) = 0;
  // The record buffer of the current row (nullptr when there is none).
  virtual const uint8_t *CurrentRecord() = 0;
  // The bytes of the memo or BLOB field FieldNo (physical) of Record, read whole from its table;
  // false when the source has no table to read them from.
  virtual bool ReadBLOB(const uint8_t *, int32_t, std::string &) { return false; }
};

// The adapter over an engine cursor.
class TACRCursorFieldSource : public TACRExprFieldSource {
public:
  explicit TACRCursorFieldSource(TACRCursor &Cursor) : FCursor(Cursor) {}
  const TACRFieldDefs &RecordFields() override;
  int32_t FindField(const std::string &Name) override;
  const uint8_t *CurrentRecord() override;
  bool ReadBLOB(const uint8_t *Record, int32_t FieldNo, std::string &Bytes) override;
  TACRCursor &Cursor() const { return FCursor; }

private:
  TACRCursor &FCursor;
};

// The adapter over a table's own record layout (rows handed over by scans).
class TACRTableFieldSource : public TACRExprFieldSource {
public:
  explicit TACRTableFieldSource(const TACRFieldDefs &Fields) : FFields(Fields) {}
  const TACRFieldDefs &RecordFields() override { return FFields; }
  int32_t FindField(const std::string &Name) override;
  const uint8_t *CurrentRecord() override { return nullptr; }

private:
  const TACRFieldDefs &FFields;
};

// A select-list item or join-key field: a column by qualifier and name.
struct TACRExprSelectItem {
  std::string TableName;
  std::string FieldName;
  std::string Alias;
  bool IsExpression = false; // a computed item, not a plain column
};
using TACRExprFields = std::vector<TACRExprSelectItem>;

// A query operator as expressions see it: its columns by qualifier and name, the current row's
// values, its inputs and the condition it evaluates itself.
class TACRExprOperator {
public:
  virtual ~TACRExprOperator();
  // How many columns match the name (and the qualifier when not empty); No is the first one.
  virtual int32_t FindColumn(const std::string &Qualifier, const std::string &Name, int32_t &No) = 0;
  // The same, with a qualifier that names a table by its alias only (or by the name it has
  // without one); nothing is revealed.
  virtual int32_t FindColumnByAlias(const std::string &Qualifier, const std::string &Name, int32_t &No) {
    return FindColumn(Qualifier, Name, No);
  }
  virtual TACRAdvFieldType ColumnAdvType(int32_t No) = 0;
  virtual int32_t ColumnSize(int32_t No) = 0;
  virtual void GetFieldValue(int32_t No, TACRVariant &Value) = 0;
  // Column No of the current row when it is a stored integer field: its value (0 when NULL),
  // whether it is NULL and its base type. False when it is anything else (GetFieldValue reads it).
  virtual bool ReadIntegerColumn(int32_t, int64_t &, bool &, TACRBaseFieldType &) { return false; }
  // Join kind (0 inner, 1 cross, 2 left, 3 right, 4 full), -1 for an operator that is no join.
  virtual int32_t JoinKind() const { return -1; }
  // Input 0 (left) and 1 (right); nullptr when absent.
  virtual TACRExprOperator *Input(int32_t) { return nullptr; }
  virtual void SetCondition(std::unique_ptr<TACRSQLExpression> Condition);
};

// A nested SELECT prepared by the statement layer.
class TACRExprSubQuery {
public:
  virtual ~TACRExprSubQuery();
  // Opens the query, whose rows must have one column (30389 otherwise).
  virtual void Open() = 0;
  // Opens the query whatever the width of its rows (EXISTS asks only for a row).
  virtual void OpenAnyWidth() { Open(); }
  virtual void Close() = 0;
  virtual bool Eof() = 0;
  virtual void Next() = 0;
  virtual int64_t RecordCount() = 0;
  // The first column of the current row.
  virtual void ReadFirstColumn(TACRVariant &Value) = 0;
  // Whether a row's first column equals the value, as Locate finds it: a NULL finds a NULL; any
  // other value is compared as `=` compares it, and never equals a NULL.
  virtual bool LocateFirstColumn(const TACRVariant &Value) = 0;
  // LocateFirstColumn of an integer, answered in Found without making a value of it where the
  // query can (its first column holds integers); false, Found untouched, where it cannot.
  virtual bool LocateInteger(int64_t, bool &) { return false; }
  virtual TACRAdvFieldType FirstColumnType() = 0;
  virtual int32_t FirstColumnSize() = 0;

  // The work of LocateFirstColumn over the process: rows of results read and values compared.
  static int64_t LookupSteps() { return FLookupSteps.load(std::memory_order_relaxed); }
  // The times a sub-query was run (its query opened) over the process.
  static int64_t Runs() { return FRuns.load(std::memory_order_relaxed); }

protected:
  static void CountLookupSteps(int64_t N) { FLookupSteps.fetch_add(N, std::memory_order_relaxed); }
  static void CountRun() { FRuns.fetch_add(1, std::memory_order_relaxed); }

private:
  static std::atomic<int64_t> FLookupSteps, FRuns;
};

// A table's last AutoInc value of one column, for LASTAUTOINC.
class TACRExprAutoIncSource {
public:
  virtual ~TACRExprAutoIncSource();
  virtual TACRAdvFieldType FieldType() = 0;
  virtual int64_t LastAutoInc() = 0;
};

// The names the queries around a sub-query give: their tables (by name and by alias) and
// their columns. A sub-query runs once on its own, so it may not read them.
struct TACRExprOuterScope {
  std::vector<std::string> Tables;
  std::vector<std::string> Columns;
};

// What the statement layer provides for sub-queries and LASTAUTOINC.
class TACRExprEnvironment {
public:
  virtual ~TACRExprEnvironment();
  // Prepares the query; parameters of the text whose names are in Params take their values.
  virtual std::unique_ptr<TACRExprSubQuery> PrepareSubQuery(const std::string &SQL, const std::string &SessionName,
                                                            const std::string &DatabaseName, bool InMemory,
                                                            TACRSQLParams *Params) = 0;
  // The same for a sub-query of a query whose names are Outer (nullptr when none are known): a
  // reference of the sub-query to one of those names is refused.
  virtual std::unique_ptr<TACRExprSubQuery>
  PrepareSubQueryWithin(const std::string &SQL, const std::string &SessionName, const std::string &DatabaseName,
                        bool InMemory, TACRSQLParams *Params, std::shared_ptr<const TACRExprOuterScope> Outer) {
    (void)Outer;
    return PrepareSubQuery(SQL, SessionName, DatabaseName, InMemory, Params);
  }
  // Opens the table read-only; 30337 "Field '%s' not found" for an unknown field.
  virtual std::unique_ptr<TACRExprAutoIncSource> OpenAutoInc(const std::string &SessionName,
                                                             const std::string &DatabaseName, bool InMemory,
                                                             const std::string &TableName,
                                                             const std::string &FieldName) = 0;
};

// ---------------------------------------------------------------------------------------------
// Nodes

class TACRExprNodeField;
class TACRExprNodeConst;
class TACRExprNodeComparison;
class TACRExprNodeSubQuery;

class TACRExprNode {
public:
  TACRExprNode(uint8_t Code, bool CaseInsensitive, bool Partial);
  virtual ~TACRExprNode();
  TACRExprNode(const TACRExprNode &) = delete;
  TACRExprNode &operator=(const TACRExprNode &) = delete;

  // The node as a field reference or as a constant, else null: what dynamic_cast answers, for
  // the paths that ask it of every comparison on every search.
  virtual TACRExprNodeField *AsField() { return nullptr; }
  virtual TACRExprNodeConst *AsConst() { return nullptr; }
  virtual TACRExprNodeComparison *AsComparison() { return nullptr; }
  virtual TACRExprNodeSubQuery *AsSubQuery() { return nullptr; }

  virtual void Prepare();
  // The node's own value cell; valid until the next evaluation of the node.
  virtual TACRVariant &Evaluate() = 0;
  // The value as a condition: -1 NULL, 0 false, 1 true. Comparisons and boolean operators
  // answer without writing their value cell (the per-row path of scans).
  virtual int EvaluateTruth();
  virtual bool HasAggregate();
  virtual void ResetAggregates();
  virtual void AccumulateAggregates();
  virtual void BindToOperator(TACRExprOperator *Operator);
  virtual void BindToCursor(TACRExprFieldSource *Source);
  virtual void SetRecordBuffer(const uint8_t *Buffer);
  virtual TACRAdvFieldType GetResultType();
  virtual int32_t GetResultSize();
  virtual int32_t GetResultSubSize() { return 0; }
  virtual bool IsComputableIn(TACRExprOperator *Operator);
  virtual bool IsJoinKeyComparison(TACRExprOperator *, TACRExprOperator *) { return false; }
  // Whether the node's value, once evaluated, stays as it is for the node's life: a sub-query that
  // reads no row of the query around it, evaluated, or arithmetic over such values and constants.
  virtual bool HoldsFixedValue() { return false; }
  virtual void ResolveSelectAliases(const TACRExprFields &Items);

  void AddMember(std::unique_ptr<TACRExprNode> Node);
  int32_t MemberCount() const { return static_cast<int32_t>(Members.size()); }
  TACRExprNode *Member(int32_t I) const { return Members[static_cast<size_t>(I)].get(); }
  std::unique_ptr<TACRExprNode> TakeMember(int32_t I);

  std::vector<std::unique_ptr<TACRExprNode>> Members;
  // Levels of the tree below and with this node (1 for a leaf), kept by AddMember; taking members
  // out leaves it as an upper bound.
  int32_t Height = 1;
  uint8_t OperatorCode;
  TACRVariant Value;
  bool CaseInsensitive;
  bool Partial;
};

class TACRExprNodeConst : public TACRExprNode {
public:
  TACRExprNodeConst();
  TACRExprNodeConst *AsConst() override { return this; }
  TACRVariant &Evaluate() override { return Value; }
  TACRAdvFieldType GetResultType() override;
  int32_t GetResultSize() override;
  bool IsComputableIn(TACRExprOperator *) override { return true; }
};

class TACRExprNodeField : public TACRExprNode {
public:
  TACRExprNodeField(TACRExprFieldSource *Source, const std::string &Qualifier, const std::string &Name);
  TACRExprNodeField *AsField() override { return this; }
  TACRVariant &Evaluate() override;
  // The value when the field is a stored integer (Evaluate would give that type, not NULL or
  // NULL); false when it is anything else.
  bool ReadInteger(int64_t &Value, bool &Null, TACRBaseFieldType &Type);
  // Whether the value is NULL: a field of a record buffer answers from its NULL flag, without
  // reading a memo or BLOB.
  bool ValueIsNull();
  void BindToOperator(TACRExprOperator *Operator) override;
  void BindToCursor(TACRExprFieldSource *Source) override;
  void SetRecordBuffer(const uint8_t *Buffer) override { RecordBuffer = Buffer; }
  TACRAdvFieldType GetResultType() override;
  int32_t GetResultSize() override { return Size; }
  bool IsComputableIn(TACRExprOperator *Operator) override;
  void ResolveSelectAliases(const TACRExprFields &Items) override;

  TACRExprFieldSource *Source = nullptr;
  TACRExprOperator *Operator = nullptr;
  const uint8_t *RecordBuffer = nullptr;
  std::string TableQualifier;
  std::string FieldName;
  int32_t FieldNo = -1;
  TACRAdvFieldType AdvType = aftNone;
  TACRBaseFieldType BaseType = bftNone;
  int32_t Size = 0;
  // Record layout of a cursor-bound field.
  int32_t MemoryOffset = 0;
  int32_t MemorySize = 0;
  // The bound field's own name (the name written may be a projection's alias).
  std::string PhysicalName;
  bool IsText = false, IsWide = false, IsBLOB = false;
};

class TACRExprNodeComparison : public TACRExprNode {
public:
  TACRExprNodeComparison(uint8_t Code, bool CaseInsensitive, bool Partial, bool NullMode,
                         std::unique_ptr<TACRExprNode> Left, std::unique_ptr<TACRExprNode> Right);
  TACRExprNodeComparison *AsComparison() override { return this; }
  void Prepare() override;
  TACRVariant &Evaluate() override;
  int EvaluateTruth() override;
  TACRAdvFieldType GetResultType() override { return aftBoolean; }
  int32_t GetResultSize() override { return 0; }
  bool IsJoinKeyComparison(TACRExprOperator *Operator1, TACRExprOperator *Operator2) override;

  bool NullMode;
  // Set while an index serves the comparison: evaluation then leaves it out (true).
  bool Extracted = false;
  // For a partial compare: the member that is the prefix (the constant), -1 none, -2 not yet
  // looked at.
  int8_t PrefixSide = -2;
};

class TACRExprNodeBoolean : public TACRExprNode {
public:
  TACRExprNodeBoolean(uint8_t Code, bool CaseInsensitive, bool Partial);
  TACRVariant &Evaluate() override;
  int EvaluateTruth() override;
  TACRAdvFieldType GetResultType() override { return aftBoolean; }
  int32_t GetResultSize() override { return 0; }

  // Set while an index range serves a BETWEEN: evaluation then leaves it out (true).
  bool Extracted = false;
};

class TACRExprNodeArithmetic : public TACRExprNode {
public:
  TACRExprNodeArithmetic(uint8_t Code, bool CaseInsensitive, bool Partial);
  TACRVariant &Evaluate() override;
  bool HoldsFixedValue() override { return FFixed; }
  void Prepare() override;

private:
  // Whether the members were looked at after the first evaluation, and found to be fixed values
  // (at least one) and constants: the value is then kept and not computed again. Constants are
  // constant nodes and arithmetic over constants only (FConstantOnly: `-1000`).
  bool FFixedChecked = false, FFixed = false, FConstantOnly = false;
};

class TACRExprNodeCast : public TACRExprNode {
public:
  TACRExprNodeCast(TACRAdvFieldType Target, std::unique_ptr<TACRExprNode> Operand);
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override { return TargetType; }
  TACRAdvFieldType TargetType;
};

class TACRExprNodeStringFunction : public TACRExprNode {
public:
  TACRExprNodeStringFunction(uint8_t Code);
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override;
  int32_t GetResultSize() override;
};

class TACRExprNodeDateFunction : public TACRExprNode {
public:
  // Format is used by TODATE and TOSTRING.
  TACRExprNodeDateFunction(uint8_t Code, const std::string &Format);
  ~TACRExprNodeDateFunction() override;
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override;
  int32_t GetResultSize() override;
  std::unique_ptr<TDateFormater> Formater;

private:
  // The TODATE format names time words only (hours, minutes, seconds, AM/PM).
  bool TimeOnlyFormat() const;
};

class TACRExprNodeBLOBFunction : public TACRExprNode {
public:
  // Format 0 MIME64, 1 HEX; the text is decoded once (11344 when it cannot be).
  TACRExprNodeBLOBFunction(const std::string &Text, int32_t Format);
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override { return aftBLOB; }
  int32_t GetResultSize() override { return 0; }
};

class TACRExprNodeSystem : public TACRExprNode {
public:
  TACRExprNodeSystem(TACRExprEnvironment *Environment, const std::string &SessionName, const std::string &DatabaseName,
                     bool InMemory, const std::string &TableName, const std::string &FieldName);
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override { return ResultType; }
  int32_t GetResultSize() override { return 0; }

  std::string SessionName, DatabaseName, TableName, FieldName;
  bool InMemory = false;
  TACRAdvFieldType ResultType = aftNone;
  std::unique_ptr<TACRExprAutoIncSource> Table;
};

// Memo and BLOB values have no order: ORDER BY, GROUP BY, DISTINCT (of rows or in an aggregate)
// and MIN/MAX over one raise 30394, naming what was asked (a column's name, or the aggregate).
[[noreturn]] void ACRRaiseUnorderable(const std::string &What);

class TACRExprNodeAggregated : public TACRExprNode {
public:
  TACRExprNodeAggregated(uint8_t Code, bool Distinct, std::unique_ptr<TACRExprNode> Operand);
  ~TACRExprNodeAggregated() override;
  TACRVariant &Evaluate() override;
  bool HasAggregate() override { return true; }
  void ResetAggregates() override;
  void AccumulateAggregates() override;
  TACRAdvFieldType GetResultType() override;
  int32_t GetResultSize() override;

  int32_t RowCount = 0;
  bool Distinct = false;
  TACRVariant RunningSum;

private:
  // Whether the value was not seen in this group (DISTINCT); remembers it.
  bool IsNewValue(const TACRVariant &V);
  void AddToSum(TACRVariant &Sum, const TACRVariant &V);
  std::vector<std::unique_ptr<TACRVariant>> FSeen; // sorted distinct values of the group
};

// Two values as the comparison operators, IN and BETWEEN compare them.
TACRCompareResult CompareExprValues(const TACRVariant &L, const TACRVariant &R, bool NullMode, bool CaseInsensitive,
                                    bool Partial);
// The value as a text when it is a memo, wide memo or BLOB (a BLOB's bytes as an ANSI text, a
// wide memo as a wide text), into Out; any other value as it is. Such values compare as these
// texts do.
const TACRVariant &ExprValueAsText(const TACRVariant &V, TACRVariant &Out);

// Scalar sub-query: runs once, exactly one row, its first column.
class TACRExprNodeSubQuery : public TACRExprNode {
public:
  TACRExprNodeSubQuery(TACRExprEnvironment *Environment, const std::string &SQL, std::unique_ptr<TACRExprNode> Operand,
                       bool Not, const std::string &SessionName, const std::string &DatabaseName, bool InMemory,
                       TACRSQLParams *Params);
  ~TACRExprNodeSubQuery() override;
  TACRExprNodeSubQuery *AsSubQuery() override { return this; }
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override;
  int32_t GetResultSize() override;
  bool IsComputableIn(TACRExprOperator *Operator) override;
  // A scalar or EXISTS sub-query runs once; IN looks its operand up on every evaluation.
  bool HoldsFixedValue() override { return Evaluated && !Operand; }

  std::string SQL;
  std::unique_ptr<TACRExprSubQuery> Query;
  bool Evaluated = false;
  bool Not = false;
  TACRExprNode *Operand = nullptr;
  // The names of the enclosing queries (set by the statement that holds the node).
  std::shared_ptr<const TACRExprOuterScope> OuterScope;

protected:
  // The prepared query (prepared on first use; 10851 without an environment).
  TACRExprSubQuery &GetQuery();
  TACRExprEnvironment *FEnvironment;
  std::string FSessionName, FDatabaseName;
  bool FInMemory;
  TACRSQLParams *FParams;
};

class TACRExprNodeSubQueryIN : public TACRExprNodeSubQuery {
public:
  using TACRExprNodeSubQuery::TACRExprNodeSubQuery;
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override { return aftBoolean; }
  int32_t GetResultSize() override { return 0; }
};

class TACRExprNodeSubQueryExists : public TACRExprNodeSubQuery {
public:
  using TACRExprNodeSubQuery::TACRExprNodeSubQuery;
  TACRVariant &Evaluate() override;
  TACRAdvFieldType GetResultType() override { return aftBoolean; }
  int32_t GetResultSize() override { return 0; }
};

// ---------------------------------------------------------------------------------------------
// The expression

// A comparison taken out of the expression for an index scan.
struct TACRUsedCondition {
  std::vector<uint8_t> KeyBuffer;
  TACRExprNode *Comparison = nullptr;
  TACRSQLExpression *Expression = nullptr;
};

// dynamic_cast to a field reference or a constant, for a node that may be null.
inline TACRExprNodeField *AsFieldNode(TACRExprNode *N) { return N ? N->AsField() : nullptr; }
inline TACRExprNodeConst *AsConstNode(TACRExprNode *N) { return N ? N->AsConst() : nullptr; }

class TACRSQLExpression : public TACRExpression {
public:
  TACRSQLExpression();
  explicit TACRSQLExpression(std::unique_ptr<TACRExprNode> Root);
  ~TACRSQLExpression() override;

  // Parsing. 30118 / 30136 when there is no current token; a failed parse keeps no tree.
  void ParseCondition(TACRLexer &Lexer);
  void ParseValueExpression(TACRLexer &Lexer);
  // 30119 for a text without a command; 30373 for tokens left after the condition.
  void ParseFilterText(TACRCursor *Cursor, const std::string &Text, bool PartialCompare, bool CaseInsensitive);
  // The same over any field source (the source must outlive the expression's use).
  void ParseFilterText(TACRExprFieldSource *Source, const std::string &Text, bool PartialCompare, bool CaseInsensitive);

  bool IsEmpty() const { return !Root; }
  bool IsFieldReference() const;
  bool IsConstant() const;
  // Whether a field is read outside an aggregate (a select item that is not constant per group).
  bool ReadsFields() const;
  void GetFieldReference(std::string &TableQualifier, std::string &FieldName) const; // 30198
  // The fields the expression reads itself (not those inside its sub-queries' texts), as
  // qualifier and name, appended to Out.
  void CollectFieldReferences(TACRExprFields &Out) const;
  // Hands the names of the enclosing queries to every sub-query of the expression.
  void SetSubQueryScope(const std::shared_ptr<const TACRExprOuterScope> &Scope);
  void AddCondition(std::unique_ptr<TACRExprNode> Comparison);
  void Clear();

  // Evaluation and binding.
  TACRVariant *Evaluate(bool KeepNull);
  bool EvaluateBooleanValue(); // 30110 when empty
  void BindToOperator(TACRExprOperator *Operator);
  void BindToCursor(TACRCursor *Cursor);
  void BindToSource(TACRExprFieldSource *Source);
  void SetRecordBuffer(const uint8_t *Buffer);
  TACRAdvFieldType GetResultType();
  int32_t GetResultSize();
  int32_t GetResultSubSize();
  bool HasAggregate();
  void ResetAggregates();
  void AccumulateAggregates();

  // Conditions built directly.
  // NULL equals NULL; Values has one entry per ";"-separated name (30112 otherwise).
  void BuildLocateCondition(TACRCursor *Cursor, const std::string &FieldNames,
                            const std::vector<TACRVarValue> &KeyValues, bool Partial, bool CaseInsensitive);
  void BuildLocateCondition(TACRExprFieldSource *Source, const std::string &FieldNames,
                            const std::vector<TACRVarValue> &KeyValues, bool Partial, bool CaseInsensitive);

  // Analysis.
  void PushDownConditions(TACRExprOperator *Operator, bool NoRecursion);
  void ResolveSelectAliases(const TACRExprFields &Items);
  int32_t ExtractJoinKeys(TACRExprOperator *Operator1, TACRExprOperator *Operator2, TACRExprFields &Fields1,
                          TACRExprFields &Fields2);
  // Scan conditions for comparisons "field op constant" that an index's first column serves.
  void ExtractIndexConditions(const TACRIndexDefs &IndexDefs, std::vector<TACRScanSearchCondition> &Conditions,
                              std::vector<TACRUsedCondition> &Used);
  // Gives back comparisons taken by ExtractIndexConditions.
  void RestoreUsedConditions(std::vector<TACRUsedCondition> &Used);
  bool HasOverlongStringConstantValue();

  // The condition surface of the storage layer.
  void BindRecord(const uint8_t *Record) override { SetRecordBuffer(Record); }
  bool EvaluateBoolean() override;
  void ExtractIndexConditions(TACRTableData &Table, std::vector<TACRExtractedCondition> &Out) override;
  void RestoreIndexConditions() override;
  bool ServedByIndex() override;
  bool HasOverlongStringConstant() override { return HasOverlongStringConstantValue(); }

  std::unique_ptr<TACRExprNode> Root;
  TACRExprFieldSource *Source = nullptr;
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  bool NullMode = true;
  bool InMemory = false;
  std::string DatabaseName;
  std::string SessionName;
  TACRSQLParams *Params = nullptr;
  TACRExprEnvironment *Environment = nullptr;

private:
  friend class TACRExprParser;
  // Appends to the root's AND list (made when the root is something else).
  void AddConditionAsAnd(std::unique_ptr<TACRExprNode> Condition);
  // The adapter of a cursor, kept for the expression's life (nodes may still point at one
  // made for an earlier binding).
  TACRExprFieldSource *CursorSource(TACRCursor &Cursor);
  std::vector<std::unique_ptr<TACRCursorFieldSource>> FCursorSources;
  std::vector<class TACRExprNodeField *> FFieldNodes;
  const TACRExprNode *FFieldNodesRoot = nullptr;
  // Comparisons an index serves during a scan (left out of evaluation).
  std::vector<TACRExprNodeComparison *> FExtracted;
  std::vector<TACRExprNodeBoolean *> FExtractedRanges; // BETWEEN served as two comparisons
  const TACRFieldDefs *FScanFields = nullptr;
};
