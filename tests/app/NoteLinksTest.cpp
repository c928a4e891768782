// Note links without a window: their kind, splitting into id or title and checkpoint, note ids,
// title matching and the hint a hyperlink shows.
#include <gtest/gtest.h>

#include <map>

#include "app/NoteLinks.h"
#include "platform/rtl/CodePage.h"
#include "tests/support/SystemCodePage.h"

namespace {

TEST(NoteLinks, Kind) {
  const struct {
    std::u16string Text;
    TNoteLinkKind Kind;
  } cases[] = {
      {u"folimark://id.5", TNoteLinkKind::Id},
      {u"FOLIMARK://ID.5", TNoteLinkKind::Id},
      {u"Folimark://Go.Pears", TNoteLinkKind::Title},
      {u"folimar\u212A://go.x", TNoteLinkKind::Title}, // the Kelvin sign folds to k
      {u"fo\u0130imark://id.5", TNoteLinkKind::None},  // a dotted capital I does not fold to i
      {u"folimark://id", TNoteLinkKind::None},
      {u" folimark://id.5", TNoteLinkKind::None}, // the caller trims
      {u"http://folimark://id.5", TNoteLinkKind::None},
      {u"", TNoteLinkKind::None},
  };
  for (const auto &c : cases) EXPECT_EQ(NoteLinkKind(c.Text), c.Kind) << std::string(c.Text.begin(), c.Text.end());
}

TEST(NoteLinks, Split) {
  const struct {
    std::u16string Text;
    TNoteLinkKind Kind;
    std::u16string Name, Checkpoint;
  } cases[] = {
      {u"folimark://id.12", TNoteLinkKind::Id, u"12", u""},
      {u"folimark://id.12#intro", TNoteLinkKind::Id, u"12", u"intro"},
      {u"folimark://go.Pears#a#b", TNoteLinkKind::Title, u"Pears", u"a#b"}, // at the first "#"
      {u"folimark://go.#top", TNoteLinkKind::Title, u"", u"top"},
      {u"folimark://go.Pears#", TNoteLinkKind::Title, u"Pears", u""},
      // The prefix goes wherever it stands, in any case; what the removal joins stays.
      {u"folimark://go.A FOLIMARK://GO.B", TNoteLinkKind::Title, u"A B", u""},
      {u"folimarfolimark://id.k://id.5#x", TNoteLinkKind::Id, u"folimark://id.5", u"x"},
      {u"folimark://id.folimark://id.", TNoteLinkKind::Id, u"", u""},
      // Only the kind's own prefix is removed.
      {u"folimark://id.folimark://go.3", TNoteLinkKind::Id, u"folimark://go.3", u""},
  };
  for (const auto &c : cases) {
    const TNoteLinkParts p = SplitNoteLink(c.Text, c.Kind);
    EXPECT_EQ(p.Name, c.Name) << std::string(c.Text.begin(), c.Text.end());
    EXPECT_EQ(p.Checkpoint, c.Checkpoint) << std::string(c.Text.begin(), c.Text.end());
  }
}

TEST(NoteLinks, NoteIds) {
  const struct {
    std::u16string Text;
    int32_t Id;
  } cases[] = {
      {u"12", 12},
      {u" 12", 12},
      {u"12 ", 12},
      {u"\t12\n", 12},
      {u"\v12\f", 12},
      {u"+12", 12},
      {u"-7", -7},
      {u" -7 ", -7},
      {u"-0", 0},
      {u"012", 12},
      {u"00000000000000000000012", 12},
      {u"2147483647", 2147483647},
      {u"-2147483648", -2147483647 - 1},
      {u"2147483648", -1},
      {u"99999999999999999999", -1},
      {u"", -1},
      {u" ", -1},
      {u"+", -1},
      {u"-", -1},
      {u"- 1", -1},
      {u"+-1", -1},
      {u"1 2", -1},
      {u"0x12", -1},
      {u"1e3", -1},
      {u"1.0", -1},
      {u"1,000", -1},
      {u"12abc", -1},
      {u"\u00A012", -1},
      {u"\u3000"
       u"12",
       -1},
      {u"\uFF11\uFF12", -1},
      {u"\u001C12", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(LinkNoteId(c.Text), c.Id) << std::string(c.Text.begin(), c.Text.end());
}

TEST(NoteLinks, Trim) {
  EXPECT_EQ(TrimLinkText(u" \t\r\n\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x y\v\f "), u"x y");
  // Zero-width characters are no white space.
  EXPECT_EQ(TrimLinkText(u"\u180E\u200B\uFEFFx"), u"\u180E\u200B\uFEFFx");
  EXPECT_EQ(TrimLinkText(u"   "), u"");
}

TEST(NoteLinks, TitlesMatchAfterTheCodePageWithoutCaseOfAToZ) {
  const TSystemPage page(1252);
  EXPECT_EQ(NoteTitleKey(u"PEARS and Apples"), u"pears and apples");
  EXPECT_EQ(NoteTitleKey(u"\u00C4PFEL"), u"\u00C4pfel") << "only A to Z fold";
  // A character the code page lacks reads as the code page's default character.
  EXPECT_EQ(NoteTitleKey(u"\u4E2D"), NoteTitleKey(u"?"));
}

TEST(NoteLinks, Hints) {
  const std::map<int32_t, std::u16string> titles{{5, u"Pears"}};
  const auto titleOf = [&](int32_t Id) {
    const auto it = titles.find(Id);
    return it == titles.end() ? std::u16string() : it->second;
  };
  const struct {
    std::u16string Hint, Target, Expected;
  } cases[] = {
      {u"", u"http://x.org", u"Left Click to launch \r\nhttp://x.org|Left Click to launch: http://x.org"},
      {u"Look", u"http://x.org", u"Look Left Click to launch \r\nhttp://x.org|Left Click to launch: http://x.org"},
      {u"", u"folimark://id.5", u"Left Click to launch \r\nPears|Left Click to launch: Pears"},
      {u"", u" folimark://id.5#top ", u"Left Click to launch \r\nPears (top)|Left Click to launch: Pears (top)"},
      {u"", u"folimark://id.9", u"Left Click to launch this hyperlink|Left Click to launch: "},
      {u"", u"folimark://id.x#c", u"Left Click to launch \r\n (c)|Left Click to launch:  (c)"},
      {u"", u"", u"Left Click to launch this hyperlink|Left Click to launch: "},
      // Other targets are shown as they stand, blanks included.
      {u"", u" www.x.org", u"Left Click to launch \r\n www.x.org|Left Click to launch:  www.x.org"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NoteLinkHint(c.Hint, c.Target, titleOf), c.Expected) << std::string(c.Target.begin(), c.Target.end());
}

} // namespace
