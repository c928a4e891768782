// RVF element helpers.
#include "platform/gfx/Graphics.h"
#include "platform/vclstream/Filer.h"
#include "richdoc/model/RVFMisc.h"

#include "platform/rtl/Arith.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVStyle.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Accepts both letter cases, although BytesToHex writes only upper case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes pairs into Out until the first invalid one; true when all were valid.
bool DecodeHexPairs(std::string_view Hex, uint8_t *Out) {
  // A trailing odd character is ignored. Out must have room for Hex.size() / 2 bytes, and the
  // bytes decoded before an invalid pair stay written.
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) {
    const int hi = HexValue(Hex[i]), lo = HexValue(Hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    Out[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool IsBlank(char c) { return c == ' '; }

} // namespace

void WriteRawString(TStream &Stream, std::string_view S) { Stream.WriteBytes(S); }

void WriteRvfLine(TStream &Stream, std::string_view S) {
  Stream.WriteBytes(S);
  Stream.WriteBytes("\r\n");
}

void WriteTextLine(TStream &Stream, std::string_view Text, bool Unicode, bool AsHex) {
  // Hex Unicode text and ANSI text both end with CR LF; only plain Unicode text gets the
  // separator.
  if (Unicode && AsHex) Stream.WriteBytes(BytesToHex(Text));
  else Stream.WriteBytes(Text);
  if (Unicode && !AsHex) Stream.WriteBytes(std::string_view("\x29\x20", 2));
  else Stream.WriteBytes("\r\n");
}

std::string StreamToHex(TMemoryStream &Stream) { return BytesToHex(Stream.View()); }

std::string BytesToHex(std::string_view Bytes) {
  // Each byte becomes two digits, high nibble first; for example, 0x3C gives "3C".
  std::string s(Bytes.size() * 2, '0');
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(Bytes[i]);
    s[2 * i] = kHexDigits[b >> 4];
    s[2 * i + 1] = kHexDigits[b & 15];
  }
  return s;
}

bool HexToStream(std::string_view Hex, TMemoryStream &Stream) {
  if (Hex.size() % 2 != 0) return false;
  if (Hex.empty()) return true;
  Stream.SetSize(static_cast<int64_t>(Hex.size() / 2));
  return DecodeHexPairs(Hex, Stream.Memory());
}

std::string HexToBytes(std::string_view Hex) {
  if (Hex.size() % 2 != 0) return {};
  std::string r(Hex.size() / 2, '\0');
  // The result is not checked: an invalid pair leaves that byte and every byte after it as zero.
  DecodeHexPairs(Hex, reinterpret_cast<uint8_t *>(r.data()));
  return r;
}

std::string WideToHex(std::u16string_view Wide) {
  std::string s;
  s.reserve(Wide.size() * 4);
  for (char16_t c : Wide)
    for (int shift = 12; shift >= 0; shift -= 4) s.push_back(kHexDigits[(c >> shift) & 15]);
  return s;
}

std::u16string HexToWide(std::string_view Hex) {
  if (Hex.size() % 4 != 0) return {};
  std::u16string w(Hex.size() / 4, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int d = HexValue(Hex[4 * i + k]);
      // The unit being read is not stored either, so it stays zero too.
      if (d < 0) return w; // the rest stays zero
      v = v * 16 + static_cast<unsigned>(d);
    }
    w[i] = static_cast<char16_t>(v);
  }
  return w;
}

// ---- header fields ----

bool ReadToken(std::string_view &Cursor, std::string &S) {
  // The token ends at the first space or at the end of the line.
  std::size_t n = 0;
  while (n < Cursor.size() && !IsBlank(Cursor[n])) ++n;
  S.assign(Cursor.substr(0, n));
  Cursor.remove_prefix(n);
  if (!Cursor.empty()) Cursor.remove_prefix(1); // the blank after the token
  // A cursor that starts with a space gives an empty token and false, but that space is still
  // consumed.
  return !S.empty();
}

bool ParseRvfNumber(std::string_view &Cursor, int32_t &N) {
  if (Cursor.empty()) return false;
  bool neg = false;
  std::size_t i = 0;
  if (Cursor[0] == '-') {
    neg = true;
    i = 1;
  } else if (Cursor[0] < '0' || Cursor[0] > '9') {
    return false;
  }
  int64_t v = 0;
  while (i < Cursor.size() && Cursor[i] >= '0' && Cursor[i] <= '9') {
    v = v * 10 + (Cursor[i] - '0');
    // Stopping here keeps long runs of digits from overflowing v. The bound is 2^31, so
    // "-2147483648" still passes; a positive 2147483648 is rejected by the range check after the
    // sign is applied.
    if (v > 2147483648LL) { // no 32-bit value has this many digits
      Cursor.remove_prefix(i);
      return false;
    }
    ++i;
  }
  if (neg) v = -v;
  if (v > 2147483647LL) {
    Cursor.remove_prefix(i);
    return false;
  }
  N = static_cast<int32_t>(v);
  Cursor.remove_prefix(i);
  if (Cursor.empty()) return true;
  // A number must be followed by a blank or the end of the line; the blank is consumed.
  if (IsBlank(Cursor[0])) {
    Cursor.remove_prefix(1);
    return true;
  }
  return false; // the cursor is left on the offending character
}

