// Writes a publication stream of any version from the model: the authoring side of the format,
// used by fmtool pub-build and by the tests.
#include "app/PublicationWriter.h"

#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Each integer field is written as a 4-byte little-endian signed value, so the reader takes fields
// by fixed width and the order of these calls is the layout.
void Int(std::string &Out, int32_t V) { plat::AppendLE<int32_t>(Out, V); }

// A counted block holds the byte count as a 32-bit int, then the bytes. An empty view writes only
// a zero count. The size goes through CheckedCast to reach int32_t.
void Counted(std::string &Out, std::string_view Bytes) {
  Int(Out, plat::CheckedCast<int32_t>(Bytes.size()));
  Out.append(Bytes);
}

// Writes bytes with no length before them. It is used for fixed-size parts whose size the reader
// knows from the version.
void Raw(std::string &Out, const uint8_t *P, std::size_t N) { Out.append(reinterpret_cast<const char *>(P), N); }

// A null stream gives empty contents, so a note without that stream is written as a zero count.
std::string Contents(const TMemoryStream *S) { return S ? S->ToString() : std::string(); }

} // namespace

std::string WritePublication(const TPublication &Pub, const std::vector<int32_t> &Levels,
                             const std::vector<AnsiString> &Extras) {
  const std::string banner = PublicationBanner(Pub.Version);
  // The banner depends on the version, and an empty banner means the version is unknown. That case
  // throws before anything is built.
  if (banner.empty()) throw EConvertError("unknown publication version");
  std::string out = banner;
  if (VersionHasFilePassword(Pub.Version)) {
    uint8_t field[PubPasswordFieldSize];
    PutShortString(field, PubPasswordMaxLen, Pub.FilePassword);
    Raw(out, field, sizeof field);
  }
  // FirstNoteId follows the banner, and the password field where there is one, in every version.
  Int(out, Pub.FirstNoteId);
  // The order is: the options flag; the options bytes and two pictures only when the flag is 1;
  // the tree appearance and background; the bookmark count and fixed bookmark bytes; then the flag
  // count with two ints and UTF-16LE text for each flag.
  if (VersionHasExtras(Pub.Version)) {
    Int(out, Pub.HasOptions ? 1 : 0);
    if (Pub.HasOptions) {
      Raw(out, Pub.Options.Bytes.data(), Pub.Options.Bytes.size());
      Counted(out, Pub.SplashPicture);
      Counted(out, Pub.LogoPicture);
    }
    uint8_t tree[TTreeAppearance::Size];
    Pub.TreeAppearance.Encode(tree);
    Raw(out, tree, sizeof tree);
    Counted(out, Pub.TreeBackground);
    Int(out, plat::CheckedCast<int32_t>(Pub.Bookmarks.size()));
    for (const auto &b : Pub.Bookmarks) Raw(out, b.Bytes.data(), b.Bytes.size());
    Int(out, plat::CheckedCast<int32_t>(Pub.Flags.size()));
    for (const auto &f : Pub.Flags) {
      Int(out, f.A);
      Int(out, f.B);
      Counted(out, plat::Utf16ToLEBytes(f.Text));
    }
  }
  for (std::size_t i = 0; i < Pub.Notes.size(); ++i) {
    const TNoteNode &node = *Pub.Notes[i];
    const TNoteData &n = node.Data;
    // Suppose Levels holds {0, 1} and there are three notes: the third note falls back to
    // node.Depth.
    const int32_t level = i < Levels.size() ? Levels[i] : node.Depth;
    // Only 4.0 writes its level before the record. From pv21 on, the level goes inside the v2
    // record. Earlier versions put it in the v1 record.
    if (Pub.Version == pv40) {
      Int(out, level);
      uint8_t fixed[TNoteRecordV4::FixedSize];
      TNoteRecordV4::EncodeFixed(n, fixed);
      Raw(out, fixed, sizeof fixed);
      // A note past the end of Extras gets an empty counted block.
      Counted(out, i < Extras.size() ? Extras[i] : AnsiString());
      Counted(out, n.FontName);
      Counted(out, n.Password);
      // The count is the byte length of the converted text, not its character count.
      Counted(out, plat::Utf16ToLEBytes(n.Title));
      Counted(out, plat::Utf16ToLEBytes(n.Text2));
      Counted(out, plat::Utf16ToLEBytes(n.Text3));
      Counted(out, plat::Utf16ToLEBytes(n.Text4));
      Counted(out, Contents(n.IconStream.get()));
      Counted(out, Contents(n.PictureStream.get()));
      Counted(out, Contents(n.BodyStream.get()));
    } else if (Pub.Version >= pv21) {
      uint8_t rec[TNoteRecordV2::Size];
      TNoteRecordV2::Encode(n, level, rec);
      Raw(out, rec, sizeof rec);
      Counted(out, Contents(n.BodyStream.get()));
    } else {
      uint8_t rec[TNoteRecordV1::Size];
      TNoteRecordV1::Encode(n, level, rec);
      Raw(out, rec, sizeof rec);
      Counted(out, Contents(n.BodyStream.get()));
    }
  }
  return out;
}
