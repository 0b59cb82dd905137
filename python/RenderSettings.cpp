#include "python/RenderSettings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "api/PropertyValueParser.h"
#include "host/SettingsStore.h"

namespace py = pybind11;

namespace {

// Passes rendered when neither the scene nor the call limits the render (the command line's).
constexpr int DEFAULT_PASSES = 64;

bool isRealNumber(py::handle v) {
    return !PyBool_Check(v.ptr()) && (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()));
}

// A NumPy scalar (or 0-d array) as the Python scalar it holds, anything else as it is.
py::object plain(py::handle value) {
    if (py::hasattr(value, "dtype") && py::hasattr(value, "ndim") &&
        value.attr("ndim").cast<int>() == 0) {
        return value.attr("item")();
    }
    return py::reinterpret_borrow<py::object>(value);
}

// An int property's value, refused rather than wrapped beyond 32 bits.
PropertyValue intValue(const PropertyDescriptor& d, long long v, std::string& problem) {
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        const std::string range = PropertyValueParser::range(d);
        problem = std::string(d.name) + " must be " + (range.empty() ? "a 32-bit integer" : range) +
                  ", not " + std::to_string(v);
        return {};
    }
    return PropertyValue::ofInt(std::int32_t(v));
}

// `given` as a value of property `d`; `problem` says why not.
PropertyValue convert(const PropertyDescriptor& d, py::handle given, std::string& problem) {
    const py::object value = plain(given);
    PyObject* v = value.ptr();
    PropertyValue result;
    if (PyUnicode_Check(v)) {
        // Text is read as the command line reads the text of --set.
        const PropertyValueParser::Result parsed = PropertyValueParser::parse(
            d, d.type, value.cast<std::string>(), PropertyValueParser::COMMAND_LINE);
        problem = parsed.problem;
        return parsed.value;
    }
    if (PyBool_Check(v)) {
        result = PropertyValue::ofBool(value.cast<bool>());
    } else if (PyLong_Check(v)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (d.type == PROPERTY_FLOAT) {
            result = PropertyValue::ofFloat(float(value.cast<double>()));
        } else if (overflow != 0) {
            problem = std::string(d.name) + " must be " + PropertyValueParser::range(d) + ", not " +
                      py::str(value).cast<std::string>();
            return {};
        } else if (d.type == PROPERTY_INT) {
            result = intValue(d, n, problem);
            if (!problem.empty()) return {};
        } else {
            result = PropertyValue::ofInt(std::int32_t(n));  // refused below for its type
        }
    } else if (PyFloat_Check(v)) {
        result = PropertyValue::ofFloat(float(value.cast<double>()));
    } else if (py::isinstance<py::sequence>(value) && py::len(value) == 3) {
        float xyz[3];
        for (int i = 0; i < 3; ++i) {
            const py::object item = plain(value[py::int_(i)]);
            if (!isRealNumber(item)) {
                problem = "a Vec3 is three numbers";
                return {};
            }
            xyz[i] = float(item.cast<double>());
        }
        result = PropertyValue::ofVec3(xyz[0], xyz[1], xyz[2]);
    } else {
        problem = std::string(d.name) + " is " + propertyTypeName(d.type) +
                  "; give a bool, an int, a float, three numbers or a str";
        return {};
    }
    problem = PropertyValueParser::check(d, result);
    return result;
}

[[noreturn]] void refuseSetting(const std::string& key, py::handle value, const std::string& why) {
    throw std::invalid_argument("settings[\"" + key +
                                "\"] = " + py::repr(value).cast<std::string>() + ": " + why);
}

void checkOption(const char* option, const std::string& given, const PropertyDescriptor& d,
                 const PropertyValue& value) {
    const std::string problem = PropertyValueParser::check(d, value);
    if (!problem.empty())
        throw std::invalid_argument(std::string(option) + "=" + given + ": " + problem);
}

}  // namespace

