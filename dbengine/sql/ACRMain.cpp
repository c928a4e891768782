/*
 * Keeps the process-wide engine and session state and builds the session, database, dataset and
 * table components on the engine's local sessions and cursors. It also has converters between
 * generic and engine field, index and constraint definitions, and a record-by-record table copy. A
 * dataset reaches its data like this: it names a session, gets a reference-counted database from
 * `TACRSession::OpenDatabase`, opens a `TACRLocalSession` connection through `TACRDatabase::Open`,
 * and then reads and writes through a `TACRLocalCursor`. Every dataset record buffer holds the
 * cursor's record data, then a 6-byte record ID, then a bookmark flag byte, then the
 * calculated-field area. `ACREngineStartup` must run before sessions, databases or datasets are
 * used, and `ACREngineShutdown` frees them in reverse.
 */
#include "dbengine/sql/ACRMain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dbengine/core/ACRBase.h"
#include "dbengine/core/ACRExcept.h"
#include "dbengine/core/ACRLocalEngine.h"
#include "dbengine/core/ACRMemEngine.h"
#include "dbengine/core/ACRMemory.h"
#include "dbengine/core/ACRTempEngine.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Format.h"

namespace {

// Guards session start and stop, the automatic numbers and the outermost LockSession.
std::recursive_mutex &ProcessLock() {
  // Built on the first call, so the lock exists before any global that uses it. It is recursive
  // because `LockSession` takes it and then may start the session through `MakeCurrent`, and
  // `StartSession` takes it again on the same thread.
  static std::recursive_mutex M;
  return M;
}

// The process's session list. It is null before `ACRSessionsStartup` and after
// `ACRSessionsShutdown`, and `Sessions()` raises 20007 while it is null.
std::unique_ptr<TACRSessionList> GSessions;
// The component manager that the default session uses while active. `CreateDefaultToken` makes it
// and `FreeDefaultToken` destroys it.
std::unique_ptr<TACRSessionComponentManager> GDefaultToken;
// The token made current by `MakeCurrent` and by stopping a session. It is not owned here; it
// points at the default token or at a session's own token.
TACRSessionComponentManager *GCurrentToken = nullptr;
// `GetCurrentToken` raises 20007 while this is false, even if `SetCurrentToken` has stored a
// pointer in the meantime.
bool GTokenCreated = false;
// Makes the databases that `OpenDatabase` creates for names no database carries. While it is
// empty, that path fails and `OpenDatabase` returns nullptr.
TACRDatabaseFactory GDatabaseFactory;

// Marked noreturn so callers may go on after it as if a value were always available.
[[noreturn]] void NotInitialized() { RaiseACR(20007, "Database Engine is not initialized"); }

// Compares names in any case by upper-casing both through `ACRUpperName`. Sessions, databases and
// definition names are all matched this way.
bool SameName(const std::string &A, const std::string &B) { return ACRUpperName(A) == ACRUpperName(B); }

} // namespace

// ---- process state ----------------------------------------------------------------------------

TACRSessionComponentManager *GetCurrentToken() {
  if (!GTokenCreated) NotInitialized();
  return GCurrentToken;
}

// A second call keeps the existing manager. The shared token is therefore made once per start of
// the default session, and `FreeDefaultToken` drops it on stop.
void CreateDefaultToken() {
  if (GTokenCreated) return;
  GDefaultToken = std::make_unique<TACRSessionComponentManager>();
  GCurrentToken = GDefaultToken.get();
  GTokenCreated = true;
}

// Clears the current token as well, whichever session's token was current.
void FreeDefaultToken() {
  GDefaultToken.reset();
  GCurrentToken = nullptr;
  GTokenCreated = false;
}

// No check is made; nullptr is accepted and leaves no current token.
void SetCurrentToken(TACRSessionComponentManager *Token) { GCurrentToken = Token; }

// The first session ever added to the list becomes the default in `AddSession`. It is named
// "Default" because `StartSession` refuses an unnamed session. Having no owner, it is kept in the
// list's unowned store.
void ACRSessionsStartup() {
  if (GSessions) return;
  GSessions = std::make_unique<TACRSessionList>();
  TACRSession::Create(nullptr).SetSessionName("Default");
}

// Each session's destructor stops it, closing or freeing its databases, before the list itself is
// destroyed.
void ACRSessionsShutdown() {
  if (!GSessions) return;
  GSessions->FreeAllSessions();
  GSessions.reset();
}

TACRSessionList &Sessions() {
  if (!GSessions) NotInitialized();
  return *GSessions;
}

// Raises 20007 both when the list is missing and when the list has no default session, for
// instance after the default one was freed.
TACRSession &Session() {
  TACRSession *S = Sessions().DefaultSession();
  if (!S) NotInitialized();
  return *S;
}

// Returns the factory it replaces, so a caller can put it back later.
TACRDatabaseFactory SetDatabaseFactory(TACRDatabaseFactory Factory) {
  TACRDatabaseFactory Previous = std::move(GDatabaseFactory);
  GDatabaseFactory = std::move(Factory);
  return Previous;
}

// ---- database and dataset, as the session sees them ----------------------------------------

TACRDatabase::TACRDatabase() = default;

// `FDestroying` is set first. A session rename during `Close` then does not reattach the database,
// and `CloseDatabase` will not free it a second time. Close errors are swallowed so the destructor
// always finishes.
TACRDatabase::~TACRDatabase() {
  FDestroying = true;
  try {
    TACRDatabase::Close();
  } catch (...) {
  }
  if (FSession && FListed) FSession->RemoveDatabase(this);
}

// Chooses a session in this order: one set explicitly, an owner that is a session, then the
// default session. The call is a no-op once the database is listed. `Session()` raises 20007 when
// there is no default.
void TACRDatabase::JoinSession() {
  if (FListed) return;
  TACRSession *S = FSession;
  if (!S) S = dynamic_cast<TACRSession *>(Owner());
  if (!S) S = &::Session();
  FSession = S;
  FSessionName = S->SessionName();
  S->AddDatabase(this);
}

// A database with an owner belongs to it. One without an owner owns itself through `FSelfOwned`,
// which lets `ValidateName` free it. The random name is given after `AddDatabase`, so the Added
// notification sees the database unnamed.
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

// While the database is unlisted, only the pointer is recorded. Once listed, it moves from the old
// session's list to the new one. A nullptr value leaves it unlisted, because `RemoveDatabase`
// clears `FListed`.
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

// Allowed only while the database is closed. A listed database moves to a session of the new name,
// if one exists; an unknown name leaves it where it is (`AttachToSession(false)`).
void TACRDatabase::SetSessionName(const std::string &Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  if (!FListed || FDestroying) return;
  AttachToSession(false);
}

// When opening, an unknown session name raises 20002 through `GetSession`. Otherwise `FindSession`
// returns nullptr and the database stays where it is. An empty name finds the default session.
void TACRDatabase::AttachToSession(bool ForOpening) {
  TACRSession *S = nullptr;
  // The current session keeps the database while it carries the name (an unnamed session's
  // databases would otherwise move to the default session, which the empty name finds).
  if (FSession && SameName(FSession->SessionName(), FSessionName)) S = FSession;
  else if (ForOpening) S = &Sessions().GetSession(FSessionName);
  else S = Sessions().FindSession(FSessionName);
  // Moving to another session re-checks the database name there. That check may free an unused
  // temporary database of the same name. If it raises, the database stays in its new session with
  // its name cleared.
  if (S && S != FSession) {
    if (FSession && FListed) FSession->RemoveDatabase(this);
    FSession = S;
    S->AddDatabase(this);
    try {
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  // Opening starts the session the database ended up in; `SetActive` does nothing if it is already
  // active.
  if (ForOpening && S) S->SetActive(true);
}

// An empty name, or a database with no session, always passes. A clash is accepted when both
// databases share handles. Otherwise only an unused temporary database, one with a ref count of 0,
// gives way.
void TACRDatabase::ValidateName(const std::string &Name) {
  if (Name.empty() || !FSession) return;
  TACRDatabase *D = FSession->FindDatabase(Name);
  if (!D || D == this || (D->HandleShared() && FHandleShared)) return;
  if (!D->Temporary() || D->RefCount() != 0)
    DatabaseError("Cannot perform this operation on an open database", this);
  // A temporary unused database of the name makes way.
  if (D->Owner()) FSession->FreeDatabase(*D);
  else if (D->FSelfOwned) D->Free();
  else DatabaseError("Cannot perform this operation on an open database", this);
}

// ---- session list -----------------------------------------------------------------------------

TACRSessionList::TACRSessionList() = default;

// Frees every remaining session, as `ACRSessionsShutdown` does.
TACRSessionList::~TACRSessionList() { FreeAllSessions(); }

// `FAnyAdded` is never reset, so only the first session ever added becomes the default. Once it is
// removed, `DefaultSession` stays nullptr and later sessions do not take its place.
void TACRSessionList::AddSession(TACRSession *Session) {
  std::vector<TACRSession *> &L = FSessions.LockList();
  if (!FAnyAdded) {
    FAnyAdded = true;
    Session->FDefault = true;
    FDefaultSession = Session;
  }
  L.push_back(Session);
  FSessions.UnlockList();
}

// Clears the default pointer when the default session goes, so `FindSession("")` and `Session()`
// stop returning it.
void TACRSessionList::RemoveSession(TACRSession *Session) {
  FSessions.Remove(Session);
  if (FDefaultSession == Session) FDefaultSession = nullptr;
}

// Takes the last session under the list lock and frees it after unlocking. The session's
// destructor calls `RemoveSession`, which locks the list itself. The loop ends when the list is
// empty.
void TACRSessionList::FreeAllSessions() {
  for (;;) {
    std::vector<TACRSession *> &L = FSessions.LockList();
    TACRSession *Last = L.empty() ? nullptr : L.back();
    FSessions.UnlockList();
    if (!Last) break;
    Last->Free(); // removes it from the list
  }
}

// An empty name returns the default session, which may be nullptr. Other names are matched in any
// case, and the first session in list order wins.
TACRSession *TACRSessionList::FindSession(const std::string &Name) {
  if (Name.empty()) return FDefaultSession;
  std::vector<TACRSession *> &L = FSessions.LockList();
  TACRSession *Found = nullptr;
  for (TACRSession *S : L)
    if (SameName(S->SessionName(), Name)) {
      Found = S;
      break;
    }
  FSessions.UnlockList();
  return Found;
}

// Like `FindSession`, but raises 20002 with the name instead of returning nullptr.
TACRSession &TACRSessionList::GetSession(const std::string &Name) {
  TACRSession *S = FindSession(Name);
  if (!S) RaiseACRFmt(20002, {Name}, "Invalid session name '%s'");
  return *S;
}

int32_t TACRSessionList::Count() {
  const int32_t N = static_cast<int32_t>(FSessions.LockList().size());
  FSessions.UnlockList();
  return N;
}

// ---- session ----------------------------------------------------------------------------------

TACRSession &TACRSession::Create(TComponent *Owner) {
  // `Sessions()` raises 20007 before the engine starts. The owner check runs before insertion, so
  // a refused session is never handed to the owner. Sessions without an owner are kept alive by
  // the list's `FUnowned` vector.
  TACRSessionList &List = Sessions();
  std::unique_ptr<TACRSession> S(new TACRSession(&List));
  S->CheckOwnerSessions(Owner, false);
  TACRSession &Ref = *S;
  if (Owner) Owner->InsertComponent(std::move(S));
  else List.FUnowned.push_back(std::move(S));
  List.AddSession(&Ref);
  return Ref;
}

// An owned session is detached from its owner and destroyed with the returned pointer. An unowned
// one is moved out of `FUnowned` and destroyed when `Mine` leaves scope. A session found in
// neither place is left alone.
void TACRSession::Free() {
  if (TComponent *O = Owner()) {
    O->RemoveComponent(*this).reset();
    return;
  }
  auto &U = FList->FUnowned;
  for (auto It = U.begin(); It != U.end(); ++It)
    if (It->get() == this) {
      std::unique_ptr<TACRSession> Mine = std::move(*It);
      U.erase(It);
      return; // destroyed here
    }
}

// Runs in this order: stop the session, which closes or frees its databases; unlist the databases
// still listed; release its automatic number under the process lock; then leave the session list.
TACRSession::~TACRSession() {
  try {
    SetActive(false);
  } catch (...) {
  }
  // Databases still listed (the session's own are destroyed next, with the component) must not
  // keep a session that is gone.
  for (TACRDatabase *D : FDatabases) {
    D->FListed = false;
    if (D->FSession == this) D->FSession = nullptr;
  }
  FDatabases.clear();
  std::lock_guard<std::recursive_mutex> G(ProcessLock());
  // The automatic number is free for the next session that names itself.
  if (FSessionNumber >= 0) FList->FSessionNumbers.Set(FSessionNumber, false);
  FList->RemoveSession(this);
}

// When enabling AutoSessionName, any other session on the owner raises. Otherwise only another
// session that already has AutoSessionName enabled raises.
void TACRSession::CheckOwnerSessions(TComponent *Owner, bool Enabling) const {
  if (!Owner) return;
  for (int32_t I = 0; I < Owner->ComponentCount(); ++I) {
    const auto *Other = dynamic_cast<const TACRSession *>(&Owner->Components(I));
    if (!Other || Other == this) continue;
    if (Enabling)
      DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module", this);
    if (Other->FAutoSessionName)
      DatabaseError(plat::Format("Cannot add a session to the form or data-module while session '%s' has "
                                 "AutoSessionName enabled",
                                 {Other->Name()}),
                    this);
  }
}

// `StartSession` runs only on a real change of state, so repeated calls are harmless.
void TACRSession::SetActive(bool Value) {
  if (Value != Active()) StartSession(Value);
}

// `OnStartup` runs before the name check, so it can supply a name. A non-default session starts
// the default one first. The default session uses the process-wide token; any other session makes
// its own manager.
void TACRSession::StartSession(bool Value) {
  std::lock_guard<std::recursive_mutex> G(ProcessLock());
  TACRSession *Default = FList->DefaultSession();
  if (Value) {
    if (OnStartup) OnStartup(*this);
    if (FSessionName.empty()) DatabaseError("Session name missing", this);
    if (!FDefault && Default && Default != this) Default->SetActive(true);
    if (FDefault) {
      CreateDefaultToken();
      FToken = GetCurrentToken();
    } else {
      FOwnToken = std::make_unique<TACRSessionComponentManager>();
      FToken = FOwnToken.get();
    }
    return;
  }
  // The session's token is made current while its databases are closed or freed.
  SetCurrentToken(FToken);
  // Last to first: a database the session made for itself is freed, any other closed. Freeing
  // takes it out of the list, so the index is checked against the list each time.
  for (std::size_t I = FDatabases.size(); I-- > 0;) {
    if (I >= FDatabases.size()) continue;
    TACRDatabase *D = FDatabases[I];
    if (D->Temporary()) FreeDatabase(*D);
    else D->Close();
  }
  // Stopping the default session frees the shared token, after which `GetCurrentToken` raises.
  // Stopping another session makes the default's token current again, or nullptr if the default is
  // inactive.
  if (FDefault) {
    FreeDefaultToken();
  } else {
    FOwnToken.reset();
    SetCurrentToken(Default ? Default->FToken : nullptr);
  }
  FToken = nullptr;
}

// Re-entrant per session: the process lock is taken only when the count leaves 0. If `MakeCurrent`
// fails, the lock is released and the count stays 0. Each call must be matched by `UnlockSession`.
void TACRSession::LockSession() {
  if (FLockCount == 0) {
    ProcessLock().lock();
    try {
      MakeCurrent();
    } catch (...) {
      ProcessLock().unlock();
      throw;
    }
  }
  ++FLockCount;
}

// Extra unlocks at a count of 0 are ignored. The process lock is released when the count returns
// to 0.
void TACRSession::UnlockSession() {
  if (FLockCount == 0) return;
  if (--FLockCount == 0) ProcessLock().unlock();
}

// Starting the session on first use means a dataset never works through a stopped session's
// missing token.
void TACRSession::MakeCurrent() {
  if (!Active()) SetActive(true);
  SetCurrentToken(FToken);
}

void TACRSession::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an active session", this);
}

// Refused while AutoSessionName is on, except during `UpdateAutoSessionName`, and refused while
// the session is active. A non-empty name already held by another session raises; an empty name is
// accepted without a check.
void TACRSession::SetSessionName(const std::string &Value) {
  if (FAutoSessionName && !FUpdatingName)
    DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  CheckInactive();
  if (!Value.empty()) {
    TACRSession *Other = FList->FindSession(Value);
    if (Other && Other != this) DatabaseError(plat::Format("Duplicate session name '%s'", {Value}), this);
  }
  FSessionName = Value;
}

// `TFlag` clears `FUpdatingName` when the function leaves, even by an exception, so a failed
// rename never leaves `SetSessionName` unlocked.
void TACRSession::UpdateAutoSessionName() {
  struct TFlag {
    bool &F;
    ~TFlag() { F = false; }
  } Flag{FUpdatingName};
  FUpdatingName = true;
  // With component name "Session1" and automatic number 0 the session name becomes "Session1_1".
  SetSessionName(plat::Format("%s_%d", {Name(), FSessionNumber + 1}));
  // The datasets and databases next to the session follow the new name.
  TComponent *O = Owner();
  if (!O) return;
  for (int32_t I = 0; I < O->ComponentCount(); ++I) {
    TComponent &C = O->Components(I);
    if (auto *DataSet = dynamic_cast<TACRDataSet *>(&C)) {
      if (!SameName(DataSet->SessionName(), FSessionName)) DataSet->SetSessionName(FSessionName);
    } else if (auto *Database = dynamic_cast<TACRDatabase *>(&C)) {
      if (!SameName(Database->SessionName(), FSessionName)) Database->SetSessionName(FSessionName);
    }
  }
}

// Enabling takes the lowest free automatic number and marks it used. If renaming fails, the number
// is released and the flag stays off. Disabling releases the number but keeps the current session
// name.
void TACRSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    CheckOwnerSessions(Owner(), true);
    std::lock_guard<std::recursive_mutex> G(ProcessLock());
    FSessionNumber = FList->FSessionNumbers.OpenBit();
    FList->FSessionNumbers.Set(FSessionNumber, true);
    try {
      UpdateAutoSessionName();
    } catch (...) {
      FList->FSessionNumbers.Set(FSessionNumber, false);
      FSessionNumber = -1;
      throw;
    }
  } else {
    std::lock_guard<std::recursive_mutex> G(ProcessLock());
    if (FSessionNumber >= 0) FList->FSessionNumbers.Set(FSessionNumber, false);
    FSessionNumber = -1;
  }
  FAutoSessionName = Value;
}

