// TReader: the binary component-stream format back into objects. Every length is checked
// against the bytes left before it is used, nesting is bounded by MaxDepth, and property
// problems are skipped through OnError when the caller allows it.
#include <limits>
#include "platform/rtl/Strings.h"
#include <utility>

#include "platform/rtl/CodePage.h"
#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"

namespace {

constexpr const char *SInvalidImage = "Invalid stream format";
constexpr const char *SInvalidPropertyValue = "Invalid property value";

// Lists the four tags that ReadInt64 accepts. It is used where an integer may or may not come
// next: ReadFloat, a collection item's index, and a child's position.
bool IsIntegerType(TValueType t) { return t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64; }

// EPropertyError is the recoverable kind. ReadProperty catches it and skips the value, while
// EReadError propagates unchanged.
[[noreturn]] void InvalidValue() { throw EPropertyError(SInvalidPropertyValue); }

// Both bounds are inclusive. With MinValue 0 and MaxValue 255, a value of 256 throws and 255
// passes.
void CheckRange(const TPropInfo &Prop, int64_t v) {
  if (v < Prop.MinValue || v > Prop.MaxValue)
    throw EPropertyError("Value " + std::to_string(v) + " out of range for property " + Prop.Name);
}

} // namespace

// ---- primitives -----------------------------------------------------------------------------

void TReader::Need(int64_t Count) {
  // Rejects negative counts as well, so a corrupt length can never move the position backwards.
  // For example, with 3 bytes left, Need(4) throws EReadError.
  if (Count < 0 || Count > FStream.Remaining()) throw EReadError(SReadError);
}

// Reads and then seeks back one byte, leaving the position unchanged. Need(1) comes first so that
// the end of the stream raises EReadError here.
uint8_t TReader::PeekByte() {
  Need(1);
  const uint8_t b = FStream.ReadByte();
  FStream.Seek(-1, soCurrent);
  return b;
}

// Rejects any byte above vaUTF8String as an invalid image. This is why the 0xF0 component prefix
// is examined with PeekByte in ReadPrefix rather than here.
TValueType TReader::NextValue() {
  const uint8_t b = PeekByte();
  if (b > vaUTF8String) throw EReadError(SInvalidImage);
  return static_cast<TValueType>(b);
}

// Only peeks, so each loop over a list leaves the vaNull terminator for an explicit ReadValue
// after the loop.
bool TReader::EndOfList() { return PeekByte() == vaNull; }

TValueType TReader::ReadValue() {
  Need(1);
  const uint8_t b = FStream.ReadByte();
  if (b > vaUTF8String) throw EReadError(SInvalidImage);
  return static_cast<TValueType>(b);
}

void TReader::CheckValue(TValueType Value) {
  if (ReadValue() != Value) InvalidValue();
}

// Validates the length against the remaining bytes before returning it, so callers can pass it
// straight to ReadBytes. For example, a length of 1000 with 10 bytes left fails here.
int32_t TReader::ReadLength() {
  Need(4);
  const int32_t n = FStream.ReadInt32();
  if (n < 0) throw EReadError(SInvalidImage);
  Need(n);
  return n;
}

void TReader::SkipBytes(int64_t Count) {
  Need(Count);
  FStream.Seek(Count, soCurrent);
}

// The length is a single byte, so the result has at most 255 bytes. A zero length gives an empty
// string, which ReadSet and SkipValue treat as the end of a set.
std::string TReader::ReadStr() {
  Need(1);
  const uint8_t n = FStream.ReadByte();
  return FStream.ReadBytes(n); // raises EReadError when fewer bytes are left
}

// ---- typed values -----------------------------------------------------------------------------

int64_t TReader::ReadInt64() {
  // Each width is sign-extended: a vaInt8 byte 0xFF becomes -1 through the int8_t cast. The
  // default case never returns, because InvalidValue is noreturn.
  switch (ReadValue()) {
  case vaInt8: Need(1); return static_cast<int8_t>(FStream.ReadByte());
  case vaInt16: Need(2); return FStream.ReadSmallInt();
  case vaInt32: Need(4); return FStream.ReadInt32();
  case vaInt64: Need(8); return FStream.ReadInt64();
  default: InvalidValue();
  }
}

// Accepts any integer width but narrows it. A vaInt64 holding 2147483648 throws through
// InvalidValue.
int32_t TReader::ReadInteger() {
  const int64_t v = ReadInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) InvalidValue();
  return static_cast<int32_t>(v);
}

