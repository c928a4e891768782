// A session's databases: the list and its notifications, shared handles, open and close counts,
// failed opens, the order of stopping and the automatic names.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRSession.h"
#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/Exceptions.h"

namespace {

// What happened to the fake databases and what the sessions' callbacks were told, in order.
std::vector<std::string> GLog;

// A database whose connection is a bare engine session. Names in GFailing fail to open.
std::set<std::string> GFailing;

class TFakeDatabase : public TACRDatabase {
public:
  ~TFakeDatabase() override {
    Destroying();
    Close();
    GLog.push_back("free " + DatabaseName());
  }
  void Open() override {
    if (FConnection) return;
    if (GFailing.count(DatabaseName())) DatabaseError("Database open error", this);
    FConnection = std::make_unique<TACRBaseSession>();
    if (Session()) Session()->DatabaseNotify(TACRDatabaseNotifyCode::Opened, *this);
  }
  void Close() override {
    if (!FConnection) return;
    if (Session()) Session()->DatabaseNotify(TACRDatabaseNotifyCode::Closing, *this);
    GLog.push_back("close " + DatabaseName());
    // A dataset closed with the database lets go of it, as the dataset component does.
    if (ReleaseOnClose && Session()) Session()->CloseDatabase(this);
    FConnection.reset();
    FRefCount = 0;
  }
  bool Connected() const override { return FConnection != nullptr; }
  TACRBaseSession *Connection() const override { return FConnection.get(); }

  bool ReleaseOnClose = false;

private:
  std::unique_ptr<TACRBaseSession> FConnection;
};

class TFakeDataSet : public TACRDataSet {};

const char *CodeName(TACRDatabaseNotifyCode Code) {
  switch (Code) {
  case TACRDatabaseNotifyCode::Opened: return "opened";
  case TACRDatabaseNotifyCode::Closing: return "closing";
  case TACRDatabaseNotifyCode::Added: return "added";
  case TACRDatabaseNotifyCode::Removed: return "removed";
  }
  return "?";
}

void Watch(TACRSession &S) {
  S.OnDatabaseNotify = [&S](TACRDatabaseNotifyCode Code, TACRDatabase &D) {
    GLog.push_back(S.SessionName() + " " + CodeName(Code) + " " + D.DatabaseName());
  };
}

// A database owned by Owner that joins Session (the default session when none is given).
TFakeDatabase &MakeDatabase(TComponent &Owner, const std::string &Name, TACRSession *Session = nullptr) {
  auto New = std::make_unique<TFakeDatabase>();
  New->SetDatabaseName(Name);
  auto &D = static_cast<TFakeDatabase &>(Owner.InsertComponent(std::move(New)));
  if (Session) D.SetSession(Session);
  D.JoinSession();
  return D;
}

std::vector<TACRDatabase *> ListOf(const TACRSession &S) {
  std::vector<TACRDatabase *> L;
  for (int32_t I = 0; I < S.DatabaseCount(); ++I) L.push_back(&S.Databases(I));
  return L;
}

class ACRSessionDatabases : public ::testing::Test {
protected:
  void SetUp() override {
    ACRSessionsStartup();
    GLog.clear();
    GFailing.clear();
    FPrevious = SetDatabaseFactory([] { return std::make_unique<TFakeDatabase>(); });
  }
  void TearDown() override {
    SetDatabaseFactory(std::move(FPrevious));
    ACRSessionsShutdown();
  }

