// Style templates: ids, generated names, parent links and application to styles.
#include <algorithm>

#include "platform/rtl/Format.h"
#include "richdoc/model/RVStyle.h"

// ---- TRVStyleTemplate ----

TRVStyleTemplate::TRVStyleTemplate(TPersistent *Collection)
    : TCollectionItem(Collection), FTextStyle(std::make_unique<TRVSTFontInfo>(this)),
      FParaStyle(std::make_unique<TRVSTParaInfo>(this)), FListStyle(std::make_unique<TRVSTListInfo>(this)) {}

// Unlinks this template from both sides of the parent tree before it goes. It leaves its parent's
// child list, and each child gets a null parent pointer and a parent id of -1, so no child keeps a
// pointer to the destroyed template. The collection's Normal pointer is cleared only if it pointed
// here.
TRVStyleTemplate::~TRVStyleTemplate() {
  if (FParent) FParent->RemoveChild(this);
  FParent = nullptr;
  for (TRVStyleTemplate *child : std::vector<TRVStyleTemplate *>(FChildren)) {
    child->FParent = nullptr;
    child->FParentId = -1;
  }
  FChildren.clear();
  if (auto *c = Templates(); c && c->FNormal == this) c->FNormal = nullptr;
}

// Returns null when the item has no collection or its collection is not a style template
// collection, and every caller here checks for that.
TRVStyleTemplateCollection *TRVStyleTemplate::Templates() const {
  return dynamic_cast<TRVStyleTemplateCollection *>(Collection());
}

// Uses erase-remove, so every occurrence of Child is dropped and an absent Child changes nothing.
void TRVStyleTemplate::RemoveChild(TRVStyleTemplate *Child) {
  FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), Child), FChildren.end());
}

// Ids are made lazily on first request. A positive FId is kept as it is. Otherwise random values
// are drawn until one is positive and no other item of the collection reports it. Without a
// collection, the first positive value is taken.
TRVStyleTemplateId TRVStyleTemplate::GetId() const {
  if (FId > 0) return FId;
  TRVStyleTemplateCollection *c = Templates();
  for (;;) {
    // The tentative value is stored before the others are asked, so that a sibling that
    // generates its own id meanwhile compares against it instead of recursing.
    FId = RVRandom();
    if (FId <= 0) continue;
    bool clash = false;
    // Asking another item for its id may make that item generate its own id, so one pass can
    // settle ids across the collection.
    for (int32_t i = 0; c && i < c->Count() && !clash; ++i) {
      const TRVStyleTemplate *o = c->Items(i);
      if (o != this && o->GetId() == FId) clash = true;
    }
    if (!clash) return FId;
  }
}

// Names come from formatting the collection's DefStyleName with the collection's counter. Without
// a collection nothing happens. For example, with the counter at 4 and the name for 5 held by
// another item, the loop moves on to 6 and takes that name if it is free.
void TRVStyleTemplate::GenerateName() {
  TRVStyleTemplateCollection *c = Templates();
  if (!c) return;
  // A collection holding only this item restarts numbering, so its first generated name uses 1.
  // Reaching the int32 maximum also wraps the counter before it can overflow.
  if (c->Count() == 1 || c->FNameCounter == 2147483647) c->FNameCounter = 0;
  for (;;) {
    ++c->FNameCounter;
    const std::string name = plat::Format(c->DefStyleName, {c->FNameCounter});
    bool used = false;
    for (int32_t i = 0; i < c->Count() && !used; ++i) used = c->Items(i) != this && c->Items(i)->FName == name;
    if (!used) {
      SetName(name);
      return;
    }
    // The loop only ends by finding an unused name. Wrapping here keeps the next increment within
    // int32.
    if (c->FNameCounter == 2147483647) c->FNameCounter = 0;
  }
}

// Keeps the collection's FNormal tied to the item named "Normal". Renaming away from "Normal"
// clears FNormal only if it pointed here. Taking the name "Normal" makes this item the Normal
// template and replaces any earlier one.
void TRVStyleTemplate::SetName(const std::string &Value) {
  if (Value == FName) return;
  TRVStyleTemplateCollection *c = Templates();
  if (c && FName == "Normal" && c->FNormal == this) c->FNormal = nullptr;
  FName = Value;
  if (c && FName == "Normal") c->FNormal = this;
}

