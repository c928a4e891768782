#pragma once
// The publication model: the codes of the publication stream, the fixed records it carries
// (options, tree appearance, bookmarks, flags, the three note-record layouts) and the notes
// tree that the loader builds. Plain C++, no Qt: the main window wires it into its views.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Colors.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

// Version codes selected by the 23-byte banner.
enum TPublicationVersion : int32_t {
  pvNone = 0,
  pv10 = 10,
  pv15 = 20,
  pv21 = 21,
  pv25 = 25,
  pv30 = 30,
  pv36 = 36,
  pv40 = 40,
};

// Any other value shows nothing; only ntRichText counts as a page.
enum TNoteType : int32_t {
  ntMap = 0,
  ntRichText = 2,
  ntPicture = 3,
  ntPngPicture = 4,
  ntDrawing = 5,
};

// 25: a TChunkedNoteStream holding RVF; 35: RTF; any other value plain RVF.
enum TBodyFormat : int32_t {
  bfPlainRvf = 0,
  bfChunkedRvf = 25,
  bfRtf = 35,
};

// Other values draw nothing.
enum TPictureFormat : int32_t {
  pfNone = 0,
  pfBitmap = 100,
  pfJpeg = 101,
  pfPng = 102,
  pfGif = 103,
  pfPsd = 110,
  pfPsp = 111,
};

inline constexpr std::size_t PubBannerSize = 23;
inline constexpr std::size_t PubPasswordFieldSize = 129; // String[128]
inline constexpr int64_t PubMinSize = 27;
inline constexpr int64_t PubMinSizeWithPassword = 156;
inline constexpr int32_t PubPasswordMaxLen = 128;
inline constexpr int32_t NotePasswordMaxLen = 64;

// "Zerb - Folimark vX.Y - " for a version code; empty for pvNone or an unknown code.
std::string PublicationBanner(TPublicationVersion Version);
// The version whose banner equals the 23 bytes, pvNone when none does. Banners are compared
// in the order 4.0, 3.6, 3.0, 2.5, 2.1, 1.5, 1.0.
TPublicationVersion VersionFromBanner(std::string_view Banner);
// "4.0", "1.5" ...; empty for an unknown code.
std::string VersionText(TPublicationVersion Version);
TPublicationVersion VersionFromText(std::string_view Text);
bool VersionHasFilePassword(TPublicationVersion Version); // 2.5 and later
bool VersionHasExtras(TPublicationVersion Version);       // 3.0 and later

// String[n] in a fixed record: a length byte, then n bytes. A length byte above n (only in a
// damaged record) is taken as n.
AnsiString GetShortString(const uint8_t *Field, std::size_t MaxLen);
// Stores at most MaxLen bytes; the bytes after the text are zero.
void PutShortString(uint8_t *Field, std::size_t MaxLen, std::string_view Text);

// TPublicationOptions: 1056 bytes carried from the authoring tool. The reader uses a few
// fields; the others are kept as they are. The switches count as on only when exactly 1.
struct TPublicationOptions {
  static constexpr std::size_t Size = 1056;
  static constexpr std::size_t OfsTitle = 12, OfsAuthor = 93, OfsCopyright = 174;
  static constexpr std::size_t OfsLogoAction = 440, OfsUrl1 = 444, OfsUrl2 = 700;
  static constexpr std::size_t OfsShowToolbar = 956, OfsNavigatorShown = 960, OfsAllowSelectCopy = 964,
                               OfsAllowPrint = 968, OfsAllowNavigatorToggle = 972, OfsAllowSearch = 976,
                               OfsAllowBookmarks = 980, OfsAllowZoom = 984, OfsSplashFade = 1024;

  std::array<uint8_t, Size> Bytes{};

  AnsiString Title() const { return GetShortString(&Bytes[OfsTitle], 80); }
  AnsiString Author() const { return GetShortString(&Bytes[OfsAuthor], 80); }
  AnsiString Copyright() const { return GetShortString(&Bytes[OfsCopyright], 80); }
  AnsiString Url1() const { return GetShortString(&Bytes[OfsUrl1], 255); }
  AnsiString Url2() const { return GetShortString(&Bytes[OfsUrl2], 255); }
  void SetTitle(std::string_view S) { PutShortString(&Bytes[OfsTitle], 80, S); }
  void SetAuthor(std::string_view S) { PutShortString(&Bytes[OfsAuthor], 80, S); }
  void SetCopyright(std::string_view S) { PutShortString(&Bytes[OfsCopyright], 80, S); }
  void SetUrl1(std::string_view S) { PutShortString(&Bytes[OfsUrl1], 255, S); }
  void SetUrl2(std::string_view S) { PutShortString(&Bytes[OfsUrl2], 255, S); }

