#pragma once
// The range bar as a control that documents may embed: registered for component streaming so
// that an RVF document naming it can be read. It keeps the bar's stored settings; it has no
// window of its own here (the note map and the themed controls draw their own bars).
#include <cstdint>

#include "richdoc/model/RVItem.h"

enum TRangeBarStreamKind : uint8_t { rbkHorizontal, rbkVertical };
enum TRangeBarStyle : uint8_t { rbsDefault, rbsMac };

class TCustomRangeBar : public TControl {
public:
  explicit TCustomRangeBar(TPersistent * = nullptr) {}
  FM_CLASS_META

  TRangeBarStreamKind Kind = rbkHorizontal;
  TRangeBarStyle Style = rbsDefault;
  int32_t Range = 0;  // the full extent
  int32_t Window = 0; // the visible extent; 0: the bar's own length
  float Position = 0; // clamped to 0 .. max(Range - visible extent, 0) by the bar that shows it
  uint16_t Increment = 8;
};