// With AutoSessionName on, a new component name gives a new session name, which its sibling
// datasets and databases follow.
void TACRSession::SetName(const std::string &NewName) {
  TComponent::SetName(NewName);
  if (FAutoSessionName) UpdateAutoSessionName();
}

// Only insertions count, and only while AutoSessionName is on. An inserted dataset takes the
// session's name, and an inserted database is moved into this session.
void TACRSession::Notification(TComponent &Component, TOperation Operation) {
  TComponent::Notification(Component, Operation);
  if (!FAutoSessionName || Operation != TOperation::opInsert) return;
  if (auto *DataSet = dynamic_cast<TACRDataSet *>(&Component)) DataSet->SetSessionName(FSessionName);
  else if (auto *Database = dynamic_cast<TACRDatabase *>(&Component)) Database->SetSession(this);
}

// ---- the session's databases -------------------------------------------------------------------

void TACRSession::DatabaseNotify(TACRDatabaseNotifyCode Code, TACRDatabase &Database) {
  if (OnDatabaseNotify) OnDatabaseNotify(Code, Database);
}

// No duplicate check is made: the caller adds each database once. `FListed` marks that the
// database is in some session's list.
void TACRSession::AddDatabase(TACRDatabase *Database) {
  FDatabases.push_back(Database);
  Database->FListed = true;
  DatabaseNotify(TACRDatabaseNotifyCode::Added, *Database);
}

// `FListed` is cleared and Removed is sent even when the database was not in this list.
void TACRSession::RemoveDatabase(TACRDatabase *Database) {
  auto It = std::find(FDatabases.begin(), FDatabases.end(), Database);
  if (It != FDatabases.end()) FDatabases.erase(It);
  Database->FListed = false;
  DatabaseNotify(TACRDatabaseNotifyCode::Removed, *Database);
}

TACRDatabase &TACRSession::Databases(int32_t Index) const {
  plat::CheckIndex(Index, FDatabases.size());
  return *FDatabases[static_cast<std::size_t>(Index)];
}

// Unnamed databases are skipped unless temporary, so an unnamed temporary database answers an
// empty name. The first match in list order is returned.
TACRDatabase *TACRSession::FindDatabase(const std::string &Name) const {
  for (TACRDatabase *D : FDatabases)
    if ((!D->DatabaseName().empty() || D->Temporary()) && SameName(D->DatabaseName(), Name)) return D;
  return nullptr;
}

// Among databases of the same owner, one that shares its handle is preferred. Failing that, the
// search is the plain one by name over all databases.
TACRDatabase *TACRSession::FindDatabase(const std::string &Name, const TComponent *Owner) const {
  if (Owner)
    for (TACRDatabase *D : FDatabases)
      if (D->Owner() == Owner && D->HandleShared() && SameName(D->DatabaseName(), Name)) return D;
  return FindDatabase(Name);
}

// Only an open, handle-sharing database of the name gives its connection; otherwise nullptr.
TACRBaseSession *TACRSession::FindSharedHandle(const std::string &Name) const {
  for (TACRDatabase *D : FDatabases)
    if (TACRBaseSession *C = D->Connection(); C && D->HandleShared() && SameName(D->DatabaseName(), Name)) return C;
  return nullptr;
}

// Only an owned database is destroyed; one without an owner is left untouched.
void TACRSession::FreeDatabase(TACRDatabase &Database) {
  if (TComponent *O = Database.Owner()) O->RemoveComponent(Database).reset();
}

// Returns nullptr on any failure, swallowing the exception. A database created here for the call
// is freed again on failure. A database not found is created owned by the session, named `Name`
// and marked temporary. Each successful call adds one reference, to be dropped with
// `CloseDatabase`.
TACRDatabase *TACRSession::OpenDatabase(const std::string &Name, TComponent *Owner) {
  TACRDatabase *Created = nullptr;
  bool Locked = false;
  try {
    LockSession();
    Locked = true;
    TACRDatabase *Database = FindDatabase(Name, Owner);
    if (!Database) {
      std::unique_ptr<TACRDatabase> New = GDatabaseFactory ? GDatabaseFactory() : nullptr;
      if (!New) DatabaseError("Database open error", this);
      Created = &static_cast<TACRDatabase &>(InsertComponent(std::move(New)));
      Created->JoinSession();
      Created->SetDatabaseName(Name);
      Created->SetKeepConnection(FKeepConnections);
      Created->SetTemporary(true);
      Database = Created;
    }
    // `Open` returns at once for a connected database, so a shared database is connected only
    // once.
    Database->Open();
    ++Database->FRefCount;
    UnlockSession();
    return Database;
  } catch (...) {
    if (Created) {
      try {
        FreeDatabase(*Created);
      } catch (...) {
      }
    }
    if (Locked) UnlockSession();
    return nullptr;
  }
}

// The ref count never goes below 0. At 0, unless KeepConnection is set, a permanent database is
// closed and a temporary one freed, unless it is being destroyed. For example, two datasets
// sharing one database: the first release leaves 1, the second frees it.
void TACRSession::CloseDatabase(TACRDatabase *Database) {
  if (!Database) return;
  if (Database->FRefCount > 0) --Database->FRefCount;
  if (Database->FRefCount != 0 || Database->KeepConnection()) return;
  if (!Database->Temporary()) Database->Close();
  else if (!Database->IsDestroying()) FreeDatabase(*Database);
}

// ---- engine start-up ----------------------------------------------------------------------------

namespace {

// The datasets that exist while the engine runs, and the engine's database data objects, one for
// memory and one for temporary tables.
struct TEngineObjects {
  TThreadList<TACRDataSet *> DataSets;
  std::vector<std::unique_ptr<TACRDatabaseData>> DatabaseDatas;
};
std::unique_ptr<TEngineObjects> GEngine;

// Does nothing without an engine. A dataset made before `ACREngineStartup` is never listed, so a
// database rename never reaches it.
void RegisterDataSet(TACRDataSet *D, bool Add) {
  if (!GEngine) return;
  if (Add) GEngine->DataSets.Add(D);
  else GEngine->DataSets.Remove(D);
}

[[noreturn]] void NilPointer(int32_t Code) { RaiseACR(Code, "Nil pointer occured"); }

// A key buffer holds the record data, then a 6-byte header right after it. Byte 0 says the key is
// set, byte 1 says the bound is exclusive, and bytes 2 to 5 hold an int32 field count.
uint8_t *KeyHeader(uint8_t *Key, int32_t DataSize) { return Key + DataSize; }
// Read with `memcpy`, so the header need not be aligned. A count of 0 means every field of the
// current index (see `GotoKey` and `SetCursorRange`).
int32_t KeyFieldCountOf(const uint8_t *Key, int32_t DataSize) {
  int32_t N;
  std::memcpy(&N, Key + DataSize + 2, 4);
  return N;
}

} // namespace

// Empty and Null both become Null. A date keeps its float value, and an array raises
// `EVariantError`.
TACRVarValue ToEngineValue(const TVariant &V) {
  switch (V.Kind) {
  case TVariant::vkEmpty:
  case TVariant::vkNull: return TACRVarValue::Null();
  case TVariant::vkInteger: return {varInt64, V.Int};
  case TVariant::vkFloat: return {varDouble, V.Float};
  case TVariant::vkDate: return {varDate, V.Float};
  case TVariant::vkBoolean: return {varBoolean, V.Bool};
  case TVariant::vkString: return {varString, V.Str};
  case TVariant::vkWideString: return {varOleStr, V.WStr};
  case TVariant::vkArray: break;
  }
  throw EVariantError("Could not convert variant");
}

// Repeated calls do nothing. The static initialiser registers the shutdown with `atexit` once per
// process, however often the engine restarts. Sessions start only after `GEngine` is set, and the
// default factory simply makes a plain `TACRDatabase`.
void ACREngineStartup() {
  if (GEngine) return;
  auto E = std::make_unique<TEngineObjects>();
  E->DatabaseDatas.push_back(std::make_unique<TACRMemoryDatabaseData>());
  E->DatabaseDatas.push_back(std::make_unique<TACRTemporaryDatabaseData>());
  GEngine = std::move(E);
  // A process that never shuts the engine down has it shut down before the engine's own
  // process-wide lists go.
  static const bool AtExit = [] { return std::atexit(ACREngineShutdown) == 0; }();
  (void)AtExit;
  ACRSessionsStartup();
  SetDatabaseFactory([] { return std::make_unique<TACRDatabase>(); });
}

// Sessions go first, and with them their databases and connections. Then the factory is cleared,
// the database data objects are freed in the order they were added, and the engine goes. A second
// call, including the one made at exit, does nothing.
void ACREngineShutdown() {
  if (!GEngine) return;
  ACRSessionsShutdown();
  SetDatabaseFactory(nullptr);
  while (!GEngine->DatabaseDatas.empty()) GEngine->DatabaseDatas.erase(GEngine->DatabaseDatas.begin());
  GEngine.reset();
}

bool ACREngineStarted() { return GEngine != nullptr; }

// ---- definition lists ---------------------------------------------------------------------------

TACRAdvFieldDef::TACRAdvFieldDef()
    : DefaultValue(std::make_unique<TACRVariant>()), MinValue(std::make_unique<TACRVariant>()),
      MaxValue(std::make_unique<TACRVariant>()) {}

// Each of the three values is assigned into this definition's own variant, so the two definitions
// never share a value object.
void TACRAdvFieldDef::Assign(const TACRAdvFieldDef &S) {
  Name = S.Name, FieldType = S.FieldType, Required = S.Required, Size = S.Size;
  DefaultValue->Assign(*S.DefaultValue, 1);
  MinValue->Assign(*S.MinValue, 1);
  MaxValue->Assign(*S.MaxValue, 1);
  AutoIncIncrement = S.AutoIncIncrement, AutoIncInitialValue = S.AutoIncInitialValue;
  AutoIncMinValue = S.AutoIncMinValue, AutoIncMaxValue = S.AutoIncMaxValue, AutoIncCycle = S.AutoIncCycle;
  BLOBCompressionAlgorithm = S.BLOBCompressionAlgorithm, BLOBCompressionMode = S.BLOBCompressionMode;
  BLOBBlockSize = S.BLOBBlockSize;
}

// Self-assignment is caught because `Clear` would otherwise empty the source before copying.
void TACRAdvFieldDefs::Assign(const TACRAdvFieldDefs &Source) {
  if (&Source == this) return;
  Clear();
  for (const auto &D : Source.FItems) AddFieldDef()->Assign(*D);
}

TACRAdvFieldDef *TACRAdvFieldDefs::GetItem(int32_t Index) const {
  plat::CheckIndex(Index, FItems.size());
  return FItems[static_cast<size_t>(Index)].get();
}

TACRAdvFieldDef *TACRAdvFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TACRAdvFieldDef>());
  return FItems.back().get();
}

// Removes the first definition whose name matches in any case; no match raises 30349.
void TACRAdvFieldDefs::DeleteFieldDef(const std::string &Name) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It)
    if (SameName((*It)->Name, Name)) {
      FItems.erase(It);
      return;
    }
  RaiseACRFmt(30349, {Name}, "Field '%s' not found");
}

TACRAdvFieldDef *TACRAdvFieldDefs::FindFieldDef(const std::string &Name) const {
  for (const auto &D : FItems)
    if (SameName(D->Name, Name)) return D.get();
  return nullptr;
}

bool TACRAdvFieldDefs::HasVarStringField() const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const auto &D) { return D->FieldType == aftVarchar || D->FieldType == aftWideVarchar; });
}

void TACRForeignKeyDefs::Assign(const TACRForeignKeyDefs &Source) {
  if (&Source == this) return;
  Clear();
  for (const auto &D : Source.FItems) *Add() = *D;
}

TACRForeignKeyDef *TACRForeignKeyDefs::Add() {
  FItems.push_back(std::make_unique<TACRForeignKeyDef>());
  return FItems.back().get();
}

// Out of range gives nullptr, unlike `TACRAdvFieldDefs::GetItem`, which raises.
TACRForeignKeyDef *TACRForeignKeyDefs::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

// ---- converters ---------------------------------------------------------------------------------

namespace {
// Keeps at most the first 255 bytes; a name of 300 bytes loses its last 45, and shorter names are
// unchanged.
std::string EngineName(const std::string &N) { return N.substr(0, 255); }

// Joins with ";", for example {"A","B","C"} gives "A;B;C".
std::string JoinNames(const std::vector<std::string> &Names) {
  std::string Out;
  for (const std::string &N : Names) Out += (Out.empty() ? "" : ";") + N;
  return Out;
}

// Compares ASCII in any case, not through `ACRUpperName` as `SameName` does.
bool ListHas(const std::vector<std::string> &L, const std::string &N) {
  return std::any_of(L.begin(), L.end(), [&](const std::string &X) { return plat::SameTextAscii(X, N); });
}
} // namespace

// Commas count as separators too: "A,B;C" is split as "A;B;C".
std::vector<std::string> SplitColumnList(const std::string &Text) {
  std::string T = Text;
  std::replace(T.begin(), T.end(), ',', ';');
  return SplitFieldNames(T);
}

bool FieldDefsHasName(const TFieldDefs &Defs, const std::string &Name) {
  for (int32_t I = 0; I < Defs.Count(); ++I)
    if (SameName(Defs.Items(I).Name, Name)) return true;
  return false;
}

// Carries only the name, truncated to 255 bytes, and the mapped type and size. Required and other
// attributes are not carried.
void FieldDefsToEngineFieldDefs(const TFieldDefs &Defs, TACRFieldDefs &Engine) {
  Engine.Clear();
  for (int32_t I = 0; I < Defs.Count(); ++I) {
    const TFieldDef &D = Defs.Items(I);
    TACRFieldDef *E = Engine.AddFieldDef();
    E->Name = EngineName(D.Name);
    E->SetFieldType(FieldTypeToAdvFieldType(D.DataType), D.Size);
  }
}

// Names are copied whole here, unlike the engine converters.
void FieldDefsToAdvFieldDefs(const TFieldDefs &Defs, TACRAdvFieldDefs &Adv) {
  Adv.Clear();
  for (int32_t I = 0; I < Defs.Count(); ++I) {
    const TFieldDef &D = Defs.Items(I);
    TACRAdvFieldDef *A = Adv.AddFieldDef();
    A->Name = D.Name, A->FieldType = FieldTypeToAdvFieldType(D.DataType), A->Size = D.Size, A->Required = D.Required;
  }
}

