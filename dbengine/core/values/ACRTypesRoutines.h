#pragma once
// Column and value type codes, the SQL type-name table with its lookups and predicates, value
// sizes, the copy of a value into engine memory, and the engine's date and time forms.
#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"

// Storage type of a value (how its bytes look in a record buffer and in a typed value); 0 = none.
using TACRBaseFieldType = uint8_t;
inline constexpr TACRBaseFieldType bftNone = 0;
inline constexpr TACRBaseFieldType bftFixedChar = 1;
inline constexpr TACRBaseFieldType bftFixedWideChar = 2;
inline constexpr TACRBaseFieldType bftVarChar = 3;
inline constexpr TACRBaseFieldType bftWideVarChar = 4;
inline constexpr TACRBaseFieldType bftInt8 = 5;
inline constexpr TACRBaseFieldType bftInt16 = 6;
inline constexpr TACRBaseFieldType bftInt32 = 7;
inline constexpr TACRBaseFieldType bftInt64 = 8;
inline constexpr TACRBaseFieldType bftUInt8 = 9;
inline constexpr TACRBaseFieldType bftUInt16 = 10;
inline constexpr TACRBaseFieldType bftUInt32 = 11;
inline constexpr TACRBaseFieldType bftSingle = 12;
inline constexpr TACRBaseFieldType bftDouble = 13;
inline constexpr TACRBaseFieldType bftExtended = 14;
inline constexpr TACRBaseFieldType bftDate = 15;
inline constexpr TACRBaseFieldType bftTime = 16;
inline constexpr TACRBaseFieldType bftTimeStamp = 17;
inline constexpr TACRBaseFieldType bftBlob = 18;
inline constexpr TACRBaseFieldType bftMemo = 19;
inline constexpr TACRBaseFieldType bftWideMemo = 20;
inline constexpr TACRBaseFieldType bftBoolean = 21;
inline constexpr TACRBaseFieldType bftCurrency = 22;
inline constexpr TACRBaseFieldType bftBytes = 23;
inline constexpr TACRBaseFieldType bftVarBytes = 24;
inline constexpr TACRBaseFieldType bftLast = 24;

// Declared column type; 0 = none.
using TACRAdvFieldType = uint8_t;
inline constexpr TACRAdvFieldType aftNone = 0;
inline constexpr TACRAdvFieldType aftChar = 1;
inline constexpr TACRAdvFieldType aftVarchar = 2;
inline constexpr TACRAdvFieldType aftWideChar = 3;
inline constexpr TACRAdvFieldType aftWideVarchar = 4;
inline constexpr TACRAdvFieldType aftShortInt = 5;
inline constexpr TACRAdvFieldType aftSmallInt = 6;
inline constexpr TACRAdvFieldType aftInteger = 7;
inline constexpr TACRAdvFieldType aftLargeInt = 8;
inline constexpr TACRAdvFieldType aftByte = 9;
inline constexpr TACRAdvFieldType aftWord = 10;
inline constexpr TACRAdvFieldType aftCardinal = 11;
inline constexpr TACRAdvFieldType aftAutoInc = 12;
inline constexpr TACRAdvFieldType aftAutoIncShortInt = 13;
inline constexpr TACRAdvFieldType aftAutoIncSmallInt = 14;
inline constexpr TACRAdvFieldType aftAutoIncInteger = 15;
inline constexpr TACRAdvFieldType aftAutoIncLargeInt = 16;
inline constexpr TACRAdvFieldType aftAutoIncByte = 17;
inline constexpr TACRAdvFieldType aftAutoIncWord = 18;
inline constexpr TACRAdvFieldType aftAutoIncCardinal = 19;
inline constexpr TACRAdvFieldType aftSingle = 20;
inline constexpr TACRAdvFieldType aftDouble = 21;
inline constexpr TACRAdvFieldType aftExtended = 22;
inline constexpr TACRAdvFieldType aftBoolean = 23;
inline constexpr TACRAdvFieldType aftCurrency = 24;
inline constexpr TACRAdvFieldType aftDate = 25;
inline constexpr TACRAdvFieldType aftTime = 26;
inline constexpr TACRAdvFieldType aftDateTime = 27;
inline constexpr TACRAdvFieldType aftTimeStamp = 28;
inline constexpr TACRAdvFieldType aftBytes = 29;
inline constexpr TACRAdvFieldType aftVarBytes = 30;
inline constexpr TACRAdvFieldType aftBLOB = 31;
inline constexpr TACRAdvFieldType aftGraphic = 32;
inline constexpr TACRAdvFieldType aftMemo = 33;
inline constexpr TACRAdvFieldType aftFormattedMemo = 34;
inline constexpr TACRAdvFieldType aftWideMemo = 35;
inline constexpr TACRAdvFieldType aftLast = 35;

