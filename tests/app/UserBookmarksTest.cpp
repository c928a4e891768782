// User bookmarks without a window: the record of a new bookmark, the section of a publication's
// bookmarks, and the list written to and read from that section.
#include <gtest/gtest.h>

#include <map>

#include "app/UserBookmarks.h"

namespace {

// A settings section in memory; integers are kept as text, as the file keeps them.
class TMemorySection : public IBookmarkSection {
public:
  // Keys map to their text; the tests compare this whole map with the contents they expect.
  std::map<std::string, std::string> Values;
  bool HasValue(const std::string &Key) override { return Values.count(Key) != 0; }
  // A missing key reads as 0, which is how the "no count" case below gives an empty list.
  int32_t ReadInt(const std::string &Key) override { return HasValue(Key) ? std::stoi(Values[Key]) : 0; }
  // A missing key reads as an empty string, so a reader needs HasValue to tell a missing name from
  // an empty one.
  std::string ReadStr(const std::string &Key) override { return HasValue(Key) ? Values[Key] : std::string(); }
  void WriteInt(const std::string &Key, int32_t Value) override { Values[Key] = std::to_string(Value); }
  void WriteStr(const std::string &Key, const std::string &Value) override { Values[Key] = Value; }
};

TEST(UserBookmarks, ANewBookmarkRecordsItsNoteAndPosition) {
  // A new bookmark has kind 1, the user flag, note 42 and top row 1234, each at a fixed byte
  // offset.
  const TBookmarkData d = NewUserBookmark(42, 1234);
  EXPECT_EQ(d.Kind(), 1);
  EXPECT_TRUE(d.IsUserBookmark());
  EXPECT_EQ(d.NoteId(), 42);
  EXPECT_EQ(d.TopRow(), 1234);
  EXPECT_EQ(d.Int(OfsUserBookmarkOne), 1);
  EXPECT_EQ(d.Int(OfsUserBookmarkZero), 0);
  EXPECT_EQ(OfsUserBookmarkOne, 104u);
  EXPECT_EQ(OfsUserBookmarkZero, 108u);
  EXPECT_EQ(d.Name(), "");
  // Every byte outside the fields set is 0.
  TBookmarkData expected;
  expected.Bytes[0] = 1;
  expected.Bytes[4] = 1;
  expected.Bytes[8] = 42;
  expected.Bytes[104] = 1;
  expected.Bytes[116] = 1234 & 0xFF;
  expected.Bytes[117] = 1234 >> 8;
  EXPECT_EQ(d.Bytes, expected.Bytes);
}

TEST(UserBookmarks, AStoredBookmarkHasTheUserFlagItsNoteAndPositionOnly) {
  // A stored bookmark drops its name and keeps only the user flag, note and row; unlike a new one,
  // its kind stays 0.
  const TBookmarkData d = StoredUserBookmark({"Pears", -3, 77});
  TBookmarkData expected;
  expected.SetUserFlag(1);
  expected.SetNoteId(-3);
  expected.SetTopRow(77);
  EXPECT_EQ(d.Bytes, expected.Bytes);
  EXPECT_EQ(d.Kind(), 0);
}

// The section is the file's last path part, unless Own is not empty, in which case Own is used. A
// path ending in a slash, or an empty path, gives an empty section, and UTF-8 bytes pass through
// unchanged.
TEST(UserBookmarks, SectionName) {
  const struct {
    const char *File, *Own, *Section;
  } cases[] = {
      {"/home/u/books/garden.fmp", "", "garden.fmp"},
      {"garden.fmp", "", "garden.fmp"},
      {"untitled.fmp", "", "untitled.fmp"},
      {"/home/u/books/garden.fmp", "reader.bin", "reader.bin"},
      {"a//b.fmp", "", "b.fmp"},
      {"/home/u/books/", "", ""},
      {"", "", ""},
      {"/home/u/Caf\xC3\xA9.fmp", "", "Caf\xC3\xA9.fmp"},
  };
  for (const auto &c : cases) EXPECT_EQ(BookmarkSectionName(c.File, c.Own), c.Section) << c.File;
}

// Entries are numbered from 1, and Bookmarks.Count holds how many there are.
TEST(UserBookmarks, WritesNumberedEntriesAndTheirCount) {
  TMemorySection s;
  WriteUserBookmarks(s, {{"Pears", 5, 0}, {"Caf\xC3\xA9 \"noir\"", 9, 300}});
  const std::map<std::string, std::string> expected{{"Bookmarks.Count", "2"},
                                                    {"Bookmarks.Name.1", "Pears"},
                                                    {"Bookmarks.NoteId.1", "5"},
                                                    {"Bookmarks.LastTopRow.1", "0"},
                                                    {"Bookmarks.Name.2", "Caf\xC3\xA9 \"noir\""},
                                                    {"Bookmarks.NoteId.2", "9"},
                                                    {"Bookmarks.LastTopRow.2", "300"}};
  EXPECT_EQ(s.Values, expected);
  TMemorySection empty;
  // An empty list still writes a count of 0.
  WriteUserBookmarks(empty, {});
  EXPECT_EQ(empty.Values, (std::map<std::string, std::string>{{"Bookmarks.Count", "0"}}));
}

TEST(UserBookmarks, AtMostTheCapIsWrittenAndRead) {
  std::vector<TUserBookmark> many;
  // This makes six entries more than the cap, so the test can see where writing stops.
  for (int i = 1; i <= MaxUserBookmarks + 6; ++i) many.push_back({"b" + std::to_string(i), i, i * 10});
  TMemorySection s;
  WriteUserBookmarks(s, many);
  // Only the first 1024 entries are written, and the count says 1024.
  EXPECT_EQ(s.Values["Bookmarks.Count"], "1024");
  EXPECT_TRUE(s.HasValue("Bookmarks.Name.1024"));
  EXPECT_FALSE(s.HasValue("Bookmarks.Name.1025"));
  // A count above the cap written by hand reads the first 1024 entries.
  s.Values["Bookmarks.Count"] = "5000";
  s.Values["Bookmarks.Name.1025"] = "beyond";
  const std::vector<TUserBookmark> read = ReadUserBookmarks(s);
  ASSERT_EQ(read.size(), 1024u);
  EXPECT_EQ(read.back(), (TUserBookmark{"b1024", 1024, 10240}));
}

// In each case the count bounds the read. A missing or negative count reads as no entries, and a
// missing NoteId or LastTopRow reads as 0.
TEST(UserBookmarks, ReadsTheNamedEntriesUpToTheCount) {
  const struct {
    const char *Name;
    std::map<std::string, std::string> Values;
    std::vector<TUserBookmark> Expected;
  } cases[] = {
      {"round trip",
       {{"Bookmarks.Count", "2"},
        {"Bookmarks.Name.1", "A"},
        {"Bookmarks.NoteId.1", "5"},
        {"Bookmarks.LastTopRow.1", "10"},
        {"Bookmarks.Name.2", "B"},
        {"Bookmarks.NoteId.2", "6"},
        {"Bookmarks.LastTopRow.2", "20"}},
       {{"A", 5, 10}, {"B", 6, 20}}},
      {"no count", {{"Bookmarks.Name.1", "A"}}, {}},
      {"negative count", {{"Bookmarks.Count", "-3"}, {"Bookmarks.Name.1", "A"}}, {}},
      {"entries above the count stay",
       {{"Bookmarks.Count", "1"}, {"Bookmarks.Name.1", "A"}, {"Bookmarks.Name.2", "B"}},
       {{"A", 0, 0}}},
      {"an entry without a name is passed over",
       {{"Bookmarks.Count", "3"},
        {"Bookmarks.NoteId.1", "5"},
        {"Bookmarks.Name.2", "B"},
        {"Bookmarks.Name.3", "C"},
        {"Bookmarks.NoteId.3", "8"}},
       {{"B", 0, 0}, {"C", 8, 0}}},
      {"an empty name is a name", {{"Bookmarks.Count", "1"}, {"Bookmarks.Name.1", ""}}, {{"", 0, 0}}},
  };
  for (const auto &c : cases) {
    // Each case gets a fresh section, so no values carry over from the case before.
    TMemorySection s;
    s.Values = c.Values;
    EXPECT_EQ(ReadUserBookmarks(s), c.Expected) << c.Name;
  }
}

} // namespace