  TACRSession &NewSession(const std::string &Name) {
    TACRSession &S = TACRSession::Create(nullptr);
    S.SetSessionName(Name);
    Watch(S);
    return S;
  }

private:
  TACRDatabaseFactory FPrevious;
};

// Joining, moving to another session by name and destruction keep the lists and tell the
// callbacks.
TEST_F(ACRSessionDatabases, ListUpkeepAndNotifications) {
  Watch(Session());
  TACRSession &S = NewSession("Work");
  TComponent Form;
  TFakeDatabase &D = MakeDatabase(Form, "Alpha");
  EXPECT_EQ(&Session(), D.Session());
  EXPECT_EQ("Default", D.SessionName());
  D.SetSessionName("WORK");
  EXPECT_EQ(&S, D.Session());
  EXPECT_EQ(std::vector<TACRDatabase *>{&D}, ListOf(S));
  EXPECT_EQ(0, Session().DatabaseCount());
  EXPECT_THROW(S.Databases(1), ERangeError);
  // A name no session has leaves the database where it is.
  D.SetSessionName("Nowhere");
  EXPECT_EQ(&S, D.Session());
  Form.RemoveComponent(D).reset();
  EXPECT_EQ(0, S.DatabaseCount());
  EXPECT_EQ((std::vector<std::string>{"Default added Alpha", "Default removed Alpha", "Work added Alpha", "free Alpha",
                                      "Work removed Alpha"}),
            GLog);
}

TEST_F(ACRSessionDatabases, FindDatabaseAndSharedHandles) {
  TACRSession &S = NewSession("Work");
  TComponent FormA, FormB;
  TFakeDatabase &A = MakeDatabase(FormA, "Alpha", &S);
  TFakeDatabase &B = MakeDatabase(FormB, "alpha", &S);
  B.SetHandleShared(true);
  TFakeDatabase &Unnamed = MakeDatabase(FormA, "", &S);
  TFakeDatabase &Temp = MakeDatabase(FormA, "", &S);
  Temp.SetTemporary(true);
  struct TCase {
    std::string Name;
    const TComponent *Owner;
    TACRDatabase *Expected;
  } Cases[] = {
      {"ALPHA", nullptr, &A}, // the first of the name, ignoring case
      {"alpha", &FormB, &B},  // the owner's shared database comes first
      {"alpha", &FormA, &A},  // the owner's database is not shared: plain lookup
      {"", nullptr, &Temp},   // an unnamed database counts only when temporary
      {"Beta", nullptr, nullptr}, {"Beta", &FormB, nullptr},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(C.Expected, S.FindDatabase(C.Name, C.Owner)) << C.Name << (C.Owner == &FormB ? " FormB" : "");
  EXPECT_EQ(&A, S.FindDatabase("alpha"));
  EXPECT_EQ("", Unnamed.DatabaseName());
  // Only a connected shared database hands out its connection.
  EXPECT_EQ(nullptr, S.FindSharedHandle("ALPHA"));
  A.Open();
  EXPECT_EQ(nullptr, S.FindSharedHandle("ALPHA"));
  B.Open();
  EXPECT_EQ(B.Connection(), S.FindSharedHandle("ALPHA"));
  EXPECT_EQ(nullptr, S.FindSharedHandle("Beta"));
}

// OpenDatabase and CloseDatabase: counting, KeepConnection, temporary databases and failures.
TEST_F(ACRSessionDatabases, OpenAndCloseCountUsers) {
  TACRSession &S = NewSession("Work");
  TComponent Form;

  // A name without a database gets a temporary one of the session, kept open when unused.
  TACRDatabase *T = S.OpenDatabase("Books", &Form);
  ASSERT_NE(nullptr, T);
  EXPECT_TRUE(T->Temporary());
  EXPECT_TRUE(T->Connected());
  EXPECT_EQ(&S, T->Owner());
  EXPECT_EQ(&S, T->Session());
  EXPECT_TRUE(T->KeepConnection());
  EXPECT_EQ(T, S.OpenDatabase("BOOKS", nullptr));
  EXPECT_EQ(2, T->RefCount());
  S.CloseDatabase(T);
  S.CloseDatabase(T);
  S.CloseDatabase(T); // never below 0
  EXPECT_EQ(0, T->RefCount());
  EXPECT_TRUE(T->Connected());
  S.CloseDatabase(nullptr);

  // Without KeepConnections the last user frees a temporary database...
  S.SetKeepConnections(false);
  GLog.clear();
  TACRDatabase *U = S.OpenDatabase("Notes", nullptr);
  ASSERT_NE(nullptr, U);
  EXPECT_FALSE(U->KeepConnection());
  S.CloseDatabase(U);
  EXPECT_EQ(nullptr, S.FindDatabase("Notes"));
  // The database joins the session before it is given the name.
  EXPECT_EQ((std::vector<std::string>{"Work added ", "Work opened Notes", "Work closing Notes", "close Notes",
                                      "free Notes", "Work removed Notes"}),
            GLog);

  // ... and closes one it did not make.
  TFakeDatabase &N = MakeDatabase(Form, "Plain", &S);
  N.SetKeepConnection(false);
  EXPECT_EQ(&N, S.OpenDatabase("plain", &Form));
  S.CloseDatabase(&N);
  EXPECT_FALSE(N.Connected());
  EXPECT_EQ(&N, S.FindDatabase("Plain"));

  // A database closing as it is destroyed, whose datasets let go of it then, is not freed twice.
  auto *R = static_cast<TFakeDatabase *>(S.OpenDatabase("Released", nullptr));
  ASSERT_NE(nullptr, R);
  R->ReleaseOnClose = true;
  S.Free();
  EXPECT_FALSE(N.Connected());
  EXPECT_EQ(nullptr, N.Session());
}

// The last user closes a database without KeepConnection; a temporary one is freed instead.
TEST_F(ACRSessionDatabases, CloseDatabaseOutcomes) {
  struct TCase {
    bool Temporary, Keep;
    int32_t Users;
    int32_t RefsAfter;
    bool OpenAfter, FreedAfter;
  } Cases[] = {
      {false, true, 2, 1, true, false},   {false, true, 1, 0, true, false},   {false, false, 2, 1, true, false},
      {false, false, 1, 0, false, false}, {false, false, 0, 0, false, false}, {true, true, 1, 0, true, false},
      {true, false, 2, 1, true, false},   {true, false, 1, 0, false, true},   {true, false, 0, 0, false, true},
  };
  TACRSession &S = NewSession("Work");
  TComponent Form;
  int N = 0;
  for (const TCase &C : Cases) {
    const std::string Name = "D" + std::to_string(++N);
    SCOPED_TRACE(Name);
    TACRDatabase *D = nullptr;
    if (C.Temporary) {
      D = S.OpenDatabase(Name, nullptr); // one user already
      ASSERT_NE(nullptr, D);
      for (int32_t I = 1; I < C.Users; ++I) S.OpenDatabase(Name, nullptr);
      if (C.Users == 0) S.CloseDatabase(D);
    } else {
      D = &MakeDatabase(Form, Name, &S);
      D->Open();
      for (int32_t I = 0; I < C.Users; ++I) S.OpenDatabase(Name, nullptr);
    }
    D->SetKeepConnection(C.Keep);
    ASSERT_EQ(C.Users, D->RefCount());
    S.CloseDatabase(D);
    if (C.FreedAfter) {
      EXPECT_EQ(nullptr, S.FindDatabase(Name));
      continue;
    }
    ASSERT_EQ(D, S.FindDatabase(Name));
    EXPECT_EQ(C.RefsAfter, D->RefCount());
    EXPECT_EQ(C.OpenAfter, D->Connected());
  }
}

TEST_F(ACRSessionDatabases, FailedOpensAnswerNil) {
  TACRSession &S = NewSession("Work");
  TComponent Form;
  GFailing = {"Broken", "Existing"};
  // The database made for the name is freed again; nothing is raised.
  EXPECT_EQ(nullptr, S.OpenDatabase("Broken", nullptr));
  EXPECT_EQ(0, S.DatabaseCount());
  EXPECT_EQ(0, S.ComponentCount());
  EXPECT_EQ((std::vector<std::string>{"Work added ", "free Broken", "Work removed Broken"}), GLog);
  // A database of the session's own that fails stays.
  TFakeDatabase &E = MakeDatabase(Form, "Existing", &S);
  EXPECT_EQ(nullptr, S.OpenDatabase("Existing", nullptr));
  EXPECT_EQ(&E, S.FindDatabase("Existing"));
  EXPECT_EQ(0, E.RefCount());
  // No factory, a factory that raises, and a session that cannot start.
  TACRDatabaseFactory Fake = SetDatabaseFactory(nullptr);
  EXPECT_EQ(nullptr, S.OpenDatabase("Other", nullptr));
  SetDatabaseFactory([]() -> std::unique_ptr<TACRDatabase> { throw Exception("no database"); });
  EXPECT_EQ(nullptr, S.OpenDatabase("Other", nullptr));
  SetDatabaseFactory(Fake);
  TACRSession &Unnamed = TACRSession::Create(nullptr);
  EXPECT_EQ(nullptr, Unnamed.OpenDatabase("Other", nullptr));
  EXPECT_FALSE(Unnamed.Active());
  EXPECT_EQ(0, Unnamed.DatabaseCount());
  // The session still opens databases after the failures.
  EXPECT_NE(nullptr, S.OpenDatabase("Other", nullptr));
}

// Stopping a session handles its databases from the last to the first: its own are freed, the
// others closed.
TEST_F(ACRSessionDatabases, StoppingHandlesDatabasesLastToFirst) {
  TACRSession &S = NewSession("Work");
  TComponent Form;
  TFakeDatabase &N1 = MakeDatabase(Form, "N1", &S);
  N1.Open();
  ASSERT_NE(nullptr, S.OpenDatabase("T1", nullptr));
  TFakeDatabase &N2 = MakeDatabase(Form, "N2", &S);
  N2.Open();
  ASSERT_NE(nullptr, S.OpenDatabase("T2", nullptr));
  S.OnDatabaseNotify = nullptr;
  GLog.clear();
  S.SetActive(false);
  EXPECT_EQ((std::vector<std::string>{"close T2", "free T2", "close N2", "close T1", "free T1", "close N1"}), GLog);
  EXPECT_EQ((std::vector<TACRDatabase *>{&N1, &N2}), ListOf(S));
  EXPECT_FALSE(N1.Connected());
  EXPECT_EQ(0, S.ComponentCount());
}

// A session that names itself gives its name to the datasets next to it and takes the
// databases next to it, on insertion and whenever the name changes.
TEST_F(ACRSessionDatabases, AutomaticNamesReachDatasetsAndDatabases) {
  TComponent Form, Other;
  auto &DS1 = static_cast<TFakeDataSet &>(Form.InsertComponent(std::make_unique<TFakeDataSet>()));
  auto &Elsewhere = static_cast<TFakeDataSet &>(Other.InsertComponent(std::make_unique<TFakeDataSet>()));
  TFakeDatabase &D1 = MakeDatabase(Form, "Books");
  TACRSession &S = TACRSession::Create(&Form);
  S.SetName("Session1");
  // Without AutoSessionName an insertion changes nothing.
  auto &Plain = static_cast<TFakeDataSet &>(Form.InsertComponent(std::make_unique<TFakeDataSet>()));
  EXPECT_EQ("", Plain.SessionName());
  S.SetAutoSessionName(true);
  EXPECT_EQ("Session1_1", S.SessionName());
  for (const TACRDataSet *DS : {&DS1, &Plain}) EXPECT_EQ("Session1_1", DS->SessionName());
  EXPECT_EQ("", Elsewhere.SessionName());
  EXPECT_EQ("Session1_1", D1.SessionName());
  EXPECT_EQ(&S, D1.Session());
  EXPECT_EQ(0, Session().DatabaseCount());

  auto &DS2 = static_cast<TFakeDataSet &>(Form.InsertComponent(std::make_unique<TFakeDataSet>()));
  EXPECT_EQ("Session1_1", DS2.SessionName());
  TFakeDatabase &D2 = MakeDatabase(Form, "Notes");
  EXPECT_EQ(&S, D2.Session());
  EXPECT_EQ("Session1_1", D2.SessionName());
  EXPECT_EQ((std::vector<TACRDatabase *>{&D1, &D2}), ListOf(S));

  // A database of another session that is moved next to the naming session joins it.
  TComponent Elsewhere2;
  TFakeDatabase &D3 = MakeDatabase(Elsewhere2, "Moved");
  Form.InsertComponent(Elsewhere2.RemoveComponent(D3));
  EXPECT_EQ((std::vector<TACRDatabase *>{&D1, &D2, &D3}), ListOf(S));
  EXPECT_EQ(0, Session().DatabaseCount());
  EXPECT_EQ(&S, D3.Session());

  S.SetName("Reader");
  for (const TACRDataSet *DS : {&DS1, &Plain, &DS2}) EXPECT_EQ("Reader_1", DS->SessionName());
  for (const TACRDatabase *D : {&D1, &D2, &D3}) EXPECT_EQ("Reader_1", D->SessionName());
  EXPECT_EQ("", Elsewhere.SessionName());
}

// The message of the dataset error Fn raises ("" when none).
std::string ErrorOf(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (const EDatabaseError &E) {
    return E.Message();
  }
  return "";
}

// Naming a database checks the other databases of its session: only a temporary unused one of
// the name makes way (freed), unless both share handles.
TEST_F(ACRSessionDatabases, NameCheckInTheSession) {
  const std::string Refused = "Cannot perform this operation on an open database";
  struct TCase {
    const char *What;
    bool Temporary, Referenced, BothShared;
    std::string Error;
    bool OtherFreed;
  } Cases[] = {
      {"a plain database", false, false, false, Refused, false},
      {"a referenced temporary one", true, true, false, Refused, false},
      {"an unused temporary one", true, false, false, "", true},
      {"a plain database, both shared", false, false, true, "", false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.What);
    TACRSession &S = NewSession("Work");
    TComponent Form;
    TACRDatabase *Other = nullptr;
    if (C.Temporary) {
      Other = S.OpenDatabase("Alpha", nullptr);  // the session's own, one user
      if (!C.Referenced) S.CloseDatabase(Other); // kept connected, no users
    } else {
      Other = &MakeDatabase(Form, "Alpha", &S);
    }
    TFakeDatabase &D = MakeDatabase(Form, "Beta", &S);
    if (C.BothShared) {
      Other->SetHandleShared(true);
      D.SetHandleShared(true);
    }
    GLog.clear();
    EXPECT_EQ(C.Error, ErrorOf([&] { D.SetDatabaseName("ALPHA"); }));
    EXPECT_EQ(C.Error.empty() ? "ALPHA" : "Beta", D.DatabaseName());
    const bool Freed = std::find(GLog.begin(), GLog.end(), "free Alpha") != GLog.end();
    EXPECT_EQ(C.OtherFreed, Freed);
    EXPECT_EQ(C.OtherFreed ? 1 : 2, S.DatabaseCount());
    S.Free();
  }
}

// A database is renamed and moved only while closed; a move checks the name in the new session
// (a refused name is cleared), and opening needs a session of the name.
TEST_F(ACRSessionDatabases, SessionMovesCheckTheName) {
  TACRSession &S = NewSession("Work");
  TComponent Form;
  TFakeDatabase &Plain = MakeDatabase(Form, "Books", &S);
  TFakeDatabase &D = MakeDatabase(Form, "Books"); // in the default session
  D.Open();
  EXPECT_EQ("Cannot perform this operation on an open database", ErrorOf([&] { D.SetDatabaseName("Other"); }));
  EXPECT_EQ("Cannot perform this operation on an open database", ErrorOf([&] { D.SetSessionName("Work"); }));
  EXPECT_EQ("Books", D.DatabaseName());
  EXPECT_EQ(&Session(), D.Session());
  D.Close();
  EXPECT_EQ("Cannot perform this operation on an open database", ErrorOf([&] { D.SetSessionName("Work"); }));
  EXPECT_EQ(&S, D.Session());
  EXPECT_EQ("", D.DatabaseName());
  EXPECT_EQ(&Plain, S.FindDatabase("books"));
  // An unused temporary database of the name gives way to a database that moves in.
  TFakeDatabase &E = MakeDatabase(Form, "Notes");
  S.CloseDatabase(S.OpenDatabase("NOTES", nullptr));
  ASSERT_NE(nullptr, S.FindDatabase("Notes"));
  E.SetSessionName("work");
  EXPECT_EQ(&S, E.Session());
  EXPECT_EQ(&E, S.FindDatabase("Notes"));
  EXPECT_EQ("Notes", E.DatabaseName());
  // Opening looks the session up by name: an unknown name raises, a known one is activated.
  E.SetSessionName("Nowhere");
  EXPECT_EQ(&S, E.Session());
  try {
    E.AttachToSession(true);
    ADD_FAILURE() << "no error";
  } catch (const EACRException &X) {
    EXPECT_EQ(20002, X.NativeError);
  }
  E.SetSessionName("Work");
  S.SetActive(false);
  E.AttachToSession(true);
  EXPECT_TRUE(S.Active());
}

} // namespace