  // 0 none, 1 open URL 1, 2 open URL 2, 3 document information.
  int32_t LogoAction() const { return Int(OfsLogoAction); }
  bool ShowToolbar() const { return Int(OfsShowToolbar) == 1; }
  // Offset 960 is tested for 0: the navigator starts collapsed.
  bool NavigatorCollapsed() const { return Int(OfsNavigatorShown) == 0; }
  bool AllowSelectCopy() const { return Int(OfsAllowSelectCopy) == 1; }
  bool AllowPrint() const { return Int(OfsAllowPrint) == 1; }
  bool AllowNavigatorToggle() const { return Int(OfsAllowNavigatorToggle) == 1; }
  bool AllowSearch() const { return Int(OfsAllowSearch) == 1; }
  bool AllowBookmarks() const { return Int(OfsAllowBookmarks) == 1; }
  bool AllowZoom() const { return Int(OfsAllowZoom) == 1; }
  bool SplashFades() const { return Int(OfsSplashFade) == 1; }

  int32_t Int(std::size_t Offset) const;
  void SetInt(std::size_t Offset, int32_t Value);
};

// TTreeAppearance: 148 bytes; the font and colours of the notes tree.
struct TTreeAppearance {
  static constexpr std::size_t Size = 148;
  AnsiString FontName = "Verdana";
  int32_t FontSize = 8;
  int32_t FontColor = clWindowText;
  int32_t BackgroundColor = clWindow;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;

  static TTreeAppearance Decode(const uint8_t *P);
  void Encode(uint8_t *P) const;
};

// TBookmarkData: 144 bytes, kept whole as read (also the node data of the bookmarks tree).
struct TBookmarkData {
  static constexpr std::size_t Size = 144;
  static constexpr std::size_t OfsKind = 0, OfsUserFlag = 4, OfsNoteId = 8, OfsName = 12, OfsValues = 96,
                               OfsTopRow = 116;
  std::array<uint8_t, Size> Bytes{};

  uint8_t Kind() const { return Bytes[OfsKind]; }
  bool IsUserBookmark() const { return Int(OfsUserFlag) == 1; }
  int32_t NoteId() const { return Int(OfsNoteId); }
  AnsiString Name() const { return GetShortString(&Bytes[OfsName], 80); }
  // The saved vertical scroll position of the note view.
  int32_t TopRow() const { return Int(OfsTopRow); }
  void SetKind(uint8_t V) { Bytes[OfsKind] = V; }
  void SetUserFlag(int32_t V) { SetInt(OfsUserFlag, V); }
  void SetNoteId(int32_t V) { SetInt(OfsNoteId, V); }
  void SetName(std::string_view S) { PutShortString(&Bytes[OfsName], 80, S); }
  void SetTopRow(int32_t V) { SetInt(OfsTopRow, V); }

  int32_t Int(std::size_t Offset) const;
  void SetInt(std::size_t Offset, int32_t Value);
};

// One flag entry; the reader keeps them and reads nothing else from them.
struct TvFlags {
  int32_t A = 0;
  int32_t B = 0;
  WideString Text;
};

// Defaults for a new note-map box (copied into notes of versions below 4.0).
struct TMapBoxDefaults {
  int32_t Width = 100, Height = 75;
  int32_t TitleColor = static_cast<int32_t>(0xFFFFFF00u);
  int32_t BodyColor = static_cast<int32_t>(0xFFFFFFFFu);
  int32_t BorderColor = static_cast<int32_t>(0xFF000000u);
  int32_t BorderWidth = 2;
  bool ShowBorder = true, ShowShadow = false;
  int32_t ShadowColor = static_cast<int32_t>(0xFF7F7F7Fu);
  int32_t ShadowOffsetX = 15, ShadowOffsetY = 15, ShadowBlur = 10, ShadowAlpha = 128;
};

