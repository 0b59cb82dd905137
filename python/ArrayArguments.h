#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/Rgb.h"

/// Turns the module's array and vector arguments (NumPy arrays, or anything NumPy reads as one:
/// lists, tuples) into the types the engine takes, copying at most once. A value of the wrong
/// shape or kind throws std::invalid_argument (ValueError) naming the argument: "vertices:
/// expected an N x 3 array, got shape (4, 2)", "triangles: dtype float32 is not an integer type".
class ArrayArguments {
public:
    using Floats = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;
    using Integers =
        pybind11::array_t<std::int64_t, pybind11::array::c_style | pybind11::array::forcecast>;

    /// An N x `columns` array of real numbers (any integer or floating dtype) as float32.
    /// Values beyond float32 become infinite; the caller checks finiteness.
    static Floats coordinates(pybind11::handle value, const char* name, pybind11::ssize_t columns);
    /// An N x `columns` array (or, with `columns` 0, a one-dimensional array of `rows` values) of
    /// an integer dtype, as int64; values are checked by the caller.
    static Integers indices(pybind11::handle value, const char* name, pybind11::ssize_t columns,
                            pybind11::ssize_t rows = -1);

    /// Three finite numbers.
    static Pos point(pybind11::handle value, const char* name);
    static Dir direction(pybind11::handle value, const char* name);
    /// Three finite numbers (linear RGB) or one (a grey).
    static Rgb color(pybind11::handle value, const char* name);
    /// A finite number.
    static float number(pybind11::handle value, const char* name);
};
