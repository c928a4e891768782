// Sessions: the default session made at start-up, finding by name, automatic names and the reuse of
// their numbers, owner checks, start, stop and tokens.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRMain.h"

namespace {

// The message of the EDatabaseError that Fn raises ("" when it raises none).
std::string DatabaseErrorOf(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (const EDatabaseError &E) {
    return E.Message();
  }
  return "";
}

int32_t CodeOf(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (const EACRException &E) {
    return E.NativeError;
  }
  return 0;
}

class ACRSessions : public ::testing::Test {
protected:
  void SetUp() override { ACRSessionsStartup(); }
  void TearDown() override { ACRSessionsShutdown(); }
};

TEST(ACRSessionsLifetime, StartupMakesTheDefaultSession) {
  EXPECT_EQ(20007, CodeOf([] { Sessions(); }));
  ACRSessionsStartup();
  EXPECT_EQ(1, Sessions().Count());
  EXPECT_EQ("Default", Session().SessionName());
  EXPECT_TRUE(Session().IsDefault());
  EXPECT_FALSE(Session().Active());
  EXPECT_EQ(20007, CodeOf([] { GetCurrentToken(); }));
  ACRSessionsShutdown();
  EXPECT_EQ(20007, CodeOf([] { Sessions(); }));
}

TEST_F(ACRSessions, FindingSessionsByName) {
  TACRSession &S = TACRSession::Create(nullptr);
  S.SetSessionName("Work");
  EXPECT_FALSE(S.IsDefault());
  EXPECT_EQ(&Session(), Sessions().FindSession(""));
  EXPECT_EQ(&Session(), Sessions().FindSession("DEFAULT"));
  EXPECT_EQ(&S, &Sessions().GetSession("work"));
  EXPECT_EQ(nullptr, Sessions().FindSession("none"));
  EXPECT_EQ(20002, CodeOf([] { Sessions().GetSession("none"); }));
  EXPECT_EQ("Duplicate session name 'default'", DatabaseErrorOf([&] { S.SetSessionName("default"); }));
  S.SetName("Session9");
  EXPECT_EQ("Session9: Duplicate session name 'DEFAULT'", DatabaseErrorOf([&] { S.SetSessionName("DEFAULT"); }));
  S.Free();
  EXPECT_EQ(1, Sessions().Count());
}

// Sessions naming themselves take the lowest free number; a freed session's number is taken
// again; renaming the component renames the session.
TEST_F(ACRSessions, AutomaticNamesAndNumberReuse) {
  auto Form1 = std::make_unique<TComponent>(), Form2 = std::make_unique<TComponent>();
  auto Form3 = std::make_unique<TComponent>();
  auto Auto = [](TComponent &Form) -> TACRSession & {
    TACRSession &S = TACRSession::Create(&Form);
    S.SetName("Session1");
    S.SetAutoSessionName(true);
    return S;
  };
  TACRSession &A = Auto(*Form1);
  TACRSession &B = Auto(*Form2);
  EXPECT_EQ("Session1_1", A.SessionName());
  EXPECT_EQ("Session1_2", B.SessionName());
  EXPECT_EQ(&A, &Sessions().GetSession("session1_1"));
  Form1.reset(); // frees its session
  EXPECT_EQ(nullptr, Sessions().FindSession("Session1_1"));
  TACRSession &C = Auto(*Form3);
  EXPECT_EQ("Session1_1", C.SessionName());
  EXPECT_EQ(0, C.AutoSessionNumber());
  C.SetName("Reader");
  EXPECT_EQ("Reader_1", C.SessionName());
  EXPECT_EQ("Reader: Cannot modify SessionName while AutoSessionName is enabled",
            DatabaseErrorOf([&] { C.SetSessionName("Mine"); }));
  // Turning the naming off keeps the name and frees the number.
  B.SetAutoSessionName(false);
  EXPECT_EQ("Session1_2", B.SessionName());
  B.SetSessionName("Plain");
  auto Form4 = std::make_unique<TComponent>();
  EXPECT_EQ("Session1_2", Auto(*Form4).SessionName());
}

// A form or data module holds one session that names itself, or sessions that do not.
TEST_F(ACRSessions, OwnerChecks) {
  TComponent Form;
  Form.SetName("Form1");
  TACRSession &A = TACRSession::Create(&Form);
  A.SetName("SessionA");
  TACRSession &B = TACRSession::Create(&Form);
  B.SetName("SessionB");
  EXPECT_EQ("SessionA: Cannot enable AutoSessionName property with more than one session on a form or data-module",
            DatabaseErrorOf([&] { A.SetAutoSessionName(true); }));
  EXPECT_FALSE(A.AutoSessionName());
  B.Free();
  A.SetAutoSessionName(true);
  EXPECT_EQ("Cannot add a session to the form or data-module while session 'SessionA' has AutoSessionName enabled",
            DatabaseErrorOf([&] { TACRSession::Create(&Form); }));
  EXPECT_EQ(1, Form.ComponentCount());
  EXPECT_EQ(2, Sessions().Count());
}

TEST_F(ACRSessions, StartStopAndTokens) {
  TACRSession &S = TACRSession::Create(nullptr);
  S.SetName("Session2");
  int Started = 0;
  S.OnStartup = [&](TACRSession &Sender) {
    EXPECT_EQ(&S, &Sender);
    ++Started;
  };
  EXPECT_EQ("Session2: Session name missing", DatabaseErrorOf([&] { S.SetActive(true); }));
  EXPECT_FALSE(S.Active());
  S.SetSessionName("Second");
  S.SetActive(true);
  EXPECT_EQ(2, Started);
  // Starting another session starts the default session first, which takes the process token.
  ASSERT_TRUE(Session().Active());
  TACRSessionComponentManager *DefaultToken = GetCurrentToken();
  ASSERT_NE(nullptr, DefaultToken);
  EXPECT_EQ("Session2: Cannot perform this operation on an active session",
            DatabaseErrorOf([&] { S.SetSessionName("Third"); }));
  EXPECT_EQ("Session2: Cannot perform this operation on an active session",
            DatabaseErrorOf([&] { S.SetAutoSessionName(true); }));
  S.MakeCurrent();
  EXPECT_NE(DefaultToken, GetCurrentToken());
  // Stopping it makes the default session's token current again.
  S.SetActive(false);
  EXPECT_EQ(DefaultToken, GetCurrentToken());
  // Locking starts an inactive session and makes it current; nested locks only count.
  S.LockSession();
  S.LockSession();
  EXPECT_TRUE(S.Active());
  TACRSessionComponentManager *Own = GetCurrentToken();
  EXPECT_NE(DefaultToken, Own);
  S.UnlockSession();
  S.UnlockSession();
  S.Free();
  EXPECT_EQ(DefaultToken, GetCurrentToken());
  Session().SetActive(false);
  EXPECT_EQ(20007, CodeOf([] { GetCurrentToken(); }));
}

} // namespace