// When there is no collection or links are inactive, only the id is stored and ResolveParents
// links it later. Otherwise the old parent link is dropped first. An id of 0 or less, or an id
// that no item has, leaves the new id stored with no parent pointer.
void TRVStyleTemplate::SetParentId(TRVStyleTemplateId Value) {
  if (Value == FParentId) return;
  TRVStyleTemplateCollection *c = Templates();
  if (!c || !c->LinksActive()) {
    FParentId = Value;
    return;
  }
  if (FParent) FParent->RemoveChild(this);
  FParentId = Value;
  FParent = nullptr;
  if (Value <= 0) return;
  const int32_t idx = c->FindById(Value);
  if (idx < 0) return;
  TRVStyleTemplate *p = c->Items(idx);
  // Walks up from the prospective parent. Meeting this template there would close a cycle, so the
  // id is reset to -1 and the error is thrown. The template is then left detached from both its
  // old and its new parent.
  for (TRVStyleTemplate *a = p; a; a = a->FParent) {
    if (a == this) {
      FParentId = -1;
      FParent = nullptr;
      throw ERichPaneError(errRVCircularRef);
    }
  }
  FParent = p;
  p->FChildren.push_back(this);
}

// Copies the text and paragraph parts, the name and the three validity masks from another
// template. Any other source goes to the base class.
void TRVStyleTemplate::Assign(const TPersistent &Source) {
  if (const auto *s = dynamic_cast<const TRVStyleTemplate *>(&Source)) {
    FTextStyle->Assign(*s->FTextStyle);
    FParaStyle->Assign(*s->FParaStyle);
    SetName(s->FName);
    ValidTextProperties = s->ValidTextProperties;
    ValidParaProperties1 = s->ValidParaProperties1;
    ValidParaProperties2 = s->ValidParaProperties2;
    // FindById only searches this collection, so the parent id is copied only when both templates
    // share one collection.
    if (Collection() && Collection() == s->Collection()) SetParentId(s->FParentId);
    return;
  }
  TCollectionItem::Assign(Source);
}

// Walks from this template up through its parents. Each level copies the properties it marks
// valid, within Mask, that no nearer level has supplied, so the nearest template wins. For
// example, a child valid for {Bold} under a parent valid for {Bold, Size} gives Bold, and the
// parent gives only Size. The guard stops the walk after Count+1 steps (2 without a collection)
// even if the links form a loop. The union of everything copied is returned.
TRVFontInfoProperties TRVStyleTemplate::ApplyTextChain(TCustomRVFontInfo &ATextStyle,
                                                       TRVFontInfoProperties Mask) const {
  TRVFontInfoProperties applied;
  int guard = 0;
  TRVStyleTemplateCollection *c = Templates();
  for (const TRVStyleTemplate *t = this; t && guard <= (c ? c->Count() : 1); t = t->FParent, ++guard) {
    const TRVFontInfoProperties now = (t->ValidTextProperties & Mask) - applied;
    if (!now.Empty()) ATextStyle.CopyProperties(*t->FTextStyle, now);
    applied = applied | now;
  }
  return applied;
}

TRVParaInfoProperties TRVStyleTemplate::ApplyParaChain(TCustomRVParaInfo &AParaStyle,
                                                       TRVParaInfoProperties Mask) const {
  TRVParaInfoProperties applied;
  int guard = 0;
  TRVStyleTemplateCollection *c = Templates();
  for (const TRVStyleTemplate *t = this; t && guard <= (c ? c->Count() : 1); t = t->FParent, ++guard) {
    // Paragraph validity is split over two masks, and their union is treated as one set.
    const TRVParaInfoProperties valid = t->ValidParaProperties1 | t->ValidParaProperties2;
    const TRVParaInfoProperties now = (valid & Mask) - applied;
    if (!now.Empty()) AParaStyle.CopyProperties(*t->FParaStyle, now);
    applied = applied | now;
  }
  return applied;
}

