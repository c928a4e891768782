// The database component: session membership, naming, the engine connection and its datasets.
#include "dbengine/sql/ACRDatabaseComponent.h"

#include <algorithm>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRSessionComponent.h"

using namespace acrcomponents;

// ---- database and dataset, as the session sees them ----------------------------------------

TACRDatabase::TACRDatabase() = default;

// FDestroying is set first so that nothing called during teardown moves the database to another
// session. Errors from closing are swallowed because a destructor must not let them escape. The
// session forgets the database only if it had it in its list.
TACRDatabase::~TACRDatabase() {
  FDestroying = true;
  try {
    TACRDatabase::Close();
  } catch (...) {
  }
  if (FSession && FListed) FSession->RemoveDatabase(this);
}

// Does nothing when already listed. Otherwise the first non-null of the set session, an owner that
// is a session and the default session is used, and the stored session name is overwritten with
// that session's name.
void TACRDatabase::JoinSession() {
  if (FListed) return;
  TACRSession *S = FSession;
  if (!S) S = dynamic_cast<TACRSession *>(Owner());
  if (!S) S = &::Session();
  FSession = S;
  FSessionName = S->SessionName();
  S->AddDatabase(this);
}

// With an owner, the owner's component list takes the unique_ptr. Without one, the database holds
// itself in FSelfOwned and lives until Free resets that pointer.
TACRDatabase &TACRDatabase::Create(TComponent *Owner) {
  auto New = std::make_unique<TACRDatabase>();
  TACRDatabase *D = New.get();
  std::unique_ptr<TACRDatabase> Unowned;
  if (Owner) Owner->InsertComponent(std::move(New));
  else D->FSelfOwned = std::move(New);
  D->JoinSession();
  // Named after it joined its session (the session is told of it unnamed).
  D->FDatabaseName = AppendRandomNumber("DavizararDB_");
  return *D;
}

// An unlisted database only records the new session. A listed one leaves the old session's list
// first, and a null Value leaves it in no list.
void TACRDatabase::SetSession(TACRSession *Value) {
  if (Value == FSession) return;
  if (!FListed) {
    FSession = Value;
    return;
  }
  FSession->RemoveDatabase(this);
  FSession = Value;
  if (Value) Value->AddDatabase(this);
}

// When the database is unlisted or being destroyed, only the name is stored and no session move is
// attempted.
void TACRDatabase::SetSessionName(const std::string &Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  if (!FListed || FDestroying) return;
  AttachToSession(false);
}

void TACRDatabase::AttachToSession(bool ForOpening) {
  TACRSession *S = nullptr;
  // The current session keeps the database while it carries the name (an unnamed session's
  // databases would otherwise move to the default session, which the empty name finds).
  if (FSession && SameName(FSession->SessionName(), FSessionName)) S = FSession;
  else if (ForOpening) S = &Sessions().GetSession(FSessionName);
  else S = Sessions().FindSession(FSessionName);
  // The old session drops the database before the new one adds it, so it is never in two lists at
  // once.
  if (S && S != FSession) {
    if (FSession && FListed) FSession->RemoveDatabase(this);
    FSession = S;
    S->AddDatabase(this);
    // The name check runs after the move, so it is made against the new session's databases; on
    // refusal the database stays in the new session with an empty name.
    try {
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  if (ForOpening && S) S->SetActive(true);
}

void TACRDatabase::ValidateName(const std::string &Name) {
  if (Name.empty() || !FSession) return;
  TACRDatabase *D = FSession->FindDatabase(Name);
  // Finding itself, or a same-named database where both share handles, is accepted without change.
  if (!D || D == this || (D->HandleShared() && FHandleShared)) return;
  if (!D->Temporary() || D->RefCount() != 0) DatabaseError("Cannot perform this operation on an open database", this);
  // A temporary unused database of the name makes way.
  if (D->Owner()) FSession->FreeDatabase(*D);
  else if (D->FSelfOwned) D->Free();
  else DatabaseError("Cannot perform this operation on an open database", this);
}

// ---- database component -------------------------------------------------------------------------

void TACRDatabase::SetDatabaseName(const std::string &Value) {
  if (Value == FDatabaseName) return;
  CheckInactive();
  ValidateName(Value);
  const std::string Old = FDatabaseName;
  if (GEngine) {
    // The engine's dataset list is copied under its lock and released before renaming, so
    // AssignDatabaseName runs without the lock held. Old is compared exactly, not with SameName.
    std::vector<TACRDataSet *> &L = GEngine->DataSets.LockList();
    const std::vector<TACRDataSet *> Copy = L;
    GEngine->DataSets.UnlockList();
    for (TACRDataSet *D : Copy)
      if (D->DatabaseName() == Old) D->AssignDatabaseName(Value);
  }
  FDatabaseName = Value;
}

void TACRDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // Turning it off closes a database that is open but referenced by no one; turning it on never
  // opens.
  if (!Value && FRefCount == 0 && Connected()) Close();
}

void TACRDatabase::SetDatabaseFileName(const std::string &Value) {
  if (Value == FDatabaseFileName) return;
  // Closes first, so a new file takes effect only on the next Open.
  Close();
  FDatabaseFileName = Value;
}

TACRBaseSession *TACRDatabase::Connection() const { return FConnection.get(); }

void TACRDatabase::CheckInactive() {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database", this);
}

void TACRDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError("Database is not opened", this);
}

