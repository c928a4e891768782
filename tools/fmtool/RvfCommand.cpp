// fmtool rvf-dump, rvf-text, rvf-resave: RVF documents loaded into a standalone document
// with a fresh style sheet and the viewer's default options.
#include <iostream>
#include <sstream>

#include "noteobjects/NoteObjectClasses.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/view/RVWordEnum.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

// Doc is built with a pointer to Style, so Style must be declared first to be constructed first.
// For RTF input Doc keeps a pointer to RtfProps, which therefore lives exactly as long as the
// document. Ok records whether the load completed.
struct TLoaded {
  TRVStyle Style;
  TRVRootData Doc{&Style};
  TRVRTFReaderProperties RtfProps;
  bool Ok = false;
};

// "--string-tags": the document option under which item tags are strings (the reader's note
// bodies keep link targets in tags).
bool TakeStringTags(fmtool::TArgs &Args) { return TakeFlag(Args, "--string-tags"); }
// "--rtf": the input is RTF whatever it starts with.
bool TakeRtf(fmtool::TArgs &Args) { return TakeFlag(Args, "--rtf"); }

// Loads FILE; false (with a message) when the file cannot be read.
bool LoadFile(const std::string &Command, const std::string &Path, bool StringTags, TLoaded &L, bool Rtf = false) {
  // False only when the file cannot be read. A document that loads only partly still returns true
  // with Ok false, so callers print what was read and then report the failure.
  std::string bytes;
  try {
    bytes = plat::ReadFileBytes(Path);
  } catch (const std::exception &e) {
    std::cerr << "fmtool " << Command << ": " << e.what() << "\n";
    return false;
  }
  // Registered before loading, so items of those classes in the file can be created rather than
  // skipped.
  RegisterDocumentClasses(); // notes embed tables and the note-object controls
  L.Style.SetName("RVStyle1");
  // The option is set before loading so the loader already sees it when it reads item tags.
  if (StringTags) L.Doc.SetOptions(L.Doc.GetOptions() | rvoTagsArePChars);
  TReadOnlyMemoryStream s(bytes);
  // RTF is chosen by --rtf or by content that starts with "{\rtf"; anything else is read as RVF.
  if (Rtf || bytes.starts_with("{\\rtf")) {
    // RTF input: styles matched or added as the document needs them.
    L.RtfProps.PixelsPerInch = 96;
    L.RtfProps.TextStyleMode = rvrsAddIfNeeded;
    L.RtfProps.ParaStyleMode = rvrsAddIfNeeded;
    L.RtfProps.UnicodeMode = rvruOnlyUnicode;
    L.Doc.RTFReadProperties = &L.RtfProps;
    // Only a zero import result sets Ok. Any nonzero result, including one that left most of the
    // text read, marks the load incomplete.
    L.Ok = L.Doc.ImportRtf(s) == 0;
    return true;
  }
  // LoadRvf fills in the document's background colour here, but the value is not used afterwards.
  TColor color = clNone;
  L.Ok = L.Doc.LoadRvf(s, color, nullptr, nullptr);
  return true;
}

// Uppercase hex with no prefix and no padding; for example, 255 gives "FF".
std::string Hex(uint32_t V) {
  std::ostringstream o;
  o << std::hex << std::uppercase << V;
  return o.str();
}

// Quote and backslash get a backslash in front, and CR, LF and NUL become \r, \n and \0. All other
// bytes, UTF-8 sequences included, pass through unchanged. For example, a"b followed by LF gives
// "a\"b\n".
std::string Quoted(const std::string &Utf8) {
  std::string r = "\"";
  for (char c : Utf8) {
    if (c == '"' || c == '\\') r.push_back('\\');
    if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\0') r += "\\0";
    else r.push_back(c);
  }
  return r + "\"";
}

// With string tags, a null string prints as nil, so it is not confused with "" for an empty
// string.
std::string TagText(const TRVTag &Tag, bool StringTags) {
  if (StringTags) return Tag.Str ? Quoted(*Tag.Str) : "nil";
  return std::to_string(Tag.Int);
}

// Each of the low eight bits of W names one warning, listed in bit order; higher bits are ignored.
// For example, W = 5 gives "unknown picture class, bad style number".
std::string WarningsText(TRVFWarnings W) {
  static const char *const names[] = {"unknown picture class",     "unknown control",
                                      "bad style number",          "bad image index",
                                      "text converted to Unicode", "text converted from Unicode",
                                      "picture replaced",          "style-block error"};
  std::string r;
  for (int b = 0; b < 8; ++b)
    if (W & (1u << b)) r += std::string(r.empty() ? "" : ", ") + names[b];
  return r;
}

