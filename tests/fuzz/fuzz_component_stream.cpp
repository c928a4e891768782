// Arbitrary bytes as a component stream: a "TPF0" root component when the input starts
// with the signature, otherwise a bare collection value. Reading must end normally or
// with an EReadError, never crash, hang or allocate beyond the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vclstream/Classes.h"
#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"

using namespace plat::idents;

namespace {

// A nested persistent object with two published properties; its field initial values match the
// defaults given to the builder in StaticClassMeta (1 and true).
class TFuzzSub : public TPersistent {
public:
  FM_CLASS_META
  int32_t Width = 1;
  bool Left = true;
};

// Covers every property kind registered below, plus a custom binary property and a custom list
// property, and a collection of its own type, so a stream can nest items inside items.
class TFuzzItem : public TCollectionItem {
public:
  // Items is created with TFuzzItem's own metadata, so each nested collection value yields more
  // TFuzzItem objects and the reader can recurse as deep as the input nests.
  explicit TFuzzItem(TPersistent *Collection) : TCollectionItem(Collection), Items(TFuzzItem::StaticClassMeta()) {}
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override {
    // "Data" takes the whole substream handed to the reader; the last argument makes it written
    // only when Data is non-empty.
    Filer.DefineBinaryProperty(
        "Data", [this](TStream &s) { Data = s.ReadBytes(static_cast<std::size_t>(s.Size())); },
        [this](TStream &s) { s.WriteBytes(Data); }, !Data.empty());
    // "List" has no writer and a false write flag, so it is only ever read; clearing first keeps a
    // repeated "List" property from appending to earlier values.
    Filer.DefineProperty(
        "List",
        [this](TReader &r) {
          r.ReadListBegin();
          List.clear();
          while (!r.EndOfList()) List.push_back(r.ReadInteger());
          r.ReadListEnd();
        },
        nullptr, false);
  }
  std::string Name;
  std::u16string WName;
  int32_t Size = 10;
  uint8_t Charset = 1;
  // The initial value matches the default given to the Color ident property in StaticClassMeta.
  int32_t Color = clNone;
  int16_t Cursor = 0;
  uint8_t Style = 0;
  uint8_t Align = 0;
  bool Flag = false;
  long double Ratio = 0;
  float Scale = 0;
  char Mark = 'x';
  TFuzzSub Sub;
  TCollection Items;
  std::string Data;
  std::vector<int32_t> List;
};

// The root component class a "TPF0" stream may name; it is registered in LLVMFuzzerTestOneInput
// before any read.
class TFuzzCtl : public TComponent {
public:
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override {
    Filer.DefineBinaryProperty(
        "Blob", [this](TStream &s) { Blob = s.ReadBytes(static_cast<std::size_t>(s.Size())); },
        [this](TStream &s) { s.WriteBytes(Blob); }, !Blob.empty());
  }
  int32_t Left = 0;
  // A standalone item with no owning collection, published as the object property "Item".
  TFuzzItem Item{nullptr};
  TCollection Items{TFuzzItem::StaticClassMeta()};
  std::string Blob;
};

// Built once on first call as a function-local static.
const TClassMeta &TFuzzSub::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TFuzzSub>("TFuzzSub", TPersistent::StaticClassMeta())
                                  .Integer("Width", Field(&TFuzzSub::Width), 1)
                                  .Bool("Left", Field(&TFuzzSub::Left), true)
                                  .Build();
  return M;
}

const TClassMeta &TFuzzItem::StaticClassMeta() {
  using T = TFuzzItem;
  // Each entry maps a stream property name to a field, with its default where one is given; Set
  // and Enum take their element names in order.
  static const TClassMeta M = TClassBuilder<T>("TFuzzItem", TCollectionItem::StaticClassMeta())
                                  .String("Name", Field(&T::Name))
                                  .WString("WName", Field(&T::WName))
                                  .Integer("Size", Field(&T::Size), 10)
                                  .Ident("Charset", Field(&T::Charset), CharsetIdents(), 1)
                                  .Ident("Color", Field(&T::Color), ColorIdents(), clNone)
                                  .Ident("Cursor", Field(&T::Cursor), CursorIdents(), 0)
                                  .Set("Style", Field(&T::Style), {"fsBold", "fsItalic", "fsUnderline"})
                                  .Enum("Align", Field(&T::Align), {"aLeft", "aRight"}, 0)
                                  .Bool("Flag", Field(&T::Flag), false)
                                  .Float("Ratio", Field(&T::Ratio), TFloatType::Extended)
                                  .Float("Scale", Field(&T::Scale), TFloatType::Single)
                                  .Char("Mark", Field(&T::Mark), 'x')
                                  .Object("Sub", [](T &o) { return &o.Sub; })
                                  .Collection("Items", [](T &o) { return &o.Items; })
                                  .Ignored("OnClick")
                                  .Build();
  return M;
}

const TClassMeta &TFuzzCtl::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TFuzzCtl>("TFuzzCtl", TComponent::StaticClassMeta())
                                  .Integer("Left", Field(&TFuzzCtl::Left))
                                  .Object("Item", [](TFuzzCtl &o) { return &o.Item; })
                                  .Collection("Items", [](TFuzzCtl &o) { return &o.Items; })
                                  .Build();
  return M;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Registration runs once, on the first input, through the static initializer.
  static const bool registered = [] {
    RegisterClass(TFuzzCtl::StaticClassMeta());
    return true;
  }();
  (void)registered;
  TReadOnlyMemoryStream in(Data, Size);
  TReader reader(in);
  // Every reported error is answered with true.
  reader.OnError = [](const std::string &, const std::string &) { return true; };
  try {
    // Inputs of four bytes or more that start with "TPF0" are read as a root component; anything
    // else, including "TPF" alone, is read as a collection value.
    if (Size >= 4 && Data[0] == 'T' && Data[1] == 'P' && Data[2] == 'F' && Data[3] == '0') {
      // The component read is destroyed at the end of this scope.
      std::unique_ptr<TComponent> root = reader.ReadRootComponent();
    } else {
      // Each item in the collection value is created as a TFuzzItem.
      TCollection items(TFuzzItem::StaticClassMeta());
      reader.ReadCollectionValue(items);
    }
  } catch (const EReadError &) {
  }
  return 0;
}
