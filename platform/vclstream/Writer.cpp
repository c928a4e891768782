// TWriter: objects to the binary component-stream format.
#include <cstring>
#include "platform/rtl/Strings.h"
#include <limits>

#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"

namespace {

// Lengths are stored as int32, so anything longer than its maximum throws EWriteError instead of
// being truncated.
int32_t CheckedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("Value too long for a component stream");
  return static_cast<int32_t>(n);
}

} // namespace

void TWriter::WriteValue(TValueType Value) { FStream.WriteByte(static_cast<uint8_t>(Value)); }

// Picks the smallest tag that holds the value: 100 gives vaInt8, 200 gives vaInt16, 70000 gives
// vaInt32, and 2147483648 gives vaInt64. ReadInt64 accepts all four.
void TWriter::WriteInteger(int64_t Value) {
  if (Value >= INT8_MIN && Value <= INT8_MAX) {
    WriteValue(vaInt8);
    FStream.WriteByte(static_cast<uint8_t>(static_cast<int8_t>(Value)));
  } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
    WriteValue(vaInt16);
    FStream.WriteSmallInt(static_cast<int16_t>(Value));
  } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
    WriteValue(vaInt32);
    FStream.WriteInt32(static_cast<int32_t>(Value));
  } else {
    WriteValue(vaInt64);
    FStream.WriteInt64(Value);
  }
}

// Always uses the 10-byte vaExtended form, whatever the value.
void TWriter::WriteFloat(long double Value) {
  uint8_t b[10];
  plat::ExtendedToBytes(Value, b);
  WriteValue(vaExtended);
  FStream.WriteBuffer(b, 10);
}

void TWriter::WriteSingle(float Value) {
  WriteValue(vaSingle);
  FStream.WriteSingle(Value);
}

void TWriter::WriteDate(double Value) {
  WriteValue(vaDate);
  FStream.WriteDouble(Value);
}

// Strings of up to 255 bytes use the one-byte length form. A 256-byte string switches to vaLString
// with a 4-byte length.
void TWriter::WriteString(std::string_view Value) {
  if (Value.size() <= 255) {
    WriteValue(vaString);
    FStream.WriteByte(static_cast<uint8_t>(Value.size()));
  } else {
    WriteValue(vaLString);
    FStream.WriteInt32(CheckedLength(Value.size()));
  }
  FStream.WriteBytes(Value);
}

// The length counts UTF-16 units, not bytes. ReadWideString reads two bytes per unit.
void TWriter::WriteWideString(std::u16string_view Value) {
  WriteValue(vaWString);
  FStream.WriteInt32(CheckedLength(Value.size()));
  for (char16_t c : Value) FStream.WriteWord(static_cast<uint16_t>(c));
}

// The four reserved names are matched case-insensitively and become tags. "true" is written as
// vaTrue and reads back as "True".
void TWriter::WriteIdent(std::string_view Ident) {
  if (plat::SameTextAscii(Ident, "False")) WriteValue(vaFalse);
  else if (plat::SameTextAscii(Ident, "True")) WriteValue(vaTrue);
  else if (plat::SameTextAscii(Ident, "nil")) WriteValue(vaNil);
  else if (plat::SameTextAscii(Ident, "Null")) WriteValue(vaNull);
  else {
    WriteValue(vaIdent);
    WriteStr(Ident);
  }
}

// Names and identifiers carry a one-byte length, so anything over 255 bytes throws. The message
// quotes at most the first 64 characters.
void TWriter::WriteStr(std::string_view Value) {
  if (Value.size() > 255)
    throw EWriteError("Name too long for a component stream: " + std::string(Value.substr(0, 64)));
  FStream.WriteByte(static_cast<uint8_t>(Value.size()));
  FStream.WriteBytes(Value);
}

// Writes Names[i] for each set bit i among the first 64 names, then an empty name as the
// terminator. For example, 5 with {"a","b","c"} writes "a","c","". Bits with no name are dropped.
void TWriter::WriteSet(uint64_t Value, const std::vector<std::string> &Names) {
  WriteValue(vaSet);
  for (std::size_t i = 0; i < Names.size() && i < 64; ++i)
    if (Value & (uint64_t{1} << i)) WriteStr(Names[i]);
  WriteStr("");
}

// The payload is buffered first, so its length can be written before it.
void TWriter::WriteBinary(const TStreamProc &WriteData) {
  TMemoryStream data;
  if (WriteData) WriteData(data);
  WriteValue(vaBinary);
  FStream.WriteInt32(CheckedLength(static_cast<std::size_t>(data.Size())));
  FStream.WriteBytes(data.View());
}

// Each item is written as its own list, closed by WriteListEnd. A final WriteListEnd closes the
// collection. No item index is written. The saved path is restored at the end so that later
// siblings keep their prefix.
void TWriter::WriteCollection(TCollection &Collection) {
  TDepthGuard depth(*this, false);
  // Item properties are written without the enclosing object's path.
  std::string savedPath = std::move(FPropPath);
  FPropPath.clear();
  WriteValue(vaCollection);
  for (int32_t i = 0; i < Collection.Count(); ++i) {
    TDepthGuard itemDepth(*this, false);
    WriteListBegin();
    WriteProperties(Collection.Items(i));
    WriteListEnd();
  }
  WriteListEnd();
  FPropPath = std::move(savedPath);
}

// Prefixes the current object path: "Font." plus "Color" gives "Font.Color", which ReadPropPath
// splits again.
void TWriter::WritePropName(std::string_view Name) { WriteStr(FPropPath + std::string(Name)); }

