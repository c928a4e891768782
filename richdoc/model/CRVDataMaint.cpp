// Document upkeep: merging text items, moving items between documents, removing unused
// styles, the list-marker list, and walks over the document tree.
#include <algorithm>
#include <vector>

#include "platform/rtl/StringList.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVClasses.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"

namespace {

// The two messages below are the only texts the functions in this file pass to ERichPaneError.
constexpr const char *errTagsMismatch = "Can't assign RichPane to RichPane - tags types mismatch";
constexpr const char *errComparePositions = "Error when comparing positions in the document";

// Visits the sub-documents of an item (table cells). GetSubDocument answers the next one and
// leaves State nonzero while more may follow.
template <class F>
bool ForEachSubDocument(TCustomRVItemInfo &Item, F &&Fn) {
  // GetSubDocument reads and updates the state; zero asks for the first sub-document.
  int32_t state = 0;
  TCustomRVData *doc = Item.GetSubDocument(state);
  while (doc) {
    // A false answer from Fn stops the walk, and ForEachSubDocument then returns false, so callers
    // can tell a stopped walk from a finished one.
    if (!Fn(*doc)) return false;
    // State zero after a call means the document just answered was the last one.
    if (state == 0) break;
    doc = Item.GetSubDocument(state);
  }
  return true;
}

} // namespace

// =========================================================================================
// Merging text items.

bool TCustomRVData::CanMergeTextItems(int32_t I, TCustomRVItemInfo *Item1, bool Force, TCustomRVItemInfo *Item2) {
  if (!Item1 || !Item2 || !Item1->IsText() || !Item2->IsText()) return false;
  // Single-byte and UTF-16 text never mix.
  if ((Item1->ItemOptions & rifUnicode) != (Item2->ItemOptions & rifUnicode)) return false;
  // I is where Item1 usually stands; the search over the list is the fallback, so that a
  // pass over a long document stays linear.
  const bool atI = I >= 0 && I + 1 < ItemCount() && ItemAt(I) == Item1 && ItemAt(I + 1) == Item2;
  // Both positions must be valid; an item not in this document (IndexOfItem below zero) makes the
  // merge impossible.
  const int32_t i1 = atI ? I : IndexOfItem(Item1), i2 = atI ? I + 1 : IndexOfItem(Item2);
  if (i1 < 0 || i2 < 0) return false;
  const bool empty1 = ItemRawText(i1).empty(), empty2 = ItemRawText(i2).empty();
  const bool continues = Item2->IsContinuation();
  // When either text is empty, style, hint, tag and protection are not compared, because the empty
  // item's attributes do not survive the merge.
  if (empty1 || empty2) {
    // The empty one goes; a checkpoint moves to the item that stays, so two cannot merge.
    if (Item1->Checkpoint && Item2->Checkpoint) return false;
    return Force || continues;
  }
  // Two non-empty texts merge only with the same StyleNo and only when forced or when Item2
  // continues Item1's paragraph, never across a paragraph or line start.
  if (Item1->StyleNo != Item2->StyleNo || !(Force || continues)) return false;
  TRVStyle *style = GetRVStyle();
  const int32_t s1 = ResolveStyleNo(Item1), s2 = ResolveStyleNo(Item2);
  if (IsUnicodeStyle(s1) != IsUnicodeStyle(s2) || Item1->Hint != Item2->Hint) return false;
  // A checkpoint on a non-empty Item2 would end up inside the merged text, so it blocks the merge.
  if (!TagsEqual(Item1->Tag, Item2->Tag, TagsArePChars()) || Item2->Checkpoint) return false;
  if (style) {
    // Protection is read from Item1's resolved style; after the checks above, s2 shares its
    // Unicode kind and StyleNo.
    const TRVProtectOptions prot = style->TextStyles()->ItemAt(s1)->Protection;
    if (prot.Contains(rvprModifyProtect) || prot.Contains(rvprConcateProtect)) return false;
  }
  return true;
}

