#pragma once
// Types, constants and the error class shared by the whole document engine.
#include <cstdint>

#include "platform/rtl/Exceptions.h"

// The one error class of the document engine; its messages are fixed English texts.
FM_DECLARE_EXCEPTION(ERichPaneError, Exception);

inline constexpr const char *errRVUnicode = "Can't perform Unicode operation";
inline constexpr const char *errRVCircularRef = "Circular references are not allowed";
inline constexpr const char *errRVInvalidProperty = "This property is not valid here";

// Item kinds (StyleNo values of non-text items); 0 or more is a text style.
inline constexpr int32_t StyleNoFromPara = 0x7FFFFFFF;
inline constexpr int32_t StyleNoBreak = -1;
inline constexpr int32_t StyleNoPicture = -3;
inline constexpr int32_t StyleNoHotspot = -4;
inline constexpr int32_t StyleNoControl = -5;
inline constexpr int32_t StyleNoBullet = -6;
inline constexpr int32_t StyleNoDocData = -9;
inline constexpr int32_t StyleNoHotPicture = -10;
inline constexpr int32_t StyleNoListMarker = -11;
inline constexpr int32_t StyleNoTab = -12;
inline constexpr int32_t StyleNoTable = -60;

// Item flags (TRVItemFlags), one byte.
using TRVItemFlags = uint8_t;
inline constexpr TRVItemFlags rifContinuesPara = 1;
inline constexpr TRVItemFlags rifPageBreakBefore = 2;
inline constexpr TRVItemFlags rifLineBreakBefore = 4;
inline constexpr TRVItemFlags rifUnicode = 8;

// Reading order of text and paragraphs.
enum TRVBiDiMode : uint8_t { rvbdUnspecified = 0, rvbdLeftToRight = 1, rvbdRightToLeft = 2 };

// Colour treatment when printing.
enum TRVColorMode : uint8_t {
  rvcmColor = 0,
  rvcmPrinterColor = 1,
  rvcmGrayScale = 2,
  rvcmBlackAndWhite = 3,
  rvcmBlackOnWhite = 4
};

// Code page of a document or style (0: the system's ANSI code page).
using TRVCodePage = uint32_t;

// Read modes for styles carried by an inserted RVF stream.
enum TRVFReaderStyleMode : uint8_t { rvf_sIgnore = 0, rvf_sInsertMap = 1, rvf_sInsertMerge = 2 };

// RVF warning raised when a style block holds properties that could not be read.
inline constexpr uint32_t rvfwUnknownStyleProperties = 0x80;

#include <optional>
#include <string>

// An item tag: an integer, or (when the root document's options say that tags are strings)
// an owned text, where no text stands for nil. Which of the two counts is decided by the
// document's options, never by the value.
struct TRVTag {
  int32_t Int = 0;
  std::optional<std::string> Str;
  bool operator==(const TRVTag &) const = default;
};

#include <initializer_list>

// A set of enumeration members kept as a bit mask (bit n = member n).
template <class E, class U>
class TRVSet {
public:
  constexpr TRVSet() = default;
  constexpr TRVSet(std::initializer_list<E> Members) {
    for (E m : Members) FBits |= Bit(m);
  }
  static constexpr TRVSet FromBits(U Bits) {
    TRVSet s;
    s.FBits = Bits;
    return s;
  }
  constexpr U Bits() const { return FBits; }
  constexpr bool Contains(E M) const { return (FBits & Bit(M)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(E M) { FBits |= Bit(M); }
  constexpr void Exclude(E M) { FBits &= static_cast<U>(~Bit(M)); }
  constexpr void Set(E M, bool On) { On ? Include(M) : Exclude(M); }
  friend constexpr TRVSet operator|(TRVSet A, TRVSet B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TRVSet operator&(TRVSet A, TRVSet B) { return FromBits(A.FBits & B.FBits); }
  friend constexpr TRVSet operator-(TRVSet A, TRVSet B) { return FromBits(A.FBits & static_cast<U>(~B.FBits)); }
  friend constexpr bool operator==(TRVSet, TRVSet) = default;

private:
  static constexpr U Bit(E M) { return static_cast<U>(U(1) << static_cast<unsigned>(M)); }
  U FBits = 0;
};
