#pragma once
// Relational operators that execute a SELECT: table operators at the leaves, joins, set
// operators, grouping and TOP. Every operator describes its output as columns, and at execution
// materialises its rows into a result table of its own in "TEMP" (a table operator may keep its
// live table instead). After materialisation the operands are freed and the columns read the
// result table; the result tables are dropped when the tree is freed.
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRExpressions.h"
#include "dbengine/sql/ACRTable.h"

// The set operations of query expressions.
enum class TACRSetOperator : uint8_t { Union, Intersect, Except };
// How a column of an order sorts: its direction, and whether case counts in texts.
enum class TACROrderDirection : uint8_t { Ascending, Descending };
enum class TACRCaseMode : uint8_t { Case, NoCase };

class TACRAO;

// One select-list entry, also one entry of a field list (GROUP BY, join keys, CORRESPONDING BY).
struct TACRSelectListItem {
  std::string TableName;  // qualifier
  bool AllFields = false; // t.*
  std::string FieldName;  // "*" for t.*
  bool IsExpression = false;
  std::shared_ptr<TACRSQLExpression> Expression; // expression items; taken over by the operator
  std::string Alias;
};

class TACRFields {
public:
  void AddItem(const TACRSelectListItem &Item) { Items.push_back(Item); }
  // A plain field item.
  void AddField(const std::string &Qualifier, const std::string &Name) {
    TACRSelectListItem I;
    I.TableName = Qualifier, I.FieldName = Name;
    Items.push_back(I);
  }
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  std::vector<TACRSelectListItem> Items;
};

// One output column of an operator.
struct TACRFieldLink {
  std::string Name;
  std::string DisplayName;
  std::string SourceName;
  std::string TableName;
  std::string TableAlias;
  // The field's name in its table: Name may have been made unique among a join's columns
  // ("n_1"), and a qualified name still finds the column by this one once the join is stored.
  std::string FieldName;
  TACRAdvFieldType FieldType = aftNone;
  int32_t SubSize = 0;
  int32_t Size = 0;
  TACRAO *SourceOperator = nullptr;
  TACRDataSet *SourceDataSet = nullptr;
  bool Hidden = true;
  int32_t SourceNumber = -1;
  bool ExpressionColumn = false;
  bool HasAggregate = false;
  std::shared_ptr<TACRSQLExpression> Expression;
};

// The abstract operator.
class TACRAO : public TACRExprOperator {
public:
  ~TACRAO() override;
  TACRAO(const TACRAO &) = delete;
  TACRAO &operator=(const TACRAO &) = delete;

  // Iteration: the result table's rows once materialised.
  void First();
  void Next();
  bool Eof();
  int64_t RecordCount();
  // Steps back one row and to the last row (GROUP BY shows a group's last row).
  void Prior();
  void Last();

  // Runs the operands, then materialises this operator; an order (ORDER BY, GROUP BY's, DISTINCT's,
  // a set operation's) over a memo or BLOB column raises 30394 first.
  void Execute(bool TopLevel);
  void RefuseUnorderedColumns() const;
  virtual void Materialize();
  // The select list; an empty list projects every column ("*"). 10305 for an unknown field.
  virtual void SetProjection(const std::vector<TACRSelectListItem> &Items, bool Distinct);
  // How many columns match; found columns are added to Columns (when given) and, with Reveal,
  // become visible.
  // A qualifier names an aliased table by its alias; its table name serves only when no table
  // answers to the qualifier that way: no table of the FROM list (FromNames) when the operator
  // has it, else none under this operator.
  int32_t FindField(const std::string &Name, const std::string &Qualifier, std::vector<int32_t> *Found, bool Reveal);
  int32_t FindFieldAs(const std::string &Name, const std::string &Qualifier, std::vector<int32_t> *Found, bool Reveal,
                      bool AliasOnly);
  // The columns looked at, over the process, to find names (FindFieldAs) and to make them unique
  // (names tried): the work of binding a statement to a tree of operators.
  static int64_t ColumnSteps() { return FColumnSteps.load(std::memory_order_relaxed); }
  virtual void BeginRead();
  virtual void EndRead();

  // The operator takes the condition; a second one is joined by AND.
  void SetCondition(std::unique_ptr<TACRSQLExpression> Condition) override;
  void SetTop(int64_t FirstRow, int64_t Count);
  // ";"-separated names.
  void SetOrderBy(const std::string &Fields, const std::string &DescFields, bool UseIndex, const std::string &IndexName,
                  const std::string &CaseInsFields);
  void SetDistinct(const std::string &Fields);

