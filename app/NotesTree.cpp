// The notes tree: builds its items from the publication (at once or after the first note has
// been painted), their looks and icons, and finds notes in it.
#include "app/NotesTree.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <optional>

#include "app/NoteLinks.h"
#include "app/ReaderIcons.h"
#include "app/rdr_utils.h"
#include "controls/SchemeForm.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"

QString AnsiText(const AnsiString &S) {
  return QString::fromStdU16String(plat::CodePageToUnicode(plat::SystemCodePage(), S));
}

namespace {

constexpr int NoteIndexRole = Qt::UserRole + 1;

// A notes-tree item built with its title, note index, collapsed icon and a look (font and row
// height) shared by the notes that have it: it gives them until they are set on it, so the
// thousands of items of a big publication are built without storing each value in its tables.
class TNoteTreeItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  void SetLook(std::shared_ptr<const std::pair<QFont, int>> Look) { FLook = std::move(Look); }
  void SetIcon(const QIcon &Icon) { FIcon = Icon; }
  void SetNoteIndex(int Index) { FNoteIndex = Index; }
  void SetTitle(QString Title) { FTitle = std::move(Title); }
  QVariant data(int Column, int Role) const override {
    QVariant v = QTreeWidgetItem::data(Column, Role);
    if (Column != 0 || v.isValid()) return v;
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return FTitle;
    case NoteIndexRole: return FNoteIndex >= 0 ? QVariant(FNoteIndex) : v;
    case Qt::FontRole: return FLook ? QVariant(FLook->first) : v;
    case Qt::SizeHintRole: return FLook ? QVariant(QSize(-1, FLook->second)) : v;
    case Qt::DecorationRole: return FIcon ? QVariant(*FIcon) : v;
    default: return v;
    }
  }

private:
  std::shared_ptr<const std::pair<QFont, int>> FLook;
  std::optional<QIcon> FIcon;
  int FNoteIndex = -1;
  QString FTitle;
};

// Builds the pending notes tree of the load it was posted for.
class TNotesTreeEvent : public QEvent {
public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit TNotesTreeEvent(int Load) : QEvent(Kind()), Load(Load) {}
  const int Load;
};

} // namespace

TNotesTree::TNotesTree(TFocusTree *Tree, TPublication &Pub, QObject *Parent) : QObject(Parent), FTree(Tree), FPub(Pub) {
  // Input reaching a tree that is still to be built builds it first.
  FTree->installEventFilter(this);
  FTree->viewport()->installEventFilter(this);
  FTree->OnFocusChanging = [this](QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed) {
    if (!FBuilding && OnFocusChanging) OnFocusChanging(Old, New, Allowed);
  };
  FTree->OnFocusChanged = [this](QTreeWidgetItem *Node) {
    if (!FBuilding && OnFocusChanged) OnFocusChanged(Node);
  };
  connect(FTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *Item) {
    UpdateNodeIcon(Item);
    // Collapsing a node other than the focused one shows it.
    if (Item != FTree->FocusedNode()) {
      FTree->clearSelection();
      Focus(Item);
    }
  });
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *Item) { UpdateNodeIcon(Item); });
  connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateFocusedNodeLook(); });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateFocusedNodeLook(); });
}

TNotesTree::~TNotesTree() {
  FTree->OnFocusChanging = nullptr;
  FTree->OnFocusChanged = nullptr;
}

// ---------------------------------------------------------------- filling

