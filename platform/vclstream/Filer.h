#pragma once
// The binary component-stream format: TWriter writes persistent objects, collections and
// components through their property tables (Classes.h); TReader reads them back.
//
// Format
// ------
// A value is a type byte (TValueType) and its payload, little-endian:
//   vaNull end of list; vaList; vaInt8/16/32/64; vaExtended (80-bit x87); vaSingle; vaDate
//   (double); vaCurrency (int64 / 10000); vaString (length byte + bytes); vaLString and
//   vaUTF8String (int32 length + bytes); vaWString (int32 count of UTF-16 units + units);
//   vaIdent (short string); vaFalse, vaTrue, vaNil; vaSet (short strings ended by an empty
//   one); vaBinary (int32 length + bytes); vaCollection ({[integer item index] vaList
//   property... vaNull}* vaNull).
// A property is its name (short string, dotted for nested objects: "Border.Width") and a
// value. A component is an optional 0xF0|flags byte (1 inherited, 2 child position followed
// by an integer, 4 inline), class name, component name, its properties, vaNull, its child
// components, vaNull. A root component is preceded by the signature "TPF0".
//
// Errors
// ------
// Everything the reader raises is an EReadError:
// - the stream itself is damaged (ends early, an unknown value type, a bad signature, a
//   negative length, nesting deeper than MaxDepth, a child of an unregistered class): plain
//   EReadError (or EClassNotFound), never passed to OnError; reading cannot go on;
// - a property cannot be applied (unknown name, a value of the wrong type, out of range, an
//   unknown identifier, or any non-EReadError exception raised by a setter or a defined
//   property's reader): EPropertyError. In ReadProperty the value is then skipped and
//   OnError(property name, message) is asked; when it answers true reading goes on with the
//   next property, otherwise (or when OnError is not assigned) the EPropertyError is raised.
// Lengths and counts are checked against the bytes left before anything is allocated.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/vclstream/Classes.h"

enum TValueType : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20, // read, never written
};

// Flags of the component header prefix byte (0xF0 | flags).
enum TFilerFlag : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

// A property-level read error (see above).
FM_DECLARE_EXCEPTION(EPropertyError, EReadError);

class TReader;
class TWriter;

namespace plat {
// 80-bit x87 extended <-> long double. Exact where long double is the x87 type; NaN,
// infinities and denormals included.
void ExtendedToBytes(long double Value, uint8_t Out[10]);
long double BytesToExtended(const uint8_t In[10]);
} // namespace plat

class TFiler {
public:
  using TReaderProc = std::function<void(TReader &)>;
  using TWriterProc = std::function<void(TWriter &)>;
  using TStreamProc = std::function<void(TStream &)>;

  explicit TFiler(TStream &Stream) : FStream(Stream) {}
  virtual ~TFiler() = default;
  TFiler(const TFiler &) = delete;
  TFiler &operator=(const TFiler &) = delete;

  TStream &Stream() { return FStream; }

  // Called from TPersistent::DefineProperties. Writing: when HasData, writes the name and
  // calls WriteData, which writes exactly one value. Reading: when Name is the property
  // being read, calls ReadData, which reads exactly one value.
  virtual void DefineProperty(std::string_view Name, const TReaderProc &ReadData, const TWriterProc &WriteData,
                              bool HasData) = 0;
  // A vaBinary value: WriteData fills a memory stream that is written as int32 length +
  // bytes; ReadData gets a memory stream (position 0) holding exactly those bytes.
  virtual void DefineBinaryProperty(std::string_view Name, const TStreamProc &ReadData, const TStreamProc &WriteData,
                                    bool HasData) = 0;

  // Nesting budget: components, collections, lists, sets of nested objects. Deeper input
  // raises EReadError (reading) or EWriteError (writing: a cyclic object graph).
  int MaxDepth = 64;

protected:
  class TDepthGuard {
  public:
    TDepthGuard(TFiler &Filer, bool Reading);
    ~TDepthGuard() { --FFiler.FDepth; }
    TDepthGuard(const TDepthGuard &) = delete;
    TDepthGuard &operator=(const TDepthGuard &) = delete;

  private:
    TFiler &FFiler;
  };

  TStream &FStream;
  int FDepth = 0;
};

class TWriter : public TFiler {
public:
  explicit TWriter(TStream &Stream) : TFiler(Stream) {}

  void WriteValue(TValueType Value);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  // The smallest of vaInt8, vaInt16, vaInt32, vaInt64 that holds Value.
  void WriteInteger(int64_t Value);
  void WriteBoolean(bool Value) { WriteValue(Value ? vaTrue : vaFalse); }
  void WriteChar(char Value) { WriteString(std::string(1, Value)); }
  void WriteWideChar(char16_t Value) { WriteWideString(std::u16string(1, Value)); }
  void WriteFloat(long double Value); // vaExtended
  void WriteSingle(float Value);      // vaSingle
  void WriteDate(double Value);       // vaDate
  // vaString up to 255 bytes, vaLString beyond.
  void WriteString(std::string_view Value);
  void WriteWideString(std::u16string_view Value);
  // "False", "True", "nil" and "Null" (any case) as vaFalse, vaTrue, vaNil, vaNull; other
  // names as vaIdent.
  void WriteIdent(std::string_view Ident);
  // A raw short string (length byte + bytes); EWriteError beyond 255 bytes.
  void WriteStr(std::string_view Value);
  // vaSet with the names of the bits of Value, then the empty name.
  void WriteSet(uint64_t Value, const std::vector<std::string> &Names);
  void WriteBinary(const TStreamProc &WriteData);

