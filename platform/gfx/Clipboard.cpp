// The clipboard the application installed, or none: without one, copying places nothing.
#include "platform/gfx/Clipboard.h"

namespace {
TClipboard *GClipboard = nullptr;
}

TClipboard *plat::Clipboard() { return GClipboard; }
void plat::SetClipboard(TClipboard *Value) { GClipboard = Value; }