void TCustomRVData::MergeTextItems(int32_t I) {
  TCustomRVItemInfo *item1 = ItemAt(I);
  TCustomRVItemInfo *item2 = ItemAt(I + 1);
  std::string &text1 = FItemList->Strings(I);
  const std::string &text2 = FItemList->Strings(I + 1);
  if (text1.empty() && !text2.empty()) {
    // The non-empty item's text, style and attributes stay, at the empty item's place in
    // the paragraph structure.
    text1 = text2;
    item1->StyleNo = item2->StyleNo;
    // Item1 keeps its own paragraph, page-break and line-break flags, since it keeps its place;
    // only the Unicode flag comes from item2, together with its text.
    item1->ItemOptions =
        static_cast<TRVItemFlags>((item1->ItemOptions & (rifContinuesPara | rifPageBreakBefore | rifLineBreakBefore)) |
                                  (item2->ItemOptions & rifUnicode));
    item1->Hint = item2->Hint;
    item1->Tag = std::move(item2->Tag);
  } else {
    text1 += text2;
  }
  // CanMergeTextItems refuses two checkpoints, so at most one is kept here; a moved checkpoint
  // must point back at its new owner.
  if (!item1->Checkpoint && item2->Checkpoint) {
    item1->Checkpoint = std::move(item2->Checkpoint);
    item1->Checkpoint->OwnerItem = item1;
  }
  // Release hands the item's ownership to FreeItem first; Delete then removes the emptied slot and
  // its string.
  FreeItem(FItemList->Release(I + 1), false);
  FItemList->Delete(I + 1);
}

void TCustomRVData::NormalizeRange(int32_t First, int32_t Last) {
  if (First < 0) First = 0;
  if (Last > ItemCount() - 1) Last = ItemCount() - 1;
  // Walks backwards so that a merge, which removes item k, never shifts an index the loop has yet
  // to visit; a run of three mergeable texts collapses into one over two steps.
  for (int32_t k = Last; k > First; --k) {
    // Item k's sub-documents are normalized before item k may be merged away.
    NormalizeSubDocuments(k);
    if (CanMergeTextItems(k - 1, ItemAt(k - 1), false, ItemAt(k))) MergeTextItems(k - 1);
  }
  // The loop stops above First, so the first item's sub-documents are handled here; an empty
  // document gives Last = -1 and nothing is done.
  if (First <= Last) NormalizeSubDocuments(First);
}

void TCustomRVData::NormalizeSubDocuments(int32_t I) {
  if (I < 0 || I >= ItemCount()) return;
  ForEachSubDocument(*ItemAt(I), [](TCustomRVData &Doc) {
    // Each sub-document is normalized whole, which recurses through nested tables.
    Doc.NormalizeRange(0, Doc.ItemCount() - 1);
    return true;
  });
}

void TCustomRVData::NormalizeParaNo(int32_t I) {
  if (I < 0 || I >= ItemCount()) return;
  // Every item of a paragraph takes the ParaNo of the item that starts it, up to the next
  // paragraph start or the end of the list.
  const int32_t start = ParagraphStartOf(I);
  const int32_t paraNo = ItemAt(start)->ParaNo;
  for (int32_t k = start + 1; k < ItemCount() && !ItemStartsParagraph(k); ++k) ItemAt(k)->ParaNo = paraNo;
}

