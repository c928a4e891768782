// The publication search in the main window: the Search tab's command, the results list, going
// to a result, the caption and its hint, the search switch and a later start's hand-over, the
// timer, and the underlines in the real note view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include "app/Compress_Zip.h"
#include "app/PublicationSearch.h"
#include "app/PublicationWriter.h"
#include "app/ViewerNoteView.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/CodePage.h"
#include "search/PhraseSearchQuery.h"
#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/PubTestSupport.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/EngineRunning.h"
#include "tests/support/SystemCodePage.h"

namespace {

using namespace shelltest;

const std::string Pets = R"(
version = 4.0
first-note = 1
)" + Options + R"(
[note]
level = 0
id = 1
title = Start
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi nothing here\\par}
[note]
level = 0
id = 2
title = Cats
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi The cat sat. Cat! A cat again.\\par}
[note]
level = 0
id = 3
title = A cat map
type = map
[note]
level = 0
id = 4
title = Dogs
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi The dog and the cat.\\par}
)";

std::unique_ptr<TMainReaderForm> SampleForm(TShellWorld &W, const QStringList &More = {}) {
  TReaderEnvironment env;
  env.Paths = W.Paths;
  env.Arguments = QStringList{FM_SAMPLE_PUB} + More;
  auto form = std::make_unique<TMainReaderForm>(env); // the real note view
  form->resize(900, 600);
  form->show();
  ProcessEvents();
  return form;
}

void Search(TMainReaderForm &F, const QString &Text) {
  F.Navigator->setCurrentIndex(2);
  F.cbAdvSearchFor->setText(Text);
  QTest::mouseClick(F.btnSearch, Qt::LeftButton);
  ProcessEvents();
}

QStringList Rows(TMainReaderForm &F, const QModelIndex &Parent = {}) {
  QStringList l;
  const QAbstractItemModel *m = F.vstSearch->model();
  for (int i = 0; i < m->rowCount(Parent); ++i) l << m->index(i, 1, Parent).data().toString();
  return l;
}

QString SelectedText(TMainReaderForm &F) {
  auto *v = dynamic_cast<TViewerNoteView *>(F.NoteView());
  return v ? QString::fromStdString(v->Viewer().GetSelText()) : QString("<no viewer>");
}

TEST(PublicationSearch, SampleSearchListsNotesAndLandsOnTheWord) {
  TShellWorld w;
  auto form = SampleForm(w);
  Search(*form, "garden");
  // Each note holds the word once as a whole word (the guide's "gardening" is no hit), so the
  // notes keep their tree order.
  EXPECT_EQ(Rows(*form), (QStringList{"Welcome", "Soil", "Garden calendar", "Finding your way"}));
  EXPECT_EQ(form->Panel5->text(), "4 results.");
  EXPECT_TRUE(form->Panel5->toolTip().startsWith("4 results. ("));
  EXPECT_TRUE(form->Panel5->toolTip().endsWith(" second/s)"));
  const QModelIndex current = form->vstSearch->currentIndex();
  EXPECT_EQ(current.row(), 0);
  EXPECT_FALSE(current.parent().isValid());
  EXPECT_EQ(FocusedTitle(*form), "Welcome");
  EXPECT_EQ(SelectedText(*form), "Garden");
  // An occurrence row of another note shows that note with its word selected (in a link).
  const QModelIndex guide = form->vstSearch->model()->index(3, 0);
  form->vstSearch->setCurrentIndex(form->vstSearch->model()->index(0, 1, guide));
  ProcessEvents();
  EXPECT_EQ(FocusedTitle(*form), "Finding your way");
  EXPECT_EQ(SelectedText(*form), "garden");
  EXPECT_TRUE(w.Messages.empty());

  // What the reader sees: the Search tab with its list, and the found word underlined.
  const QImage shot = form->grab().toImage();
  if (const char *dir = std::getenv("FMREADER_SHOT_DIR")) shot.save(QString(dir) + "/search-garden.png");
  const QImage view = form->NoteView()->Widget()->grab().toImage();
  int red = 0;
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x)
      if (view.pixel(x, y) == qRgb(255, 0, 0)) ++red;
  EXPECT_GT(red, 20) << "the search word is underlined in red";
  form->cbHighlightFound->click();
  const QImage plain = form->NoteView()->Widget()->grab().toImage();
  red = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (plain.pixel(x, y) == qRgb(255, 0, 0)) ++red;
  EXPECT_EQ(red, 0) << "no underlines with the highlighting off";
}

TEST(PublicationSearch, EverySampleRowSelectsAHitOfItsOwn) {
  // Going to each row of the sample's searches selects its word, each occurrence row another
  // hit: "often" stands before a colon, "green" once as a word and often inside "greens".
  TShellWorld w;
  auto form = SampleForm(w);
  struct TCase {
    QString Text;
    QStringList Notes;
    int Occurrences;
  } cases[] = {
      {"often", {"Finding your way"}, 1},
      {"green", {"Making compost"}, 1},
      {"tomatoes", {"Planting plan", "Tomatoes", "Garden calendar", "Finding your way"}, 6},
      {"compost", {"Making compost", "Finding your way", "Soil", "Garden calendar", "The ground"}, 6},
  };
  const QAbstractItemModel *m = form->vstSearch->model();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    Search(*form, c.Text);
    EXPECT_EQ(Rows(*form), c.Notes);
    int occurrences = 0;
    for (int n = 0; n < m->rowCount(); ++n) {
      const QModelIndex note = m->index(n, 0);
      std::set<std::pair<int32_t, int32_t>> selections;
      for (int k = 0; k < m->rowCount(note); ++k) {
        form->vstSearch->setCurrentIndex(m->index(k, 1, note));
        ProcessEvents();
        EXPECT_EQ(SelectedText(*form).toLower(), c.Text) << k;
        auto *v = dynamic_cast<TViewerNoteView *>(form->NoteView());
        ASSERT_TRUE(v);
        int32_t si, ei, so, eo;
        v->Viewer().RVData().GetSelectionAsItems(si, ei, so, eo, true);
        selections.insert({si, so});
        ++occurrences;
      }
      EXPECT_EQ(static_cast<int>(selections.size()), m->rowCount(note)) << "a hit of its own for every row";
    }
    EXPECT_EQ(occurrences, c.Occurrences);
  }
  EXPECT_TRUE(w.Messages.empty());
}