void AdvFieldDefsToFieldDefs(const TACRAdvFieldDefs &Adv, TFieldDefs &Defs) {
  Defs.Clear();
  for (int32_t I = 0; I < Adv.GetCount(); ++I) {
    const TACRAdvFieldDef &A = *Adv.GetItem(I);
    Defs.Add(A.Name, static_cast<TFieldType>(AdvFieldTypeToFieldType(A.FieldType)), A.Size, A.Required);
  }
}

// Values above `caPPM` map to 0 and `caNone` respectively, so an unknown algorithm never reaches
// the engine or the caller.
uint8_t CompressionAlgorithmToEngine(TCompressionAlgorithm A) { return A <= caPPM ? A : 0; }
TCompressionAlgorithm EngineToCompressionAlgorithm(uint8_t A) {
  return A <= caPPM ? static_cast<TCompressionAlgorithm>(A) : caNone;
}

// Both output lists are cleared first. `FieldsOnly` stops at the field definitions; `CreateTable`
// passes it for temporary tables. Otherwise Required becomes a NOT NULL constraint, a Min or Max
// value becomes a check, and each primary or unique index becomes a key constraint. A constraint
// names its field in `Pairs[2]`.
void AdvFieldDefsToEngineDefs(const TACRAdvFieldDefs &Adv, TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                              bool FieldsOnly, TACRConstraintDefs &Constraints) {
  Fields.Clear();
  Constraints.Clear();
  for (int32_t I = 0; I < Adv.GetCount(); ++I) {
    const TACRAdvFieldDef &A = *Adv.GetItem(I);
    TACRFieldDef *F = Fields.AddFieldDef();
    F->Name = EngineName(A.Name);
    F->SetFieldType(A.FieldType, A.Size);
    F->AutoIncIncrement = A.AutoIncIncrement;
    // The initial value is stored as the engine's current value, which `EngineDefsToAdvFieldDefs`
    // reads back as the initial value.
    F->AutoIncCurrentValue = A.AutoIncInitialValue;
    F->AutoIncMinValue = A.AutoIncMinValue;
    F->AutoIncMaxValue = A.AutoIncMaxValue;
    F->AutoIncCycle = A.AutoIncCycle ? 1 : 0;
    // A NULL default leaves the engine definition's `DefaultValue` as `AddFieldDef` made it.
    if (!A.DefaultValue->IsNull()) {
      F->DefaultValue = std::make_unique<TACRVariant>();
      F->DefaultValue->Assign(*A.DefaultValue, 1);
    }
    F->BLOBCompressionAlgorithm = CompressionAlgorithmToEngine(A.BLOBCompressionAlgorithm);
    F->BLOBCompressionMode = A.BLOBCompressionMode;
    F->BLOBBlockSize = A.BLOBBlockSize;
    if (FieldsOnly) continue;
    if (A.Required) Constraints.AddNotNull()->Pairs[2].Name = F->Name;
    if (!A.MinValue->IsNull() || !A.MaxValue->IsNull()) {
      TACRConstraintDefCheck *C = Constraints.AddCheck();
      C->Pairs[2].Name = F->Name;
      C->MinValue->Assign(*A.MinValue, 1);
      C->MaxValue->Assign(*A.MaxValue, 1);
    }
  }
  if (FieldsOnly) return;
  for (int32_t I = 0; I < Indexes.GetCount(); ++I) AddKeyConstraintFromIndex(*Indexes.GetIndexDef(I), Constraints);
}

// Primary wins over unique. An index that is neither adds nothing and returns nullptr. Column IDs
// are left at -1.
TACRConstraintDef *AddKeyConstraintFromIndex(const TACRIndexDef &Index, TACRConstraintDefs &Constraints) {
  TACRConstraintDefUnique *U = nullptr;
  if (Index.Primary) U = Constraints.AddPrimaryKey();
  else if (Index.Unique) U = Constraints.AddUnique();
  else return nullptr;
  U->Name = Index.Name;
  U->Pairs[2].Name = Index.Name;
  U->Pairs[2].ID = Index.ObjectID;
  for (int32_t I = 0; I < Index.GetColumnCount(); ++I) U->Columns.push_back({Index.GetColumn(I)->Name, -1});
  return U;
}

// Appends without clearing, so it follows `AdvFieldDefsToEngineDefs` in `CreateTable`. A key with
// an empty column list raises 11418. The key's object ID and its column IDs are left at -1.
void ForeignKeyDefsToConstraintDefs(const TACRForeignKeyDefs &Keys, TACRConstraintDefs &Constraints) {
  for (int32_t I = 0; I < Keys.Count(); ++I) {
    const TACRForeignKeyDef &K = *Keys.Items(I);
    const std::vector<std::string> Columns = SplitColumnList(K.Columns);
    if (Columns.empty())
      RaiseACRFmt(11418, {K.Name, K.ReferencedTable},
                  "Error - no columns specified in foreign key definition, key name = %s, reference table name = %s");
    TACRConstraintDefForeignKey *F = Constraints.AddForeignKey();
    F->Name = EngineName(K.Name);
    F->ObjectID = -1;
    F->Table.Name = EngineName(K.ReferencedTable);
    F->Match = K.Match, F->OnDelete = K.OnDelete, F->OnUpdate = K.OnUpdate;
    for (const std::string &C : Columns) F->Columns.push_back({EngineName(C), -1});
  }
}

// Only foreign key constraints are kept; their columns are joined with ";", the form
// `SplitColumnList` reads back.
void ConstraintDefsToForeignKeyDefs(const TACRConstraintDefs &Constraints, TACRForeignKeyDefs &Keys) {
  Keys.Clear();
  for (int32_t I = 0; I < Constraints.GetCount(); ++I) {
    const TACRConstraintDef *C = Constraints.GetConstraintDef(I);
    if (C->ConstraintType != ctForeignKey) continue;
    const auto &F = static_cast<const TACRConstraintDefForeignKey &>(*C);
    TACRForeignKeyDef *K = Keys.Add();
    K->Name = F.Name, K->ReferencedTable = F.Table.Name, K->Match = F.Match, K->OnDelete = F.OnDelete;
    K->OnUpdate = F.OnUpdate;
    std::vector<std::string> Names;
    for (const TACRNamedID &Col : F.Columns) Names.push_back(Col.Name);
    K->Columns = JoinNames(Names);
  }
}

// Required is set only for a NOT NULL constraint whose field ID is found among the visible fields.
// Constraints on fields outside the visible list are ignored.
void EngineDefsToFieldDefs(const TACRFieldDefs &Visible, const TACRConstraintDefs &Constraints, TFieldDefs &Defs) {
  Defs.Clear();
  for (int32_t I = 0; I < Visible.GetCount(); ++I) {
    const TACRFieldDef &F = *Visible.GetFieldDef(I);
    Defs.Add(F.Name, static_cast<TFieldType>(AdvFieldTypeToFieldType(F.AdvType)), F.Size, false);
  }
  for (int32_t I = 0; I < Constraints.GetCount(); ++I) {
    const TACRConstraintDef *C = Constraints.GetConstraintDef(I);
    if (C->ConstraintType != ctNotNull) continue;
    const auto *F = Visible.FindByObjectID(static_cast<const TACRConstraintDefNotNull &>(*C).Pairs[2].ID);
    if (!F) continue;
    if (TFieldDef *D = Defs.Find(F->Name)) D->Required = true;
  }
}

// A NOT NULL or check constraint is located by object ID among the physical fields, then by name
// among the visible ones. An ID not found physically raises 30032 for NOT NULL or 30031 for a
// check. A field that is not visible is skipped. Key constraints are ignored, and any other
// constraint type raises 30039.
void EngineDefsToAdvFieldDefs(const TACRFieldDefs &Visible, const TACRFieldDefs &Physical,
                              const TACRConstraintDefs &Constraints, TACRAdvFieldDefs &Adv) {
  Adv.Clear();
  for (int32_t I = 0; I < Visible.GetCount(); ++I) {
    const TACRFieldDef &F = *Visible.GetFieldDef(I);
    TACRAdvFieldDef *A = Adv.AddFieldDef();
    A->Name = F.Name, A->FieldType = F.AdvType, A->Size = F.Size;
    A->AutoIncIncrement = F.AutoIncIncrement, A->AutoIncInitialValue = F.AutoIncCurrentValue;
    A->AutoIncMinValue = F.AutoIncMinValue, A->AutoIncMaxValue = F.AutoIncMaxValue;
    A->AutoIncCycle = F.AutoIncCycle != 0;
    A->BLOBCompressionAlgorithm = EngineToCompressionAlgorithm(F.BLOBCompressionAlgorithm);
    A->BLOBCompressionMode = F.BLOBCompressionMode, A->BLOBBlockSize = F.BLOBBlockSize;
    if (F.DefaultValue) A->DefaultValue->Assign(*F.DefaultValue, 1);
  }
  for (int32_t I = 0; I < Constraints.GetCount(); ++I) {
    const TACRConstraintDef *C = Constraints.GetConstraintDef(I);
    switch (C->ConstraintType) {
    case ctPrimaryKey:
    case ctForeignKey:
    case ctUnique:
    case ctForeignKeyAction: break;
    case ctNotNull:
    case ctCheck: {
      // A check constraint's field ID is read through the NOT NULL view as well; both keep it in
      // `Pairs[2]`.
      const int32_t ID = static_cast<const TACRConstraintDefNotNull &>(*C).Pairs[2].ID;
      const int32_t P = Physical.IndexOfObjectID(ID);
      if (P < 0) {
        if (C->ConstraintType == ctNotNull) RaiseACRFmt(30032, {ID}, "Field #%d not found");
        RaiseACRFmt(30031, {ID}, "Field #%d not found");
      }
      const int32_t V = Visible.IndexOfName(Physical.GetFieldDef(P)->Name);
      if (V < 0 || V >= Adv.GetCount()) break;
      TACRAdvFieldDef &A = *Adv.GetItem(V);
      if (C->ConstraintType == ctNotNull) {
        A.Required = true;
      } else {
        const auto &K = static_cast<const TACRConstraintDefCheck &>(*C);
        A.MinValue->Assign(*K.MinValue, 1);
        A.MaxValue->Assign(*K.MaxValue, 1);
      }
      break;
    }
    default: RaiseACR(30039, "Not implemented yet");
    }
  }
}

// An empty name raises 20048, no fields raise 20049, and a field missing from `Defs` raises 20050.
// Options apply to every column, while the two lists mark single columns. With Fields "A;B" and
// DescFields "b", A is ascending and B descending, because `ListHas` ignores ASCII case.
void BuildEngineIndexDef(TACRIndexDef &Index, const std::string &Name, const std::string &Fields, const TFieldDefs &Defs,
                         const std::string &CaseInsFields, const std::string &DescFields, TIndexOptions Options) {
  if (Name.empty()) RaiseACRFmt(20048, {std::string()}, "Invalid index name '%s'");
  if (Fields.empty()) RaiseACRFmt(20049, {std::string()}, "Cannot find index field '%s'");
  Index.Name = EngineName(Name);
  Index.IndexKind = 0;
  Index.Unique = (Options & ixUnique) ? 1 : 0;
  Index.Primary = (Options & ixPrimary) ? 1 : 0;
  const std::vector<std::string> Names = SplitColumnList(Fields), NoCase = SplitColumnList(CaseInsFields),
                                 Desc = SplitColumnList(DescFields);
  // The columns exist before the loop fills them by position.
  Index.SetColumnCount(static_cast<int32_t>(Names.size()));
  for (size_t I = 0; I < Names.size(); ++I) {
    if (Defs.IndexOf(Names[I]) == -1) RaiseACRFmt(20050, {Names[I]}, "Cannot find index field '%s'");
    TACRIndexColumn &C = *Index.GetColumn(static_cast<int32_t>(I));
    C.Name = EngineName(Names[I]);
    C.Descending = (ListHas(Desc, Names[I]) || (Options & ixDescending)) ? 1 : 0;
    C.CaseInsensitive = (ListHas(NoCase, Names[I]) || (Options & ixCaseInsensitive)) ? 1 : 0;
  }
}

void IndexDefToEngineIndexDef(const TIndexDef &Def, TACRIndexDef &Index, const TFieldDefs &Defs) {
  BuildEngineIndexDef(Index, Def.Name, Def.Fields, Defs, Def.CaseInsFields, Def.DescFields, Def.Options);
}

void IndexDefsToEngineIndexDefs(const TIndexDefs &Defs, TACRIndexDefs &Indexes, const TFieldDefs &Fields) {
  Indexes.Clear();
  for (int32_t I = 0; I < Defs.Count(); ++I) IndexDefToEngineIndexDef(Defs.Items(I), *Indexes.AddIndexDef(), Fields);
}

// Descending and case-insensitive columns come back as per-column lists, never as `ixDescending`
// or `ixCaseInsensitive` options. `IndexKind` is not carried back.
void EngineIndexDefsToIndexDefs(const TACRIndexDefs &Indexes, TIndexDefs &Defs) {
  Defs.Clear();
  for (int32_t I = 0; I < Indexes.GetCount(); ++I) {
    const TACRIndexDef &X = *Indexes.GetIndexDef(I);
    std::vector<std::string> All, Desc, NoCase;
    for (int32_t C = 0; C < X.GetColumnCount(); ++C) {
      const TACRIndexColumn &Col = *X.GetColumn(C);
      All.push_back(Col.Name);
      if (Col.Descending) Desc.push_back(Col.Name);
      if (Col.CaseInsensitive) NoCase.push_back(Col.Name);
    }
    TIndexOptions O = 0;
    if (X.Unique) O |= ixUnique;
    if (X.Primary) O |= ixPrimary;
    TIndexDef &D = Defs.Add(X.Name, JoinNames(All), O);
    D.DescFields = JoinNames(Desc);
    D.CaseInsFields = JoinNames(NoCase);
  }
}

// ---- database component -------------------------------------------------------------------------

void TACRDatabase::SetDatabaseName(const std::string &Value) {
  // Only a closed database can be renamed. `ValidateName` may first free an unused temporary
  // database of the new name. Datasets naming the old name exactly, case included, follow. They
  // are renamed from a copy of the list, so the list lock is not held while they change.
  if (Value == FDatabaseName) return;
  CheckInactive();
  ValidateName(Value);
  const std::string Old = FDatabaseName;
  if (GEngine) {
    std::vector<TACRDataSet *> &L = GEngine->DataSets.LockList();
    const std::vector<TACRDataSet *> Copy = L;
    GEngine->DataSets.UnlockList();
    for (TACRDataSet *D : Copy)
      if (D->DatabaseName() == Old) D->AssignDatabaseName(Value);
  }
  FDatabaseName = Value;
}

// Turning KeepConnection off on a connected database with no users closes it at once.
void TACRDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0 && Connected()) Close();
}

// The database is closed before the file changes, so an open connection never refers to another
// file than the one named.
void TACRDatabase::SetDatabaseFileName(const std::string &Value) {
  if (Value == FDatabaseFileName) return;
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

// A temporary database may stay unnamed; any other needs a name to open.
void TACRDatabase::CheckDatabaseName() const {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing", this);
}

// Runs in this order: `BeforeConnect`, name check, join and attach (which starts the session),
// then connect under the session lock. Without a local database it raises "Database open error".
// The connection is given the upper-cased name. On failure the connection is dropped and the lock
// released before rethrowing. `AfterConnect` runs after the unlock.
void TACRDatabase::Open() {
  if (Connected()) return;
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
    FConnection.reset();
    if (S) S->UnlockSession();
    throw;
  }
  if (S) S->UnlockSession();
  if (AfterConnect) AfterConnect(*this);
}

// Does nothing when not connected. Datasets are disconnected before the connection goes, and
// disconnect errors are swallowed. The ref count is reset to 0, so the datasets' later releases
// cannot drive it below 0.
void TACRDatabase::Close() {
  if (!FConnection) return;
  if (BeforeDisconnect) BeforeDisconnect(*this);
  if (FSession) FSession->DatabaseNotify(TACRDatabaseNotifyCode::Closing, *this);
  CloseDataSets();
  try {
    static_cast<TACRLocalSession &>(*FConnection).SetConnected(false);
  } catch (...) {
  }
  FConnection.reset();
  FRefCount = 0;
  if (AfterDisconnect) AfterDisconnect(*this);
}

