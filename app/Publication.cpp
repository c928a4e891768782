#include "app/Publication.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"

namespace {

struct TBannerEntry {
  TPublicationVersion Version;
  const char *Text;
};
// In the order the loader compares them.
constexpr TBannerEntry Banners[] = {
    {pv40, "4.0"}, {pv36, "3.6"}, {pv30, "3.0"}, {pv25, "2.5"},
    {pv21, "2.1"}, {pv15, "1.5"}, {pv10, "1.0"},
};

int32_t I32(const uint8_t *P, std::size_t Ofs) { return plat::GetLE<int32_t>(P + Ofs); }
void PutI32(uint8_t *P, std::size_t Ofs, int32_t V) { plat::PutLE<int32_t>(P + Ofs, V); }
double F64(const uint8_t *P, std::size_t Ofs) { return plat::GetLE<double>(P + Ofs); }
void PutF64(uint8_t *P, std::size_t Ofs, double V) { plat::PutLE<double>(P + Ofs, V); }

} // namespace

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

std::string PublicationBanner(TPublicationVersion Version) {
  const std::string v = VersionText(Version);
  if (v.empty()) return {};
  return "Zerb - Folimark v" + v + " - ";
}

TPublicationVersion VersionFromBanner(std::string_view Banner) {
  if (Banner.size() != PubBannerSize) return pvNone;
  for (const auto &b : Banners)
    if (Banner == PublicationBanner(b.Version)) return b.Version;
  return pvNone;
}

bool VersionHasFilePassword(TPublicationVersion Version) { return Version >= pv25; }
bool VersionHasExtras(TPublicationVersion Version) { return Version >= pv30; }

AnsiString GetShortString(const uint8_t *Field, std::size_t MaxLen) {
  const std::size_t len = std::min<std::size_t>(Field[0], MaxLen);
  return AnsiString(reinterpret_cast<const char *>(Field + 1), len);
}

void PutShortString(uint8_t *Field, std::size_t MaxLen, std::string_view Text) {
  const std::size_t len = std::min(Text.size(), MaxLen);
  std::memset(Field, 0, MaxLen + 1);
  Field[0] = static_cast<uint8_t>(len);
  std::memcpy(Field + 1, Text.data(), len);
}

int32_t TPublicationOptions::Int(std::size_t Offset) const { return I32(Bytes.data(), Offset); }
void TPublicationOptions::SetInt(std::size_t Offset, int32_t Value) {
  PutI32(Bytes.data(), Offset, Value);
}

int32_t TBookmarkData::Int(std::size_t Offset) const { return I32(Bytes.data(), Offset); }
void TBookmarkData::SetInt(std::size_t Offset, int32_t Value) { PutI32(Bytes.data(), Offset, Value); }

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

TNoteBody &TNoteBody::operator=(std::unique_ptr<TMemoryStream> Stream) {
  FStream = std::move(Stream);
  FFile.reset();
  FOffset = FCount = 0;
  FReadFailed = false;
  return *this;
}

void TNoteBody::SetPlace(std::shared_ptr<TPublicationFile> File, int64_t Offset, int64_t Count) {
  FStream.reset();
  FFile = std::move(File);
  FOffset = Offset;
  FCount = Count;
  FReadFailed = false;
}

TMemoryStream *TNoteBody::get() const {
  if (!FFile) return FStream.get();
  // The check and the read both run under the file's lock, so a body is read once.
  std::unique_lock<std::mutex> lock(FFile->FLock);
  if (!FStream) {
    lock.unlock();
    auto stream = std::make_unique<TMemoryStream>();
    const bool ok = FFile->Read(FOffset, FCount, *stream);
    lock.lock();
    if (!FStream) {
      FReadFailed = !ok;
      FStream = std::move(stream);
    }
  }
  return FStream.get();
}

bool TNoteBody::InFile() const {
  if (!FFile) return false;
  std::lock_guard<std::mutex> lock(FFile->FLock);
  return FStream == nullptr;
}

