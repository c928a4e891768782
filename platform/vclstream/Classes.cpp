// Persistent objects with property tables, collections, components and the class registry
// through which the component reader creates objects by name.
#include "platform/vclstream/Classes.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/Arith.h"

namespace {

// Holds pointers only; the metas are not owned and must outlive their registration. Lock guards
// every access made by RegisterClass, UnRegisterClass and GetClass.
struct TRegistry {
  std::mutex Lock;
  std::vector<const TClassMeta *> Classes;
};

TRegistry &Registry() {
  // A function-local static is built on first use, so a registration made from another static
  // initialiser still finds it ready.
  static TRegistry R;
  return R;
}

} // namespace

void plat::detail::RaiseInvalidCast() { throw EConvertError("Invalid class typecast"); }
void plat::detail::RaiseRangeError() { throw ERangeError(SRangeError); }

// ---- TClassMeta ------------------------------------------------------------------------

const TPropInfo *TClassMeta::FindProp(std::string_view Name) const {
  // Case-insensitive ASCII match that returns the first hit in Props order. Only this meta's own
  // Props are searched, never its Parent's.
  for (const auto &p : Props)
    if (plat::SameTextAscii(p.Name, Name)) return &p;
  return nullptr;
}

bool TClassMeta::InheritsFrom(const TClassMeta &Ancestor) const {
  // Walks the Parent chain starting with this meta itself, so a class inherits from itself.
  for (const TClassMeta *m = this; m; m = m->Parent)
    if (m == &Ancestor) return true;
  return false;
}

// ---- TPersistent -------------------------------------------------------------------------

const TClassMeta &TPersistent::StaticClassMeta() {
  static const TClassMeta M = [] {
    TClassMeta m;
    m.ClassName = "TPersistent";
    return m;
  }();
  return M;
}

// Double dispatch: the source decides how to copy itself. The base AssignTo throws, so a pair of
// classes that overrides neither fails with EConvertError naming both classes.
void TPersistent::Assign(const TPersistent &Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent &Dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + Dest.ClassName());
}

// ---- TCollectionItem / TCollection ---------------------------------------------------------

TCollectionItem::TCollectionItem(TPersistent *Collection) : FCollection(dynamic_cast<TCollection *>(Collection)) {}

const TClassMeta &TCollectionItem::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TCollectionItem>("TCollectionItem", TPersistent::StaticClassMeta()).Build();
  return M;
}

// A linear scan of the collection; -1 when the item has no collection.
int32_t TCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(*this) : -1; }

// The item class is kept by pointer and must outlive the collection.
TCollection::TCollection(const TClassMeta &ItemClass) : FItemClass(&ItemClass) {}
TCollection::~TCollection() = default;

const TClassMeta &TCollection::StaticClassMeta() {
  static const TClassMeta M = [] {
    TClassMeta m;
    m.ClassName = "TCollection";
    m.Parent = &TPersistent::StaticClassMeta();
    return m;
  }();
  return M;
}

TCollectionItem &TCollection::Items(int32_t Index) const {
  plat::CheckIndex(Index, FItems.size());
  return *FItems[static_cast<std::size_t>(Index)];
}

TCollectionItem &TCollection::Add() {
  // The factory gets this collection as the item's owner.
  if (!FItemClass->Create) throw EConvertError("Cannot create an item of class " + FItemClass->ClassName);
  std::unique_ptr<TPersistent> obj = FItemClass->Create(this);
  auto *item = dynamic_cast<TCollectionItem *>(obj.get());
  // Throwing here lets obj delete the object, because release happens only after the cast has
  // succeeded.
  if (!item) throw EConvertError("Class " + FItemClass->ClassName + " is not a collection item");
  obj.release();
  // Set again in case the factory's object took no collection from its argument.
  item->FCollection = this;
  FItems.emplace_back(item);
  return *item;
}

void TCollection::Delete(int32_t Index) {
  plat::CheckIndex(Index, FItems.size());
  // Erasing destroys the item, and every later item's Index drops by one.
  FItems.erase(FItems.begin() + Index);
}

void TCollection::Clear() { FItems.clear(); }

int32_t TCollection::IndexOf(const TCollectionItem &Item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == &Item) return static_cast<int32_t>(i);
  return -1;
}

void TCollection::Assign(const TPersistent &Source) {
  const auto *src = dynamic_cast<const TCollection *>(&Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Without this check, Clear would destroy the source items before they were copied.
  if (src == this) return;
  Clear();
  // Each copy is made by this collection's item class and then filled through the item's own
  // Assign.
  for (const auto &item : src->FItems) Add().Assign(*item);
}

// ---- TComponent ------------------------------------------------------------------------------

TComponent::~TComponent() = default;

const TClassMeta &TComponent::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TComponent>("TComponent", TPersistent::StaticClassMeta())
                                  .Integer("Tag", Access(&TComponent::Tag, &TComponent::SetTag), 0)
                                  .Build();
  return M;
}

TComponent &TComponent::Components(int32_t Index) const {
  plat::CheckIndex(Index, FComponents.size());
  return *FComponents[static_cast<std::size_t>(Index)];
}

TComponent &TComponent::InsertComponent(std::unique_ptr<TComponent> Component) {
  Component->FOwner = this;
  FComponents.push_back(std::move(Component));
  TComponent &Inserted = *FComponents.back();
  // Sent after the push, so the new component is told about itself as well.
  Notification(Inserted, TOperation::opInsert);
  return Inserted;
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent &Component) {
  if (Component.FOwner != this) return nullptr;
  // Sent before the erase, so the component still receives opRemove about itself. Returns null
  // when this component is not its owner.
  Notification(Component, TOperation::opRemove);
  for (auto It = FComponents.begin(); It != FComponents.end(); ++It) {
    if (It->get() != &Component) continue;
    std::unique_ptr<TComponent> Out = std::move(*It);
    FComponents.erase(It);
    Out->FOwner = nullptr;
    return Out;
  }
  return nullptr;
}

void TComponent::Notification(TComponent &Component, TOperation Operation) {
  // By index: a receiver may insert or remove components while it is told.
  for (std::size_t I = 0; I < FComponents.size(); ++I) FComponents[I]->Notification(Component, Operation);
}

void TComponent::GetChildren(const std::function<void(TComponent &)> &Proc) {
  for (auto &c : FComponents) Proc(*c);
}

// ---- registry -----------------------------------------------------------------------------

void RegisterClass(const TClassMeta &Meta) {
  auto &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto &c : r.Classes) {
    if (plat::SameTextAscii(c->ClassName, Meta.ClassName)) {
      // A name that matches case-insensitively replaces the pointer in place, keeping its
      // position, so the latest registration wins.
      c = &Meta;
      return;
    }
  }
  r.Classes.push_back(&Meta);
}

void UnRegisterClass(const TClassMeta &Meta) {
  auto &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // Removes by pointer identity, not by name. A meta already replaced by another of the same name
  // is no longer listed, so this call then does nothing.
  r.Classes.erase(std::remove(r.Classes.begin(), r.Classes.end(), &Meta), r.Classes.end());
}

const TClassMeta *GetClass(std::string_view ClassName) {
  auto &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (const TClassMeta *c : r.Classes)
    if (plat::SameTextAscii(c->ClassName, ClassName)) return c;
  return nullptr;
}

const TClassMeta &FindClass(std::string_view ClassName) {
  const TClassMeta *c = GetClass(ClassName);
  // GetClass returns null when the class is absent; this turns that into EClassNotFound naming the
  // class.
  if (!c) throw EClassNotFound("Class " + std::string(ClassName) + " not found");
  return *c;
}