void TCustomRVData::TakeItemsFrom(TCustomRVData *Other) {
  if (!Other || Other == this) return;
  // Tags cannot be converted between the two kinds, so the move is refused before anything
  // changes.
  if (TagsArePChars() != Other->TagsArePChars()) throw ERichPaneError(errTagsMismatch);
  const int32_t n = Other->ItemCount();
  // All markers leave Other's marker list first, while its items are still in place.
  for (int32_t k = 0; k < n; ++k) {
    TCustomRVItemInfo *item = Other->ItemAt(k);
    // The other document's marker list loses the marker before it moves.
    if (item->StyleNo == StyleNoListMarker)
      if (TRVMarkerList *list = Other->GetMarkerList(false)) list->Remove(static_cast<TRVMarkerItemInfo *>(item));
  }
  for (int32_t k = 0; k < n; ++k) {
    std::unique_ptr<TCustomRVItemInfo> item = Other->FItemList->Release(k);
    // The string is moved out of slot k; Clear below removes the emptied slots of Other all at
    // once.
    std::string text = std::move(Other->FItemList->Strings(k));
    if (item->IsContinuation()) item->ParaNo = -1;
    if (item->Checkpoint) item->Checkpoint->OwnerItem = nullptr;
    // Items are appended in their order; each marker then joins this document's list and is
    // numbered at its new index.
    AddItem(std::move(text), std::move(item));
    AddMarkerToList(ItemCount() - 1);
  }
  Other->FItemList->Clear();
  // The checkpoints moved with their items, so Other's chain and count are reset.
  Other->CPHead = Other->CPTail = nullptr;
  Other->CPCount = 0;
  if (TRVMarkerList *list = Other->GetMarkerList(false))
    if (list->Count() == 0) Other->DestroyMarkerList();
  // The other document's end checkpoint marks the end of what moved: it becomes this
  // document's end checkpoint.
  if (Other->PendingCP) {
    // When this document already has an end checkpoint, that one is replaced and the count stays
    // the same.
    if (!PendingCP) ++CPCount;
    PendingCP = std::move(Other->PendingCP);
  }
  // Other is left empty.
  Other->ClearDocument();
}

// =========================================================================================
// Unused styles.

void TCustomRVData::DeleteUnusedStyles(bool Texts, bool Paras, bool Lists) {
  TRVStyle *style = GetRVStyle();
  if (!style) return;
  TRVDeleteUnusedStylesData data(Texts, Paras, Lists);
  // Marking must come before renumbering: RenumberAfterDelete turns the marks into shifts.
  MarkStylesInUse(data);
  RenumberAfterDelete(data);
  // The default Unicode text style is renumbered with the same used-text-style table as the items.
  if (Texts && style->DefUnicodeStyle >= 0)
    style->DefUnicodeStyle = TRVDeleteUnusedStylesData::NewNo(data.UsedTextStyles, style->DefUnicodeStyle);
}

void TCustomRVData::MarkStylesInUse(TRVDeleteUnusedStylesData &Data) {
  TRVStyle *style = GetRVStyle();
  if (!style) return;
  // Init runs only once per Data, so marks from an earlier call on another document are kept and
  // add up.
  if (!Data.Initialized) Data.Init(*style);
  MarkUsedStyles(Data);

  // Follows the references of every used style until nothing new is marked. A reference
  // beyond the collection is cleared.
  auto closure = [](TRVIntegerList &Used, TCustomRVInfos &Coll, auto &&Refs) {
    std::vector<int32_t> work;
    // Every already marked style seeds the work list; a style is pushed again only when it goes
    // from unmarked to marked, so each one is visited at most twice and the loop ends.
    for (int32_t i = 0; i < Used.Count(); ++i)
      if (Used.GetValue(i) != 0) work.push_back(i);
    while (!work.empty()) {
      const int32_t i = work.back();
      work.pop_back();
      Refs(i, [&](int32_t &Ref) {
        if (Ref < 0) return;
        if (Ref >= Coll.Count() || Ref >= Used.Count()) {
          // The out-of-range reference is written back as -1 through Ref, so the style itself no
          // longer points outside the collection.
          Ref = -1;
          return;
        }
        if (Used.GetValue(Ref) == 0) {
          Used.SetValue(Ref, 1);
          work.push_back(Ref);
        }
      });
    }
  };
  auto baseRef = [](TCustomRVInfo &Info, auto &Visit) {
    int32_t b = Info.BaseStyleNo();
    const int32_t old = b;
    Visit(b);
    // SetBaseStyleNo is called only when Visit changed the value, that is, when it was cleared to
    // -1.
    if (b != old) Info.SetBaseStyleNo(b);
  };

  TParaInfos &paras = *style->ParaStyles();
  TFontInfos &texts = *style->TextStyles();
  if (Data.Paras)
    closure(Data.UsedParaStyles, paras, [&](int32_t i, auto Visit) {
      TParaInfo &p = *paras.Items(i);
      baseRef(p, Visit);
      Visit(p.NextParaNo);
    });
  if (Data.Texts) {
    for (int32_t i = 0; i < paras.Count() && i < Data.UsedParaStyles.Count(); ++i)
      if (Data.UsedParaStyles.GetValue(i) != 0) {
        const int32_t d = paras.Items(i)->DefStyleNo;
        if (d >= 0) TRVDeleteUnusedStylesData::Mark(Data.UsedTextStyles, d);
      }
    if (style->DefUnicodeStyle >= 0) {
      // A default Unicode style past the text styles is dropped instead of marked.
      if (style->DefUnicodeStyle >= texts.Count()) style->DefUnicodeStyle = -1;
      else TRVDeleteUnusedStylesData::Mark(Data.UsedTextStyles, style->DefUnicodeStyle);
    }
    closure(Data.UsedTextStyles, texts, [&](int32_t i, auto Visit) {
      TFontInfo &f = *texts.Items(i);
      baseRef(f, Visit);
      Visit(f.NextStyleNo);
    });
  }
  if (Data.Lists) {
    TRVListInfos &lists = *style->ListStyles();
    // List styles follow only their base style reference.
    closure(Data.UsedListStyles, lists, [&](int32_t i, auto Visit) { baseRef(*lists.Items(i), Visit); });
  }
}

