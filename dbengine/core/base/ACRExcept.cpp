// The engine's error class: every message ends with " - Native error: " and the code of the
// place that raised it.
#include "dbengine/core/base/ACRExcept.h"

#include <cstdio>

namespace {
std::string CodeText(int32_t Code, bool ZeroFilled) {
  // Two fixed integer forms; formatting an int with snprintf involves no outside text.
  char buf[24];
  std::snprintf(buf, sizeof buf, ZeroFilled ? "%.5d" : "%5d", static_cast<int>(Code));
  return buf;
}
} // namespace

EACRException EACRException::CreateNative(int32_t Code, const std::string &Message) {
  return EACRException(Code, Message + " - Native error: " + CodeText(Code, true));
}

EACRException EACRException::CreateNativeFmt(int32_t Code, std::initializer_list<plat::TFormatArg> Args,
                                             const std::string &Fmt) {
  std::string text;
  try {
    text = plat::Format(Fmt, Args);
  } catch (const EConvertError &) {
    text = Fmt + " Arguments are invalid!";
  }
  return EACRException(Code, text + " - Native error: " + CodeText(Code, false));
}

void RaiseACR(int32_t Code, const std::string &Message) { throw EACRException::CreateNative(Code, Message); }

void RaiseACRFmt(int32_t Code, std::initializer_list<plat::TFormatArg> Args, const std::string &Fmt) {
  throw EACRException::CreateNativeFmt(Code, Args, Fmt);
}