TEST(PublicationSearch, SampleSearchFromTheCommandLine) {
  TShellWorld w;
  auto form = SampleForm(w, {"-search", "tomatoes"});
  EXPECT_EQ(form->Navigator->currentIndex(), 2);
  EXPECT_EQ(form->cbAdvSearchFor->text(), "tomatoes");
  const QStringList rows = Rows(*form);
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_TRUE(rows.contains("Tomatoes"));
  EXPECT_EQ(FocusedTitle(*form), rows[0]);
  EXPECT_EQ(SelectedText(*form).toLower(), "tomatoes");
  if (const char *dir = std::getenv("FMREADER_SHOT_DIR")) form->grab().save(QString(dir) + "/search-switch.png");
}

TEST(PublicationSearch, BodyTextIsWhatTheNoteViewShows) {
  TShellWorld w;
  auto form = SampleForm(w);
  const TPublication &pub = form->Session().Publication();
  for (const auto &n : pub.Notes) {
    if (n->Data.NoteType != ntRichText || n->Data.BodyStream->Size() == 0) continue;
    form->FollowLink("folimark://id." + QString::number(n->Data.NoteId));
    ProcessEvents();
    const std::u16string text = NoteBodySearchText(n->Data.BodyStream->ToString(), n->Data.BodyFormat);
    EXPECT_EQ(QString::fromStdU16String(text), form->NoteView()->Text()) << plat::Utf16ToUtf8(n->Data.Title);
  }
}

TEST(PublicationSearch, DamagedBodiesGiveWhatCanBeRead) {
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  const std::string rvf = "-8 1 0\r\n0 0\r\n";
  const struct {
    const char *Name;
    std::string Body;
    TBodyFormat Format;
    QString Text; // what must be read
  } cases[] = {
      {"noise as RVF", noise, bfPlainRvf, ""},
      {"noise as RTF", noise, bfRtf, ""},
      {"noise as a compressed body", noise, bfChunkedRvf, ""},
      {"a cut RTF group", "{\\rtf1\\ansi cat {\\b dog", bfRtf, "cat dog"},
      {"a cut RVF header", rvf.substr(0, 5), bfPlainRvf, ""},
      {"empty", "", bfChunkedRvf, ""},
  };
  // No crash and no hang; the text that could be read is searched.
  for (const auto &c : cases) {
    const QString text = QString::fromStdU16String(NoteBodySearchText(c.Body, c.Format));
    if (!c.Text.isEmpty()) EXPECT_EQ(text.simplified(), c.Text) << c.Name;
  }
}

// A compressed body (format 25) of one paragraph of Text, as a publication stores it.
std::string ChunkedRvfBody(const std::string &Text) {
  TMemoryStream s("-8 1 3\r\n0 1 0 0 0 0\r\n" + Text + "\r\n");
  TCompAlgo_Zip zip(0);
  zip.EncodeStream(s, s, s.Size());
  return s.ToString();
}

// One thread reads body after body into the one decoding stream it keeps: bodies of every
// format, a damaged one and one decoding to more than the stream keeps read in a row (twice)
// as each reads alone on a thread of its own.
TEST(PublicationSearch, BodiesReadInARowReadAsAlone) {
  std::string big;
  while (big.size() < (std::size_t{5} << 20)) big += "a long garden path ";
  const std::string damaged = ChunkedRvfBody("lost words").substr(0, 12);
  const struct {
    std::string Body;
    TBodyFormat Format;
  } bodies[] = {
      {ChunkedRvfBody("first garden"), bfChunkedRvf},
      {ChunkedRvfBody(big), bfChunkedRvf},
      {ChunkedRvfBody("after the big one"), bfChunkedRvf},
      {damaged, bfChunkedRvf},
      {ChunkedRvfBody("after the damaged one"), bfChunkedRvf},
      {"-8 1 3\r\n0 1 0 0 0 0\r\nplain words\r\n", bfPlainRvf},
      {"{\\rtf1\\ansi rich words\\par}", bfRtf},
      {ChunkedRvfBody(""), bfChunkedRvf},
      {ChunkedRvfBody("last"), bfChunkedRvf},
  };
  std::vector<std::u16string> alone;
  for (const auto &b : bodies) {
    std::thread t([&] { alone.push_back(NoteBodySearchText(b.Body, b.Format)); });
    t.join();
  }
  EXPECT_NE(alone[0].find(u"first garden"), std::u16string::npos);
  EXPECT_GE(alone[1].size(), big.size());
  EXPECT_NE(alone[2].find(u"after the big one"), std::u16string::npos);
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < std::size(bodies); ++i)
      EXPECT_EQ(NoteBodySearchText(bodies[i].Body, bodies[i].Format), alone[i]) << "round " << round << ", body " << i;
}