// The publication file a loaded publication keeps open, so that note bodies are read from it
// only when they are first asked for. Reads are serialised.
class TPublicationFile {
public:
  explicit TPublicationFile(std::unique_ptr<TStream> Stream) : FStream(std::move(Stream)) {}
  // Count bytes at Offset into Into (rewound); false when the file no longer holds them all
  // or cannot be read (Into is then empty).
  bool Read(int64_t Offset, int64_t Count, TMemoryStream &Into);

private:
  friend class TNoteBody;
  std::mutex FLock;
  std::unique_ptr<TStream> FStream;
};

// A note's body: bytes held in memory, or where they lie in the publication file, read when
// first asked for and kept from then on. It reads like the memory stream it holds (`->`,
// `*`, `get()`, tested for presence), so readers of a body need not know which it is.
class TNoteBody {
public:
  TNoteBody() = default; // no stream
  TNoteBody(std::unique_ptr<TMemoryStream> Stream) : FStream(std::move(Stream)) {}
  TNoteBody(TNoteBody &&) noexcept = default;
  TNoteBody &operator=(TNoteBody &&) noexcept = default;
  TNoteBody &operator=(std::unique_ptr<TMemoryStream> Stream);

  // The body is Count bytes (above 0) at Offset of File, read on first use.
  void SetPlace(std::shared_ptr<TPublicationFile> File, int64_t Offset, int64_t Count);

  // The stream, read from the file first when it still lies there. A body the file no
  // longer holds reads as empty and ReadFailed() tells so.
  TMemoryStream *get() const;
  TMemoryStream *operator->() const { return get(); }
  TMemoryStream &operator*() const { return *get(); }
  explicit operator bool() const { return FStream != nullptr || FFile != nullptr; }

  // Still in the file, not read yet.
  bool InFile() const;
  // The bytes as stored: read from the file without keeping them when they still lie there (a
  // fingerprint of every body need not hold every body); empty when they cannot be read.
  std::string StoredBytes() const;
  // Their count, without reading them.
  int64_t StoredSize() const;
  // A body of the same stored bytes that another thread may read (StoredBytes) while this one is
  // in use or gone: its place in the file when the bytes still lie there (the file's reads are
  // serialised), else a copy of them; no body when this one is empty.
  TNoteBody StoredCopy() const;
  bool ReadFailed() const { return FReadFailed; }

private:
  mutable std::unique_ptr<TMemoryStream> FStream;
  std::shared_ptr<TPublicationFile> FFile; // set when the body lies in the file
  int64_t FOffset = 0, FCount = 0;
  mutable bool FReadFailed = false;
};

// A note's icon or picture bytes: a memory stream that is always there, made when first asked
// for (most notes have neither, and a big publication has thousands of notes to read before
// its first one shows). It reads like the stream it holds (`->`, `*`, `get()`); Empty() asks
// without making it. Like the rest of a note, it is used by one thread at a time.
class TNoteStream {
public:
  TNoteStream() = default;
  TNoteStream(std::unique_ptr<TMemoryStream> Stream) : FStream(std::move(Stream)) {}
  TNoteStream(TNoteStream &&) noexcept = default;
  TNoteStream &operator=(TNoteStream &&) noexcept = default;
  TNoteStream &operator=(std::unique_ptr<TMemoryStream> Stream) {
    FStream = std::move(Stream);
    return *this;
  }

  TMemoryStream *get() const {
    if (!FStream) FStream = std::make_unique<TMemoryStream>();
    return FStream.get();
  }
  TMemoryStream *operator->() const { return get(); }
  TMemoryStream &operator*() const { return *get(); }
  explicit operator bool() const { return true; }
  bool Empty() const { return !FStream || FStream->Size() == 0; }

private:
  mutable std::unique_ptr<TMemoryStream> FStream;
};

// The data of one notes-tree node.
struct TNoteData {
  TNoteData();
  TNoteData(TNoteData &&) noexcept = default;
  TNoteData &operator=(TNoteData &&) noexcept = default;