TNoteData::TNoteData() : BodyStream(std::make_unique<TMemoryStream>()) {}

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

// Offsets of the version-4.0 fixed part, counted from the byte after the level.
void TNoteRecordV4::DecodeFixed(const uint8_t *P, TNoteData &N) {
  N.Expanded = P[0] != 0;
  N.NoteId = I32(P, 1);
  N.NoteType = static_cast<TNoteType>(I32(P, 9));
  N.ImageIndex = I32(P, 13);
  N.MapBackgroundColor = I32(P, 33);
  N.MapAutoArrange = I32(P, 37);
  N.BoxWidth = I32(P, 41);
  N.BoxHeight = I32(P, 45);
  N.BoxTitleColor = I32(P, 49);
  N.BoxBodyColor = I32(P, 53);
  N.BoxBorderColor = I32(P, 57);
  N.BoxBorderWidth = I32(P, 61);
  N.BoxShowBorder = P[65] != 0;
  N.BoxShowShadow = P[66] != 0;
  N.BoxShadowColor = I32(P, 67);
  N.BoxShadowOffsetX = I32(P, 71);
  N.BoxShadowOffsetY = I32(P, 75);
  N.BoxShadowBlur = I32(P, 79);
  N.BoxShadowAlpha = I32(P, 83);
  N.TreeCellColor = I32(P, 87);
  N.MapBackgroundPlacement = I32(P, 115);
  N.BoxLeft = I32(P, 119);
  N.BoxTop = I32(P, 123);
  N.PageNumber = I32(P, 127);
  N.FontColor = I32(P, 139);
  N.FontSize = I32(P, 143);
  N.FontBold = P[147] != 0;
  N.FontItalic = P[148] != 0;
  N.FontUnderline = P[149] != 0;
  N.FontStrikeOut = P[150] != 0;
  N.FirstDateTime = F64(P, 151);
  N.SecondDateTime = F64(P, 159);
  N.LastShown = F64(P, 167);
  N.BodyFormat = static_cast<TBodyFormat>(I32(P, 175));
  N.PictureFormat = static_cast<TPictureFormat>(I32(P, 179));
}

void TNoteRecordV4::EncodeFixed(const TNoteData &N, uint8_t *P) {
  std::memset(P, 0, FixedSize);
  P[0] = N.Expanded;
  PutI32(P, 1, N.NoteId);
  PutI32(P, 9, N.NoteType);
  PutI32(P, 13, N.ImageIndex);
  PutI32(P, 33, N.MapBackgroundColor);
  PutI32(P, 37, N.MapAutoArrange);
  PutI32(P, 41, N.BoxWidth);
  PutI32(P, 45, N.BoxHeight);
  PutI32(P, 49, N.BoxTitleColor);
  PutI32(P, 53, N.BoxBodyColor);
  PutI32(P, 57, N.BoxBorderColor);
  PutI32(P, 61, N.BoxBorderWidth);
  P[65] = N.BoxShowBorder;
  P[66] = N.BoxShowShadow;
  PutI32(P, 67, N.BoxShadowColor);
  PutI32(P, 71, N.BoxShadowOffsetX);
  PutI32(P, 75, N.BoxShadowOffsetY);
  PutI32(P, 79, N.BoxShadowBlur);
  PutI32(P, 83, N.BoxShadowAlpha);
  PutI32(P, 87, N.TreeCellColor);
  PutI32(P, 115, N.MapBackgroundPlacement);
  PutI32(P, 119, N.BoxLeft);
  PutI32(P, 123, N.BoxTop);
  PutI32(P, 127, N.PageNumber);
  PutI32(P, 139, N.FontColor);
  PutI32(P, 143, N.FontSize);
  P[147] = N.FontBold;
  P[148] = N.FontItalic;
  P[149] = N.FontUnderline;
  P[150] = N.FontStrikeOut;
  PutF64(P, 151, N.FirstDateTime);
  PutF64(P, 159, N.SecondDateTime);
  PutF64(P, 167, N.LastShown);
  PutI32(P, 175, N.BodyFormat);
  PutI32(P, 179, N.PictureFormat);
}