RenderSettings RenderSettings::read(py::handle settings, const Options& options) {
    RenderSettings made;
    if (!settings.is_none()) {
        if (!py::isinstance<py::dict>(settings)) {
            throw std::invalid_argument(
                "settings: expected a dict of property keys and values, not " +
                py::repr(settings).cast<std::string>());
        }
        for (auto [key, value] : py::reinterpret_borrow<py::dict>(settings)) {
            if (!PyUnicode_Check(key.ptr())) {
                throw std::invalid_argument("settings: keys are property names (str), not " +
                                            py::repr(key).cast<std::string>());
            }
            const std::string name = key.cast<std::string>();
            const PropertyDescriptor* d = PropertyDescriptor::get(name);
            if (!d) refuseSetting(name, value, "no property is named \"" + name + "\"");
            if (d->id == PropertyId::EXPORT_ONLY) {
                refuseSetting(name, value,
                              "exportOnly writes the scene's files instead of rendering; use "
                              "`rarazo export`");
            }
            std::string problem;
            PropertyValue converted = convert(*d, value, problem);
            if (!problem.empty()) refuseSetting(name, value, problem);
            made.assigned.emplace_back(d, std::move(converted));
            made.resized = made.resized || d->id == PropertyId::IMAGE_WIDTH ||
                           d->id == PropertyId::IMAGE_HEIGHT;
            made.regionGiven = made.regionGiven || name.rfind("image.region.", 0) == 0;
        }
    }

    auto option = [&](const char* name, int id, long long value) {
        const PropertyDescriptor& d = *PropertyDescriptor::get(id);
        std::string problem;
        const PropertyValue v = intValue(d, value, problem);
        if (!problem.empty()) {
            throw std::invalid_argument(std::string(name) + "=" + std::to_string(value) + ": " +
                                        problem);
        }
        checkOption(name, std::to_string(value), d, v);
        made.optionValues.emplace_back(&d, v);
    };
    if (options.passes) {
        option("passes", PropertyId::PROGRESSIVE_MAX_PASSES, *options.passes);
        made.passesGiven = true;
    }
    if (options.seconds) {
        const double s = *options.seconds;
        if (!std::isfinite(s) || s < 0.0) {
            throw std::invalid_argument("seconds=" + py::repr(py::float_(s)).cast<std::string>() +
                                        ": not a number of seconds");
        }
        const double ms = std::floor(s * 1000.0 + 0.5);
        option("seconds", PropertyId::PROGRESSIVE_TIME_LIMIT,
               ms > 1e18 ? std::numeric_limits<long long>::max() : (long long)ms);
    }
    if (options.seed) option("seed", PropertyId::RANDOM_SEED, *options.seed);
    if (options.threads) option("threads", PropertyId::NUM_THREADS, *options.threads);
    return made;
}

void RenderSettings::apply(SettingsStore& store) const {
    for (const auto& [d, value] : assigned) store.set(d->id, value);
    if (resized && !regionGiven) {
        store.set(PropertyId::IMAGE_REGION_START_X, PropertyValue::ofInt(0));
        store.set(PropertyId::IMAGE_REGION_START_Y, PropertyValue::ofInt(0));
        store.set(PropertyId::IMAGE_REGION_END_X,
                  PropertyValue::ofInt(store.getInt(PropertyId::IMAGE_WIDTH)));
        store.set(PropertyId::IMAGE_REGION_END_Y,
                  PropertyValue::ofInt(store.getInt(PropertyId::IMAGE_HEIGHT)));
    }
    for (const auto& [d, value] : optionValues) store.set(d->id, value);
    if (!passesGiven && store.getInt(PropertyId::PROGRESSIVE_MAX_PASSES) == 0 &&
        store.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT) == 0) {
        store.set(PropertyId::PROGRESSIVE_MAX_PASSES, PropertyValue::ofInt(DEFAULT_PASSES));
    }
}

int RenderSettings::passLimit(const SettingsStore& store) {
    return store.getInt(PropertyId::PROGRESSIVE_MAX_PASSES);
}

double RenderSettings::timeLimitSeconds(const SettingsStore& store) {
    return store.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT) * 0.001;
}
