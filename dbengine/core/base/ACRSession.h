#pragma once
// What a session keeps for the storage layer: its id within a database and the last value it
// took from each sequence.
#include <cstdint>
#include <map>
#include <string>

class TACRBaseSession {
public:
  virtual ~TACRBaseSession() = default;

  // Records the value under the sequence's name (names compare exactly).
  void SetSequenceLastValue(const std::string &SequenceName, int64_t Value);
  // False when the session took no value from that sequence.
  bool FindSequenceLastValue(const std::string &SequenceName, int64_t &Value) const;

  int32_t SessionID = -1;   // set by the database data the session connects to
  std::string DatabaseName; // "MEMORY", "TEMP" or a disk database's name
  std::string DatabaseFileName;

private:
  std::map<std::string, int64_t> FSequenceLastValues;
};