// The linear search of a publication read from its file reads each body from the file without
// keeping it in the publication (a search of every note held the whole file in memory), and
// finds what the same publication loaded from memory gives.
TEST(PublicationSearch, ALinearSearchLeavesTheBodiesInTheFile) {
  TPublication written;
  written.Version = pv40;
  const char *const texts[] = {"a garden here", "no such word", "garden and garden", "", "the last garden"};
  for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
    auto node = std::make_unique<TNoteNode>();
    node->Data.NoteId = i + 1;
    node->Data.NoteType = ntRichText;
    node->Data.BodyFormat = bfChunkedRvf;
    node->Data.Title = u"Page";
    TMemoryStream body(*texts[i] ? ChunkedRvfBody(texts[i]) : std::string());
    node->Data.BodyStream->LoadFromStream(body);
    written.Notes.push_back(std::move(node));
  }
  const std::string bytes = WritePublication(written);
  pubtest::TScratchDir dir;
  const std::string name = dir.File("book.fmp");
  plat::WriteFileAtomically(name, bytes);
  TPublication fromFile, fromMemory;
  ASSERT_TRUE(LoadPublicationFile(name, fromFile, pubtest::Context()));
  ASSERT_TRUE(pubtest::Load(bytes, fromMemory));
  std::vector<bool> inFile;
  for (const auto &n : fromFile.Notes) inFile.push_back(n->Data.BodyStream.InFile());
  EXPECT_EQ(std::count(inFile.begin(), inFile.end(), true), 4);

  TPublicationSearchSource fileSource(fromFile, {}), memorySource(fromMemory, {});
  const TSearchResults found = LinearSearch(fileSource, {u"garden"});
  const TSearchResults expected = LinearSearch(memorySource, {u"garden"});
  ASSERT_EQ(found.Rows.size(), 3u);
  ASSERT_EQ(found.Rows.size(), expected.Rows.size());
  EXPECT_EQ(found.Counter, expected.Counter);
  for (std::size_t r = 0; r < found.Rows.size(); ++r) {
    EXPECT_EQ(found.Rows[r].Data.NoteId, expected.Rows[r].Data.NoteId);
    ASSERT_EQ(found.Rows[r].Occurrences.size(), expected.Rows[r].Occurrences.size());
    for (std::size_t o = 0; o < found.Rows[r].Occurrences.size(); ++o) {
      EXPECT_EQ(found.Rows[r].Occurrences[o].Position, expected.Rows[r].Occurrences[o].Position);
      EXPECT_EQ(found.Rows[r].Occurrences[o].Snippet, expected.Rows[r].Occurrences[o].Snippet);
    }
  }
  for (std::size_t i = 0; i < fromFile.Notes.size(); ++i) {
    EXPECT_EQ(fromFile.Notes[i]->Data.BodyStream.InFile(), inFile[i]) << i;
    EXPECT_EQ(fromFile.Notes[i]->Data.BodyStream.StoredSize(), fromMemory.Notes[i]->Data.BodyStream->Size()) << i;
  }
}

TEST(PublicationSearch, HeaderClickFlipsTheSortAndKeepsOccurrenceOrder) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("pets.fmp", Pets)});
  form->show();
  ProcessEvents();
  Search(*form, "cat");
  EXPECT_EQ(Rows(*form), (QStringList{"Cats", "Dogs", "A cat map"}));
  EXPECT_EQ(form->Panel5->text(), "4 results.");
  const QStringList catOccurrences{"...cat sat. Cat! A cat again....", "...Cat! A cat again....", "...cat again...."};
  EXPECT_EQ(Rows(*form, form->vstSearch->model()->index(0, 0)), catOccurrences);
  QHeaderView *h = form->vstSearch->header();
  const auto click = [&](int Section) {
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(Section) + 5, h->height() / 2));
    ProcessEvents();
  };
  click(2);
  EXPECT_EQ(Rows(*form), (QStringList{"A cat map", "Dogs", "Cats"}));
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Rows(*form, form->vstSearch->model()->index(2, 0)), catOccurrences);
  click(1);
  EXPECT_EQ(Rows(*form), (QStringList{"A cat map", "Cats", "Dogs"}));
  click(0);
  EXPECT_EQ(Rows(*form), (QStringList{"A cat map", "Cats", "Dogs"})) << "Num does not sort";
  EXPECT_EQ(Rows(*form, form->vstSearch->model()->index(1, 0)), catOccurrences);
}

// At the navigator's default width every column of the results list is in view, "Ranking"
// included, with room for its caption.
TEST(PublicationSearch, EveryResultsColumnIsInViewAtTheDefaultWidth) {
  TShellWorld w;
  auto form = SampleForm(w);
  Search(*form, "water");
  ASSERT_GT(form->SearchResults->rowCount(), 0);
  QHeaderView *header = form->vstSearch->header();
  const int visible = form->vstSearch->viewport()->width();
  ASSERT_GT(visible, 100);
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    const int left = header->sectionViewportPosition(column);
    EXPECT_GE(left, 0);
    EXPECT_LE(left + header->sectionSize(column), visible);
  }
  EXPECT_GE(header->sectionSize(2), header->sectionSizeHint(2));
  EXPECT_GE(header->sectionSize(1), 100);
  // The caption is painted: the pixels of the Ranking section carry the text's dark strokes.
  const QImage shot = header->grab().toImage();
  const QRect ranking(header->sectionViewportPosition(2), 0, header->sectionSize(2), header->height());
  ASSERT_TRUE(shot.rect().contains(ranking));
  int dark = 0;
  for (int y = ranking.top(); y <= ranking.bottom(); ++y)
    for (int x = ranking.left(); x <= ranking.right(); ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 30);
  if (const QString dir = qEnvironmentVariable("FM_SHOT_DIR"); !dir.isEmpty()) form->grab().save(dir + "/results.png");
}