  void GetFieldValue(TACRVariant &Value, int32_t Column, bool AllowHidden, bool Copy);
  std::string GetColumnName(int32_t Column, bool Physical);
  std::string GetOrderByColumnName(int32_t N);
  int32_t ColumnCount() const { return static_cast<int32_t>(Columns.size()); }

  // The query result: the projected columns of the current row under their display names.
  int32_t ResultColumnCount() const;
  std::string ResultColumnName(int32_t I) const;
  void ReadResultValue(int32_t I, TACRVariant &Value);
  const TACRFieldLink &ResultColumn(int32_t I) const;
  // Where column Column of the current row comes from: a field of a dataset's current record
  // (DataSet, Field; visible number), a NULL (the missing side of an outer join, an
  // aggregate-only row) or a value that GetFieldValue computes (expressions, and what it raises
  // for). Hidden columns are not checked.
  enum TRowSource { rsField, rsNull, rsValue };
  TRowSource ResolveSource(int32_t Column, TACRDataSet *&DataSet, int32_t &Field);
  // The result table (the live table of a table operator that kept it).
  TACRTable *ResultTable() const { return FResult.get(); }
  // Whether the result table holds exactly the query result's fields (QueryResultFields), the
  // projected columns in order: the root of a query whose caller copies the rows, with no order,
  // DISTINCT or TOP. The caller may then take the table instead of copying it.
  bool StoresQueryResult() const { return FStoresQueryResult && FMaterialized && FResult; }
  // Hands the result table over; the operator's rows are not read again.
  std::unique_ptr<TACRTable> TakeResult();
  bool Materialized() const { return FMaterialized; }

  // Expressions see the operator through these.
  int32_t FindColumn(const std::string &Qualifier, const std::string &Name, int32_t &No) override;
  int32_t FindColumnByAlias(const std::string &Qualifier, const std::string &Name, int32_t &No) override;
  TACRAdvFieldType ColumnAdvType(int32_t No) override;
  int32_t ColumnSize(int32_t No) override;
  void GetFieldValue(int32_t No, TACRVariant &Value) override { GetFieldValue(Value, No, true, true); }
  bool ReadIntegerColumn(int32_t No, int64_t &Value, bool &Null, TACRBaseFieldType &Type) override;
  TACRExprOperator *Input(int32_t I) override { return I == 0 ? Left.get() : I == 1 ? Right.get() : nullptr; }

  std::vector<TACRFieldLink> Columns;
  std::vector<int32_t> Projection;
  std::unique_ptr<TACRSQLExpression> Condition;
  std::unique_ptr<TACRAO> Left, Right;
  std::string TableName, Alias;
  // The names the tables of the query's FROM list answer to (each alias, or the table's name
  // where it has none), shared by the operators built over that list: a qualifier is looked up
  // by them, so an operator over some of the tables reads it as the whole query does. An
  // operator over one operand, or over two of the same list, takes its left operand's.
  std::shared_ptr<const std::vector<std::string>> FromNames;
  bool TopLevel = false;
  bool NamedSource = false;
  // A named source's fields: its first columns, in the table's order (the select list's copies
  // and expressions come after them).
  int32_t SourceFieldCount = 0;
  bool KeepHiddenOnStar = false;
  bool RequestLive = false;
  bool NullLeft = false, NullRight = false;
  bool Distinct = false;
  bool SortOnAllColumns = false;
  bool HasExpressionColumns = false;
  bool HasAggregateColumns = false;
  bool UseOrderIndex = false;
  bool AggregateOnlyRow = false;
  bool NullInAggregateOnlyRow(const TACRFieldLink &C) const;
  int64_t TopCount = -1, TopFirstRow = -1;
  std::vector<std::string> DistinctFields;
  std::vector<std::string> OrderFields;
  std::vector<TACROrderDirection> OrderDirections;
  std::vector<TACRCaseMode> OrderCaseModes;
  std::string OrderIndexName;
  // The parent searches this operator's result on its order index (INTERSECT, EXCEPT), so the
  // index is made even where the rows come in order.
  bool KeySearched = false;
  // The parent reads this operator's rows only in order, through First, Next, Prior, Last, Eof
  // and the columns (GROUP BY): a table operator may then keep the rows of its live table sorted
  // in memory and show them one at a time instead of copying them into a sorted result table.
  bool ReadInOrderOnly = false;
  // The caller copies the root's rows as soon as it is executed (the query result), so a table
  // operator at the top may keep its live table instead of copying it first.
  bool CopiedByCaller = false;
  // The parent takes this operator's rows as they are made (an aggregate over one group of a
  // join): Execute runs the operands and binds the condition but keeps no rows; StreamRows
  // gives them, each passing the condition, with its values readable through the columns.
  bool Streamed = false;
  virtual void StreamRows(const std::function<void()> &Row);

protected:
  TACRAO(std::unique_ptr<TACRAO> Left, std::unique_ptr<TACRAO> Right, const std::string &Alias,
         const std::string &TableName);
  // The operator's own rows before materialisation: Emit is called once per row, with the row's
  // values readable through GetFieldValue.
  virtual void Produce(const std::function<void()> &Emit) = 0;
  // Called before the operands run: an operator may choose how it reads them (Streamed).
  virtual void ChooseOperandReading() {}
  // Whether the condition is evaluated by the engine cursor alone (bound to it as the operator
  // materialises), so that Execute does not bind it to the operator first.
  virtual bool ConditionOnCursorAlone() { return false; }
  // Called after each row FillResultTable stores.
  virtual void RowKept() {}
  void CheckColumn(int32_t Column, int32_t Code) const;
  // Creates a TEMP table for the visible columns, with the order index.
  std::unique_ptr<TACRTable> CreateResultTable(std::vector<std::string> &Names, std::vector<std::string> &Display,
                                               bool WithOrderIndex);
  // Writes the current row into Table (every visible column): straight into the engine record
  // when the table allows it, else through Append and Post.
  void InsertCurrentRow(TACRTable &Table);

