// Dataset filters and searches: the filter text parsed into the cursor's filter expression,
// the OnFilterRecord handler as the cursor's record callback, FindFirst and its kin, and Locate
// and Lookup with the condition they search with.
#include <cstring>
#include <exception>
#include <mutex>

#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRExpressions.h"
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRDefinitions.h"

namespace {
std::mutex GExceptionHandlerLock;
TACRDataSetExceptionHandler GExceptionHandler;

void ReportHandlerError(const std::string &Message) {
  TACRDataSetExceptionHandler H;
  {
    std::lock_guard<std::mutex> G(GExceptionHandlerLock);
    H = GExceptionHandler;
  }
  if (H) H(Message);
}
} // namespace

TACRDataSetExceptionHandler SetDataSetExceptionHandler(TACRDataSetExceptionHandler Handler) {
  std::lock_guard<std::mutex> G(GExceptionHandlerLock);
  std::swap(GExceptionHandler, Handler);
  return Handler;
}

void TACRDataSet::ApplyFilter() {
  if (!FLocal) RaiseACR(10269, "Nil pointer occured");
  TACRLocalCursor &C = *FLocal;
  // The new expression is complete before the cursor lets go of the old one, so a text that
  // does not parse leaves the cursor as it was.
  std::unique_ptr<TACRSQLExpression> E;
  if (!Filter().empty()) {
    E = std::make_unique<TACRSQLExpression>();
    E->ParseFilterText(&C, Filter(), (FilterOptions() & foNoPartialCompare) == 0,
                       (FilterOptions() & foCaseInsensitive) != 0);
  }
  C.FilterExpression = E.get();
  FFilterExpression = std::move(E);
  if (OnFilterRecord) C.FilterRecord = [this](const uint8_t *Record) { return FilterRecordCallback(Record); };
  else C.FilterRecord = nullptr;
  C.InvalidateFilter();
}

void TACRDataSet::ClearFilter() {
  if (!FLocal) RaiseACR(10270, "Nil pointer occured");
  FLocal->FilterExpression = nullptr;
  FLocal->FilterRecord = nullptr;
  FLocal->InvalidateFilter();
  FFilterExpression.reset();
}

bool TACRDataSet::FilterRecordCallback(const uint8_t *Record) {
  if (!(Filtered() || FFinding) || !OnFilterRecord) return true;
  uint8_t *const SavedBuffer = FFilterBuffer;
  const TDataSetState Old = SetTempState(dsFilter);
  FFilterBuffer = const_cast<uint8_t *>(Record);
  bool Accept = true;
  try {
    OnFilterRecord(*this, Accept);
  } catch (const std::exception &E) {
    ReportHandlerError(E.what());
  } catch (...) {
    ReportHandlerError("Unknown error");
  }
  FFilterBuffer = SavedBuffer;
  RestoreState(Old);
  return Accept;
}

void TACRDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  if (!FLocal) RaiseACR(10267, "Nil pointer occured");
  CheckBrowseMode();
  if (Value != Filtered()) {
    if (Value) ApplyFilter();
    else ClearFilter();
  }
  TDataSet::SetFiltered(Value);
  First();
}

