// Tests of the string list: sorting and duplicates, case, objects, names and values, and its text
// and comma forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

namespace {

// Copies the strings in index order, so a whole list can be compared against an expected vector in
// one check.
std::vector<std::string> Items(const TStringList &l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

// Returns the EListError message, or "no exception" so that a missing throw shows up as a
// mismatched string; any other exception propagates.
template <class Fn>
std::string ListErrorOf(Fn fn) {
  try {
    fn();
  } catch (const EListError &e) {
    return e.Message();
  }
  return "no exception";
}

} // namespace

TEST(StringList, SortedListInsertsInOrderAndFinds) {
  TStringList l;
  l.SetSorted(true);
  // Add on a sorted list returns the index where the string landed: "Apple" goes before "pear",
  // and "banana" takes index 1 and pushes "fig" to 2.
  EXPECT_EQ(l.Add("pear"), 0);
  EXPECT_EQ(l.Add("Apple"), 0);
  EXPECT_EQ(l.Add("fig"), 1);
  EXPECT_EQ(l.Add("banana"), 1);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));

  int index = -1;
  EXPECT_TRUE(l.Find("APPLE", index)); // case-insensitive by default
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(l.Find("cherry", index));
  // A failed Find still sets the index to the insertion point: "cherry" falls between "banana" (1)
  // and "fig" (2), and "zzz" falls past the end at Count, 4.
  EXPECT_EQ(index, 2); // where it would go
  EXPECT_FALSE(l.Find("zzz", index));
  EXPECT_EQ(index, 4);
  // IndexOf on a sorted list ignores case too.
  EXPECT_EQ(l.IndexOf("Fig"), 2);
  EXPECT_EQ(l.IndexOf("kiwi"), -1);

  // Making an unsorted list sorted sorts it; letters of the system page compare without case.
  TStringList u;
  for (const char *s : {"\xC9t\xE9", "zeta",
                        "\xE9"
                        "cole",
                        "Alpha"})
    u.Add(s);
  // Turning sorting on reorders the items already there: the two starting with non-ASCII bytes
  // follow the ASCII ones.
  u.SetSorted(true);
  EXPECT_EQ(Items(u), (std::vector<std::string>{"Alpha", "zeta",
                                                "\xE9"
                                                "cole",
                                                "\xC9t\xE9"}));
  // A differently cased spelling of a non-ASCII item still finds index 2.
  EXPECT_EQ(u.IndexOf("\xC9"
                      "COLE"),
            2);
}

TEST(StringList, DuplicatesRules) {
  TStringList l;
  l.SetSorted(true);
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(l.Add("B"), 1); // dupIgnore: the existing index, nothing added
  EXPECT_EQ(l.Count(), 2);

  l.SetDuplicates(TDuplicates::dupError);
  // "A" matches "a" because comparison ignores case; the refused Add leaves Count at 2.
  EXPECT_EQ(ListErrorOf([&] { l.Add("A"); }), "String list does not allow duplicates");
  EXPECT_EQ(l.Count(), 2);

  l.SetDuplicates(TDuplicates::dupAccept);
  l.Add("b");
  l.Add("a");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "a", "b", "b"}));
  int index = -1;
  // With dupAccept the equal items sit side by side, and Find returns the first of them, 2 rather
  // than 3.
  EXPECT_TRUE(l.Find("b", index));
  EXPECT_EQ(index, 2); // the first of equal items

  // Duplicates rules apply to sorted lists only.
  TStringList u;
  u.SetDuplicates(TDuplicates::dupError);
  u.Add("x");
  // The unsorted list appends the duplicate at index 1 despite dupError.
  EXPECT_EQ(u.Add("x"), 1);
}

TEST(StringList, CaseSensitiveComparesBytes) {
  TStringList l;
  l.SetCaseSensitive(true);
  // Case sensitivity is set before sorting, so byte order puts "B" (0x42) before "a" (0x61).
  l.SetSorted(true);
  l.Add("b");
  l.Add("B");
  l.Add("a");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"B", "a", "b"}));
  // An exact byte match is needed, so "A" is not found.
  EXPECT_EQ(l.IndexOf("A"), -1);
  l.SetCaseSensitive(false); // re-sorts
  int index;
  EXPECT_TRUE(l.Find("A", index));
  // After the case-insensitive re-sort, "a" comes before "b" and "B".
  EXPECT_EQ(l.Strings(0), "a");
}

