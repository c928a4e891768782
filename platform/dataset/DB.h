#pragma once
// The dataset layer's own error, raised apart from the engine's errors, and the bookkeeping
// its components share: a set of numbers in use with the lowest free one, and a locked list.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

class TComponent;

class EDatabaseError : public Exception {
public:
  explicit EDatabaseError(std::string Message, int32_t Code = 0) : Exception(std::move(Message)), NativeError(Code) {}
  // The code a database engine gave the error it passes on; 0 for the dataset layer's own.
  int32_t NativeError = 0;
};

// Raises EDatabaseError with the message, after "Name: " when a component with a name is given,
// and the engine's code of the error when it passes one on.
[[noreturn]] void DatabaseError(const std::string &Message, const TComponent *Component = nullptr,
                                int32_t NativeError = 0);

// A growing set of bits; reading past the end gives false.
class TBits {
public:
  int32_t Size() const { return static_cast<int32_t>(FBits.size()); }
  bool Get(int32_t Index) const;
  // Grows as needed; a negative index is a range error.
  void Set(int32_t Index, bool Value);
  // The lowest index whose bit is clear (Size() when all are set).
  int32_t OpenBit() const;

private:
  std::vector<bool> FBits;
};

// A list guarded by its own lock: Lock hands the items out until Unlock.
template <class T>
class TThreadList {
public:
  std::vector<T> &LockList() {
    FLock.lock();
    return FItems;
  }
  void UnlockList() { FLock.unlock(); }
  void Add(const T &Item) {
    std::lock_guard<std::recursive_mutex> G(FLock);
    FItems.push_back(Item);
  }
  void Remove(const T &Item) {
    std::lock_guard<std::recursive_mutex> G(FLock);
    for (auto It = FItems.begin(); It != FItems.end(); ++It)
      if (*It == Item) {
        FItems.erase(It);
        return;
      }
  }

private:
  std::recursive_mutex FLock;
  std::vector<T> FItems;
};