TEST(PublicationSearch, GoingToARowFindsItsOccurrence) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("pets.fmp", Pets)});
  form->show();
  ProcessEvents();
  w.Pane->FindResults = {true};
  Search(*form, "CAT  sat"); // two blanks: still two words
  EXPECT_EQ(Rows(*form), (QStringList{"Cats"}));
  EXPECT_EQ(FocusedTitle(*form), "Cats");
  ASSERT_EQ(w.Pane->Finds.size(), 1u);
  EXPECT_EQ(w.Pane->Finds[0].Text, "CAT") << "the first word of the search";
  EXPECT_TRUE(w.Pane->Finds[0].Options.WholeWords);
  EXPECT_TRUE(w.Pane->Finds[0].Options.Down);
  EXPECT_FALSE(w.Pane->Finds[0].Options.MatchCase);
  EXPECT_TRUE(w.Pane->Finds[0].Options.FromStart);

  // The third occurrence row: three finds from the start; a miss ends them early.
  const QModelIndex cats = form->vstSearch->model()->index(0, 0);
  for (const auto &[results, finds] :
       {std::pair{std::deque<bool>{true, true, true}, 3u}, std::pair{std::deque<bool>{true, false}, 2u}}) {
    form->vstSearch->setCurrentIndex(cats);
    ProcessEvents();
    w.Pane->Finds.clear();
    w.Pane->FindResults = results;
    form->vstSearch->setCurrentIndex(form->vstSearch->model()->index(2, 0, cats));
    ProcessEvents();
    ASSERT_EQ(w.Pane->Finds.size(), finds);
    EXPECT_TRUE(w.Pane->Finds[0].Options.FromStart);
    EXPECT_FALSE(w.Pane->Finds.back().Options.FromStart);
  }
  EXPECT_TRUE(w.Messages.empty());
}

TEST(PublicationSearch, CaptionsAndEmptyBox) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("pets.fmp", Pets)});
  form->show();
  ProcessEvents();
  struct TCase {
    QString Text, Caption;
    int Rows;
  } cases[] = {
      {"again", "1 result.", 1},
      {"map", "Results", 1}, // a title match only: no occurrence rows
      {"giraffe", "Results", 0},
      {"cat", "4 results.", 3},
  };
  for (const auto &c : cases) {
    Search(*form, c.Text);
    EXPECT_EQ(form->Panel5->text(), c.Caption) << c.Text.toStdString();
    EXPECT_EQ(Rows(*form).size(), c.Rows) << c.Text.toStdString();
  }
  Search(*form, "");
  EXPECT_EQ(form->Panel5->text(), "4 results.") << "an empty box does nothing";
  EXPECT_EQ(Rows(*form).size(), 3);
  // Enter in the box searches.
  form->cbAdvSearchFor->setText("again");
  QTest::keyClick(form->cbAdvSearchFor, Qt::Key_Return);
  ProcessEvents();
  EXPECT_EQ(form->Panel5->text(), "1 result.");
}

TEST(PublicationSearch, MissingNoteIsReported) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("pets.fmp", Pets)});
  form->show();
  ProcessEvents();
  TSearchResults r;
  TSearchResultNode gone;
  gone.Data.NoteId = 99;
  gone.Data.Title = u"Gone";
  r.Rows.push_back(gone);
  form->SearchResults->SetResults(r);
  form->vstSearch->setCurrentIndex(form->SearchResults->index(0, 0));
  ProcessEvents();
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Kind, 1);
  EXPECT_EQ(w.Messages[0].Text, "Unable to find this item.");
}

TEST(PublicationSearch, SwitchAndHandOverSearchAndShowTheFirstResult) {
  TShellWorld w;
  const QString pub = w.Publication("pets.fmp", Pets);
  {
    auto form = w.MakeForm({pub, "-search", "dog"});
    form->show();
    ProcessEvents();
    EXPECT_EQ(form->Navigator->currentIndex(), 2);
    EXPECT_EQ(Rows(*form), (QStringList{"Dogs"}));
    EXPECT_EQ(form->Panel5->text(), "1 result.");
    EXPECT_EQ(FocusedTitle(*form), "Dogs");
    EXPECT_EQ(w.Pane->Body, "{\\rtf1\\ansi The dog and the cat.\\par}");
  }
  auto form = w.MakeForm({pub});
  form->show();
  ProcessEvents();
  EXPECT_EQ(FocusedTitle(*form), "Start");
  form->HandleInstanceParams({"-search", "again"});
  ProcessEvents();
  EXPECT_EQ(form->Navigator->currentIndex(), 2);
  EXPECT_EQ(Rows(*form), (QStringList{"Cats"}));
  EXPECT_EQ(FocusedTitle(*form), "Cats");
}