// The tree of a big publication takes longer to build than its first note takes to show, so the
// note is shown first and the items are built once it has been painted. Until then the tree is
// empty and pending: the lookups, every command that needs the items (through Complete) and
// input reaching the tree build it first, so nothing finds it other than it would be after
// building it at once.
void TNotesTree::Reset() {
  FPending = false;
  ++FLoad;
  FTree->clear();
  // The tree's own icons (in 32-bit colour with their mask, the list emptied first unless it
  // holds exactly those), then the icons that notes bring (each note then shows its own).
  if (static_cast<int>(FIcons.size()) != TreeIconCount) RecreateImageList(FImages, 3);
  LoadTreeIcons(FIcons);
  for (auto &note : FPub.Notes) {
    TNoteData &d = note->Data;
    if (d.IconStream.Empty()) continue;
    const std::string bytes = d.IconStream->ToString();
    QPixmap icon;
    if (!icon.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<uint>(bytes.size()))) continue;
    FIcons.push_back(QIcon(icon));
    d.ImageIndex = static_cast<int32_t>(FIcons.size()) - 1;
  }
  // The tree's font and colours are set while it is empty (the items take their looks from
  // its font): a font change lays out every item of a filled tree again.
  ApplyAppearance();
}

void TNotesTree::Build() {
  struct TBuilding {
    bool &Flag;
    ~TBuilding() { Flag = false; }
  } building{FBuilding = true};
  BuildItems();
}

void TNotesTree::BuildAfterPaint() {
  FPending = true;
  FFillPosted = false;
}

void TNotesTree::WatchFirstPaintOf(QWidget *Shown) {
  if (auto *area = qobject_cast<QAbstractScrollArea *>(Shown)) Shown = area->viewport();
  FFirstPaintOf = Shown;
  if (Shown) Shown->installEventFilter(this);
}

void TNotesTree::Complete() {
  if (!FPending) return;
  FPending = false;
  if (FFirstPaintOf) FFirstPaintOf->removeEventFilter(this);
  FFirstPaintOf = nullptr;
  Build(); // focusing the first note shows nothing: it is shown already
  if (QTreeWidgetItem *first = FTree->FocusedNode()) FTree->ScrollIntoViewCentered(first);
}

bool TNotesTree::eventFilter(QObject *Watched, QEvent *Event) {
  if (!FPending) return false;
  if (Watched == FFirstPaintOf && Event->type() == QEvent::Paint && !FFillPosted) {
    // Built once this paint is done: after what is posted already, before nothing else.
    FFillPosted = true;
    QCoreApplication::postEvent(this, new TNotesTreeEvent(FLoad), Qt::LowEventPriority);
  } else if (Watched == FTree || Watched == FTree->viewport()) {
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::ToolTip: Complete(); break;
    case QEvent::FocusIn:
      // A focused tree with no focused node focuses its first one.
      if (FPub.FirstNoteIndex < 0) Complete();
      break;
    default: break;
    }
  }
  return false;
}

void TNotesTree::customEvent(QEvent *Event) {
  if (Event->type() == TNotesTreeEvent::Kind()) {
    if (static_cast<TNotesTreeEvent *>(Event)->Load == FLoad) Complete();
    return;
  }
  QObject::customEvent(Event);
}

void TNotesTree::BuildItems() {
  FTree->setUpdatesEnabled(false);
  // The items are built, with their look and collapsed icon, outside the tree, and its top
  // level is added in one step: an item added to the tree one by one, or changed while in
  // it, makes the tree update every time. Items come in collapsed; only those to be shown
  // expanded are then expanded, and their icons updated.
  std::vector<TNoteTreeItem *> items(FPub.Notes.size(), nullptr);
  QList<QTreeWidgetItem *> topLevel;
  TNodeLookCache looks;
  for (std::size_t i = 0; i < FPub.Notes.size(); ++i) {
    const TNoteNode &n = *FPub.Notes[i];
    auto *item = n.Parent >= 0 ? new TNoteTreeItem(items[static_cast<std::size_t>(n.Parent)]) : new TNoteTreeItem();
    if (n.Parent < 0) topLevel.append(item);
    item->SetTitle(ItemLineText(QString::fromStdU16String(n.Data.Title)));
    item->SetNoteIndex(static_cast<int>(i));
    ApplyNodeLook(item, n.Data, &looks);
    item->SetIcon(NoteIcon(n.Data.ImageIndex)); // collapsed, as UpdateNodeIcon gives it
    items[i] = item;
  }
  FTree->addTopLevelItems(topLevel);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (FPub.Notes[i]->Data.Expanded) {
      items[i]->setExpanded(true);
      UpdateNodeIcon(items[i]);
    }
  QTreeWidgetItem *first = FPub.FirstNoteIndex >= 0 ? items[static_cast<std::size_t>(FPub.FirstNoteIndex)] : nullptr;
  FTree->clearSelection();
  {
    // The first note is centred after this; scrolling to it here as well would lay the tree
    // out once more.
    const bool autoScroll = FTree->hasAutoScroll();
    FTree->setAutoScroll(false);
    FTree->SetFocusedNode(first);
    FTree->setAutoScroll(autoScroll);
  }
  if (first) first->setSelected(true);
  FTree->setUpdatesEnabled(true);
}

