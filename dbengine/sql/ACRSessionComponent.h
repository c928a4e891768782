#pragma once
// The session component of the dataset layer and the process's list of sessions. A default
// session exists from start-up, so datasets that name no session work without one. Engine
// start-up and shut-down.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/ACRDatabaseComponent.h"
#include "platform/dataset/DB.h"
#include "platform/vclstream/Classes.h"

class TACRBaseSession;
class TACRDatabase;
class TACRSession;
class TACRSessionList;

// Held by an active session; a session is active while it holds one.
class TACRSessionComponentManager {};

// What a session's database-notification callback is told.
enum class TACRDatabaseNotifyCode : int32_t { Opened = 0, Closing = 1, Added = 2, Removed = 3 };

// ---- engine start-up --------------------------------------------------------------------------

// Creates the process's engine objects once, in this order: the dataset list, the in-memory
// database "MEMORY" and the temporary database "TEMP", the session list with the default
// session "Default"; registers the database component as what sessions create. Shutdown frees
// them in the reverse order. Both may be called again.
void ACREngineStartup();
void ACREngineShutdown();
bool ACREngineStarted();

// Makes the temporary databases of OpenDatabase; registered by the database component. Returns
// the previous factory.
using TACRDatabaseFactory = std::function<std::unique_ptr<TACRDatabase>()>;
TACRDatabaseFactory SetDatabaseFactory(TACRDatabaseFactory Factory);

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

  // With AutoSessionName on, a dataset inserted next to the session takes its name and a
  // database takes the session.
  void Notification(TComponent &Component, TOperation Operation) override;

  // The database list; adding and removing tell the notification callback (Added / Removed).
  void AddDatabase(TACRDatabase *Database);
  void RemoveDatabase(TACRDatabase *Database);
  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  TACRDatabase &Databases(int32_t Index) const; // ERangeError outside 0..Count-1
  // The first database, named or temporary, whose name equals the name ignoring case.
  TACRDatabase *FindDatabase(const std::string &Name) const;
  // First a shared-handle database of that owner with the name, else FindDatabase(Name).
  TACRDatabase *FindDatabase(const std::string &Name, const TComponent *Owner) const;
  // The connection of the first shared-handle database of that name that has one.
  TACRBaseSession *FindSharedHandle(const std::string &Name) const;
  // The database of that name, created as a temporary database of this session when none
  // exists, opened and counted; nullptr, never an exception, when that fails.
  TACRDatabase *OpenDatabase(const std::string &Name, TComponent *Owner);
  // Counts a user off; the last one closes a database without KeepConnection (a temporary
  // one is freed).
  void CloseDatabase(TACRDatabase *Database);
  // Called with a code and the database; the database component reports Opened and Closing.
  std::function<void(TACRDatabaseNotifyCode, TACRDatabase &)> OnDatabaseNotify;
  void DatabaseNotify(TACRDatabaseNotifyCode Code, TACRDatabase &Database);

private:
  friend class TACRSessionList;
  friend class TACRDatabase;
  explicit TACRSession(TACRSessionList *List) : FList(List) {}
  void StartSession(bool Value);
  void CheckOwnerSessions(TComponent *Owner, bool Enabling) const;
  void UpdateAutoSessionName();
  void StoreSessionName(const std::string &Value);
  void FreeDatabase(TACRDatabase &Database);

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
  std::vector<TACRDatabase *> FDatabases;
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