void TACRDataSet::SetFilterText(const std::string &Value) { SetFilterData(Value, FilterOptions()); }
void TACRDataSet::SetFilterOptions(TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TACRDataSet::SetFilterData(const std::string &Text, TFilterOptions Options) {
  if (Active()) {
    if (!FLocal) RaiseACR(10266, "Nil pointer occured");
    CheckBrowseMode();
  }
  TDataSet::SetFilterText(Text);
  TDataSet::SetFilterOptions(Options);
  if (Active() && Filtered()) {
    // The new text takes effect at once.
    ApplyFilter();
    First();
  }
}

void TACRDataSet::SetOnFilterRecord(std::function<void(TDataSet &, bool &Accept)> Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  if (!FLocal) RaiseACR(10275, "Nil pointer occured");
  CheckBrowseMode();
  const bool Had = static_cast<bool>(OnFilterRecord);
  TDataSet::SetOnFilterRecord(std::move(Value));
  // Another handler decides anew which records pass: the cursor's set is made again.
  if (Filtered()) ApplyFilter();
  else if (Had != static_cast<bool>(OnFilterRecord)) ClearFilter();
  if (Filtered()) First();
}

bool TACRDataSet::PassesFilter(const uint8_t *Record) {
  if (FFilterExpression) {
    FFilterExpression->BindRecord(Record);
    if (!FFilterExpression->EvaluateBoolean()) return false;
  }
  return FilterRecordCallback(Record);
}

bool TACRDataSet::FindRecord(bool Restart, bool GoForward) {
  if (!FLocal) RaiseACR(10268, "Nil pointer occured");
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  TACRLocalCursor &C = *FLocal;
  const bool ForSearchOnly = !Filtered();
  TGetResult R = grEOF;
  uint8_t *Scratch = nullptr;
  // Frees the scratch buffer and takes away a filter applied for the search only; runs once,
  // also when the search raises.
  struct TCleanUp {
    TACRDataSet &D;
    bool ForSearchOnly;
    uint8_t *Scratch = nullptr;
    bool Done = false;
    void Run() {
      if (Done) return;
      Done = true;
      if (Scratch) D.FreeRecordBuffer(Scratch);
      if (ForSearchOnly) {
        D.FFinding = false;
        D.ClearFilter();
      }
    }
    ~TCleanUp() {
      try {
        Run();
      } catch (...) {
      }
    }
  } CleanUp{*this, ForSearchOnly};
  if (ForSearchOnly) {
    FFinding = true;
    ApplyFilter();
  }
  Scratch = CleanUp.Scratch = AllocRecordBuffer();
  if (GoForward) {
    if (Restart) InternalFirst();
    R = GetRecord(Scratch, gmNext, false);
  } else {
    if (Restart) InternalLast();
    R = GetRecord(Scratch, gmPrior, false);
  }
  if (R == grError && !Restart && ForSearchOnly) {
    // The current record of an unfiltered dataset need not pass the filter, and the filtered
    // set cannot step from a record it lacks: walk on from it in the cursor's order instead.
    C.FilterExpression = nullptr;
    C.FilterRecord = nullptr;
    C.InvalidateFilter();
    R = grEOF;
    for (;;) {
      if (C.Navigate(GoForward ? grmNext : grmPrior) != grrOK) break;
      if (PassesFilter(C.RecordBuffer.data())) {
        R = grOK;
        break;
      }
    }
  }
  const bool Hit = R == grOK;
  // The search's filter goes before the found record is read again in the dataset's order.
  CleanUp.Run();
  if (Hit) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    DoAfterScroll();
  }
  return Found();
}

namespace {
// The condition of the last Locate, kept with what it was built for: the next Locate over the
// same fields with the same options only takes the new values (the word-index builder looks up
// one word after another).
class TLocateCondition : public TACRSQLExpression {
public:
  void Build(TACRCursor &C, uint64_t Generation, const std::string &KeyFields,
             const std::vector<TACRVarValue> &KeyValues, bool CI, bool Partial) {
    if (Root && &C == FCursor && Generation == FGeneration && KeyFields == FFields && CI == FCaseInsensitive &&
        Partial == FPartial && KeyValues.size() == FConstants.size()) {
      for (size_t I = 0; I < KeyValues.size(); ++I) {
        // The cell takes the value's own type, as a new condition's would: Prepare may have
        // narrowed it to the field's type for the last value, which this one need not fit.
        TACRVariant &V = FConstants[I]->Value;
        V.Clear();
        V.SetAsVariant(KeyValues[I]);
        if (KeyValues[I].VType == varNull || KeyValues[I].VType == varEmpty) V.SetNull();
      }
      Root->Prepare();
      return;
    }
    FCursor = nullptr;
    FConstants.clear();
    BuildLocateCondition(&C, KeyFields, KeyValues, Partial, CI);
    std::vector<TACRExprNode *> Comparisons;
    if (dynamic_cast<TACRExprNodeComparison *>(Root.get())) Comparisons.push_back(Root.get());
    else
      for (int32_t I = 0; I < Root->MemberCount(); ++I) Comparisons.push_back(Root->Member(I));
    for (TACRExprNode *N : Comparisons) {
      auto *K = N->MemberCount() == 2 ? dynamic_cast<TACRExprNodeConst *>(N->Member(1)) : nullptr;
      if (!K) return; // not the shape built above: built anew every time
      FConstants.push_back(K);
    }
    FCursor = &C;
    FGeneration = Generation;
    FFields = KeyFields;
    FCaseInsensitive = CI;
    FPartial = Partial;
  }

private:
  TACRCursor *FCursor = nullptr;
  uint64_t FGeneration = 0; // the dataset's cursor count: a new cursor at the same address differs
  std::string FFields;
  bool FCaseInsensitive = false, FPartial = false;
  std::vector<TACRExprNodeConst *> FConstants;
};
} // namespace

