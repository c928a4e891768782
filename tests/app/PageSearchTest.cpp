// The page text search window: finding, finding next, the two warnings, the regex check,
// one window at most; the panes' find with every option, and the window over the note view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/ViewerNoteView.h"
#include "app/uEB_eSearchForm.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/ViewerBodies.h"

namespace {

using namespace shelltest;

// The fake pane in TShellWorld records each FindText call in Finds and answers from the
// FindResults queue, and every message box lands in w.Messages. The assertions therefore check
// what the window asked the pane for and which warnings it raised, not real text.
TEST(PageSearch, FindFindNextAndTheWarnings) {
  TShellWorld w;
  auto form = w.MakeForm();
  // MMButton17Click opens the search window and eSearchForm() returns it; the second click must
  // hand back the same pointer rather than open another window.
  form->MMButton17Click();
  TeSearchForm *s = eSearchForm();
  ASSERT_NE(s, nullptr);
  form->MMButton17Click();
  EXPECT_EQ(eSearchForm(), s) << "one window at most";
  EXPECT_EQ(s->windowTitle(), "Page Text Search");
  EXPECT_FALSE(s->search_incase->isChecked());
  EXPECT_TRUE(s->search_wholewords->isChecked());
  // With an empty query both buttons start disabled. Typing enables Button1 only; MMButton1 is
  // enabled only after a first search has run.
  EXPECT_FALSE(s->Button1->isEnabled());
  EXPECT_FALSE(s->MMButton1->isEnabled());

  s->UserSearch->setText("basil");
  EXPECT_TRUE(s->Button1->isEnabled());
  EXPECT_FALSE(s->MMButton1->isEnabled());
  // Trace of the four clicks: the first searches FromStart and hits, and the second continues and
  // hits (Finds becomes 2). The third continues, misses and warns SNoMoreResults. The fourth
  // starts from the top again, misses and warns SNoResults. That gives the FromStart pattern true,
  // false, false, true and the two messages in that order.
  w.Pane->FindResults = {true, true, false, false};
  s->Button1Click();
  EXPECT_TRUE(s->MMButton1->isEnabled());
  s->Button1Click();
  EXPECT_EQ(s->Finds, 2);
  s->Button1Click(); // past the last hit
  s->Button1Click(); // starts at the top again, finds nothing
  ASSERT_EQ(w.Pane->Finds.size(), 4u);
  EXPECT_TRUE(w.Pane->Finds[0].Options.FromStart);
  EXPECT_FALSE(w.Pane->Finds[1].Options.FromStart);
  EXPECT_FALSE(w.Pane->Finds[2].Options.FromStart);
  EXPECT_TRUE(w.Pane->Finds[3].Options.FromStart);
  // The first search carries the window's defaults: whole words, any case, no regular expression,
  // downwards.
  EXPECT_TRUE(w.Pane->Finds[0].Options.WholeWords);
  EXPECT_FALSE(w.Pane->Finds[0].Options.MatchCase);
  EXPECT_FALSE(w.Pane->Finds[0].Options.RegExpr);
  EXPECT_TRUE(w.Pane->Finds[0].Options.Down);
  ASSERT_EQ(w.Messages.size(), 2u);
  EXPECT_EQ(w.Messages[0].Text, SNoMoreResults);
  EXPECT_EQ(w.Messages[1].Text, SNoResults);
  EXPECT_EQ(w.Messages[0].Kind, 0);

  w.Messages.clear();
  // A "regex:" query that does not compile is rejected before the pane is asked. Only
  // SRegexSyntaxError is shown and the pane's Finds stays at four.
  s->UserSearch->setText("regex:(unclosed");
  s->Button1Click();
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Text, SRegexSyntaxError);
  EXPECT_EQ(w.Pane->Finds.size(), 4u) << "no search after a syntax error";
  // Both "regex:" prefixes are removed, leaving "f.x " with its space. The options follow the
  // check boxes just changed: match case on, whole words off.
  s->UserSearch->setText("regex:f.x regex:");
  s->search_incase->setChecked(true);
  s->search_wholewords->setChecked(false);
  w.Pane->FindResults = {true};
  s->Button1Click();
  EXPECT_EQ(w.Pane->Finds.back().Text, "f.x ") << "searched without the prefixes";
  EXPECT_TRUE(w.Pane->Finds.back().Options.RegExpr);
  EXPECT_TRUE(w.Pane->Finds.back().Options.MatchCase);
  EXPECT_FALSE(w.Pane->Finds.back().Options.WholeWords);