  // Whether a row with the key values of the current row is in Table (on its only index).
  bool KeyExists(TACRTable &Table, const std::vector<int32_t> &KeyColumns, const std::vector<int32_t> &KeyPositions);
  // Fills Table from Produce, with condition, DISTINCT and (without order) TOP.
  void FillResultTable(TACRTable &Table);
  // Relinks the visible columns to the result table and frees the operands.
  void FinishMaterialize(const std::vector<std::string> &Names, const std::vector<std::string> &Display);
  // TOP after ordering: keeps the window of the ordered result in a new table.
  void ApplyTopAfterOrder(std::vector<std::string> &Names, std::vector<std::string> &Display);
  void MakeColumnNamesUnique();
  std::vector<int32_t> VisibleColumns() const;

  std::unique_ptr<TACRTable> FResult;
  bool FMaterialized = false;
  // DISTINCT over a source read in the key order: a row is new when it differs from the one
  // before (NULL equals NULL), and the result needs no index.
  bool FSortedDistinct = false;
  // Produce gives the rows in the order asked for: the result is stored in that order without an
  // order index.
  bool FInOrder = false;
  // Produce gives each DISTINCT row once: the rows are stored without another check.
  bool FDistinctDone = false;
  // Produce gives the rows sorted in memory in the order asked for: the result needs no order
  // index, so the order does not keep the root from storing the query result's fields only.
  bool FSortedInMemory = false;
  bool FStoresQueryResult = false;
  // Rows of the result table kept in memory in the order asked for and shown on it one at a
  // time (ReadInOrderOnly): the row steps go through Order instead of the table's cursor.
  struct TRowView {
    bool Active = false;
    size_t RecordSize = 0, Pos = 0;
    std::vector<uint8_t> Records;
    std::vector<int32_t> Order;
  } FView;
  void ShowViewRow();
  // A table operator reading its table through the engine cursor alone (a query's single-table
  // read, TACRDataSet::EngineCursorOnly) steps the cursor: Mode is the cursor's navigation, from
  // the start (Place < 0), the end (Place > 0) or where it stands; the row read stays in the
  // cursor's record. 10026 where the cursor cannot read the row.
  bool ReadsEngineCursor() const { return FResult && FResult->EngineCursorOnly(); }
  void StepEngineCursor(uint8_t Mode, int Place);
  bool FCursorEnd = true;

private:
  // The columns by where they come from, so that a name is looked up in a tree of joins with
  // one step per operator rather than a pass over each operator's columns: the first column
  // passing through each column of an operand ((operand 0 left, 1 right) << 32 | its column
  // number, with the column), by key (a later one is a copy the select list made of a column it
  // names again), and the operator's own columns, in order. Built on first use for the columns
  // as they are, extended with the columns added since, dropped when columns are relinked.
  struct TColumnIndex {
    size_t Count = SIZE_MAX;
    std::vector<std::pair<int64_t, int32_t>> Passed;
    std::vector<int32_t> Own;
  } FColumnIndex;
  const TColumnIndex &ColumnIndex();
  // The columns' names before a join made them unique (what GetColumnName gave then), kept so
  // that a join above takes them without walking down to each column's table again.
  std::vector<std::string> FNamesBeforeUnique;
  std::string NameBeforeUnique(int32_t Column);
  static std::atomic<int64_t> FColumnSteps;
  static void CountColumnSteps(int64_t N) { FColumnSteps.fetch_add(N, std::memory_order_relaxed); }
  std::vector<int32_t> FStored; // the visible columns while a result table is filled
  TACRVariant FRowValue;
  TACRFieldCopier FCopier; // for the result table being filled
};

