#pragma once
// The system code page of a test, given back when the test ends, also when an assertion ends it
// early (a page left behind would change every later test of the program).
#include "platform/rtl/CodePage.h"

struct TSystemPage {
  int Before = plat::SystemCodePage();
  explicit TSystemPage(int Page) { plat::SetSystemCodePage(Page); }
  ~TSystemPage() { plat::SetSystemCodePage(Before); }
  TSystemPage(const TSystemPage &) = delete;
  TSystemPage &operator=(const TSystemPage &) = delete;
};