int32_t TNoteRecordV2::Level(const uint8_t *P) { return I32(P, 92); }

void TNoteRecordV2::Decode(const uint8_t *P, TNoteData &N) {
  N.Expanded = P[0] != 0;
  N.NoteId = I32(P, 4);
  N.Title = plat::CodePageToUnicode(plat::CP_ACP, GetShortString(P + 8, 80));
  N.NoteType = static_cast<TNoteType>(I32(P, 104));
  N.ImageIndex = I32(P, 108);
  N.MapBackgroundPlacement = I32(P, 120);
  N.FontName = GetShortString(P + 140, 64);
  N.FontColor = I32(P, 208);
  N.FontSize = I32(P, 212);
  N.FontBold = P[216] != 0;
  N.FontItalic = P[217] != 0;
  N.FontUnderline = P[218] != 0;
  N.Password = GetShortString(P + 219, 64);
  N.FirstDateTime = F64(P, 288);
  N.SecondDateTime = F64(P, 296);
  N.LastShown = F64(P, 304);
  N.BodyFormat = static_cast<TBodyFormat>(I32(P, 312));
  N.FontStrikeOut = P[316] != 0;
}

void TNoteRecordV2::Encode(const TNoteData &N, int32_t Level, uint8_t *P) {
  std::memset(P, 0, Size);
  P[0] = N.Expanded;
  PutI32(P, 4, N.NoteId);
  PutShortString(P + 8, 80, plat::UnicodeToCodePage(plat::CP_ACP, N.Title));
  PutI32(P, 92, Level);
  PutI32(P, 104, N.NoteType);
  PutI32(P, 108, N.ImageIndex);
  PutI32(P, 120, N.MapBackgroundPlacement);
  PutShortString(P + 140, 64, N.FontName);
  PutI32(P, 208, N.FontColor);
  PutI32(P, 212, N.FontSize);
  P[216] = N.FontBold;
  P[217] = N.FontItalic;
  P[218] = N.FontUnderline;
  PutShortString(P + 219, 64, N.Password);
  PutF64(P, 288, N.FirstDateTime);
  PutF64(P, 296, N.SecondDateTime);
  PutF64(P, 304, N.LastShown);
  PutI32(P, 312, N.BodyFormat);
  P[316] = N.FontStrikeOut;
}

int32_t TNoteRecordV1::Level(const uint8_t *P) { return I32(P, 92); }

void TNoteRecordV1::Decode(const uint8_t *P, TNoteData &N) {
  N.Expanded = P[0] != 0;
  N.NoteId = I32(P, 4);
  N.Title = plat::CodePageToUnicode(plat::CP_ACP, GetShortString(P + 8, 80));
  N.NoteType = static_cast<TNoteType>(I32(P, 104));
  N.ImageIndex = I32(P, 108);
}

void TNoteRecordV1::Encode(const TNoteData &N, int32_t Level, uint8_t *P) {
  std::memset(P, 0, Size);
  P[0] = N.Expanded;
  PutI32(P, 4, N.NoteId);
  PutShortString(P + 8, 80, plat::UnicodeToCodePage(plat::CP_ACP, N.Title));
  PutI32(P, 92, Level);
  PutI32(P, 104, N.NoteType);
  PutI32(P, 108, N.ImageIndex);
}

std::vector<int32_t> TPublication::Children(int32_t Parent) const {
  std::vector<int32_t> out;
  for (std::size_t i = 0; i < Notes.size(); ++i)
    if (Notes[i]->Parent == Parent) out.push_back(static_cast<int32_t>(i));
  return out;
}

int32_t TPublication::FindNoteById(int32_t NoteId) const {
  for (std::size_t i = 0; i < Notes.size(); ++i)
    if (Notes[i]->Data.NoteId == NoteId) return static_cast<int32_t>(i);
  return -1;
}