// The leaf: one table named in FROM.
class TACRAOTable : public TACRAO {
public:
  // 10303 "Cannot open table %s, InMemory = %d"; a table whose rows are too wide to use keeps
  // its 30393.
  // CursorOnly: the statement reads the table's rows once, in its stored order, straight into
  // the query result (a single-table SELECT without grouping, order, DISTINCT, TOP, INTO or
  // expressions): the table is read through its engine cursor alone, without the table
  // component's fields and buffers (TACRTable::OpenEngineCursorOnly). Materialize opens the
  // component after all where the statement turns out to need it.
  TACRAOTable(const std::string &DatabaseName, bool RequestLive, bool InMemory, const std::string &Alias,
              const std::string &TableName, const std::string &SessionName = "", bool CursorOnly = false);
  ~TACRAOTable() override;
  void Materialize() override;
  // Whether the last Materialize copied the rows (false: the live table is the result).
  bool Copied() const { return FCopied; }
  // Rows sorted in memory and key comparisons made by those sorts since the start (tests).
  static int64_t SortedRows() { return FSortedRows.load(std::memory_order_relaxed); }
  static int64_t SortComparisons() { return FSortComparisons.load(std::memory_order_relaxed); }

protected:
  void Produce(const std::function<void()> &Emit) override;
  // A single-table read's condition (without aggregates) is the search condition of the cursor.
  bool ConditionOnCursorAlone() override;

private:
  // The columns of the order when the rows of the live table Source can be sorted in memory by the
  // comparison an index of the order would make (each one a stored field of Source that the result
  // stores as it is, or an integer value), so that they are stored in order without an index;
  // empty otherwise.
  std::vector<int32_t> SortableOrderColumns(TACRTable &Source);
  // The order keys of the rows being sorted and their comparison (defined with SortRows).
  class TSortKeys;
  // The rows T lets through, kept in Records (RecordSize bytes each) and ordered on FSortColumns
  // as an index of the order compares them (NULL first, DESC turned round, texts by the
  // collation; rows of equal keys in the table's order); Keys holds the order keys of each row.
  void SortRows(TACRTable &T, size_t RecordSize, std::vector<uint8_t> &Records, std::vector<int32_t> &Order,
                TSortKeys &Keys);
  // The column an order field names, as CreateResultTable finds it: a shown one of the name, else
  // any stored one; -1 when none.
  int32_t OrderColumn(const std::string &Name) const;
  // DISTINCT through an index of the live table whose leading columns are the keys (the order
  // fields, in any order and direction; text compared with case): rows of equal keys are next to
  // each other on it, so one read per row and a compare with the row before fold them.
  struct TDistinctIndex {
    std::string Name;
    std::vector<int32_t> Fields; // the keys' field numbers in the live table
    bool Backward = false;       // read from the last entry
    bool InOrder = false;        // the rows come in the order asked for
  };
  bool FindDistinctIndex(TACRTable &Source, TDistinctIndex &Found);
  // One row per key through the index (FDistinctFields), stepping the engine cursor.
  void ProduceDistinctByIndex(TACRTable &T, const std::function<void()> &Emit);
  // Whether the rows are read through the engine cursor alone (the table opened CursorOnly and
  // the statement needing nothing more).
  bool ReadThroughCursor() const;
  // Opens the table component after a CursorOnly open (the statement needs it after all).
  void OpenComponent();
  bool FInMemoryAsked = false;
  bool FCopied = false;
  std::vector<int32_t> FDistinctFields;
  bool FDistinctBackward = false;
  TACRTable *FReading = nullptr;     // the live table while its rows are copied
  std::vector<int32_t> FSortColumns; // the rows are sorted on these before they are produced
  static std::atomic<int64_t> FSortedRows, FSortComparisons;
};