void TNotesTree::ApplyAppearance() {
  const TTreeAppearance &a = FPub.TreeAppearance;
  QFont f(AnsiText(a.FontName));
  f.setPointSize(a.FontSize > 0 ? a.FontSize : 8);
  f.setBold(a.Bold);
  f.setItalic(a.Italic);
  f.setUnderline(a.Underline);
  f.setStrikeOut(a.StrikeOut);
  FTree->setFont(f);
  QPalette p = FTree->palette();
  p.setColor(QPalette::Text, ToQColor(a.FontColor));
  p.setColor(QPalette::WindowText, ToQColor(a.FontColor));
  QBrush base(ToQColor(a.BackgroundColor));
  if (FPub.HasTreeBackground && !FPub.TreeBackground.empty()) {
    QPixmap picture;
    if (picture.loadFromData(reinterpret_cast<const uchar *>(FPub.TreeBackground.data()),
                             static_cast<uint>(FPub.TreeBackground.size()), "BMP"))
      base.setTexture(picture);
  }
  p.setBrush(QPalette::Base, base);
  FTree->setPalette(p);
  FTree->viewport()->update();
}

// ---------------------------------------------------------------- lookups

TNoteNode *TNotesTree::NoteOf(QTreeWidgetItem *Node) const {
  const int i = NoteIndexOf(Node);
  if (i < 0 || i >= static_cast<int>(FPub.Notes.size())) return nullptr;
  return FPub.Notes[static_cast<std::size_t>(i)].get();
}

int TNotesTree::NoteIndexOf(QTreeWidgetItem *Node) {
  if (!Node) return -1;
  bool ok = false;
  const int i = Node->data(0, NoteIndexRole).toInt(&ok);
  return ok ? i : -1;
}

QTreeWidgetItem *TNotesTree::FindNoteById(int32_t NoteId, bool RichTextOnly) {
  Complete();
  for (QTreeWidgetItem *i : FTree->AllNodes())
    if (TNoteNode *n = NoteOf(i); n && n->Data.NoteId == NoteId && (!RichTextOnly || n->Data.NoteType == ntRichText))
      return i;
  return nullptr;
}

QTreeWidgetItem *TNotesTree::FindNodeByTitle(const QString &Title, bool UnicodeTarget) {
  const std::u16string want = NoteTitleKey(Title.toStdU16String(), UnicodeTarget);
  Complete();
  for (QTreeWidgetItem *i : FTree->AllNodes())
    if (TNoteNode *n = NoteOf(i); n && NoteTitleKey(n->Data.Title, UnicodeTarget) == want) return i;
  return nullptr;
}

QTreeWidgetItem *TNotesTree::RichTextNoteFrom(QTreeWidgetItem *From, int Step) {
  if (Step == 0) return nullptr;
  Complete();
  const QList<QTreeWidgetItem *> nodes = FTree->AllNodes();
  const qsizetype start = From ? nodes.indexOf(From) + Step : Step > 0 ? 0 : nodes.size() - 1;
  for (qsizetype i = start; i >= 0 && i < nodes.size(); i += Step)
    if (TNoteNode *n = NoteOf(nodes[i]); n && n->Data.NoteType == ntRichText) return nodes[i];
  return nullptr;
}

