// Registers the controls that notes embed with the class registry, so that the RVF reader can
// create them by class name.
#include "noteobjects/NoteObjectClasses.h"

#include "noteobjects/RangeBar.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "richdoc/model/CRVData.h"

void RegisterNoteObjectClasses() {
  RegisterClass(TZerbRVAnnotate::StaticClassMeta());
  RegisterClass(TZerbRVE::StaticClassMeta());
  RegisterClass(TZerbPaint::StaticClassMeta());
  RegisterClass(TZerbFlashInner::StaticClassMeta());
  RegisterClass(TCustomRangeBar::StaticClassMeta());
  // GIF and PNG pictures keep their own format in an HTML export.
  TCustomRVData::RegisterHtmlGraphicClass("TGIFImage");
  TCustomRVData::RegisterHtmlGraphicClass("TPNGObject");
}