// A closed database is opened just for the question and closed again afterwards, on error too; an
// open one is left open.
bool TACRDatabase::TableExists(const std::string &Name) {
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

// All three transaction calls raise "Database is not opened" when no connection exists.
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

// Each round disconnects the last dataset, which normally removes itself. The loop ends once the
// list is empty.
void TACRDatabase::CloseDataSets() {
  while (!FDataSets.empty()) {
    TACRDataSet *D = FDataSets.back();
    D->Disconnect();
    // A dataset that still holds the database for another operation lets go of it here.
    if (!FDataSets.empty() && FDataSets.back() == D) FDataSets.pop_back();
  }
}

// A dataset is listed once however often it is added.
void TACRDatabase::AddDataSet(TACRDataSet *DataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
}

void TACRDatabase::RemoveDataSet(TACRDataSet *DataSet) {
  const auto It = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
  if (It != FDataSets.end()) FDataSets.erase(It);
}

// ---- dataset base -------------------------------------------------------------------------------

TACRDataSet::TACRDataSet() { RegisterDataSet(this, true); }

// The dataset closes first and then lets go of its database without `ReleaseDatabase`, so no
// reference is dropped here. Last, it leaves the engine's dataset list.
TACRDataSet::~TACRDataSet() {
  try {
    Close();
  } catch (...) {
  }
  // Operations that still hold the database end here.
  if (FDatabase) {
    FDatabase->RemoveDataSet(this);
    FUsage = 0;
    FDatabase = nullptr;
  }
  RegisterDataSet(this, false);
}

TACRCursor *TACRDataSet::Cursor() const { return FCur; }

// Raises `NilPointer` with the caller's code when the dataset has no cursor or its cursor is not a
// local one.
TACRLocalCursor &TACRDataSet::LocalCursor(int32_t NilCode) const {
  if (!FLocal) NilPointer(NilCode);
  return *FLocal;
}

// No equality check is made: every call needs an inactive dataset and sends a property change.
void TACRDataSet::SetSessionName(const std::string &Value) {
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange);
}

void TACRDataSet::SetDatabaseName(const std::string &Value) {
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError("Cannot perform this operation on an open database", this);
  AssignDatabaseName(Value);
  DataEvent(dePropertyChange);
}

// Skips the state checks that `SetDatabaseName` makes. The name "MEMORY", in any case, marks the
// dataset in-memory, and any other name clears that mark.
void TACRDataSet::AssignDatabaseName(const std::string &Value) {
  FDatabaseName = Value;
  FInMemory = SameName(Value, "MEMORY");
}

// Turning in-memory off keeps whatever database name the dataset has.
void TACRDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) FDatabaseName = "MEMORY";
}

// An unknown session name raises 20002. A database that cannot be opened gives nullptr. Each
// database returned carries one reference, for `ReleaseDatabase`.
TACRDatabase *TACRDataSet::FindDatabase() {
  TACRSession &S = Sessions().GetSession(FSessionName);
  return S.OpenDatabase(FDatabaseName, Owner());
}

void TACRDataSet::ReleaseDatabase(TACRDatabase *Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

// `FUsage` holds one bit per kind of use. The first bit set gets the database; if opening failed
// it raises 11245. The last bit cleared unlists the dataset and releases the database. For
// example, `duOpen` then `duIndexDefs` on take one reference, and both off release it once.
// Setting a bit already set does nothing.
void TACRDataSet::SetDatabaseUsage(TACRDatabaseUsage Usage, bool On) {
  const uint16_t Bit = static_cast<uint16_t>(1u << Usage);
  if (On) {
    if (FUsage & Bit) return;
    if (FUsage == 0) {
      FDatabase = FindDatabase();
      if (!FDatabase) NilPointer(11245);
      FDatabase->AddDataSet(this);
    }
    FUsage |= Bit;
  } else {
    if (!(FUsage & Bit)) return;
    FUsage &= static_cast<uint16_t>(~Bit);
    if (FUsage != 0 || !FDatabase) return;
    TACRDatabase *D = FDatabase;
    FDatabase = nullptr;
    D->RemoveDataSet(this);
    ReleaseDatabase(D);
  }
}

// The dataset owns the adopted cursor unless it is the result cursor. A new generation invalidates
// the cached AutoInc column of `TACRTable::GetLastAutoInc`.
void TACRDataSet::AdoptCursor(TACRCursor *C) {
  FCur = C;
  FLocal = dynamic_cast<TACRLocalCursor *>(C);
  ++FCursorGeneration;
  if (C != FResultCursor) FCursor.reset(C);
}

// The result cursor is released from `FCursor` rather than deleted, since `SetProjection` still
// owns it.
void TACRDataSet::DestroyCursor() {
  if (FCur && FCur != FResultCursor) FCursor.reset();
  else FCursor.release();
  FCur = nullptr;
  FLocal = nullptr;
}

// A read-only database makes the dataset read-only. `CreateCursor` may already have adopted its
// cursor, as `TACRTable::CreateCursor` does, so it is adopted here only otherwise. On any failure
// the cursor and the database use are undone before rethrowing.
void TACRDataSet::OpenCursor(bool InfoQuery) {
  FPositionSet = false;
  SetDatabaseUsage(duOpen, true);
  try {
    if (FDatabase && FDatabase->ReadOnly()) FReadOnly = true;
    if (!FCur) {
      TACRCursor *C = CreateCursor();
      if (C && FCur != C) AdoptCursor(C);
    }
    if (!FCur) RaiseACR(20001, "Error creating table handle");
    TDataSet::OpenCursor(InfoQuery);
  } catch (...) {
    DestroyCursor();
    SetDatabaseUsage(duOpen, false);
    throw;
  }
}

// `Projected` is worked out before the base close, since the base close may change the state it
// reads.
void TACRDataSet::CloseCursor() {
  FPositionSet = false;
  // Field defs read through a projection describe it, not the table.
  const bool Projected = FProjection && !FResultCursor;
  TDataSet::CloseCursor();
  if (Projected) FieldDefs().Clear();
  DestroyCursor();
  SetDatabaseUsage(duOpen, false);
  FAdvFieldDefs.Clear();
  FEngineIndexDefs.Clear();
}

// An edit or insert still pending is cancelled silently before closing, so closing never fails on
// an unposted record.
void TACRDataSet::SetActive(bool Value) {
  if (!Value && (State() == dsEdit || State() == dsInsert) && FCur) {
    try {
      InternalCancel();
    } catch (...) {
    }
  }
  TDataSet::SetActive(Value);
}

// Fills, from one cursor read, the generic, advanced, foreign key and constraint definitions. It
// also fills the restructure copies, which `RestructureTable` builds its new table from.
void TACRDataSet::LoadDefinitions(TACRLocalCursor &C) {
  FieldDefs().Clear();
  C.LoadFieldDefs();
  FEngineFieldDefs.Clear();
  FEngineFieldDefs.Assign(C.VisibleFieldDefs);
  EngineDefsToFieldDefs(C.VisibleFieldDefs, C.ConstraintDefs, FieldDefs());
  EngineDefsToAdvFieldDefs(C.VisibleFieldDefs, C.FieldDefs, C.ConstraintDefs, FAdvFieldDefs);
  ConstraintDefsToForeignKeyDefs(C.ConstraintDefs, FForeignKeyDefs);
  FConstraintDefs.Clear();
  FConstraintDefs.Assign(C.ConstraintDefs);
  FRestructureFieldDefs.Assign(FAdvFieldDefs);
  FRestructureForeignKeyDefs.Assign(FForeignKeyDefs);
}

void TACRDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (!FCur) return;
  LoadDefinitions(LocalCursor(20001));
}

// A bookmark is 7 bytes: the 6-byte record ID and a flag byte. A failure while making fields
// destroys the cursor. The filter, key buffers, range and master link are set after the fields
// exist.
void TACRDataSet::InternalOpen() {
  if (!FCur) return;
  try {
    SetBookmarkSize(7);
    FieldDefs().Updated = false;
    FieldDefs().Update();
    BuildIndexFieldMap();
    FSavedEditBuffer.clear();
    CreateFields();
    BindFields(true);
  } catch (...) {
    DestroyCursor();
    throw;
  }
  if (Filtered()) ApplyFilter();
  else ClearFilter();
  AllocKeyBuffers();
  ResetCursorRange();
  ApplyMasterLink();
  FPosted = false;
}

void TACRDataSet::InternalClose() {
  FSavedEditBuffer.clear();
  FreeKeyBuffers();
  BindFields(false);
  DestroyFields();
  FIndexFieldCount = 0;
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  FProjection = false;
}

// Index field numbers are physical positions plus one, and the key size is the sum of their memory
// sizes. An index name the cursor does not know raises 10325, and a field not found or a number
// above 65535 raises a range error.
void TACRDataSet::BuildIndexFieldMap() {
  FIndexFieldCount = 0;
  FIndexFieldNumbers.clear();
  FKeySize = 0;
  auto &C = LocalCursor(10325);
  if (!C.HasCurrentIndex() || C.IndexName.empty()) return;
  const TACRIndexDef *X = C.IndexDefs.FindIndexDef(C.IndexName);
  if (!X) RaiseACRFmt(10325, {C.IndexName}, "Cannot find index %s");
  FIndexFieldCount = X->GetColumnCount();
  for (int32_t I = 0; I < FIndexFieldCount; ++I) {
    const int32_t P = C.FieldDefs.IndexOfName(X->GetColumn(I)->Name);
    if (P < 0 || P + 1 > UINT16_MAX) throw ERangeError(SRangeError);
    FIndexFieldNumbers.push_back(static_cast<uint16_t>(P + 1));
    FKeySize += C.FieldDefs.GetFieldDef(P)->MemorySize;
  }
}

// The larger of the two, so one buffer can hold a key or a whole record.
int32_t TACRDataSet::KeyBufferSize() const {
  const auto &C = LocalCursor(10281);
  return std::max(C.KeyBufferSize, C.RecordBufferSize);
}

// The buffer is zeroed, given a record without defaults (`InitRecordBuffer` with false), then a
// zero header: not set, inclusive, field count 0.
void TACRDataSet::InitKeyBuffer(uint8_t *Buffer) {
  auto &C = LocalCursor(10280);
  std::memset(Buffer, 0, static_cast<size_t>(KeyBufferSize()));
  C.InitRecordBuffer(Buffer, false);
  std::memset(KeyHeader(Buffer, C.RecordDataSize), 0, 6);
}

// `LocalCursor` is checked before anything is allocated. If one buffer fails, all that were made
// are freed before rethrowing.
void TACRDataSet::AllocKeyBuffers() {
  LocalCursor(10281);
  try {
    for (uint8_t *&K : FKeyBuffers) {
      FBufferPool.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(KeyBufferSize())));
      K = FBufferPool.back().get();
      InitKeyBuffer(K);
    }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

// Every slot is freed from the pool and set to nullptr, and the key buffer in use is dropped too.
void TACRDataSet::FreeKeyBuffers() {
  for (uint8_t *&K : FKeyBuffers)
    if (K) FreeRecordBuffer(K);
  FKeyBuffer = nullptr;
}

// Room for the cursor's record and the calculated area. The pool keeps each buffer alive until
// `FreeRecordBuffer` finds it.
uint8_t *TACRDataSet::AllocRecordBuffer() {
  const size_t N = static_cast<size_t>(LocalCursor(10052).RecordBufferSize + CalcFieldsSize());
  FBufferPool.push_back(std::make_unique<uint8_t[]>(N));
  return FBufferPool.back().get();
}

// A buffer not found in the pool is only set to nullptr.
void TACRDataSet::FreeRecordBuffer(uint8_t *&Buffer) {
  for (auto It = FBufferPool.begin(); It != FBufferPool.end(); ++It)
    if (It->get() == Buffer) {
      FBufferPool.erase(It);
      break;
    }
  Buffer = nullptr;
}

// The place of a calculated or lookup field in the calculated area of a record buffer (after
// the cursor's record): its flag byte, then its data; nullptr when it lies outside the area.
uint8_t *TACRDataSet::CalcFieldArea(const TField &Field, int32_t RecordBufferSize, const uint8_t *Buffer) const {
  // The flag byte and the data must both fit. With `CalcFieldsSize` 20 and Offset 10, DataSize 9
  // fits (10 + 1 + 9 = 20), but DataSize 10 (21 bytes) gives nullptr.
  if (Field.Offset < 0 || Field.Offset + 1 + Field.DataSize() > CalcFieldsSize()) return nullptr;
  return const_cast<uint8_t *>(Buffer) + RecordBufferSize + Field.Offset;
}

// The record with its calculated area, as the dataset's buffers hold it.
int32_t TACRDataSet::GetRecordSize() {
  // Raises a range error above 65535 bytes.
  const int32_t N = LocalCursor(10055).RecordBufferSize + CalcFieldsSize();
  if (N > UINT16_MAX) throw ERangeError(SRangeError);
  return N;
}

// Each state reads and writes its own buffer. States not listed have none, and field reads then
// fail.
uint8_t *TACRDataSet::GetActiveRecordBuffer() {
  switch (State()) {
  case dsBrowse: return ActiveBuffer();
  case dsEdit:
  case dsInsert: return RawActiveBuffer();
  case dsSetKey: return FKeyBuffer;
  case dsCalcFields: return CalcBuffer();
  case dsFilter: return FFilterBuffer;
  default: return nullptr;
  }
}

// Straight after a post, a request for the current record copies the cursor's record without
// moving. Both position flags are cleared on every call. Any other cursor result gives `grError`,
// raising 10026 only when `DoCheck` is set.
TGetResult TACRDataSet::GetRecord(uint8_t *Buffer, TGetMode Mode, bool DoCheck) {
  auto &C = LocalCursor(10041);
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  uint8_t R;
  if (FPosted && Mode == gmCurrent) {
    std::memcpy(Buffer, C.RecordBuffer.data(), Size);
    R = grrOK;
  } else {
    R = C.Navigate(Mode == gmNext ? grmNext : Mode == gmPrior ? grmPrior : grmCurrent);
    if (R == grrOK) std::memcpy(Buffer, C.RecordBuffer.data(), Size);
  }
  FPosted = FPositionSet = false;
  switch (R) {
  case grrOK:
    ClearCalcFields(Buffer);
    GetCalcFields(Buffer);
    // The record ID goes right after the record data, and the flag byte 6 bytes later, as
    // `GetBookmarkData` and `GetBookmarkFlag` read them.
    C.CurrentRecordID.Store(Buffer + C.RecordDataSize);
    Buffer[C.RecordDataSize + 6] = bfCurrent;
    return grOK;
  case grrBOF: return grBOF;
  case grrEOF: return grEOF;
  default:
    if (DoCheck) RaiseACR(10026, "Cannot retreive record");
    return grError;
  }
}

// A new record gets the record ID {-1,-1} and the inserted flag until it is posted.
void TACRDataSet::InitRecord(uint8_t *Buffer) {
  TDataSet::InitRecord(Buffer);
  const int32_t D = LocalCursor(10054).RecordDataSize;
  TACRRecordID{-1, -1}.Store(Buffer + D);
  Buffer[D + 6] = bfInserted;
}

// `InitRecordBuffer` with true gives the defaults and AutoInc values, as `BeginDirectAppend`
// notes.
void TACRDataSet::InternalInitRecord(uint8_t *Buffer) { LocalCursor(10054).InitRecordBuffer(Buffer, true); }
void TACRDataSet::InternalFirst() { LocalCursor(10044).SetToBegin(); }
void TACRDataSet::InternalLast() { LocalCursor(10045).SetToEnd(); }