// Writes published properties first, then defined ones. It writes no terminator: callers close the
// list, as WriteCollection and WriteComponent do. Nested Object properties therefore share their
// parent's list.
void TWriter::WriteProperties(TPersistent &Instance) {
  TDepthGuard depth(*this, false);
  for (const TPropInfo &p : Instance.ClassMeta().Props) WriteProperty(Instance, p);
  Instance.DefineProperties(*this);
}

void TWriter::WriteProperty(TPersistent &Instance, const TPropInfo &Prop) {
  if (!Prop.IsStored(Instance)) return;
  switch (Prop.Kind) {
  case TPropKind::Integer:
  case TPropKind::Enum:
  case TPropKind::Bool:
  case TPropKind::Char:
  case TPropKind::WChar:
  case TPropKind::Ident: {
    const int64_t v = Prop.GetOrd(Instance);
    // A value equal to the default is omitted. A property without a default is always written.
    if (Prop.Default && *Prop.Default == v) return;
    WritePropName(Prop.Name);
    switch (Prop.Kind) {
    case TPropKind::Enum:
      if (v >= 0 && static_cast<uint64_t>(v) < Prop.Names.size()) WriteIdent(Prop.Names[static_cast<std::size_t>(v)]);
      else WriteInteger(v); // a value outside the declared names (kept rather than lost)
      break;
    case TPropKind::Bool: WriteBoolean(v != 0); break;
    case TPropKind::Char: WriteChar(static_cast<char>(v)); break;
    case TPropKind::WChar: WriteWideChar(static_cast<char16_t>(v)); break;
    case TPropKind::Ident: {
      std::string name;
      // A name is used only when the value fits in int32 and the table names it. Otherwise the
      // plain integer is written, which the reader's Ident case also accepts.
      if (v >= INT32_MIN && v <= INT32_MAX && IntToIdent(static_cast<int32_t>(v), name, *Prop.Idents)) WriteIdent(name);
      else WriteInteger(v);
      break;
    }
    default: WriteInteger(v); break;
    }
    return;
  }
  case TPropKind::Set: {
    const int64_t v = Prop.GetOrd(Instance);
    // With no default, the empty set counts as the default, so a value of 0 is not written.
    if (Prop.Default.value_or(0) == v) return;
    WritePropName(Prop.Name);
    WriteSet(static_cast<uint64_t>(v), Prop.Names);
    return;
  }
  case TPropKind::Float: {
    const long double v = Prop.GetFloat(Instance);
    if (v == Prop.FloatDefault) return;
    WritePropName(Prop.Name);
    switch (Prop.FloatType) {
    case TFloatType::Single: WriteSingle(static_cast<float>(v)); break;
    case TFloatType::Date: WriteDate(static_cast<double>(v)); break;
    default: WriteFloat(v); break;
    }
    return;
  }
  case TPropKind::String: {
    const AnsiString v = Prop.GetStr(Instance);
    // An empty string is never written, so reading leaves the property at whatever value it
    // already has.
    if (v.empty()) return;
    WritePropName(Prop.Name);
    WriteString(v);
    return;
  }
  case TPropKind::WString: {
    const WideString v = Prop.GetWStr(Instance);
    if (v.empty()) return;
    WritePropName(Prop.Name);
    WriteWideString(v);
    return;
  }
  case TPropKind::Object: {
    TPersistent *obj = Prop.GetObject(Instance);
    if (!obj) return;
    // Extends the path for the owned object's properties and restores it afterwards, so siblings
    // keep the outer prefix.
    const std::string saved = FPropPath;
    FPropPath += Prop.Name + ".";
    WriteProperties(*obj);
    FPropPath = saved;
    return;
  }
  case TPropKind::Collection: {
    auto *coll = dynamic_cast<TCollection *>(Prop.GetObject(Instance));
    if (!coll) return;
    WritePropName(Prop.Name);
    WriteCollection(*coll);
    return;
  }
  case TPropKind::Ignored: return;
  }
}

// Writes nothing unless HasData is set and a writer callback exists. The name goes through
// WritePropName, so it carries the current path prefix.
void TWriter::DefineProperty(std::string_view Name, const TReaderProc &, const TWriterProc &WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  WritePropName(Name);
  WriteData(*this);
}

void TWriter::DefineBinaryProperty(std::string_view Name, const TStreamProc &, const TStreamProc &WriteData,
                                   bool HasData) {
  if (!HasData || !WriteData) return;
  WritePropName(Name);
  WriteBinary(WriteData);
}

// The path is cleared so that a child's property names are not prefixed by its parent's. The
// layout is class name, component name, properties, vaNull, children, vaNull, which is what
// ReadComponentBody expects. No prefix byte is written.
void TWriter::WriteComponent(TComponent &Component) {
  TDepthGuard depth(*this, false);
  const std::string saved = std::move(FPropPath);
  FPropPath.clear();
  WriteStr(Component.ClassName());
  WriteStr(Component.Name());
  WriteProperties(Component);
  WriteListEnd();
  Component.GetChildren([this](TComponent &Child) { WriteComponent(Child); });
  WriteListEnd();
  FPropPath = saved;
}

// TReader::ReadSignature checks for these four bytes before reading the root component.
void TWriter::WriteSignature() { FStream.WriteBytes("TPF0"); }

void TWriter::WriteRootComponent(TComponent &Root) {
  WriteSignature();
  WriteComponent(Root);
}
