#pragma once
// Builds the process-wide scheme from a base colour for one test and restores it after.
#include "controls/ColorScheme.h"

struct TSchemeScope {
  explicit TSchemeScope(TColor Base) : Saved(ColorScheme()) { BuildColorScheme(Base); }
  ~TSchemeScope() { ColorScheme() = Saved; }
  TSchemeScope(const TSchemeScope &) = delete;
  TSchemeScope &operator=(const TSchemeScope &) = delete;
  TColorScheme Saved;
};
