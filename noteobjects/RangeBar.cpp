// The range bar's class entry for component streaming, so that a document naming it can be read.
#include "noteobjects/RangeBar.h"

const TClassMeta &TCustomRangeBar::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TCustomRangeBar>("TCustomRangeBar", TControl::StaticClassMeta())
                                  .Enum("Kind", Field(&TCustomRangeBar::Kind), {"sbHorizontal", "sbVertical"}, 0)
                                  .Enum("Style", Field(&TCustomRangeBar::Style), {"rbsDefault", "rbsMac"}, 0)
                                  .Integer("Range", Field(&TCustomRangeBar::Range), 0)
                                  .Integer("Window", Field(&TCustomRangeBar::Window), 0)
                                  .Float("Position", Field(&TCustomRangeBar::Position), TFloatType::Single, 0.0L)
                                  .Integer("Increment", Field(&TCustomRangeBar::Increment), 8)
                                  .Build();
  return M;
}
