// The kinds of faces font names stand for, as documents describe them (one table for the
// program's life, shared by every document and canvas).
#include "platform/gfx/FontKinds.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace plat {
namespace {

std::mutex KindsLock;
std::unordered_map<std::string, TFontKind> &Kinds() {
  static std::unordered_map<std::string, TFontKind> K;
  return K;
}
std::string KeyOf(std::string_view Name) {
  std::string Key(Name);
  for (char &C : Key)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + ('a' - 'A'));
  return Key;
}

} // namespace

void DescribeFontName(std::string_view Name, TFontKind Kind) {
  if (Kind == TFontKind::Unknown || Name.empty()) return;
  std::lock_guard<std::mutex> G(KindsLock);
  auto &K = Kinds();
  if (K.size() >= kMaxDescribedFontNames) return;
  K.emplace(KeyOf(Name), Kind);
}

TFontKind DescribedFontKind(std::string_view Name) {
  std::lock_guard<std::mutex> G(KindsLock);
  const auto &K = Kinds();
  if (K.empty()) return TFontKind::Unknown;
  const auto It = K.find(KeyOf(Name));
  return It == K.end() ? TFontKind::Unknown : It->second;
}

} // namespace plat
