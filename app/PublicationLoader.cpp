// Reads a publication stream of any version into a new model and hands it over only when the
// whole stream was read, so that a damaged file leaves the shown publication untouched.
#include "app/PublicationLoader.h"

#include <algorithm>
#include <cstring>

#include "app/ExeTrailer.h"
#include "app/PasswordScrambler.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"

namespace {

// Raised inside the parser; every path out of it ends in a false result.
FM_DECLARE_EXCEPTION(EPublicationDamaged, Exception);
FM_DECLARE_EXCEPTION(EPublicationTooDeep, EPublicationDamaged);

class TPubReader {
public:
  // With a File (whose stream S is), bodies are left in it and read when first asked for.
  // The stream's size is taken once: nothing writes to it while the load reads it.
  // A mapped file is read in place where the bytes lie in its window.
  TPubReader(TStream &S, std::shared_ptr<TPublicationFile> File)
      : FStream(S), FFile(std::move(File)), FSize(S.Size()), FMapped(dynamic_cast<TMappedFileReader *>(&S)) {}

  int64_t Remaining() {
    const int64_t pos = Position();
    return pos < FSize ? FSize - pos : 0;
  }
  int64_t Position() { return FMapped ? FMapped->Tell() : FStream.Position(); }
  int64_t Size() { return FSize; }
  // Bytes taken in place from a file cut meanwhile read as zeros: the record is damaged.
  void CheckIntact() {
    if (FMapped && FMapped->Cut()) throw EPublicationDamaged("the file was cut while read");
  }

