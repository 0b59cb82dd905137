#include "python/MaterialFields.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "host/LineReader.h"
#include "host/MtlReader.h"
#include "structs/colors/ColorTransform.h"

namespace py = pybind11;

namespace {

constexpr const char* FIELDS =
    "diffuse, reflect, refract, translucency, attenuation, emission, opacity, reflectGlossiness, "
    "refractGlossiness, ior, reflectFresnel, anisotropy, anisotropyRotation, directionality, "
    "roundedCorners, brdfType, twosidedGlass";

[[noreturn]] void refuse(const std::string& field, py::handle value, const std::string& why) {
    throw std::invalid_argument("material[\"" + field +
                                "\"] = " + py::repr(value).cast<std::string>() + ": " + why);
}

bool isRealNumber(py::handle v) {
    if (py::hasattr(v, "dtype") && py::hasattr(v, "ndim") && v.attr("ndim").cast<int>() == 0) {
        return isRealNumber(v.attr("item")());
    }
    return !PyBool_Check(v.ptr()) && (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()));
}

float numberOf(const std::string& field, py::handle value) {
    if (!isRealNumber(value)) refuse(field, value, "expected a number");
    const float v = float(value.cast<double>());
    if (!std::isfinite(v)) refuse(field, value, "not a finite number");
    return v;
}

// Three numbers, or one for a grey.
Rgb colorOf(const std::string& field, py::handle value) {
    if (isRealNumber(value)) return Rgb(numberOf(field, value));
    if (!py::isinstance<py::sequence>(value) || PyUnicode_Check(value.ptr()) ||
        py::len(value) != 3) {
        refuse(field, value, "expected three numbers (linear RGB) or one (a grey)");
    }
    float c[3];
    for (int i = 0; i < 3; ++i) {
        const py::object item = value[py::int_(i)];
        if (!isRealNumber(item)) refuse(field, value, "expected three numbers (linear RGB)");
        c[i] = float(item.cast<double>());
        if (!std::isfinite(c[i])) refuse(field, value, "not finite");
    }
    return Rgb(c[0], c[1], c[2]);
}

float within(const std::string& field, py::handle value, float lo, float hi) {
    const float v = numberOf(field, value);
    if (!(v >= lo && v <= hi)) {
        refuse(field, value,
               "must lie within " + py::repr(py::float_(lo)).cast<std::string>() + ".." +
                   py::repr(py::float_(hi)).cast<std::string>());
    }
    return v;
}

}  // namespace

NativeMtlData MaterialFields::read(py::handle fields) {
    if (!py::isinstance<py::dict>(fields)) {
        throw std::invalid_argument("material: expected a dict of fields (" + std::string(FIELDS) +
                                    "), not " + py::repr(fields).cast<std::string>());
    }
    NativeMtlData d;
    bool hasFresnel = false;
    float ior = 1.f;
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(fields)) {
        if (!PyUnicode_Check(key.ptr())) {
            throw std::invalid_argument("material: field names are str, not " +
                                        py::repr(key).cast<std::string>());
        }
        const std::string f = key.cast<std::string>();
        if (f == "diffuse") {
            d.diffuse.setValue(reflectanceToXyz(colorOf(f, value)));
        } else if (f == "reflect") {
            d.reflect.setValue(reflectanceToXyz(colorOf(f, value)));
        } else if (f == "refract") {
            d.refract.setValue(reflectanceToXyz(colorOf(f, value)));
        } else if (f == "translucency") {
            d.translucency.setValue(reflectanceToXyz(colorOf(f, value)));
        } else if (f == "attenuation") {
            d.attenuation = reflectanceToXyz(colorOf(f, value));
        } else if (f == "emission") {
            const Rgb e = colorOf(f, value);
            if (std::fabs(e.r) > LineReader::MAX_EMISSION ||
                std::fabs(e.g) > LineReader::MAX_EMISSION ||
                std::fabs(e.b) > LineReader::MAX_EMISSION) {
                refuse(f, value, "beyond +-1e10, the bound that keeps light powers finite");
            }
            d.emission.setValue(rgbToXyz(e));
        } else if (f == "opacity") {
            // One number is the coverage of `d`; three are a colour, as the extension line.
            if (isRealNumber(value)) {
                d.opacity.setValue(XYZ::WHITE * within(f, value, 0.f, 1.f));
            } else {
                d.opacity.setValue(reflectanceToXyz(colorOf(f, value)));
            }
        } else if (f == "reflectGlossiness") {
            d.reflectGlossiness.setValue(within(f, value, 0.f, 1.f));
        } else if (f == "refractGlossiness") {
            d.refractGlossiness.setValue(within(f, value, 0.f, 1.f));
        } else if (f == "ior") {
            ior = numberOf(f, value);
            if (!(ior >= 1.f)) refuse(f, value, "an index of refraction is at least 1");
            d.refractIor.setValue(ior - 1.f);
        } else if (f == "reflectFresnel") {
            const float index = numberOf(f, value);
            if (!(index > 0.f)) refuse(f, value, "a Fresnel index of refraction is above 0");
            d.reflectFresnel.setValue(index - 1.f);
            hasFresnel = true;
        } else if (f == "anisotropy") {
            d.anisotropy.setValue(numberOf(f, value));
        } else if (f == "anisotropyRotation") {
            d.anisotropyRotation.setValue(numberOf(f, value));
        } else if (f == "directionality") {
            d.directionality = numberOf(f, value);
        } else if (f == "roundedCorners") {
            d.roundedCorners = numberOf(f, value);
            if (d.roundedCorners < 0.f) refuse(f, value, "a radius must not be negative");
        } else if (f == "brdfType") {
            if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr())) {
                refuse(f, value, "expected 0 (Phong), 1 (Ward), 2 (Ashikhmin) or 3 (fake Ward)");
            }
            const long long type = value.cast<long long>();
            if (type < NativeMtlData::PHONG || type > NativeMtlData::FAKE_WARD) {
                refuse(f, value, "expected 0 (Phong), 1 (Ward), 2 (Ashikhmin) or 3 (fake Ward)");
            }
            d.brdfType = int(type);
        } else if (f == "twosidedGlass") {
            if (!PyBool_Check(value.ptr())) refuse(f, value, "expected True or False");
            d.twosidedGlass = value.cast<bool>();
        } else {
            throw std::invalid_argument("material: no field is named \"" + f +
                                        "\"; the fields are " + FIELDS);
        }
    }
    if (!hasFresnel && !d.reflect.isAbsent()) {
        d.reflectFresnel.setValue((ior > 1.f ? ior : MtlReader::DEFAULT_FRESNEL_IOR) - 1.f);
    }
    return d;
}