// Accepts the dedicated tags, or an identifier "True" or "False" in any letter case. Any other
// identifier is an invalid value.
bool TReader::ReadBoolean() {
  switch (ReadValue()) {
  case vaFalse: return false;
  case vaTrue: return true;
  case vaIdent: {
    const std::string id = ReadStr();
    if (plat::SameTextAscii(id, "False")) return false;
    if (plat::SameTextAscii(id, "True")) return true;
    InvalidValue();
  }
  default: InvalidValue();
  }
}

// Goes through ReadString, so every string encoding is accepted. The value must be exactly one
// byte after conversion to the ANSI code page.
char TReader::ReadChar() {
  const AnsiString s = ReadString();
  if (s.size() != 1) InvalidValue();
  return s[0];
}

char16_t TReader::ReadWideChar() {
  const WideString s = ReadWideString();
  if (s.size() != 1) InvalidValue();
  return s[0];
}

// Peeks first, so an integer tag is left for ReadInt64 to consume itself. For the other types, the
// tag is consumed at the next line.
long double TReader::ReadFloat() {
  const TValueType t = NextValue();
  if (IsIntegerType(t)) return static_cast<long double>(ReadInt64());
  ReadValue();
  switch (t) {
  case vaExtended: {
    Need(10);
    uint8_t b[10];
    FStream.ReadBuffer(b, 10);
    return plat::BytesToExtended(b);
  }
  case vaSingle: Need(4); return FStream.ReadSingle();
  case vaDate: Need(8); return FStream.ReadDouble();
  // Currency is a fixed-point integer scaled by 10000: a stored 12345 reads as 1.2345.
  case vaCurrency: Need(8); return static_cast<long double>(FStream.ReadInt64()) / 10000;
  default: InvalidValue();
  }
}

// Checks the tag before calling ReadFloat, because ReadFloat alone would also accept integers and
// the other float types.
float TReader::ReadSingle() {
  if (NextValue() != vaSingle) InvalidValue();
  return static_cast<float>(ReadFloat());
}

double TReader::ReadDate() {
  if (NextValue() != vaDate) InvalidValue();
  return static_cast<double>(ReadFloat());
}

// Every string encoding is accepted and converted to the ANSI code page where needed.
AnsiString TReader::ReadString() {
  switch (ReadValue()) {
  case vaString: return ReadStr();
  case vaLString: return FStream.ReadBytes(static_cast<std::size_t>(ReadLength()));
  case vaWString: {
    // Steps back over the tag just read, so that ReadWideString sees and dispatches on it itself.
    FStream.Seek(-1, soCurrent);
    return plat::UnicodeToCodePage(plat::CP_ACP, ReadWideString());
  }
  case vaUTF8String:
    return plat::UnicodeToCodePage(plat::CP_ACP,
                                   plat::Utf8ToUtf16(FStream.ReadBytes(static_cast<std::size_t>(ReadLength()))));
  default: InvalidValue();
  }
}

WideString TReader::ReadWideString() {
  switch (ReadValue()) {
  case vaWString: {
    Need(4);
    const int32_t n = FStream.ReadInt32();
    if (n < 0) throw EReadError(SInvalidImage);
    // The count is in UTF-16 units, so twice that many bytes follow. A short stream makes
    // ReadBytes raise EReadError.
    const std::string bytes = FStream.ReadBytes(static_cast<std::size_t>(n) * 2);
    WideString out(static_cast<std::size_t>(n), u'\0');
    // Each unit is assembled little-endian: the bytes 0x41 0x00 give u'A'.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] =
          static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return out;
  }
  case vaString: return plat::CodePageToUnicode(plat::CP_ACP, ReadStr());
  case vaLString:
    return plat::CodePageToUnicode(plat::CP_ACP, FStream.ReadBytes(static_cast<std::size_t>(ReadLength())));
  case vaUTF8String: return plat::Utf8ToUtf16(FStream.ReadBytes(static_cast<std::size_t>(ReadLength())));
  default: InvalidValue();
  }
}

// Mirrors WriteIdent, which stores these four names as dedicated tags instead of as identifiers.
std::string TReader::ReadIdent() {
  switch (ReadValue()) {
  case vaIdent: return ReadStr();
  case vaFalse: return "False";
  case vaTrue: return "True";
  case vaNil: return "nil";
  case vaNull: return "Null";
  default: InvalidValue();
  }
}