  void Need(int64_t Count) {
    if (Count < 0 || Count > Remaining()) throw EPublicationDamaged("truncated");
  }
  int32_t Int32() {
    Need(4);
    if (FMapped)
      if (const uint8_t *p = FMapped->Take(4)) return plat::GetLE<int32_t>(p);
    return FStream.ReadInt32();
  }
  std::string Bytes(int64_t Count) {
    Need(Count);
    if (FMapped)
      if (const uint8_t *p = FMapped->Take(Count))
        return std::string(reinterpret_cast<const char *>(p), static_cast<std::size_t>(Count));
    return FStream.ReadBytes(static_cast<std::size_t>(Count));
  }
  void Fixed(uint8_t *Buffer, std::size_t Count) {
    Need(static_cast<int64_t>(Count));
    if (FMapped)
      if (const uint8_t *p = FMapped->Take(static_cast<int64_t>(Count))) {
        std::memcpy(Buffer, p, Count);
        return;
      }
    FStream.ReadBuffer(Buffer, Count);
  }
  // int32 N, then N bytes; N <= 0 is empty. N above what is left is damage.
  std::string Counted() {
    const int32_t n = Int32();
    return n > 0 ? Bytes(n) : std::string();
  }
  // Counted, read straight into Stream (rewound).
  void CountedInto(TMemoryStream &Stream) {
    const int32_t n = Int32();
    Need(std::max(n, 0));
    Stream.LoadFromStream(FStream, std::max(n, 0));
  }
  // Counted, read into a note's icon or picture, which is made only for bytes.
  void CountedInto(TNoteStream &Stream) {
    const int32_t n = Int32();
    Need(std::max(n, 0));
    if (n > 0) Stream->LoadFromStream(FStream, n);
    else if (!Stream.Empty()) Stream->Clear();
  }
  // Counted: a body, kept where it lies in the file when the load has one, else read.
  void CountedBody(TNoteBody &Body) {
    if (!FFile) {
      CountedInto(*Body);
      return;
    }
    const int32_t n = Int32();
    Need(std::max(n, 0));
    if (n > 0) {
      Body.SetPlace(FFile, Position(), n);
      FStream.Seek(n, soCurrent);
    } else {
      Body->Clear();
    }
  }
  // Counted, passed over.
  void SkipCounted() {
    const int32_t n = Int32();
    Need(std::max(n, 0));
    if (n > 0) FStream.Seek(n, soCurrent);
  }
  AnsiString CountedAnsi(std::size_t MaxLen) {
    AnsiString s = Counted();
    if (s.size() > MaxLen) s.resize(MaxLen);
    return s;
  }
  // int32 byte count, then UTF-16LE bytes; an odd count loses its last byte.
  WideString CountedWide() {
    std::string b = Counted();
    if (b.size() % 2 != 0) b.pop_back();
    return plat::LEBytesToUtf16(b);
  }

private:
  TStream &FStream;
  std::shared_ptr<TPublicationFile> FFile;
  int64_t FSize;
  TMappedFileReader *FMapped;
};

// Version 4.0: level, fixed fields, three ANSI texts, four UTF-16 texts, three blobs.
int32_t ReadNoteV4(TPubReader &R, TNoteData &N) {
  const int32_t level = R.Int32();
  uint8_t fixed[TNoteRecordV4::FixedSize];
  R.Fixed(fixed, sizeof fixed);
  TNoteRecordV4::DecodeFixed(fixed, N);
  // The ANSI texts are cut to 255, then to 64 characters.
  (void)R.CountedAnsi(64); // extra text, not used
  N.FontName = R.CountedAnsi(64);
  N.Password = R.CountedAnsi(NotePasswordMaxLen);
  N.Title = R.CountedWide();
  N.Text2 = R.CountedWide();
  N.Text3 = R.CountedWide();
  N.Text4 = R.CountedWide();
  R.CountedInto(N.IconStream);
  R.CountedInto(N.PictureStream);
  R.CountedBody(N.BodyStream);
  return level;
}

// Places a note by its level below the previous kept note. Returns false when the record
// is more than one level deeper than the previous note (it is then dropped).
bool PlaceNote(TPublication &Pub, int32_t Previous, int32_t Level, TNoteNode &Node) {
  // A negative level has no ancestor to climb to: it is taken as the top level.
  Level = std::max(Level, 0);
  if (Previous < 0) {
    Node.Depth = 0;
    Node.Parent = -1;
    return true;
  }
  const TNoteNode &prev = *Pub.Notes[static_cast<std::size_t>(Previous)];
  if (Level == prev.Depth) {
    Node.Parent = prev.Parent;
  } else if (Level == prev.Depth + 1) {
    Node.Parent = Previous;
  } else if (Level < prev.Depth) {
    int32_t ancestor = prev.Parent;
    while (ancestor >= 0 && Pub.Notes[static_cast<std::size_t>(ancestor)]->Depth > Level)
      ancestor = Pub.Notes[static_cast<std::size_t>(ancestor)]->Parent;
    Node.Parent = ancestor >= 0 ? Pub.Notes[static_cast<std::size_t>(ancestor)]->Parent : -1;
  } else {
    return false;
  }
  Node.Depth = Node.Parent < 0 ? 0 : Pub.Notes[static_cast<std::size_t>(Node.Parent)]->Depth + 1;
  return true;
}

// Banner and file password. Sets Failure and returns false when the load must stop.
bool ReadHeader(TStream &S, TPublication &Pub, const TPublicationLoadContext &Ctx, TLoadFailure &Failure) {
  const int64_t size = S.Size() - S.Position();
  if (size < PubMinSize) {
    Failure = TLoadFailure::NotPublication;
    return false;
  }
  Pub.Version = VersionFromBanner(S.ReadBytes(PubBannerSize));
  if (Pub.Version == pvNone) {
    Failure = TLoadFailure::NotPublication;
    return false;
  }
  if (!VersionHasFilePassword(Pub.Version)) return true;
  if (size < PubMinSizeWithPassword) {
    Failure = TLoadFailure::NotPublication;
    return false;
  }
  uint8_t field[PubPasswordFieldSize];
  S.ReadBuffer(field, sizeof field);
  const AnsiString stored = GetShortString(field, PubPasswordMaxLen);
  if (stored.empty()) return true;

  const char *caption = Pub.Version == pv25 ? SFilePasswordCaptionV25 : SFilePasswordCaption;
  AnsiString entry;
  if (!Ctx.AskPassword || !Ctx.AskPassword(caption, SPasswordPrompt, entry)) {
    WipePassword(entry);
    Failure = TLoadFailure::PasswordCancelled;
    return false;
  }
  AnsiString scrambled;
  ScramblePassword(entry, ScramblerSettings().InitialKey, scrambled);
  WipePassword(entry);
  const bool ok = SamePassword(scrambled, stored);
  WipePassword(scrambled);
  if (!ok) {
    Failure = TLoadFailure::PasswordRefused;
    return false;
  }
  Pub.FilePassword = stored;
  return true;
}

void ReadExtras(TPubReader &R, TPublication &Pub) {
  if (R.Int32() > 0) {
    Pub.HasOptions = true;
    R.Fixed(Pub.Options.Bytes.data(), Pub.Options.Bytes.size());
    Pub.SplashPicture = R.Counted();
    Pub.LogoPicture = R.Counted();
  }
  uint8_t tree[TTreeAppearance::Size];
  R.Fixed(tree, sizeof tree);
  Pub.TreeAppearance = TTreeAppearance::Decode(tree);
  Pub.HasTreeBackground = true;
  Pub.TreeBackground = R.Counted();

  // Bookmarks: the count, then records until the count is used up or the stream ends.
  int32_t count = R.Int32();
  while (count > 0 && R.Remaining() > 0) {
    TBookmarkData b;
    R.Fixed(b.Bytes.data(), b.Bytes.size());
    Pub.Bookmarks.push_back(b);
    --count;
  }

  // Flags: each entry takes at least 12 bytes, so a huge count fails at the end of the
  // stream instead of looping on.
  count = R.Int32();
  for (int32_t i = 0; i < count; ++i) {
    TvFlags f;
    f.A = R.Int32();
    f.B = R.Int32();
    f.Text = R.CountedWide();
    Pub.Flags.push_back(std::move(f));
  }
}

void ReadNotes(TPubReader &R, TPublication &Pub, const TPublicationLoadContext &Ctx) {
  const TDateTime now = Ctx.Now ? Ctx.Now() : plat::Now();
  int32_t previous = -1;
  int32_t idCounter = 0;
  // Records are read while more than 8 bytes are left: the last 8 bytes of an executable
  // are its trailer, also when the appended publication has no notes.
  const int64_t size = R.Size();
  while (R.Position() < size - 8) {
    auto node = std::make_unique<TNoteNode>();
    TNoteData &n = node->Data;
    int32_t level = 0;
    if (Pub.Version == pv40) {
      level = ReadNoteV4(R, n);
    } else {
      n.SetOldVersionDefaults(Ctx.BoxDefaults);
      const bool v2 = Pub.Version >= pv21;
      uint8_t rec[TNoteRecordV2::Size];
      const std::size_t recSize = v2 ? TNoteRecordV2::Size : TNoteRecordV1::Size;
      R.Fixed(rec, recSize);
      if (v2) {
        level = TNoteRecordV2::Level(rec);
        TNoteRecordV2::Decode(rec, n);
      } else {
        level = TNoteRecordV1::Level(rec);
        TNoteRecordV1::Decode(rec, n);
      }
      // Bodies of 1.x records are passed over.
      if (v2) R.CountedBody(n.BodyStream);
      else R.SkipCounted();
    }

    R.CheckIntact();
    if (PlaceNote(Pub, previous, level, *node)) {
      if (node->Depth >= MaxNoteLevels) throw EPublicationTooDeep("notes nested too deep");
      if (Pub.Version == pv10) {
        n.NoteId = idCounter++;
        if (n.NoteType == ntMap) n.ImageIndex = 0;
        else if (n.NoteType == ntRichText) n.ImageIndex = 16;
      }
      if (n.FirstDateTime <= 1) n.FirstDateTime = now;
      if (n.NoteType == ntRichText) ++Pub.RichTextCount;
      else ++Pub.OtherCount;
      n.PageNumber = Pub.RichTextCount;
      Pub.Notes.push_back(std::move(node));
      previous = static_cast<int32_t>(Pub.Notes.size()) - 1;
    }
  }
}

// Stream is File's stream when File is given.
bool LoadPublicationFrom(TStream *Stream, std::shared_ptr<TPublicationFile> File, TPublication &Out,
                         const TPublicationLoadContext &Context, TLoadFailure *Failure) {
  TLoadFailure failure = TLoadFailure::None;
  auto fail = [&](TLoadFailure f) {
    if (Failure) *Failure = f;
    return false;
  };
  if (Stream == nullptr) return fail(TLoadFailure::NoStream);

  auto pub = std::make_unique<TPublication>();
  try {
    if (!ReadHeader(*Stream, *pub, Context, failure)) return fail(failure);
  } catch (const Exception &) {
    return fail(TLoadFailure::NotPublication);
  }

  try {
    TPubReader r(*Stream, std::move(File));
    pub->FirstNoteId = r.Int32();
    if (pub->Version == pv10) pub->FirstNoteId = -1;
    if (VersionHasExtras(pub->Version)) ReadExtras(r, *pub);
    ReadNotes(r, *pub, Context);
    r.CheckIntact();
  } catch (const EPublicationTooDeep &) {
    return fail(TLoadFailure::TooDeep);
  } catch (const Exception &) {
    return fail(TLoadFailure::Damaged);
  }

  // The note the publication opens on: with duplicate ids the last match in tree order.
  if (pub->FirstNoteId != -1)
    for (std::size_t i = 0; i < pub->Notes.size(); ++i)
      if (pub->Notes[i]->Data.NoteId == pub->FirstNoteId) pub->FirstNoteIndex = static_cast<int32_t>(i);

  Out = std::move(*pub);
  if (Failure) *Failure = TLoadFailure::None;
  return true;
}

// Reads from File's stream, leaving the bodies in the file.
// The records are read through a mapping of the file (the bodies between them are passed over
// without being copied), or from the file stream when it cannot be mapped.
bool LoadPublicationFromFile(std::unique_ptr<TFileStream> File, TPublication &Out,
                             const TPublicationLoadContext &Context, TLoadFailure *Failure) {
  TMappedFileReader mapped(*File);
  TStream *stream = mapped.Mapped() ? static_cast<TStream *>(&mapped) : File.get();
  auto file = std::make_shared<TPublicationFile>(std::move(File));
  return LoadPublicationFrom(stream, std::move(file), Out, Context, Failure);
}

} // namespace