bool TACRDataSet::LocateByCondition(TACRLocalCursor &C, const std::string &KeyFields,
                                    const std::vector<TACRVarValue> &KeyValues, bool CaseInsensitive, bool PartialKey) {
  if (!C.TableData()) RaiseACRFmt(10028, {C.TableName}, "Table not found, table name = %s");
  if (!FLocateCondition) FLocateCondition = std::make_unique<TLocateCondition>();
  auto &E = static_cast<TLocateCondition &>(*FLocateCondition);
  E.Build(C, FCursorGeneration, KeyFields, KeyValues, CaseInsensitive, PartialKey);
  if (!C.TableData()->Locate(C, &E)) return false;
  C.CurrentRecordID.Store(C.RecordBuffer.data() + C.RecordIDOffset());
  return true;
}

// ---- Locate and Lookup --------------------------------------------------------------------------

bool TACRDataSet::AcceptRecord(TACRExpression &Condition, const uint8_t *Record) {
  Condition.BindRecord(Record);
  return Condition.EvaluateBoolean();
}

bool TACRDataSet::LocateRecord(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                               TLocateOptions Options) {
  auto &C = LocalCursor(10271);
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TACRVarValue> Values;
  Values.reserve(KeyValues.size());
  for (const TVariant &V : KeyValues) Values.push_back(ToEngineValue(V));
  const TDataSetState Old = SetTempState(dsFilter);
  FFilterBuffer = TempBuffer();
  bool Found;
  try {
    Found = LocateByCondition(C, KeyFields, Values, (Options & loCaseInsensitive) != 0, (Options & loPartialKey) != 0);
  } catch (...) {
    RestoreState(Old);
    throw;
  }
  RestoreState(Old);
  if (Found) {
    std::memcpy(TempBuffer(), C.RecordBuffer.data(), static_cast<size_t>(C.RecordBufferSize));
    TempBuffer()[C.RecordFlagOffset()] = bfCurrent;
  }
  return Found;
}

bool TACRDataSet::Locate(const std::string &KeyFields, const std::vector<TVariant> &KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  const bool Found = LocateRecord(KeyFields, KeyValues, Options);
  if (Found) {
    // The cursor filled its record while searching: that record is shown as it stands.
    ShowRecord(TempBuffer());
    DoAfterScroll();
  }
  return Found;
}

TVariant TACRDataSet::Lookup(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                             const std::string &ResultFields) {
  TVariant Result = TVariant::Null();
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Result;
  const std::vector<TField *> Fields = GetFieldList(ResultFields);
  const TDataSetState Old = SetTempState(dsCalcFields);
  std::memcpy(CalcBuffer(), TempBuffer(), static_cast<size_t>(GetRecordSize()));
  try {
    if (Fields.size() == 1) {
      Result = Fields[0]->Value();
    } else {
      std::vector<TVariant> Items;
      for (TField *F : Fields) Items.push_back(F->Value());
      Result = TVariant::FromArray(std::move(Items));
    }
  } catch (...) {
    RestoreState(Old);
    throw;
  }
  RestoreState(Old);
  return Result;
}