// Maps each element name to its index in Names, case-insensitively, and sets that bit. Only the
// first 64 names can become bits. For example, with Names {"a","b","c"} and the elements
// "c","a","", the result is 0b101 = 5. Only the first unknown name is kept for the message.
uint64_t TReader::ReadSet(const std::vector<std::string> &Names) {
  CheckValue(vaSet);
  uint64_t bits = 0;
  std::string unknown;
  for (;;) {
    const std::string name = ReadStr();
    if (name.empty()) break;
    std::size_t i = 0;
    while (i < Names.size() && i < 64 && !plat::SameTextAscii(Names[i], name)) ++i;
    if (i < Names.size() && i < 64) bits |= uint64_t{1} << i;
    else if (unknown.empty()) unknown = name;
  }
  // The whole set is consumed before an unknown element is reported.
  if (!unknown.empty()) throw EPropertyError("Invalid set element " + unknown);
  return bits;
}

// The payload is copied into its own memory stream, so the callback cannot read past it. Without a
// callback, the bytes are still consumed.
void TReader::ReadBinary(const TStreamProc &ReadData) {
  CheckValue(vaBinary);
  const int32_t n = ReadLength();
  TMemoryStream data(FStream.ReadBytes(static_cast<std::size_t>(n)));
  if (ReadData) ReadData(data);
}

// ---- skipping --------------------------------------------------------------------------------

void TReader::SkipProperty() {
  ReadStr();
  SkipValue();
}

// Consumes each value using the same layout the typed readers use, but builds nothing. Each list
// or collection level enters a TDepthGuard, just as reading does.
void TReader::SkipValue() {
  switch (ReadValue()) {
  case vaNull:
  case vaFalse:
  case vaTrue:
  case vaNil: return;
  case vaList: {
    TDepthGuard depth(*this, true);
    while (!EndOfList()) SkipValue();
    // Consumes the vaNull that ended the list.
    ReadValue();
    return;
  }
  case vaInt8: SkipBytes(1); return;
  case vaInt16: SkipBytes(2); return;
  case vaInt32:
  case vaSingle: SkipBytes(4); return;
  case vaInt64:
  case vaCurrency:
  case vaDate: SkipBytes(8); return;
  case vaExtended: SkipBytes(10); return;
  case vaString:
  case vaIdent: {
    Need(1);
    SkipBytes(FStream.ReadByte());
    return;
  }
  case vaBinary:
  case vaLString:
  case vaUTF8String: SkipBytes(ReadLength()); return;
  case vaWString: {
    Need(4);
    const int32_t n = FStream.ReadInt32();
    if (n < 0) throw EReadError(SInvalidImage);
    // The byte count is computed in 64 bits, so a count near the int32 maximum does not overflow
    // before Need checks it.
    SkipBytes(static_cast<int64_t>(n) * 2);
    return;
  }
  // Set elements are length-prefixed names, ending with a zero length.
  case vaSet:
    for (;;) {
      Need(1);
      const uint8_t n = FStream.ReadByte();
      if (n == 0) return;
      SkipBytes(n);
    }
  case vaCollection: {
    TDepthGuard depth(*this, true);
    while (!EndOfList()) {
      // Each item may start with an integer index, which is skipped before the item's list.
      if (IsIntegerType(NextValue())) SkipValue();
      if (ReadValue() != vaList) throw EReadError(SInvalidImage);
      TDepthGuard itemDepth(*this, true);
      while (!EndOfList()) SkipProperty();
      ReadValue();
    }
    ReadValue();
    return;
  }
  }
}

// ---- properties --------------------------------------------------------------------------------

void TReader::ReadCollection(TCollection &Collection) {
  TDepthGuard depth(*this, true);
  // Always cleared, so that a stream with no items leaves no stale items behind.
  Collection.Clear();
  while (!EndOfList()) {
    if (IsIntegerType(NextValue())) ReadInt64(); // the item's index: not needed here
    // Every item must be a list of properties. Anything else means the stream structure is broken,
    // not just one property value.
    if (ReadValue() != vaList) throw EReadError(SInvalidImage);
    TCollectionItem &item = Collection.Add();
    TDepthGuard itemDepth(*this, true);
    ReadProperties(item);
  }
  // Consumes the vaNull that closes the collection.
  ReadValue();
}

void TReader::ReadCollectionValue(TCollection &Collection) {
  if (ReadValue() != vaCollection) InvalidValue();
  ReadCollection(Collection);
}

