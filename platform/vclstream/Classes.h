#pragma once
// Persistent objects with a property table of their own, collections, components and the
// class registry through which the component reader creates objects by name.
//
// Reflection model
// ----------------
// Every streamable class has one TClassMeta: its class name, its parent's meta, its
// published properties in published order (the base class's first, then its own) and,
// when objects of the class may be created by name, a creator. A class declares its table
// once, with TClassBuilder:
//
//   class TFoo : public TPersistent {
//   public:
//     FM_CLASS_META
//   private:
//     int32_t FSize = 10; std::string FName; TBorder FBorder; uint8_t FStyle = 0;
//   };
//   const TClassMeta &TFoo::StaticClassMeta() {
//     static const TClassMeta M = TClassBuilder<TFoo>("TFoo", TPersistent::StaticClassMeta())
//         .String("Name", Field(&TFoo::FName))
//         .Integer("Size", Field(&TFoo::FSize), 10)            // default 10: not written
//         .Set("Style", Field(&TFoo::FStyle), {"fsBold", "fsItalic"})
//         .Object("Border", [](TFoo &o) { return &o.FBorder; }) // written as Border.Width ...
//         .Build();
//     return M;
//   }
//
// An accessor is either Field(&T::FMember) or Access(&T::Getter, &T::Setter) (a setter with
// side effects), or a TPropAccess<T, V>{get-lambda, set-lambda}. Ordinal values (integers,
// enumerations, sets as bit masks, Booleans, characters, identifier-mapped integers) travel
// as int64_t; the value type V gives an integer property its range (uint8_t: 0..255), which
// the reader checks. Property names are matched case-insensitively.
//
// Defaults: an ordinal property with a declared default is not written while it holds that
// default; one without a default is always written, except sets, whose default is the empty
// set unless another is given. Strings and wide strings are written when not empty, floats
// when different from their default (0 unless given). Stored(pred) after a property adds its
// "stored" rule (false: not written). A derived class's table starts with its base's; a
// property declared again under the same name replaces the base entry in place.
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

class TFiler;
class TPersistent;
class TCollection;
class TComponent;
struct TIdentMap;

// Raised by FindClass for a name that is not registered ("Class X not found").
FM_DECLARE_EXCEPTION(EClassNotFound, EReadError);

enum class TPropKind : uint8_t {
  Integer,    // any integer width; range from the value type
  Enum,       // identifier out of Names, ordinal = index
  Set,        // bit i = Names[i]
  Bool,       // vaFalse / vaTrue
  Char,       // one-byte string
  WChar,      // one-unit wide string
  Float,      // see TFloatType
  String,     // AnsiString
  WString,    // WideString
  Ident,      // integer written as an identifier of Idents when it has a name (colours...)
  Object,     // owned object: its properties under "Name."
  Collection, // collection value
  Ignored,    // known but not bound (events, component references): read and dropped
};

// How a float property is written: Single as vaSingle, Double and Extended as vaExtended
// (80-bit, exact), Date (TDateTime) as vaDate.
enum class TFloatType : uint8_t { Single, Double, Extended, Date };

// One published property. Accessors take the instance as TPersistent and cast it to the
// declaring class (EConvertError "Invalid class typecast" when it is not one).
struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  int64_t MinValue = std::numeric_limits<int32_t>::min(); // Integer and Ident
  int64_t MaxValue = std::numeric_limits<int32_t>::max();
  std::vector<std::string> Names; // Enum: identifiers by ordinal; Set: element names by bit
  const TIdentMap *Idents = nullptr;
  TFloatType FloatType = TFloatType::Extended;
  std::optional<int64_t> Default; // ordinal kinds (sets: absent means [])
  long double FloatDefault = 0;
  std::function<int64_t(const TPersistent &)> GetOrd;
  std::function<void(TPersistent &, int64_t)> SetOrd;
  std::function<long double(const TPersistent &)> GetFloat;
  std::function<void(TPersistent &, long double)> SetFloat;
  std::function<AnsiString(const TPersistent &)> GetStr;
  std::function<void(TPersistent &, const AnsiString &)> SetStr;
  std::function<WideString(const TPersistent &)> GetWStr;
  std::function<void(TPersistent &, const WideString &)> SetWStr;
  std::function<TPersistent *(TPersistent &)> GetObject; // Object and Collection (may be null)
  std::function<bool(const TPersistent &)> Stored;       // empty: always stored

  bool IsStored(const TPersistent &Instance) const { return !Stored || Stored(Instance); }
};

