#pragma once
// Small value types of the RTF reader: run positions, table, header/footer and progress
// notices, highlight conversion modes and the reader's result codes.
#include <cstdint>

// Relation of a text run to what came before it.
enum TRVRTFPosition : uint8_t {
  rtf_ts_ContinuePara = 0, // continues the current paragraph
  rtf_ts_NewLine = 1,      // follows a line break (\line)
  rtf_ts_NewPara = 2,      // starts a new paragraph
};

enum TRVRTFTableEventKind : uint8_t {
  rtf_te_TableStart = 0, // one nesting level deeper
  rtf_te_TableEnd = 1,
  rtf_te_RowEnd = 2,
  rtf_te_CellEnd = 3,
};

enum TRVRTFHeaderFooterType : uint8_t { rtf_hf_MainText = 0, rtf_hf_Header = 1, rtf_hf_Footer = 2 };

enum TRVRTFProgressStage : uint8_t { rtf_ps_Starting = 0, rtf_ps_Running = 1, rtf_ps_Ending = 2 };

enum TRVRTFHighlightConvert : uint8_t { rtf_hl_Ignore = 0, rtf_hl_FixedColors = 1, rtf_hl_ColorTable = 2 };

// Result of TRVRTFReader::ParseStream (one byte; clients pass it on unchanged).
using TRVRTFErrorCode = uint8_t;
inline constexpr TRVRTFErrorCode rtf_ec_OK = 0;
inline constexpr TRVRTFErrorCode rtf_ec_StackUnderflow = 1; // '}' without '{'
inline constexpr TRVRTFErrorCode rtf_ec_StackOverflow = 2;  // no room for a group's state
inline constexpr TRVRTFErrorCode rtf_ec_UnmatchedBrace = 3; // data ended inside a group
inline constexpr TRVRTFErrorCode rtf_ec_InvalidHex = 4;     // bad digit after \'
inline constexpr TRVRTFErrorCode rtf_ec_BadTable = 5;       // keyword of unknown kind
inline constexpr TRVRTFErrorCode rtf_ec_Assertion = 6;      // reading mode out of range
inline constexpr TRVRTFErrorCode rtf_ec_EndOfFile = 7;      // data ended after a backslash
inline constexpr TRVRTFErrorCode rtf_ec_Exception = 9;      // damaged value (see the reader)
inline constexpr TRVRTFErrorCode rtf_ec_InvalidPicture = 10;
inline constexpr TRVRTFErrorCode rtf_ec_Aborted = 11; // an event handler raised

// Limits that keep damaged or hostile input bounded.
inline constexpr int RVRTF_MaxGroupDepth = 4096;
inline constexpr int RVRTF_MaxTableNesting = 64;
inline constexpr int RVRTF_MaxKeywordLength = 64;
inline constexpr int RVRTF_MaxCellsPerRow = 256;
inline constexpr int RVRTF_MaxTabs = 256;
