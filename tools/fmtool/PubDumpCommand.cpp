// fmtool pub-dump: prints what the publication loader read from a file (or from a
// publication appended to an executable). Passwords are never printed, only whether one is set.
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "app/Compress_Zip.h"
#include "app/ExeTrailer.h"
#include "app/PasswordScrambler.h"
#include "app/PublicationLoader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/PublicationFiles.h"

namespace {

// Converts from the system ANSI code page to UTF-16 and then to UTF-8, so titles, names and URLs
// stored as ANSI print as UTF-8.
std::string Ansi(const AnsiString &S) { return plat::Utf16ToUtf8(plat::CodePageToUnicode(plat::CP_ACP, S)); }
std::string Utf8(const WideString &S) { return plat::Utf16ToUtf8(S); }
// The value is cast to unsigned before formatting, so a negative colour such as -1 is formatted as
// 4294967295 and does not get a minus sign.
std::string Hex(int32_t V) { return "0x" + plat::IntToHex(static_cast<uint32_t>(V), 8); }
const char *YesNo(bool B) { return B ? "yes" : "no"; }

// Formats other than chunked and RTF print as "rvf(N)" with their numeric value, so an unexpected
// value in the file still shows as a number.
std::string BodyFormatText(TBodyFormat F) {
  switch (F) {
  case bfChunkedRvf: return "chunked";
  case bfRtf: return "rtf";
  default: return "rvf(" + std::to_string(static_cast<int32_t>(F)) + ")";
  }
}

// "N bytes", and for a chunked body what it decodes to.
std::string BodyText(const TNoteData &N) {
  std::ostringstream o;
  // The stream is reached through a pointer, so it can be read and rewound here even though N is
  // const.
  TMemoryStream *body = N.BodyStream.get();
  o << BodyFormatText(N.BodyFormat) << " " << body->Size() << " bytes";
  if (N.BodyFormat == bfChunkedRvf && body->Size() > 0) {
    TMemoryStream decoded;
    // Decompression is tried first. When it fails, IsCompressedNoteStream tells a body that was
    // never compressed ("plain") apart from one that looks compressed but cannot be decoded.
    if (DecompressNoteStream(body, decoded)) o << " -> " << decoded.Size() << " decoded";
    else if (!IsCompressedNoteStream(body)) o << " (plain)";
    else o << " (does not decode)";
    // Decoding moved the body's read position. Rewinding leaves the stream at its start for
    // whatever reads the note after the dump.
    body->SetPosition(0);
  }
  return o.str();
}

std::string PictureText(const TNoteData &N) {
  std::ostringstream o;
  // The picture format is printed as its integer value next to the stream size.
  o << "picture " << static_cast<int32_t>(N.PictureFormat) << " " << N.PictureStream->Size() << " bytes";
  return o.str();
}

// Sections always come in this order: header, options, tree appearance, bookmarks, flags, then the
// note tree with one line per note.
void Dump(const TPublication &P, std::ostream &o) {
  o << "version " << VersionText(P.Version) << " (" << static_cast<int32_t>(P.Version) << ")\n";
  // Only whether the password string is empty is shown; its characters are never written.
  o << "file password: " << (P.FilePassword.empty() ? "none" : "set") << "\n";
  o << "first note id: " << P.FirstNoteId << "\n";
  // The splash and logo picture sizes are printed only inside the options block, so a publication
  // without options shows neither.
  if (P.HasOptions) {
    const TPublicationOptions &x = P.Options;
    o << "options:\n"
      << "  title: " << Ansi(x.Title()) << "\n"
      << "  author: " << Ansi(x.Author()) << "\n"
      << "  copyright: " << Ansi(x.Copyright()) << "\n"
      << "  logo action: " << x.LogoAction() << "\n"
      << "  url1: " << Ansi(x.Url1()) << "\n"
      << "  url2: " << Ansi(x.Url2()) << "\n"
      << "  toolbar " << YesNo(x.ShowToolbar()) << ", navigator collapsed " << YesNo(x.NavigatorCollapsed())
      << ", select/copy " << YesNo(x.AllowSelectCopy()) << ", print " << YesNo(x.AllowPrint()) << ", navigator toggle "
      << YesNo(x.AllowNavigatorToggle()) << ", search " << YesNo(x.AllowSearch()) << ", bookmarks "
      << YesNo(x.AllowBookmarks()) << ", zoom " << YesNo(x.AllowZoom()) << ", splash fade " << YesNo(x.SplashFades())
      << "\n";
    o << "splash picture: " << P.SplashPicture.size() << " bytes\n";
    o << "logo picture: " << P.LogoPicture.size() << " bytes\n";
  } else {
    o << "options: none\n";
  }
  const TTreeAppearance &t = P.TreeAppearance;
  o << "tree: font \"" << Ansi(t.FontName) << "\" size " << t.FontSize << " color " << Hex(t.FontColor)
    << " background " << Hex(t.BackgroundColor) << (t.Bold ? " bold" : "") << (t.Italic ? " italic" : "")
    << (t.Underline ? " underline" : "") << (t.StrikeOut ? " strikeout" : "") << "\n";
  // The tree background line appears only when HasTreeBackground is set; otherwise the line is
  // left out.
  if (P.HasTreeBackground) o << "tree background: " << P.TreeBackground.size() << " bytes\n";
  o << "bookmarks: " << P.Bookmarks.size() << "\n";
  for (const auto &b : P.Bookmarks)
    o << "  note " << b.NoteId() << " \"" << Ansi(b.Name()) << "\" " << (b.IsUserBookmark() ? "user" : "publication")
      << " top-row " << b.TopRow() << "\n";
  o << "flags: " << P.Flags.size() << "\n";
  for (const auto &f : P.Flags) o << "  a " << f.A << " b " << f.B << " \"" << Utf8(f.Text) << "\"\n";
  o << "notes: " << P.Notes.size() << " (rich-text " << P.RichTextCount << ", other " << P.OtherCount << ")\n";
  for (std::size_t i = 0; i < P.Notes.size(); ++i) {
    const TNoteNode &node = *P.Notes[i];
    const TNoteData &n = node.Data;
    // The indent is two spaces per depth level. For example, depth 3 gives six spaces before "-
    // level 3".
    o << std::string(static_cast<std::size_t>(node.Depth) * 2, ' ') << "- level " << node.Depth << " id " << n.NoteId
      << " type " << static_cast<int32_t>(n.NoteType) << " \"" << Utf8(n.Title) << "\" " << BodyText(n) << " page "
      << n.PageNumber;
    // A picture is described when either its stream has bytes or a format other than pfNone is
    // set, so a format with 0 bytes of data still shows.
    if (n.PictureStream->Size() > 0 || n.PictureFormat != pfNone) o << " " << PictureText(n);
    if (n.IconStream->Size() > 0) o << " icon " << n.IconStream->Size() << " bytes";
    if (!n.Password.empty()) o << " password set";
    if (n.Expanded) o << " expanded";
    // The loop index is compared with FirstNoteIndex as int32. A negative or out-of-range
    // FirstNoteIndex marks no line.
    if (static_cast<int32_t>(i) == P.FirstNoteIndex) o << " [first]";
    o << "\n";
  }
}

// Any argument other than --password-stdin is taken as the file. With several, the last one wins.
int PubDump(const fmtool::TArgs &Args) {
  std::string file;
  bool passwordFromStdin = false;
  for (const auto &a : Args) {
    if (a == "--password-stdin") passwordFromStdin = true;
    else file = a;
  }
  if (file.empty()) {
    std::cerr << "usage: fmtool pub-dump FILE [--password-stdin]\n";
    return 2;
  }
  TPublication pub;
  // The callback writes the offset to stdout before the appended publication is read, so that line
  // comes ahead of the dump. On failure the reason is already on stderr and the command returns 1.
  if (!fmtool::LoadPublicationForTool("pub-dump", file, passwordFromStdin, pub, [](const TExeTrailer &trailer) {
        fmtool::WriteStdout("appended publication at offset " + std::to_string(trailer.StartOffset) + "\n");
      }))
    return 1;
  // The whole dump is built in a string stream first and then written with a single WriteStdout
  // call.
  std::ostringstream text;
  Dump(pub, text);
  fmtool::WriteStdout(text.str());
  return 0;
}

} // namespace

FM_TOOL_COMMAND("pub-dump", "pub-dump FILE [--password-stdin]",
                "print what the publication loader reads from a publication or an e-book executable", PubDump);