TEST(PublicationSearch, TimerSearchesOnlyWithInstantResults) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("pets.fmp", Pets)});
  form->show();
  ProcessEvents();
  EXPECT_TRUE(form->cbHighlightFound->isChecked());
  EXPECT_FALSE(form->cbShowInstantResults->isChecked());
  EXPECT_FALSE(form->cbShowInstantResults->isEnabled());
  form->cbAdvSearchFor->setText("dog");
  EXPECT_TRUE(form->SearchTimer->isActive());
  EXPECT_EQ(form->SearchTimer->interval(), 1000);
  EXPECT_EQ(form->SearchPanel->Words(), (TSearchWords{u"dog"})) << "the underlines follow the typing";
  form->SearchPanel->SearchTimerTimer();
  EXPECT_FALSE(form->SearchTimer->isActive());
  EXPECT_EQ(Rows(*form).size(), 0);
  form->cbShowInstantResults->setChecked(true);
  form->cbAdvSearchFor->setText("dogs");
  form->cbAdvSearchFor->setText("dog");
  form->SearchPanel->SearchTimerTimer();
  EXPECT_EQ(Rows(*form), (QStringList{"Dogs"}));
}

TEST(PublicationSearch, ProtectedNotesAreSkippedUntilTheirPasswordIsGiven) {
  TShellWorld w;
  const std::string locked = R"(
version = 4.0
first-note = 1
)" + Options + R"(
[note]
level = 0
id = 1
title = Open cat
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi open\\par}
[note]
level = 0
id = 2
title = Secret cat
type = rich-text
password = pw
body-format = rtf
body = text:{\\rtf1\\ansi secret\\par}
)";
  auto form = w.MakeForm({w.Publication("locked.fmp", locked)});
  form->show();
  ProcessEvents();
  Search(*form, "cat");
  EXPECT_EQ(Rows(*form), (QStringList{"Open cat"}));
  w.Answers = {"pw"};
  form->FollowLink("folimark://id.2");
  ProcessEvents();
  ASSERT_EQ(FocusedTitle(*form), "Secret cat");
  Search(*form, "cat");
  EXPECT_EQ(Rows(*form), (QStringList{"Open cat", "Secret cat"}));
}

// The word index of a loaded publication: which notes are indexed and what their words are,
// for RTF bodies (with a table) and compressed RVF bodies.
TEST(PublicationWordIndex, IndexesTheWordsOfRichTextNotes) {
  const std::string desc = R"(
version = 4.0
first-note = 1
[note]
id = 1
title = Worked example
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi The cat the CAT and a dog\\par}
[note]
id = 2
title = Locked
type = rich-text
password = rose
body-format = rtf
body = text:{\\rtf1\\ansi secret kitten\\par}
[note]
id = 3
title = cat map
type = map
[note]
id = 4
title = Empty
type = rich-text
body-format = rtf
[note]
id = 5
title = Cells
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi before\\par\\trowd\\cellx2000\\cellx4000 cellone\\cell celltwo\\cell\\row after\\par}
[note]
id = 6
title = Soil
type = rich-text
body-format = chunked
body = zip:file:soil.rvf
[note]
id = 7
title = Cut
type = rich-text
body-format = rvf
body = text:replaced below
[note]
id = 8
title = Last
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi last\\par}
)";
  const TPublicationDescription d =
      ParsePublicationDescription(desc, std::string(FM_SOURCE_DIR) + "/samples", ScramblerSettings());
  TPublication pub;
  ASSERT_TRUE(pubtest::Load(BuildPublication(d), pub));
  {
    // An RVF body cut inside its second paragraph.
    TRVStyle style;
    TRVRootData doc(&style);
    doc.AddTextRaw("half read", 0, {}, 0);
    doc.AddTextRaw("never seen", 0, {}, 0);
    TMemoryStream rvf;
    ASSERT_TRUE(doc.SaveRvf(rvf, false, nullptr, nullptr, clNone));
    const std::string bytes = rvf.ToString();
    const std::size_t cut = bytes.find("never");
    ASSERT_NE(cut, std::string::npos);
    TMemoryStream &body = *pub.Notes[6]->Data.BodyStream;
    body.Clear();
    body.WriteBuffer(bytes.data(), cut + 2);
  }
  TPublicationWordIndexSource source(pub);
  TMemoryWordIndexTables tables;
  TWordIndexEditor editor;
  BuildWordIndex(source, tables, editor);

  std::map<int32_t, std::vector<std::pair<std::string, int32_t>>> words;
  for (const TWordLexRow &r : tables.WordLex)
    words[r.NoteId].emplace_back(tables.WordList.at(static_cast<std::size_t>(r.WordId - 1)).WordText, r.WrdPosition);
  EXPECT_EQ(words[1], (std::vector<std::pair<std::string, int32_t>>{{"cat", 2}, {"cat", 4}, {"dog", 7}}));
  EXPECT_EQ(words.count(2), 0u) << "a note with a password is never indexed";
  EXPECT_EQ(words.count(3), 0u);
  EXPECT_EQ(words.count(4), 0u);
  EXPECT_EQ(words[5], (std::vector<std::pair<std::string, int32_t>>{
                          {"before", 1}, {"cellone", 2}, {"celltwo", 3}, {"after", 4}}));
  // A body cut short gives what could be read; the build goes on.
  EXPECT_EQ(words[7], (std::vector<std::pair<std::string, int32_t>>{{"half", 1}, {"read", 2}}));
  EXPECT_EQ(words[8], (std::vector<std::pair<std::string, int32_t>>{{"last", 1}}));
  // The compressed body's indexed words are words of its text, in order.
  ASSERT_GT(words[6].size(), 5u);
  const std::string text =
      plat::Utf16ToUtf8(NoteBodySearchText(pub.Notes[5]->Data.BodyStream->ToString(), pub.Notes[5]->Data.BodyFormat));
  std::size_t at = 0;
  int32_t last = 0;
  for (const auto &[w, p] : words[6]) {
    at = text.find(w, at);
    ASSERT_NE(at, std::string::npos) << w;
    EXPECT_GT(p, last);
    last = p;
  }
}

