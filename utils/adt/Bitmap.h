#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/Exception.h"

namespace Rarazo {

/// A width x height array of T on the heap, stored x-major: element (x, y) is at x * height + y,
/// so a column is contiguous. Storage is aligned to at least 16 bytes for the SIMD colour and
/// vector types.
template <class T>
class Bitmap {
public:
    Bitmap() = default;
    /// Value-initialised elements (zeros for the engine's value types).
    Bitmap(int width, int height) : xSize(width), ySize(height), pixels(allocate(count())) {}
    Bitmap(int width, int height, const T& value) : Bitmap(width, height) { fill(value); }
    /// Tag for storage that is allocated but not initialised.
    struct Uninitialised {};
    /// Elements left unwritten, for a bitmap its maker fills completely before anything reads it:
    /// a large image is then touched once, by the fill, not first by zeroing. T must need no
    /// construction or destruction beyond copying bytes.
    Bitmap(int width, int height, Uninitialised)
        : xSize(width), ySize(height), pixels(allocateRaw(count())) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    }
    Bitmap(const Bitmap& other) : Bitmap(other.xSize, other.ySize) {
        std::copy(other.pixels, other.pixels + count(), pixels);
    }
    Bitmap(Bitmap&& other) noexcept
        : xSize(std::exchange(other.xSize, 0)),
          ySize(std::exchange(other.ySize, 0)),
          pixels(std::exchange(other.pixels, nullptr)) {}
    ~Bitmap() { release(pixels, count()); }

    /// Copies width and height, reallocates only when the element count differs (so a bitmap of
    /// another shape but the same count keeps its block), then copies the elements one by one.
    /// Assigning a bitmap to itself is refused with Exception::TODO and changes nothing.
    Bitmap& operator=(const Bitmap& other) {
        if (&other == this) Exception::todoAt("utils/adt/Bitmap", 61);
        const std::size_t n = other.count();
        if (n != count()) {
            T* block = allocate(n);
            release(pixels, count());
            pixels = block;
        }
        xSize = other.xSize;
        ySize = other.ySize;
        std::copy(other.pixels, other.pixels + n, pixels);
        return *this;
    }
    Bitmap& operator=(Bitmap&& other) noexcept {
        if (&other != this) {
            release(pixels, count());
            xSize = std::exchange(other.xSize, 0);
            ySize = std::exchange(other.ySize, 0);
            pixels = std::exchange(other.pixels, nullptr);
        }
        return *this;
    }

    int width() const { return xSize; }
    int height() const { return ySize; }
    /// width * height.
    std::size_t count() const { return std::size_t(xSize) * std::size_t(ySize); }

    T& operator()(int x, int y) { return pixels[index(x, y)]; }
    const T& operator()(int x, int y) const { return pixels[index(x, y)]; }
    T* data() { return pixels; }
    const T* data() const { return pixels; }

    void fill(const T& value) { std::fill(pixels, pixels + count(), value); }

    /// Changes the shape; reallocates (with value-initialised elements) only when the element count
    /// changes, otherwise the elements stay as they are, reinterpreted in the new shape.
    void resize(int width, int height) {
        const std::size_t n = std::size_t(width) * std::size_t(height);
        if (n != count()) {
            T* block = allocate(n);
            release(pixels, count());
            pixels = block;
        }
        xSize = width;
        ySize = height;
    }

private:
    static constexpr std::align_val_t ALIGNMENT{std::max<std::size_t>(alignof(T), 16)};

    int xSize = 0;
    int ySize = 0;
    T* pixels = nullptr;

    std::size_t index(int x, int y) const { return std::size_t(x) * std::size_t(ySize) + y; }

    static T* allocateRaw(std::size_t n) {
        return n == 0 ? nullptr : static_cast<T*>(::operator new(n * sizeof(T), ALIGNMENT));
    }
    static T* allocate(std::size_t n) {
        if (n == 0) return nullptr;
        T* block = allocateRaw(n);
        try {
            std::uninitialized_value_construct_n(block, n);
        } catch (...) {
            ::operator delete(block, ALIGNMENT);
            throw;
        }
        return block;
    }
    static void release(T* block, std::size_t n) {
        if (!block) return;
        std::destroy_n(block, n);
        ::operator delete(block, ALIGNMENT);
    }
};

}  // namespace Rarazo