  bool Expanded = false;
  int32_t NoteId = 0;
  WideString Title, Text2, Text3, Text4;
  TNoteType NoteType = ntMap;
  int32_t ImageIndex = 0;
  int32_t MapBackgroundColor = 0; // ARGB; 0 = the window colour
  int32_t MapAutoArrange = 0;     // 1 = on
  int32_t MapBackgroundPlacement = 0;
  int32_t BoxWidth = 0, BoxHeight = 0, BoxLeft = 0, BoxTop = 0;
  int32_t BoxTitleColor = 0, BoxBodyColor = 0, BoxBorderColor = 0; // ARGB
  int32_t BoxBorderWidth = 0;
  bool BoxShowBorder = false, BoxShowShadow = false;
  int32_t BoxShadowColor = 0; // ARGB
  int32_t BoxShadowOffsetX = 0, BoxShadowOffsetY = 0, BoxShadowBlur = 0, BoxShadowAlpha = 0;
  int32_t TreeCellColor = 0; // TColor; used when above 200
  int32_t PageNumber = 0;
  AnsiString FontName;
  int32_t FontColor = 0;
  int32_t FontSize = 0;
  bool FontBold = false, FontItalic = false, FontUnderline = false, FontStrikeOut = false;
  AnsiString Password; // scrambled; empty = none
  TDateTime FirstDateTime = 0, SecondDateTime = 0, LastShown = 0;
  TBodyFormat BodyFormat = bfPlainRvf;
  TPictureFormat PictureFormat = pfNone;
  TNoteStream IconStream, PictureStream;
  TNoteBody BodyStream;

  // The fields that records older than 4.0 do not carry.
  void SetOldVersionDefaults(const TMapBoxDefaults &Box);
};

// Version 4.0 record: int32 level, 183 fixed bytes, then counted fields (three ANSI texts,
// four UTF-16 texts, three blobs). The fixed part maps onto TNoteData field by field; offsets
// count from the byte after the level (i32 = int32, f64 = double, all little-endian; bytes not
// named here are written as zero):
//   offset size  field                     offset size  field
//        0    1  Expanded                     115    4  MapBackgroundPlacement
//        1    4  NoteId                       119    4  BoxLeft
//        9    4  NoteType                     123    4  BoxTop
//       13    4  ImageIndex                   127    4  PageNumber
//       33    4  MapBackgroundColor           139    4  FontColor
//       37    4  MapAutoArrange               143    4  FontSize
//   41..61  4 each  BoxWidth, BoxHeight,      147..150 1 each  FontBold, FontItalic,
//                   BoxTitleColor, BoxBody-            FontUnderline, FontStrikeOut
//                   Color, BoxBorderColor,    151    8  FirstDateTime
//                   BoxBorderWidth            159    8  SecondDateTime
//   65, 66  1 each  BoxShowBorder, -Shadow    167    8  LastShown
//   67..83  4 each  BoxShadowColor, -OffsetX, 175    4  BodyFormat
//                   -OffsetY, -Blur, -Alpha   179    4  PictureFormat
//       87    4  TreeCellColor
struct TNoteRecordV4 {
  static constexpr std::size_t FixedSize = 183;
  enum Offset : std::size_t {
    oExpanded = 0,
    oNoteId = 1,
    oNoteType = 9,
    oImageIndex = 13,
    oMapBackgroundColor = 33,
    oMapAutoArrange = 37,
    oBoxWidth = 41,
    oBoxHeight = 45,
    oBoxTitleColor = 49,
    oBoxBodyColor = 53,
    oBoxBorderColor = 57,
    oBoxBorderWidth = 61,
    oBoxShowBorder = 65,
    oBoxShowShadow = 66,
    oBoxShadowColor = 67,
    oBoxShadowOffsetX = 71,
    oBoxShadowOffsetY = 75,
    oBoxShadowBlur = 79,
    oBoxShadowAlpha = 83,
    oTreeCellColor = 87,
    oMapBackgroundPlacement = 115,
    oBoxLeft = 119,
    oBoxTop = 123,
    oPageNumber = 127,
    oFontColor = 139,
    oFontSize = 143,
    oFontBold = 147,
    oFontItalic = 148,
    oFontUnderline = 149,
    oFontStrikeOut = 150,
    oFirstDateTime = 151,
    oSecondDateTime = 159,
    oLastShown = 167,
    oBodyFormat = 175,
    oPictureFormat = 179
  };
  static void DecodeFixed(const uint8_t *P, TNoteData &Note);
  // PageNumber is written as given; the reader recomputes it.
  static void EncodeFixed(const TNoteData &Note, uint8_t *P);
};