void TCustomRVData::MarkUsedStyles(TRVDeleteUnusedStylesData &Data) {
  for (int32_t i = 0; i < ItemCount(); ++i) ItemAt(i)->MarkUsedStyles(Data);
}

void TCustomRVData::RenumberStyles(TRVDeleteUnusedStylesData &Data) {
  for (int32_t i = 0; i < ItemCount(); ++i) ItemAt(i)->RenumberStyles(Data);
}

void TCustomRVData::RenumberAfterDelete(TRVDeleteUnusedStylesData &Data) {
  TRVStyle *style = GetRVStyle();
  if (!style) return;
  // Marks become shifts before any item is renumbered, and AfterDeleteUnusedStyles runs once the
  // items carry their new numbers.
  Data.ConvertFlagsToShifts(*style);
  RenumberStyles(Data);
  AfterDeleteUnusedStyles(Data);
}

// =========================================================================================
// The marker list.

void TCustomRVData::AddMarkerToList(int32_t I) {
  if (I < 0 || I >= ItemCount() || ItemAt(I)->StyleNo != StyleNoListMarker) return;
  auto *marker = static_cast<TRVMarkerItemInfo *>(ItemAt(I));
  TRVMarkerList *list = GetMarkerList(true);
  // A marker already in the list is not inserted twice.
  if (!list || list->IndexOfMarker(marker) >= 0) return;
  // The marker goes after the nearest marker before it in document order, searched through
  // sub-documents and outward through parents, so the list order follows the document; numbering
  // is then redone from the new entry.
  const int32_t idx = list->InsertAfter(marker, FindPrevMarker(I - 1));
  list->Renumber(idx, GetRVStyle());
}

void TCustomRVData::RemoveMarkerFromList(TCustomRVItemInfo *Item, bool Clearing) {
  if (!Item || Item->StyleNo != StyleNoListMarker) return;
  auto *marker = static_cast<TRVMarkerItemInfo *>(Item);
  if (marker->ListIndex < 0) return; // in no list
  TRVMarkerList *list = GetMarkerList(false);
  if (!list) return;
  const int32_t listNo = marker->ListNo;
  const int32_t idx = list->Remove(marker);
  // An emptied list is destroyed instead of kept.
  if (list->Count() == 0) DestroyMarkerList();
  // The removed marker's followers in its own list need new numbers, whatever list the
  // marker now standing at its place belongs to.
  else if (!Clearing && idx >= 0 && idx < list->Count()) list->RenumberList(idx, listNo, GetRVStyle());
}