void ReadQuoted(std::string_view &Cursor, std::string &S) {
  S.clear();
  // Without an opening quote, S stays empty and the cursor does not move.
  if (Cursor.empty() || Cursor[0] != '"') return;
  std::size_t i = 1;
  while (i < Cursor.size()) {
    if (Cursor[i] == '"') {
      // A doubled quote inside the text stands for one quote; for example, "a""b" reads as a"b.
      if (i + 1 < Cursor.size() && Cursor[i + 1] == '"') {
        S.push_back('"');
        i += 2;
        continue;
      }
      // A missing closing quote takes the rest of the line as the text.
      ++i; // the closing quote
      break;
    }
    S.push_back(Cursor[i]);
    ++i;
  }
  Cursor.remove_prefix(i);
  if (!Cursor.empty() && IsBlank(Cursor[0])) Cursor.remove_prefix(1);
}

bool ParseRvfTag(std::string_view &Cursor, bool StringTags, bool QuotesAllowed, TRVTag &Tag) {
  std::string s;
  bool quoted = false;
  if (QuotesAllowed && !Cursor.empty() && Cursor[0] == '"') {
    ReadQuoted(Cursor, s);
    quoted = true;
  } else if (!ReadToken(Cursor, s)) {
    return false;
  }
  Tag = TRVTag{};
  if (StringTags) {
    // Only an unquoted 0 means no tag, so a quoted "0" is kept as the text 0; FormatRvfTag writes
    // it quoted for that reason.
    if (!quoted && s == "0") return true; // nil
    // The tag is kept as a zero-terminated text: it ends at the first NUL.
    const std::size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    Tag.Str = std::move(s);
    return true;
  }
  int v = 0;
  // Numeric tags fail on anything TryStrToInt rejects, including a quoted value.
  if (!plat::TryStrToInt(s, v)) return false;
  Tag.Int = v;
  return true;
}

namespace {
template <class TCollectionT>
bool ParseRef(const TCollectionT &Styles, std::string_view &Cursor, int32_t &N) {
  // Unquoted references are plain indices; quoted ones are style names.
  if (Cursor.empty() || Cursor[0] != '"') return ParseRvfNumber(Cursor, N);
  std::string name;
  ReadQuoted(Cursor, name);
  N = 0;
  for (int i = 0; i < Styles.Count(); ++i)
    if (Styles.Items(i)->StyleName() == name) {
      // The first style with the name wins; a name that matches nothing gives 0 and still returns
      // true.
      N = i;
      break;
    }
  return true;
}
} // namespace

bool ParseStyleRef(const TRVStyle &Style, std::string_view &Cursor, int32_t &N) {
  return ParseRef(*Style.TextStyles(), Cursor, N);
}

bool ParseParaRef(const TRVStyle &Style, std::string_view &Cursor, int32_t &N) {
  return ParseRef(*Style.ParaStyles(), Cursor, N);
}

std::string QuotedStr(std::string_view S) {
  std::string r = "\"";
  for (char c : S) {
    if (c == '"') r.push_back('"');
    r.push_back(c);
  }
  r.push_back('"');
  return r;
}

std::string FormatRvfTag(bool StringTags, const TRVTag &Tag) {
  if (!StringTags) return plat::IntToStr(Tag.Int);
  if (!Tag.Str || Tag.Str->empty()) return "0";
  return QuotedStr(*Tag.Str);
}

std::string FormatRvfStyleRef(const TRVStyle &Style, bool UseNames, int32_t N) {
  // A negative N is always written as a number, even when names are used.
  if (UseNames && N >= 0) return QuotedStr(Style.TextStyles()->ItemAt(N)->StyleName());
  return plat::IntToStr(N);
}

std::string FormatRvfParaRef(const TRVStyle &Style, bool UseNames, int32_t N) {
  if (UseNames && N >= 0) return QuotedStr(Style.ParaStyles()->ItemAt(N)->StyleName());
  return plat::IntToStr(N);
}

