// The process's session list and default session, the session component and engine start-up.
#include "dbengine/sql/ACRSessionComponent.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/engines/ACRTempEngine.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRDatabaseComponent.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Format.h"

using namespace acrcomponents;

namespace {

// Guards session start and stop, the automatic numbers and the outermost LockSession.
std::recursive_mutex &ProcessLock() {
  // A function-local static exists from its first use, whatever order other statics start in. The
  // mutex is recursive because the same thread re-enters it: LockSession calls MakeCurrent, which
  // can call StartSession, and StartSession can start the default session through SetActive.
  static std::recursive_mutex M;
  return M;
}

// Null before ACRSessionsStartup and after ACRSessionsShutdown; Sessions() raises 20007 while it
// is null.
std::unique_ptr<TACRSessionList> GSessions;
// Owns the token shared by the default session. GCurrentToken may instead point at a non-default
// session's FOwnToken, which it does not own.
std::unique_ptr<TACRSessionComponentManager> GDefaultToken;
TACRSessionComponentManager *GCurrentToken = nullptr;
// Only this flag gates GetCurrentToken. A token set through SetCurrentToken still raises 20007
// while it is false.
bool GTokenCreated = false;
TACRDatabaseFactory GDatabaseFactory;

[[noreturn]] void NotInitialized() { RaiseACR(20007, "Database Engine is not initialized"); }

} // namespace

// ---- process state ----------------------------------------------------------------------------

TACRSessionComponentManager *GetCurrentToken() {
  if (!GTokenCreated) NotInitialized();
  return GCurrentToken;
}

void CreateDefaultToken() {
  // A second call keeps the existing token and leaves the current token where it is.
  if (GTokenCreated) return;
  GDefaultToken = std::make_unique<TACRSessionComponentManager>();
  GCurrentToken = GDefaultToken.get();
  GTokenCreated = true;
}

void FreeDefaultToken() {
  GDefaultToken.reset();
  // Clears the current token even when it pointed at another session's token.
  GCurrentToken = nullptr;
  GTokenCreated = false;
}

void SetCurrentToken(TACRSessionComponentManager *Token) { GCurrentToken = Token; }

void ACRSessionsStartup() {
  if (GSessions) return;
  GSessions = std::make_unique<TACRSessionList>();
  // Create needs GSessions set first. As the first session ever added, this one becomes the
  // default in AddSession. It is still inactive, so SetSessionName passes CheckInactive.
  TACRSession::Create(nullptr).SetSessionName("Default");
}

void ACRSessionsShutdown() {
  if (!GSessions) return;
  // Sessions are freed while the list still exists, because each session's destructor calls
  // RemoveSession on this list.
  GSessions->FreeAllSessions();
  GSessions.reset();
}

TACRSessionList &Sessions() {
  if (!GSessions) NotInitialized();
  return *GSessions;
}

TACRSession &Session() {
  TACRSession *S = Sessions().DefaultSession();
  if (!S) NotInitialized();
  return *S;
}

TACRDatabaseFactory SetDatabaseFactory(TACRDatabaseFactory Factory) {
  // The previous factory is returned so a caller can put it back.
  TACRDatabaseFactory Previous = std::move(GDatabaseFactory);
  GDatabaseFactory = std::move(Factory);
  return Previous;
}

// ---- session list -----------------------------------------------------------------------------

TACRSessionList::TACRSessionList() = default;

TACRSessionList::~TACRSessionList() { FreeAllSessions(); }

void TACRSessionList::AddSession(TACRSession *Session) {
  std::vector<TACRSession *> &L = FSessions.LockList();
  // FAnyAdded is never reset. If the default session is freed, no later session of this list
  // becomes the default, and Session() raises 20007 until the list is recreated.
  if (!FAnyAdded) {
    FAnyAdded = true;
    Session->FDefault = true;
    FDefaultSession = Session;
  }
  L.push_back(Session);
  FSessions.UnlockList();
}

void TACRSessionList::RemoveSession(TACRSession *Session) {
  FSessions.Remove(Session);
  if (FDefaultSession == Session) FDefaultSession = nullptr;
}

void TACRSessionList::FreeAllSessions() {
  for (;;) {
    std::vector<TACRSession *> &L = FSessions.LockList();
    // Only the last entry is read under the lock. The lock is released before Free, because the
    // destructor removes the session from this same list.
    TACRSession *Last = L.empty() ? nullptr : L.back();
    FSessions.UnlockList();
    // Ends once the list is empty.
    if (!Last) break;
    Last->Free(); // removes it from the list
  }
}

TACRSession *TACRSessionList::FindSession(const std::string &Name) {
  // Answers without locking. The result is nullptr once the default session has been removed.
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
  TACRSessionList &List = Sessions();
  // The constructor is private, so sessions are made only here. CheckOwnerSessions runs before
  // ownership is handed on, so if it raises, S destroys the session before it is listed.
  std::unique_ptr<TACRSession> S(new TACRSession(&List));
  S->CheckOwnerSessions(Owner, false);
  // The reference is taken before the move, because S is empty afterwards.
  TACRSession &Ref = *S;
  if (Owner) Owner->InsertComponent(std::move(S));
  else List.FUnowned.push_back(std::move(S));
  // A session is listed only once something owns it.
  List.AddSession(&Ref);
  return Ref;
}

