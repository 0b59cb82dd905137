#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace Rarazo {

/// Room for up to N values of T, left uninitialised: the per-call work arrays of the shading
/// loops. Their value types (points, directions, colours) zero themselves when constructed, so
/// an array of N of them costs N stores on every call however few elements the call uses; a
/// direct-light estimate of one sample would otherwise clear some 20 KB per vertex. Every element
/// is written before it is read, as those loops do. Only for trivially copyable types, which a
/// byte buffer may hold without constructing (C++20 implicit object creation).
template <class T, int N>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "ScratchArray holds plain values only");

public:
    ScratchArray() {}  // NOLINT: leaves the storage uninitialised on purpose

    T* data() { return std::launder(reinterpret_cast<T*>(bytes)); }
    const T* data() const { return std::launder(reinterpret_cast<const T*>(bytes)); }
    operator T*() { return data(); }              // NOLINT: used where the loops pass plain arrays
    operator const T*() const { return data(); }  // NOLINT
    static constexpr int size() { return N; }

private:
    alignas(T) std::byte bytes[sizeof(T) * N];
};

}  // namespace Rarazo
