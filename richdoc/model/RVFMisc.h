#pragma once
// Writing and reading the elements of RVF: lines, hexadecimal bytes and UTF-16 text,
// pictures and components as hex text or as a length-prefixed binary element, the number,
// tag and style-reference fields of header lines, and line-break escaping. Stateless.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "richdoc/model/RVTypes.h"

class TStream;
class TMemoryStream;
class TGraphic;
class TPersistent;
class TComponent;
class TRVStyle;

// ---- writing elements ----
void WriteRawString(TStream &Stream, std::string_view S);
void WriteRvfLine(TStream &Stream, std::string_view S);
// Unicode text that is not hex ends with the paragraph separator U+2029 (bytes 29 20), any
// other line with CR LF.
void WriteTextLine(TStream &Stream, std::string_view Text, bool Unicode, bool AsHex);

// ---- hexadecimal (two upper-case digits a byte) ----
std::string StreamToHex(TMemoryStream &Stream);
std::string BytesToHex(std::string_view Bytes);
// Even length: the stream is sized to half and filled pair by pair; false at the first
// invalid pair. Odd length: false and the stream untouched. Empty: true.
bool HexToStream(std::string_view Hex, TMemoryStream &Stream);
std::string HexToBytes(std::string_view Hex);
std::string WideToHex(std::u16string_view Wide);
std::u16string HexToWide(std::string_view Hex);

// ---- pictures ----
std::string GraphicToHex(TGraphic &Graphic);
bool GraphicFromHex(std::string_view Hex, TGraphic &Graphic);
void GraphicFromRaw(std::string_view Bytes, TGraphic &Graphic);
void WriteSizedGraphic(TStream &Stream, TGraphic &Graphic);
// Raises EReadError when the count is negative or runs past the stream.
void ReadSizedGraphic(TStream &Stream, TGraphic &Graphic);

// ---- components (the binary component-stream form) ----
std::string ComponentToHex(TComponent &Component);
void WriteSizedComponent(TStream &Stream, TComponent &Component);
// The component is created from the registered class ClassName (when given) with no owner,
// or read into the given one. False (and no component) when reading fails.
bool LoadComponentFromHex(std::string_view Hex, std::unique_ptr<TComponent> &Component, const std::string &ClassName,
                          TComponent *Parent);
bool LoadComponentFromBinary(std::string_view Bytes, std::unique_ptr<TComponent> &Component,
                             const std::string &ClassName, TComponent *Parent);

// ---- header fields; the cursor is the rest of the line and moves as fields are read ----
bool ReadToken(std::string_view &Cursor, std::string &S);
// Fails on a value beyond the 32-bit range.
bool ParseRvfNumber(std::string_view &Cursor, int32_t &N);
void ReadQuoted(std::string_view &Cursor, std::string &S);
bool ParseRvfTag(std::string_view &Cursor, bool StringTags, bool QuotesAllowed, TRVTag &Tag);
bool ParseStyleRef(const TRVStyle &Style, std::string_view &Cursor, int32_t &N);
bool ParseParaRef(const TRVStyle &Style, std::string_view &Cursor, int32_t &N);
std::string FormatRvfTag(bool StringTags, const TRVTag &Tag);
std::string FormatRvfStyleRef(const TRVStyle &Style, bool UseNames, int32_t N);
std::string FormatRvfParaRef(const TRVStyle &Style, bool UseNames, int32_t N);
// A text in double quotes with inner quotes doubled.
std::string QuotedStr(std::string_view S);

// ---- line breaks in document properties: CR <-> 0x01, LF <-> 0x02 ----
std::string EncodeLineBreaks(std::string_view S);
std::string DecodeLineBreaks(std::string_view S);
