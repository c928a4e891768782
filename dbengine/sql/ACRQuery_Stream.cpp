// The query component in component streams: its published switches, the stored data ("Data")
// and the parameters ("ParamData").
#include <algorithm>
#include <array>
#include <string_view>

#include "dbengine/sql/ACRQuery.h"
#include "platform/rtl/Strings.h"
#include "platform/vclstream/Filer.h"

namespace {

// The names of the data types, by value (empty: no name).
constexpr std::array<std::string_view, 37> FieldTypeNames = {"ftUnknown",
                                                             "ftString",
                                                             "ftSmallint",
                                                             "ftInteger",
                                                             "ftWord",
                                                             "ftBoolean",
                                                             "ftFloat",
                                                             "ftCurrency",
                                                             "ftBCD",
                                                             "ftDate",
                                                             "ftTime",
                                                             "ftDateTime",
                                                             "ftBytes",
                                                             "ftVarBytes",
                                                             "ftAutoInc",
                                                             "ftBlob",
                                                             "ftMemo",
                                                             "ftGraphic",
                                                             "ftFmtMemo",
                                                             "ftParadoxOle",
                                                             "ftDBaseOle",
                                                             "ftTypedBinary",
                                                             "ftCursor",
                                                             "ftFixedChar",
                                                             "ftWideString",
                                                             "ftLargeint",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "ftTimeStamp"};

// Raises EPropertyError with the message prefixed; being [[noreturn]], it lets FieldTypeOfName and
// ReadParamValue end on it without a return.
[[noreturn]] void BadParamData(const std::string &What) {
  throw EPropertyError("Invalid parameter in ParamData: " + What);
}

// Scans the table case-insensitively (ASCII) and returns the matching index as the TFieldType
// value; empty slots are skipped, so they can never be matched, and a name found nowhere raises.
TFieldType FieldTypeOfName(const std::string &Name) {
  for (std::size_t I = 0; I < FieldTypeNames.size(); ++I)
    if (!FieldTypeNames[I].empty() && plat::SameTextAscii(Name, FieldTypeNames[I])) return static_cast<TFieldType>(I);
  BadParamData("data type " + Name);
}

// Maps a type back to its name; a value past the table or on an empty slot falls back to index 0's
// name, so the writer always has an identifier that FieldTypeOfName can read back.
std::string_view FieldTypeName(TFieldType Type) {
  const auto I = static_cast<std::size_t>(Type);
  return I < FieldTypeNames.size() && !FieldTypeNames[I].empty() ? FieldTypeNames[I] : FieldTypeNames[0];
}

// Writes V in the writer's own value encoding; kinds outside the switch write nothing, so callers
// check WritesValue first, or a "Value" name would stand with no value after it.
void WriteParamValue(TWriter &W, const TVariant &V) {
  switch (V.Kind) {
  case TVariant::vkNull: W.WriteValue(vaNull); break;
  case TVariant::vkInteger: W.WriteInteger(V.Int); break;
  case TVariant::vkFloat: W.WriteFloat(V.Float); break;
  case TVariant::vkBoolean: W.WriteBoolean(V.Bool); break;
  case TVariant::vkString: W.WriteString(V.Str); break;
  case TVariant::vkWideString: W.WriteWideString(V.WStr); break;
  case TVariant::vkDate: W.WriteDate(V.Float); break;
  default: break; // empty values and arrays are not written
  }
}

// NextValue only peeks at the type; the read in each case consumes the value. Every integer width
// is read as 64 bits, extended, single and currency are all read as double, and both boolean
// markers go through ReadBoolean. Any other type raises.
TVariant ReadParamValue(TReader &R) {
  switch (R.NextValue()) {
  case vaNull: R.ReadValue(); return TVariant::Null();
  case vaInt8:
  case vaInt16:
  case vaInt32:
  case vaInt64: return TVariant::FromInt(R.ReadInt64());
  case vaExtended:
  case vaSingle:
  case vaCurrency: return TVariant::FromFloat(static_cast<double>(R.ReadFloat()));
  case vaDate: return TVariant::FromDate(R.ReadDate());
  case vaFalse:
  case vaTrue: return TVariant::FromBool(R.ReadBoolean());
  case vaString:
  case vaLString: return TVariant::FromString(R.ReadString());
  case vaWString:
  case vaUTF8String: return TVariant::FromWide(R.ReadWideString());
  default: BadParamData("value");
  }
}

// Exactly the kinds WriteParamValue writes something for: empty values and arrays get no "Value"
// entry at all.
bool WritesValue(const TVariant &V) { return V.Kind != TVariant::vkEmpty && V.Kind != TVariant::vkArray; }

} // namespace

// Publishes nothing of its own; the SQL lines reach the stream only through DefineProperties
// below.
const TClassMeta &TACRQuerySQLLines::StaticClassMeta() {
  static const TClassMeta M =
      TClassBuilder<TACRQuerySQLLines>("TACRQuerySQLLines", TPersistent::StaticClassMeta()).Build();
  return M;
}