void TACRSession::Free() {
  if (TComponent *O = Owner()) {
    // The owner hands back the unique_ptr, and resetting it destroys the session.
    O->RemoveComponent(*this).reset();
    return;
  }
  auto &U = FList->FUnowned;
  for (auto It = U.begin(); It != U.end(); ++It)
    if (It->get() == this) {
      std::unique_ptr<TACRSession> Mine = std::move(*It);
      // The entry is erased before Mine goes out of scope, so the vector holds no pointer to a
      // session being destroyed. An unowned session not found here is left alone.
      U.erase(It);
      return; // destroyed here
    }
}

TACRSession::~TACRSession() {
  try {
    // A destructor must not throw, so failures while stopping are swallowed.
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

void TACRSession::CheckOwnerSessions(TComponent *Owner, bool Enabling) const {
  if (!Owner) return;
  for (int32_t I = 0; I < Owner->ComponentCount(); ++I) {
    const auto *Other = dynamic_cast<const TACRSession *>(&Owner->Components(I));
    if (!Other || Other == this) continue;
    // With Enabling set, any other session on the same owner refuses. Otherwise only another
    // session that names itself refuses, for example a new session added beside one with
    // AutoSessionName on.
    if (Enabling)
      DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module", this);
    if (Other->FAutoSessionName)
      DatabaseError(plat::Format("Cannot add a session to the form or data-module while session '%s' has "
                                 "AutoSessionName enabled",
                                 {Other->Name()}),
                    this);
  }
}

void TACRSession::SetActive(bool Value) {
  // Nothing happens when already in the requested state. Starting again would otherwise replace
  // the token.
  if (Value != Active()) StartSession(Value);
}

void TACRSession::StartSession(bool Value) {
  std::lock_guard<std::recursive_mutex> G(ProcessLock());
  TACRSession *Default = FList->DefaultSession();
  if (Value) {
    // The callback runs before the name check, so it can still set the name.
    if (OnStartup) OnStartup(*this);
    if (FSessionName.empty()) DatabaseError("Session name missing", this);
    // A non-default session first starts the default session, which creates the default token.
    // This is why the mutex must be recursive.
    if (!FDefault && Default && Default != this) Default->SetActive(true);
    if (FDefault) {
      CreateDefaultToken();
      // The default session ensures the default token exists and takes the current token. Starting
      // a session does not make it current; MakeCurrent does that.
      FToken = GetCurrentToken();
    } else {
      FOwnToken = std::make_unique<TACRSessionComponentManager>();
      FToken = FOwnToken.get();
    }
    return;
  }
  // The session's token is current while its databases are freed or closed.
  SetCurrentToken(FToken);
  // Last to first: a database the session made for itself is freed, any other closed. Freeing
  // takes it out of the list, so the index is checked against the list each time.
  for (std::size_t I = FDatabases.size(); I-- > 0;) {
    // Freeing can shrink the list by more than one entry. For example, with three databases,
    // freeing index 2 may leave an index that is now past the end, and it is skipped. The unsigned
    // `I-- > 0` form also handles an empty list.
    if (I >= FDatabases.size()) continue;
    TACRDatabase *D = FDatabases[I];
    if (D->Temporary()) FreeDatabase(*D);
    else D->Close();
  }
  if (FDefault) {
    // GTokenCreated becomes false, so GetCurrentToken raises until the default session starts
    // again.
    FreeDefaultToken();
  } else {
    FOwnToken.reset();
    // The current token goes back to the default session's token, or to nullptr when there is no
    // default session.
    SetCurrentToken(Default ? Default->FToken : nullptr);
  }
  FToken = nullptr;
}

void TACRSession::LockSession() {
  // Only the outermost call takes the process lock. If MakeCurrent throws, the lock is released
  // and the count stays 0.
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

void TACRSession::UnlockSession() {
  // An unlock without a matching lock is ignored.
  if (FLockCount == 0) return;
  if (--FLockCount == 0) ProcessLock().unlock();
}

void TACRSession::MakeCurrent() {
  if (!Active()) SetActive(true);
  SetCurrentToken(FToken);
}

void TACRSession::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an active session", this);
}

void TACRSession::SetSessionName(const std::string &Value) {
  // FUpdatingName lets UpdateAutoSessionName through this check.
  if (FAutoSessionName && !FUpdatingName)
    DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  CheckInactive();
  // An empty name skips the duplicate check; FindSession("") would return the default session.
  if (!Value.empty()) {
    TACRSession *Other = FList->FindSession(Value);
    // Matching itself is allowed, so a session can change the case of its own name.
    if (Other && Other != this) DatabaseError(plat::Format("Duplicate session name '%s'", {Value}), this);
  }
  FSessionName = Value;
}

void TACRSession::UpdateAutoSessionName() {
  struct TFlag {
    bool &F;
    // Clears FUpdatingName on every exit, including an exception.
    ~TFlag() { F = false; }
  } Flag{FUpdatingName};
  FUpdatingName = true;
  // The bit index is zero-based and the name adds one. Component "Session1" with bit 0 becomes
  // "Session1_1".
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

void TACRSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    CheckOwnerSessions(Owner(), true);
    std::lock_guard<std::recursive_mutex> G(ProcessLock());
    // OpenBit gives the lowest clear bit. It is set at once under the lock so no other session can
    // take it, and it is released again if renaming fails.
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
  // FAutoSessionName is still false during UpdateAutoSessionName, so SetSessionName's check does
  // not refuse the rename.
  FAutoSessionName = Value;
}

void TACRSession::SetName(const std::string &NewName) {
  // The component is renamed first so the automatic name is built from the new name.
  TComponent::SetName(NewName);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TACRSession::Notification(TComponent &Component, TOperation Operation) {
  TComponent::Notification(Component, Operation);
  // Only insertions are handled. A dataset gets the name, while a database gets the session
  // itself.
  if (!FAutoSessionName || Operation != TOperation::opInsert) return;
  if (auto *DataSet = dynamic_cast<TACRDataSet *>(&Component)) DataSet->SetSessionName(FSessionName);
  else if (auto *Database = dynamic_cast<TACRDatabase *>(&Component)) Database->SetSession(this);
}

// ---- the session's databases -------------------------------------------------------------------

void TACRSession::DatabaseNotify(TACRDatabaseNotifyCode Code, TACRDatabase &Database) {
  if (OnDatabaseNotify) OnDatabaseNotify(Code, Database);
}

void TACRSession::AddDatabase(TACRDatabase *Database) {
  FDatabases.push_back(Database);
  Database->FListed = true;
  DatabaseNotify(TACRDatabaseNotifyCode::Added, *Database);
}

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

TACRDatabase *TACRSession::FindDatabase(const std::string &Name) const {
  for (TACRDatabase *D : FDatabases)
    if ((!D->DatabaseName().empty() || D->Temporary()) && SameName(D->DatabaseName(), Name)) return D;
  return nullptr;
}

TACRDatabase *TACRSession::FindDatabase(const std::string &Name, const TComponent *Owner) const {
  if (Owner)
    for (TACRDatabase *D : FDatabases)
      if (D->Owner() == Owner && D->HandleShared() && SameName(D->DatabaseName(), Name)) return D;
  return FindDatabase(Name);
}

TACRBaseSession *TACRSession::FindSharedHandle(const std::string &Name) const {
  for (TACRDatabase *D : FDatabases)
    if (TACRBaseSession *C = D->Connection(); C && D->HandleShared() && SameName(D->DatabaseName(), Name)) return C;
  return nullptr;
}

void TACRSession::FreeDatabase(TACRDatabase &Database) {
  // A database without an owner is not freed.
  if (TComponent *O = Database.Owner()) O->RemoveComponent(Database).reset();
}

TACRDatabase *TACRSession::OpenDatabase(const std::string &Name, TComponent *Owner) {
  // Created and Locked let the catch undo only the steps that were done.
  TACRDatabase *Created = nullptr;
  bool Locked = false;
  try {
    LockSession();
    Locked = true;
    TACRDatabase *Database = FindDatabase(Name, Owner);
    if (!Database) {
      std::unique_ptr<TACRDatabase> New = GDatabaseFactory ? GDatabaseFactory() : nullptr;
      // A missing factory, or one that returns nullptr, ends here; the error is caught below and
      // nullptr is returned.
      if (!New) DatabaseError("Database open error", this);
      // The session owns the new database, so FreeDatabase can free it.
      Created = &static_cast<TACRDatabase &>(InsertComponent(std::move(New)));
      Created->JoinSession();
      Created->SetDatabaseName(Name);
      Created->SetKeepConnection(FKeepConnections);
      Created->SetTemporary(true);
      Database = Created;
    }
    Database->Open();
    // The count rises only after Open succeeds. Two successful calls leave 2, and it takes two
    // CloseDatabase calls to reach 0.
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

void TACRSession::CloseDatabase(TACRDatabase *Database) {
  if (!Database) return;
  // The count never goes below zero.
  if (Database->FRefCount > 0) --Database->FRefCount;
  // A database with KeepConnection stays open after its last user.
  if (Database->FRefCount != 0 || Database->KeepConnection()) return;
  if (!Database->Temporary()) Database->Close();
  else if (!Database->IsDestroying()) FreeDatabase(*Database);
}

// ---- engine start-up ----------------------------------------------------------------------------

void ACREngineStartup() {
  // A second start-up call does nothing.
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
  // The factory is registered last, after the session list exists.
  SetDatabaseFactory([] { return std::make_unique<TACRDatabase>(); });
}

void ACREngineShutdown() {
  if (!GEngine) return;
  // Sessions go first, so their databases are closed before the engine objects are freed.
  ACRSessionsShutdown();
  SetDatabaseFactory(nullptr);
  while (!GEngine->DatabaseDatas.empty()) GEngine->DatabaseDatas.erase(GEngine->DatabaseDatas.begin());
  GEngine.reset();
}

bool ACREngineStarted() { return GEngine != nullptr; }