bool LoadPublication(TStream *Stream, TPublication &Out, const TPublicationLoadContext &Context,
                     TLoadFailure *Failure) {
  return LoadPublicationFrom(Stream, nullptr, Out, Context, Failure);
}

bool LoadPublicationFile(const std::string &FileName, TPublication &Out, const TPublicationLoadContext &Context,
                         TLoadFailure *Failure) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  } catch (const EStreamError &) {
    if (Failure) *Failure = TLoadFailure::NoStream;
    return false;
  }
  return LoadPublicationFromFile(std::move(file), Out, Context, Failure);
}

bool LoadAppendedPublication(const std::string &ExePath, TPublication &Out, const TPublicationLoadContext &Context,
                             TLoadFailure *Failure) {
  std::unique_ptr<TFileStream> file;
  TExeTrailer trailer;
  try {
    file = std::make_unique<TFileStream>(ExePath, fmOpenRead | fmShareDenyNone);
    if (!ReadExeTrailer(*file, trailer)) {
      if (Failure) *Failure = TLoadFailure::NotPublication;
      return false;
    }
    file->SetPosition(trailer.StartOffset);
  } catch (const EStreamError &) {
    if (Failure) *Failure = TLoadFailure::NoStream;
    return false;
  }
  return LoadPublicationFromFile(std::move(file), Out, Context, Failure);
}