// Notes in Czech, Russian and Japanese read from RTF: under a 1252, 1251 and 932 system code
// page alike, the indexed search (or the linear one where the index does not keep a word) and
// the linear search find each word in its own note and nowhere else.
TEST(PublicationWordIndex, WordsOfEveryScriptAreFoundUnderEveryCodePage) {
  const std::string desc = R"(
version = 4.0
first-note = 1
[note]
id = 1
title = Czech
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 P\\u345?\\u237?li\\u353? \\u382?lu\\u357?ou\\u269?k\\u253? k\\u367?\\u328?\\par}
[note]
id = 2
title = Russian
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 \\u1046?\\u1091?\\u1082? {\\b \\u1082?\\u1083?\\u1080?}\\u1077?\\u1085?\\u1090?.\\par}
[note]
id = 3
title = Japanese
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi{\\fonttbl{\\f0 Mincho;}}\\f0 \\u26085?\\u26412?\\u35486? \\u12398?\\u26412? \\u12398? \\u24180? \\u20154?\\par}
[note]
id = 4
title = Latin
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi plain words bold{\\b face} the garden of\\par}
)";
  const TEngineRunning engine;
  const TSystemPage keep(plat::SystemCodePage()); // given back when the test ends, also early
  const struct {
    const char16_t *Word;
    std::vector<int32_t> Notes;
  } cases[] = {
      {u"\u017Elu\u0165ou\u010Dk\u00FD", {1}},
      {u"\u017DLU\u0164OU\u010CK\u00DD", {1}},
      {u"k\u016F\u0148", {1}},
      {u"\u0436\u0443\u043A", {2}},
      {u"\u041A\u043B\u0438\u0435\u043D\u0442", {2}},
      {u"\u0436\u0436\u0436", {}},
      {u"\u65E5\u672C\u8A9E", {3}},
      {u"\u65E5\u672C\u4EBA", {}},
      {u"boldface", {4}},
      {u"garden", {4}},
      {u"bold", {}},
      // Words too short for the index: one-letter Japanese words (two bytes under 932) and a
      // two-letter word.
      {u"\u306E", {3}},
      {u"\u5E74", {3}},
      {u"\u4EBA", {3}},
      {u"of", {4}},
  };
  for (int page : {1252, 1251, 932}) {
    plat::SetSystemCodePage(page);
    const TPublicationDescription d = ParsePublicationDescription(desc, ".", ScramblerSettings());
    TPublication pub;
    ASSERT_TRUE(pubtest::Load(BuildPublication(d), pub));
    TACRWordIndexTables tables;
    {
      TPublicationWordIndexSource source(pub);
      TWordIndexEditor editor;
      BuildWordIndex(source, tables, editor);
    }
    ASSERT_TRUE(UseIndexedSearch(&tables, true));
    for (const auto &c : cases) {
      SCOPED_TRACE(plat::Utf16ToUtf8(c.Word) + " under " + std::to_string(page));
      const TSearchWords words{c.Word};
      TSearchResults indexed;
      if (WordIndexCanHold(words)) {
        TWordIndexPostingsSource postings;
        TACRPhraseScriptRunner scripts;
        TPhraseSearchOutcome out = IndexedPhraseSearch(tables, postings, scripts, words, TPhraseNoteFinder(pub, {}));
        ASSERT_NE(out.Status, TPhraseSearchStatus::Failed) << out.ErrorMessage;
        indexed = std::move(out.Results);
      } else {
        TPublicationSearchSource source(pub, {});
        indexed = LinearSearch(source, words);
      }
      TPublicationSearchSource source(pub, {});
      const TSearchResults linear = LinearSearch(source, words);
      const auto ids = [](const TSearchResults &R) {
        std::vector<int32_t> v;
        for (const auto &row : R.Rows) v.push_back(row.Data.NoteId);
        return v;
      };
      EXPECT_EQ(ids(indexed), c.Notes) << "the indexed search";
      EXPECT_EQ(ids(linear), c.Notes) << "the linear search";
    }
  }
}

// Phrase-search rows of a loaded publication follow the password rule of the linear search.
TEST(PublicationWordIndex, PhraseSearchRowsFollowThePasswordRule) {
  const std::string desc = R"(
version = 4.0
first-note = 1
[note]
id = 1
title = Open
type = rich-text
[note]
id = 2
title = Locked
type = rich-text
password = rose
)";
  const TPublicationDescription d = ParsePublicationDescription(desc, ".", ScramblerSettings());
  TPublication pub;
  ASSERT_TRUE(pubtest::Load(BuildPublication(d), pub));
  const AnsiString rose = pub.Notes[1]->Data.Password;
  struct TCase {
    int32_t NoteId;
    bool GivePassword;
    TPhraseNote Want;
    std::u16string Title;
  };
  const TCase cases[] = {
      {1, false, TPhraseNote::Found, u"Open"},
      {2, false, TPhraseNote::Withheld, u""},
      {2, true, TPhraseNote::Found, u"Locked"},
      {9, false, TPhraseNote::Missing, u""},
  };
  for (const auto &c : cases) {
    TSearchResultData row;
    EXPECT_EQ(FindPhraseSearchNote(pub, c.GivePassword ? rose : AnsiString(), c.NoteId, row), c.Want) << c.NoteId;
    EXPECT_EQ(row.Title, c.Title);
  }
  const TSearchResults r =
      PhraseSearchResults({{1, 1, 1}, {2, 1, 1}, {9, 1, 1}}, {u"word"}, [&pub](int32_t Id, TSearchResultData &Row) {
        return FindPhraseSearchNote(pub, {}, Id, Row);
      });
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(r.Rows[0].Data.Title, u"Open");
  EXPECT_EQ(r.Rows[1].Data.NoteId, 9);
}

