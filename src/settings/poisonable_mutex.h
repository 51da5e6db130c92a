#pragma once
// A mutex that remembers when a holder left its critical section by an
// exception. Once poisoned it stays poisoned for the life of the process:
// the guarded record may be half-changed, so later users must not trust it.

#include <atomic>
#include <exception>
#include <mutex>

struct PoisonableMutex {
  std::mutex mutex;
  std::atomic<bool> poisoned{false};
};

// Holds the lock for a scope; marks the mutex poisoned if the scope is left
// by an exception thrown inside it.
class PoisonGuard {
 public:
  explicit PoisonGuard(PoisonableMutex& m) : m_(m), lock_(m.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}
  ~PoisonGuard() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) m_.poisoned.store(true);
  }
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;

  bool poisoned() const { return m_.poisoned.load(); }

 private:
  PoisonableMutex& m_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_at_entry_;
};
