#pragma once
// What each result of an RTF import means, for messages that name a file or a note.
#include <string>

#include "richdoc/model/CRVData.h"
#include "richdoc/rtf/RVRTFTypes.h"

// The import stopped at a table nested deeper than an RVF read follows (ImportRtf's result).
inline constexpr TRVRTFErrorCode rtf_ec_TooDeep = 12;

// Tables may nest this deep: their innermost cells are then as deep as an RVF read goes.
inline constexpr int RVRTF_MaxImportedTableNesting = RVFMaxNestingDepth - 1;

// One sentence for a result other than rtf_ec_OK.
inline std::string RtfErrorReason(TRVRTFErrorCode Code) {
  switch (Code) {
  case rtf_ec_StackUnderflow: return "A group is closed that was never opened.";
  case rtf_ec_StackOverflow: return "Groups are nested more than " + std::to_string(RVRTF_MaxGroupDepth) + " deep.";
  case rtf_ec_UnmatchedBrace: return "The text ends inside a group.";
  case rtf_ec_InvalidHex: return "A character code is not a hexadecimal number.";
  case rtf_ec_BadTable: return "A control word is of an unknown kind.";
  case rtf_ec_Assertion: return "The reader reached a state it does not know.";
  case rtf_ec_EndOfFile: return "The text ends after a backslash.";
  case rtf_ec_Exception: return "A value is damaged or past its limit.";
  case rtf_ec_InvalidPicture: return "A picture cannot be read.";
  case rtf_ec_Aborted: return "The import was stopped.";
  case rtf_ec_TooDeep: return "Tables are nested more than " + std::to_string(RVRTF_MaxImportedTableNesting) + " deep.";
  default: return "The import ended with code " + std::to_string(Code) + ".";
  }
}

// True for a result that ends the reading before the end of the text (a note is then damaged);
// a dropped value or a picture that cannot be read leaves the rest of the text as it is.
inline bool RtfResultCutsTheText(TRVRTFErrorCode Code) {
  return Code != rtf_ec_OK && Code != rtf_ec_Exception && Code != rtf_ec_InvalidPicture;
}