TEST(StringList, SortedListRefusesPositionalChangesAndIndexesAreChecked) {
  TStringList l;
  l.SetSorted(true);
  l.Add("a");
  l.Add("c");
  const std::string sorted = "Operation not allowed on sorted string list";
  // Each positional change throws on a sorted list and changes nothing.
  EXPECT_EQ(ListErrorOf([&] { l.Insert(0, "z"); }), sorted);
  EXPECT_EQ(ListErrorOf([&] { l.SetStrings(0, "z"); }), sorted);
  EXPECT_EQ(ListErrorOf([&] { l.Move(0, 1); }), sorted);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "c"})); // nothing lost

  // Index checks cover reads, deletes and objects alike, and the message carries the bad index.
  EXPECT_EQ(ListErrorOf([&] { l.Strings(2); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { l.Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { l.Objects(5); }), "List index out of bounds (5)");

  TStringList u;
  u.Add("a");
  u.Insert(1, "b"); // at Count is allowed
  // Count is 2, so 3 is one past the allowed insert position.
  EXPECT_EQ(ListErrorOf([&] { u.Insert(3, "x"); }), "List index out of bounds (3)");
  u.Insert(0, "c");
  // Starting from c,a,b, Move takes "c" from index 0 and reinserts it at index 2, giving a,b,c.
  u.Move(0, 2);
  EXPECT_EQ(Items(u), (std::vector<std::string>{"a", "b", "c"}));
  u.Exchange(0, 2);
  EXPECT_EQ(Items(u), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(StringList, ObjectsTravelWithTheirStrings) {
  int x = 0, y = 0;
  TStringList l;
  l.SetSorted(true);
  // Sorting places "x" before "y", and each object pointer moves with its string.
  l.AddObject("y", &y);
  l.AddObject("x", &x);
  EXPECT_EQ(l.Objects(0), &x);
  EXPECT_EQ(l.IndexOfObject(&y), 1);
  // After deleting index 0, "y" and &y shift to index 0, and &x is no longer found.
  l.Delete(0);
  EXPECT_EQ(l.Objects(0), &y);
  EXPECT_EQ(l.IndexOfObject(&x), -1);
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  // The trailing CRLF adds no empty item, so there are four lines.
  l.SetText("Width=10\r\nname=first=second\r\nplain\r\nEmpty=\r\n");
  EXPECT_EQ(l.Names(0), "Width");
  // The name ends at the first '=', so later '=' signs stay in the value.
  EXPECT_EQ(l.ValueFromIndex(1), "first=second");
  // A line without '=' has an empty name and an empty value.
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  // Lookup by name ignores case; a missing name gives "".
  EXPECT_EQ(l.Values("WIDTH"), "10");
  EXPECT_EQ(l.Values("plain"), "");
  // "Empty=" still has a name, so it is found at index 3.
  EXPECT_EQ(l.IndexOfName("empty"), 3);

  l.SetValues("width", "20"); // replaces in place
  EXPECT_EQ(l.Strings(0), "width=20");
  l.SetValues("Height", "5"); // appends
  EXPECT_EQ(l.Strings(4), "Height=5");
  l.SetValues("NAME", ""); // an empty value deletes
  EXPECT_EQ(l.IndexOfName("name"), -1);
  // Appending "Height" made 5 items and deleting "name" brings the count back to 4.
  EXPECT_EQ(l.Count(), 4);

  TStringList s;
  s.SetSorted(true);
  // On a sorted list a new name is inserted in order, and an existing name has its value replaced
  // instead of being added twice.
  s.SetValues("b", "1");
  s.SetValues("a", "2");
  s.SetValues("b", "3");
  EXPECT_EQ(Items(s), (std::vector<std::string>{"a=2", "b=3"}));
}

TEST(StringList, TextJoinsWithCrLfAndSplitsOnAnyLineEnd) {
  // CR, LF and CRLF each end an item, but "\n\r" is two separate ends and yields an empty item. A
  // lone CRLF gives one empty item, and empty text gives none.
  const std::pair<const char *, std::vector<std::string>> table[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
      {"one", {"one"}},
  };
  for (const auto &[text, items] : table) {
    TStringList l;
    l.SetText(text);
    EXPECT_EQ(Items(l), items) << text;
  }
  TStringList l;
  l.SetText("x\ny");
  // Every item, the last included, ends with CRLF.
  EXPECT_EQ(l.Text(), "x\r\ny\r\n");
  l.SetText(std::string("n\0ul\n", 5)); // NUL is an ordinary byte
  EXPECT_EQ(l.Strings(0), std::string("n\0ul", 4));
}

TEST(StringList, CommaTextQuotesAndRoundTrips) {
  // Items holding blanks, commas, quotes or tabs are quoted, with inner quotes doubled. A lone
  // empty item is written as "" while an empty item between others is left bare, and parsing each
  // text gives back the items.
  const std::pair<std::vector<std::string>, const char *> table[] = {
      {{"a", "b"}, "a,b"},
      {{"two words", "x"}, "\"two words\",x"},
      {{"comma,inside"}, "\"comma,inside\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const auto &[items, text] : table) {
    TStringList l;
    for (const auto &s : items) l.Add(s);
    EXPECT_EQ(l.CommaText(), text);
    TStringList back;
    back.SetCommaText(text);
    EXPECT_EQ(Items(back), items) << text;
  }
  // Parsing is looser than writing: blanks around items are dropped, a trailing comma adds no
  // item, and text after a closing quote starts a new item.
  const std::pair<const char *, std::vector<std::string>> parse[] = {
      {"a b", {"a", "b"}}, // unquoted items end at blanks
      {"  a ,  b  ", {"a", "b"}},
      {"\"open", {"open"}}, // an unclosed quote takes the rest
      {"a,", {"a"}},
      {"\"q\"x", {"q", "x"}},
  };
  for (const auto &[text, items] : parse) {
    TStringList l;
    l.SetCommaText(text);
    EXPECT_EQ(Items(l), items) << text;
  }
  TStringList nul;
  nul.SetCommaText(std::string("a\0b", 3)); // a NUL separates like a blank, never stalls
  EXPECT_EQ(Items(nul), (std::vector<std::string>{"a", "b"}));
}

TEST(StringList, StreamsHoldTheText) {
  TStringList l;
  l.Add("first");
  l.Add("second");
  TMemoryStream s;
  // Saving leaves the position after the text, hence the rewind before loading.
  l.SaveToStream(s);
  s.SetPosition(0);
  TStringList back;
  back.Add("old");
  // Loading replaces the list's contents, so "old" is gone.
  back.LoadFromStream(s);
  EXPECT_EQ(Items(back), (std::vector<std::string>{"first", "second"}));
}