namespace {
// The markers of Item, or inside its sub-documents, that stand in a marker list.
void CollectListedMarkers(TCustomRVItemInfo &Item, std::vector<TRVMarkerItemInfo *> &Out);
// The range is clamped to the document; First above Last collects nothing.
void CollectListedMarkers(TCustomRVData &Doc, int32_t First, int32_t Last, std::vector<TRVMarkerItemInfo *> &Out) {
  Last = std::min(Last, Doc.ItemCount() - 1);
  for (int32_t k = std::max(First, 0); k <= Last; ++k)
    if (TCustomRVItemInfo *item = Doc.ItemAt(k)) CollectListedMarkers(*item, Out);
}
void CollectListedMarkers(TCustomRVItemInfo &Item, std::vector<TRVMarkerItemInfo *> &Out) {
  if (Item.StyleNo == StyleNoListMarker) {
    auto *m = static_cast<TRVMarkerItemInfo *>(&Item);
    // A marker has no sub-documents, so the search stops at it.
    if (m->ListIndex >= 0) Out.push_back(m);
    return;
  }
  ForEachSubDocument(Item, [&](TCustomRVData &Sub) {
    CollectListedMarkers(Sub, 0, Sub.ItemCount() - 1, Out);
    return true;
  });
}
} // namespace

void TCustomRVData::RemoveListedMarkers(std::vector<TRVMarkerItemInfo *> &Markers, bool Clearing) {
  if (Markers.empty()) return;
  TRVMarkerList *list = GetMarkerList(false);
  if (!list) return;
  std::vector<int32_t> lists;
  if (!Clearing) {
    for (const TRVMarkerItemInfo *m : Markers)
      if (m->ListNo >= 0) lists.push_back(m->ListNo);
    // The list numbers are collected before removal, sorted and made unique, so each list is
    // renumbered once; when Clearing, no renumbering is done and they are not needed.
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  }
  // RemoveMarkers answers the index from which the remaining entries need renumbering.
  const int32_t from = list->RemoveMarkers(Markers);
  if (list->Count() == 0) DestroyMarkerList();
  // The followers of the removed markers in their own lists need new numbers.
  else if (!Clearing && from >= 0 && from < list->Count()) list->RenumberLists(from, lists, GetRVStyle());
}

void TCustomRVData::RemoveMarkersFromList(int32_t First, int32_t Last, bool Clearing) {
  std::vector<TRVMarkerItemInfo *> markers;
  CollectListedMarkers(*this, First, Last, markers);
  RemoveListedMarkers(markers, Clearing);
}

void TCustomRVData::RemoveItemMarkersFromList(std::span<TCustomRVItemInfo *const> Items, bool Clearing) {
  std::vector<TRVMarkerItemInfo *> markers;
  for (TCustomRVItemInfo *item : Items)
    if (item) CollectListedMarkers(*item, markers);
  RemoveListedMarkers(markers, Clearing);
}

void TCustomRVData::RenumberFromMarker(int32_t I, bool Create) {
  if (I < 0 || I >= ItemCount() || ItemAt(I)->StyleNo != StyleNoListMarker) return;
  // Create lets a caller have the marker list made when it does not exist yet.
  TRVMarkerList *list = GetMarkerList(Create);
  if (!list) return;
  const int32_t idx = list->IndexOfMarker(static_cast<TRVMarkerItemInfo *>(ItemAt(I)));
  if (idx >= 0) list->Renumber(idx, GetRVStyle());
}

namespace {
// The last marker at or before item I of Doc, its sub-documents searched backwards.
TRVMarkerItemInfo *LastMarkerUpTo(TCustomRVData &Doc, int32_t I) {
  for (int32_t k = std::min(I, Doc.ItemCount() - 1); k >= 0; --k) {
    TCustomRVItemInfo *item = Doc.ItemAt(k);
    if (item->StyleNo == StyleNoListMarker) return static_cast<TRVMarkerItemInfo *>(item);
    std::vector<TCustomRVData *> subs;
    // Sub-documents are collected first and then searched from the last one back, each from its
    // last item, so the marker found is the latest in document order.
    ForEachSubDocument(*item, [&](TCustomRVData &Sub) {
      subs.push_back(&Sub);
      return true;
    });
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
      if (TRVMarkerItemInfo *m = LastMarkerUpTo(**it, (*it)->ItemCount() - 1)) return m;
  }
  return nullptr;
}
} // namespace