  // Escape in the query box closes the window; processing the pending events lets it go away,
  // after which eSearchForm() is null.
  QTest::keyClick(s->UserSearch, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(eSearchForm(), nullptr);
}

// A note view body of these lines, one paragraph each.
std::string ViewerBody(const std::vector<std::string> &Lines) {
  // The note view is built with no parent and filled with one raw text paragraph per line.
  // TakeViewerBody turns it into body bytes, which the fixture below loads back as bfPlainRvf.
  TViewerNoteView source(nullptr);
  TRichPaneRVData &d = source.Viewer().RVData();
  for (const std::string &l : Lines) d.AddTextRaw(l, 0, {}, 0);
  return TakeViewerBody(source);
}

// Parent is declared before Pane because the pane is built on it, so the parent exists first and
// is destroyed last.
struct TShownViewer {
  QWidget Parent;
  TViewerNoteView Pane{&Parent};
  explicit TShownViewer(const std::vector<std::string> &Lines) {
    // The parent is shown at 300 by 120 and events are processed before loading, so the view has
    // real geometry for layout and scrolling.
    Parent.resize(300, 120);
    Pane.Widget()->setGeometry(0, 0, 300, 120);
    Parent.show();
    QApplication::processEvents();
    EXPECT_TRUE(Pane.LoadBody(ViewerBody(Lines), bfPlainRvf));
  }
  // FindText selects what it finds, so the selection text is how the tests read which match was
  // hit.
  QString Selected() { return QString::fromStdString(Pane.Viewer().GetSelText()); }
};

TEST(PageSearch, NoteViewFindsWordsAndCase) {
  TShownViewer v({"Basil, basilisk and BASIL."});
  TViewerNoteView &pane = v.Pane;
  const auto opts = [](bool MatchCase, bool WholeWords, bool FromStart) {
    TFindOptions o;
    o.MatchCase = MatchCase;
    o.WholeWords = WholeWords;
    o.FromStart = FromStart;
    return o;
  };
  // Trace over "Basil, basilisk and BASIL.": whole words and any case from the start hits "Basil".
  // Continuing hits "BASIL", then nothing. With match case and no whole words, "basil" is found
  // inside "basilisk" and nowhere after it.
  EXPECT_TRUE(pane.FindText("basil", opts(false, true, true)));
  EXPECT_TRUE(pane.FindText("basil", opts(false, true, false)));
  EXPECT_FALSE(pane.FindText("basil", opts(false, true, false))) << "basilisk is no whole word";
  EXPECT_TRUE(pane.FindText("basil", opts(true, false, true))) << "inside basilisk";
  EXPECT_FALSE(pane.FindText("basil", opts(true, false, false))) << "the others differ in case";
  // A case-insensitive expression from the start selects the whole "basilisk". "(" does not
  // compile and returns false.
  TFindOptions re = opts(false, false, true);
  re.RegExpr = true;
  EXPECT_TRUE(pane.FindText("bas[a-z]+k", re));
  EXPECT_EQ(v.Selected(), "basilisk");
  EXPECT_FALSE(pane.FindText("(", re)) << "an expression that does not compile finds nothing";
  // Down false with FromStart starts at the end and moves up, so "BASIL" is found first. A
  // downward search continuing from there finds no "Basil" after it.
  TFindOptions up = opts(true, false, true);
  up.Down = false;
  EXPECT_TRUE(pane.FindText("BASIL", up));
  EXPECT_FALSE(pane.FindText("Basil", opts(true, false, false))) << "nothing after the last line's word";
  int length = 0;
  // The result is a 1-based position, with the match length in length: "quick" begins at index 5
  // of the string (after the quote and "The "), so 6 is returned with length 5. -1 means the
  // expression does not compile and 0 means no match.
  EXPECT_EQ(TestRegexSyntax(length, "qu.ck", "\"The quick brown fox jumped\" over the lazy dog."), 6);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(TestRegexSyntax(length, "(", "x"), -1);
  EXPECT_EQ(TestRegexSyntax(length, "z+", "abc"), 0);
}

TEST(PageSearch, NoteViewFindsWithEveryOption) {
  // Each step continues from the previous selection unless FromStart is set. The upward regex
  // steps with match case go "fix", "fax", the "fox" of "foxes", then the first line's "fox", then
  // nothing. "FOX" on the second line is skipped because its case differs.
  TShownViewer v({"Alpha fox and foxes", "beta FOX", "gamma fax fix"});
  struct TStep {
    const char *Text;
    bool MatchCase, WholeWords, RegExpr, Down, FromStart;
    bool Found;
    const char *Selected;
  };
  const TStep steps[] = {
      {"fox", false, true, false, true, true, true, "fox"},
      {"fox", false, true, false, true, false, true, "FOX"}, // skips "foxes"
      {"fox", false, true, false, true, false, false, ""},
      {"fox", true, false, false, true, true, true, "fox"},
      {"fox", true, false, false, true, false, true, "fox"}, // inside "foxes"
      {"fox", true, false, false, true, false, false, ""},
      {"f[aeiou]x", false, true, true, true, true, true, "fox"},
      {"f[aeiou]x", true, false, true, false, true, true, "fix"}, // upwards from the end
      {"f[aeiou]x", true, false, true, false, false, true, "fax"},
      {"f[aeiou]x", true, false, true, false, false, true, "fox"}, // "foxes"
      {"f[aeiou]x", true, false, true, false, false, true, "fox"}, // the first line's word
      {"f[aeiou]x", true, false, true, false, false, false, ""},
      {"(unclosed", false, false, true, true, true, false, ""},
  };
  for (const TStep &s : steps) {
    // The trace labels any failure with the query, the direction and whether it started from the
    // start.
    SCOPED_TRACE(std::string(s.Text) + (s.Down ? " down" : " up") + (s.FromStart ? " from start" : ""));
    TFindOptions o;
    o.MatchCase = s.MatchCase;
    o.WholeWords = s.WholeWords;
    o.RegExpr = s.RegExpr;
    o.Down = s.Down;
    o.FromStart = s.FromStart;
    EXPECT_EQ(v.Pane.FindText(s.Text, o), s.Found);
    // The selection is compared only on a hit, because a miss leaves the previous selection in
    // place.
    if (s.Found) EXPECT_EQ(v.Selected(), s.Selected);
  }
}

TEST(PageSearch, WindowOverTheNoteViewSelectsAndScrollsToTheFind) {
  TShellWorld w;
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) lines.push_back("filler line " + std::to_string(i));
  lines[45] = "the quick Brown fox";
  lines[52] = "a brown bear";
  TShownViewer v(lines);
  ASSERT_EQ(v.Pane.VPos(), 0);
  // The second argument gives the window the note view it searches, in place of the shell's own
  // pane.
  auto *s = new TeSearchForm(nullptr, [&] { return static_cast<INoteView *>(&v.Pane); });
  s->show();
  // Whole words and any case stay on by default, so "br.wn" matches "Brown" first and then
  // "brown". VPos must not move back between the two.
  s->UserSearch->setText("regex:br.wn");
  s->Button1Click();
  EXPECT_EQ(v.Selected(), "Brown");
  EXPECT_GT(v.Pane.VPos(), 0) << "the find is scrolled into view";
  const int firstPos = v.Pane.VPos();
  s->Button1Click();
  EXPECT_EQ(v.Selected(), "brown");
  EXPECT_GE(v.Pane.VPos(), firstPos);
  EXPECT_EQ(s->Finds, 2);
  EXPECT_TRUE(w.Messages.empty());
  // A third click finds nothing more. A new, case-matched "BROWN" then finds nothing at all, which
  // gives the second, different warning.
  s->Button1Click();
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Text, SNoMoreResults);
  s->search_incase->setChecked(true);
  s->UserSearch->setText("BROWN");
  s->Button1Click();
  ASSERT_EQ(w.Messages.size(), 2u);
  EXPECT_EQ(w.Messages[1].Text, SNoResults);
  // Closing the window and processing events clears the single-instance pointer.
  s->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(eSearchForm(), nullptr);
}

} // namespace