// Each line is the item index, an optional checkpoint, the item kind with its own fields, and the
// common para, flags (hex) and tag fields.
std::string ItemLine(TCustomRVData &D, int32_t I) {
  TCustomRVItemInfo *it = D.ItemAt(I);
  std::string line = std::to_string(I);
  if (it->Checkpoint)
    line += " checkpoint=" + Quoted(it->Checkpoint->Name) + (it->Checkpoint->RaiseEvent ? " raise" : "") +
            (it->Checkpoint->PersistFlag ? " persist" : "");
  // Whether tags print as strings follows the document's own option, which --string-tags set
  // before loading.
  const bool stringTags = D.TagsArePChars();
  const std::string common =
      " para=" + std::to_string(it->ParaNo) + " flags=" + Hex(it->ItemOptions) + " tag=" + TagText(it->Tag, stringTags);
  const std::string text = plat::Utf16ToUtf8(D.GetItemTextW(I));
  // Special item kinds are matched by their StyleNo values. Anything not listed falls through to
  // the text or generic line below.
  switch (it->StyleNo) {
  case StyleNoBreak: {
    auto *b = static_cast<TRVBreakItemInfo *>(it);
    return line + " break" + common + " color=" + std::to_string(b->Color) + " style=" + std::to_string(b->Style) +
           " width=" + std::to_string(b->LineWidth);
  }
  case StyleNoTab: return line + " tab" + common + " textstyle=" + std::to_string(it->GetAssociatedTextStyleNo());
  case StyleNoListMarker: {
    auto *m = static_cast<TRVMarkerItemInfo *>(it);
    return line + " marker" + common + " list=" + std::to_string(m->ListNo) + " level=" + std::to_string(m->Level) +
           " counter=" + std::to_string(m->Counter) + " text=" + Quoted(m->MarkerText);
  }
  case StyleNoPicture:
  case StyleNoHotPicture: {
    auto *g = static_cast<TRVGraphicItemInfo *>(it);
    return line + (it->StyleNo == StyleNoPicture ? " picture" : " hotpicture") + common + " name=" + Quoted(text) +
           " class=" + (g->Image ? g->Image->ClassName() : std::string("none")) +
           " size=" + std::to_string(g->GetImageWidth(nullptr)) + "x" + std::to_string(g->GetImageHeight(nullptr));
  }
  case StyleNoBullet:
  case StyleNoHotspot: {
    auto *b = static_cast<TRVBulletItemInfo *>(it);
    return line + (it->StyleNo == StyleNoBullet ? " bullet" : " hotspot") + common + " name=" + Quoted(text) +
           " image=" + std::to_string(b->ImageIndex);
  }
  case StyleNoControl: {
    auto *c = static_cast<TRVControlItemInfo *>(it);
    return line + " control" + common + " name=" + Quoted(text) +
           " class=" + (c->Control ? c->Control->ClassName() : std::string("none"));
  }
  default: break;
  }
  // For a text item, StyleNo is its text style index. The hint is printed only when it is not
  // empty.
  if (it->IsText())
    return line + " style=" + std::to_string(it->StyleNo) + common + " text=" + Quoted(text) +
           (it->Hint.empty() ? "" : " hint=" + Quoted(it->Hint));
  // Any remaining non-text kind prints its numeric StyleNo and its item text as the name.
  return line + " kind=" + std::to_string(it->StyleNo) + common + " name=" + Quoted(text);
}

// clNone prints "none" so an unset colour is not mistaken for a real hex colour.
std::string ColorText(TColor C) { return C == clNone ? std::string("none") : Hex(static_cast<uint32_t>(C)); }