void TACRDataSet::ClearCalcFields(uint8_t *Buffer) {
  auto &C = LocalCursor(10039);
  if (!Buffer) NilPointer(10040);
  if (CalcFieldsSize() > 0) std::memset(Buffer + C.RecordBufferSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

// A read-only or cursorless dataset begins no engine insert; the post then fails with 10032.
void TACRDataSet::InternalInsert() {
  if (!FReadOnly && FCur) LocalCursor(10078).BeginInsert();
}

// Puts the cursor on the active record's ID and begins the edit. Editing in temporary mode raises.
// The active record is saved as the old record that `InternalPost` hands to the cursor. A
// read-only dataset does nothing here, and the post raises later.
void TACRDataSet::InternalEdit() {
  if (FReadOnly) return;
  auto &C = LocalCursor(10065);
  uint8_t *A = RawActiveBuffer();
  if (!A) NilPointer(10067);
  TACRRecordID::Load(A + C.RecordDataSize);
  C.CurrentRecordID = TACRRecordID::Load(A + C.RecordDataSize);
  C.BeginEdit();
  if (C.LastResult == ACRResultEditTemporary) DatabaseError("Cannot update record in temporary mode", this);
  FSavedEditBuffer.assign(A, A + C.RecordBufferSize);
}

// The active buffer goes into the cursor before `CancelEdit`, whose argument says whether an
// insert is being cancelled.
void TACRDataSet::InternalCancel() {
  FSavedEditBuffer.clear();
  auto &C = LocalCursor(10066);
  if (uint8_t *A = RawActiveBuffer()) std::memcpy(C.RecordBuffer.data(), A, static_cast<size_t>(C.RecordBufferSize));
  C.CancelEdit(State() == dsInsert);
}

// Raises 10029, 10030 or 10032 before any copy. An edit hands over the record saved by
// `InternalEdit`. `FPosted` lets the next `GetRecord` read the posted record in place.
void TACRDataSet::InternalPost() {
  if (!Active()) RaiseACR(10029, "Dataset is not opened");
  if (State() != dsInsert && State() != dsEdit) RaiseACR(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseACR(10032, "Dataset is in read only mode");
  auto &C = LocalCursor(10048);
  std::memcpy(C.RecordBuffer.data(), RawActiveBuffer(), static_cast<size_t>(C.RecordBufferSize));
  const bool Inserting = State() == dsInsert;
  if (!Inserting) C.OldRecordBuffer = FSavedEditBuffer;
  C.PostRecord(Inserting);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
  if (!Inserting) FSavedEditBuffer.clear();
  FPosted = true;
}

// Only insert mode is allowed; a failed insert raises "Error adding record", and other failures
// raise the cursor's error.
void TACRDataSet::InternalAddRecord(uint8_t *Buffer, bool) {
  if (!Active()) RaiseACR(10075, "Dataset is not opened");
  if (State() != dsInsert) RaiseACR(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseACR(10077, "Dataset is in read only mode");
  auto &C = LocalCursor(10078);
  std::memcpy(C.RecordBuffer.data(), Buffer, static_cast<size_t>(C.RecordBufferSize));
  C.PostRecord(true);
  if (C.LastResult == ACRResultInsertFailed) DatabaseError("Error adding record", this);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
  FPosted = true;
}

// ---- direct appends ---------------------------------------------------------------------------

bool TACRDataSet::CanAppendDirect() const {
  // Direct appends skip every event, link and calculation that `Append` and `Post` would run. They
  // are allowed only when none is set, the dataset is browsing and writable, and its cursor is its
  // own local one.
  return State() == dsBrowse && !FReadOnly && FLocal && FCur == FLocal && CalcFieldsSize() == 0 &&
         !HasDataSources() && !BeforeInsert && !AfterInsert && !OnNewRecord && !BeforePost && !AfterPost &&
         !BeforeScroll && !AfterScroll;
}

// A table with an active master link also has its key fields to fill, so it never appends
// directly.
bool TACRTable::CanAppendDirect() const { return TACRDataSet::CanAppendDirect() && !FMasterLink.Active(); }

// Returns the cursor's own record buffer, grown if needed. The caller fills it, then calls
// `PostDirectAppend` or `CancelDirectAppend` for each row and `EndDirectAppend` once at the end.
uint8_t *TACRDataSet::BeginDirectAppend() {
  auto &C = LocalCursor(10078);
  const size_t Size = static_cast<size_t>(C.RecordBufferSize);
  if (C.RecordBuffer.size() < Size) C.RecordBuffer.resize(Size);
  uint8_t *R = C.RecordBuffer.data();
  // As Append makes it: every field NULL, the defaults and AutoInc values, an inserted bookmark.
  C.InitRecordBuffer(R, true);
  TACRRecordID{-1, -1}.Store(R + C.RecordDataSize);
  R[C.RecordDataSize + 6] = bfInserted;
  return R;
}

void TACRDataSet::PostDirectAppend() {
  auto &C = LocalCursor(10048);
  C.PostRecord(true);
  if (C.LastResult != ACRResultOK) DatabaseError(C.LastError, this, C.LastNativeError);
}

void TACRDataSet::CancelDirectAppend() { LocalCursor(10066).CancelEdit(true); }

void TACRDataSet::EndDirectAppend() {
  if (!Active()) return;
  // The cursor stands on the last row inserted (or where a lookup in between left it): the
  // dataset reads that record again, else its neighbours.
  FPosted = FPositionSet = false;
  Resync(0);
}

// `Field` is a visible field number. It reads the current record's stored bytes for the integer
// types listed and returns false for any other type or when there is no record or cursor. A NULL
// field gives `Null` true and `Value` 0.
bool ReadStoredInteger(TACRDataSet &DataSet, int32_t Field, int64_t &Value, bool &Null) {
  TACRLocalCursor *C = DataSet.EngineCursor();
  const uint8_t *R = DataSet.CurrentRecordData();
  if (!C || !R || Field < 0 || static_cast<size_t>(Field) >= C->VisiblePhysical.size()) return false;
  const int32_t P = C->VisiblePhysical[static_cast<size_t>(Field)];
  const TACRFieldDef &F = *C->FieldDefs.GetFieldDef(P);
  const uint8_t *S = R + F.MemoryOffset;
  switch (F.BaseType) {
  case bftInt8: Value = static_cast<int8_t>(S[0]); break;
  case bftUInt8: Value = S[0]; break;
  case bftInt16: Value = ACRLoad<int16_t>(S); break;
  case bftUInt16: Value = ACRLoad<uint16_t>(S); break;
  case bftInt32: Value = ACRLoad<int32_t>(S); break;
  case bftUInt32: Value = ACRLoad<uint32_t>(S); break;
  case bftInt64: Value = ACRLoad<int64_t>(S); break;
  default: return false;
  }
  Null = IsFieldNull(R, P);
  if (Null) Value = 0;
  return true;
}

namespace {
// A memo or BLOB value goes into the table's BLOB storage through the cursor's BLOB stream, as a
// BLOB field's stream writes it; the record's field then refers to it. (SetFieldValue would put
// the bytes themselves where the reference belongs.) Record is a record of the cursor's layout.
void WriteBlobField(TACRLocalCursor &C, const TACRVariant &Value, int32_t Physical, uint8_t *Record) {
  // The visible number of the physical field is needed because `OpenBlob` and `CloseBlob` take
  // visible numbers; a field that is not visible raises 10318.
  const TACRFieldDef &F = *C.FieldDefs.GetFieldDef(Physical);
  int32_t Visible = -1;
  for (size_t I = 0; I < C.VisiblePhysical.size() && Visible < 0; ++I)
    if (C.VisiblePhysical[I] == Physical) Visible = static_cast<int32_t>(I);
  if (Visible < 0) RaiseACRFmt(10318, {Physical, C.FieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  TACRVariant X(F.BaseType);
  X.Assign(Value, 1);
  X.CastTo(F.BaseType);
  // A text value's terminator (which the conversion to the field's type keeps) is not part of the
  // stored bytes; a BLOB value's bytes are stored as they stand, trailing zeros included.
  const TACRBaseFieldType From = Value.DataType();
  const bool Bytes = From == bftBlob || From == bftBytes || From == bftVarBytes;
  // Bytes into a BLOB keep every byte. A wide memo, or wide text into a BLOB, drops a 2-byte
  // terminator, and other text drops 1. For example, "ab" into a memo converts to 3 bytes, and 2
  // are stored.
  const int32_t Term = Bytes && F.BaseType == bftBlob ? 0
                       : F.BaseType == bftWideMemo || (F.BaseType == bftBlob && IsWideBaseType(From)) ? 2 : 1;
  int32_t Size = X.DataSize();
  const auto *Data = static_cast<const uint8_t *>(X.Data());
  if (Term > 0 && Size >= Term && std::all_of(Data + Size - Term, Data + Size, [](uint8_t B) { return B == 0; })) Size -= Term;
  // When `Record` is another buffer, its bytes go into the cursor's record for the BLOB stream,
  // and the record comes back with the new reference.
  const bool Own = Record != C.RecordBuffer.data();
  const size_t RecordSize = static_cast<size_t>(C.RecordBufferSize);
  if (Own) std::memcpy(C.RecordBuffer.data(), Record, RecordSize);
  TACRLocalBLOBStream *S = C.OpenBlob(true, Visible, 0);
  // An empty value opens and closes the stream without writing, so the field refers to an empty
  // BLOB.
  if (Size > 0) S->Write(Data, Size);
  C.CloseBlob(Visible);
  if (Own) std::memcpy(Record, C.RecordBuffer.data(), RecordSize);
}
} // namespace

// BLOBs never share storage because their slot holds a reference, not the value.
bool TACRFieldCopier::SameStorage(const TACRFieldDef &A, const TACRFieldDef &B) {
  return A.BaseType == B.BaseType && A.MemorySize == B.MemorySize && !IsBLOBBaseType(A.BaseType);
}

// `TargetField` is a physical field number, as the last argument to `SetFieldValue` says. A NULL
// value is skipped unless `WriteNull` is set, and a non-NULL BLOB value goes through the BLOB
// stream.
void TACRFieldCopier::Write(const TACRVariant &Value, TACRDataSet &Target, int32_t TargetField, uint8_t *Record,
                            bool WriteNull) {
  if (Value.IsNull() && !WriteNull) return;
  TACRLocalCursor &C = *Target.EngineCursor();
  if (!Value.IsNull() && TargetField >= 0 && TargetField < C.FieldDefs.GetCount() &&
      IsBLOBBaseType(C.FieldDefs.GetFieldDef(TargetField)->BaseType)) {
    WriteBlobField(C, Value, TargetField, Record);
    return;
  }
  C.SetFieldValue(Value, TargetField, Record, true);
}

// A plan is cached per `Slot` and rebuilt only when the source, the target or either field number
// changes. Matching storage gives a byte copy from the source record; any other plan stays in
// `cmValue` and copies through `FValue`. A negative slot or a bad target field raises 10318, and a
// target without a cursor raises `NilPointer` 10316.
void TACRFieldCopier::Copy(int32_t Slot, TACRDataSet &Source, int32_t SourceField, TACRDataSet &Target,
                           int32_t TargetField, uint8_t *Record, bool WriteNull) {
  if (Slot < 0) RaiseACRFmt(10318, {Slot, 0}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  if (static_cast<size_t>(Slot) >= FPlans.size()) FPlans.resize(static_cast<size_t>(Slot) + 1);
  TPlan &P = FPlans[static_cast<size_t>(Slot)];
  if (P.Source != &Source || P.SourceField != SourceField || P.Target != &Target || P.TargetField != TargetField) {
    P = TPlan{};
    TACRLocalCursor *SC = Source.EngineCursor(), *TC = Target.EngineCursor();
    if (!TC) NilPointer(10316);
    if (TargetField < 0 || TargetField >= TC->FieldDefs.GetCount())
      RaiseACRFmt(10318, {TargetField, TC->FieldDefs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
    const TACRFieldDef &D = *TC->FieldDefs.GetFieldDef(TargetField);
    P.TargetOffset = D.MemoryOffset;
    if (SC && SourceField >= 0 && SourceField < SC->VisibleFieldDefs.GetCount() &&
        static_cast<size_t>(SourceField) < SC->VisiblePhysical.size()) {
      P.SourcePhysical = SC->VisiblePhysical[static_cast<size_t>(SourceField)];
      const TACRFieldDef &S = *SC->FieldDefs.GetFieldDef(P.SourcePhysical);
      if (SameStorage(S, D)) {
        P.SourceOffset = S.MemoryOffset;
        P.Size = D.MemorySize;
        P.Mode = !IsTextBaseType(D.BaseType) ? cmFixed : IsWideBaseType(D.BaseType) ? cmWideText : cmText;
      }
    }
    P.Source = &Source, P.SourceField = SourceField, P.Target = &Target, P.TargetField = TargetField;
  }
  // A plan in `cmValue` mode, or a source with no current record data, copies through a value read
  // from the source.
  const uint8_t *From = P.Mode == cmValue ? nullptr : Source.CurrentRecordData();
  if (!From) {
    Source.ReadFieldValue(FValue, SourceField, true, false);
    Write(FValue, Target, TargetField, Record, WriteNull);
    return;
  }
  // A NULL source leaves the target as it is unless `WriteNull` is set.
  if (IsFieldNull(From, P.SourcePhysical)) {
    if (WriteNull) SetFieldNull(Record, TargetField, true);
    return;
  }
  const uint8_t *S = From + P.SourceOffset;
  uint8_t *T = Record + P.TargetOffset;
  const size_t Size = static_cast<size_t>(P.Size);
  if (P.Mode == cmFixed) {
    std::memcpy(T, S, Size);
  } else {
    // The text up to its terminator (one byte, or two for wide text); the rest of the slot,
    // terminator included, cleared.
    size_t N = 0;
    // At most `Size` - 1 bytes are counted, so the terminator byte always survives. A wide text
    // steps by 2 while `N` + 3 < `Size`. With `Size` 8, N stops at 6, leaving one 2-byte
    // terminator.
    if (P.Mode == cmText) {
      N = Size > 0 ? strnlen(reinterpret_cast<const char *>(S), Size - 1) : 0;
    } else {
      while (N + 3 < Size && (S[N] != 0 || S[N + 1] != 0)) N += 2;
    }
    // An empty text becomes NULL when `EmptyTextAsNull` is set.
    if (N == 0 && EmptyTextAsNull) {
      SetFieldNull(Record, TargetField, true);
      return;
    }
    std::memcpy(T, S, N);
    std::memset(T + N, 0, Size - N);
  }
  SetFieldNull(Record, TargetField, false);
}

// An edit in progress is cancelled before the delete. After a successful delete the position
// counts as set, and temporary mode and other failures raise.
void TACRDataSet::InternalDelete() {
  if (!Active()) RaiseACR(10068, "Dataset is not opened");
  if (FReadOnly) RaiseACR(10069, "Dataset is in read only mode");
  auto &C = LocalCursor(10070);
  uint8_t *A = RawActiveBuffer();
  if (!A) NilPointer(10071);
  if (State() == dsEdit) InternalCancel();
  std::memcpy(C.RecordBuffer.data(), A, static_cast<size_t>(C.RecordBufferSize));
  C.DeleteRecord();
  switch (C.LastResult) {
  case ACRResultOK: FPositionSet = true; return;
  case ACRResultDeleteTemporary: DatabaseError("Cannot delete record in temporary mode", this);
  default: DatabaseError("Error deleting record", this);
  }
}

// Both position flags are cleared even on an inactive dataset, and the filter is rebuilt after the
// change event.
void TACRDataSet::InternalRefresh() {
  FPositionSet = FPosted = false;
  if (!Active()) return;
  DataEvent(deDataSetChange);
  ClearFilter();
  if (Filtered()) ApplyFilter();
}

// A bookmark is the 6-byte record ID; clearing BOF and EOF makes the cursor stand on it.
void TACRDataSet::InternalGotoBookmark(const uint8_t *Bookmark) {
  auto &C = LocalCursor(10038);
  if (!Bookmark) NilPointer(10037);
  C.CurrentRecordID = TACRRecordID::Load(Bookmark);
  C.Bof = C.Eof = false;
}

void TACRDataSet::InternalSetToRecord(uint8_t *Buffer) {
  auto &C = LocalCursor(10046);
  if (!Buffer) NilPointer(10047);
  InternalGotoBookmark(Buffer + C.RecordDataSize);
}

// Writes 7 bytes, the record ID and then a zero.
void TACRDataSet::GetBookmarkData(uint8_t *Buffer, uint8_t *Data) {
  auto &C = LocalCursor(10036);
  if (!Buffer) NilPointer(10034);
  if (!Data) NilPointer(10035);
  std::memcpy(Data, Buffer + C.RecordDataSize, 6);
  Data[6] = 0;
}

void TACRDataSet::SetBookmarkData(uint8_t *Buffer, const uint8_t *Data) {
  auto &C = LocalCursor(10058);
  if (!Buffer) NilPointer(10061);
  if (Data) std::memcpy(Buffer + C.RecordDataSize, Data, 6);
}

// Flags 1 to 3 are returned as they stand, and any other byte counts as current.
TBookmarkFlag TACRDataSet::GetBookmarkFlag(uint8_t *Buffer) {
  auto &C = LocalCursor(10060);
  if (!Buffer) NilPointer(10059);
  const uint8_t F = Buffer[C.RecordDataSize + 6];
  return F >= 1 && F <= 3 ? static_cast<TBookmarkFlag>(F) : bfCurrent;
}

// Values above `bfInserted` are ignored and leave the flag byte unchanged.
void TACRDataSet::SetBookmarkFlag(uint8_t *Buffer, TBookmarkFlag Value) {
  auto &C = LocalCursor(10057);
  if (Value <= bfInserted) Buffer[C.RecordDataSize + 6] = static_cast<uint8_t>(Value);
}

int32_t TACRDataSet::GetRecordCount() {
  if (!Active()) return 0;
  const int64_t N = LocalCursor(10056).GetRecordCount();
  if (N > INT32_MAX) throw ERangeError(SRangeError);
  return static_cast<int32_t>(N);
}

// Moves the cursor onto the active record before asking its number, so the cursor position
// changes. Insert mode or a missing buffer gives -1, and a number outside int32 raises.
int32_t TACRDataSet::GetRecNo() {
  if (State() == dsInsert) return -1;
  uint8_t *B = GetActiveRecordBuffer();
  if (!B) return -1;
  auto &C = LocalCursor(10043);
  C.CurrentRecordID = TACRRecordID::Load(B + C.RecordDataSize);
  C.Bof = C.Eof = false;
  const int64_t N = C.GetRecNo();
  if (N > INT32_MAX || N < INT32_MIN) throw ERangeError(SRangeError);
  return static_cast<int32_t>(N);
}

// The cursor moves first and `Resync` centres the view on the new record between the two scroll
// events.
void TACRDataSet::SetRecNo(int32_t N) {
  auto &C = LocalCursor(10042);
  CheckBrowseMode();
  DoBeforeScroll();
  C.SetRecNo(N);
  FPositionSet = true;
  Resync(rmCenter);
  DoAfterScroll();
}

// The cursor's position is saved and restored around the test.
bool TACRDataSet::BookmarkValid(const uint8_t *Bookmark) {
  auto &C = LocalCursor(10064);
  if (!Bookmark) return false;
  const TACRCursorPosition P = C.AllocPosition();
  C.CurrentRecordID = TACRRecordID::Load(Bookmark);
  C.Bof = C.Eof = false;
  const bool R = C.RecordExists();
  C.GotoPosition(P);
  return R;
}

// A null bookmark sorts after any other. An invalid one counts as record -1 and sorts before the
// valid ones. For example, numbers 5 and 3 give 1, and invalid against 3 gives -1. The cursor's
// position is restored afterwards.
int32_t TACRDataSet::CompareBookmarks(const uint8_t *B1, const uint8_t *B2) {
  auto &C = LocalCursor(10063);
  if (!B1 && !B2) return 0;
  if (!B1) return 1;
  if (!B2) return -1;
  const TACRCursorPosition P = C.AllocPosition();
  auto RecNoOf = [&](const uint8_t *B) -> int64_t {
    if (!BookmarkValid(B)) return -1;
    C.CurrentRecordID = TACRRecordID::Load(B);
    C.Bof = C.Eof = false;
    return C.GetRecNo();
  };
  const int64_t N1 = RecNoOf(B1), N2 = RecNoOf(B2);
  C.GotoPosition(P);
  return N1 == N2 ? 0 : N1 > N2 ? 1 : -1;
}

bool TACRDataSet::GetCurrentRecord(uint8_t *Buffer) {
  if (!FCur || IsEmpty() || !ActiveBuffer() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  auto &C = LocalCursor(10041);
  if (C.Navigate(grmCurrent) != grrOK) return false;
  std::memcpy(Buffer, C.RecordBuffer.data(), static_cast<size_t>(C.RecordBufferSize));
  return true;
}

// A calculated field reads its flag byte and data. Data fields are converted for the caller:
// single and extended become double, a short int becomes int16, and a date-time or timestamp
// becomes milliseconds (Date × ms per day + Time). A null `Buffer` only asks whether the field is
// non-NULL.
bool TACRDataSet::GetFieldData(const TField &Field, void *Buffer) {
  uint8_t *R = GetActiveRecordBuffer();
  if (!Active() || !R) return false;
  auto &C = LocalCursor(10050);
  if (Field.FieldKind == fkCalculated || Field.FieldKind == fkLookup) {
    if (const uint8_t *P = CalcFieldArea(Field, C.RecordBufferSize, R)) {
      if (!P[0]) return false;
      if (Buffer) std::memcpy(Buffer, P + 1, static_cast<size_t>(Field.DataSize()));
      return true;
    }
    return false;
  }
  const int32_t N = Field.FieldNo - 1;
  if (N < 0 || N >= C.VisibleFieldDefs.GetCount()) return false;
  const TACRFieldDef &D = *C.VisibleFieldDefs.GetFieldDef(N);
  uint8_t Scratch[16] = {};
  switch (D.AdvType) {
  case aftSingle: {
    float F = 0;
    if (!C.GetFieldData(N, &F, R)) return false;
    if (Buffer) *static_cast<double *>(Buffer) = F;
    return true;
  }
  case aftExtended:
    if (!C.GetFieldData(N, Scratch, R)) return false;
    if (Buffer) *static_cast<double *>(Buffer) = static_cast<double>(LoadExtended(Scratch));
    return true;
  case aftShortInt:
  case aftAutoIncShortInt: {
    int8_t V = 0;
    if (!C.GetFieldData(N, &V, R)) return false;
    if (Buffer) *static_cast<int16_t *>(Buffer) = V;
    return true;
  }
  default: break;
  }
  if (Field.DataType() == ftDateTime || Field.DataType() == ftTimeStamp) {
    if (!C.GetFieldData(N, Scratch, R)) return false;
    const TACRTimeStamp T = TACRTimeStamp::Load(Scratch);
    if (Buffer) *static_cast<double *>(Buffer) = static_cast<double>(T.Date) * ACRMSecsPerDay + T.Time;
    return true;
  }
  if (!Buffer) {
    // The cursor still needs somewhere to write; the extra 16 bytes match the scratch buffer used
    // for converted types.
    std::vector<uint8_t> Tmp(static_cast<size_t>(D.MemorySize) + 16, 0);
    return C.GetFieldData(N, Tmp.data(), R);
  }
  return C.GetFieldData(N, Buffer, R);
}

// Allowed only in the states listed; any other state raises 10007.
void TACRDataSet::SetFieldData(TField &Field, const void *Buffer) {
  switch (State()) {
  case dsEdit:
  case dsInsert:
  case dsSetKey:
  case dsCalcFields:
  case dsFilter:
  case dsNewValue:
  case dsInternalCalc: break;
  default: RaiseACR(10007, "Dataset not in edit or insert mode");
  }
  // In key editing, only fields of the current index are allowed, when that index has fields;
  // others raise 20019. Calculated and lookup fields are then written to the calculated area, a
  // null `Buffer` meaning NULL.
  if (State() == dsSetKey &&
      (Field.FieldNo <= 0 ||
       (FIndexFieldCount > 0 && std::find(FIndexFieldNumbers.begin(), FIndexFieldNumbers.end(),
                                          static_cast<uint16_t>(Field.FieldNo)) == FIndexFieldNumbers.end())))
    RaiseACRFmt(20019, {Field.DisplayName()}, "Field %s is not in the current index");
  auto &C = LocalCursor(10051);
  uint8_t *R = GetActiveRecordBuffer();
  if (Field.FieldKind == fkCalculated || Field.FieldKind == fkLookup) {
    uint8_t *P = R ? CalcFieldArea(Field, C.RecordBufferSize, R) : nullptr;
    if (!P) NilPointer(10051);
    P[0] = Buffer ? 1 : 0;
    const size_t Size = static_cast<size_t>(Field.DataSize());
    std::memset(P + 1, 0, Size);
    if (Buffer) {
      // A text comes as its characters and terminator, often shorter than the field's size.
      const bool Text = dynamic_cast<const TStringField *>(&Field) != nullptr;
      // A text copies its characters and terminator, capped at the field size; "abc" in a 10-byte
      // field copies 4 bytes.
      std::memcpy(P + 1, Buffer, Text ? std::min(Size, strnlen(static_cast<const char *>(Buffer), Size) + 1) : Size);
    }
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, &Field);
    return;
  }
  const int32_t N = Field.FieldNo - 1;
  if (!R || N < 0 || N >= C.VisibleFieldDefs.GetCount()) NilPointer(10051);
  // The field validates the caller's form before it is converted to the stored form.
  Field.Validate(Buffer);
  const TACRFieldDef &D = *C.VisibleFieldDefs.GetFieldDef(N);
  uint8_t Scratch[16] = {};
  const void *Source = Buffer;
  if (Buffer) {
    if (D.AdvType == aftSingle) {
      // The single nearest to the shortest decimal text of the double.
      const float F = std::strtof(plat::FloatToStr(*static_cast<const double *>(Buffer)).c_str(), nullptr);
      std::memcpy(Scratch, &F, 4);
      Source = Scratch;
    } else if (D.AdvType == aftExtended) {
      StoreExtended(Scratch, *static_cast<const double *>(Buffer));
      Source = Scratch;
    } else if (D.AdvType == aftShortInt || D.AdvType == aftAutoIncShortInt) {
      // Only -128 to 127 fit; 200 raises a range error.
      const int16_t V = *static_cast<const int16_t *>(Buffer);
      if (V < INT8_MIN || V > INT8_MAX) throw ERangeError(SRangeError);
      Scratch[0] = static_cast<uint8_t>(static_cast<int8_t>(V));
      Source = Scratch;
    } else if (Field.DataType() == ftDateTime || Field.DataType() == ftTimeStamp) {
      // Milliseconds split into whole days (floored) and the rest. For example, 1.5 days gives
      // Date 1 and half a day of Time, and -0.25 day gives Date -1 and 0.75 day.
      const double Ms = *static_cast<const double *>(Buffer);
      const double Days = std::floor(Ms / ACRMSecsPerDay);
      if (!(Days >= INT32_MIN && Days <= INT32_MAX)) throw ERangeError(SRangeError);
      TACRTimeStamp T;
      T.Date = static_cast<int32_t>(Days);
      T.Time = static_cast<int32_t>(std::llround(Ms - Days * ACRMSecsPerDay));
      T.Store(Scratch);
      Source = Scratch;
    }
  }
  C.SetFieldData(N, Source, R);
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, &Field);
}

// Only reading is allowed on a read-only dataset; any other mode raises 10107 before the stream is
// made.
std::unique_ptr<TStream> TACRDataSet::CreateBlobStream(TField &Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && FReadOnly) RaiseACR(10107, "Dataset is in read only mode");
  return std::make_unique<TACRBlobStream>(Field, Mode);
}

// Writing needs edit or insert mode. Engine modes are 0 for write, 2 for read-write and 1 for
// read. The active record goes into the cursor first so the stream works on it. Without an active
// buffer the BLOB is opened as for an insert.
TACRLocalBLOBStream *TACRDataSet::OpenBlob(TField &Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && State() != dsEdit && State() != dsInsert)
    RaiseACR(10111, "Dataset not in edit or insert mode");
  auto &C = LocalCursor(10108);
  const uint8_t EngineMode = Mode == bmWrite ? 0 : Mode == bmReadWrite ? 2 : 1;
  if (uint8_t *B = GetActiveRecordBuffer()) {
    std::memcpy(C.RecordBuffer.data(), B, static_cast<size_t>(C.RecordBufferSize));
    C.CurrentRecordID = TACRRecordID::Load(B + C.RecordDataSize);
    return C.OpenBlob(State() == dsInsert, Field.FieldNo - 1, EngineMode);
  }
  return C.OpenBlob(true, Field.FieldNo - 1, EngineMode);
}

// In edit or insert mode, the field's slot and NULL bit are copied back from the cursor's record
// into the active buffer.
void TACRDataSet::CloseBlob(TField &Field) {
  auto &C = LocalCursor(10108);
  const int32_t N = Field.FieldNo - 1;
  C.CloseBlob(N);
  // What a writer stored went into the cursor's record: the field's slot and NULL bit come back.
  uint8_t *B = GetActiveRecordBuffer();
  if (!B || (State() != dsEdit && State() != dsInsert)) return;
  const int32_t P = C.VisiblePhysical[static_cast<size_t>(N)];
  const TACRFieldDef &D = *C.FieldDefs.GetFieldDef(P);
  std::memcpy(B + D.MemoryOffset, C.RecordBuffer.data() + D.MemoryOffset, static_cast<size_t>(D.MemorySize));
  SetFieldNull(B, P, IsFieldNull(C.RecordBuffer.data(), P));
}

// Field numbers outside 1 to the visible count raise 11234.
bool TACRDataSet::IsWideMemoField(const TField &Field) {
  auto &C = LocalCursor(11233);
  if (Field.FieldNo < 1 || Field.FieldNo > C.VisibleFieldDefs.GetCount())
    RaiseACRFmt(11234, {Field.FieldNo, C.VisibleFieldDefs.GetCount()},
                "Invalid field number - FieldNo = %d, FieldCount = %d");
  return C.VisibleFieldDefs.GetFieldDef(Field.FieldNo - 1)->AdvType == aftWideMemo;
}

// The active record is copied into the cursor first, so the value read is the record shown or
// being edited.
void TACRDataSet::ReadFieldValue(TACRVariant &Value, int32_t FieldIndex, bool Copy, bool Physical) {
  auto &C = LocalCursor(10315);
  if (uint8_t *B = GetActiveRecordBuffer())
    std::memcpy(C.RecordBuffer.data(), B, static_cast<size_t>(C.RecordBufferSize));
  C.GetFieldValue(Value, FieldIndex, Copy, Physical);
}

// `Physical` chooses physical or visible numbering. A non-NULL BLOB value in edit or insert mode
// is stored through the BLOB stream; any other value goes to the active buffer through
// `SetFieldValue`.
void TACRDataSet::WriteFieldValue(const TACRVariant &Value, int32_t FieldIndex, bool Physical) {
  auto &C = LocalCursor(10316);
  const int32_t Count = Physical ? C.FieldDefs.GetCount() : C.VisibleFieldDefs.GetCount();
  uint8_t *B = GetActiveRecordBuffer();
  if (B && (State() == dsInsert || State() == dsEdit) && !Value.IsNull() && FieldIndex >= 0 && FieldIndex < Count) {
    const int32_t P = Physical ? FieldIndex : C.VisiblePhysical[static_cast<size_t>(FieldIndex)];
    if (IsBLOBBaseType(C.FieldDefs.GetFieldDef(P)->BaseType)) {
      WriteBlobField(C, Value, P, B);
      return;
    }
  }
  C.SetFieldValue(Value, FieldIndex, B, Physical);
  // A key or range value written this way counts as set, as one written through a field does.
  if (State() == dsSetKey) SetModified(true);
}

void TACRDataSet::GetCurrentRecordID(TACRRecordID &ID) { ID = LocalCursor(11352).CurrentRecordID; }
void TACRDataSet::SetSearchCondition(TACRExpression *E) { LocalCursor(10300).SetSearchCondition(E); }

// Reopens the dataset around its current cursor. Marking it the result cursor stops `Close` from
// deleting it. `Keep` holds it through `Close` and `Open` (the table's `CreateCursor` reuses it),
// and then it goes back to `FCursor`. `FProjection` makes the next close clear field definitions
// that describe the projection.
void TACRDataSet::SetProjection(const std::vector<std::string> &Fields, const std::vector<std::string> &Aliases) {
  auto &C = LocalCursor(10320);
  C.SetProjection(Fields, Aliases);
  C.ProjectionKept = true;
  FResultCursor = &C;
  FCursor.release();
  FCur = &C;
  FLocal = &C;
  std::unique_ptr<TACRCursor> Keep(&C);
  Close();
  Open();
  FCursor = std::move(Keep);
  C.ProjectionKept = false;
  FResultCursor = nullptr;
  FProjection = true;
}

// Goes to the first record before the bulk delete, as `UpdateAllRecords` does before its update.
void TACRDataSet::DeleteAllRecords() {
  if (!Active()) RaiseACR(11304, "Dataset is not opened");
  if (FReadOnly) RaiseACR(11305, "Dataset is in read only mode");
  auto &C = LocalCursor(11306);
  First();
  C.DeleteAllRecords();
}

void TACRDataSet::UpdateAllRecords(const std::vector<std::string> &FieldNames,
                                   const std::vector<const TACRVariant *> &Values) {
  if (!Active()) RaiseACR(11463, "Dataset is not opened");
  if (FReadOnly) RaiseACR(11464, "Dataset is in read only mode");
  auto &C = LocalCursor(11465);
  First();
  C.UpdateAllRecords(FieldNames, Values, false);
}

void TACRDataSet::BeginRead() {
  CheckActive();
  LocalCursor(10300).BeginRead();
}

void TACRDataSet::EndRead() {
  CheckActive();
  LocalCursor(10300).EndRead();
}

// Runs in this order: cancel any range, save the position, drop the cursor's bitmap, switch the
// index, and rebuild the index field map for keys.
void TACRDataSet::SwitchToIndex(const std::string &IndexName) {
  auto &C = LocalCursor(10287);
  ResetCursorRange();
  UpdateCursorPos();
  C.Bitmap.reset();
  C.SetCurrentIndexName(IndexName);
  C.IndexName = IndexName;
  BuildIndexFieldMap();
}

// The cursor's range is always cancelled. True is returned, and both current range buffers are
// cleared, only when either of them was set.
bool TACRDataSet::ResetCursorRange() {
  auto &C = LocalCursor(10287);
  const int32_t D = C.RecordDataSize;
  uint8_t *S = FKeyBuffers[kiCurRangeStart], *E = FKeyBuffers[kiCurRangeEnd];
  if (!S || !E || (!KeyHeader(S, D)[0] && !KeyHeader(E, D)[0])) {
    C.CancelRange();
    return false;
  }
  InitKeyBuffer(S);
  InitKeyBuffer(E);
  C.CancelRange();
  return true;
}

bool TACRDataSet::AcceptRecord(TACRExpression &Condition, const uint8_t *Record) {
  Condition.BindRecord(Record);
  return Condition.EvaluateBoolean();
}

// Key values are converted first, so an array raises before the search. The search runs in filter
// state with the temporary buffer as filter buffer. The state is restored on errors too, and a
// found record is copied into the temporary buffer with the current flag.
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
    TempBuffer()[C.RecordDataSize + 6] = bfCurrent;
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

// Reads the result fields from a found record in calculated-field state. One field gives its value
// and several give an array; no match gives Null.
TVariant TACRDataSet::Lookup(const std::string &KeyFields, const std::vector<TVariant> &KeyValues,
                             const std::string &ResultFields) {
  TVariant Result = TVariant::Null();
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Result;
  const std::vector<TField *> Fields = GetFieldList(ResultFields);
  const TDataSetState Old = SetTempState(dsCalcFields);
  // `GetRecordSize` bytes include the calculated area, so calculated and lookup fields answer too.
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

// ---- dataset BLOB stream ------------------------------------------------------------------------

namespace {
TACRDataSet &OwningDataSet(TField &Field) {
  auto *D = dynamic_cast<TACRDataSet *>(Field.DataSet());
  if (!D) NilPointer(10108);
  return *D;
}
} // namespace

// The field is found again by name in its dataset. `Cancel` serves as the "modified" flag and
// starts false. Write mode truncates at once, which already counts as a change.
TACRBlobStream::TACRBlobStream(TField &Field, TBlobStreamMode Mode)
    : FBlob(nullptr), FField(Field), FDataSet(OwningDataSet(Field)) {
  if (Mode != bmRead && FDataSet.ReadOnly()) RaiseACR(10106, "Dataset is in read only mode");
  FBlob = FDataSet.OpenBlob(FDataSet.FieldByName(Field.FieldName), Mode);
  CopyBlockSize = FBlob->CopyBlockSize;
  FBlob->Cancel = false;
  if (Mode == bmWrite) SetSize(0);
}

// The BLOB is closed first, putting the new reference into the active record. Only when something
// was written is the field marked modified and a field change sent, with errors swallowed.
TACRBlobStream::~TACRBlobStream() {
  const bool WasModified = FBlob && FBlob->Cancel;
  try {
    FDataSet.CloseBlob(FField);
  } catch (...) {
  }
  if (WasModified) {
    FField.Modified = true;
    try {
      FDataSet.DataEvent(deFieldChange, &FField);
    } catch (...) {
    }
  }
}

bool TACRBlobStream::Modified() const { return FBlob->Cancel; }
int32_t TACRBlobStream::Read(void *Buffer, int32_t Count) { return FBlob->Read(Buffer, Count); }
int64_t TACRBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FBlob->Seek(Offset, Origin); }
int64_t TACRBlobStream::Size() { return FBlob->Size(); }

int32_t TACRBlobStream::Write(const void *Buffer, int32_t Count) {
  const int32_t N = FBlob->Write(Buffer, Count);
  if (N > 0) FBlob->Cancel = true;
  return N;
}

void TACRBlobStream::SetSize(int64_t NewSize) {
  FBlob->SetSize(NewSize);
  // Only a size change that took effect marks the stream modified.
  if (FBlob->Size() == NewSize) FBlob->Cancel = true;
}

// ---- table component ----------------------------------------------------------------------------

TACRTable::TACRTable() {
  // The master link calls back into the table when the master record changes or the link is
  // disabled.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TACRTable::~TACRTable() {
  try {
    Close();
  } catch (...) {
  }
}

void TACRTable::SetTableName(const std::string &Value) {
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  DataEvent(dePropertyChange);
}

// Turning Temporary off keeps the "TEMP" database name.
void TACRTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  if (Value) AssignDatabaseName("TEMP");
}

// A property change, such as a new table name, makes the index definitions stale.
void TACRTable::DataEvent(TDataEvent Event, const TField *Info) {
  if (Event == dePropertyChange) FIndexDefs.Updated = false;
  TACRDataSet::DataEvent(Event, Info);
}

// The cursor is configured but not opened. A missing database raises 10915, and a connection that
// is not a local session raises `Code`.
std::unique_ptr<TACRLocalCursor> TACRTable::CreateCursorObject(int32_t Code) {
  if (!Database()) NilPointer(10915);
  auto *S = dynamic_cast<TACRLocalSession *>(Database()->Connection());
  if (!S) RaiseACR(Code, "Error - cannot create cursor");
  auto C = std::make_unique<TACRLocalCursor>();
  C->Session = S;
  C->SessionID = S->SessionID;
  C->TableName = FTableName;
  C->Exclusive = Exclusive;
  C->ReadOnly = ReadOnly();
  C->InMemory = InMemory();
  C->AllocBy = MemoryTableAllocBy;
  C->Temporary = FTemporary;
  return C;
}

void TACRTable::CheckDatabaseWritable() {
  if (Database() && Database()->ReadOnly()) DatabaseError("Error - database is in read only mode", this);
}

// The table must be closed. The database is held for the operation and the fresh cursor is
// destroyed afterwards.
template <class F> void TACRTable::WithTableCursor(int32_t Code, F &&Fn) {
  CheckInactive();
  WithDatabaseUsage(duTableOperation, [&] {
    std::unique_ptr<TACRLocalCursor> C = CreateCursorObject(Code);
    Fn(*C);
  });
}

// Uses the dataset's own cursor when open, else a temporary one. `Fn`'s second argument tells
// which. Index definitions are marked stale afterwards, on errors too.
template <class F> void TACRTable::WithIndexCursor(F &&Fn) {
  try {
    WithDatabaseUsage(duIndexDefs, [&] {
      std::unique_ptr<TACRLocalCursor> Temp;
      TACRLocalCursor *C = dynamic_cast<TACRLocalCursor *>(Cursor());
      if (!C) {
        Temp = OpenTableCursor();
        C = Temp.get();
      }
      Fn(*C, Temp == nullptr);
    });
  } catch (...) {
    FIndexDefs.Updated = false;
    throw;
  }
  FIndexDefs.Updated = false;
}

// Each data field lacking a definition gets one from the field, so tables made from fields alone
// have definitions.
void TACRTable::AddMissingFieldDefs() {
  for (int32_t I = 0; I < FieldCount(); ++I) {
    TField &F = Fields(I);
    if (F.FieldKind == fkData && !FieldDefsHasName(FieldDefs(), F.FieldName))
      FieldDefs().Add(F.FieldName, F.DataType(), F.Size, F.Required);
  }
}

// Field definitions go to the engine only when there are some, and index definitions only when
// there are both. The cursor's read-only state becomes the table's.
std::unique_ptr<TACRLocalCursor> TACRTable::OpenTableCursor() {
  std::unique_ptr<TACRLocalCursor> C = CreateCursorObject(10916);
  AddMissingFieldDefs();
  if (FieldDefs().Count()) FieldDefsToEngineFieldDefs(FieldDefs(), EngineFieldDefs());
  // The definitions serve a missing in-memory table, which needs its fields as well.
  if (FIndexDefs.Count() && FieldDefs().Count()) {
    IndexDefsToEngineIndexDefs(FIndexDefs, EngineIndexDefs(), FieldDefs());
    FRestructureIndexDefs.Assign(FIndexDefs);
  }
  C->Open(FieldDefs().Count() ? &EngineFieldDefs() : nullptr, &EngineIndexDefs(), &ConstraintDefs());
  SetReadOnly(C->ReadOnly);
  return C;
}

// A kept result cursor from `SetProjection` is reused; otherwise a new one is opened. The cursor
// is adopted here, before index definitions are read from it, and the selected index is then made
// current.
TACRCursor *TACRTable::CreateCursor() {
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  FIndexDefs.Updated = false;
  TACRCursor *C = FResultCursor;
  if (!C) C = OpenTableCursor().release();
  AdoptCursor(C);
  FIndexDefs.Update();
  const std::string Name = ResolveIndexName(FIndexSelector, FFieldsIndex);
  if (!Name.empty()) {
    LocalCursor(10916).SetCurrentIndexName(Name);
    LocalCursor(10916).IndexName = Name;
  }
  return C;
}

void TACRTable::InitFieldDefs() {
  if (Cursor()) {
    InternalInitFieldDefs();
    return;
  }
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  WithDatabaseUsage(duFieldDefs, [&] {
    std::unique_ptr<TACRLocalCursor> C = OpenTableCursor();
    LoadDefinitions(*C);
  });
}

// Reads index definitions from the open cursor, or a temporary one, into the generic, engine and
// restructure lists.
void TACRTable::UpdateIndexDefs() {
  if (FIndexDefs.Updated) return;
  WithDatabaseUsage(duIndexDefs, [&] {
    std::unique_ptr<TACRLocalCursor> Temp;
    TACRLocalCursor *C = dynamic_cast<TACRLocalCursor *>(Cursor());
    if (!C) {
      Temp = OpenTableCursor();
      C = Temp.get();
    }
    EngineIndexDefsToIndexDefs(C->IndexDefs, FIndexDefs);
    EngineIndexDefs().Clear();
    EngineIndexDefs().Assign(C->IndexDefs);
    FRestructureIndexDefs.Assign(FIndexDefs);
  });
}

// An empty selector means no index. Otherwise the selector is an index name, or with `FieldNames`
// a field list resolved to an index. Index definitions are re-read each time.
std::string TACRTable::ResolveIndexName(const std::string &Selector, bool FieldNames) {
  if (Selector.empty()) return "";
  FIndexDefs.Updated = false;
  FIndexDefs.Update();
  if (!FieldNames) return Selector;
  return FIndexDefs.FindIndexForFields(Selector).Name;
}

// On an open table the index is switched and the master range re-applied before the selector is
// stored, so a failure leaves the old selector.
void TACRTable::SetIndex(const std::string &Value, bool FieldNames) {
  if (Active()) CheckBrowseMode();
  if (Value == FIndexSelector && FieldNames == FFieldsIndex) return;
  if (Active()) {
    SwitchToIndex(ResolveIndexName(Value, FieldNames));
    ApplyMasterRange();
  }
  FIndexSelector = Value;
  FFieldsIndex = FieldNames;
  if (Active()) Resync(0);
}

// Without a database the table borrows one and releases it afterwards, on error too. A database
// that cannot be opened gives false.
bool TACRTable::GetExists() {
  TACRDatabase *D = Database();
  bool Release = false;
  if (!D) {
    D = FindDatabase();
    Release = true;
  }
  if (!D) return false;
  bool R = false;
  try {
    R = D->TableExists(FTableName);
  } catch (...) {
    if (Release) ReleaseDatabase(D);
    throw;
  }
  if (Release) ReleaseDatabase(D);
  return R;
}

// With no advanced definitions they are made from the field definitions; otherwise the field
// definitions are rebuilt from them. A temporary table gets fields only, without constraints. The
// engine keeps the table (`KeepTable`) after the cursor goes.
void TACRTable::CreateTable() {
  CheckInactive();
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  WithTableCursor(10919, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.KeepTable = true;
    AddMissingFieldDefs();
    if (AdvFieldDefs().GetCount() == 0) FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    else AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    if (FIndexDefs.Count()) IndexDefsToEngineIndexDefs(FIndexDefs, EngineIndexDefs(), FieldDefs());
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), EngineFieldDefs(), EngineIndexDefs(), FTemporary, ConstraintDefs());
    ForeignKeyDefsToConstraintDefs(ForeignKeyDefs(), ConstraintDefs());
    C.CreateTable(EngineFieldDefs(), EngineIndexDefs(), ConstraintDefs());
  });
}

void TACRTable::DeleteTable(bool IgnoreForeignKeys) {
  CheckInactive();
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
  WithTableCursor(10920, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.DeleteTable(IgnoreForeignKeys);
  });
}

void TACRTable::EmptyTable() {
  WithTableCursor(10921, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.EmptyTable();
  });
}

