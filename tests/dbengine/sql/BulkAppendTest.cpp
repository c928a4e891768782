// Rows appended to an empty memory table in bulk (TACRTableData::AppendRecordsInBulk: the rows
// stored at once, each index loaded from its sorted keys) against the same records appended and
// posted one by one to a twin table: the same records, the same keys in every index, equal keys by
// row; refused rows leave the table empty; tables that cannot take rows so are left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "platform/rtl/CodePage.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class BulkAppend : public ACREngineTest {
protected:
  // A memory table: an AutoInc key, an integer with a descending index (NULLs among its values), a
  // text with a case-insensitive index, an integer with a unique index when Unique.
  static void Define(TACRTable &T, const std::string &Name, bool Unique) {
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.FieldDefs().Add("id", ftAutoInc);
    T.FieldDefs().Add("n", ftInteger);
    T.FieldDefs().Add("s", ftString, 8);
    T.FieldDefs().Add("u", ftInteger);
    T.IndexDefs().Add("PrimaryKey", "id", ixPrimary);
    T.IndexDefs().Add("ByN", "n", ixDescending);
    T.IndexDefs().Add("ByS", "s", ixCaseInsensitive);
    if (Unique) T.IndexDefs().Add("ByU", "u", ixUnique);
    T.CreateTable();
    T.Open();
  }
  // Rows posted one by one; their records in table order.
  static std::vector<std::string> PostRows(TACRTable &T, int32_t Count, uint32_t Seed, bool DuplicateU) {
    std::mt19937 rng(Seed);
    const char *texts[] = {"abc", "ABC", "b", "Bb", "zz", "a", "caf\xE9"};
    for (int32_t i = 0; i < Count; ++i) {
      T.Append();
      if (rng() % 7) T.FieldByName("n").SetAsInteger(static_cast<int32_t>(rng() % 50) - 25);
      T.FieldByName("s").SetAsString(texts[rng() % std::size(texts)]);
      T.FieldByName("u").SetAsInteger(DuplicateU && i == Count - 1 ? 0 : i);
      T.Post();
    }
    return Records(T);
  }
  static std::vector<std::string> Records(TACRTable &T, const std::string &Index = "") {
    T.SetIndexName(Index);
    std::vector<std::string> r;
    const auto size = static_cast<std::size_t>(T.EngineCursor()->RecordDataSize);
    for (T.First(); !T.Eof(); T.Next()) r.emplace_back(reinterpret_cast<const char *>(T.CurrentRecordData()), size);
    T.SetIndexName("");
    return r;
  }
  static std::vector<std::string> Column(TACRTable &T, const std::string &Index, const char *Field) {
    T.SetIndexName(Index);
    std::vector<std::string> r;
    for (T.First(); !T.Eof(); T.Next())
      r.push_back(T.FieldByName(Field).IsNull() ? "NULL" : T.FieldByName(Field).AsString());
    T.SetIndexName("");
    return r;
  }
  static bool Bulk(TACRTable &T, const std::vector<std::string> &Rows) {
    const bool done =
        T.EngineCursor()->AppendRecordsInBulk(static_cast<int32_t>(Rows.size()), [&](int32_t I, uint8_t *Record) {
          std::copy(Rows[static_cast<std::size_t>(I)].begin(), Rows[static_cast<std::size_t>(I)].end(), Record);
        });
    T.Refresh();
    return done;
  }
};

TEST_F(BulkAppend, RowsAndIndexesEqualThoseOfPostedRows) {
  for (int32_t count : {0, 1, 5, 300, 3000}) {
    SCOPED_TRACE(count);
    TACRTable posted, bulk;
    Define(posted, "posted", true);
    Define(bulk, "bulk", true);
    const std::vector<std::string> rows = PostRows(posted, count, 5 + static_cast<uint32_t>(count), false);
    ASSERT_TRUE(Bulk(bulk, rows));
    // The records carry the twin's AutoInc values; the counter follows them.
    bulk.EngineCursor()->SetLastAutoInc(0, posted.GetLastAutoInc("id"));
    EXPECT_EQ(bulk.RecordCount(), count);
    for (const char *index : {"", "PrimaryKey", "ByU"})
      EXPECT_EQ(Records(bulk, index), Records(posted, index)) << index;
    for (const auto &[index, field] : {std::pair{"ByN", "n"}, std::pair{"ByS", "s"}}) {
      // The same keys in the same order (texts without regard to letter case, as the index
      // compares them); equal keys by id in the bulk-loaded index.
      const auto folded = [](std::vector<std::string> V) {
        for (std::string &v : V) v = plat::AnsiUpperCase(v);
        return V;
      };
      EXPECT_EQ(folded(Column(bulk, index, field)), folded(Column(posted, index, field))) << index;
      const std::vector<std::string> keys = Column(bulk, index, field), ids = Column(bulk, index, "id");
      for (std::size_t i = 1; i < keys.size(); ++i)
        if (bulk.FieldByName(field).DataType() == ftString ? plat::AnsiCompareText(keys[i - 1], keys[i]) == 0
                                                           : keys[i - 1] == keys[i])
          ASSERT_LT(std::stoi(ids[i - 1]), std::stoi(ids[i])) << index << " " << i;
      std::vector<std::string> a = Column(bulk, index, "id"), b = Column(posted, index, "id");
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << index;
    }
    // Lookups through the loaded indexes, and rows posted, edited and deleted afterwards.
    if (count >= 300) {
      EXPECT_TRUE(bulk.Locate("s", {TVariant::FromString("CAF\xC9")}, loCaseInsensitive));
      for (TACRTable *t : {&posted, &bulk}) {
        t->Append();
        t->FieldByName("n").SetAsInteger(3);
        t->FieldByName("s").SetAsString("new");
        t->FieldByName("u").SetAsInteger(-1);
        t->Post();
        for (t->First(); !t->Eof();) t->FieldByName("n").AsInteger() == 3 ? t->Delete() : t->Next();
      }
      // The same records remain (the rows deleted leave their slots in an order of their own).
      std::vector<std::string> a = Records(bulk), b = Records(posted);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b);
      EXPECT_EQ(Column(bulk, "ByN", "n"), Column(posted, "ByN", "n"));
      EXPECT_EQ(Column(bulk, "ByU", "u"), Column(posted, "ByU", "u"));
    }
    posted.Close();
    bulk.Close();
    posted.DeleteTable(true);
    bulk.DeleteTable(true);
  }
}

