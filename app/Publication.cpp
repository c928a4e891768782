// The publication model: version banners, the fixed option, tree, bookmark and note records
// decoded from and encoded to their bytes, and note bodies read from the file on demand.
#include "app/Publication.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"

namespace {

// Pairs a version code with the three-character version text its banner carries.
struct TBannerEntry {
  TPublicationVersion Version;
  const char *Text;
};
// In the order the loader compares them.
constexpr TBannerEntry Banners[] = {
    {pv40, "4.0"}, {pv36, "3.6"}, {pv30, "3.0"}, {pv25, "2.5"}, {pv21, "2.1"}, {pv15, "1.5"}, {pv10, "1.0"},
};

// Little-endian int32 and double readers and writers at a byte offset into a record; every numeric
// field below goes through them.
int32_t I32(const uint8_t *P, std::size_t Ofs) { return plat::GetLE<int32_t>(P + Ofs); }
void PutI32(uint8_t *P, std::size_t Ofs, int32_t V) { plat::PutLE<int32_t>(P + Ofs, V); }
double F64(const uint8_t *P, std::size_t Ofs) { return plat::GetLE<double>(P + Ofs); }
void PutF64(uint8_t *P, std::size_t Ofs, double V) { plat::PutLE<double>(P + Ofs, V); }

} // namespace

// Searches Banners in order; an unknown code, pvNone included, yields an empty string.
std::string VersionText(TPublicationVersion Version) {
  for (const auto &b : Banners)
    if (b.Version == Version) return b.Text;
  return {};
}

TPublicationVersion VersionFromText(std::string_view Text) {
  for (const auto &b : Banners)
    if (Text == b.Text) return b.Version;
  return pvNone;
}

// For pv40 the 17-byte prefix, "4.0" and " - " make 23 bytes, which is PubBannerSize. Every
// version text has three bytes, so every banner has that length.
std::string PublicationBanner(TPublicationVersion Version) {
  const std::string v = VersionText(Version);
  if (v.empty()) return {};
  return "Zerb - Folimark v" + v + " - ";
}

// The size test rejects any text that is not PubBannerSize long before a banner is built.
// Otherwise each version's banner is rebuilt and compared whole.
TPublicationVersion VersionFromBanner(std::string_view Banner) {
  if (Banner.size() != PubBannerSize) return pvNone;
  for (const auto &b : Banners)
    if (Banner == PublicationBanner(b.Version)) return b.Version;
  return pvNone;
}

// Relies on the codes rising with the version: pv25, pv30, pv36 and pv40 pass, while pvNone, pv10,
// pv15 (20) and pv21 do not.
bool VersionHasFilePassword(TPublicationVersion Version) { return Version >= pv25; }
bool VersionHasExtras(TPublicationVersion Version) { return Version >= pv30; }

// The field spans MaxLen + 1 bytes. A length byte of 200 with MaxLen 80 yields 80 bytes, so the
// read stays inside the field.
AnsiString GetShortString(const uint8_t *Field, std::size_t MaxLen) {
  const std::size_t len = std::min<std::size_t>(Field[0], MaxLen);
  return AnsiString(reinterpret_cast<const char *>(Field + 1), len);
}

// All MaxLen + 1 bytes are cleared first, so a shorter text leaves no old bytes behind. A 100-byte
// text with MaxLen 80 stores length 80 and its first 80 bytes.
void PutShortString(uint8_t *Field, std::size_t MaxLen, std::string_view Text) {
  const std::size_t len = std::min(Text.size(), MaxLen);
  std::memset(Field, 0, MaxLen + 1);
  Field[0] = static_cast<uint8_t>(len);
  std::memcpy(Field + 1, Text.data(), len);
}

int32_t TPublicationOptions::Int(std::size_t Offset) const { return I32(Bytes.data(), Offset); }
void TPublicationOptions::SetInt(std::size_t Offset, int32_t Value) { PutI32(Bytes.data(), Offset, Value); }

int32_t TBookmarkData::Int(std::size_t Offset) const { return I32(Bytes.data(), Offset); }
void TBookmarkData::SetInt(std::size_t Offset, int32_t Value) { PutI32(Bytes.data(), Offset, Value); }