// The table name changes only after the engine rename succeeds.
void TACRTable::RenameTable(const std::string &NewName) {
  CheckDatabaseWritable();
  WithTableCursor(10922, [&](TACRLocalCursor &C) {
    CheckDatabaseWritable();
    C.RenameTable(NewName);
  });
  FTableName = NewName;
}

void TACRTable::RenameField(const std::string &OldName, const std::string &NewName) {
  WithTableCursor(10959, [&](TACRLocalCursor &C) { C.RenameField(OldName, NewName); });
}

// A missing table raises before any cursor is made. The cursor is opened with no definitions, so
// the table's own are used.
void TACRTable::DeleteConstraint(const std::string &Name, bool IgnoreForeignKeys) {
  if (!GetExists()) DatabaseError(plat::Format("Table '%s' does not exist", {FTableName}), this);
  WithTableCursor(1, [&](TACRLocalCursor &C) {
    C.Open(nullptr, nullptr, nullptr);
    C.DeleteConstraint(Name, IgnoreForeignKeys, false);
  });
}

// The table name becomes the one the stream carried.
void TACRTable::LoadFromStream(TStream &Stream) {
  std::string Name = FTableName;
  WithTableCursor(10923, [&](TACRLocalCursor &C) {
    C.LoadFromStream(Stream);
    Name = C.TableName;
  });
  FTableName = Name;
}