TEST_F(BulkAppend, ADuplicateUniqueKeyLeavesTheTableEmpty) {
  TACRTable posted, bulk;
  Define(posted, "posted", false);
  Define(bulk, "bulk", true);
  const std::vector<std::string> rows = PostRows(posted, 400, 3, true);
  try {
    Bulk(bulk, rows);
    ADD_FAILURE() << "the duplicate was taken";
  } catch (const Exception &E) {
    EXPECT_NE(E.Message().find("Duplicate found"), std::string::npos) << E.Message();
  }
  bulk.Refresh();
  EXPECT_EQ(bulk.RecordCount(), 0);
  EXPECT_TRUE(Records(bulk, "ByN").empty());
  // The table still takes rows.
  ASSERT_TRUE(Bulk(bulk, std::vector<std::string>(rows.begin(), rows.end() - 1)));
  EXPECT_EQ(bulk.RecordCount(), 399);
  posted.Close();
  bulk.Close();
  posted.DeleteTable(true);
  bulk.DeleteTable(true);
}

// Rows refused in bulk give the error the same rows posted one by one give: the first row that
// fails, with the first constraint it breaks, a key that repeats an earlier row's among them
// (before, a CHECK failure of a later row was reported over the duplicate key of an earlier one).
TEST_F(BulkAppend, RefusedRowsGiveTheErrorOfTheInsertsTheyStandFor) {
  const auto Make = [](TACRTable &T, const std::string &Name, bool Checked) {
    std::vector<std::string> Script = {"create table " + Name + " (u integer, v integer, m integer" +
                                       (Checked ? " maxvalue 10)" : ")")};
    if (Checked)
      Script.insert(Script.end(), {"create unique index " + Name + "u on " + Name + " (u)",
                                   "create unique index " + Name + "v on " + Name + " (v)"});
    for (const std::string &SQL : Script) {
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(SQL);
      Q.ExecSQL();
    }
    T.SetInMemory(true);
    T.SetTableName(Name);
    T.Open();
  };
  // Rows (u, v, m): a duplicate u at row 2, a duplicate v at row 1, an m past its maximum at row 3.
  const std::vector<std::vector<int32_t>> Cases[] = {
      {{1, 1, 0}, {2, 2, 0}, {1, 3, 0}, {4, 4, 99}}, // row 2 repeats u before row 3 fails its check
      {{1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {4, 4, 99}}, // row 1 repeats v first
      {{1, 1, 0}, {2, 2, 99}, {1, 3, 0}, {4, 4, 0}}, // the check of row 1 comes first
      {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {2, 2, 99}}, // row 3 repeats both and breaks the check
      {{1, 1, 0}, {2, 2, 0}, {3, 2, 0}, {2, 4, 0}},  // duplicates only: v at row 2 before u at row 3
  };
  for (const auto &Rows : Cases) {
    SCOPED_TRACE(&Rows - Cases);
    TACRTable Plain, Posted, Bulked;
    Make(Plain, "plain", false);
    Make(Posted, "posted", true);
    Make(Bulked, "bulked", true);
    std::string Expected;
    for (const auto &R : Rows)
      for (TACRTable *T : {&Plain, &Posted}) {
        if (T == &Posted && !Expected.empty()) continue;
        T->Append();
        for (int32_t F = 0; F < 3; ++F) T->Fields(F).SetAsInteger(R[static_cast<size_t>(F)]);
        try {
          T->Post();
        } catch (const std::exception &E) {
          T->Cancel();
          Expected = E.what();
        }
      }
    ASSERT_FALSE(Expected.empty());
    std::string Got;
    try {
      Bulk(Bulked, Records(Plain));
    } catch (const std::exception &E) {
      Got = E.what();
      // The constraints are named after their tables.
      for (size_t At; (At = Got.find("bulked")) != std::string::npos;) Got.replace(At, 6, "posted");
    }
    EXPECT_EQ(Got, Expected);
    Bulked.Refresh();
    EXPECT_EQ(Bulked.RecordCount(), 0);
    for (TACRTable *T : {&Plain, &Posted, &Bulked}) {
      T->Close();
      T->DeleteTable(true);
    }
  }
}

TEST_F(BulkAppend, TablesWithRowsOrBLOBsAreLeftAlone) {
  TACRTable t;
  Define(t, "t", false);
  const std::vector<std::string> rows = PostRows(t, 3, 1, false);
  EXPECT_FALSE(Bulk(t, rows));
  EXPECT_EQ(t.RecordCount(), 3);
  t.Close();
  t.DeleteTable(true);

  TACRTable m;
  m.SetInMemory(true);
  m.SetTableName("m");
  m.FieldDefs().Add("id", ftAutoInc);
  m.FieldDefs().Add("body", ftMemo);
  m.CreateTable();
  m.Open();
  const auto size = static_cast<std::size_t>(m.EngineCursor()->RecordDataSize);
  EXPECT_FALSE(Bulk(m, {std::string(size, '\0')}));
  EXPECT_EQ(m.RecordCount(), 0);
  m.Close();
  m.DeleteTable(true);
}

} // namespace
