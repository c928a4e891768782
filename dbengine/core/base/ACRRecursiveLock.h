#pragma once
// A recursive lock whose uncontended lock and unlock are one atomic operation each, for the
// page manager that every B-tree page fetch and release goes through. The owning thread enters
// again by a counter; a thread that finds the lock taken sleeps on the state word (a futex
// through std::atomic::wait) until the owner's last unlock wakes it.
#include <atomic>
#include <cstdint>

class TACRRecursiveLock {
public:
  TACRRecursiveLock() = default;
  TACRRecursiveLock(const TACRRecursiveLock &) = delete;
  TACRRecursiveLock &operator=(const TACRRecursiveLock &) = delete;

  void lock() {
    const void *Me = ThreadTag();
    // Only this thread ever stores its own tag, and it clears it before it lets go, so the tag
    // is seen here exactly when this thread holds the lock.
    if (FOwner.load(std::memory_order_relaxed) == Me) {
      ++FDepth;
      return;
    }
    uint32_t Free = 0;
    if (!FState.compare_exchange_strong(Free, 1, std::memory_order_acquire, std::memory_order_relaxed)) WaitFree();
    FOwner.store(Me, std::memory_order_relaxed);
    FDepth = 1;
  }

  bool try_lock() {
    const void *Me = ThreadTag();
    if (FOwner.load(std::memory_order_relaxed) == Me) {
      ++FDepth;
      return true;
    }
    uint32_t Free = 0;
    if (!FState.compare_exchange_strong(Free, 1, std::memory_order_acquire, std::memory_order_relaxed)) return false;
    FOwner.store(Me, std::memory_order_relaxed);
    FDepth = 1;
    return true;
  }

  void unlock() {
    if (--FDepth > 0) return;
    FOwner.store(nullptr, std::memory_order_relaxed);
    if (FState.exchange(0, std::memory_order_release) == 2) FState.notify_one();
  }

private:
  // A distinct address for every running thread.
  static const void *ThreadTag() {
    static thread_local char Tag;
    return &Tag;
  }
  // State 2 means taken with a thread possibly asleep on it: whoever sets it takes the lock
  // when it was free, and the unlock that finds 2 wakes one sleeper.
  void WaitFree() {
    while (FState.exchange(2, std::memory_order_acquire) != 0) FState.wait(2, std::memory_order_relaxed);
  }

  std::atomic<uint32_t> FState{0}; // 0 free, 1 taken, 2 taken and maybe waited for
  std::atomic<const void *> FOwner{nullptr};
  int32_t FDepth = 0; // touched by the owner only
};
