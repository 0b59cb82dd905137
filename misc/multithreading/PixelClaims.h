#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/Object.h"

/// One busy mark per pixel sample stream, so that a stream is never used by two threads at once.
/// Render threads normally sample disjoint pixels, but not always: a progressive pass over fewer
/// pixels than the threads' chunks together cover, or a bucket grid smaller than the thread
/// count, puts two threads on the same pixel. The later one then waits until the pixel is free
/// and takes its sample after the other: the sample count stays exact, and the wait is short
/// (one camera sample) and rare.
class PixelClaims : private Noncopyable {
public:
    /// `count` free marks. Not while any mark is held.
    void reset(std::size_t count) {
        if (count != size) {
            marks = std::make_unique<std::atomic<std::uint8_t>[]>(count);
            size = count;
        }
        for (std::size_t i = 0; i < size; ++i) marks[i].store(0, std::memory_order_relaxed);
    }

    std::size_t count() const { return size; }

    /// Takes mark `i`, waiting while another thread holds it.
    void acquire(std::size_t i) {
        std::atomic<std::uint8_t>& mark = marks[i];
        while (mark.exchange(1, std::memory_order_acquire) != 0) {
            while (mark.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
        }
    }
    void release(std::size_t i) { marks[i].store(0, std::memory_order_release); }

    /// Holds mark `i` for its lifetime.
    class Scope : private Noncopyable {
    public:
        Scope(PixelClaims& claims, std::size_t i) : claims(claims), i(i) { claims.acquire(i); }
        ~Scope() { claims.release(i); }

    private:
        PixelClaims& claims;
        std::size_t i;
    };

private:
    std::unique_ptr<std::atomic<std::uint8_t>[]> marks;
    std::size_t size = 0;
};