// Joins: kind 0 CROSS, 1 INNER, 2 LEFT, 3 RIGHT, 4 FULL.
// The memory the rows of join results may take on a thread at once (the bytes of the stored
// rows of every join result alive): a join whose rows would pass it is refused (30376), before
// its first row where its operands show it (a product, or matches of integer keys, that nothing
// filters), else at the row that passes it. Rows a join forms but does not keep (filtered, or
// taken by an aggregate as they come) count nothing.
constexpr int64_t ACRDefaultJoinMemoryBudget = int64_t{64} << 20;
int64_t ACRJoinMemoryBudget();
// Sets the budget (tests); returns the one before.
int64_t ACRSetJoinMemoryBudget(int64_t Bytes);
// The bytes the join results alive on this thread hold.
int64_t ACRJoinHeldBytes();

class TACRAOJoin : public TACRAO {
public:
  // Keys pair by pair from the two lists (USING or "field = field"); none for cross and natural.
  TACRAOJoin(std::unique_ptr<TACRAO> Left, const TACRFields *Keys1, const TACRFields *Keys2, bool Natural, int32_t Kind,
             std::unique_ptr<TACRAO> Right);
  ~TACRAOJoin() override;
  int32_t JoinKind() const override;
  // The ON condition beyond the keys. Inner joins filter their output rows with it; outer joins
  // make it part of the match, tested on each pair, so the preserved side keeps every row.
  void SetOnCondition(std::unique_ptr<TACRSQLExpression> OnCondition);
  void SetProjection(const std::vector<TACRSelectListItem> &Items, bool Distinct) override;
  void Materialize() override;
  void StreamRows(const std::function<void()> &Row) override;
  bool LeftIsOuter() const { return FLeftIsOuter; }
  // Forces the outer side for INNER and FULL joins (tests: the choice never changes the rows).
  int32_t ForceOuter = -1; // -1 automatic, 0 left, 1 right
  // Bytes the joins on integer keys have kept in memory for their rows since the start (tests).
  static int64_t KeptBytes() { return FKeptBytes.load(std::memory_order_relaxed); }
  static void CountKeptBytes(int64_t N) { FKeptBytes.fetch_add(N, std::memory_order_relaxed); }

protected:
  void Produce(const std::function<void()> &Emit) override;
  void RowKept() override;

private:
  void ChooseOuter();
  // A join without key pairs (CROSS, a comma list, an ON condition or NATURAL without an
  // equality of the two sides): each outer row with every inner row, the ON condition tested on
  // each pair; an outer row without a match is kept with NULLs (LEFT, RIGHT, FULL), and FULL
  // keeps the unmatched inner rows too.
  void ProduceNestedLoop(const std::function<void()> &Emit);
  // The bytes a stored row of the result takes, and the refusal where Rows more of them would
  // pass the budget (nothing while the rows are streamed).
  int64_t RowBytes();
  void CheckHeld(int64_t Rows);
  // Whether every row formed is kept (no condition, DISTINCT or TOP on the result), so that the
  // rows a join will keep can be counted before they are formed.
  bool KeepsEveryRow() const;
  // Whether every key pair is of one integer type, so that the inner rows can be kept in memory
  // and found by their key values (INNER, LEFT and RIGHT joins).
  bool IntegerKeys() const;
  // The join with the inner rows held in memory, sorted by key and found by binary search.
  // With SortOuter the outer rows are taken in key order too (an inner join whose order fields are
  // its leading keys then gives its rows in that order).
  void ProduceByKeyValues(const std::function<void()> &Emit, TACRAO &Outer, TACRAO &Inner,
                          const std::vector<int32_t> &OuterKeys, const std::vector<std::string> &InnerNames,
                          bool KeepOuter, bool SortOuter);
  // Whether the order asked for is ascending on the leading key pairs of an inner join.
  bool OrderIsLeadingKeys() const;
  int32_t Kind;
  std::vector<int32_t> LeftKeys, RightKeys;
  std::vector<std::string> LeftKeyNames, RightKeyNames;
  std::unique_ptr<TACRSQLExpression> FOnCondition;
  bool FLeftIsOuter = true;
  std::unique_ptr<TACRTable> FKeyedCopy; // an indexed copy of the inner rows when no index serves
  static std::atomic<int64_t> FKeptBytes;
  bool FHolding = false;  // the rows formed are stored (Materialize), not streamed
  int64_t FRowBytes = 0;  // bytes of a stored row, once known
  int64_t FHeldBytes = 0; // what this join's result counts on its thread
};

