// The range bar registered for component streaming: a document embedding one is written and
// read back with its settings; without the registration the class is unknown.
#include <gtest/gtest.h>

#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/RangeBar.h"
#include "platform/rtl/Streams.h"
#include "platform/vclstream/Classes.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

namespace {

// Only after RegisterNoteObjectClasses does GetClass know the class name. rvfoSaveControlsBody
// stores the bar's own settings, and a fractional Position checks that floats survive the round
// trip.
TEST(RangeBarStream, ADocumentEmbeddingARangeBarReadsBack) {
  RegisterNoteObjectClasses();
  ASSERT_NE(GetClass("TCustomRangeBar"), nullptr);
  std::string bytes;
  {
    TRVStyle style;
    TRVRootData d(&style);
    d.SetRVFOptions(rvfoSaveControlsBody | rvfoSaveTextStyles | rvfoSaveParaStyles);
    auto bar = std::make_unique<TCustomRangeBar>();
    bar->Kind = rbkVertical;
    bar->Style = rbsMac;
    bar->Range = 1000;
    bar->Window = 200;
    bar->Position = 300.5f;
    bar->Increment = 16;
    auto item = std::make_unique<TRVControlItemInfo>(&d);
    item->SetControl(std::move(bar), &d);
    d.AddItem("bar", std::move(item));
    TMemoryStream s;
    ASSERT_TRUE(d.SaveRvf(s, false, nullptr, nullptr, clNone));
    bytes = s.ToString();
  }
  // The class name is written into the stream; loading looks it up to create the control.
  EXPECT_NE(bytes.find("TCustomRangeBar"), std::string::npos);
  TRVStyle style;
  TRVRootData d(&style);
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  ASSERT_TRUE(d.LoadRvf(s, color, nullptr, nullptr));
  ASSERT_EQ(d.ItemCount(), 1);
  // ItemAt yields the base item, so it is cast to the control item and the owned control is
  // checked with dynamic_cast.
  auto *bar = dynamic_cast<TCustomRangeBar *>(static_cast<TRVControlItemInfo *>(d.ItemAt(0))->Control.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Kind, rbkVertical);
  EXPECT_EQ(bar->Style, rbsMac);
  EXPECT_EQ(bar->Range, 1000);
  EXPECT_EQ(bar->Window, 200);
  EXPECT_FLOAT_EQ(bar->Position, 300.5f);
  EXPECT_EQ(bar->Increment, 16);
}

} // namespace
