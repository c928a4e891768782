#pragma once
// The database component: one database within a session, its settings and engine connection.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "platform/dataset/DB.h"
#include "platform/vclstream/Classes.h"

class TACRBaseSession;
class TACRDataSet;
class TACRSession;

// ---- the database component -------------------------------------------------------------------

class TACRLockParamsEditor {
public:
  int32_t RetryCount() const { return FRetryCount; }
  void SetRetryCount(int32_t V) {
    if (V > 0) FRetryCount = V;
  }
  int32_t Delay() const { return FDelay; }
  void SetDelay(int32_t V) {
    if (V >= 0) FDelay = V;
  }
  void Assign(const TACRLockParamsEditor &S) { FRetryCount = S.FRetryCount, FDelay = S.FDelay; }

private:
  int32_t FRetryCount = 10, FDelay = 500;
};

class TACROptionsEditor {
public:
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t V) { FMaxSessionCount = std::clamp(V, 1, 1000000); }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t V) { FPageSize = std::clamp(V, 128, 65535); }
  int32_t ExtentPageCount() const { return FExtentPageCount; }
  void SetExtentPageCount(int32_t V) { FExtentPageCount = std::clamp(V, 4, 100); }
  int32_t RandomSearchRetryCount() const { return FRandomSearchRetryCount; }
  void SetRandomSearchRetryCount(int32_t V) { FRandomSearchRetryCount = std::clamp(V, 1, 100); }
  void Assign(const TACROptionsEditor &S) {
    FMaxSessionCount = S.FMaxSessionCount, FPageSize = S.FPageSize, FExtentPageCount = S.FExtentPageCount,
    FRandomSearchRetryCount = S.FRandomSearchRetryCount;
  }

private:
  int32_t FMaxSessionCount = 367, FPageSize = 4096, FExtentPageCount = 8, FRandomSearchRetryCount = 10;
};

// One database within a session: its settings, the engine connection (a local session over
// "MEMORY" or "TEMP"), the datasets that use it, transactions and table-existence questions.
// A database joins a session's list with JoinSession and leaves it when destroyed; a derived
// destructor calls Destroying() and closes first.
class TACRDatabase : public TComponent {
public:
  TACRDatabase();
  ~TACRDatabase() override;

  const std::string &DatabaseName() const { return FDatabaseName; }
  // Refused while open; the session-wide name check (ValidateName) runs, then the datasets
  // that follow this database by its exact old name take the new one.
  virtual void SetDatabaseName(const std::string &Value);
  const std::string &SessionName() const { return FSessionName; }
  // Refused while open; stores the name and moves the database to the session of that name
  // when one exists (AttachToSession(false)).
  virtual void SetSessionName(const std::string &Value);
  // Looks up the session of SessionName (opening: GetSession, 20002 for an unknown name;
  // else FindSession, none leaves the database where it is). A different session takes the
  // database and checks its name there (a refused name is cleared and the error raised);
  // opening then activates the session.
  void AttachToSession(bool ForOpening);
  // The session-wide name check: another database of the name in the session (unless both
  // share handles) raises "Cannot perform this operation on an open database" when it is not
  // temporary or is referenced, else it is freed to make way.
  void ValidateName(const std::string &Name);
  TACRSession *Session() const { return FSession; }
  // A session that names itself claims a database inserted next to it; a database already in
  // a session's list moves to the new session's list.
  void SetSession(TACRSession *Value);
  // Joins the session's list: the claiming session, else the owner when it is a session, else
  // the default session; the database takes that session's name.
  void JoinSession();
  // A new database component owned by Owner (by itself without one, freed by Free) that joins
  // its session and is named "DavizararDB_" followed by a random number.
  static TACRDatabase &Create(TComponent *Owner);
  // Frees a database made by Create without an owner.
  void Free() { FSelfOwned.reset(); }

  // Set for the databases a session creates for itself (OpenDatabase).
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  virtual void SetKeepConnection(bool Value);
  int32_t RefCount() const { return FRefCount; }
  bool IsDestroying() const { return FDestroying; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool LocalDatabase() const { return FLocalDatabase; }
  void SetLocalDatabase(bool Value) { FLocalDatabase = Value; }
  const std::string &DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string &Value);
  TACRLockParamsEditor &LockParams() { return FLockParams; }
  TACROptionsEditor &Options() { return FOptions; }

  // Events around Open and Close, then the local session connection. Open: "Database name
  // missing", "Database open error" (not a local database); a failed open leaves it closed.
  virtual void Open();
  // Closes the datasets that use the database first; the reference count drops to 0.
  virtual void Close();
  virtual bool Connected() const { return FConnection != nullptr; }
  void SetConnected(bool Value) { Value ? Open() : Close(); }
  // The engine connection; nullptr while closed.
  virtual TACRBaseSession *Connection() const;
  // Opens when closed, answers, and closes again what was closed.
  bool TableExists(const std::string &Name);
  // "Database is not opened" while closed; then the connection's operation.
  void StartTransaction();
  void Commit(bool Flush);
  void Rollback();
  double FormatVersion() const { return 4.0; }
  // Dataset errors: "Cannot perform this operation on an open database", "Database is not
  // opened", "Database name missing".
  void CheckInactive();
  void CheckConnected() const;
  void CheckDatabaseName() const;
  void CloseDataSets();
  // The datasets that use the database (the dataset base adds and removes itself).
  void AddDataSet(TACRDataSet *DataSet);
  void RemoveDataSet(TACRDataSet *DataSet);
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }

  std::function<void(TACRDatabase &)> BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  void Destroying() { FDestroying = true; }
  int32_t FRefCount = 0;

private:
  friend class TACRSession;
  TACRSession *FSession = nullptr;
  bool FListed = false; // in FSession's database list
  std::string FDatabaseName;
  std::string FSessionName;
  std::string FDatabaseFileName;
  bool FTemporary = false;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  bool FDestroying = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FLocalDatabase = true;
  TACRLockParamsEditor FLockParams;
  TACROptionsEditor FOptions;
  std::unique_ptr<TACRBaseSession> FConnection;
  std::vector<TACRDataSet *> FDataSets;
  std::unique_ptr<TACRDatabase> FSelfOwned;
};
