// The query component: the SQL text, its parameters and the processor that runs it.
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRQuery.h"
#include "dbengine/sql/ACRSQLProcessor.h"

namespace {
// Converts one component parameter into an engine parameter: an empty or null value becomes a
// cleared null, a blob or memo type passes the value's string form as raw bytes, and any other
// value goes through a variant of the matching type. A kind outside the listed ones raises 30382
// with the parameter's name.
void ParamToEngine(const TParam &P, TACRSQLParam &To) {
  To.Name = P.Name;
  const TVariant &V = P.Value;
  if (V.Kind == TVariant::vkEmpty || V.Kind == TVariant::vkNull) {
    To.Clear();
    To.SetNull();
    return;
  }
  // This test comes after the null test, so a null blob stays null rather than becoming zero
  // bytes.
  if (P.DataType == ftBlob || P.DataType == ftMemo) {
    const std::string Bytes = V.AsString();
    To.SetData(Bytes.data(), static_cast<int32_t>(Bytes.size()), 1, bftBlob);
    return;
  }
  switch (V.Kind) {
  case TVariant::vkInteger: To.SetAsVariant({varInt64, V.Int}); break;
  case TVariant::vkFloat: To.SetAsVariant({varDouble, V.Float}); break;
  case TVariant::vkDate: To.SetAsVariant({varDate, V.Float}); break;
  case TVariant::vkBoolean: To.SetAsVariant({varBoolean, V.Bool}); break;
  case TVariant::vkString: To.SetAsVariant({varString, V.Str}); break;
  case TVariant::vkWideString: To.SetAsVariant({varOleStr, V.WStr}); break;
  default: RaiseACRFmt(30382, {P.Name}, "Parameter '%s' has a value of an unsupported kind");
  }
}
} // namespace

namespace {
// Sub-queries run through query components.
[[maybe_unused]] const TACRSQLDataSet::TFactory GPreviousFactory =
    TACRSQLDataSet::SetFactory([]() -> std::unique_ptr<TACRSQLDataSet> { return std::make_unique<TACRQuery>(); });
} // namespace

TACRQuery::TACRQuery() = default;

// Exceptions from closing and unpreparing are swallowed here because a destructor must not throw.
TACRQuery::~TACRQuery() {
  try {
    Disconnect();
  } catch (...) {
  }
}

// Unchanged text returns at once, keeping the parameters and the stored data. Otherwise the list
// is rebuilt by name. For example, old parameters a=1 and c=2 with new text naming :a and :b give
// a (still 1) and b, and c is dropped.
void TACRQuery::SetSQL(const std::string &Text) {
  if (Text == FSQL) return;
  Disconnect();
  FSQL = Text;
  FStoredData.reset();
  if (ParamCheck) {
    TParams Fresh;
    Fresh.ParseSQL(FSQL, true);
    Fresh.AssignValues(FParams);
    FParams.Clear();
    for (int32_t I = 0; I < Fresh.Count(); ++I) {
      TParam &P = FParams.CreateParam(Fresh.Items(I).Name);
      P = Fresh.Items(I);
    }
  }
}

// While a cursor is open, preparing raises 30141 and unpreparing destroys the cursor first.
// Preparing resets the row count to -1 and builds a processor for the text. Text shorter than two
// characters raises 30142 before any processor exists, so FPrepared stays false.
void TACRQuery::SetPrepared(bool Value) {
  if (Cursor()) {
    if (Value) RaiseACR(30141, "Cannot perform this operation on an open dataset");
    DestroyCursor();
    FResultCursor = nullptr;
  }
  if (FPrepared == Value) return;
  if (Value) {
    FRowsAffected = -1;
    FRowsPending = true;
    if (FSQL.size() < 2) RaiseACR(30142, "No SQL statement available");
    auto P = std::make_unique<TACRLocalSQLProcessor>(*this);
    P->RequestLive = RequestLive;
    P->SetSQLText(FSQL);
    FProcessor = std::move(P);
  } else {
    // The processor's count is read before the reset below destroys it, so RowsAffected still
    // answers after unpreparing.
    if (FRowsPending && FProcessor) FRowsAffected = static_cast<int32_t>(FProcessor->RowsAffected);
    // Freeing the processor frees the last command and the result it still held.
    FProcessor.reset();
    FResultCursor = nullptr;
  }
  FPrepared = Value;
}

// The usage is registered before preparing and withdrawn again if preparing throws, so a failed
// Prepare leaves no usage behind.
void TACRQuery::Prepare() {
  SetDatabaseUsage(duPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    SetDatabaseUsage(duPrepared, false);
    throw;
  }
  FExplicitlyPrepared = true;
}

void TACRQuery::Unprepare() {
  SetPrepared(false);
  FExplicitlyPrepared = false;
  SetDatabaseUsage(duPrepared, false);
}

// Closing first means the dataset no longer uses the processor's result cursor when Unprepare
// frees it.
void TACRQuery::Disconnect() {
  Close();
  Unprepare();
}