// FontName is a String[127] in bytes 0..127, followed by int32 values at 132, 136 and 140 and flag
// bytes 144..147, ending at Size 148. Any nonzero flag byte counts as set.
TTreeAppearance TTreeAppearance::Decode(const uint8_t *P) {
  TTreeAppearance t;
  t.FontName = GetShortString(P, 127);
  t.FontSize = I32(P, 132);
  t.FontColor = I32(P, 136);
  t.BackgroundColor = I32(P, 140);
  t.Bold = P[144] != 0;
  t.Italic = P[145] != 0;
  t.Underline = P[146] != 0;
  t.StrikeOut = P[147] != 0;
  return t;
}

void TTreeAppearance::Encode(uint8_t *P) const {
  // The zero fill also covers bytes 128..131, which no field writes.
  std::memset(P, 0, Size);
  PutShortString(P, 127, FontName);
  PutI32(P, 132, FontSize);
  PutI32(P, 136, FontColor);
  PutI32(P, 140, BackgroundColor);
  P[144] = Bold;
  P[145] = Italic;
  P[146] = Underline;
  P[147] = StrikeOut;
}

// FLock is held across the seek and the load, so reads from several threads never interleave
// positions. Any exception from either step empties Into and returns false. Because std::mutex is
// not recursive, callers must not already hold FLock.
bool TPublicationFile::Read(int64_t Offset, int64_t Count, TMemoryStream &Into) {
  std::lock_guard<std::mutex> lock(FLock);
  try {
    FStream->SetPosition(Offset);
    Into.LoadFromStream(*FStream, Count);
    return true;
  } catch (const std::exception &) {
    Into.Clear();
    return false;
  }
}

// Assigning a memory stream forgets any file place, so the body no longer lies in the file and
// get() never reads from it.
TNoteBody &TNoteBody::operator=(std::unique_ptr<TMemoryStream> Stream) {
  FStream = std::move(Stream);
  FFile.reset();
  FOffset = FCount = 0;
  FReadFailed = false;
  return *this;
}

// Drops any held stream so the next get() reads Count bytes at Offset. The shared_ptr keeps File
// open while any body points at it.
void TNoteBody::SetPlace(std::shared_ptr<TPublicationFile> File, int64_t Offset, int64_t Count) {
  FStream.reset();
  FFile = std::move(File);
  FOffset = Offset;
  FCount = Count;
  FReadFailed = false;
}

TMemoryStream *TNoteBody::get() const {
  // A memory-only body returns its stream as is, which may be null.
  if (!FFile) return FStream.get();
  // The check and the read both run under the file's lock, so a body is read once.
  std::unique_lock<std::mutex> lock(FFile->FLock);
  if (!FStream) {
    // Read takes FLock itself, so the lock is released around it.
    lock.unlock();
    auto stream = std::make_unique<TMemoryStream>();
    const bool ok = FFile->Read(FOffset, FCount, *stream);
    lock.lock();
    // Another thread may have stored a stream during this read. The first stored one stays and a
    // later read is dropped. Only the storing thread sets FReadFailed, and since a failed Read
    // leaves an empty stream, a file body never returns null.
    if (!FStream) {
      FReadFailed = !ok;
      FStream = std::move(stream);
    }
  }
  return FStream.get();
}

// Checked under the lock because get() on another thread may set FStream at any moment.
bool TNoteBody::InFile() const {
  if (!FFile) return false;
  std::lock_guard<std::mutex> lock(FFile->FLock);
  return FStream == nullptr;
}

// An unread body is read into a local stream that is dropped on return, so FStream stays null and
// InFile() stays true. The inner block releases FLock before Read takes it, and a failed read
// gives an empty string, as an empty body does.
std::string TNoteBody::StoredBytes() const {
  if (!FFile) return FStream ? FStream->ToString() : std::string();
  {
    std::lock_guard<std::mutex> lock(FFile->FLock);
    if (FStream) return FStream->ToString();
  }
  TMemoryStream stream;
  return FFile->Read(FOffset, FCount, stream) ? stream.ToString() : std::string();
}

// Before the first read this is the recorded Count; afterwards it is the stream's size, which is 0
// when that read failed.
int64_t TNoteBody::StoredSize() const {
  if (!FFile) return FStream ? FStream->Size() : 0;
  std::lock_guard<std::mutex> lock(FFile->FLock);
  return FStream ? FStream->Size() : FCount;
}