// Phrase-search rows carry their note's type, so that going to a row selects its word in a
// rich-text note as it does for a linear row; the per-search finder answers as the lookup does.
TEST(PublicationWordIndex, PhraseSearchRowsCarryTheNoteType) {
  const std::string desc = R"(
version = 4.0
first-note = 1
[note]
id = 1
title = Text
type = rich-text
[note]
id = 2
title = Map
type = map
[note]
id = 3
title = Picture
type = picture
)";
  const TPublicationDescription d = ParsePublicationDescription(desc, ".", ScramblerSettings());
  TPublication pub;
  ASSERT_TRUE(pubtest::Load(BuildPublication(d), pub));
  const TPhraseNoteFinder finder(pub, {});
  for (const auto &[id, type] : {std::pair{1, ntRichText}, std::pair{2, ntMap}, std::pair{3, ntPicture}}) {
    TSearchResultData byFunction, byFinder;
    EXPECT_EQ(FindPhraseSearchNote(pub, {}, id, byFunction), TPhraseNote::Found);
    EXPECT_EQ(finder(id, byFinder), TPhraseNote::Found);
    EXPECT_EQ(byFunction.NoteType, type) << id;
    EXPECT_EQ(byFinder.NoteType, type) << id;
    EXPECT_EQ(byFinder.Title, byFunction.Title);
  }
  TSearchResultData none;
  EXPECT_EQ(finder(9, none), TPhraseNote::Missing);
  const TSearchResults r = PhraseSearchResults({{1, 1, 1}, {2, 1, 1}}, {u"word"}, finder);
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(r.Rows[0].Data.NoteType, ntRichText);
  EXPECT_EQ(r.Rows[1].Data.NoteType, ntMap);
}

// The sample publication's word index pair in a folder of its own, without its signature file,
// its word file rewritten uncompressed by the engine's table code (as `fmtool table-resave --algo
// none` writes it), so that single bytes of its index pages can be changed; and what the fresh
// build answers for each of its words.
struct TSampleIndexPair {
  TEngineRunning Engine;
  TPublication Pub;
  pubtest::TScratchDir Dir;
  TWordIndexFileNames Files = WordIndexFileNamesOfStem(Dir.File("sample"));
  std::string WordBytes;                                                   // the word file, uncompressed
  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> Answers; // word -> notes and scores

  TSampleIndexPair() {
    if (!LoadPublicationFile(FM_SAMPLE_PUB, Pub, pubtest::Context())) throw std::runtime_error("no sample");
    {
      TACRWordIndexTables tables;
      TPublicationWordIndexSource source(Pub);
      TWordIndexEditor editor;
      BuildWordIndex(source, tables, editor);
      for (const TWordListRow &w : tables.WordListRows()) Answers[w.WordText] = Answer(tables, w.WordText);
      tables.SaveToFiles(Files.WordFile, Files.LexFile);
    }
    const std::string saved = plat::ReadFileBytes(Files.WordFile);
    TACRMemoryDatabaseData database;
    TACRTableCursor cursor;
    cursor.TableName = "$resave";
    auto &table = static_cast<TACRMemoryTableData &>(*database.GetTableData(cursor));
    TReadOnlyMemoryStream in(saved);
    table.LoadFromStream(in);
    TMemoryStream out;
    table.SaveToStream(out, caNone, static_cast<uint8_t>(saved[ACRTableStreamHeader::Mode]), TACRPlainSizeField{100});
    WordBytes = out.ToString();
  }

