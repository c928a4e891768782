// The page text search window: finding, finding next, the two warnings, the regex check,
// one window at most, and the plain-text pane's find.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/uEB_eSearchForm.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

TEST(PageSearch, FindFindNextAndTheWarnings) {
  TShellWorld w;
  auto form = w.MakeForm();
  form->MMButton17Click();
  TeSearchForm *s = eSearchForm();
  ASSERT_NE(s, nullptr);
  form->MMButton17Click();
  EXPECT_EQ(eSearchForm(), s) << "one window at most";
  EXPECT_EQ(s->windowTitle(), "Page Text Search");
  EXPECT_FALSE(s->search_incase->isChecked());
  EXPECT_TRUE(s->search_wholewords->isChecked());
  EXPECT_FALSE(s->Button1->isEnabled());
  EXPECT_FALSE(s->MMButton1->isEnabled());

  s->UserSearch->setText("basil");
  EXPECT_TRUE(s->Button1->isEnabled());
  EXPECT_FALSE(s->MMButton1->isEnabled());
  w.Pane->FindResults = {true, true, false, false};
  s->Button1Click();
  EXPECT_TRUE(s->MMButton1->isEnabled());
  s->Button1Click();
  EXPECT_EQ(s->Finds, 2);
  s->Button1Click(); // past the last hit
  s->Button1Click(); // starts at the top again, finds nothing
  ASSERT_EQ(w.Pane->Finds.size(), 4u);
  EXPECT_TRUE(w.Pane->Finds[0].FromStart);
  EXPECT_FALSE(w.Pane->Finds[1].FromStart);
  EXPECT_FALSE(w.Pane->Finds[2].FromStart);
  EXPECT_TRUE(w.Pane->Finds[3].FromStart);
  EXPECT_TRUE(w.Pane->Finds[0].WholeWords);
  EXPECT_FALSE(w.Pane->Finds[0].MatchCase);
  ASSERT_EQ(w.Messages.size(), 2u);
  EXPECT_EQ(w.Messages[0].Text, SNoMoreResults);
  EXPECT_EQ(w.Messages[1].Text, SNoResults);
  EXPECT_EQ(w.Messages[0].Kind, 0);

  w.Messages.clear();
  s->UserSearch->setText("regex:(unclosed");
  s->Button1Click();
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Text, SRegexSyntaxError);
  EXPECT_EQ(w.Pane->Finds.size(), 4u) << "no search after a syntax error";
  s->UserSearch->setText("regex:fox regex:");
  w.Pane->FindResults = {true};
  s->Button1Click();
  EXPECT_EQ(w.Pane->Finds.back().Text, "fox ") << "searched as plain text without the prefixes";

  QTest::keyClick(s->UserSearch, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(eSearchForm(), nullptr);
}

TEST(PageSearch, PlainTextPaneFindsWordsAndCase) {
  QWidget parent;
  TPlainTextPane pane(&parent);
  pane.LoadBody("", bfPlainRvf);
  static_cast<QPlainTextEdit *>(pane.Widget())->setPlainText("Basil, basilisk and BASIL.");
  EXPECT_TRUE(pane.FindText("basil", false, true, true));
  EXPECT_TRUE(pane.FindText("basil", false, true, false));
  EXPECT_FALSE(pane.FindText("basil", false, true, false)) << "basilisk is no whole word";
  EXPECT_TRUE(pane.FindText("basil", true, false, true)) << "inside basilisk";
  EXPECT_FALSE(pane.FindText("basil", true, false, false)) << "the others differ in case";
  int length = 0;
  EXPECT_EQ(TestRegexSyntax(length, "qu.ck", "\"The quick brown fox jumped\" over the lazy dog."), 6);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(TestRegexSyntax(length, "(", "x"), -1);
}

} // namespace