// For a file body the lock is held until return, so FStream cannot change while it is examined or
// copied. An unread body shares the file and place, a read one is copied byte for byte, and an
// empty or missing stream gives a default body that tests false.
TNoteBody TNoteBody::StoredCopy() const {
  TNoteBody copy;
  std::unique_lock<std::mutex> lock;
  if (FFile) {
    lock = std::unique_lock<std::mutex>(FFile->FLock);
    if (!FStream) {
      copy.SetPlace(FFile, FOffset, FCount);
      return copy;
    }
  }
  if (!FStream || FStream->Size() == 0) return copy;
  auto bytes = std::make_unique<TMemoryStream>();
  bytes->WriteBuffer(FStream->View().data(), FStream->View().size());
  copy = std::move(bytes);
  return copy;
}

// Every note starts with a non-null, empty memory body.
TNoteData::TNoteData() : BodyStream(std::make_unique<TMemoryStream>()) {}

// Used for records older than 4.0, which carry none of the box fields.
void TNoteData::SetOldVersionDefaults(const TMapBoxDefaults &Box) {
  BoxWidth = Box.Width;
  BoxHeight = Box.Height;
  BoxTitleColor = Box.TitleColor;
  BoxBodyColor = Box.BodyColor;
  BoxBorderColor = Box.BorderColor;
  BoxBorderWidth = Box.BorderWidth;
  BoxShowBorder = Box.ShowBorder;
  BoxShowShadow = Box.ShowShadow;
  BoxShadowColor = Box.ShadowColor;
  BoxShadowOffsetX = Box.ShadowOffsetX;
  BoxShadowOffsetY = Box.ShadowOffsetY;
  BoxShadowBlur = Box.ShadowBlur;
  BoxShadowAlpha = Box.ShadowAlpha;
  FontColor = clWindowText;
  FontSize = 8;
}

// The byte tables are above the record types in the header.
void TNoteRecordV4::DecodeFixed(const uint8_t *P, TNoteData &N) {
  // oNoteId is 1, so fields here do not fall on four-byte boundaries; every multi-byte field is
  // read through I32 or F64 at its offset.
  N.Expanded = P[oExpanded] != 0;
  N.NoteId = I32(P, oNoteId);
  // The enum casts keep any stored code, known or not.
  N.NoteType = static_cast<TNoteType>(I32(P, oNoteType));
  N.ImageIndex = I32(P, oImageIndex);
  N.MapBackgroundColor = I32(P, oMapBackgroundColor);
  N.MapAutoArrange = I32(P, oMapAutoArrange);
  N.BoxWidth = I32(P, oBoxWidth);
  N.BoxHeight = I32(P, oBoxHeight);
  N.BoxTitleColor = I32(P, oBoxTitleColor);
  N.BoxBodyColor = I32(P, oBoxBodyColor);
  N.BoxBorderColor = I32(P, oBoxBorderColor);
  N.BoxBorderWidth = I32(P, oBoxBorderWidth);
  N.BoxShowBorder = P[oBoxShowBorder] != 0;
  N.BoxShowShadow = P[oBoxShowShadow] != 0;
  N.BoxShadowColor = I32(P, oBoxShadowColor);
  N.BoxShadowOffsetX = I32(P, oBoxShadowOffsetX);
  N.BoxShadowOffsetY = I32(P, oBoxShadowOffsetY);
  N.BoxShadowBlur = I32(P, oBoxShadowBlur);
  N.BoxShadowAlpha = I32(P, oBoxShadowAlpha);
  N.TreeCellColor = I32(P, oTreeCellColor);
  N.MapBackgroundPlacement = I32(P, oMapBackgroundPlacement);
  N.BoxLeft = I32(P, oBoxLeft);
  N.BoxTop = I32(P, oBoxTop);
  N.PageNumber = I32(P, oPageNumber);
  N.FontColor = I32(P, oFontColor);
  N.FontSize = I32(P, oFontSize);
  N.FontBold = P[oFontBold] != 0;
  N.FontItalic = P[oFontItalic] != 0;
  N.FontUnderline = P[oFontUnderline] != 0;
  N.FontStrikeOut = P[oFontStrikeOut] != 0;
  N.FirstDateTime = F64(P, oFirstDateTime);
  N.SecondDateTime = F64(P, oSecondDateTime);
  N.LastShown = F64(P, oLastShown);
  N.BodyFormat = static_cast<TBodyFormat>(I32(P, oBodyFormat));
  N.PictureFormat = static_cast<TPictureFormat>(I32(P, oPictureFormat));
}

