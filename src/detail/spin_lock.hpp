// A lock over an atomic flag, for stores of memory kept for reuse that are
// taken for a few instructions at a time and must stay usable while the
// program exits (the flag is constant-initialized and trivially
// destructible).
#pragma once

#include <atomic>

namespace lumox_detail {

class SpinLock {
public:
    explicit SpinLock(std::atomic_flag& busy) noexcept : busy_(busy) {
        while (busy_.test_and_set(std::memory_order_acquire)) busy_.wait(true, std::memory_order_relaxed);
    }
    ~SpinLock() {
        busy_.clear(std::memory_order_release);
        busy_.notify_one();
    }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    std::atomic_flag& busy_;
};

}  // namespace lumox_detail
