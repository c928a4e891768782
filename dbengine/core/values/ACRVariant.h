#pragma once
// The engine's typed value cell, and the routines that decide how values of different storage
// types meet: common type, conversion, three-way comparison and LIKE matching.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dbengine/core/rooms/ACRBlockShelf.h"
#include "dbengine/core/values/ACRTypesRoutines.h"

class TStream;

// Result of a three-way comparison that knows NULL.
enum TACRCompareResult : uint8_t {
  crEqual = 0,
  crLess = 1,
  crGreater = 2,
  crLeftNull = 3,
  crRightNull = 4,
  crBothNull = 5,
};

// The common storage type of two operands (0 = none); the table is not symmetric.
TACRBaseFieldType GetResultBaseFieldType(TACRBaseFieldType Left, TACRBaseFieldType Right);
// The common declared type: the left one when its storage type is the common one, else the right
// one when its is, else the declared type of the common storage type.
TACRAdvFieldType GetResultAdvFieldType(TACRAdvFieldType Left, TACRAdvFieldType Right);

// Converts the value at Source (SourceType's byte form) into a new block of the engine
// allocator holding it in TargetType's form; the caller owns the block. Texts are read up to
// their terminator and never past SourceSize bytes when SourceSize >= 0.
// 30051 "Cannot cast from '%s' to '%s'" when the conversion fails, 30052 when the pair has no
// rule or the result would be an empty text.
void *ConvertValue(const void *Source, TACRBaseFieldType SourceType, TACRBaseFieldType TargetType, int32_t &Size,
                   int32_t SourceSize = -1);
void *ConvertValueToNewMemory(const void *Source, TACRBaseFieldType SourceType, TACRBaseFieldType TargetType,
                              int32_t SourceSize = -1);

// The user's default locale; the only locale the comparison supports.
inline constexpr int32_t LOCALE_USER_DEFAULT = 0x400;

// Three-way comparison of two values of any comparable types. Length -1 compares whole texts,
// otherwise at most that many characters. Texts compare by the locale's collation. The sizes,
// when not -1, bound the reading of each side's bytes.
TACRCompareResult CompareValues(const void *LeftData, const void *RightData, TACRBaseFieldType LeftType,
                                TACRBaseFieldType RightType, bool LeftNull, bool RightNull, int32_t Length,
                                bool IgnoreCase, int32_t Locale = LOCALE_USER_DEFAULT, int32_t LeftSize = -1,
                                int32_t RightSize = -1);
// -1 for less or left NULL, 1 for greater or right NULL, 0 otherwise (NULL sorts first).
int CompareValuesSign(const void *LeftData, const void *RightData, TACRBaseFieldType LeftType,
                      TACRBaseFieldType RightType, bool LeftNull, bool RightNull, int32_t Length, bool IgnoreCase,
                      int32_t Locale = LOCALE_USER_DEFAULT, int32_t LeftSize = -1, int32_t RightSize = -1);

// LIKE: "%" any run of characters, "_" one character, no escape. A "%" matches the end of the
// text only as the last character of the pattern. Ansi: CaseSensitive set = case matters. Wide:
// the flag has the opposite sense (set = case ignored). Runs in O(text x pattern) time with
// O(text) memory.
bool MatchLikePattern(std::string_view Text, std::string_view Pattern, bool CaseSensitive);
bool MatchLikePatternW(std::u16string_view Text, std::u16string_view Pattern, bool IgnoreCase);

// The dataset layer's tagged value, with COM VARIANT type codes.
inline constexpr uint16_t varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5,
                          varCurrency = 6, varDate = 7, varOleStr = 8, varDispatch = 9, varError = 10, varBoolean = 11,
                          varVariant = 12, varUnknown = 13, varShortInt = 16, varByte = 17, varWord = 18,
                          varLongWord = 19, varInt64 = 20, varStrArg = 0x48, varString = 0x100, varArray = 0x2000;
struct TACRVarValue {
  uint16_t VType = varEmpty;
  std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, std::u16string> Value;

  static TACRVarValue Null() { return {varNull, {}}; }
};

class TACRVariant {
public:
  explicit TACRVariant(TACRBaseFieldType Type = bftNone);
  virtual ~TACRVariant();
  TACRVariant(const TACRVariant &) = delete;
  TACRVariant &operator=(const TACRVariant &) = delete;
  // Every column definition a statement copies holds one (its default): the blocks are reused.
  static constexpr int ShelvedBlocks = 256;
  static void *operator new(std::size_t N) { return TACRBlockShelf<sizeof(TACRVariant), ShelvedBlocks>::Take(N); }
  static void operator delete(void *P, std::size_t N) noexcept {
    TACRBlockShelf<sizeof(TACRVariant), ShelvedBlocks>::Put(P, N);
  }