TRVMarkerItemInfo *TCustomRVData::FindPrevMarker(int32_t I) {
  if (TRVMarkerItemInfo *m = LastMarkerUpTo(*this, I)) return m;
  // Outward: the items of the parent before the one holding this document.
  TCustomRVData *parent = GetParentDocument();
  int32_t itemNo = -1;
  const TRVSubDocLocation *location = nullptr;
  GetParentInfo(itemNo, location);
  // A root document, or one whose parent reports no item number, has nothing further outward.
  if (!parent || itemNo < 0) return nullptr;
  // The parent search starts before the item that holds this document, so that item is not
  // searched again.
  return parent->FindPrevMarker(itemNo - 1);
}

// Answers the index, at this level, of the item that is Item or holds it in some sub-document, or
// -1 when none does.
int32_t TCustomRVData::FindItemInTree(int32_t From, const TCustomRVItemInfo *Item) {
  for (int32_t k = std::max(From, 0); k < ItemCount(); ++k) {
    if (ItemAt(k) == Item) return k;
    bool found = false;
    ForEachSubDocument(*ItemAt(k), [&](TCustomRVData &Sub) {
      found = Sub.FindItemInTree(0, Item) >= 0;
      // Returning false stops the sub-document walk once the item is found.
      return !found;
    });
    if (found) return k;
  }
  return -1;
}

int32_t TCustomRVData::FindLastMarkerOfLists(int32_t I, const TRVIntegerList &ListNumbers) {
  TRVMarkerList *list = GetMarkerList(false);
  if (!list) return -1;
  for (int32_t k = list->Count() - 1; k > I && k >= 0; --k) {
    const int32_t listNo = list->Items(k)->ListNo;
    for (int32_t j = 0; j < ListNumbers.Count(); ++j)
      if (ListNumbers.GetValue(j) == listNo) return k;
  }
  return -1;
}

bool TCustomRVData::ForEachItem(void *Data, const TRVEnumItemsProc &Proc, void *Viewer) {
  for (int32_t i = 0; i < ItemCount(); ++i) {
    bool cont = true;
    // Items are visited in document order, each before its sub-documents; Proc sets cont to false
    // to stop the whole walk.
    Proc(Viewer, *this, i, cont, Data);
    if (!cont) return false;
    if (!ForEachSubDocument(*ItemAt(i), [&](TCustomRVData &Sub) { return Sub.ForEachItem(Data, Proc, Viewer); }))
      return false;
  }
  return true;
}

// The sign of the answer orders the two positions: negative when the first comes before the
// second, zero when they are the same.
int32_t TCustomRVData::ComparePositions(TCustomRVData *Doc1, int32_t Index1, TCustomRVData *Doc2, int32_t Index2) {
  if (!Doc1 || !Doc2) throw ERichPaneError(errComparePositions);
  Doc1 = Doc1->GetSourceDocument();
  Doc2 = Doc2->GetSourceDocument();
  TCustomRVData *const doc2Start = Doc2;
  const int32_t index2Start = Index2;
  const TRVSubDocLocation *loc1 = nullptr, *loc2 = nullptr;
  // Each climb goes one level up a finite tree; the bound only guards against a cycle.
  for (int guard = 0; Doc1 != Doc2; ++guard) {
    if (guard > 100000) throw ERichPaneError(errComparePositions);
    int32_t itemNo = -1;
    const TRVSubDocLocation *loc = nullptr;
    TCustomRVData *parent2 = Doc2->GetParentDocument();
    if (parent2) {
      Doc2->GetParentInfo(itemNo, loc);
      Index2 = itemNo;
      loc2 = loc;
      Doc2 = parent2->GetSourceDocument();
      continue;
    }
    TCustomRVData *parent1 = Doc1->GetParentDocument();
    // Doc1 at its root with no meeting means the two documents are not in one tree.
    if (!parent1) throw ERichPaneError(errComparePositions);
    Doc1->GetParentInfo(itemNo, loc);
    Index1 = itemNo;
    loc1 = loc;
    Doc1 = parent1->GetSourceDocument();
    Doc2 = doc2Start;
    Index2 = index2Start;
    loc2 = nullptr;
  }
  if (Index1 != Index2) return Index1 - Index2;
  // The same item on both sides: the sub-document locations decide, and a position inside the item
  // counts as after the item itself.
  if (loc1 && loc2) return loc1->Compare(*loc2);
  if (loc1) return 1;
  if (loc2) return -1;
  return 0;
}