// A mode of 0 is passed to the engine as 1.
void TACRTable::SaveToStream(TStream &Stream, TCompressionAlgorithm Algorithm, uint8_t Mode, int32_t Integer) {
  WithTableCursor(10924, [&](TACRLocalCursor &C) {
    C.SaveToStream(Stream, CompressionAlgorithmToEngine(Algorithm), Integer, Mode == 0 ? 1 : Mode);
  });
}

void TACRTable::LoadFromFile(const std::string &FileName) {
  TACRFileStream S(FileName, 32);
  LoadFromStream(S);
}

void TACRTable::SaveToFile(const std::string &FileName, TCompressionAlgorithm Algorithm, uint8_t Mode,
                           int32_t Integer) {
  CheckInactive();
  TACRFileStream S(FileName, 0xFFFF);
  SaveToStream(S, Algorithm, Mode, Integer);
}

// Both argument checks run before any cursor is used. On the dataset's own open cursor, browse
// mode is forced and the position saved. The cursor is made exclusive only for the index build and
// set back afterwards.
void TACRTable::AddIndex(const std::string &Name, const std::string &Fields, TIndexOptions Options,
                         const std::string &DescFields, const std::string &CaseInsFields) {
  FieldDefs().Update();
  if (Name.empty()) RaiseACRFmt(20046, {std::string()}, "Invalid index name '%s'");
  if (Fields.empty()) RaiseACRFmt(20047, {std::string()}, "Cannot find index field '%s'");
  WithIndexCursor([&](TACRLocalCursor &C, bool Open) {
    if (Open) {
      CheckBrowseMode();
      CursorPosChanged();
    }
    TACRIndexDef X;
    BuildEngineIndexDef(X, Name, Fields, FieldDefs(), CaseInsFields, DescFields, Options);
    const bool WasExclusive = C.Exclusive;
    C.Exclusive = true;
    C.AddIndex(X);
    C.Exclusive = WasExclusive;
  });
}

void TACRTable::DeleteIndex(const std::string &Name) {
  WithIndexCursor([&](TACRLocalCursor &C, bool Open) {
    if (Open) CheckBrowseMode();
    C.DeleteIndex(Name);
  });
}

std::string TACRTable::GetIndexNameForFields(const std::string &FieldNames, const std::string &DescFields,
                                             const std::string &CaseInsFields) {
  return LocalCursor(11382).GetIndexNameForFields(SplitColumnList(FieldNames), SplitColumnList(DescFields),
                                                  SplitColumnList(CaseInsFields));
}