void TNoteRecordV4::EncodeFixed(const TNoteData &N, uint8_t *P) {
  // The zero fill sets the bytes no field covers: 5..8, 17..32, 91..114 and 131..138.
  std::memset(P, 0, FixedSize);
  P[oExpanded] = N.Expanded;
  PutI32(P, oNoteId, N.NoteId);
  PutI32(P, oNoteType, N.NoteType);
  PutI32(P, oImageIndex, N.ImageIndex);
  PutI32(P, oMapBackgroundColor, N.MapBackgroundColor);
  PutI32(P, oMapAutoArrange, N.MapAutoArrange);
  PutI32(P, oBoxWidth, N.BoxWidth);
  PutI32(P, oBoxHeight, N.BoxHeight);
  PutI32(P, oBoxTitleColor, N.BoxTitleColor);
  PutI32(P, oBoxBodyColor, N.BoxBodyColor);
  PutI32(P, oBoxBorderColor, N.BoxBorderColor);
  PutI32(P, oBoxBorderWidth, N.BoxBorderWidth);
  P[oBoxShowBorder] = N.BoxShowBorder;
  P[oBoxShowShadow] = N.BoxShowShadow;
  PutI32(P, oBoxShadowColor, N.BoxShadowColor);
  PutI32(P, oBoxShadowOffsetX, N.BoxShadowOffsetX);
  PutI32(P, oBoxShadowOffsetY, N.BoxShadowOffsetY);
  PutI32(P, oBoxShadowBlur, N.BoxShadowBlur);
  PutI32(P, oBoxShadowAlpha, N.BoxShadowAlpha);
  PutI32(P, oTreeCellColor, N.TreeCellColor);
  PutI32(P, oMapBackgroundPlacement, N.MapBackgroundPlacement);
  PutI32(P, oBoxLeft, N.BoxLeft);
  PutI32(P, oBoxTop, N.BoxTop);
  PutI32(P, oPageNumber, N.PageNumber);
  PutI32(P, oFontColor, N.FontColor);
  PutI32(P, oFontSize, N.FontSize);
  P[oFontBold] = N.FontBold;
  P[oFontItalic] = N.FontItalic;
  P[oFontUnderline] = N.FontUnderline;
  P[oFontStrikeOut] = N.FontStrikeOut;
  PutF64(P, oFirstDateTime, N.FirstDateTime);
  PutF64(P, oSecondDateTime, N.SecondDateTime);
  PutF64(P, oLastShown, N.LastShown);
  PutI32(P, oBodyFormat, N.BodyFormat);
  PutI32(P, oPictureFormat, N.PictureFormat);
}

// Level is read separately because TNoteData has no level field, so Decode leaves it out and
// Encode takes it as a parameter.
int32_t TNoteRecordV2::Level(const uint8_t *P) { return I32(P, oLevel); }

void TNoteRecordV2::Decode(const uint8_t *P, TNoteData &N) {
  N.Expanded = P[oExpanded] != 0;
  N.NoteId = I32(P, oNoteId);
  // Only Title is converted from the ANSI code page; FontName and Password stay as the stored
  // bytes.
  N.Title = plat::CodePageToUnicode(plat::CP_ACP, GetShortString(P + oTitle, TitleSize));
  N.NoteType = static_cast<TNoteType>(I32(P, oNoteType));
  N.ImageIndex = I32(P, oImageIndex);
  N.MapBackgroundPlacement = I32(P, oMapBackgroundPlacement);
  N.FontName = GetShortString(P + oFontName, FontNameSize);
  N.FontColor = I32(P, oFontColor);
  N.FontSize = I32(P, oFontSize);
  N.FontBold = P[oFontBold] != 0;
  N.FontItalic = P[oFontItalic] != 0;
  N.FontUnderline = P[oFontUnderline] != 0;
  // Kept scrambled, as stored; entered passwords are scrambled before they are compared.
  N.Password = GetShortString(P + oPassword, PasswordSize);
  N.FirstDateTime = F64(P, oFirstDateTime);
  N.SecondDateTime = F64(P, oSecondDateTime);
  N.LastShown = F64(P, oLastShown);
  N.BodyFormat = static_cast<TBodyFormat>(I32(P, oBodyFormat));
  N.FontStrikeOut = P[oFontStrikeOut] != 0;
}