  // Stream form: type byte, NULL byte (255 = NULL), then, for a value, int32 size and the bytes.
  virtual void LoadFromStream(TStream &Stream);
  virtual void SaveToStream(TStream &Stream) const;
  // CopyMode 0 shares the source's data without owning it; 1 copies it.
  virtual void Assign(const TACRVariant &Source, int CopyMode = 1);

  TACRBaseFieldType DataType() const { return FDataType; }
  int32_t DataSize() const { return FDataSize; }
  const void *Data() const { return FData; }
  void *Data() { return FData; }
  bool OwnsData() const { return !FNotOwned; }

  void Clear(TACRBaseFieldType Type = bftNone);
  void SetNull();
  bool IsNull() const { return FNull != 0 || FData == nullptr; }
  void CheckNotNull() const; // 30016 "Value is Null"
  // N = 0 makes the cell NULL; otherwise an owned block of N bytes for the caller to fill.
  void SetDataSize(int32_t N);
  void SetData(const void *Data, int32_t Size, int CopyMode, TACRBaseFieldType Type);
  // False when NULL; 20056 "Buffer size exceeded" when BufferSize (not -1) is too small.
  bool GetData(void *Buffer, int32_t BufferSize) const;
  // Converts the value to the type; a failed conversion leaves an empty NULL cell of that type.
  void SetDataType(TACRBaseFieldType Type);
  // Converts the value to the type; failures raise (30051, 30052).
  void CastTo(TACRBaseFieldType Type);

  // A cell that already has a type converts what it is given into it; an empty text makes the
  // cell NULL. Value points at the value in its caller form (zero-terminated for texts).
  void SetValue(const void *Value, TACRBaseFieldType ValueType);

  void SetAsShortInt(int8_t V);
  void SetAsSmallInt(int16_t V);
  void SetAsInteger(int32_t V);
  void SetAsLargeInt(int64_t V);
  void SetAsByte(uint8_t V);
  void SetAsWord(uint16_t V);
  void SetAsCardinal(uint32_t V);
  void SetAsString(const std::string &V);
  void SetAsWideString(const std::u16string &V);
  void SetAsSingle(float V);
  void SetAsDouble(double V);
  void SetAsExtended(long double V);
  void SetAsACRDate(int32_t V);
  void SetAsDate(TDateTime V);
  void SetAsACRTime(int32_t V);
  void SetAsTime(TDateTime V);
  void SetAsTimeStamp(const TACRTimeStamp &V);
  void SetAsDateTime(TDateTime V);
  void SetAsBoolean(bool V);
  void SetAsCurrency(double V);

  int8_t GetAsShortInt() const;
  int16_t GetAsSmallInt() const;
  int32_t GetAsInteger() const;
  int64_t GetAsLargeInt() const;
  uint8_t GetAsByte() const;
  uint16_t GetAsWord() const;
  uint32_t GetAsCardinal() const;
  std::string GetAsString() const;
  std::u16string GetAsWideString() const;
  float GetAsSingle() const;
  double GetAsDouble() const;
  long double GetAsExtended() const;
  int32_t GetAsACRDate() const;
  TDateTime GetAsDate() const;
  int32_t GetAsACRTime() const;
  TDateTime GetAsTime() const;
  TACRTimeStamp GetAsTimeStamp() const;
  TDateTime GetAsDateTime() const;
  bool GetAsBoolean() const;
  double GetAsCurrency() const;

  void SetAsVariant(const TACRVarValue &V);
  TACRVarValue GetAsVariant() const;

  bool IsNumeric() const;
  bool IsText() const;
  bool IsWide() const;
  bool IsBLOB() const;
  bool IsDateTime() const;
  // Characters of a text value; -1 when NULL or not text.
  int32_t GetStringLength() const;

  // Arithmetic in place on this cell.
  void Negate();
  void Add(const TACRVariant &Other);
  void Multiply(const TACRVariant &Other);
  void Divide(const TACRVariant &Other);

  // Raw keeps the NULL results (3, 4, 5); otherwise NULL sorts first and two NULLs are equal.
  TACRCompareResult Compare(const TACRVariant &Other, bool Raw, bool IgnoreCase, bool Partial) const;

private:
  // Bytes of the value in the requested type (converted when the cell's type differs).
  std::string ReadAsType(TACRBaseFieldType Type) const;
  template <class T>
  T GetFixed(TACRBaseFieldType Type) const;
  template <class T>
  void SetFixed(const T &V, TACRBaseFieldType Type);
  void ReleaseData();
  void AssignConverted(const void *Value, TACRBaseFieldType ValueType);

  TACRBaseFieldType FDataType = bftNone;
  int32_t FDataSize = 0;
  void *FData = nullptr;
  uint8_t FNotOwned = 0;
  uint8_t FNull = 255;
};
