/*
 * Declares an exception root that owns its message and returns it from what(), and derives the
 * runtime's error classes from it through one macro. Read, write, open and create failures all
 * derive from EStreamError, so one handler for EStreamError catches each of them.
 */
#pragma once
// The exception base of the whole program and the runtime's own error classes.
#include <stdexcept>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  ~Exception() override = default;
  const char *what() const noexcept override { return FMessage.c_str(); }
  const std::string &Message() const noexcept { return FMessage; }
  // what() reads the same stored string, so after this call it returns the new text.
  void SetMessage(std::string m) { FMessage = std::move(m); }

private:
  std::string FMessage;
};

// Inheriting the base's constructors gives each declared class the message constructor without any
// code of its own.
#define FM_DECLARE_EXCEPTION(Name, Base)                                                                               \
  class Name : public Base {                                                                                           \
  public:                                                                                                              \
    using Base::Base;                                                                                                  \
  }

FM_DECLARE_EXCEPTION(EStreamError, Exception);
FM_DECLARE_EXCEPTION(EReadError, EStreamError);
FM_DECLARE_EXCEPTION(EWriteError, EStreamError);
FM_DECLARE_EXCEPTION(EFOpenError, EStreamError);
FM_DECLARE_EXCEPTION(EFCreateError, EStreamError);
FM_DECLARE_EXCEPTION(EConvertError, Exception);
FM_DECLARE_EXCEPTION(ERangeError, Exception);
FM_DECLARE_EXCEPTION(EIntOverflow, Exception);
FM_DECLARE_EXCEPTION(EListError, Exception);
FM_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// Messages the runtime raises.
inline constexpr const char *SReadError = "Stream read error";
inline constexpr const char *SWriteError = "Stream write error";
inline constexpr const char *SRangeError = "Range check error";
inline constexpr const char *SIntOverflow = "Integer overflow";
// Holds a %d for the index, to be filled when the message is formatted.
inline constexpr const char *SListIndexError = "List index out of bounds (%d)";
inline constexpr const char *SDuplicateString = "String list does not allow duplicates";
inline constexpr const char *SSortedListError = "Operation not allowed on sorted string list";