// Versions 2.1 to 3.6: a 320-byte record, then int32 N and N body bytes. Versions 1.0 and
// 1.5: a 124-byte record, then int32 N and N body bytes (not kept); its fields are the first
// ones of the later record, at the same offsets. Bytes not named here are written as zero;
// texts are short strings (a length byte, then the bytes, in a field of the given size).
//   offset size  field           V1          offset size  field
//        0    1  Expanded        yes            140   64  FontName
//        4    4  NoteId          yes            208    4  FontColor
//        8   80  Title (ANSI)    yes            212    4  FontSize
//       92    4  Level           yes       216..218 1 each FontBold, FontItalic, FontUnderline
//      104    4  NoteType        yes            219   64  Password (scrambled)
//      108    4  ImageIndex      yes            288    8  FirstDateTime
//      120    4  MapBackgroundPlacement         296    8  SecondDateTime
//                                               304    8  LastShown
//                                               312    4  BodyFormat
//                                               316    1  FontStrikeOut
struct TNoteRecordV2 {
  static constexpr std::size_t Size = 320;
  enum Offset : std::size_t {
    oExpanded = 0,
    oNoteId = 4,
    oTitle = 8,
    oLevel = 92,
    oNoteType = 104,
    oImageIndex = 108,
    oMapBackgroundPlacement = 120,
    oFontName = 140,
    oFontColor = 208,
    oFontSize = 212,
    oFontBold = 216,
    oFontItalic = 217,
    oFontUnderline = 218,
    oPassword = 219,
    oFirstDateTime = 288,
    oSecondDateTime = 296,
    oLastShown = 304,
    oBodyFormat = 312,
    oFontStrikeOut = 316
  };
  static constexpr std::size_t TitleSize = 80, FontNameSize = 64, PasswordSize = 64;
  static int32_t Level(const uint8_t *P);
  // Applies the record's fields over Note (which carries the defaults already).
  static void Decode(const uint8_t *P, TNoteData &Note);
  static void Encode(const TNoteData &Note, int32_t Level, uint8_t *P);
};

// Versions 1.0 and 1.5: the first fields of the later record (see the table above).
struct TNoteRecordV1 {
  static constexpr std::size_t Size = 124;
  static int32_t Level(const uint8_t *P);
  static void Decode(const uint8_t *P, TNoteData &Note);
  static void Encode(const TNoteData &Note, int32_t Level, uint8_t *P);
};

// One node of the notes tree. Notes are kept in tree order (pre-order): every new note the
// loader places becomes the last node of that order, so the flat list with parent links and
// depths is the whole tree.
struct TNoteNode {
  TNoteData Data;
  int32_t Depth = 0;   // 0 = top level
  int32_t Parent = -1; // index into TPublication::Notes; -1 at top level
};

class TPublication {
public:
  TPublicationVersion Version = pvNone;
  AnsiString FilePassword; // as stored (scrambled); empty = none
  int32_t FirstNoteId = -1;
  bool HasOptions = false; // an options record was present
  TPublicationOptions Options;
  std::string SplashPicture; // JPEG bytes
  std::string LogoPicture;   // BMP bytes
  TTreeAppearance TreeAppearance;
  bool HasTreeBackground = false; // versions 3.0 and later carry the field
  std::string TreeBackground;     // BMP bytes
  std::vector<TBookmarkData> Bookmarks;
  std::vector<TvFlags> Flags;
  std::vector<std::unique_ptr<TNoteNode>> Notes;
  int32_t RichTextCount = 0;
  int32_t OtherCount = 0;
  // The node the publication selects when it opens (the last node in tree order whose id is
  // FirstNoteId), -1 for none.
  int32_t FirstNoteIndex = -1;

  // Indexes of the direct children of a node (-1: the top-level notes), in tree order.
  std::vector<int32_t> Children(int32_t Parent) const;
  // First node in tree order with this id, -1 when none.
  int32_t FindNoteById(int32_t NoteId) const;
};
