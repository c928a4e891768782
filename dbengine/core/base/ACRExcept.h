#pragma once
// The database engine's one error class: the message ends with " - Native error: " and the
// raise site's code.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

class EACRException : public Exception {
public:
  // Message + " - Native error: " + code as "%.5d" (code 1 -> "00001").
  static EACRException CreateNative(int32_t Code, const std::string &Message);
  // Format(Fmt, Args) + " - Native error: " + code as "%5d" (2156 -> " 2156"). When the
  // arguments do not fit the format, the text is Fmt + " Arguments are invalid!".
  static EACRException CreateNativeFmt(int32_t Code, std::initializer_list<plat::TFormatArg> Args,
                                       const std::string &Fmt);

  int32_t NativeError = 0;

private:
  EACRException(int32_t Code, std::string Message) : Exception(std::move(Message)), NativeError(Code) {}
};

// Raises EACRException::CreateNative(Code, Message).
[[noreturn]] void RaiseACR(int32_t Code, const std::string &Message);
// Raises EACRException::CreateNativeFmt(Code, Args, Fmt).
[[noreturn]] void RaiseACRFmt(int32_t Code, std::initializer_list<plat::TFormatArg> Args, const std::string &Fmt);