void TACRDatabase::CheckDatabaseName() const {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing", this);
}

void TACRDatabase::Open() {
  if (Connected()) return;
  // BeforeConnect runs before the name check, so a handler can still supply a name. The session
  // stays locked for the whole connection set-up.
  if (BeforeConnect) BeforeConnect(*this);
  CheckDatabaseName();
  if (!FListed) JoinSession();
  AttachToSession(true);
  TACRSession *S = FSession;
  if (S) S->LockSession();
  try {
    if (!FLocalDatabase) DatabaseError("Database open error", this);
    auto C = std::make_unique<TACRLocalSession>();
    C->DatabaseName = ACRUpperName(FDatabaseName);
    C->DatabaseFileName = FDatabaseFileName;
    C->SetConnected(true);
    FConnection = std::move(C);
    if (S) S->DatabaseNotify(TACRDatabaseNotifyCode::Opened, *this);
  } catch (...) {
    // A failed open drops any half-made connection and releases the session lock before the error
    // goes on. AfterConnect runs only after a successful open and unlock.
    FConnection.reset();
    if (S) S->UnlockSession();
    throw;
  }
  if (S) S->UnlockSession();
  if (AfterConnect) AfterConnect(*this);
}

void TACRDatabase::Close() {
  if (!FConnection) return;
  if (BeforeDisconnect) BeforeDisconnect(*this);
  if (FSession) FSession->DatabaseNotify(TACRDatabaseNotifyCode::Closing, *this);
  // Datasets are closed while the connection still exists. A failing disconnect of the local
  // session is ignored, so the connection is always released and the reference count reset.
  CloseDataSets();
  try {
    static_cast<TACRLocalSession &>(*FConnection).SetConnected(false);
  } catch (...) {
  }
  FConnection.reset();
  FRefCount = 0;
  if (AfterDisconnect) AfterDisconnect(*this);
}

bool TACRDatabase::TableExists(const std::string &Name) {
  // Was records the prior state, so a temporary open is closed again on both the normal and the
  // exception path.
  const bool Was = Connected();
  if (!Was) Open();
  bool R = false;
  try {
    R = static_cast<TACRLocalSession &>(*FConnection).TableExists(Name);
  } catch (...) {
    if (!Was) Close();
    throw;
  }
  if (!Was) Close();
  return R;
}

void TACRDatabase::StartTransaction() {
  CheckConnected();
  static_cast<TACRLocalSession &>(*FConnection).StartTransaction();
}

void TACRDatabase::Commit(bool Flush) {
  CheckConnected();
  static_cast<TACRLocalSession &>(*FConnection).Commit(Flush);
}

void TACRDatabase::Rollback() {
  CheckConnected();
  static_cast<TACRLocalSession &>(*FConnection).Rollback();
}

void TACRDatabase::CloseDataSets() {
  // Datasets are taken from the back, so they close in reverse order of registration; the loop
  // ends only when the list is empty.
  while (!FDataSets.empty()) {
    TACRDataSet *D = FDataSets.back();
    D->Disconnect();
    // A dataset that still holds the database for another operation lets go of it here.
    if (!FDataSets.empty() && FDataSets.back() == D) FDataSets.pop_back();
  }
}

void TACRDatabase::AddDataSet(TACRDataSet *DataSet) {
  // Adding a dataset already present is a no-op, as is removing one that is absent.
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
}

void TACRDatabase::RemoveDataSet(TACRDataSet *DataSet) {
  const auto It = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
  if (It != FDataSets.end()) FDataSets.erase(It);
}