  // The notes and scores the search through Tables lists for Word (in the code page).
  std::vector<std::pair<int32_t, int32_t>> Answer(IWordIndexTables &Tables, const std::string &Word) {
    TWordIndexPostingsSource postings;
    TACRPhraseScriptRunner scripts;
    const TPhraseSearchOutcome out = IndexedPhraseSearch(
        Tables, postings, scripts, {plat::CodePageToUnicode(plat::CP_ACP, Word)}, TPhraseNoteFinder(Pub, {}));
    std::vector<std::pair<int32_t, int32_t>> notes;
    for (const auto &row : out.Results.Rows) notes.emplace_back(row.Data.NoteId, row.Data.Score);
    return notes;
  }
  // Loads the pair with Word as its word file, as a start (or `fmtool search --load-index`) loads
  // an unsigned pair: the error, or nothing when it loaded (and was signed).
  std::optional<std::string> Load(TACRWordIndexTables &Tables, const std::string &Word) {
    // Written in place: a test's file needs no care for a crash (the atomic writer syncs).
    std::ofstream(Files.WordFile, std::ios::binary | std::ios::trunc) << Word;
    std::filesystem::remove(Files.SignatureFile);
    try {
      LoadSignedWordIndex(Tables, Files, PublicationIndexFingerprint(Pub), WordIndexCheckBuildOf(Pub));
    } catch (const std::exception &e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }
  // Where Text stands in the word file, in order.
  std::vector<std::size_t> Places(const std::string &Text) const {
    std::vector<std::size_t> at;
    for (std::size_t p = WordBytes.find(Text); p != std::string::npos; p = WordBytes.find(Text, p + 1)) at.push_back(p);
    return at;
  }
};

// A key of the word list's index on the word text that is not its row's, in a leaf (the row reads
// "compost", its key "compostm") or in the page above the leaves (the first key of a leaf,
// "Finding", reads "Findinh", so that a lookup of "Finding" goes to the leaf before), each in the
// order the load checks. The rows agree with the publication, and such pairs were signed and then
// listed no note for the word (the lookup goes through that index); they are refused as damaged
// (said once) and never signed, and the search reads every note.
TEST(PublicationWordIndex, AKeyThatIsNotItsRowsIsRefusedAndNeverSigned) {
  TSampleIndexPair s;
  {
    SCOPED_TRACE("the pair as saved loads and is signed");
    TACRWordIndexTables tables;
    EXPECT_EQ(s.Load(tables, s.WordBytes), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(s.Files.SignatureFile));
    tables.Open();
    EXPECT_EQ(s.Answer(tables, "compost"), s.Answers.at("compost"));
    EXPECT_EQ(s.Answers.at("compost").size(), 4u);
  }
  const struct {
    const char *Name, *Word;
    std::size_t Places; // the word's places in the file: its keys (the index pages come first), its row
    char NewLast;       // the key's byte behind the word, or its last letter when 0
    const char *Reason;
    int32_t LinearRows;
  } cases[] = {
      {"a key in a leaf", "compost", 2, 'm', "the index \"ByWordText\" of wordlist holds a key that is not its row's",
       6},
      {"a key above the leaves", "Finding", 3, 0, "the word list does not find the word \"Finding\"", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string word = c.Word;
    const std::vector<std::size_t> at = s.Places('\0' + word + '\0');
    ASSERT_EQ(at.size(), c.Places);
    std::string damaged = s.WordBytes;
    if (c.NewLast) damaged[at[0] + 1 + word.size()] = c.NewLast;
    else ++damaged[at[0] + word.size()];
    TACRWordIndexTables tables;
    const std::optional<std::string> error = s.Load(tables, damaged);
    ASSERT_TRUE(error.has_value()) << "the damaged pair loaded";
    EXPECT_EQ(error->rfind(
                  "the word index files \"" + s.Files.WordFile + "\" and \"" + s.Files.LexFile + "\" are damaged: ", 0),
              0u)
        << *error;
    EXPECT_NE(error->find(c.Reason), std::string::npos) << *error;
    EXPECT_EQ(error->find("damaged"), error->rfind("damaged")) << "said once: " << *error;
    EXPECT_FALSE(std::filesystem::exists(s.Files.SignatureFile)) << "a damaged pair is never signed";
    EXPECT_FALSE(UseIndexedSearch(&tables, true));
    // The linear search's list ("compost": four notes holding the word and one titled with it).
    TPublicationSearchSource source(s.Pub, {});
    EXPECT_EQ(LinearSearch(source, {plat::Utf8ToUtf16(word)}).Counter, c.LinearRows);
  }
}

// Single bytes changed across the keys of the word list's index on the word text, in its leaves
// and in the page above them: every pair either is refused or loads and answers every word of the
// publication as the fresh build does.
TEST(PublicationWordIndex, EveryEditOfTheWordKeysIsRefusedOrAnswersAsTheBuild) {
  TSampleIndexPair s;
  // Each word's places in the file: its keys (in a leaf, and above the leaves for the first key of
  // a leaf), then its row. An entry is a NULL flag, the 61 bytes of the text and the row (or the
  // page below).
  std::vector<std::size_t> edits;
  std::size_t words = 0;
  for (const auto &[word, answer] : s.Answers) {
    const std::vector<std::size_t> at = s.Places('\0' + word + '\0');
    ASSERT_GE(at.size(), 2u) << word;
    // Every eighth word, and every key above the leaves: its flag, its first and last letters,
    // the byte behind it, a byte of what the entry points at.
    if (words++ % 8 != 0 && at.size() == 2) continue;
    for (std::size_t k = 0; k + 1 < at.size(); ++k) {
      const std::size_t key = at[k] + 1;
      for (std::size_t offset : {key - 1, key, key + word.size() - 1, key + word.size(), key + 61})
        edits.push_back(offset);
    }
  }
  ASSERT_GE(edits.size(), 100u);
  int refused = 0, accepted = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::size_t offset = edits[i];
    std::string bytes = s.WordBytes;
    // A letter, a letter more, the end of the text, a high byte: one of four, in turn.
    const char values[] = {'m', static_cast<char>(bytes[offset] + 1), '\0', '\xE9'};
    bytes[offset] = values[i % 4] == bytes[offset] ? 'q' : values[i % 4];
    SCOPED_TRACE("byte " + std::to_string(offset) + " set to " + std::to_string(static_cast<uint8_t>(bytes[offset])));
    TACRWordIndexTables tables;
    if (s.Load(tables, bytes)) {
      ++refused;
      EXPECT_FALSE(std::filesystem::exists(s.Files.SignatureFile));
      continue;
    }
    ++accepted;
    tables.Open();
    for (const auto &[word, answer] : s.Answers) EXPECT_EQ(s.Answer(tables, word), answer) << word;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

} // namespace