void TReader::ReadProperties(TPersistent &Instance) {
  while (!EndOfList()) ReadProperty(Instance);
  ReadValue();
}

// Records where the value starts, so that after a failure the value can be skipped whole, however
// far the failing reader got. EReadError is rethrown because the stream itself is broken. Other
// errors only spoil this one property.
void TReader::ReadProperty(TPersistent &Instance) {
  const std::string name = ReadStr();
  const int64_t valueStart = FStream.Position();
  std::string message;
  FUnknownProperty = false;
  try {
    ReadPropPath(Instance, name);
    return;
  } catch (EPropertyError &e) {
    message = e.Message();
  } catch (EReadError &) {
    throw;
  } catch (Exception &e) {
    message = e.Message();
  }
  // A property error: the value is skipped as a whole from its start, so reading can go on
  // with the next property when the caller accepts the error.
  FPropName.clear();
  FStream.SetPosition(valueStart);
  SkipValue();
  // The flag is read and then reset before the callbacks, so it cannot leak into the next
  // property.
  const bool unknown = FUnknownProperty;
  FUnknownProperty = false;
  if (unknown && SkipUnknownProperties) return;
  // If OnError returns true, the error is accepted and reading continues with the next property.
  if (OnError && OnError(name, message)) return;
  throw EPropertyError("Error reading property " + name + ": " + message);
}

// Walks a dotted name one part at a time. For "Font.Color", it finds Font, which must be an Object
// property with a non-null object, and then reads Color on that object. Only the last part may
// name a non-object property.
void TReader::ReadPropPath(TPersistent &Instance, const std::string &Path) {
  TPersistent *obj = &Instance;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = Path.find('.', start);
    const std::string part = Path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const TPropInfo *prop = obj->ClassMeta().FindProp(part);
    if (dot == std::string::npos) {
      if (prop) {
        ReadPropValue(*obj, *prop);
        return;
      }
      // Not published: one of the object's defined properties, or unknown.
      FPropName = part;
      FDefinedFound = false;
      // An empty last part, as in "Font.", never matches a defined property and ends as unknown.
      if (!part.empty()) obj->DefineProperties(*this);
      FPropName.clear();
      if (!FDefinedFound) {
        FUnknownProperty = true;
        throw EPropertyError("Property " + Path + " does not exist");
      }
      FDefinedFound = false;
      return;
    }
    if (!prop || prop->Kind != TPropKind::Object) {
      // The property is marked unknown only when it is absent. A property that exists but is not
      // an object is a plain error, even with SkipUnknownProperties.
      FUnknownProperty = !prop;
      throw EPropertyError("Property " + Path + " does not exist");
    }
    TPersistent *next = prop->GetObject(*obj);
    if (!next) throw EPropertyError("Invalid property path " + Path);
    obj = next;
    start = dot + 1;
  }
}

void TReader::ReadPropValue(TPersistent &Instance, const TPropInfo &Prop) {
  switch (Prop.Kind) {
  case TPropKind::Integer: {
    const int64_t v = ReadInt64();
    CheckRange(Prop, v);
    Prop.SetOrd(Instance, v);
    return;
  }
  // The identifier's index in Names becomes the ordinal. For example, with Names
  // {"alNone","alTop"}, "altop" gives 1.
  case TPropKind::Enum: {
    const std::string id = ReadIdent();
    for (std::size_t i = 0; i < Prop.Names.size(); ++i) {
      if (plat::SameTextAscii(Prop.Names[i], id)) {
        Prop.SetOrd(Instance, static_cast<int64_t>(i));
        return;
      }
    }
    throw EPropertyError("Invalid property value " + id);
  }
  case TPropKind::Bool: Prop.SetOrd(Instance, ReadBoolean() ? 1 : 0); return;
  case TPropKind::Set: Prop.SetOrd(Instance, static_cast<int64_t>(ReadSet(Prop.Names))); return;
  case TPropKind::Char: Prop.SetOrd(Instance, static_cast<unsigned char>(ReadChar())); return;
  case TPropKind::WChar: Prop.SetOrd(Instance, ReadWideChar()); return;
  case TPropKind::Float: Prop.SetFloat(Instance, ReadFloat()); return;
  case TPropKind::String: Prop.SetStr(Instance, ReadString()); return;
  case TPropKind::WString: Prop.SetWStr(Instance, ReadWideString()); return;
  // Accepts either a name from Prop.Idents or a plain integer. Both are range-checked, and both go
  // through SetOrd.
  case TPropKind::Ident: {
    int64_t v;
    if (NextValue() == vaIdent) {
      const std::string id = ReadIdent();
      int32_t iv = 0;
      if (!IdentToInt(id, iv, *Prop.Idents)) throw EPropertyError("Invalid property value " + id);
      v = iv;
    } else {
      v = ReadInt64();
    }
    CheckRange(Prop, v);
    Prop.SetOrd(Instance, v);
    return;
  }
  case TPropKind::Collection: {
    if (ReadValue() != vaCollection) InvalidValue();
    auto *coll = dynamic_cast<TCollection *>(Prop.GetObject(Instance));
    if (!coll) InvalidValue();
    ReadCollection(*coll);
    return;
  }
  case TPropKind::Object: InvalidValue(); // owned objects are read through dotted names
  case TPropKind::Ignored: SkipValue(); return;
  }
}

