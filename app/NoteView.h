#pragma once
// The note view as the main window sees it: load a note body, clear, allow selection, find,
// scroll, copy and print. The reader's note view is the viewer control's (app/ViewerNoteView.h).
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/Publication.h"
#include "richdoc/model/RVStyle.h"

class QPrinter;
class TCustomImageList;

// A text size shown at Zoom percent: the nearest integer (halves to even) of Size x Zoom / 100,
// never below 4.
int ZoomedFontSize(int Size, int Zoom);

// How a page search looks for its text.
struct TFindOptions {
  bool MatchCase = false;
  bool WholeWords = false;
  bool RegExpr = false;   // the text is a regular expression
  bool Down = true;       // towards the document's end
  bool FromStart = false; // from the document's start (its end when going up), else from the selection
};

// Figures of a shown document for the document information.
struct TDocumentFigures {
  int Paragraphs = 0; // items that start a paragraph
  int Words = 0;      // CountWords of every text item
  int Characters = 0; // the lengths of the text items, trimmed
  int Hyperlinks = 0; // text items of a hyperlink style
};

// The figures of plain text: every line a paragraph of one text item, no hyperlinks.
TDocumentFigures PlainTextFigures(const QString &Text);

class INoteView {
public:
  virtual ~INoteView() = default;
  virtual QWidget *Widget() = 0;
  virtual void ClearDocument() = 0;
  // Replaces the document by Above, a horizontal rule and Below, in text style 0 (how a failed
  // search script is shown).
  virtual void ShowTextWithRule(const QString &Above, const QString &Below) = 0;
  // Loads a body by its format (25 is decoded first, 35 is RTF); false when it could not be
  // read completely (what was read is shown).
  virtual bool LoadBody(const std::string &Body, TBodyFormat Format) = 0;
  // Why the last LoadBody found the note damaged, one sentence; empty when it was not.
  virtual std::string LoadProblem() const { return {}; }
  virtual void SetSelectionAllowed(bool Allowed) = 0;
  virtual bool SelectionAllowed() const = 0;
  // The shown document as plain text.
  virtual QString Text() const = 0;
  // Finds Text as the options say, selects it and scrolls it into view; false when there is
  // none (a regular expression that does not compile finds nothing).
  virtual bool FindText(const QString &Text, const TFindOptions &Options) = 0;
  // Where the selection is on the screen (global coordinates): the lines it covers, cut to the
  // visible part of the view; empty when nothing is selected or none of it is in view.
  virtual QRect SelectionScreenRect() const { return {}; }
  // The shown document's figures; by default those of its plain text, a paragraph a line.
  virtual TDocumentFigures Figures() const { return PlainTextFigures(Text()); }
  // Text sizes of the documents loaded from now on are shown at Percent of their own.
  virtual void SetZoom(int Percent) = 0;
  // The vertical scroll position, its largest value and the visible height, in the pane's
  // scroll units (pixels in the viewer).
  virtual int VPos() const = 0;
  virtual int MaxVPos() const = 0;
  virtual int ViewHeight() const = 0;
  virtual void ScrollToVPos(int Pos) = 0;
  // Moves the view by Units of the unit the view was given (pixels in the viewer), however
  // large its scroll unit has grown for a long document.
  virtual void ScrollVBySteps(int Units) { ScrollToVPos(VPos() + Units); }
  // Scrolls to the checkpoint of that name (case-sensitive, also inside table cells); false
  // when no item carries it.
  virtual bool ScrollToCheckpoint(const QString &Name) = 0;
  virtual void CopySelection() = 0;
  virtual void SelectAll() = 0;
  // Nothing stays selected.
  virtual void ClearSelection() {}
  // Formats the document for the printer's paper and resolution; answers the page count (0 for
  // an empty document, which prints as one blank page), -1 when the document cannot be
  // prepared for printing.
  virtual int PreparePrint(QPrinter &Printer) = 0;
  // Whether the printer's paper has room inside the margins the document prints with.
  virtual bool PrintHasRoom(const QPrinter &Printer) const { return true; }
  // Prints the document on the printer as it was set up (page range, copies, margins); false
  // when its pages could not be laid out or the paper has no room for them.
  virtual bool Print(QPrinter &Printer) = 0;
  // The image list that bullets and hotspots of the bodies loaded from now on draw from,
  // whatever list number they name (none: they are dropped on load).
  virtual void SetImageList(TCustomImageList *List) {}
  // A hyperlink was clicked: its target text.
  std::function<void(const QString &Target)> OnJump;
  // The hint of a hyperlink item: the item's own hint and the link target give the text shown.
  std::function<QString(const QString &Hint, const QString &Target)> OnLinkHint;
  // Called while a rich-text note draws each run of text (the style sheet's OnDrawStyleText).
  TRVDrawStyleTextEvent OnDrawStyleText;
};

// The document's plain text for a body: decoded (format 25), read as RVF or RTF. Ok is false
// when the body could not be read completely.
QString NoteBodyPlainText(const std::string &Body, TBodyFormat Format, bool *Ok = nullptr);