class TClassMeta {
public:
  // Creates an object of the class; Owner is the collection of a new item or the component
  // that receives a new child (may be null).
  using TCreateProc = std::function<std::unique_ptr<TPersistent>(TPersistent *Owner)>;

  std::string ClassName;
  const TClassMeta *Parent = nullptr;
  std::vector<TPropInfo> Props; // published order, the base class's first
  TCreateProc Create;           // empty for classes that are never created by name

  const TPropInfo *FindProp(std::string_view Name) const; // case-insensitive
  bool InheritsFrom(const TClassMeta &Ancestor) const;
};

// Declares the class's meta accessors; put it in the public section of the class and define
// `const TClassMeta &X::StaticClassMeta()` in the .cpp.
#define FM_CLASS_META                                                                                                  \
  static const TClassMeta &StaticClassMeta();                                                                          \
  const TClassMeta &ClassMeta() const override { return StaticClassMeta(); }

class TPersistent {
public:
  virtual ~TPersistent() = default;
  static const TClassMeta &StaticClassMeta();
  virtual const TClassMeta &ClassMeta() const { return StaticClassMeta(); }
  const std::string &ClassName() const { return ClassMeta().ClassName; }
  bool InheritsFrom(const TClassMeta &Ancestor) const { return ClassMeta().InheritsFrom(Ancestor); }

  // Non-published properties: call Filer.DefineProperty / DefineBinaryProperty for each.
  virtual void DefineProperties(TFiler &Filer) {}
  // Copies Source into this object; the default asks Source (AssignTo) and raises
  // EConvertError "Cannot assign a X to a Y" when neither side knows how.
  virtual void Assign(const TPersistent &Source);

protected:
  virtual void AssignTo(TPersistent &Dest) const;
};

// ---- accessors ---------------------------------------------------------------------------

template <class T, class V>
struct TPropAccess {
  std::function<V(const T &)> Get;
  std::function<void(T &, V)> Set;
};

template <class T, class V>
TPropAccess<T, V> Field(V T::*Member) {
  return {[Member](const T &o) { return o.*Member; }, [Member](T &o, V v) { o.*Member = std::move(v); }};
}

template <class T, class V, class W>
TPropAccess<T, V> Access(V (T::*Getter)() const, void (T::*Setter)(W)) {
  return {[Getter](const T &o) { return (o.*Getter)(); }, [Setter](T &o, V v) { (o.*Setter)(std::move(v)); }};
}

namespace plat::detail {
[[noreturn]] void RaiseInvalidCast();
[[noreturn]] void RaiseRangeError();
template <class U>
const U &CastTo(const TPersistent &p) {
  const U *u = dynamic_cast<const U *>(&p);
  if (!u) RaiseInvalidCast();
  return *u;
}
template <class U>
U &CastTo(TPersistent &p) {
  U *u = dynamic_cast<U *>(&p);
  if (!u) RaiseInvalidCast();
  return *u;
}
template <class V>
int64_t ToOrd(const V &v) {
  if constexpr (std::is_enum_v<V>) return static_cast<int64_t>(static_cast<std::underlying_type_t<V>>(v));
  else if constexpr (std::is_same_v<V, char>) return static_cast<unsigned char>(v);
  else return static_cast<int64_t>(v);
}
template <class V>
V FromOrd(int64_t v) {
  if constexpr (std::is_same_v<V, bool>) return v != 0;
  else if constexpr (std::is_enum_v<V>) return static_cast<V>(static_cast<std::underlying_type_t<V>>(v));
  else return static_cast<V>(v);
}
} // namespace plat::detail

