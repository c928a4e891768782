// The main window's publication search and its word index: the build shown while it runs and
// said when it is done, the searches and going to a result.
#include "app/uMainReaderForm.h"

#include <QApplication>
#include <QElapsedTimer>

#include "app/NotesTree.h"
#include "app/ReaderTexts.h"
#include "app/ufmDynaMess.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/PlainText.h"

// ---------------------------------------------------------------- word index

void TMainReaderForm::WordIndexBuilding(int32_t Done, int32_t Total) {
  if (!FIndexBuilding) {
    // The build reads every note on this thread: the tree is filled and painted first, so the
    // window shows the publication whole (input that comes meanwhile waits for the build).
    FIndexBuilding = true;
    CompleteNotesTree();
    UpdatePageStatus();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  StatusBar->showMessage(Done < Total ? QString(SWordIndexBuilding).arg(Done).arg(Total)
                                      : QString(SWordIndexWriting).arg(Total));
  repaint();
}

void TMainReaderForm::WordIndexPrepared(const TWordIndexOutcome &Outcome) {
  if (Outcome.Action != TWordIndexAction::None) {
    // Files that cannot be used are said so under the search box, with the way to build them
    // again; the searches are linear.
    if (!Outcome.LoadError.empty()) {
      // The caption cuts a long message; its hint holds it whole.
      const TWordIndexFileNames files = WordIndexFileNames(plat::EncodeFileName(FExeFile));
      const QString message = QString::fromStdU16String(WordIndexLoadMessage(Outcome.LoadError)) + "\n" +
                              QString(SWordIndexBuildAgain)
                                  .arg(plat::DecodeFileName(files.WordFile), plat::DecodeFileName(files.LexFile),
                                       plat::DecodeFileName(files.SignatureFile), FExeFile);
      Panel5->setText(message);
      Panel5->setToolTip(PlainToolTip(message));
    }
    if (Outcome.Action == TWordIndexAction::Build) {
      LogoImage->setToolTip(QString::fromStdU16String(Outcome.BuildHint));
      // The maker learns where the index went (the files beside the e-book that it loads).
      const TWordIndexFileNames files = WordIndexFileNames(plat::EncodeFileName(FExeFile));
      QString message =
          QString(SWordIndexWritten)
              .arg(plat::DecodeFileName(files.WordFile), plat::DecodeFileName(files.LexFile),
                   plat::DecodeFileName(files.SignatureFile), QString::fromStdU16String(Outcome.BuildHint).trimmed());
      // Files that were there and could not be used are said to be replaced, with why.
      if (!Outcome.ReplacedLoadError.empty())
        message += QString(SWordIndexReplaced).arg(QString::fromStdString(Outcome.ReplacedLoadError));
      // Words the system code page cannot hold are not in the index: said, with the way out.
      if (Outcome.WordsOutsideCodePage > 0)
        message = QString(SWordIndexLeftOut).arg(Outcome.WordsOutsideCodePage).arg(plat::SystemCodePage()) + message;
      // Clicks and keys that came during the build reach the window before the message does.
      if (std::exchange(FIndexBuilding, false)) {
        StatusBar->clearMessage();
        QApplication::restoreOverrideCursor();
        QCoreApplication::processEvents();
      }
      ShowMessageBox(2, message);
    }
    cbShowInstantResults->setEnabled(Outcome.HasOccurrences);
    cbShowInstantResults->setChecked(Outcome.HasOccurrences);
  }
  // The load is over: the caption no longer says it is on its way (a search of the start
  // that the index answers replaces it below).
  if (Panel5->text().endsWith(SIndexLoadingCaption))
    Panel5->setText(Panel5->text().chopped(QString(SIndexLoadingCaption).size()));
  // The start's search answered linearly while the index loaded; now the index answers it,
  // unless the box holds other words by then.
  const QString startSearch = FSession->TakeStartSearch();
  if (!startSearch.isEmpty() && cbAdvSearchFor->text() == startSearch) btnSearchClick();
}

// ---------------------------------------------------------------- publication search

void TMainReaderForm::btnSearchClick() {
  repaint();
  if (cbAdvSearchFor->text().isEmpty()) return;
  Panel5->setText("Searching...");
  QElapsedTimer elapsed;
  elapsed.start();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct TCursorBack {
    ~TCursorBack() { QApplication::restoreOverrideCursor(); }
  } cursorBack;
  const TSearchWords &words = SearchPanel->RebuildWords();
  TSessionSearch out = FSession->Search(words);
  switch (out.Status) {
  case TPhraseSearchStatus::Unchanged: break;
  case TPhraseSearchStatus::Cleared: SearchResults->Clear(); break;
  case TPhraseSearchStatus::Filled: SearchResults->SetResults(std::move(out.Results)); break;
  case TPhraseSearchStatus::Failed:
    // The results stay; the note view shows the script that failed, a rule and the message.
    NoteArea->setCurrentWidget(FNoteView->Widget());
    FNoteView->ShowTextWithRule(QString::fromStdString(out.FailedScript), QString::fromStdString(out.ErrorMessage));
    break;
  }
  // With no hits no earlier hit stays selected on the page.
  if (SearchResults->rowCount() == 0) FNoteView->ClearSelection();
  SearchPanel->ShowFinished(FSession->ResultCounter(), elapsed.elapsed());
  // Which search answered, where an index is in use or on its way: the hint says it, and the
  // caption while the index is still loading (unless the index could not answer the words).
  if (out.Indexed) Panel5->setToolTip(Panel5->toolTip() + " through the word index");
  else if (FSession->WordIndexLoading() && FSession->IndexCouldAnswer(words)) {
    Panel5->setToolTip(Panel5->toolTip() + " reading every note");
    Panel5->setText(Panel5->text() + SIndexLoadingCaption);
  }
}

void TMainReaderForm::GoToSearchResult() {
  const TSearchResultData *row = SearchPanel->FocusedRow();
  if (!row) return;
  const TSearchResultData d = *row; // the row may go while the note is shown
  CompleteNotesTree();
  vstNotes->clearSelection();
  QTreeWidgetItem *node = d.NoteId == -1 ? nullptr : FindNoteById(d.NoteId);
  if (!node) {
    ShowMessageBox(1, SSearchItemMissing);
    return;
  }
  node->setSelected(true);
  FNotes->Focus(node);
  if (d.MatchKind != smkBody || d.NoteType != ntRichText) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TFindOptions options;
  options.WholeWords = true;
  options.FromStart = true;
  const QString text = QString::fromStdU16String(d.SearchText);
  for (int32_t i = 0; i < d.Occurrence; ++i) {
    if (!FNoteView->FindText(text, options)) break;
    options.FromStart = false;
  }
  RepaintNoteView();
  QApplication::restoreOverrideCursor();
}

void TMainReaderForm::RepaintNoteView() {
  QWidget *w = FNoteView->Widget();
  w->update();
  if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) area->viewport()->update();
}
