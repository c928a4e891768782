// fmtool rvf-objects-sample: writes the sample publication's page with note objects (an
// annotation marker, a nested document, a doodle and a Flash movie holder) as text RVF.
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

// Wraps Control in a control item that the document takes over under Name. With NewPara false, the
// item carries rifContinuesPara and stays in the paragraph of the item before it.
void AddControl(TCustomRVData &Doc, const std::string &Name, std::unique_ptr<TControl> Control, bool NewPara) {
  auto item = std::make_unique<TRVControlItemInfo>(&Doc);
  item->SetControl(std::move(Control), &Doc);
  if (!NewPara) item->ItemOptions |= rifContinuesPara;
  Doc.AddItem(Name, std::move(item));
}

void AddText(TCustomRVData &Doc, const std::string &Text, bool NewPara = true) {
  // Always text style 0 and paragraph style 0. NewPara false marks the item just appended, the
  // last one, as continuing the previous paragraph.
  Doc.AddTextRaw(Text, 0, {}, 0);
  if (!NewPara) Doc.ItemAt(Doc.ItemCount() - 1)->ItemOptions |= rifContinuesPara;
}

// A small garden scene: sky, sun, ground and a flower.
void PaintScene(TBitmap32 &B) {
  // Later tests overwrite earlier colours, so layers are painted back to front. For example, pixel
  // (70,55) is stem by range, but it lies 10 from the flower centre, so the petal colour wins.
  const int32_t w = 180, h = 110;
  B.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The sky's colour varies with y only. At y = 80, the red channel is 150 + 26 = 176 and the
      // green is 200 + 20 = 220, both within a byte.
      uint32_t c = 0xFF000000u | uint32_t(150 + y / 3) << 16 | uint32_t(200 + y / 4) << 8 | 0xF0u;
      // Below row 80 the ground's red channel is 70 plus (x*7 + y*3) mod 20, which stays between
      // 70 and 89 and gives a speckle.
      if (y > 80) c = 0xFF000000u | uint32_t(70 + (x * 7 + y * 3) % 20) << 16 | 0x9A3Cu;
      const double sun = std::hypot(x - 145.0, y - 26.0);
      if (sun < 18) c = 0xFFFFD23Cu;
      if (x >= 68 && x <= 71 && y >= 52 && y <= 88) c = 0xFF2E8B2Eu; // stem
      const double petals = std::hypot(x - 70.0, y - 45.0);
      if (petals < 16) c = 0xFFE0508Cu;
      if (petals < 6) c = 0xFFFFE066u;
      B.SetPixel(x, y, c);
    }
}

int ObjectsSample(const fmtool::TArgs &Args) {
  if (Args.size() != 1) {
    std::cerr << "usage: fmtool rvf-objects-sample OUT\n";
    return 2;
  }
  RegisterNoteObjectClasses();
  TRVStyle style;
  TRVRootData doc(&style);
  // rvfoSaveControlsBody keeps each control's contents in the file. Clearing rvfoSaveBinary gives
  // text RVF.
  doc.SetRVFOptions(static_cast<TRVFOptions>((doc.GetRVFOptions() | rvfoSaveControlsBody) & ~rvfoSaveBinary));

  AddText(doc, "Notes can hold small objects of their own. Rest the pointer on the marker at the end of this "
               "line, or click it to open the note behind it: ");
  auto marker = std::make_unique<TZerbRVAnnotate>();
  marker->SetTitleCaption("Watering");
  marker->ImageIndexOpen = 0;
  marker->SetHeight(16);
  marker->LastWidth = 320;
  marker->LastHeight = 180;
  TRVRootData &pop = marker->Popup->Editor.Document();
  pop.AddTextRaw("Water in the morning, at the foot of the plants, and rather deeply once a week than a little "
                 "every day. Leaves that stay wet overnight invite mildew.",
                 0, {}, 0);
  marker->Popup->Editor.Changed();
  // Added with NewPara false, so the marker ends the line of the text before it, as that text
  // says.
  AddControl(doc, "watering", std::move(marker), false);

  AddText(doc, "A box with a document of its own (it scrolls on its own):");
  auto nested = std::make_unique<TZerbRVE>();
  nested->SetWidth(320);
  nested->SetHeight(90);
  // Each line is added with paragraph style 0 as its own paragraph of the nested document, five in
  // all.
  for (const char *line :
       {"Sowing calendar", "March: peas, radish and spinach under cover.",
        "April: lettuce, carrots and onions outside.", "May: beans and courgettes after the last frost.",
        "June: a second sowing of lettuce and radish."})
    nested->Document().AddTextRaw(line, 0, {}, 0);
  nested->Doc().Changed();
  AddControl(doc, "calendar", std::move(nested), true);

  AddText(doc, "A doodle (drag it to see the rest of the picture):");
  auto doodle = std::make_unique<TZerbPaint>();
  doodle->SetWidth(150);
  doodle->SetHeight(90);
  // The bitmap is 180 x 110 while the doodle shows 150 x 90, so part of the picture lies outside
  // the control.
  PaintScene(doodle->Bitmap());
  AddControl(doc, "sketch", std::move(doodle), true);

  AddText(doc, "A movie holder (movies are kept but not played):");
  auto flash = std::make_unique<TZerbFlashInner>();
  flash->SetWidth(240);
  flash->SetHeight(48);
  // 4 header bytes followed by 2044 zero bytes, 2048 bytes in all.
  flash->MovieStream.WriteBytes(std::string("FWS\x06") + std::string(2044, '\0'));
  AddControl(doc, "movie", std::move(flash), true);
  AddText(doc, "That is all the objects a note can hold.");

  // Returns 2 on wrong usage, 1 when writing fails, and 0 once the file is written.
  return WriteDocument(doc, Args[0]) ? 0 : 1;
}

} // namespace

FM_TOOL_COMMAND("rvf-objects-sample", "rvf-objects-sample OUT", "write the sample page with note objects as RVF",
                ObjectsSample);