// ---- the table builder -------------------------------------------------------------------

template <class T>
class TClassBuilder {
public:
  TClassBuilder(std::string ClassName, const TClassMeta &Parent) {
    FMeta.ClassName = std::move(ClassName);
    FMeta.Parent = &Parent;
    FMeta.Props = Parent.Props;
    if constexpr (std::is_constructible_v<T, TPersistent *>)
      FMeta.Create = [](TPersistent *Owner) -> std::unique_ptr<TPersistent> { return std::make_unique<T>(Owner); };
    else if constexpr (std::is_default_constructible_v<T>)
      FMeta.Create = [](TPersistent *) -> std::unique_ptr<TPersistent> { return std::make_unique<T>(); };
  }

  template <class U, class V>
  TClassBuilder &Integer(std::string Name, TPropAccess<U, V> A, std::optional<int64_t> Default = std::nullopt) {
    static_assert(std::is_integral_v<V> && !std::is_same_v<V, bool>, "Integer needs an integer type");
    TPropInfo &p = Ordinal(std::move(Name), TPropKind::Integer, std::move(A), Default);
    p.MinValue = static_cast<int64_t>(std::numeric_limits<V>::min());
    if constexpr (std::is_unsigned_v<V> && sizeof(V) >= sizeof(int64_t))
      p.MaxValue = std::numeric_limits<int64_t>::max();
    else p.MaxValue = static_cast<int64_t>(std::numeric_limits<V>::max());
    return *this;
  }
  template <class U, class V>
  TClassBuilder &Enum(std::string Name, TPropAccess<U, V> A, std::initializer_list<const char *> Names,
                      std::optional<int64_t> Default = std::nullopt) {
    TPropInfo &p = Ordinal(std::move(Name), TPropKind::Enum, std::move(A), Default);
    for (const char *n : Names) p.Names.emplace_back(n);
    return *this;
  }
  // V is an integer bit mask: bit i is the element Names[i].
  template <class U, class V>
  TClassBuilder &Set(std::string Name, TPropAccess<U, V> A, std::initializer_list<const char *> Names,
                     int64_t Default = 0) {
    TPropInfo &p = Ordinal(std::move(Name), TPropKind::Set, std::move(A), Default);
    for (const char *n : Names) p.Names.emplace_back(n);
    return *this;
  }
  template <class U>
  TClassBuilder &Bool(std::string Name, TPropAccess<U, bool> A, std::optional<bool> Default = std::nullopt) {
    std::optional<int64_t> d;
    if (Default) d = *Default ? 1 : 0;
    Ordinal(std::move(Name), TPropKind::Bool, std::move(A), d);
    return *this;
  }
  template <class U, class V>
  TClassBuilder &Char(std::string Name, TPropAccess<U, V> A, std::optional<int64_t> Default = std::nullopt) {
    Ordinal(std::move(Name), sizeof(V) == 1 ? TPropKind::Char : TPropKind::WChar, std::move(A), Default);
    return *this;
  }
  // An integer written as an identifier of Idents when it has one (colours, charsets, cursors).
  template <class U, class V>
  TClassBuilder &Ident(std::string Name, TPropAccess<U, V> A, const TIdentMap &Idents,
                       std::optional<int64_t> Default = std::nullopt) {
    TPropInfo &p = Ordinal(std::move(Name), TPropKind::Ident, std::move(A), Default);
    p.Idents = &Idents;
    p.MinValue = static_cast<int64_t>(std::numeric_limits<V>::min());
    p.MaxValue = static_cast<int64_t>(std::numeric_limits<V>::max());
    return *this;
  }
  template <class U, class V>
  TClassBuilder &Float(std::string Name, TPropAccess<U, V> A, TFloatType Type, long double Default = 0) {
    static_assert(std::is_base_of_v<U, T> || std::is_same_v<U, T>);
    TPropInfo &p = Add(std::move(Name), TPropKind::Float);
    p.FloatType = Type;
    p.FloatDefault = Default;
    p.GetFloat = [g = std::move(A.Get)](const TPersistent &o) {
      return static_cast<long double>(g(plat::detail::CastTo<U>(o)));
    };
    p.SetFloat = [s = std::move(A.Set)](TPersistent &o, long double v) {
      // A finite value beyond the property's type would not convert: ERangeError.
      if constexpr (!std::is_same_v<V, long double>)
        if (std::isfinite(v) && (v > std::numeric_limits<V>::max() || v < std::numeric_limits<V>::lowest()))
          plat::detail::RaiseRangeError();
      s(plat::detail::CastTo<U>(o), static_cast<V>(v));
    };
    return *this;
  }
  template <class U>
  TClassBuilder &String(std::string Name, TPropAccess<U, AnsiString> A) {
    TPropInfo &p = Add(std::move(Name), TPropKind::String);
    p.GetStr = [g = std::move(A.Get)](const TPersistent &o) { return g(plat::detail::CastTo<U>(o)); };
    p.SetStr = [s = std::move(A.Set)](TPersistent &o, const AnsiString &v) { s(plat::detail::CastTo<U>(o), v); };
    return *this;
  }
  template <class U>
  TClassBuilder &WString(std::string Name, TPropAccess<U, WideString> A) {
    TPropInfo &p = Add(std::move(Name), TPropKind::WString);
    p.GetWStr = [g = std::move(A.Get)](const TPersistent &o) { return g(plat::detail::CastTo<U>(o)); };
    p.SetWStr = [s = std::move(A.Set)](TPersistent &o, const WideString &v) { s(plat::detail::CastTo<U>(o), v); };
    return *this;
  }
  // An owned object; Get answers a pointer to it (or null). Its properties, published and
  // defined, are streamed under "Name.".
  template <class F>
  TClassBuilder &Object(std::string Name, F Get) {
    TPropInfo &p = Add(std::move(Name), TPropKind::Object);
    p.GetObject = [g = std::move(Get)](TPersistent &o) -> TPersistent * { return g(plat::detail::CastTo<T>(o)); };
    return *this;
  }
  // An owned collection; Get answers a pointer to it. Written whenever stored, even empty.
  template <class F>
  TClassBuilder &Collection(std::string Name, F Get) {
    TPropInfo &p = Add(std::move(Name), TPropKind::Collection);
    p.GetObject = [g = std::move(Get)](TPersistent &o) -> TPersistent * {
      auto *c = g(plat::detail::CastTo<T>(o)); // a TCollection (or derived) pointer
      return static_cast<TPersistent *>(c);
    };
    return *this;
  }
  // A property that streams may carry but this class does not keep: read and dropped
  // silently, never written.
  TClassBuilder &Ignored(std::string Name) {
    Add(std::move(Name), TPropKind::Ignored);
    return *this;
  }
  // The "stored" rule of the property added last.
  template <class F>
  TClassBuilder &Stored(F Pred) {
    FMeta.Props[FLast].Stored = [p = std::move(Pred)](const TPersistent &o) { return p(plat::detail::CastTo<T>(o)); };
    return *this;
  }
  TClassBuilder &Stored(bool Value) {
    FMeta.Props[FLast].Stored = [Value](const TPersistent &) { return Value; };
    return *this;
  }
  TClassBuilder &Creator(TClassMeta::TCreateProc Proc) {
    FMeta.Create = std::move(Proc);
    return *this;
  }
  TClassMeta Build() { return std::move(FMeta); }

private:
  TPropInfo &Add(std::string Name, TPropKind Kind) {
    TPropInfo info;
    info.Name = std::move(Name);
    info.Kind = Kind;
    for (std::size_t i = 0; i < FMeta.Props.size(); ++i) {
      if (SameName(FMeta.Props[i].Name, info.Name)) {
        FMeta.Props[i] = std::move(info);
        FLast = i;
        return FMeta.Props[i];
      }
    }
    FMeta.Props.push_back(std::move(info));
    FLast = FMeta.Props.size() - 1;
    return FMeta.Props.back();
  }
  template <class U, class V>
  TPropInfo &Ordinal(std::string Name, TPropKind Kind, TPropAccess<U, V> A, std::optional<int64_t> Default) {
    static_assert(std::is_base_of_v<U, T> || std::is_same_v<U, T>, "accessor of an unrelated class");
    TPropInfo &p = Add(std::move(Name), Kind);
    p.Default = Default;
    p.GetOrd = [g = std::move(A.Get)](const TPersistent &o) {
      return plat::detail::ToOrd<V>(g(plat::detail::CastTo<U>(o)));
    };
    p.SetOrd = [s = std::move(A.Set)](TPersistent &o, int64_t v) {
      s(plat::detail::CastTo<U>(o), plat::detail::FromOrd<V>(v));
    };
    return p;
  }
  static bool SameName(std::string_view a, std::string_view b);