  // vaCollection, then each item's properties between vaList and vaNull, then vaNull.
  void WriteCollection(TCollection &Collection);
  // The published properties in table order, then the defined ones.
  void WriteProperties(TPersistent &Instance);
  void WriteProperty(TPersistent &Instance, const TPropInfo &Prop);
  // The current path prefix + Name.
  void WritePropName(std::string_view Name);
  // Header, properties, vaNull, children (TComponent::GetChildren), vaNull.
  void WriteComponent(TComponent &Component);
  // "TPF0", then WriteComponent.
  void WriteRootComponent(TComponent &Root);
  void WriteSignature();

  void DefineProperty(std::string_view Name, const TReaderProc &ReadData, const TWriterProc &WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(std::string_view Name, const TStreamProc &ReadData, const TStreamProc &WriteData,
                            bool HasData) override;

private:
  std::string FPropPath;
};

class TReader : public TFiler {
public:
  explicit TReader(TStream &Stream) : TFiler(Stream) {}

  // Property-level errors (see the top of this file). PropName is the name as streamed.
  std::function<bool(const std::string &PropName, const std::string &Message)> OnError;
  // A property the object neither publishes nor defines (written by a class with more
  // properties than ours) is skipped whole without an error. Bad values of known properties
  // and damage to the stream are reported as before.
  bool SkipUnknownProperties = false;

  // The next value type without consuming it (EReadError at the end or on an unknown type).
  TValueType NextValue();
  TValueType ReadValue();
  // Reads a value type and raises EPropertyError unless it is Value.
  void CheckValue(TValueType Value);
  // True when the next byte is the end-of-list marker (it may also be a name's length).
  bool EndOfList();
  void ReadListBegin() { CheckValue(vaList); }
  void ReadListEnd() { CheckValue(vaNull); }

  // Typed reads of one value; a value of another type raises EPropertyError.
  int32_t ReadInteger(); // any integer width that fits 32 bits
  int64_t ReadInt64();   // any integer width
  bool ReadBoolean();
  char ReadChar(); // a one-byte string
  char16_t ReadWideChar();
  long double ReadFloat(); // vaExtended, vaSingle, vaDate, vaCurrency or an integer
  float ReadSingle();
  double ReadDate();
  // vaString / vaLString as is; vaWString and vaUTF8String converted to the system code page.
  AnsiString ReadString();
  // vaWString as is; vaString / vaLString from the system code page; vaUTF8String from UTF-8.
  WideString ReadWideString();
  // vaIdent, or vaFalse/vaTrue/vaNil/vaNull as "False"/"True"/"nil"/"Null".
  std::string ReadIdent();
  // A raw short string.
  std::string ReadStr();
  // A vaSet's names as a bit mask over Names (case-insensitive; an unknown name raises).
  uint64_t ReadSet(const std::vector<std::string> &Names);
  // vaBinary: int32 length + bytes into a memory stream given to ReadData.
  void ReadBinary(const TStreamProc &ReadData);
  // Skips one value of any type, nested ones included.
  void SkipValue();

  // Reads the items of a collection value whose vaCollection byte was already read; the
  // collection is cleared first, an item index before an item is accepted and ignored.
  void ReadCollection(TCollection &Collection);
  // vaCollection, then ReadCollection.
  void ReadCollectionValue(TCollection &Collection);
  // One property (name and value) into Instance; errors as described above.
  void ReadProperty(TPersistent &Instance);
  // Properties up to and including the closing vaNull.
  void ReadProperties(TPersistent &Instance);

  // Reads a component header and body into Component (the stream's class name is not
  // checked, the stream's name is set), children included.
  void ReadComponent(TComponent &Component);
  // Reads a component, creating it through the class registry; the class must be a
  // registered TComponent class (else EClassNotFound / EReadError).
  std::unique_ptr<TComponent> ReadComponent(TPersistent *Owner = nullptr);
  // "TPF0" (else EReadError "Invalid stream format"), then ReadComponent.
  void ReadRootComponent(TComponent &Root);
  std::unique_ptr<TComponent> ReadRootComponent();
  void ReadSignature();

  void DefineProperty(std::string_view Name, const TReaderProc &ReadData, const TWriterProc &WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(std::string_view Name, const TStreamProc &ReadData, const TStreamProc &WriteData,
                            bool HasData) override;

private:
  uint8_t PeekByte();
  void Need(int64_t Count);
  int32_t ReadLength();
  void SkipBytes(int64_t Count);
  void SkipProperty();
  void ReadPrefix();
  std::string ReadComponentHeader(); // prefix and class name
  void ReadComponentBody(TComponent &Component);
  void ReadPropValue(TPersistent &Instance, const TPropInfo &Prop);
  void ReadPropPath(TPersistent &Instance, const std::string &Path);

  std::string FPropName;         // the defined property being looked for ("" once found)
  bool FDefinedFound = false;    // set when DefineProperty/DefineBinaryProperty read it
  bool FUnknownProperty = false; // the last property path named no property
};