// Fills a text style in three steps. First comes this template's chain over a mask: all
// properties, minus the user-modified ones unless Overwrite is set. Second, the chain of the
// paragraph's template fills what is still unapplied. Last, the Normal template, or text style 0,
// fills whatever is left.
void TRVStyleTemplate::ApplyToTextStyle(TCustomRVFontInfo &ATextStyle, TCustomRVParaInfo *AParaStyle,
                                        bool Overwrite) const {
  auto *fi = dynamic_cast<TFontInfo *>(&ATextStyle);
  TRVFontInfoProperties mask = RVAllFontInfoProperties;
  if (!Overwrite && fi) mask = mask - fi->ModifiedProperties;
  TRVFontInfoProperties applied = ApplyTextChain(ATextStyle, mask);
  TRVStyleTemplateCollection *c = Templates();
  if (AParaStyle && AParaStyle->StyleTemplateId() > 0 && c) {
    const int32_t idx = c->FindById(AParaStyle->StyleTemplateId());
    if (idx >= 0) {
      const TRVStyleTemplate *pt = c->Items(idx);
      TRVFontInfoProperties m = RVAllFontInfoProperties - applied;
      // When the paragraph's template is a different template, user-modified properties are
      // protected from it even on Overwrite. When it is this same template, nothing beyond the
      // applied set is excluded.
      if (pt != this && fi) m = m - fi->ModifiedProperties;
      applied = applied | pt->ApplyTextChain(ATextStyle, m);
    }
  }
  // A style that is not a TFontInfo has no modified set and no template id, so it gets only the
  // template chains and no defaults.
  if (!fi) return;
  if (Overwrite) {
    // On Overwrite, properties just supplied by templates stop counting as modified, and the style
    // records this template's id.
    fi->ModifiedProperties = fi->ModifiedProperties - applied;
    fi->SetStyleTemplateId(GetId());
  }
  // What neither chain supplied and the user has not modified comes from the Normal template's
  // chain or, without Normal, from the first text style of the owning TRVStyle.
  const TRVFontInfoProperties rest = RVAllFontInfoProperties - applied - fi->ModifiedProperties;
  if (rest.Empty()) return;
  if (c && c->NormalStyleTemplate()) {
    c->NormalStyleTemplate()->ApplyTextChain(ATextStyle, rest);
  } else if (c && c->RVStyle() && c->RVStyle()->TextStyles()->Count() > 0) {
    ATextStyle.CopyProperties(*c->RVStyle()->TextStyles()->Items(0), rest);
  }
}

// Follows the same scheme as ApplyToTextStyle but has no paragraph-template step. The modified
// lambda is re-read because Overwrite changes the modified sets between building the mask and
// building the rest.
void TRVStyleTemplate::ApplyToParaStyle(TCustomRVParaInfo &AParaStyle, bool Overwrite) const {
  auto *pi = dynamic_cast<TParaInfo *>(&AParaStyle);
  auto modified = [&] { return pi ? (pi->ModifiedProperties1 | pi->ModifiedProperties2) : TRVParaInfoProperties{}; };
  TRVParaInfoProperties mask = RVAllParaInfoProperties;
  if (!Overwrite) mask = mask - modified();
  const TRVParaInfoProperties applied = ApplyParaChain(AParaStyle, mask);
  if (!pi) return;
  if (Overwrite) {
    pi->ModifiedProperties1 = pi->ModifiedProperties1 - applied;
    pi->ModifiedProperties2 = pi->ModifiedProperties2 - applied;
    pi->SetStyleTemplateId(GetId());
  }
  // Reads the modified sets after Overwrite has removed the applied bits from them.
  const TRVParaInfoProperties rest = RVAllParaInfoProperties - applied - modified();
  if (rest.Empty()) return;
  TRVStyleTemplateCollection *c = Templates();
  if (c && c->NormalStyleTemplate()) {
    c->NormalStyleTemplate()->ApplyParaChain(AParaStyle, rest);
  } else if (c && c->RVStyle() && c->RVStyle()->ParaStyles()->Count() > 0) {
    AParaStyle.CopyProperties(*c->RVStyle()->ParaStyles()->Items(0), rest);
  }
}

// ---- TRVStyleTemplateCollection ----

TRVStyleTemplateCollection::TRVStyleTemplateCollection(TPersistent *Owner)
    : TCollection(TRVStyleTemplate::StaticClassMeta()), FOwner(Owner) {}

TRVStyleTemplateCollection::~TRVStyleTemplateCollection() {
  // Items unlink themselves from this collection while it is still whole.
  Clear();
}

TRVStyle *TRVStyleTemplateCollection::RVStyle() const { return dynamic_cast<TRVStyle *>(FOwner); }

// Parent pointers and child lists are kept live only for a collection owned by a TRVStyle that is
// not loading. Otherwise only parent ids are stored.
bool TRVStyleTemplateCollection::LinksActive() const {
  const TRVStyle *s = RVStyle();
  return s && !s->Loading();
}

// A new item gets a generated name unless the owning style is loading.
TCollectionItem &TRVStyleTemplateCollection::Add() {
  TCollectionItem &item = TCollection::Add();
  const TRVStyle *s = RVStyle();
  if (!s || !s->Loading()) static_cast<TRVStyleTemplate &>(item).GenerateName();
  return item;
}