// The items of D, one a line, with tables shown as their grids: a line per cell (position,
// spans, the properties that are not at their defaults) and the cell's items below it.
void DumpItems(TCustomRVData &D, const std::string &Indent, std::string &Out) {
  // Indexed directly by the row and cell vertical-alignment values.
  static const char *const valigns[] = {"top", "middle", "bottom", "default"};
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    // Non-table items each get an ItemLine. A table gets its own header line, then one line per
    // row, and then each cell with its items.
    auto *t = dynamic_cast<TRVTableItemInfo *>(D.ItemAt(i));
    if (!t) {
      Out += Indent + ItemLine(D, i) + "\n";
      continue;
    }
    Out += Indent + std::to_string(i) + " table para=" + std::to_string(t->ParaNo) +
           " rows=" + std::to_string(t->RowCount()) + " cols=" + std::to_string(t->ColCount()) +
           " color=" + ColorText(t->Color) + " border=" + std::to_string(t->BorderWidth) +
           " cellborder=" + std::to_string(t->CellBorderWidth) + " padding=" + std::to_string(t->CellPadding) +
           " bestwidth=" + std::to_string(t->BestWidth) + "\n";
    for (int32_t r = 0; r < t->RowCount(); ++r) {
      const TRVTableRow &row = t->RowList.GetRow(r);
      Out += Indent + "  row " + std::to_string(r) +
             (row.RowVAlign != rvcTop ? std::string(" valign=") + valigns[row.RowVAlign] : "") + "\n";
      for (int32_t c = 0; c < row.Count(); ++c) {
        TRVTableCellData *cell = row.Cell(c);
        // Grid positions without a cell object get no line.
        if (!cell) continue;
        Out += Indent + "    cell " + std::to_string(r) + "," + std::to_string(c) +
               " span=" + std::to_string(cell->RowSpan) + "x" + std::to_string(cell->ColSpan);
        // Each cell property is printed only when it differs from its default (clNone,
        // rvcVDefault, zero) or, for the background image, when one is set.
        if (cell->Color != clNone) Out += " color=" + ColorText(cell->Color);
        if (cell->VAlign != rvcVDefault) Out += std::string(" valign=") + valigns[cell->VAlign];
        if (cell->BestWidth != 0) Out += " bestwidth=" + std::to_string(cell->BestWidth);
        if (cell->BestHeight != 0) Out += " bestheight=" + std::to_string(cell->BestHeight);
        if (cell->GetBackgroundImage()) Out += " background=" + cell->GetBackgroundImage()->ClassName();
        Out += "\n";
        // Recursion adds six spaces of indent per level, so tables inside cells nest visibly
        // deeper.
        DumpItems(*cell, Indent + "      ", Out);
      }
    }
  }
}

int RvfDump(const fmtool::TArgs &AllArgs) {
  // Works on a copy of the arguments so the flags can be removed before the file argument is
  // counted.
  fmtool::TArgs Args = AllArgs;
  const bool stringTags = TakeStringTags(Args);
  const bool rtf = TakeRtf(Args);
  if (Args.size() != 1) {
    std::cerr << "usage: fmtool rvf-dump [--string-tags] [--rtf] FILE\n";
    return 2;
  }
  TLoaded l;
  if (!LoadFile("rvf-dump", Args[0], stringTags, l, rtf)) return 1;
  std::string out;
  // Lists the style sheet as it stands after loading, so for RTF input it includes the styles the
  // import added.
  TFontInfos &texts = *l.Style.TextStyles();
  for (int32_t i = 0; i < texts.Count(); ++i) {
    const TFontInfo &f = *texts.Items(i);
    out += "text style " + std::to_string(i) + " " + Quoted(f.StyleName()) + " font=" + Quoted(f.FontName) +
           " size=" + std::to_string(f.Size) + " charset=" + std::to_string(f.Charset) + (f.Unicode ? " unicode" : "") +
           "\n";
  }
  TParaInfos &paras = *l.Style.ParaStyles();
  for (int32_t i = 0; i < paras.Count(); ++i)
    out += "para style " + std::to_string(i) + " " + Quoted(paras.Items(i)->StyleName()) + "\n";
  TRVListInfos &lists = *l.Style.ListStyles();
  for (int32_t i = 0; i < lists.Count(); ++i)
    out += "list style " + std::to_string(i) + " " + Quoted(lists.Items(i)->StyleName()) +
           " levels=" + std::to_string(lists.Items(i)->Levels().Count()) + "\n";
  // Document properties are listed only when the document has a property list.
  if (TStringList *props = l.Doc.GetDocProperties())
    for (int i = 0; i < props->Count(); ++i) out += "property " + Quoted(props->Strings(i)) + "\n";
  DumpItems(l.Doc, "", out);
  // A checkpoint still pending at the end of the document, attached to no item, is printed after
  // all items.
  if (l.Doc.PendingCP) out += "end checkpoint=" + Quoted(l.Doc.PendingCP->Name) + "\n";
  // The dump is written before warnings and the completeness check, so a partly read document is
  // still shown; the command then exits 1.
  fmtool::WriteStdout(out);
  if (const TRVFWarnings w = l.Doc.GetRvfWarnings()) std::cerr << "warnings: " << WarningsText(w) << "\n";
  if (!l.Ok) {
    std::cerr << "fmtool rvf-dump: \"" << Args[0] << "\": the document could not be read completely\n";
    return 1;
  }
  return 0;
}