// Keys and ranges.

void TACRTable::SetKeyBuffer(int32_t Index, bool Clear) {
  auto &C = LocalCursor(10286);
  CheckBrowseMode();
  FKeyBuffer = FKeyBuffers[Index];
  std::memcpy(FKeyBuffers[kiSave], FKeyBuffer, static_cast<size_t>(KeyBufferSize()));
  if (Clear) InitKeyBuffer(FKeyBuffer);
  SetState(dsSetKey);
  SetModified(KeyHeader(FKeyBuffer, C.RecordDataSize)[0] != 0);
  DataEvent(deDataSetChange);
}

// Commit records whether anything was written into the header's set flag; cancel restores the
// saved copy.
void TACRTable::PostKeyBuffer(bool Commit) {
  auto &C = LocalCursor(10288);
  DataEvent(deCheckBrowseMode);
  if (Commit) KeyHeader(FKeyBuffer, C.RecordDataSize)[0] = Modified() ? 1 : 0;
  else std::memcpy(FKeyBuffer, FKeyBuffers[kiSave], static_cast<size_t>(KeyBufferSize()));
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

// The base class posts records. In key editing, `Post` commits the key and `Cancel` restores it.
void TACRTable::Post() {
  TACRDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TACRTable::Cancel() {
  TACRDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

void TACRTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TACRTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TACRTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

// The count goes into the header; 0 means all fields of the index.
void TACRTable::SetKeyFieldCount(int32_t Count) {
  if (State() != dsSetKey || !FKeyBuffer) RaiseACR(10286, "Nil pointer occured");
  std::memcpy(KeyHeader(FKeyBuffer, LocalCursor(10286).RecordDataSize) + 2, &Count, 4);
}

void TACRTable::SetKeyExclusive(bool Value) {
  if (State() != dsSetKey || !FKeyBuffer) RaiseACR(10286, "Nil pointer occured");
  KeyHeader(FKeyBuffer, LocalCursor(10286).RecordDataSize)[1] = Value ? 1 : 0;
}

// A field count of 0 searches on every index field. With a 3-field index and
// `SetKeyFieldCount(2)`, only the first 2 are compared. A found record is centred in the view.
bool TACRTable::GotoKey() {
  auto &C = LocalCursor(10290);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const uint8_t *K = FKeyBuffers[kiLookup];
  C.SearchKey.assign(K, K + C.RecordDataSize);
  const int32_t N = KeyFieldCountOf(K, C.RecordDataSize);
  C.SearchKeyFieldCount = N ? N : FIndexFieldCount;
  const bool Found = C.GotoKey(1);
  if (Found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return Found;
}

// An unchanged range does nothing and gives false. A bound without the set flag becomes an empty
// key, leaving that end open. The applied bounds are copied so the next call can compare against
// them.
bool TACRTable::SetCursorRange() {
  auto &C = LocalCursor(10296);
  const size_t Size = static_cast<size_t>(KeyBufferSize());
  uint8_t *S = FKeyBuffers[kiRangeStart], *E = FKeyBuffers[kiRangeEnd];
  if (std::memcmp(S, FKeyBuffers[kiCurRangeStart], Size) == 0 && std::memcmp(E, FKeyBuffers[kiCurRangeEnd], Size) == 0)
    return false;
  const int32_t D = C.RecordDataSize;
  auto Key = [&](const uint8_t *B) {
    return KeyHeader(const_cast<uint8_t *>(B), D)[0] ? std::vector<uint8_t>(B, B + D) : std::vector<uint8_t>();
  };
  auto Count = [&](const uint8_t *B) {
    const int32_t N = KeyFieldCountOf(B, D);
    return N ? N : FIndexFieldCount;
  };
  C.SetRange(Key(S), Key(E), KeyHeader(E, D)[1] != 0, KeyHeader(S, D)[1] != 0, Count(E), Count(S));
  std::memcpy(FKeyBuffers[kiCurRangeStart], S, Size);
  std::memcpy(FKeyBuffers[kiCurRangeEnd], E, Size);
  return true;
}

void TACRTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

void TACRTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync(0);
}

// Values go to index fields by position; more values than index fields raise "Field index out of
// range".
void TACRTable::SetRange(const std::vector<TVariant> &StartValues, const std::vector<TVariant> &EndValues) {
  SetRangeStart();
  for (size_t I = 0; I < StartValues.size(); ++I) GetIndexField(static_cast<int32_t>(I)).SetValue(StartValues[I]);
  SetRangeEnd();
  for (size_t I = 0; I < EndValues.size(); ++I) GetIndexField(static_cast<int32_t>(I)).SetValue(EndValues[I]);
  ApplyRange();
}

void TACRTable::SetMasterSource(TDataSource *Value) {
  if (Value && Value->IsLinkedTo(this)) DatabaseError("Circular datalinks are not allowed", this);
  FMasterLink.SetDataSource(Value);
}

// In temporary key-editing state, the start key is set from the master fields and the end key
// copied from it, giving an equality range on those fields. Large integers are copied as such, and
// a NULL master clears the key field.
void TACRTable::SetLinkRanges(const std::vector<TField *> &MasterFields) {
  auto &C = LocalCursor(10299);
  const TDataSetState Saved = SetTempState(dsSetKey);
  try {
    FKeyBuffer = FKeyBuffers[kiRangeStart];
    InitKeyBuffer(FKeyBuffer);
    KeyHeader(FKeyBuffer, C.RecordDataSize)[0] = 1;
    for (size_t I = 0; I < MasterFields.size(); ++I) {
      const TField &M = *MasterFields[I];
      TField &F = GetIndexField(static_cast<int32_t>(I));
      if (M.DataType() == ftLargeint) {
        if (M.IsNull()) F.Clear();
        else F.SetAsLargeint(M.AsLargeint());
      } else {
        F.Assign(M);
      }
    }
    const int32_t Count = static_cast<int32_t>(MasterFields.size());
    std::memcpy(KeyHeader(FKeyBuffer, C.RecordDataSize) + 2, &Count, 4);
  } catch (...) {
    RestoreState(Saved);
    throw;
  }
  RestoreState(Saved);
  std::memcpy(FKeyBuffers[kiRangeEnd], FKeyBuffers[kiRangeStart], static_cast<size_t>(KeyBufferSize()));
}

// Does nothing without an active link with fields; the range is set without moving to the first
// record.
void TACRTable::ApplyMasterRange() {
  if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return;
  SetLinkRanges(FMasterLink.Fields());
  SetCursorRange();
}

void TACRTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink.Fields());
  ApplyRange();
}

void TACRTable::MasterDisabled() { CancelRange(); }

// A new detail record takes the master's field values into its leading index fields before the
// usual new-record handling.
void TACRTable::DoOnNewRecord() {
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    const std::vector<TField *> &M = FMasterLink.Fields();
    for (size_t I = 0; I < M.size(); ++I) GetIndexField(static_cast<int32_t>(I)).Assign(*M[I]);
  }
  TACRDataSet::DoOnNewRecord();
}

// An index position outside the map raises. A map entry with no matching field object raises with
// the definition's name.
TField &TACRTable::GetIndexField(int32_t I) {
  if (I < 0 || I >= FIndexFieldCount) DatabaseError("Field index out of range", this);
  const int32_t No = FIndexFieldNumbers[static_cast<size_t>(I)];
  for (int32_t K = 0; K < FieldCount(); ++K)
    if (Fields(K).FieldNo == No) return Fields(K);
  DatabaseError(plat::Format("Cannot access index field '%s'", {FieldDefs().Items(No - 1).Name}), this);
}

// The physical position of the named column is cached. It is looked up again when the cursor
// changes (a new generation) or another name is asked; an unknown name raises.
int64_t TACRTable::GetLastAutoInc(const std::string &FieldName) {
  auto &C = LocalCursor(10300);
  // The column is found by name among the table's columns; the last one asked is remembered.
  if (FAutoIncGeneration != FCursorGeneration || FAutoIncField.first != FieldName) {
    const int32_t N = C.FieldDefs.IndexOfName(FieldName);
    if (N < 0) DatabaseError("Field '" + FieldName + "' not found", this);
    FAutoIncField = {FieldName, N};
    FAutoIncGeneration = FCursorGeneration;
  }
  return C.TableData()->GetLastAutoInc(FAutoIncField.second, C.Session);
}

void TACRTable::SetLastAutoInc(int32_t FieldNo, int64_t Value) {
  auto &C = LocalCursor(10300);
  C.TableData()->SetLastAutoInc(FieldNo, &C, Value);
}

void TACRTable::DoProgress(TACRTableOperation Operation, double Progress, bool &Abort) {
  if (OnProgress) OnProgress(*this, Progress, Operation, Abort);
}

// Success means the log is unchanged on return. Definitions are taken whole from another engine
// dataset. Otherwise ftString becomes ftFixedChar and a wide string's size doubles (Size 10
// becomes 20). A table that cannot be created gives false; copy errors are logged and the table is
// still closed.
bool TACRTable::ImportTable(TDataSet &Source, std::string &Log) {
  const std::string Entry = Log;
  CheckInactive();
  FIndexDefs.Clear();
  EngineIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  if (auto *S = dynamic_cast<TACRDataSet *>(&Source)) {
    AdvFieldDefs().Assign(S->AdvFieldDefs());
  } else {
    Source.FieldDefs().Update();
    for (int32_t I = 0; I < Source.FieldDefs().Count(); ++I) {
      const TFieldDef &D = Source.FieldDefs().Items(I);
      TFieldType T = D.DataType;
      int32_t Size = D.Size;
      if (T == ftString) T = ftFixedChar;
      else if (T == ftWideString) Size *= 2;
      FieldDefs().Add(D.Name, T, Size, D.Required);
    }
  }
  try {
    CreateTable();
  } catch (const Exception &E) {
    Log += plat::Format("Error importing table. Cannot create table due to error: %s\r\n", {E.Message()});
    return false;
  }
  Open();
  if (!Cursor()) NilPointer(10259);
  std::string CopyLog;
  try {
    CopyDataSet(Source, *this, false, CopyLog, toImport);
  } catch (const Exception &E) {
    Log += plat::Format("Error importing table. Cannot copy data due to error: %s\r\n", {E.Message()});
  }
  Log += CopyLog;
  if (FTemporary) LocalCursor(10259).KeepTable = true;
  Close();
  return Log == Entry;
}

// Builds a work table with a random name in the same session and database from the restructure
// definitions. A table referenced by a foreign key raises 11492, which is logged. Data is copied
// only while the log is unchanged. Any logged error deletes the work table; otherwise the original
// is deleted and the work table takes its name.
bool TACRTable::RestructureTable(std::string &Log) {
  CheckInactive();
  const std::string Entry = Log;
  auto Work = std::make_unique<TACRTable>();
  Work->SetTableName(AppendRandomNumber("TEMP_TABLE_"));
  Work->SetSessionName(SessionName());
  if (FTemporary) Work->SetTemporary(true);
  Work->AssignDatabaseName(DatabaseName());
  Work->MemoryTableAllocBy = MemoryTableAllocBy;
  Work->AdvFieldDefs().Assign(RestructureFieldDefs());
  AdvFieldDefsToFieldDefs(RestructureFieldDefs(), Work->FieldDefs());
  Work->IndexDefs().Assign(RestructureIndexDefs());
  Work->ForeignKeyDefs().Assign(RestructureForeignKeyDefs());
  try {
    bool Referenced = false;
    WithTableCursor(10916, [&](TACRLocalCursor &C) {
      C.Open(nullptr, nullptr, nullptr);
      Referenced = C.TableData()->IsReferenced();
      C.Close();
    });
    if (Referenced)
      RaiseACRFmt(11492, {FTableName},
                  "Cannot restructure (ALTER) table '%s' - table is referenced by foreign key constraint(s)");
    Work->CreateTable();
    Work->Open();
  } catch (const Exception &E) {
    Log += plat::Format("Error restructuring table. Cannot create table due to error: %s\r\n", {E.Message()});
    return false;
  }
  Open();
  if (Log == Entry) {
    std::string CopyLog;
    try {
      CopyDataSet(*this, *Work, true, CopyLog, toRestructure);
    } catch (const Exception &E) {
      CopyLog += plat::Format("Error restructuring table. Cannot copy data due to error: %s\r\n", {E.Message()});
    }
    Log += CopyLog;
  }
  Close();
  Work->Close();
  if (Log != Entry) {
    try {
      Work->DeleteTable(true);
    } catch (...) {
    }
    return false;
  }
  try {
    DeleteTable(true);
  } catch (const Exception &E) {
    Log += plat::Format("Error restructuring table. Cannot delete table due to error: %s\r\n", {E.Message()});
  }
  if (Log == Entry) {
    try {
      Work->RenameTable(FTableName);
    } catch (const Exception &E) {
      Log += plat::Format("Error restructuring table. Cannot rename table due to error: %s\r\n", {E.Message()});
    }
  }
  return Log == Entry;
}

// ---- table copy ---------------------------------------------------------------------------------

void CopyDataSet(TDataSet &Source, TACRTable &Destination, bool ReportThroughSource, std::string &Log,
                 TACRTableOperation Operation, std::vector<TBookmark> *Posted) {
  // Progress goes to the source only when it is a table; otherwise it goes to the destination. A
  // handler that sets `Abort` stops the copy.
  auto Report = [&](double Percent) {
    bool Abort = false;
    if (ReportThroughSource) {
      if (auto *T = dynamic_cast<TACRTable *>(&Source)) T->DoProgress(Operation, Percent, Abort);
    } else {
      Destination.DoProgress(Operation, Percent, Abort);
    }
    return Abort;
  };
  // The log is cleared on entry, so callers pass a separate log and append it.
  Log.clear();
  Source.CheckBrowseMode();
  const int64_t N = Source.RecordCount();
  int64_t R = 1;
  int64_t P = 0;
  if (Report(0)) {
    Log = "Operation aborted";
    return;
  }
  TBookmark Mark = Source.GetBookmark();
  auto Finish = [&] {
    try {
      if (!Mark.empty()) Source.GotoBookmark(Mark);
    } catch (...) {
    }
    Source.FreeBookmark(Mark);
    Report(100);
  };
  try {
    bool Go = true;
    try {
      Source.First();
    } catch (const Exception &) {
      Log += "Cannot retrieve first record";
      Go = false;
    }
    // Fields are matched by name. NULL sources are skipped, leaving what `Insert` put there. A
    // field that fails is logged and left NULL, and a record that fails to post is logged and
    // cancelled.
    while (Go && !Source.Eof()) {
      Destination.Insert();
      for (int32_t I = 0; I < Source.FieldCount(); ++I) {
        TField &S = Source.Fields(I);
        const int32_t J = Destination.FieldDefs().IndexOf(S.FieldName);
        if (J < 0) continue;
        try {
          if (S.IsNull()) continue;
          TField *D = Destination.FindField(Destination.FieldDefs().Items(J).Name);
          if (!D) continue;
          if (dynamic_cast<TLargeintField *>(D)) D->SetAsLargeint(S.AsLargeint());
          else if (D->DataType() == ftBytes) D->SetAsString(S.AsString());
          else D->Assign(S);
        } catch (const Exception &E) {
          Log += plat::Format("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                              {R, S.FieldName, E.Message()});
        }
      }
      try {
        Destination.Post();
        if (Posted) Posted->push_back(Destination.GetBookmark());
      } catch (const Exception &E) {
        Log += plat::Format("Error copying table. Record #%d was not imported due to error: %s\r\n", {R, E.Message()});
        Destination.Cancel();
      }
      ++R;
      double Percent = 0;
      try {
        Source.Next();
        // `R` already counts the next record, and progress is reported only when the whole percent
        // rises. With 200 records, R 2 reports 1%, but R 3 (1.5%) does not.
        Percent = N > 0 ? static_cast<double>(R) * 100.0 / static_cast<double>(N) : 100.0;
      } catch (const Exception &) {
        Log += "\r\n";
        Log += plat::Format("Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                            {R, R - 1});
        break;
      }
      if (static_cast<int64_t>(std::trunc(Percent)) > P) {
        if (Report(Percent)) {
          Log += "\r\nOperation aborted";
          break;
        }
        P = static_cast<int64_t>(std::trunc(Percent));
      }
    }
  } catch (...) {
    Finish();
    throw;
  }
  // The source returns to its saved bookmark and 100% is reported, whether the copy ended normally
  // or by an exception.
  Finish();
}
