#pragma once
// The notes tree: fills the tree widget with a publication's notes (at once, or after the first
// note has been painted: the tree is then "pending" until that paint, until input reaches it or
// until Complete is called), gives the items their looks and icons, and finds notes in it. It owns the items and the
// tree's icons and talks to the window through callbacks.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTreeWidgetItem>
#include <functional>
#include <memory>
#include <vector>

#include "app/Publication.h"
#include "app/TreeImageList.h"
#include "platform/ui/TreeView.h"

// A text in the system code page as a QString.
QString AnsiText(const AnsiString &S);

class TNotesTree : public QObject {
  Q_OBJECT
public:
  // Tree: the widget filled (its parent owns it); Pub: the window's publication, which the
  // items index.
  TNotesTree(TFocusTree *Tree, TPublication &Pub, QObject *Parent = nullptr);
  ~TNotesTree() override;

  // The focus of the tree is moving to New / has moved to Node (not while the tree is built:
  // the note focused then is shown already or is shown by the window).
  std::function<void(QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed)> OnFocusChanging;
  std::function<void(QTreeWidgetItem *Node)> OnFocusChanged;

  // ---- filling
  // Empties the tree for a newly loaded publication (a fill still pending for the earlier one is
  // dropped), loads the tree's own icons and those the notes bring (each such note's ImageIndex
  // then names its own), and sets the publication's tree font, colours and background.
  void Reset();
  // Builds the items now and focuses the first note (without showing it).
  void Build();
  // Builds the items once Shown (the panel now showing the first note) has been painted, or as
  // soon as Complete is called or input reaches the tree. Pending from the call on.
  void BuildAfterPaint();
  void WatchFirstPaintOf(QWidget *Shown);
  // Builds a pending tree now (focusing the first note and centring it); nothing otherwise.
  void Complete();
  bool Pending() const { return FPending; }

  // The widget as it is (empty while pending).
  TFocusTree *Widget() const { return FTree; }

  // ---- lookups (those that go through the items complete a pending tree first)
  TNoteNode *NoteOf(QTreeWidgetItem *Node) const;
  // The index of Node's note in the publication (-1 for none).
  static int NoteIndexOf(QTreeWidgetItem *Node);
  // The first note in tree order with that id and, when RichTextOnly, of type rich text.
  QTreeWidgetItem *FindNoteById(int32_t NoteId, bool RichTextOnly = false);
  // The first note whose title matches (see NoteTitleKey; UnicodeTarget for a title that
  // arrives as Unicode).
  QTreeWidgetItem *FindNodeByTitle(const QString &Title, bool UnicodeTarget = false);
  // The nearest rich-text note in tree order after (Step 1) or before (-1) From; from null, the
  // first (Step 1) or the last (-1) one. Null when there is none.
  QTreeWidgetItem *RichTextNoteFrom(QTreeWidgetItem *From, int Step);
  // The focused note; while the tree is pending, the publication's first note.
  TNoteNode *FocusedNote() const;
  // The publication's first note, or null.
  TNoteNode *FirstNote() const;
  // Focuses Node (showing its note again when it is focused already) and centres it.
  void Focus(QTreeWidgetItem *Node);

  // ---- icons
  // The tree's icons; loaded by the first Reset (or EnsureIcons).
  QIcon NoteIcon(int Index) const;
  void EnsureIcons();
  TTreeImageList &Images() { return FImages; }

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void customEvent(QEvent *Event) override;

private:
  // The last note look's font and row height, reused while notes share it (filling the tree).
  struct TNodeLookCache {
    bool Valid = false;
    AnsiString FontName;
    int32_t FontSize = 0;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    // Shared by the tree items built with it (they give it until a look is set on them).
    std::shared_ptr<const std::pair<QFont, int>> Look;
  };
  void BuildItems();
  void ApplyAppearance();
  void ApplyNodeLook(QTreeWidgetItem *Item, const TNoteData &Data, TNodeLookCache *Cache = nullptr);
  void UpdateNodeIcon(QTreeWidgetItem *Item);
  // While several notes are selected the focused one is written in bold only.
  void UpdateFocusedNodeLook();

  TFocusTree *FTree;
  TPublication &FPub;
  std::vector<QIcon> FIcons;
  TTreeImageList FImages{FIcons}; // the tree's icons as the notes and the map draw them
  // A pending tree waits for the first paint of FFirstPaintOf; the filling is then posted once
  // (FFillPosted) for the load it belongs to (FLoad).
  bool FPending = false, FFillPosted = false;
  int FLoad = 0;
  QPointer<QWidget> FFirstPaintOf;
  bool FBuilding = false;
  QTreeWidgetItem *FBoldNode = nullptr;
};