// Example: if only duExecSQL is on and it is switched off, no other usage in duOpen..duProvider is
// on, so the processor is freed before the base class records the change.
void TACRQuery::SetDatabaseUsage(TACRDatabaseUsage Usage, bool On) {
  if (!On && Database()) {
    // The last usage ending lets go of the processor first (and of every result it holds).
    bool Others = false;
    for (int U = duOpen; U <= duProvider; ++U)
      if (U != Usage && UsageOn(static_cast<TACRDatabaseUsage>(U))) Others = true;
    if (!Others && UsageOn(Usage)) SetPrepared(false);
  }
  TACRDataSet::SetDatabaseUsage(Usage, On);
}

TACRSQLParams *TACRQuery::SQLParams() { return FProcessor ? &FProcessor->Params() : nullptr; }

// While prepared, the count is read live from the processor, and a 64-bit count outside int32
// raises 30383. Otherwise the count saved at unprepare is returned.
int32_t TACRQuery::RowsAffected() const {
  if (FPrepared && FProcessor) {
    const int64_t N = FProcessor->RowsAffected;
    if (N > INT32_MAX || N < INT32_MIN) RaiseACR(30383, "Rows affected out of range");
    return static_cast<int32_t>(N);
  }
  return FRowsAffected;
}

// Prepares on demand and copies master values into the parameters. With WithResult, a returned
// cursor is kept, so CreateCursor can reuse it, and it sets read-only from the processor. Rows
// stay pending only when no cursor came back.
TACRCursor *TACRQuery::ExecuteStatement(bool WithResult) {
  if (FSQL.empty()) RaiseACR(20034, "No SQL statement available");
  SetPrepared(true);
  if (FDataLink.DataSource()) SetParamsFromMaster();
  TACRSQLParams &P = FProcessor->Params();
  // With no component parameters, the processor's own parameters are left as they are.
  if (FParams.Count() > 0) {
    P.Clear();
    for (int32_t I = 0; I < FParams.Count(); ++I) ParamToEngine(FParams.Items(I), *P.AddParam());
  }
  if (!WithResult) {
    FProcessor->ExecuteNoResult();
    FRowsPending = true;
    return nullptr;
  }
  TACRCursor *C = FProcessor->ExecuteScript();
  FRowsPending = C == nullptr;
  if (C) {
    SetReadOnly(FProcessor->ResultReadOnly);
    FResultCursor = C;
  }
  return C;
}

// The usage is switched off on both paths, and switching it off can free the processor when no
// other usage remains.
void TACRQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseUsage(duExecSQL, true);
  try {
    ExecuteStatement(false);
  } catch (...) {
    SetDatabaseUsage(duExecSQL, false);
    throw;
  }
  SetDatabaseUsage(duExecSQL, false);
}

// A cursor kept from an earlier run is returned without running the script again.
TACRCursor *TACRQuery::CreateCursor() {
  if (FResultCursor) return FResultCursor;
  TACRCursor *C = ExecuteStatement(true);
  if (!C) RaiseACR(30384, "The SQL script gives no result set to open");
  // The rows of a query were just put in a table of their own: its cursor's definitions are
  // current and are not loaded a second time.
  FCursorDefinitionsFresh = FProcessor->ResultDefinitionsFresh;
  return C;
}

// ---- master link --------------------------------------------------------------------------------

TDataSet *TACRQueryDataLink::GetDetailDataSet() const { return &FQuery; }

void TACRQueryDataLink::ActiveChanged() {
  if (FQuery.Active()) FQuery.RefreshDetail();
}

void TACRQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

// Only a null field, meaning the whole record changed, reruns the query. Changes to single fields
// are ignored.
void TACRQueryDataLink::RecordChanged(const TField *Field) {
  if (!Field && FQuery.Active()) FQuery.RefreshDetail();
}

void TACRQuery::SetDataSource(TDataSource *Value) {
  if (Value && Value->IsLinkedTo(this)) DatabaseError("Circular datalinks are not allowed", this);
  FDataLink.SetDataSource(Value);
}

// Parameter names with no master field are skipped. A detail field is added only when the query
// has one, so the two lists can differ in length.
void TACRQuery::GetDetailLinkFields(std::vector<TField *> &MasterFields, std::vector<TField *> &DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet *Master = FDataLink.DataSet();
  if (!Master) return;
  for (int32_t I = 0; I < FParams.Count(); ++I) {
    const std::string &Name = FParams.Items(I).Name;
    TField *M = Master->FindField(Name);
    if (!M) continue;
    MasterFields.push_back(M);
    if (TField *D = FindField(Name)) DetailFields.push_back(D);
  }
}

void TACRQuery::SetParamsFromMaster() {
  TDataSet *Master = FDataLink.DataSet();
  if (!Master) return;
  // Updating the field definitions first lets FieldByName find the master's fields.
  Master->FieldDefs().Update();
  for (int32_t I = 0; I < FParams.Count(); ++I) {
    TParam &P = FParams.Items(I);
    if (P.Bound) continue;
    const TField &F = Master->FieldByName(P.Name);
    P.DataType = F.DataType();
    P.Value = F.Value();
  }
}

// Nothing happens without an open master or while the master is in dsSetKey. Otherwise close and
// open run the query again, taking parameters from the master's new record.
void TACRQuery::RefreshDetail() {
  TDataSet *Master = FDataLink.DataSet();
  if (!Master || !Master->Active() || Master->State() == dsSetKey) return;
  Close();
  Open();
}