// Copies each item in order and then rebuilds parent links by position, since Assign does not copy
// FId. The copies therefore get their own ids through GetId. A source parent at index k maps to
// the copy at index k.
void TRVStyleTemplateCollection::Assign(const TPersistent &Source) {
  const auto *src = dynamic_cast<const TRVStyleTemplateCollection *>(&Source);
  if (!src) {
    TCollection::Assign(Source);
    return;
  }
  // Returning on self-assignment keeps Clear from emptying the source before it is read.
  if (src == this) return;
  Clear();
  for (int32_t i = 0; i < src->Count(); ++i) AddItem()->Assign(*src->Items(i));
  // Parents by index: each copy's parent is the copy of its source's parent.
  for (int32_t i = 0; i < src->Count(); ++i) {
    const TRVStyleTemplate *sp = src->Items(i)->Parent();
    TRVStyleTemplate *t = Items(i);
    if (!sp) continue;
    const int32_t pidx = src->IndexOf(*sp);
    if (pidx < 0) continue;
    TRVStyleTemplate *p = Items(pidx);
    if (LinksActive()) {
      t->SetParentId(p->GetId());
    } else {
      // With links inactive, only the id is stored, for ResolveParents to link later.
      t->FParentId = p->GetId();
    }
  }
}

// Unlike Assign, keeps the source ids, so parent ids carry over unchanged. Parents are set in a
// second pass so that a parent later in the list already exists when FindById looks for it.
void TRVStyleTemplateCollection::AssignStyleTemplates(const TRVStyleTemplateCollection &Source) {
  if (&Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source.Count(); ++i) {
    TRVStyleTemplate *t = AddItem();
    t->Assign(*Source.Items(i));
    t->FId = Source.Items(i)->GetId();
  }
  for (int32_t i = 0; i < Source.Count(); ++i) Items(i)->SetParentId(Source.Items(i)->ParentId());
}

// Linear search in index order, returning -1 when no item matches. Asking each item for its id may
// generate ids for items that had none.
int32_t TRVStyleTemplateCollection::FindById(TRVStyleTemplateId Id) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->GetId() == Id) return i;
  return -1;
}

// Rebuilds all links from the stored parent ids. Child lists are cleared first so no child is
// appended twice. An unknown id leaves the item unlinked but keeps the id.
void TRVStyleTemplateCollection::ResolveParents() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->FChildren.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TRVStyleTemplate *t = Items(i);
    t->FParent = nullptr;
    if (t->FParentId <= 0) continue;
    const int32_t idx = FindById(t->FParentId);
    if (idx < 0) continue;
    TRVStyleTemplate *p = Items(idx);
    // A cycle read from a stream is broken here instead of being linked.
    bool cycle = false;
    // Links are made in index order, so the item that closes a cycle is the one whose parent id
    // becomes -1. For example, with A (parent B) before B (parent A): A links to B, then the walk
    // from A reaches B itself, so B's parent id is reset.
    for (TRVStyleTemplate *a = p; a && !cycle; a = a->FParent) cycle = a == t;
    if (cycle) {
      t->FParentId = -1;
      continue;
    }
    t->FParent = p;
    p->FChildren.push_back(t);
  }
}

// With a Normal template, the style is reset by applying Normal with Overwrite. Otherwise it is
// taken from text style 0. In that branch the modified set is cleared and the template id becomes
// -1.
void TRVStyleTemplateCollection::ResetTextStyle(TCustomRVFontInfo &TextStyle, TCustomRVParaInfo *ParaStyle) const {
  if (FNormal) {
    FNormal->ApplyToTextStyle(TextStyle, ParaStyle, true);
    return;
  }
  const TRVStyle *s = RVStyle();
  if (s && s->TextStyles()->Count() > 0) {
    // Template parts refuse the base properties; only the style properties are copied then.
    if (dynamic_cast<TRVSTFontInfo *>(&TextStyle))
      TextStyle.CopyProperties(*s->TextStyles()->Items(0), RVAllFontInfoProperties);
    else TextStyle.Assign(*s->TextStyles()->Items(0));
  }
  if (auto *fi = dynamic_cast<TFontInfo *>(&TextStyle)) {
    fi->ModifiedProperties = {};
    fi->SetStyleTemplateId(-1);
  }
}

// Same reset as ResetTextStyle for paragraphs: Normal applied with Overwrite, or paragraph style 0
// with the modified sets cleared and a template id of -1.
void TRVStyleTemplateCollection::ResetParaStyle(TCustomRVParaInfo &ParaStyle) const {
  if (FNormal) {
    FNormal->ApplyToParaStyle(ParaStyle, true);
    return;
  }
  const TRVStyle *s = RVStyle();
  if (s && s->ParaStyles()->Count() > 0) {
    if (dynamic_cast<TRVSTParaInfo *>(&ParaStyle))
      ParaStyle.CopyProperties(*s->ParaStyles()->Items(0), RVAllParaInfoProperties);
    else ParaStyle.Assign(*s->ParaStyles()->Items(0));
  }
  if (auto *pi = dynamic_cast<TParaInfo *>(&ParaStyle)) {
    pi->ModifiedProperties1 = {};
    pi->ModifiedProperties2 = {};
    pi->SetStyleTemplateId(-1);
  }
}
