// The history of shown notes without a window: recording, going back and forward over note ids
// (passing over notes that are gone), replacing the newer entries after going back, the cap.
#include <gtest/gtest.h>

#include <set>

#include "app/NoteHistory.h"

namespace {

// Shows notes that exist (those not in Missing) by recording them as the window does.
struct TShower {
  TNoteHistory &History;
  std::set<int32_t> Missing;
  std::vector<int32_t> Shown;
  bool operator()(int32_t NoteId) {
    if (Missing.count(NoteId)) return false;
    Shown.push_back(NoteId);
    History.Record(NoteId); // showing a note records it, unless the history is moving
    return true;
  }
};

TNoteHistory Recorded(std::initializer_list<int32_t> Ids) {
  TNoteHistory h;
  for (int32_t id : Ids) EXPECT_TRUE(h.Record(id));
  return h;
}

TEST(NoteHistory, RecordsInOrderAndStandsOnTheNewest) {
  TNoteHistory h;
  EXPECT_EQ(h.Index(), -1);
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());
  h = Recorded({2, 3, 7});
  EXPECT_EQ(h.Entries(), (std::vector<int32_t>{2, 3, 7}));
  EXPECT_EQ(h.Index(), 2);
  EXPECT_TRUE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());
  h.Clear();
  EXPECT_TRUE(h.Entries().empty());
  EXPECT_EQ(h.Index(), -1);
}

TEST(NoteHistory, BackAndForwardRecordNothing) {
  TNoteHistory h = Recorded({2, 3, 7});
  TShower show{h, {}, {}};
  EXPECT_TRUE(h.Move(-1, std::ref(show)));
  EXPECT_TRUE(h.Move(-1, std::ref(show)));
  EXPECT_EQ(show.Shown, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(h.Index(), 0);
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_FALSE(h.Move(-1, std::ref(show))) << "nothing before the first entry";
  EXPECT_EQ(h.Index(), 0);
  EXPECT_TRUE(h.Move(1, std::ref(show)));
  EXPECT_EQ(h.Index(), 1);
  EXPECT_TRUE(h.CanGoForward());
  EXPECT_EQ(h.Entries(), (std::vector<int32_t>{2, 3, 7}));
}

TEST(NoteHistory, AShownNoteAfterGoingBackReplacesTheNewerEntries) {
  TNoteHistory h = Recorded({2, 3, 7, 8});
  TShower show{h, {}, {}};
  h.Move(-1, std::ref(show));
  h.Move(-1, std::ref(show));
  EXPECT_TRUE(h.Record(4));
  EXPECT_EQ(h.Entries(), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(h.Index(), 2);
  EXPECT_FALSE(h.CanGoForward());
}

TEST(NoteHistory, StepsOverNotesThatAreGone) {
  const struct {
    const char *Name;
    int Step;
    std::set<int32_t> Missing;
    bool Moved;
    int Index;
    std::vector<int32_t> Shown;
  } cases[] = {
      {"back", -1, {}, true, 2, {3}},
      {"back over one", -1, {3}, true, 1, {7}},
      {"back over two", -1, {3, 7}, true, 0, {2}},
      {"back over all", -1, {2, 3, 7}, false, 3, {}},
      {"forward", 1, {}, true, 4, {9}},
      {"forward to a gone note", 1, {9}, false, 3, {}},
  };
  for (const auto &c : cases) {
    TNoteHistory h = Recorded({2, 7, 3, 7, 9});
    h.Move(-1, [](int32_t) { return true; }); // stand on the second 7 (index 3)
    ASSERT_EQ(h.Index(), 3);
    TShower show{h, c.Missing, {}};
    EXPECT_EQ(h.Move(c.Step, std::ref(show)), c.Moved) << c.Name;
    EXPECT_EQ(h.Index(), c.Index) << c.Name;
    EXPECT_EQ(show.Shown, c.Shown) << c.Name;
    EXPECT_EQ(h.Entries(), (std::vector<int32_t>{2, 7, 3, 7, 9})) << c.Name;
  }
}

TEST(NoteHistory, KeepsTheNewestThousandEntries) {
  TNoteHistory h;
  for (int32_t id = 1; id <= 1000; ++id) h.Record(id);
  EXPECT_EQ(h.Entries().size(), 1000u);
  EXPECT_EQ(h.Index(), 999);
  h.Record(1001);
  ASSERT_EQ(h.Entries().size(), TNoteHistory::MaxEntries);
  EXPECT_EQ(h.Entries().front(), 2);
  EXPECT_EQ(h.Entries().back(), 1001);
  EXPECT_EQ(h.Index(), 999);
  // A step back and a new note: the cap is not reached, nothing is dropped at the front.
  h.Move(-1, [](int32_t) { return true; });
  h.Record(5000);
  EXPECT_EQ(h.Entries().size(), 1000u);
  EXPECT_EQ(h.Entries().front(), 2);
  EXPECT_EQ(h.Entries().back(), 5000);
  EXPECT_EQ(h.Index(), 999);
}

TEST(NoteHistory, ARaisingShowEndsTheMove) {
  TNoteHistory h = Recorded({2, 3});
  EXPECT_THROW(h.Move(-1, [](int32_t) -> bool { throw std::runtime_error("gone"); }), std::runtime_error);
  EXPECT_EQ(h.Index(), 1);
  EXPECT_TRUE(h.Record(4)) << "recording works again after the move";
  EXPECT_EQ(h.Entries(), (std::vector<int32_t>{2, 3, 4}));
}

} // namespace