namespace {

TEST(PageSearch, WindowFindsTextInsideTheTableCellsOfTheSample) {
  // The sample's planting plan: a paragraph, a table, a paragraph. With the window's own
  // defaults (whole words, any case) the finds walk through the cells in reading order and
  // on to the text behind the table.
  TShellWorld w;
  QWidget parent;
  TViewerNoteView pane(&parent);
  parent.resize(400, 150);
  pane.Widget()->setGeometry(0, 0, 400, 150);
  parent.show();
  QApplication::processEvents();
  // The sample file is read from the source tree at FM_SOURCE_DIR and must load as bfPlainRvf.
  ASSERT_TRUE(pane.LoadBody(plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf"), bfPlainRvf));
  auto *s = new TeSearchForm(nullptr, [&] { return static_cast<INoteView *>(&pane); });
  s->show();
  const struct {
    const char *Text;
    std::vector<const char *> Finds; // then "No more results found"
  } cases[] = {
      {"peas", {"Peas"}},
      {"Radish", {"Radish"}},
      {"weeks", {"weeks", "weeks"}},
      {"tomatoes", {"Tomatoes", "tomatoes", "tomatoes"}},
      {"bed", {"Bed", "bed", "bed"}},
      {"carrots", {}},
  };
  // Each case sets a new query, clears the messages and clicks once per expected find, checking
  // the selection after each. One more click must then warn SNoMoreResults, or SNoResults when no
  // find was expected, as for "carrots".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    s->UserSearch->setText(c.Text);
    w.Messages.clear();
    for (const char *f : c.Finds) {
      s->Button1Click();
      EXPECT_EQ(QString::fromStdString(pane.Viewer().GetSelText()), QString(f));
    }
    s->Button1Click();
    ASSERT_EQ(w.Messages.size(), 1u);
    EXPECT_EQ(w.Messages[0].Text, c.Finds.empty() ? SNoResults : SNoMoreResults);
  }
  s->close();
  QCoreApplication::processEvents();
}

} // namespace
