#include "dbengine/sql/ACRMain.h"

#include <algorithm>
#include <mutex>

#include "dbengine/core/ACRBase.h"
#include "dbengine/core/ACRExcept.h"
#include "platform/rtl/Format.h"

namespace {

// Guards session start and stop, the automatic numbers and the outermost LockSession.
std::recursive_mutex &ProcessLock() {
  static std::recursive_mutex M;
  return M;
}

std::unique_ptr<TACRSessionList> GSessions;
std::unique_ptr<TACRSessionComponentManager> GDefaultToken;
TACRSessionComponentManager *GCurrentToken = nullptr;
bool GTokenCreated = false;

[[noreturn]] void NotInitialized() { RaiseACR(20007, "Database Engine is not initialized"); }

bool SameName(const std::string &A, const std::string &B) { return ACRUpperName(A) == ACRUpperName(B); }

} // namespace

// ---- process state ----------------------------------------------------------------------------

TACRSessionComponentManager *GetCurrentToken() {
  if (!GTokenCreated) NotInitialized();
  return GCurrentToken;
}

void CreateDefaultToken() {
  if (GTokenCreated) return;
  GDefaultToken = std::make_unique<TACRSessionComponentManager>();
  GCurrentToken = GDefaultToken.get();
  GTokenCreated = true;
}

void FreeDefaultToken() {
  GDefaultToken.reset();
  GCurrentToken = nullptr;
  GTokenCreated = false;
}

void SetCurrentToken(TACRSessionComponentManager *Token) { GCurrentToken = Token; }

void ACRSessionsStartup() {
  if (GSessions) return;
  GSessions = std::make_unique<TACRSessionList>();
  TACRSession::Create(nullptr).SetSessionName("Default");
}

void ACRSessionsShutdown() {
  if (!GSessions) return;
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

// ---- session list -----------------------------------------------------------------------------

TACRSessionList::TACRSessionList() = default;

TACRSessionList::~TACRSessionList() { FreeAllSessions(); }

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

void TACRSessionList::RemoveSession(TACRSession *Session) {
  FSessions.Remove(Session);
  if (FDefaultSession == Session) FDefaultSession = nullptr;
}

void TACRSessionList::FreeAllSessions() {
  for (;;) {
    std::vector<TACRSession *> &L = FSessions.LockList();
    TACRSession *Last = L.empty() ? nullptr : L.back();
    FSessions.UnlockList();
    if (!Last) break;
    Last->Free(); // removes it from the list
  }
}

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
  std::unique_ptr<TACRSession> S(new TACRSession(&List));
  S->CheckOwnerSessions(Owner, false);
  TACRSession &Ref = *S;
  if (Owner) Owner->InsertComponent(std::move(S));
  else List.FUnowned.push_back(std::move(S));
  List.AddSession(&Ref);
  return Ref;
}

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

TACRSession::~TACRSession() {
  try {
    SetActive(false);
  } catch (...) {
  }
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
  if (Value != Active()) StartSession(Value);
}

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
  SetCurrentToken(FToken);
  if (FDefault) {
    FreeDefaultToken();
  } else {
    FOwnToken.reset();
    SetCurrentToken(Default ? Default->FToken : nullptr);
  }
  FToken = nullptr;
}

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

void TACRSession::UnlockSession() {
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
  if (FAutoSessionName && !FUpdatingName)
    DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  CheckInactive();
  if (!Value.empty()) {
    TACRSession *Other = FList->FindSession(Value);
    if (Other && Other != this) DatabaseError(plat::Format("Duplicate session name '%s'", {Value}), this);
  }
  FSessionName = Value;
}

void TACRSession::UpdateAutoSessionName() {
  struct TFlag {
    bool &F;
    ~TFlag() { F = false; }
  } Flag{FUpdatingName};
  FUpdatingName = true;
  SetSessionName(plat::Format("%s_%d", {Name(), FSessionNumber + 1}));
}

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

void TACRSession::SetName(const std::string &NewName) {
  TComponent::SetName(NewName);
  if (FAutoSessionName) UpdateAutoSessionName();
}
