// Deleting through a filtered table component: the work of removing the deleted records from
// the cursor's record set grows with the number deleted, in row order and in index order, and
// each delete leaves the component on the record that followed the deleted one in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRArrays.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class FilteredDeleteWork : public ACREngineTest {
protected:
  // Table "fd" of Rows rows: id 0..Rows-1, n = id % 3, w a permutation of the ids (Step prime
  // to Rows) under the descending index "iw".
  static void MakeRows(int32_t Rows, int32_t Step) {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("fd");
    T.FieldDefs().Add("id", ftInteger);
    T.FieldDefs().Add("n", ftInteger);
    T.FieldDefs().Add("w", ftInteger);
    T.IndexDefs().Add("iw", "w", ixDescending);
    T.CreateTable();
    T.Open();
    for (int32_t I = 0; I < Rows; ++I) {
      T.Append();
      T.FieldByName("id").SetAsInteger(I);
      T.FieldByName("n").SetAsInteger(I % 3);
      T.FieldByName("w").SetAsInteger(static_cast<int32_t>(int64_t{I} * Step % Rows));
      T.Post();
    }
  }
  static void OpenView(TACRTable &T, const std::string &Index, const std::string &Filter) {
    T.SetInMemory(true);
    T.SetTableName("fd");
    T.SetIndexName(Index);
    T.SetFilter(Filter);
    T.SetFiltered(!Filter.empty());
    T.Open();
  }
  static std::vector<int32_t> Ids(TACRTable &T) {
    std::vector<int32_t> Out;
    for (T.First(); !T.Eof(); T.Next()) Out.push_back(T.FieldByName("id").AsInteger());
    return Out;
  }
  static std::vector<int32_t> StoredIds() {
    TACRTable T;
    OpenView(T, "", "");
    return Ids(T);
  }
  static void DropTable() {
    TACRTable T;
    T.SetInMemory(true);
    T.SetTableName("fd");
    T.DeleteTable();
  }
};

struct TWay {
  const char *Name;
  const char *Index;
  bool All; // DeleteAllRecords; else record by record from the middle of the set to its end
};
const TWay Ways[] = {
    {"all in row order", "", true},
    {"all in index order", "iw", true},
    {"one by one in row order", "", false},
    {"one by one in index order", "iw", false},
};

// The ids the record sets move or compare while a filtered component deletes: four times the
// rows cost about four times the work (each delete used to move every id after the deleted one).
TEST_F(FilteredDeleteWork, DeletingCostsWorkInProportion) {
  for (const TWay &W : Ways) {
    int64_t Work[2] = {0, 0};
    for (int32_t Size : {0, 1}) {
      const int32_t Rows = Size ? 8000 : 2000;
      MakeRows(Rows, 7919);
      TACRTable T;
      OpenView(T, W.Index, "n <> 1");
      const int32_t Count = T.RecordCount();
      const int32_t From = W.All ? 1 : Count / 2;
      const int64_t Before = TACRRecordIDArray::Steps();
      if (W.All) {
        T.DeleteAllRecords();
      } else {
        T.SetRecNoValue(From);
        for (int32_t K = From; K <= Count; ++K) {
          if (T.Eof()) T.SetRecNoValue(From);
          T.Delete();
        }
      }
      Work[Size] = TACRRecordIDArray::Steps() - Before;
      T.Close();
      EXPECT_EQ(static_cast<size_t>(Rows - (Count - From + 1)), StoredIds().size()) << W.Name;
      DropTable();
    }
    EXPECT_LE(Work[1], 6 * std::max<int64_t>(Work[0], 2000)) << W.Name << ": " << Work[0] << " then " << Work[1];
  }
}

// Each delete, with or without a filter, leaves the component on the record that followed the
// deleted one in its order (the one before it at the end), whatever the neighbour in the table;
// the rows outside the filter stay, in their order, and deleting them all keeps the rows the
// filter hides.
TEST_F(FilteredDeleteWork, DeleteLeavesTheNextRecordOfTheOrder) {
  for (const char *Index : {"", "iw"}) {
    for (const char *Filter : {"n <> 1", ""})
      for (int32_t Start : {1, 4, 9}) {
        MakeRows(23, 7);
        const std::vector<int32_t> Stored = StoredIds();
        TACRTable T;
        OpenView(T, Index, Filter);
        std::vector<int32_t> View = Ids(T), Deleted;
        // From Start to the end, then on from the last one back to the first.
        T.SetRecNoValue(Start);
        for (size_t P = static_cast<size_t>(Start - 1); !View.empty();) {
          ASSERT_FALSE(T.Eof()) << Index << " [" << Filter << "] " << Start;
          ASSERT_EQ(View[P], T.FieldByName("id").AsInteger()) << Index << " [" << Filter << "] " << Start;
          Deleted.push_back(View[P]);
          T.Delete();
          View.erase(View.begin() + static_cast<std::ptrdiff_t>(P));
          if (P == View.size() && P > 0) --P;
          if (View.empty()) break;
          EXPECT_FALSE(T.Eof()) << Index << " [" << Filter << "] " << Start;
          EXPECT_EQ(View[P], T.FieldByName("id").AsInteger()) << Index << " [" << Filter << "] " << Start;
          EXPECT_EQ(static_cast<int32_t>(P + 1), T.RecNo()) << Index << " [" << Filter << "] " << Start;
          EXPECT_EQ(View, Ids(T)) << Index << " [" << Filter << "] " << Start;
          T.SetRecNoValue(static_cast<int32_t>(P + 1));
        }
        EXPECT_TRUE(T.Eof() && T.Bof()) << Index << " [" << Filter << "] " << Start;
        T.Close();
        std::vector<int32_t> Kept;
        for (int32_t Id : Stored)
          if (std::find(Deleted.begin(), Deleted.end(), Id) == Deleted.end()) Kept.push_back(Id);
        EXPECT_EQ(Kept, StoredIds()) << Index << " [" << Filter << "] " << Start;
        DropTable();
      }
    // All at once: the filter's rows go, the others stay in their order.
    MakeRows(23, 7);
    std::vector<int32_t> Kept;
    for (int32_t Id : StoredIds())
      if (Id % 3 == 1) Kept.push_back(Id);
    TACRTable T;
    OpenView(T, Index, "n <> 1");
    T.SetRecNoValue(5);
    T.DeleteAllRecords();
    EXPECT_EQ(0, T.RecordCount()) << Index;
    T.First();
    EXPECT_TRUE(T.Eof()) << Index;
    T.Close();
    EXPECT_EQ(Kept, StoredIds()) << Index;
    DropTable();
  }
}

} // namespace