// Ordinals of the dataset layer's field-type enumeration that the type-name table uses.
namespace acrft {
inline constexpr int32_t ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
                         ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11, ftBytes = 12,
                         ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17, ftFmtMemo = 18,
                         ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftFixedChar = 23, ftWideString = 24,
                         ftLargeint = 25, ftTimeStamp = 36;
}

// One row of the SQL type-name table.
struct TSQLFieldType {
  const char *Name;
  TACRAdvFieldType AdvType;
  TACRBaseFieldType BaseType;
  int32_t FieldType; // dataset field-type ordinal
};
inline constexpr int32_t SQLFieldTypeCount = 58;
extern const TSQLFieldType SQLFieldTypes[SQLFieldTypeCount];

// Lookups: each takes the first matching row of SQLFieldTypes.
TACRBaseFieldType AdvFieldTypeToBaseFieldType(TACRAdvFieldType Adv);
TACRAdvFieldType BaseFieldTypeToAdvFieldType(TACRBaseFieldType Base);
// 30289 "Unknown DataType: '%s'" (the ordinal as text) when the type is not in the table.
TACRAdvFieldType FieldTypeToAdvFieldType(int32_t FieldType);
int32_t AdvFieldTypeToFieldType(TACRAdvFieldType Adv);
std::string AdvFieldTypeName(TACRAdvFieldType Adv);    // "Unknown" when none
std::string BaseFieldTypeName(TACRBaseFieldType Base); // "Unknown" when none

bool IsBLOBBaseType(TACRBaseFieldType T);
bool IsBLOBAdvFieldType(TACRAdvFieldType T);
bool IsVarTextBaseType(TACRBaseFieldType T);
bool IsVarStringAdvFieldType(TACRAdvFieldType T);
bool IsTextBaseType(TACRBaseFieldType T);
bool IsStringAdvFieldType(uint8_t T); // 1-4 in either code set
bool IsWideBaseType(TACRBaseFieldType T);
bool IsWideAdvFieldType(TACRAdvFieldType T);
bool IsBytesAdvFieldType(TACRAdvFieldType T);
bool IsAutoIncAdvFieldType(TACRAdvFieldType T);
bool IsNumericBaseType(TACRBaseFieldType T);
bool IsDateTimeBaseType(TACRBaseFieldType T);
bool IsScalarAdvFieldType(TACRAdvFieldType T);

// Bytes of a value or record slot of the type (Length = characters or bytes for the sized
// types); 30050 "Unknown DataType: '%s'" for codes outside 1-24.
int32_t GetBaseTypeDataSize(TACRBaseFieldType Base, int32_t Length);

// Copies a value in the caller's form (zero-terminated ansi text for 1 and 3, zero-terminated
// wide text for 2 and 4, the value's bytes otherwise) into a new block of the engine allocator.
// An empty text, an unknown code or a size of 0 give no block (nullptr) and size 0; a failure
// once the block exists raises 30054 "Cannot copy data into new memory".
void CopyValueToNewMemory(TACRBaseFieldType Base, const void *Source, void *&Block, int32_t &Size);
// Byte length of a zero-terminated text without its terminator (wide adv types count 2 bytes
// per character).
int32_t TextByteLength(const void *Text, TACRAdvFieldType Adv);

// Engine date: day 1 = 0001-01-01, 693594 = 1899-12-30. Engine time: ms since midnight.
inline constexpr int32_t ACRDateDelta = 693594;
inline constexpr int32_t ACRMSecsPerDay = 86400000;

struct TACRTimeStamp {
  int32_t Date = 0;
  int32_t Time = 0;
  static constexpr int32_t StoredSize = 8;
  static TACRTimeStamp Load(const void *P);
  void Store(void *P) const;
  friend bool operator==(const TACRTimeStamp &, const TACRTimeStamp &) = default;
};

TDateTime ACRDateToDateTime(int32_t Days); // overflow-checked
int32_t DateTimeToACRDate(TDateTime DT);   // ERangeError outside int32
TDateTime ACRTimeToDateTime(int32_t MSecs);
int32_t DateTimeToACRTime(TDateTime DT); // fraction x 86400000, half to even
TDateTime ACRTimeStampToDateTime(const TACRTimeStamp &TS);
TACRTimeStamp DateTimeToACRTimeStamp(TDateTime DT);

// The 10-byte x87 extended value of storage type 14, read and written at any address.
long double LoadExtended(const void *P);
void StoreExtended(void *P, long double V);
inline constexpr int32_t ExtendedSize = 10;
