#pragma once
// Note bodies for the app tests, written by a viewer the way the reader's own note view saves
// them (text and paragraph styles included), so that a test builds only the document it needs.
#include <gtest/gtest.h>

#include <string>

#include "app/ViewerNoteView.h"
#include "platform/rtl/Streams.h"
#include "richdoc/widget/RichPane.h"

// Saves Source's document as a plain RVF body, then deletes Source's widget (a viewer made
// without a parent exists only to write the body).
inline std::string TakeViewerBody(TViewerNoteView &Source) {
  TRichPaneRVData &d = Source.Viewer().RVData();
  d.SetRVFOptions(d.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles);
  TMemoryStream s;
  EXPECT_TRUE(d.SaveRvf(s, false, nullptr, nullptr, clNone));
  delete Source.Widget();
  return s.ToString();
}
