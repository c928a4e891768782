#include "noteobjects/NoteObjectClasses.h"

#include "noteobjects/RangeBar.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"

void RegisterNoteObjectClasses() {
  RegisterClass(TZerbRVAnnotate::StaticClassMeta());
  RegisterClass(TZerbRVE::StaticClassMeta());
  RegisterClass(TZerbPaint::StaticClassMeta());
  RegisterClass(TZerbFlashInner::StaticClassMeta());
  RegisterClass(TCustomRangeBar::StaticClassMeta());
}
