#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace Rarazo {

/// A growable array of T indexed by IndexT, the engine's list type at interfaces.
///
/// Whenever an operation needs room for n elements and the capacity is smaller, the capacity
/// becomes max(n, 2 * capacity), which keeps pushes amortised O(1) and makes a reserve of the final
/// size exact. Storage is aligned to at least 16 bytes so that SIMD values (Pos, Dir, XYZ, ...) can
/// be loaded directly. Growing moves the elements, so it invalidates pointers and iterators.
template <class T, class IndexT = int>
class Stack {
public:
    // The other constructors delegate to this one so that, should an element's constructor throw,
    // the destructor releases what was built.
    Stack() = default;
    explicit Stack(IndexT count) : Stack() { resize(count); }
    Stack(std::initializer_list<T> values) : Stack() {
        reserve(IndexT(values.size()));
        for (const T& v : values) push(v);
    }
    Stack(const Stack& other) : Stack() {
        reserve(other.count);
        for (const T& v : other) push(v);
    }
    Stack(Stack&& other) noexcept
        : items(std::exchange(other.items, nullptr)),
          count(std::exchange(other.count, 0)),
          allocated(std::exchange(other.allocated, 0)) {}
    Stack& operator=(Stack other) noexcept {
        swap(other);
        return *this;
    }
    ~Stack() {
        clear();
        deallocate(items);
    }

    void swap(Stack& other) noexcept {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(allocated, other.allocated);
    }

    IndexT size() const { return count; }
    IndexT capacity() const { return allocated; }
    bool isEmpty() const { return count == 0; }
    bool empty() const { return count == 0; }

    T& operator[](IndexT i) { return items[i]; }
    const T& operator[](IndexT i) const { return items[i]; }
    T& back() { return items[count - 1]; }
    const T& back() const { return items[count - 1]; }
    T* data() { return items; }
    const T* data() const { return items; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    void push(const T& value) { emplace(value); }
    void push(T&& value) { emplace(std::move(value)); }

    /// Constructs a new last element from `args`, which may refer to elements of this stack.
    template <class... Args>
    T& emplace(Args&&... args) {
        if (count < allocated) {
            T* slot = new (items + count) T(std::forward<Args>(args)...);
            ++count;
            return *slot;
        }
        // Construct the new element in the new block before the old one is released, in case
        // the arguments point into it.
        const IndexT newCapacity = grownCapacity(count + 1);
        T* block = allocate(newCapacity);
        try {
            new (block + count) T(std::forward<Args>(args)...);
        } catch (...) {
            deallocate(block);
            throw;
        }
        try {
            std::uninitialized_move_n(items, count, block);
        } catch (...) {
            std::destroy_at(block + count);
            deallocate(block);
            throw;
        }
        adopt(block, newCapacity);
        return items[count++];
    }

    /// Removes the last element and returns it.
    T pop() {
        T value = std::move(items[count - 1]);
        std::destroy_at(items + --count);
        return value;
    }

    void reserve(IndexT needed) {
        if (needed <= allocated) return;
        const IndexT newCapacity = grownCapacity(needed);
        T* block = allocate(newCapacity);
        try {
            std::uninitialized_move_n(items, count, block);
        } catch (...) {
            deallocate(block);
            throw;
        }
        adopt(block, newCapacity);
    }

    /// Sets the element count, value-initialising new elements and destroying removed ones.
    void resize(IndexT newCount) {
        reserve(newCount);
        if (newCount > count) {
            std::uninitialized_value_construct(items + count, items + newCount);
        } else {
            std::destroy(items + newCount, items + count);
        }
        count = newCount;
    }

    /// Destroys all elements; the capacity stays.
    void clear() {
        std::destroy(items, items + count);
        count = 0;
    }

private:
    static constexpr std::align_val_t ALIGNMENT{std::max<std::size_t>(alignof(T), 16)};

    T* items = nullptr;
    IndexT count = 0;
    IndexT allocated = 0;

    IndexT grownCapacity(IndexT needed) const { return std::max<IndexT>(needed, 2 * allocated); }

    static T* allocate(IndexT n) {
        return static_cast<T*>(::operator new(std::size_t(n) * sizeof(T), ALIGNMENT));
    }
    static void deallocate(T* p) {
        if (p) ::operator delete(p, ALIGNMENT);
    }

    /// Takes `block`, which holds the elements moved out of the current one, as the storage.
    void adopt(T* block, IndexT newCapacity) {
        std::destroy(items, items + count);
        deallocate(items);
        items = block;
        allocated = newCapacity;
    }
};

}  // namespace Rarazo
