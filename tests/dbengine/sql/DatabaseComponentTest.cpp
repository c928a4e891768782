// The database component: table existence, transactions, renames and closes that reach its datasets,
// damaged files, and the engine's start-up and shutdown.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/support/PrivateTempDir.h"

namespace {

class ACRDatabaseComponent : public ACREngineTest {};

// A closed database opens for TableExists and closes again; transactions need it open, and
// the in-memory database refuses them.
TEST_F(ACRDatabaseComponent, TableExistsAndTransactions) {
  TACRDatabase &D = TACRDatabase::Create(nullptr);
  EXPECT_EQ(0u, D.DatabaseName().find("DavizararDB_"));
  EXPECT_GT(D.DatabaseName().size(), std::string("DavizararDB_").size());
  D.SetDatabaseName("MEMORY");
  std::vector<std::string> Events;
  D.AfterConnect = [&](TACRDatabase &) { Events.push_back("connect"); };
  D.AfterDisconnect = [&](TACRDatabase &) { Events.push_back("disconnect"); };
  EXPECT_FALSE(D.TableExists("nothing"));
  EXPECT_FALSE(D.Connected());
  EXPECT_EQ((std::vector<std::string>{"connect", "disconnect"}), Events);
  EXPECT_EQ("Database is not opened", DatabaseErrorOf([&] { D.StartTransaction(); }));
  EXPECT_EQ(4.0, D.FormatVersion());
  D.Open();
  EXPECT_EQ(10831, CodeOf([&] { D.StartTransaction(); }));
  EXPECT_EQ("Cannot perform this operation on an open database", DatabaseErrorOf([&] { D.CheckInactive(); }));
  D.Close();
  D.SetLocalDatabase(false);
  EXPECT_EQ("Database open error", DatabaseErrorOf([&] { D.Open(); }));
  EXPECT_FALSE(D.Connected());
  D.Free();
}

// Renaming a database renames the datasets that follow it by the exact old name.
TEST_F(ACRDatabaseComponent, RenameFollowsDatasets) {
  TACRDatabase &D = TACRDatabase::Create(nullptr);
  D.SetDatabaseName("A");
  TACRTable Same, Other;
  Same.SetDatabaseName("A");
  Other.SetDatabaseName("a");
  D.SetDatabaseName("MEMORY");
  EXPECT_EQ("MEMORY", Same.DatabaseName());
  EXPECT_TRUE(Same.InMemory());
  EXPECT_EQ("a", Other.DatabaseName());
  D.Free();
}

// Closing a database closes the datasets that use it.
TEST_F(ACRDatabaseComponent, CloseClosesDatasets) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("c");
  T.FieldDefs().Add("a", ftInteger);
  T.CreateTable();
  T.Open();
  ASSERT_NE(nullptr, T.Database());
  EXPECT_EQ(1, T.Database()->DataSetCount());
  T.Database()->Close();
  EXPECT_FALSE(T.Active());
  T.Open();
  EXPECT_TRUE(T.Active());
}

TEST(ACRDatabaseEditors, Clamping) {
  TACROptionsEditor O;
  O.SetPageSize(100);
  EXPECT_EQ(128, O.PageSize());
  O.SetPageSize(70000);
  EXPECT_EQ(65535, O.PageSize());
  O.SetExtentPageCount(1);
  EXPECT_EQ(4, O.ExtentPageCount());
  O.SetRandomSearchRetryCount(500);
  EXPECT_EQ(100, O.RandomSearchRetryCount());
  O.SetMaxSessionCount(0);
  EXPECT_EQ(1, O.MaxSessionCount());
  TACRLockParamsEditor L;
  L.SetRetryCount(0);
  EXPECT_EQ(10, L.RetryCount());
  L.SetDelay(-1);
  EXPECT_EQ(500, L.Delay());
  L.SetDelay(0);
  EXPECT_EQ(0, L.Delay());
}

// Start-up makes MEMORY and TEMP once; shut-down frees them, and the engine starts again.
TEST(ACREngineLifetime, StartupAndShutdown) {
  EXPECT_FALSE(ACREngineStarted());
  ACREngineStartup();
  ACREngineStartup();
  EXPECT_TRUE(ACREngineStarted());
  EXPECT_NE(nullptr, TACRDatabaseDataList::Instance().Find("MEMORY"));
  EXPECT_NE(nullptr, TACRDatabaseDataList::Instance().Find("temp"));
  EXPECT_EQ("Default", Session().SessionName());
  ACREngineShutdown();
  EXPECT_EQ(nullptr, TACRDatabaseDataList::Instance().Find("MEMORY"));
  EXPECT_FALSE(ACREngineStarted());
  ACREngineStartup();
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("again");
  T.FieldDefs().Add("a", ftInteger);
  T.Open();
  EXPECT_TRUE(T.Active());
  T.Close();
  ACREngineShutdown();
}

} // namespace

namespace {

// Shutting the engine down closes the tables still open; the components outlive it safely.
TEST(ACREngineLifetime, ShutdownClosesOpenTables) {
  const int64_t Before = MemoryManager.BytesInUse();
  {
    ACREngineStartup();
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("open_at_exit");
    T.FieldDefs().Add("a", ftInteger);
    T.Open();
    T.Append();
    T.FieldByName("a").SetAsInteger(1);
    T.Post();
    ACREngineShutdown();
    EXPECT_FALSE(T.Active());
    EXPECT_EQ(nullptr, T.Database());
  }
  EXPECT_EQ(Before, MemoryManager.BytesInUse());
}

// A damaged file loads with an engine error and leaves no table; the component stays usable.
TEST_F(ACRDatabaseComponent, DamagedFileLoad) {
  TPrivateTempDir Dir;
  {
    std::ofstream F(Dir / "bad", std::ios::binary);
    F << "ACS1 this is not a table stream";
  }
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("fresh");
  EXPECT_THROW(T.LoadFromFile(Dir / "bad"), EACRException);
  EXPECT_FALSE(T.Exists());
  EXPECT_EQ("fresh", T.TableName());
  EXPECT_THROW(T.LoadFromFile(Dir / "missing"), EACRException);
  T.FieldDefs().Add("a", ftInteger);
  T.CreateTable();
  T.Open();
  EXPECT_EQ(0, T.RecordCount());
}

} // namespace