  TClassMeta FMeta;
  std::size_t FLast = 0;
};

// ---- collections ------------------------------------------------------------------------

class TCollectionItem : public TPersistent {
public:
  explicit TCollectionItem(TPersistent *Collection = nullptr);
  FM_CLASS_META
  TCollection *Collection() const { return FCollection; }
  int32_t Index() const; // -1 while not in a collection

private:
  friend class TCollection;
  TCollection *FCollection = nullptr;
};

// Owns its items; new items are made by the item class's creator with the collection as
// owner, so an item can reach its collection from its constructor.
class TCollection : public TPersistent {
public:
  explicit TCollection(const TClassMeta &ItemClass);
  ~TCollection() override;
  FM_CLASS_META

  const TClassMeta &ItemClass() const { return *FItemClass; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TCollectionItem &Items(int32_t Index) const; // ERangeError outside 0..Count-1
  virtual TCollectionItem &Add();
  void Delete(int32_t Index);
  void Clear();
  int32_t IndexOf(const TCollectionItem &Item) const;
  // Replaces the items by copies of Source's (each new item Assign()s its source item).
  void Assign(const TPersistent &Source) override;

private:
  const TClassMeta *FItemClass;
  std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

template <class T>
bool TClassBuilder<T>::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// ---- components -------------------------------------------------------------------------

// What happens to a component that the owner's Notification reports.
enum class TOperation : uint8_t { opInsert, opRemove };

// A named object that owns the components inserted into it. Published: Tag (default 0).
class TComponent : public TPersistent {
public:
  TComponent() = default;
  ~TComponent() override;
  FM_CLASS_META

  const std::string &Name() const { return FName; }
  virtual void SetName(const std::string &NewName) { FName = NewName; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  TComponent *Owner() const { return FOwner; }

  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent &Components(int32_t Index) const; // ERangeError outside 0..Count-1
  // Takes ownership, then reports the insertion through Notification.
  TComponent &InsertComponent(std::unique_ptr<TComponent> Component);
  // Hands an owned component back to the caller (nullptr when this one does not own it); the
  // removal is reported through Notification first.
  std::unique_ptr<TComponent> RemoveComponent(TComponent &Component);
  // Told when a component is inserted into or removed from this one; the default passes the
  // news on to every owned component, so siblings learn of each other.
  virtual void Notification(TComponent &Component, TOperation Operation);

  // The components streamed after this one's properties; the default lists the owned ones.
  virtual void GetChildren(const std::function<void(TComponent &)> &Proc);
  // Receives a child component read from a stream; the default takes ownership.
  virtual void ReadChild(std::unique_ptr<TComponent> Child) { InsertComponent(std::move(Child)); }

private:
  std::string FName;
  int32_t FTag = 0;
  TComponent *FOwner = nullptr;
  std::vector<std::unique_ptr<TComponent>> FComponents;
};

// ---- class registry -----------------------------------------------------------------------
// Process-wide, case-insensitive by class name; the meta must outlive its registration.
// Registering a name again replaces the earlier class.
void RegisterClass(const TClassMeta &Meta);
void UnRegisterClass(const TClassMeta &Meta);
const TClassMeta *GetClass(std::string_view ClassName);  // null when not registered
const TClassMeta &FindClass(std::string_view ClassName); // EClassNotFound "Class X not found"