// Acts only while ReadPropPath has a name pending and this definition matches it. The name is
// cleared before the callback runs, so a later definition with the same name is not read again.
void TReader::DefineProperty(std::string_view Name, const TReaderProc &ReadData, const TWriterProc &, bool) {
  if (FPropName.empty() || !ReadData || !plat::SameTextAscii(Name, FPropName)) return;
  FPropName.clear();
  ReadData(*this);
  FDefinedFound = true;
}

void TReader::DefineBinaryProperty(std::string_view Name, const TStreamProc &ReadData, const TStreamProc &, bool) {
  if (FPropName.empty() || !ReadData || !plat::SameTextAscii(Name, FPropName)) return;
  FPropName.clear();
  ReadBinary(ReadData);
  FDefinedFound = true;
}

// ---- components -------------------------------------------------------------------------------

void TReader::ReadPrefix() {
  // A byte whose upper four bits are all set is a flags byte. Any other byte is left unread,
  // because it starts the class name.
  const uint8_t b = PeekByte();
  if ((b & 0xF0) != 0xF0) return;
  FStream.ReadByte();
  if (b & ffChildPos) {
    if (!IsIntegerType(NextValue())) throw EReadError(SInvalidImage);
    // The position is read only to consume it.
    ReadInt64(); // the child's position among its siblings: order is kept as streamed
  }
}

std::string TReader::ReadComponentHeader() {
  ReadPrefix();
  return ReadStr();
}

// Reads properties up to their vaNull, then child components up to a second vaNull. This is the
// same layout that TWriter::WriteComponent produces.
void TReader::ReadComponentBody(TComponent &Component) {
  ReadProperties(Component);
  // A child may start with the 0xF0|flags prefix, which is not a value type.
  while (!EndOfList()) Component.ReadChild(ReadComponent(&Component));
  ReadValue();
}

// The class name is read but not checked, because the component already exists.
void TReader::ReadComponent(TComponent &Component) {
  TDepthGuard depth(*this, true);
  ReadComponentHeader();
  Component.SetName(ReadStr());
  ReadComponentBody(Component);
}

// Resolves the class by name. The class must derive from TComponent and have a factory. Ownership
// passes from obj to result before obj releases, so an exception while reading the body destroys
// the new component.
std::unique_ptr<TComponent> TReader::ReadComponent(TPersistent *Owner) {
  TDepthGuard depth(*this, true);
  const std::string className = ReadComponentHeader();
  const TClassMeta &meta = FindClass(className);
  if (!meta.InheritsFrom(TComponent::StaticClassMeta()) || !meta.Create)
    throw EReadError("Class " + className + " is not a component class");
  std::unique_ptr<TPersistent> obj = meta.Create(Owner);
  auto *comp = dynamic_cast<TComponent *>(obj.get());
  if (!comp) throw EReadError("Class " + className + " is not a component class");
  std::unique_ptr<TComponent> result(comp);
  obj.release();
  result->SetName(ReadStr());
  ReadComponentBody(*result);
  return result;
}

void TReader::ReadSignature() {
  // The length is checked before the four bytes are read, so a stream shorter than the signature
  // fails cleanly with EReadError.
  if (FStream.Remaining() < 4 || FStream.ReadBytes(4) != "TPF0") throw EReadError(SInvalidImage);
}

void TReader::ReadRootComponent(TComponent &Root) {
  ReadSignature();
  ReadComponent(Root);
}

std::unique_ptr<TComponent> TReader::ReadRootComponent() {
  ReadSignature();
  return ReadComponent(nullptr);
}
