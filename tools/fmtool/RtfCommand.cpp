// fmtool rtf-text: RTF imported into a document, printed as plain text. fmtool rtf-to-rvf:
// RTF imported and saved as RVF. fmtool rvf-to-rtf: an RVF document written as RTF.
#include <iostream>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/rtf/RVRTFErrors.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVTable.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

struct TRtfDoc {
  TRVStyle Style;
  TRVRootData Doc{&Style};
  TRVRTFReaderProperties Props;
  int Result = 0;
};

// False, with the file and the reason on stderr, when the file cannot be read or the import
// reports damage that cut the text. A result that leaves the rest of the text read (a dropped
// value, a picture that cannot be read) is named on stderr and sets Faulty; the document is
// then the text read, as the viewer shows it.
bool ImportFile(const std::string &Path, TRtfDoc &D, const char *Cmd, bool &Faulty) {
  Faulty = false;
  std::string bytes;
  try {
    bytes = plat::ReadFileBytes(Path);
  } catch (const std::exception &e) {
    std::cerr << "fmtool " << Cmd << ": cannot read " << Path << ": " << e.what() << "\n";
    return false;
  }
  D.Style.SetName("RVStyle1");
  D.Props.PixelsPerInch = 96;
  D.Props.TextStyleMode = rvrsAddIfNeeded;
  D.Props.ParaStyleMode = rvrsAddIfNeeded;
  D.Props.UnicodeMode = rvruOnlyUnicode;
  D.Doc.RTFReadProperties = &D.Props;
  TReadOnlyMemoryStream s(bytes);
  D.Result = D.Doc.ImportRtf(s);
  if (D.Result == rtf_ec_OK) return true;
  if (!RtfResultCutsTheText(D.Result)) {
    std::cerr << "fmtool " << Cmd << ": " << Path << ": " << RtfErrorReason(D.Result)
              << " The rest of the text was read.\n";
    Faulty = true;
    return true;
  }
  std::cerr << "fmtool " << Cmd << ": cannot import " << Path << ": " << RtfErrorReason(D.Result) << "\n";
  return false;
}

// The document's text: paragraphs ended by LF, line breaks as LF, a table as its cells' texts
// in reading order (each cell ending its last line), other items as their plain-text export.
std::u16string TextOf(TCustomRVData &D) {
  std::u16string out;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomRVItemInfo *it = D.ItemAt(i);
    if (i > 0 && !it->IsContinuation()) out += u'\n';
    if (it->IsText()) out += D.GetItemTextW(i);
    else if (it->StyleNo == StyleNoTab) out += u'\t';
    else if (it->StyleNo == StyleNoTable) {
      std::u16string cells;
      static_cast<TRVTableItemInfo *>(it)->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
        cells += TextOf(Cell);
        cells += u'\n';
      });
      if (!cells.empty()) cells.pop_back(); // the table's own paragraph end follows
      out += cells;
    } else out += plat::LEBytesToUtf16(it->SaveText(&D, i, 80, true));
  }
  return out;
}
std::string DocumentText(TCustomRVData &D) {
  std::u16string out = TextOf(D);
  if (D.ItemCount() > 0) out += u'\n';
  return plat::Utf16ToUtf8(out);
}

int RunRtfText(const fmtool::TArgs &Args) {
  if (Args.size() != 1) {
    std::cerr << "usage: fmtool rtf-text FILE\n";
    return 2;
  }
  TRtfDoc d;
  bool faulty = false;
  if (!ImportFile(Args[0], d, "rtf-text", faulty)) return 1;
  fmtool::WriteStdout(DocumentText(d.Doc));
  return faulty ? 1 : 0;
}

int RunRtfToRvf(const fmtool::TArgs &Args) {
  if (Args.size() != 2) {
    std::cerr << "usage: fmtool rtf-to-rvf IN OUT\n";
    return 2;
  }
  TRtfDoc d;
  bool faulty = false;
  if (!ImportFile(Args[0], d, "rtf-to-rvf", faulty)) return 1;
  d.Doc.SetRVFOptions(d.Doc.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles);
  try {
    // Built in memory and written atomically: a failed write keeps the old file.
    TMemoryStream out;
    if (!d.Doc.SaveRvf(out, false, nullptr, nullptr, clNone)) {
      std::cerr << "fmtool rtf-to-rvf: cannot write " << Args[1] << "\n";
      return 1;
    }
    plat::WriteFileAtomically(Args[1], out.View());
  } catch (const std::exception &e) {
    std::cerr << "fmtool rtf-to-rvf: cannot write " << Args[1] << ": " << e.what() << "\n";
    return 1;
  }
  return faulty ? 1 : 0;
}

int RunRvfToRtf(fmtool::TArgs Args) {
  const bool stringTags = TakeFlag(Args, "--string-tags");
  if (Args.size() != 2) {
    std::cerr << "usage: fmtool rvf-to-rtf [--string-tags] IN OUT\n";
    return 2;
  }
  RegisterDocumentClasses(); // notes embed tables and the note-object controls
  TRVStyle style;
  TRVRootData doc(&style);
  style.SetName("RVStyle1");
  if (stringTags) doc.SetOptions(doc.GetOptions() | rvoTagsArePChars);
  bool ok = false;
  try {
    const std::string bytes = plat::ReadFileBytes(Args[0]);
    TReadOnlyMemoryStream in(bytes);
    TColor color = clNone;
    ok = doc.LoadRvf(in, color, nullptr, nullptr);
  } catch (const std::exception &e) {
    std::cerr << "fmtool rvf-to-rtf: cannot read " << Args[0] << ": " << e.what() << "\n";
    return 1;
  }
  try {
    TMemoryStream out;
    if (!SaveRtfToStream(doc, out)) {
      std::cerr << "fmtool rvf-to-rtf: cannot write " << Args[1] << "\n";
      return 1;
    }
    plat::WriteFileAtomically(Args[1], out.View());
  } catch (const std::exception &e) {
    std::cerr << "fmtool rvf-to-rtf: cannot write " << Args[1] << ": " << e.what() << "\n";
    return 1;
  }
  if (!ok) {
    std::cerr << "fmtool rvf-to-rtf: the document could not be read completely"
              << (stringTags ? "" : " (a note body needs --string-tags)") << "\n";
    return 1;
  }
  // Objects that have no RTF form are not in the copy: that is not a complete conversion.
  if (const int32_t lost = CountItemsWithoutRtf(doc); lost > 0) {
    std::cerr << "fmtool rvf-to-rtf: " << Args[1] << " leaves out " << lost
              << (lost == 1 ? " object that has" : " objects that have") << " no RTF form\n";
    return 1;
  }
  return 0;
}

} // namespace

FM_TOOL_COMMAND("rtf-text", "rtf-text FILE", "import an RTF file and print its plain text (UTF-8)", RunRtfText);
FM_TOOL_COMMAND("rtf-to-rvf", "rtf-to-rvf IN OUT", "import an RTF file and save it as RVF", RunRtfToRvf);
FM_TOOL_COMMAND("rvf-to-rtf", "rvf-to-rtf [--string-tags] IN OUT", "write an RVF document as RTF", RunRvfToRtf);