std::string EncodeLineBreaks(std::string_view S) {
  std::string r(S);
  for (char &c : r) {
    // This keeps a property value with line breaks on a single RVF line; DecodeLineBreaks maps the
    // two bytes back.
    if (c == '\r') c = '\x01';
    else if (c == '\n') c = '\x02';
  }
  return r;
}

std::string DecodeLineBreaks(std::string_view S) {
  std::string r(S);
  for (char &c : r) {
    if (c == '\x01') c = '\r';
    else if (c == '\x02') c = '\n';
  }
  return r;
}

// ---- pictures and components ----

std::string GraphicToHex(TGraphic &Graphic) {
  TMemoryStream m;
  Graphic.SaveToStream(m);
  return BytesToHex(m.View());
}

bool GraphicFromHex(std::string_view Hex, TGraphic &Graphic) {
  TMemoryStream m;
  // The graphic is loaded even when the hex was invalid; only the return value reports the
  // failure.
  const bool ok = HexToStream(Hex, m);
  m.SetPosition(0);
  Graphic.LoadFromStream(m);
  return ok;
}

void GraphicFromRaw(std::string_view Bytes, TGraphic &Graphic) {
  TMemoryStream m(Bytes);
  Graphic.LoadFromStream(m);
}

namespace {
// A placeholder count, the data, then the real count patched in; the position ends after
// the data.
template <class F>
void WriteSized(TStream &Stream, F WriteData) {
  const int64_t at = Stream.Position();
  Stream.WriteInt32(0);
  WriteData();
  const int64_t end = Stream.Position();
  Stream.SetPosition(at);
  // The count excludes the 4-byte field itself. For example, at 100 and 250 bytes of data give an
  // end of 354 and a count of 354 - 100 - 4 = 250. The stream must be seekable.
  Stream.WriteInt32(static_cast<int32_t>(end - at - 4));
  Stream.SetPosition(end);
}
} // namespace

void WriteSizedGraphic(TStream &Stream, TGraphic &Graphic) {
  WriteSized(Stream, [&] { Graphic.SaveToStream(Stream); });
}

void ReadSizedGraphic(TStream &Stream, TGraphic &Graphic) {
  const int32_t n = Stream.ReadInt32();
  // The count is checked against what is left before anything is read, so a bad count never reads
  // past the stream.
  if (n < 0 || n > Stream.Remaining()) throw EReadError(SReadError);
  TMemoryStream m(Stream.ReadBytes(static_cast<std::size_t>(n)));
  Graphic.LoadFromStream(m);
}

std::string ComponentToHex(TComponent &Component) {
  TMemoryStream m;
  TWriter w(m);
  w.WriteRootComponent(Component);
  return BytesToHex(m.View());
}

void WriteSizedComponent(TStream &Stream, TComponent &Component) {
  WriteSized(Stream, [&] {
    TWriter w(Stream);
    w.WriteRootComponent(Component);
  });
}

namespace {
bool LoadComponent(TMemoryStream &M, std::unique_ptr<TComponent> &Component, const std::string &ClassName) {
  try {
    M.SetPosition(0);
    if (!ClassName.empty()) {
      // A named class replaces whatever Component held with a new instance created with no owner.
      const TClassMeta &meta = FindClass(ClassName);
      std::unique_ptr<TPersistent> p = meta.Create ? meta.Create(nullptr) : nullptr;
      auto *c = dynamic_cast<TComponent *>(p.get());
      if (!c) throw EReadError("Class " + ClassName + " is not a component");
      // Ownership moves from p to Component; c is the same object, seen as a TComponent.
      p.release();
      Component.reset(c);
    }
    if (!Component) return false;
    TReader r(M);
    // Controls written elsewhere carry properties of the platform classes they stand for
    // (an editor's, a player's); ours do not declare them.
    r.SkipUnknownProperties = true;
    r.ReadRootComponent(*Component);
    return true;
  } catch (const Exception &) {
    // Any failure, including an unregistered or non-component class, leaves no component.
    Component.reset();
    return false;
  }
}
} // namespace

bool LoadComponentFromHex(std::string_view Hex, std::unique_ptr<TComponent> &Component, const std::string &ClassName,
                          TComponent *Parent) {
  TMemoryStream m;
  const bool ok = HexToStream(Hex, m);
  // LoadComponent runs even when the hex was invalid; the result is false if either step failed.
  return LoadComponent(m, Component, ClassName) && ok;
}

bool LoadComponentFromBinary(std::string_view Bytes, std::unique_ptr<TComponent> &Component,
                             const std::string &ClassName, TComponent *Parent) {
  TMemoryStream m(Bytes);
  return LoadComponent(m, Component, ClassName);
}
