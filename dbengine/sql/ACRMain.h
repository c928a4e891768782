#pragma once
// The session component of the dataset layer and the process's list of sessions. A default
// session exists from start-up, so datasets that name no session work without one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DB.h"
#include "platform/vclstream/Classes.h"

class TACRSessionList;

// Held by an active session; a session is active while it holds one.
class TACRSessionComponentManager {};

class TACRSession : public TComponent {
public:
  // A new session owned by Owner, or, without an owner, by the session list (until Free).
  // "Cannot add a session to the form or data-module while session '%s' has AutoSessionName
  // enabled" when another session of the owner names itself.
  static TACRSession &Create(TComponent *Owner);
  // Destroys the session, taking it from its owner or the session list.
  void Free();
  ~TACRSession() override;

  bool Active() const { return FToken != nullptr; }
  // Starts or stops the session.
  void SetActive(bool Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // Enabling names the session "<component name>_<n>" with the lowest free n from 1; disabling
  // frees the number.
  void SetAutoSessionName(bool Value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const std::string &SessionName() const { return FSessionName; }
  // Refused while AutoSessionName is on, while active, and for another session's name
  // (ignoring case).
  void SetSessionName(const std::string &Value);
  // Renames the session too when it names itself.
  void SetName(const std::string &NewName) override;
  std::function<void(TACRSession &)> OnStartup;

  // The first (outermost) call takes the process lock and makes the session current, starting
  // it when inactive; nested calls only count.
  void LockSession();
  void UnlockSession();
  // Makes the session's token current; an inactive session is started.
  void MakeCurrent();
  // "Cannot perform this operation on an active session" when active.
  void CheckInactive() const;
  bool IsDefault() const { return FDefault; }
  int32_t AutoSessionNumber() const { return FSessionNumber; }

private:
  friend class TACRSessionList;
  explicit TACRSession(TACRSessionList *List) : FList(List) {}
  void StartSession(bool Value);
  void CheckOwnerSessions(TComponent *Owner, bool Enabling) const;
  void UpdateAutoSessionName();
  void StoreSessionName(const std::string &Value);

  TACRSessionList *FList;
  TACRSessionComponentManager *FToken = nullptr;
  std::unique_ptr<TACRSessionComponentManager> FOwnToken;
  bool FAutoSessionName = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FUpdatingName = false;
  int32_t FSessionNumber = -1;
  int32_t FLockCount = 0;
  std::string FSessionName;
};

class TACRSessionList {
public:
  TACRSessionList();
  // Frees every session, the last one first.
  ~TACRSessionList();
  TACRSessionList(const TACRSessionList &) = delete;
  TACRSessionList &operator=(const TACRSessionList &) = delete;

  // The first session ever added becomes the default session.
  void AddSession(TACRSession *Session);
  void RemoveSession(TACRSession *Session);
  void FreeAllSessions();
  // An empty name gives the default session; otherwise the first session whose name equals the
  // name ignoring case; nullptr when none.
  TACRSession *FindSession(const std::string &Name);
  // FindSession; none raises 20002 "Invalid session name '%s'".
  TACRSession &GetSession(const std::string &Name);
  int32_t Count();
  TACRSession *DefaultSession() const { return FDefaultSession; }

private:
  friend class TACRSession;
  TThreadList<TACRSession *> FSessions;
  std::vector<std::unique_ptr<TACRSession>> FUnowned; // sessions created without an owner
  TBits FSessionNumbers;
  TACRSession *FDefaultSession = nullptr;
  bool FAnyAdded = false;
};

// The process's session list and default session: created by ACRSessionsStartup (the default
// session named "Default"), freed by ACRSessionsShutdown. Sessions() raises 20007 "Database
// Engine is not initialized" before start-up.
void ACRSessionsStartup();
void ACRSessionsShutdown();
TACRSessionList &Sessions();
TACRSession &Session();

// The current session's token: 20007 "Database Engine is not initialized" unless the default
// token was created.
TACRSessionComponentManager *GetCurrentToken();
void CreateDefaultToken();
void FreeDefaultToken();
void SetCurrentToken(TACRSessionComponentManager *Token);