// The lines are stored as a list of strings. Reading joins them with LF, so a text written with CR
// LF breaks comes back with LF breaks. The third argument writes the property only when the SQL is
// not empty.
void TACRQuerySQLLines::DefineProperties(TFiler &Filer) {
  Filer.DefineProperty(
      "Strings",
      [this](TReader &R) {
        R.ReadListBegin();
        std::string Text;
        // The first string gets no separator, so "a","b" gives "a\nb".
        for (bool First = true; !R.EndOfList(); First = false) Text += (First ? "" : "\n") + R.ReadString();
        R.ReadListEnd();
        // Goes through ReadSQLText so that an unchanged text leaves the query connected.
        FQuery.ReadSQLText(Text);
      },
      [this](TWriter &W) {
        // One string a line: a line ends at CR LF, LF or CR; a break at the very end adds no line.
        const std::string &Text = FQuery.SQL();
        W.WriteListBegin();
        // Example "a\r\nb\n": End 1 writes "a", and the CR LF pair moves Start to 3; End 4 writes
        // "b", and Start becomes 5, the size, so the loop stops. "a\n\nb" gives "a", "" and "b".
        for (size_t Start = 0; Start < Text.size();) {
          // find_first_of returns npos past the last break, and min turns it into the size, so the
          // last line runs to the end.
          const size_t End = std::min(Text.find_first_of("\r\n", Start), Text.size());
          W.WriteString(std::string_view(Text).substr(Start, End - Start));
          // At End == size the compare sees no CR LF and adds 1, pushing Start past the size,
          // which ends the loop.
          Start = End + (Text.compare(End, 2, "\r\n") == 0 ? 2 : 1);
        }
        W.WriteListEnd();
      },
      !FQuery.SQL().empty());
}

// Returning on equal text keeps the query as it is; any other text disconnects first, before FSQL
// changes.
void TACRQuery::ReadSQLText(const std::string &Text) {
  if (Text == FSQL) return;
  Disconnect();
  FSQL = Text;
}

const TClassMeta &TACRQuery::StaticClassMeta() {
  // ParamCheck defaults to true and RequestLive to false; SQL is published as the nested FSQLLines
  // object, whose own DefineProperties streams the text.
  static const TClassMeta M = TClassBuilder<TACRQuery>("TACRQuery", TComponent::StaticClassMeta())
                                  .Bool("ParamCheck", Field(&TACRQuery::ParamCheck), true)
                                  .Bool("RequestLive", Field(&TACRQuery::RequestLive), false)
                                  .Object("SQL", [](TACRQuery &Q) { return &Q.FSQLLines; })
                                  .Build();
  return M;
}

void TACRQuery::DefineProperties(TFiler &Filer) {
  // The base dataset's properties are defined first, then this component's.
  TACRSQLDataSet::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "Data",
      [this](TStream &S) {
        // Takes the whole stream; an empty stream gives an empty string without any ReadBuffer
        // call. Data is written only while FStoredData is set.
        std::string Bytes(static_cast<std::size_t>(S.Size()), '\0');
        if (!Bytes.empty()) S.ReadBuffer(Bytes.data(), Bytes.size());
        SetStoredData(std::move(Bytes));
      },
      [this](TStream &S) { S.WriteBytes(*FStoredData); }, FStoredData != nullptr);
  // Each parameter an item of the collection: its data type, name, kind (an input) and value.
  Filer.DefineProperty(
      "ParamData",
      [this](TReader &R) {
        // The items are read into a local list, so FParams is replaced only after the whole
        // collection has been read; a malformed stream raises and leaves the current parameters
        // untouched.
        R.CheckValue(vaCollection);
        TParams Read;
        while (!R.EndOfList()) {
          const TValueType T = R.NextValue();
          // Some writers put an integer index before an item; it is read and discarded.
          if (T == vaInt8 || T == vaInt16 || T == vaInt32) R.ReadInteger(); // an item index
          R.ReadListBegin();
          TParam P;
          while (!R.EndOfList()) {
            const std::string Name = R.ReadStr();
            // Properties are matched by name in any order, so DataType may come before or after
            // Name.
            if (plat::SameTextAscii(Name, "Name")) P.Name = R.ReadString();
            else if (plat::SameTextAscii(Name, "DataType")) P.DataType = FieldTypeOfName(R.ReadIdent());
            else if (plat::SameTextAscii(Name, "Value")) P.SetValue(ReadParamValue(R));
            else R.SkipValue(); // ParamType, sizes and precision: this dataset keeps none
          }
          R.ReadListEnd();
          Read.CreateParam(P.Name) = P;
        }
        R.ReadListEnd();
        FParams.Clear();
        // The parameters are copied into FParams in the order they were read.
        for (int32_t I = 0; I < Read.Count(); ++I) FParams.CreateParam(Read.Items(I).Name) = Read.Items(I);
      },
      [this](TWriter &W) {
        // Each item always carries DataType, Name and ParamType ptInput; Value is written only
        // when WritesValue allows it, and the whole property only when there is a parameter.
        W.WriteValue(vaCollection);
        for (int32_t I = 0; I < FParams.Count(); ++I) {
          const TParam &P = FParams.Items(I);
          W.WriteListBegin();
          W.WriteStr("DataType");
          // A type with no name in the table is written as index 0's name.
          W.WriteIdent(FieldTypeName(P.DataType));
          W.WriteStr("Name");
          W.WriteString(P.Name);
          W.WriteStr("ParamType");
          W.WriteIdent("ptInput");
          if (WritesValue(P.Value)) {
            W.WriteStr("Value");
            WriteParamValue(W, P.Value);
          }
          W.WriteListEnd();
        }
        W.WriteListEnd();
      },
      FParams.Count() > 0);
}