// The document's words in reading order, one a line, in UTF-8.
class TWordPrinter : public TRVWordEnumerator {
public:
  std::string Out;
  // Converts the current word from its item's text-style code page to UTF-8. Returning true lets
  // the enumeration go on to the next word.
  bool ProcessWord() override {
    const TRVCodePage cp = CurrentRVData->StyleCodePage(CurrentRVData->ItemStyleNo(CurrentItemNo));
    Out += plat::Utf16ToUtf8(RawToWide(AnsiToRawUnicode(cp, CurrentWord))) + "\n";
    return true;
  }
};

// Presents the loaded document as the top document for the word enumerator. It holds a reference,
// so it must not outlive the TLoaded it was built from.
class TDocumentWords : public TRVWordEnumEditor {
public:
  explicit TDocumentWords(TCustomRVData &D) : Doc(D) {}
  TCustomRVData &Doc;
  TCustomRVData &TopDocument() override { return Doc; }
};

int RvfText(const fmtool::TArgs &AllArgs) {
  fmtool::TArgs Args = AllArgs;
  const bool stringTags = TakeStringTags(Args);
  const bool words = TakeFlag(Args, "--words");
  if (Args.size() != 1) {
    std::cerr << "usage: fmtool rvf-text [--string-tags] [--words] FILE\n";
    return 2;
  }
  TLoaded l;
  if (!LoadFile("rvf-text", Args[0], stringTags, l)) return 1;
  if (words) {
    TWordPrinter printer;
    TDocumentWords editor(l.Doc);
    // The words are gathered into printer.Out and written to stdout in one call.
    printer.Run(editor, true);
    fmtool::WriteStdout(printer.Out);
    if (!l.Ok) {
      std::cerr << "fmtool rvf-text: \"" << Args[0] << "\": the document could not be read completely\n";
      return 1;
    }
    return 0;
  }
  TMemoryStream s;
  // Plain text with line width 80, written as UTF-16LE bytes, which are decoded, converted to
  // UTF-8 and given a final newline.
  l.Doc.WritePlainText("", s, 80, false, false, true, false);
  fmtool::WriteStdout(plat::Utf16ToUtf8(plat::LEBytesToUtf16(s.View())) + "\n");
  if (!l.Ok) {
    std::cerr << "fmtool rvf-text: \"" << Args[0] << "\": the document could not be read completely\n";
    return 1;
  }
  return 0;
}

int RvfResave(const fmtool::TArgs &AllArgs) {
  fmtool::TArgs Args = AllArgs;
  const bool stringTags = TakeStringTags(Args);
  // Takes IN and OUT plus an optional third argument, which must be exactly --binary or --text;
  // the format flag must come last.
  if (Args.size() < 2 || Args.size() > 3 || (Args.size() == 3 && Args[2] != "--binary" && Args[2] != "--text")) {
    std::cerr << "usage: fmtool rvf-resave [--string-tags] IN OUT [--binary|--text]\n";
    return 2;
  }
  TLoaded l;
  if (!LoadFile("rvf-resave", Args[0], stringTags, l)) return 1;
  // Unlike rvf-dump and rvf-text, this refuses a partly read document, so an incomplete copy is
  // never written.
  if (!l.Ok) {
    std::cerr << "fmtool rvf-resave: cannot read \"" << Args[0] << "\" as RVF\n";
    return 1;
  }
  // Text and paragraph styles are always saved with the document. Binary is the default, and only
  // --text clears rvfoSaveBinary.
  TRVFOptions opts = l.Doc.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles;
  if (Args.size() == 3 && Args[2] == "--text") opts &= static_cast<TRVFOptions>(~rvfoSaveBinary);
  else opts |= rvfoSaveBinary;
  l.Doc.SetRVFOptions(opts);
  TMemoryStream s;
  if (!l.Doc.SaveRvf(s, false, nullptr, nullptr, clNone)) {
    std::cerr << "fmtool rvf-resave: cannot write the document\n";
    return 1;
  }
  // The file is written only after SaveRvf has succeeded in memory, so a failed save leaves the
  // output path untouched.
  plat::WriteFileAtomically(Args[1], s.View());
  return 0;
}

} // namespace

FM_TOOL_COMMAND("rvf-dump", "rvf-dump [--string-tags] [--rtf] FILE",
                "print the styles and items of an RVF (or RTF) document", RvfDump);
FM_TOOL_COMMAND("rvf-text", "rvf-text [--string-tags] [--words] FILE",
                "print the plain text of an RVF document (UTF-8), or its words one a line", RvfText);
FM_TOOL_COMMAND("rvf-resave", "rvf-resave [--string-tags] IN OUT [--binary|--text]",
                "load an RVF document and save it again", RvfResave);
