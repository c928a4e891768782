// Parses the "key = value" text description of a publication and builds the publication file
// from it, for fmtool pub-build, the tests and the sample build.
#include "app/PublicationDescription.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include "app/Compress_Zip.h"
#include "app/PublicationWriter.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace {

[[noreturn]] void Fail(int Line, const std::string &What) {
  throw EConvertError("line " + std::to_string(Line) + ": " + What);
}

// Strips spaces, tabs and carriage returns from both ends; dropping '\r' lets files with CRLF line
// ends parse like LF files.
std::string TrimWs(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Returns the value 0..15 of one hex digit in either case, or -1 so callers can reject anything
// else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Holds the state of one parse: the current section's target (the last bookmark, flag or note
// pushed), the line counter used in every error, and the description being built. Run moves the
// description out, so each parser serves one text only.
class TParser {
public:
  TParser(const std::string &BaseDir, const TScramblerSettings &Settings) : FBaseDir(BaseDir), FSettings(Settings) {}

  TPublicationDescription Run(std::string_view Text);

private:
  // Accepts decimal with an optional sign, or "0x"/"0X" hex; trailing characters, an empty value
  // or strtoll/strtoull overflow all fail.
  int32_t Int(const std::string &V) {
    if (V.empty()) Fail(FLine, "number expected");
    errno = 0;
    char *end = nullptr;
    const bool hex = V.size() > 2 && V[0] == '0' && (V[1] == 'x' || V[1] == 'X');
    long long n = hex ? static_cast<long long>(std::strtoull(V.c_str(), &end, 16)) : std::strtoll(V.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') Fail(FLine, "bad number '" + V + "'");
    // Hex values up to 32 bits are taken as raw bit patterns, so "0xFFFFFFFF" gives -1 rather than
    // an out-of-range error, while decimal "4294967295" fails the next check.
    if (hex && n >= 0 && n <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(n));
    if (n < INT32_MIN || n > INT32_MAX) Fail(FLine, "number out of range '" + V + "'");
    return static_cast<int32_t>(n);
  }
  // Looks the value up as a symbolic name first and falls back to a number, so both "type = map"
  // and a numeric code are accepted.
  int32_t Named(const std::string &V, const std::map<std::string, int32_t> &Names) {
    auto it = Names.find(V);
    return it != Names.end() ? it->second : Int(V);
  }
  // Any nonzero integer is true; words such as "true" are not numbers and fail.
  bool Bool(const std::string &V) { return Int(V) != 0; }
  // Accepts "Y-M-D" or "Y-M-D h:m:s", or else a plain floating-point TDateTime value.
  TDateTime Date(const std::string &V) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char tail;
    // The trailing %c makes sscanf return one more than the expected count when extra text
    // follows, so garbage after the date or time rejects that form instead of being ignored.
    if (std::sscanf(V.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 ||
        std::sscanf(V.c_str(), "%d-%d-%d%c", &y, &mo, &d, &tail) == 3) {
      TDateTime date, time;
      if (!plat::TryEncodeDate(y, mo, d, date) || !plat::TryEncodeTime(h, mi, s, 0, time))
        Fail(FLine, "bad date '" + V + "'");
      return date + time;
    }
    char *end = nullptr;
    const double v = std::strtod(V.c_str(), &end);
    if (V.empty() || *end != '\0') Fail(FLine, "bad date '" + V + "'");
    return v;
  }
  // Converts the UTF-8 input to UTF-16 and then to the system ANSI code page for fields stored as
  // AnsiString.
  AnsiString Ansi(const std::string &V) { return plat::UnicodeToCodePage(plat::CP_ACP, plat::Utf8ToUtf16(V)); }
  WideString Wide(const std::string &V) { return plat::Utf8ToUtf16(V); }
  std::string Bytes(const std::string &V);
  std::string Unescape(std::string_view V);

  void Publication(const std::string &K, const std::string &V);
  void Options(const std::string &K, const std::string &V);
  void Tree(const std::string &K, const std::string &V);
  void Bookmark(const std::string &K, const std::string &V);
  void Flag(const std::string &K, const std::string &V);
  void Note(const std::string &K, const std::string &V);

  std::string FBaseDir;
  TScramblerSettings FSettings;
  TPublicationDescription FDesc;
  int FLine = 0;
};

std::string TParser::Unescape(std::string_view V) {
  std::string out;
  for (std::size_t i = 0; i < V.size(); ++i) {
    if (V[i] != '\\' || i + 1 >= V.size()) {
      out += V[i];
      continue;
    }
    const char c = V[++i];
    switch (c) {
    case 'r': out += '\r'; break;
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case '\\': out += '\\'; break;
    case 'x': {
      const int hi = i + 1 < V.size() ? HexDigit(V[i + 1]) : -1;
      const int lo = i + 2 < V.size() ? HexDigit(V[i + 2]) : -1;
      // Exactly two hex digits must follow \x, so "\x4" at the end of the value fails rather than
      // reading past it.
      if (hi < 0 || lo < 0) Fail(FLine, "bad \\x escape");
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      break;
    }
    default: Fail(FLine, std::string("unknown escape \\") + c);
    }
  }
  return out;
}

// Turns a "kind:rest" byte source into raw bytes; repeat and zip recurse into Bytes for their
// inner source, so sources nest, e.g. "repeat:3:hex:AB" yields AB AB AB.
std::string TParser::Bytes(const std::string &V) {
  const auto colon = V.find(':');
  if (colon == std::string::npos) Fail(FLine, "byte source expected (file:, text:, hex:, ...)");
  const std::string kind = V.substr(0, colon);
  const std::string rest = V.substr(colon + 1);
  if (kind == "file") {
    // Relative paths resolve against the directory of the description file, not the working
    // directory; a leading '/' is taken as absolute.
    const std::string path = !rest.empty() && rest[0] == '/' ? rest : FBaseDir + "/" + rest;
    try {
      return plat::ReadFileBytes(path);
    } catch (const Exception &e) {
      // Rethrows a read failure as a parse error carrying the line number.
      Fail(FLine, e.what());
    }
  }
  if (kind == "text") return Unescape(rest);
  if (kind == "hex") {
    std::string out;
    int hi = -1;
    for (char c : rest) {
      // Spaces and tabs between digits are skipped, so "hex: 0A 1b" and "hex:0a1B" give the same
      // two bytes.
      if (c == ' ' || c == '\t') continue;
      const int d = HexDigit(c);
      if (d < 0) Fail(FLine, "bad hex digit");
      if (hi < 0) {
        hi = d;
      } else {
        out += static_cast<char>(hi * 16 + d);
        hi = -1;
      }
    }
    if (hi >= 0) Fail(FLine, "odd number of hex digits");
    return out;
  }
  if (kind == "repeat" || kind == "random") {
    const auto colon2 = rest.find(':');
    if (colon2 == std::string::npos) Fail(FLine, kind + ":N:... expected");
    const int32_t n = Int(rest.substr(0, colon2));
    // The count is limited to 0..64 MiB; 64 << 20 is 67108864.
    if (n < 0 || n > (64 << 20)) Fail(FLine, "count out of range");
    if (kind == "repeat") {
      const std::string unit = Bytes(rest.substr(colon2 + 1));
      std::string out;
      for (int32_t i = 0; i < n; ++i) out += unit;
      return out;
    }
    // A fixed linear congruential generator, so the bytes are the same everywhere.
    uint32_t state = static_cast<uint32_t>(Int(rest.substr(colon2 + 1)));
    std::string out(static_cast<std::size_t>(n), '\0');
    for (auto &c : out) {
      state = state * 1103515245u + 12345u;
      // Only the top byte of each state is kept as output.
      c = static_cast<char>(state >> 24);
    }
    return out;
  }
  if (kind == "zip") {
    // The inner source is loaded into a memory stream and encoded with TCompAlgo_Zip, which uses
    // that stream as both input and output; the result is returned as a string.
    TMemoryStream s(Bytes(rest));
    TCompAlgo_Zip zip(0);
    zip.EncodeStream(s, s, s.Size());
    return s.ToString();
  }
  Fail(FLine, "unknown byte source '" + kind + "'");
}

// Handles keys of the [publication] section, which is also the section in force before any header.
void TParser::Publication(const std::string &K, const std::string &V) {
  TPublication &p = FDesc.Pub;
  if (K == "version") {
    p.Version = VersionFromText(V);
    if (p.Version == pvNone) Fail(FLine, "unknown version '" + V + "'");
  } else if (K == "file-password") {
    // The password is converted to ANSI and scrambled with the caller's settings before it is
    // stored.
    p.FilePassword = ScramblePasswordWith(Ansi(V), FSettings);
  } else if (K == "first-note") {
    p.FirstNoteId = Int(V);
  } else {
    Fail(FLine, "unknown key '" + K + "'");
  }
}

// Numeric option keys are mapped to their offsets and written through SetInt; the text keys are
// converted to ANSI, and the picture keys load raw bytes with Bytes.
void TParser::Options(const std::string &K, const std::string &V) {
  TPublication &p = FDesc.Pub;
  TPublicationOptions &o = p.Options;
  static const std::map<std::string, std::size_t> ints = {
      {"logo-action", TPublicationOptions::OfsLogoAction},
      {"toolbar", TPublicationOptions::OfsShowToolbar},
      {"navigator", TPublicationOptions::OfsNavigatorShown},
      {"select-copy", TPublicationOptions::OfsAllowSelectCopy},
      {"print", TPublicationOptions::OfsAllowPrint},
      {"navigator-toggle", TPublicationOptions::OfsAllowNavigatorToggle},
      {"search", TPublicationOptions::OfsAllowSearch},
      {"bookmarks", TPublicationOptions::OfsAllowBookmarks},
      {"zoom", TPublicationOptions::OfsAllowZoom},
      {"splash-fade", TPublicationOptions::OfsSplashFade},
  };
  if (auto it = ints.find(K); it != ints.end()) o.SetInt(it->second, Int(V));
  else if (K == "title") o.SetTitle(Ansi(V));
  else if (K == "author") o.SetAuthor(Ansi(V));
  else if (K == "copyright") o.SetCopyright(Ansi(V));
  else if (K == "url1") o.SetUrl1(Ansi(V));
  else if (K == "url2") o.SetUrl2(Ansi(V));
  else if (K == "splash") p.SplashPicture = Bytes(V);
  else if (K == "logo") p.LogoPicture = Bytes(V);
  else Fail(FLine, "unknown key '" + K + "'");
}

void TParser::Tree(const std::string &K, const std::string &V) {
  TTreeAppearance &t = FDesc.Pub.TreeAppearance;
  if (K == "font") t.FontName = Ansi(V);
  else if (K == "size") t.FontSize = Int(V);
  else if (K == "color") t.FontColor = Int(V);
  else if (K == "background") t.BackgroundColor = Int(V);
  else if (K == "bold") t.Bold = Bool(V);
  else if (K == "italic") t.Italic = Bool(V);
  else if (K == "underline") t.Underline = Bool(V);
  else if (K == "strikeout") t.StrikeOut = Bool(V);
  else if (K == "picture") FDesc.Pub.TreeBackground = Bytes(V);
  else Fail(FLine, "unknown key '" + K + "'");
}

void TParser::Bookmark(const std::string &K, const std::string &V) {
  // back() relies on Run having pushed a bookmark when it saw the [bookmark] header, which is the
  // only way this section becomes current.
  TBookmarkData &b = FDesc.Pub.Bookmarks.back();
  if (K == "name") b.SetName(Ansi(V));
  else if (K == "note") b.SetNoteId(Int(V));
  else if (K == "user") b.SetUserFlag(Int(V));
  else if (K == "kind") b.SetKind(static_cast<uint8_t>(Int(V)));
  else if (K == "top-row") b.SetTopRow(Int(V));
  else Fail(FLine, "unknown key '" + K + "'");
}

void TParser::Flag(const std::string &K, const std::string &V) {
  // The same precondition as Bookmark holds: the [flag] header has already appended the entry
  // being filled.
  TvFlags &f = FDesc.Pub.Flags.back();
  if (K == "a") f.A = Int(V);
  else if (K == "b") f.B = Int(V);
  else if (K == "text") f.Text = Wide(V);
  else Fail(FLine, "unknown key '" + K + "'");
}

// Fills the last pushed note using member-pointer tables, so each supported key maps to one field
// and one value parser.
void TParser::Note(const std::string &K, const std::string &V) {
  TNoteData &n = FDesc.Pub.Notes.back()->Data;
  static const std::map<std::string, int32_t> types = {
      {"map", ntMap}, {"rich-text", ntRichText}, {"picture", ntPicture}, {"png", ntPngPicture}, {"drawing", ntDrawing}};
  static const std::map<std::string, int32_t> bodyFormats = {
      {"rvf", bfPlainRvf}, {"chunked", bfChunkedRvf}, {"rtf", bfRtf}};
  static const std::map<std::string, int32_t> pictureFormats = {{"bmp", pfBitmap}, {"jpeg", pfJpeg}, {"png", pfPng},
                                                                {"gif", pfGif},    {"psd", pfPsd},   {"psp", pfPsp}};
  static const std::map<std::string, int32_t TNoteData::*> ints = {
      {"id", &TNoteData::NoteId},
      {"image", &TNoteData::ImageIndex},
      {"font-size", &TNoteData::FontSize},
      {"font-color", &TNoteData::FontColor},
      {"map-color", &TNoteData::MapBackgroundColor},
      {"map-auto-arrange", &TNoteData::MapAutoArrange},
      {"map-placement", &TNoteData::MapBackgroundPlacement},
      {"box-left", &TNoteData::BoxLeft},
      {"box-top", &TNoteData::BoxTop},
      {"box-width", &TNoteData::BoxWidth},
      {"box-height", &TNoteData::BoxHeight},
      {"box-title-color", &TNoteData::BoxTitleColor},
      {"box-body-color", &TNoteData::BoxBodyColor},
      {"box-border-color", &TNoteData::BoxBorderColor},
      {"box-border-width", &TNoteData::BoxBorderWidth},
      {"box-shadow-color", &TNoteData::BoxShadowColor},
      {"box-shadow-x", &TNoteData::BoxShadowOffsetX},
      {"box-shadow-y", &TNoteData::BoxShadowOffsetY},
      {"box-shadow-blur", &TNoteData::BoxShadowBlur},
      {"box-shadow-alpha", &TNoteData::BoxShadowAlpha},
      {"tree-cell-color", &TNoteData::TreeCellColor},
      {"page", &TNoteData::PageNumber},
  };
  static const std::map<std::string, bool TNoteData::*> bools = {
      {"expanded", &TNoteData::Expanded},
      {"bold", &TNoteData::FontBold},
      {"italic", &TNoteData::FontItalic},
      {"underline", &TNoteData::FontUnderline},
      {"strikeout", &TNoteData::FontStrikeOut},
      {"box-show-border", &TNoteData::BoxShowBorder},
      {"box-show-shadow", &TNoteData::BoxShowShadow},
  };
  static const std::map<std::string, WideString TNoteData::*> texts = {{"title", &TNoteData::Title},
                                                                       {"text2", &TNoteData::Text2},
                                                                       {"text3", &TNoteData::Text3},
                                                                       {"text4", &TNoteData::Text4}};
  static const std::map<std::string, TDateTime TNoteData::*> dates = {{"first-date", &TNoteData::FirstDateTime},
                                                                      {"second-date", &TNoteData::SecondDateTime},
                                                                      {"last-shown", &TNoteData::LastShown}};

  // Clears the stream before writing, so a repeated body, picture or icon key replaces the earlier
  // bytes instead of appending to them.
  auto setStream = [&](TMemoryStream &s) {
    const std::string b = Bytes(V);
    s.Clear();
    s.WriteBuffer(b.data(), b.size());
  };
  if (auto it = ints.find(K); it != ints.end()) n.*(it->second) = Int(V);
  else if (auto b = bools.find(K); b != bools.end()) n.*(b->second) = Bool(V);
  else if (auto t = texts.find(K); t != texts.end()) n.*(t->second) = Wide(V);
  else if (auto d = dates.find(K); d != dates.end()) n.*(d->second) = Date(V);
  else if (K == "level") FDesc.Levels.back() = Int(V);
  else if (K == "type") n.NoteType = static_cast<TNoteType>(Named(V, types));
  else if (K == "body-format") n.BodyFormat = static_cast<TBodyFormat>(Named(V, bodyFormats));
  else if (K == "picture-format") n.PictureFormat = static_cast<TPictureFormat>(Named(V, pictureFormats));
  else if (K == "font") n.FontName = Ansi(V);
  else if (K == "password") n.Password = ScramblePasswordWith(Ansi(V), FSettings);
  else if (K == "extra") FDesc.Extras.back() = Ansi(V);
  else if (K == "body") setStream(*n.BodyStream);
  else if (K == "picture") setStream(*n.PictureStream);
  else if (K == "icon") setStream(*n.IconStream);
  else Fail(FLine, "unknown key '" + K + "'");
}

// Version defaults to pv40 unless a version key overrides it.
TPublicationDescription TParser::Run(std::string_view Text) {
  FDesc.Pub.Version = pv40;
  std::string section = "publication";
  std::size_t pos = 0;
  // Using <= processes a final line that has no newline; text ending in '\n' yields one extra
  // empty line, which is skipped.
  while (pos <= Text.size()) {
    std::size_t eol = Text.find('\n', pos);
    if (eol == std::string_view::npos) eol = Text.size();
    const std::string line = TrimWs(Text.substr(pos, eol - pos));
    pos = eol + 1;
    // Every physical line is counted, blank and comment lines included, so error line numbers
    // match the file.
    ++FLine;
    // A '#' comment is recognised only as the first non-blank character; inside a value it is kept
    // as data.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') Fail(FLine, "bad section line");
      section = line.substr(1, line.size() - 2);
      // Repeating a header such as [options] or [tree] only returns to that section, while each
      // [bookmark], [flag] or [note] header starts a new entry.
      if (section == "options") {
        // HasOptions becomes true as soon as the header appears, even if the section has no keys.
        FDesc.Pub.HasOptions = true;
      } else if (section == "bookmark") {
        FDesc.Pub.Bookmarks.emplace_back();
      } else if (section == "flag") {
        FDesc.Pub.Flags.emplace_back();
      } else if (section == "note") {
        auto node = std::make_unique<TNoteNode>();
        // Notes start like those the authoring tool writes: the map box defaults, the tree
        // font colour and size.
        node->Data.SetOldVersionDefaults(TMapBoxDefaults{});
        FDesc.Pub.Notes.push_back(std::move(node));
        FDesc.Levels.push_back(0);
        FDesc.Extras.emplace_back();
      } else if (section != "tree" && section != "publication") {
        Fail(FLine, "unknown section '" + section + "'");
      }
      continue;
    }
    // The split is at the first '=', so values may contain further '=' characters.
    const auto eq = line.find('=');
    if (eq == std::string::npos) Fail(FLine, "key = value expected");
    const std::string key = TrimWs(line.substr(0, eq));
    const std::string value = TrimWs(line.substr(eq + 1));
    if (section == "publication") Publication(key, value);
    else if (section == "options") Options(key, value);
    else if (section == "tree") Tree(key, value);
    else if (section == "bookmark") Bookmark(key, value);
    else if (section == "flag") Flag(key, value);
    else Note(key, value);
  }
  return std::move(FDesc);
}

} // namespace

TPublicationDescription ParsePublicationDescription(std::string_view Text, const std::string &BaseDir,
                                                    const TScramblerSettings &Settings) {
  // An empty base directory becomes ".", so relative "file:" sources resolve against the working
  // directory.
  TParser p(BaseDir.empty() ? std::string(".") : BaseDir, Settings);
  return p.Run(Text);
}

// Relative byte sources are resolved against the description file's directory, e.g. "pub/desc.txt"
// gives "pub", and a bare name gives ".".
TPublicationDescription LoadPublicationDescription(const std::string &FileName, const TScramblerSettings &Settings) {
  const auto slash = FileName.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : FileName.substr(0, slash);
  return ParsePublicationDescription(plat::ReadFileBytes(FileName), dir, Settings);
}

// Passes the per-note Levels and Extras lists, which run parallel to the note list, to
// WritePublication alongside the publication.
std::string BuildPublication(const TPublicationDescription &Description) {
  return WritePublication(Description.Pub, Description.Levels, Description.Extras);
}