TNoteNode *TNotesTree::FirstNote() const {
  return FPub.FirstNoteIndex >= 0 ? FPub.Notes[static_cast<std::size_t>(FPub.FirstNoteIndex)].get() : nullptr;
}

TNoteNode *TNotesTree::FocusedNote() const {
  if (FPending) return FirstNote();
  return NoteOf(FTree->FocusedNode());
}

void TNotesTree::Focus(QTreeWidgetItem *Node) {
  if (!Node) return;
  Complete();
  if (Node == FTree->FocusedNode()) {
    if (OnFocusChanged) OnFocusChanged(Node);
  } else {
    FTree->SetFocusedNode(Node);
  }
  FTree->ScrollIntoViewCentered(Node);
}

// ---------------------------------------------------------------- looks and icons

void TNotesTree::ApplyNodeLook(QTreeWidgetItem *Item, const TNoteData &D, TNodeLookCache *Cache) {
  if (D.TreeCellColor > 200) Item->setBackground(0, ToQColor(static_cast<TColor>(D.TreeCellColor)));
  if (D.FontColor != 0) Item->setForeground(0, ToQColor(static_cast<TColor>(D.FontColor)));
  // Notes mostly share one look: the font and row height of the last look are reused.
  const bool same = Cache && Cache->Valid && Cache->FontName == D.FontName && Cache->FontSize == D.FontSize &&
                    Cache->Bold == D.FontBold && Cache->Italic == D.FontItalic && Cache->Underline == D.FontUnderline &&
                    Cache->StrikeOut == D.FontStrikeOut;
  if (!same) {
    QFont f = FTree->font();
    if (!D.FontName.empty()) f.setFamily(AnsiText(D.FontName));
    if (D.FontSize >= 1 && D.FontSize <= 99) f.setPointSize(D.FontSize);
    f.setBold(D.FontBold);
    f.setItalic(D.FontItalic);
    f.setUnderline(D.FontUnderline);
    f.setStrikeOut(D.FontStrikeOut);
    const int height = qMax(18, QFontMetrics(f).height() + 4);
    if (!Cache) {
      Item->setFont(0, f);
      Item->setSizeHint(0, QSize(-1, height));
      return;
    }
    *Cache = {true,         D.FontName,      D.FontSize,      D.FontBold,
              D.FontItalic, D.FontUnderline, D.FontStrikeOut, std::make_shared<const std::pair<QFont, int>>(f, height)};
  }
  if (auto *note = dynamic_cast<TNoteTreeItem *>(Item)) {
    note->SetLook(Cache->Look);
    return;
  }
  Item->setFont(0, Cache->Look->first);
  Item->setSizeHint(0, QSize(-1, Cache->Look->second));
}

void TNotesTree::UpdateFocusedNodeLook() {
  QTreeWidgetItem *focused = FTree->FocusedNode();
  QTreeWidgetItem *bold = FTree->selectedItems().size() > 1 ? focused : nullptr;
  if (FBoldNode && FBoldNode != bold) {
    if (TNoteNode *n = NoteOf(FBoldNode)) ApplyNodeLook(FBoldNode, n->Data);
  }
  FBoldNode = bold;
  if (!bold) return;
  QFont f = bold->font(0);
  f.setBold(true);
  f.setItalic(false);
  f.setUnderline(false);
  f.setStrikeOut(false);
  bold->setFont(0, f);
}

QIcon TNotesTree::NoteIcon(int Index) const {
  return Index >= 0 && Index < static_cast<int>(FIcons.size()) ? FIcons[static_cast<std::size_t>(Index)] : QIcon();
}

void TNotesTree::UpdateNodeIcon(QTreeWidgetItem *Item) {
  TNoteNode *n = NoteOf(Item);
  if (!n) return;
  int index = n->Data.ImageIndex;
  if (n->Data.NoteType == ntMap && Item->isExpanded() && Item->childCount() > 0) index += 8;
  Item->setIcon(0, NoteIcon(index));
}

void TNotesTree::EnsureIcons() {
  if (FIcons.empty()) LoadTreeIcons(FIcons);
}