void TNoteRecordV2::Encode(const TNoteData &N, int32_t Level, uint8_t *P) {
  // Each string field takes its size plus one byte: Title 8..88, FontName 140..204, Password
  // 219..283.
  std::memset(P, 0, Size);
  P[oExpanded] = N.Expanded;
  PutI32(P, oNoteId, N.NoteId);
  // Truncation to TitleSize counts the converted bytes, not characters.
  PutShortString(P + oTitle, TitleSize, plat::UnicodeToCodePage(plat::CP_ACP, N.Title));
  PutI32(P, oLevel, Level);
  PutI32(P, oNoteType, N.NoteType);
  PutI32(P, oImageIndex, N.ImageIndex);
  PutI32(P, oMapBackgroundPlacement, N.MapBackgroundPlacement);
  PutShortString(P + oFontName, FontNameSize, N.FontName);
  PutI32(P, oFontColor, N.FontColor);
  PutI32(P, oFontSize, N.FontSize);
  P[oFontBold] = N.FontBold;
  P[oFontItalic] = N.FontItalic;
  P[oFontUnderline] = N.FontUnderline;
  PutShortString(P + oPassword, PasswordSize, N.Password);
  PutF64(P, oFirstDateTime, N.FirstDateTime);
  PutF64(P, oSecondDateTime, N.SecondDateTime);
  PutF64(P, oLastShown, N.LastShown);
  PutI32(P, oBodyFormat, N.BodyFormat);
  P[oFontStrikeOut] = N.FontStrikeOut;
}

// A version-1 record holds the first fields of the version-2 record, at the same offsets.
using TNoteRecordV1Fields = TNoteRecordV2;

// The V2 level offset, 92, lies inside the 124-byte V1 record.
int32_t TNoteRecordV1::Level(const uint8_t *P) { return I32(P, TNoteRecordV1Fields::oLevel); }

// Only the five fields V1 carries are set; the rest of Note keeps what the caller gave it.
void TNoteRecordV1::Decode(const uint8_t *P, TNoteData &N) {
  using R = TNoteRecordV1Fields;
  N.Expanded = P[R::oExpanded] != 0;
  N.NoteId = I32(P, R::oNoteId);
  N.Title = plat::CodePageToUnicode(plat::CP_ACP, GetShortString(P + R::oTitle, R::TitleSize));
  N.NoteType = static_cast<TNoteType>(I32(P, R::oNoteType));
  N.ImageIndex = I32(P, R::oImageIndex);
}

void TNoteRecordV1::Encode(const TNoteData &N, int32_t Level, uint8_t *P) {
  using R = TNoteRecordV1Fields;
  std::memset(P, 0, Size);
  P[R::oExpanded] = N.Expanded;
  PutI32(P, R::oNoteId, N.NoteId);
  PutShortString(P + R::oTitle, R::TitleSize, plat::UnicodeToCodePage(plat::CP_ACP, N.Title));
  PutI32(P, R::oLevel, Level);
  PutI32(P, R::oNoteType, N.NoteType);
  PutI32(P, R::oImageIndex, N.ImageIndex);
}

// Scans every note on each call. Indexes come out ascending, which is tree order, and -1 selects
// the top-level notes.
std::vector<int32_t> TPublication::Children(int32_t Parent) const {
  std::vector<int32_t> out;
  for (std::size_t i = 0; i < Notes.size(); ++i)
    if (Notes[i]->Parent == Parent) out.push_back(static_cast<int32_t>(i));
  return out;
}

// Returns the lowest index with that id, so later duplicates are never found.
int32_t TPublication::FindNoteById(int32_t NoteId) const {
  for (std::size_t i = 0; i < Notes.size(); ++i)
    if (Notes[i]->Data.NoteId == NoteId) return static_cast<int32_t>(i);
  return -1;
}
