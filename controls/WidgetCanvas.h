#pragma once
// Helpers between the themed widgets and the canvas they paint through.
#include <QFont>
#include <QString>
#include <string>

#include "platform/gfx/Canvas.h"

// The widget font as a canvas font (family, size, weight, italic, underline, strike-out).
TFont ToTFont(const QFont &Font, TColor Color);
inline std::u16string ToU16(const QString &S) {
  return std::u16string(reinterpret_cast<const char16_t *>(S.utf16()), static_cast<size_t>(S.size()));
}
