#pragma once
// Delphi-style Format: "%[index:][-][width][.precision]type" with types d u x X e f g n m s p
// and '%%'. Width and precision may be '*' (taken from the arguments). Formatting is done
// here, never by handing arguments to printf. %f/%n/%m default to two decimals.
// A type that does not match its argument, or a missing argument, raises EConvertError
// "Format 'FMT' invalid or incompatible with argument".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace plat {

class TFormatArg {
public:
  TFormatArg(int v) : FValue(static_cast<int64_t>(v)) {}
  TFormatArg(long v) : FValue(static_cast<int64_t>(v)) {}
  TFormatArg(long long v) : FValue(static_cast<int64_t>(v)) {}
  TFormatArg(unsigned v) : FValue(static_cast<int64_t>(v)) {}
  TFormatArg(unsigned long v) : FValue(static_cast<uint64_t>(v)) {}
  TFormatArg(unsigned long long v) : FValue(static_cast<uint64_t>(v)) {}
  TFormatArg(double v) : FValue(v) {}
  TFormatArg(const char *v) : FValue(std::string(v ? v : "")) {}
  TFormatArg(std::string_view v) : FValue(std::string(v)) {}
  TFormatArg(const std::string &v) : FValue(v) {}
  TFormatArg(std::u16string_view v); // converted to UTF-8
  TFormatArg(const void *p) : FValue(TPointer{reinterpret_cast<uintptr_t>(p)}) {}

  struct TPointer {
    uintptr_t Address;
  };
  using Value = std::variant<int64_t, uint64_t, double, std::string, TPointer>;
  const Value &Get() const { return FValue; }

private:
  Value FValue;
};

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);

// Number to text as the runtime's FloatToStr (15 significant digits, shortest form).
std::string FloatToStr(double V);

} // namespace plat
