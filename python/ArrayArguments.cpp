#include "python/ArrayArguments.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace {

[[noreturn]] void refuse(const char* name, const std::string& why) {
    throw std::invalid_argument(std::string(name) + ": " + why);
}

std::string shapeText(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        text += (i ? ", " : "") + std::to_string(a.shape(i));
    }
    return text + (a.ndim() == 1 ? ",)" : ")");
}

// `value` as a NumPy array, whatever it was given as.
py::array asArray(py::handle value, const char* name) {
    if (value.is_none()) refuse(name, "expected an array, got None");
    try {
        return py::module_::import("numpy").attr("asarray")(value);
    } catch (py::error_already_set& e) {
        refuse(name, std::string("cannot be read as an array (") + e.what() + ")");
    }
}

void checkShape(const py::array& a, const char* name, py::ssize_t columns, py::ssize_t rows) {
    const bool ok = columns > 0 ? a.ndim() == 2 && a.shape(1) == columns
                                : a.ndim() == 1 && (rows < 0 || a.shape(0) == rows);
    if (ok) return;
    std::string wanted =
        columns > 0 ? "an N x " + std::to_string(columns) + " array" : "a one-dimensional array";
    if (columns == 0 && rows >= 0) wanted += " of " + std::to_string(rows) + " values";
    refuse(name, "expected " + wanted + ", got shape " + shapeText(a));
}

char kindOf(const py::array& a) { return a.dtype().kind(); }

std::string dtypeName(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

bool isRealNumber(py::handle v) {
    if (py::hasattr(v, "dtype") && py::hasattr(v, "ndim") && v.attr("ndim").cast<int>() == 0) {
        return isRealNumber(v.attr("item")());
    }
    return !PyBool_Check(v.ptr()) && (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()));
}

// Three finite numbers.
void three(py::handle value, const char* name, float out[3]) {
    const bool sequence = py::isinstance<py::sequence>(value) && !PyUnicode_Check(value.ptr());
    if (!sequence || py::len(value) != 3) {
        refuse(name, "expected three numbers, got " + py::repr(value).cast<std::string>());
    }
    for (int i = 0; i < 3; ++i) {
        const py::object item = value[py::int_(i)];
        if (!isRealNumber(item)) {
            refuse(name, "expected three numbers, got " + py::repr(value).cast<std::string>());
        }
        out[i] = float(item.cast<double>());
        if (!std::isfinite(out[i])) {
            refuse(name, py::repr(value).cast<std::string>() + " is not finite");
        }
    }
}

}  // namespace

ArrayArguments::Floats ArrayArguments::coordinates(py::handle value, const char* name,
                                                   py::ssize_t columns) {
    const py::array a = asArray(value, name);
    const char kind = kindOf(a);
    if (kind != 'f' && kind != 'i' && kind != 'u') {
        refuse(name, "dtype " + dtypeName(a) + " is not a real number type");
    }
    checkShape(a, name, columns, -1);
    return Floats::ensure(a);
}

ArrayArguments::Integers ArrayArguments::indices(py::handle value, const char* name,
                                                 py::ssize_t columns, py::ssize_t rows) {
    const py::array a = asArray(value, name);
    const char kind = kindOf(a);
    // An empty list reads as float64; it holds no index to be wrong.
    const bool emptyList = a.size() == 0 && !py::isinstance<py::array>(value);
    if (kind != 'i' && kind != 'u' && !emptyList) {
        refuse(name, "dtype " + dtypeName(a) + " is not an integer type");
    }
    if (emptyList && columns > 0 && a.ndim() == 1) {
        return Integers(std::vector<py::ssize_t>{0, columns});
    }
    checkShape(a, name, columns, rows);
    return Integers::ensure(a);
}

Pos ArrayArguments::point(py::handle value, const char* name) {
    float v[3];
    three(value, name, v);
    return Pos(v[0], v[1], v[2]);
}

Dir ArrayArguments::direction(py::handle value, const char* name) {
    float v[3];
    three(value, name, v);
    return Dir(v[0], v[1], v[2]);
}

Rgb ArrayArguments::color(py::handle value, const char* name) {
    if (isRealNumber(value)) return Rgb(number(value, name));
    float v[3];
    three(value, name, v);
    return Rgb(v[0], v[1], v[2]);
}

float ArrayArguments::number(py::handle value, const char* name) {
    if (!isRealNumber(value)) {
        refuse(name, "expected a number, got " + py::repr(value).cast<std::string>());
    }
    const float v = float(value.cast<double>());
    if (!std::isfinite(v)) refuse(name, py::repr(value).cast<std::string>() + " is not finite");
    return v;
}
