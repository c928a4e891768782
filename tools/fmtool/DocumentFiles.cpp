// Reading a note document (RVF or RTF) for the commands that lay out, paint or print it.
#include "tools/fmtool/DocumentFiles.h"

#include <iostream>

#include "app/NoteBody.h"
#include "noteobjects/NoteObjectClasses.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"

void RegisterDocumentClasses() {
  RegisterTableClasses();
  RegisterNoteObjectClasses();
}

bool TakeFlag(fmtool::TArgs &Args, const std::string &Flag) {
  const auto n = Args.size();
  std::erase(Args, Flag);
  return Args.size() != n;
}

int32_t CountItemsWithoutRtf(TCustomRVData &D) {
  int32_t n = 0;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomRVItemInfo *item = D.ItemAt(i);
    if (auto *table = dynamic_cast<TRVTableItemInfo *>(item)) {
      table->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) { n += CountItemsWithoutRtf(Cell); });
    } else if (auto *control = dynamic_cast<TRVControlItemInfo *>(item); control && control->Control) {
      std::string rtf;
      D.FireSaveComponentToFile(D, control->Control.get(), 2, false, rtf);
      if (rtf.empty()) ++n;
    }
  }
  return n;
}

// Reads the document into D; false with the reason on stderr.
bool LoadNoteDocument(const std::string &Path, TCustomRVData &D, TColor *Color, TRVBackground *Background) {
  RegisterDocumentClasses(); // notes embed tables and the note-object controls
  std::string bytes;
  try {
    bytes = plat::ReadFileBytes(Path);
  } catch (const std::exception &e) {
    std::cerr << "cannot read " << Path << ": " << e.what() << "\n";
    return false;
  }
  TReadOnlyMemoryStream s(bytes);
  if (bytes.starts_with("{\\rtf")) {
    // An RTF note body, imported with the settings the reader reads note bodies with.
    TRVRTFReaderProperties props;
    SetNoteBodyRtfProperties(props);
    const int32_t n = D.ItemCount();
    const TRVRTFErrorCode result = props.ImportToDocument(s, D);
    D.NormalizeRange(n - 1, D.ItemCount() - 1);
    if (result != rtf_ec_OK) std::cerr << "RTF import of " << Path << " ended with code " << int(result) << "\n";
    return true;
  }
  // Read as the reader reads note bodies: link targets are string tags.
  D.SetOptions(D.GetOptions() | rvoTagsArePChars);
  TColor color = clNone;
  bool ok = false;
  try {
    ok = D.LoadRvf(s, color, Background, nullptr);
    if (Color) *Color = color;
  } catch (const std::exception &e) {
    std::cerr << "cannot read " << Path << " as RVF: " << e.what() << "\n";
    return false;
  }
  if (!ok) {
    std::cerr << "cannot read " << Path << " as RVF\n";
    return false;
  }
  return true;
}

bool WriteDocument(TCustomRVData &D, const std::string &Path) {
  TMemoryStream out;
  if (!D.SaveRvf(out, false, nullptr, nullptr, clNone)) {
    std::cerr << "the page could not be written\n";
    return false;
  }
  try {
    plat::WriteFileAtomically(Path, out.View());
  } catch (const std::exception &e) {
    std::cerr << "cannot write " << Path << ": " << e.what() << "\n";
    return false;
  }
  return true;
}

std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QGuiApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps the argument count and vector for the application's lifetime.
  static int argc = 1;
  static char name[] = "fmtool";
  static char *argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}