// UNION, INTERSECT or EXCEPT.
class TACRAOUnion : public TACRAO {
public:
  TACRAOUnion(std::unique_ptr<TACRAO> Left, const TACRFields *CorrespondingList, bool Distinct, bool Corresponding,
              TACRSetOperator Operator, std::unique_ptr<TACRAO> Right);

  void Materialize() override;

protected:
  void Produce(const std::function<void()> &Emit) override;

private:
  // The pairs of the order when the rows can be sorted in memory (UNION ordered ascending by
  // integer columns, both operands stored in their result tables); empty otherwise.
  std::vector<int32_t> SortablePairs();
  TACRSetOperator Operator;
  std::vector<int32_t> LeftColumns, RightColumns;
  bool FAll;
  std::vector<int32_t> FSortPairs; // the rows of both operands are sorted on these pairs
};

class TACRAOGroupBy : public TACRAO {
public:
  TACRAOGroupBy(std::unique_ptr<TACRAO> Operand, const TACRFields *GroupList);
  void SetProjection(const std::vector<TACRSelectListItem> &Items, bool Distinct) override;

protected:
  void Produce(const std::function<void()> &Emit) override;
  // Aggregates alone over one group of a join take the join's rows as they come: the join keeps
  // none of them, so a count over a large product holds no rows.
  void ChooseOperandReading() override;

private:
  void ResetAll();
  void AccumulateAll();
  bool KeyChanged();
  bool OneGroup;
  std::vector<int32_t> GroupColumns;
  std::vector<std::unique_ptr<TACRVariant>> PreviousKey;
  // The current row's key value, reused from row to row.
  TACRVariant KeyValue;
  // The last key read as a stored integer, per group column (Valid: it was).
  struct TIntegerKey {
    bool Valid = false, Null = false;
    int64_t X = 0;
    TACRBaseFieldType Type = bftNone;
  };
  std::vector<TIntegerKey> IntegerKeys;
};

// Pass-through under TOP.
class TACRAOSQLTopRowCount : public TACRAO {
public:
  explicit TACRAOSQLTopRowCount(std::unique_ptr<TACRAO> Operand);
  // Once the order is set: an order of the operand's own columns is the operand's to give (as
  // a table operator gives it, equal keys in the table's order), and the rows are kept in the
  // order they come, with no order index of the result's own.
  void OrderOperand();

protected:
  void Produce(const std::function<void()> &Emit) override;
};

// Whether two column or table names are the same text but for the case of ASCII letters.
bool ACRSameColumnText(const std::string &A, const std::string &B);

// The number of tables in "TEMP" and of query results' row stores (tests check that none
// outlives its tree or its statement).
int32_t ACRTempTableCount();
// The row stores of query results alive now (ACRQueryResult.cpp).
int32_t ACRQueryResultStoreCount();

// The type an intermediate result stores a column of type T as: AutoInc types as the plain
// integer of the same base type, every other type as it is.
TACRAdvFieldType ACRPlainType(TACRAdvFieldType T);

// Makes T a temporary table under a fresh random name no table of the session has.
void ACRNameTemporaryTable(TACRTable &T);

// The fields of a query result: the projected columns of the root in order under their result
// names (made unique by "_1", "_2"...; "Expr" for none), AutoInc types as the plain integer and
// no type as VARCHAR.
struct TACRResultField {
  std::string Name;
  TACRAdvFieldType Type = aftNone;
  int32_t Size = 0;
};
std::vector<TACRResultField> QueryResultFields(const TACRAO &Root);
// The type QueryResultFields gives a result column.
TACRAdvFieldType QueryResultFieldType(const TACRFieldLink &Column);
// The checks made on this thread of whether a column name is taken, as QueryResultFields and
// the operators' result tables make the names unique (tests count them: naming n columns takes
// about n checks however many share a name).
int64_t ACRResultNameChecks();
