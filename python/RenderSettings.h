#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/AbstractSettings.h"

class PropertyDescriptor;
class SettingsStore;

/// What one `render` call asks of the settings: the properties of its `settings` dictionary, then
/// its own options (passes, seconds, seed, threads), applied over what the scene's files
/// configured, in that order, as the command line applies `--set` and then its options.
///
/// Every value is checked when the object is made, by the same rules as the command line's
/// (PropertyValueParser): an unknown key, a value of another type or one outside the property's
/// limits throws std::invalid_argument (ValueError in Python) naming the key and the value, before
/// anything is read or rendered.
class RenderSettings {
public:
    /// Options of `render` that stand for properties; empty when not given.
    struct Options {
        std::optional<long long> passes;
        std::optional<double> seconds;
        std::optional<long long> seed;
        std::optional<long long> threads;
    };

    /// Reads the dictionary `settings` (or None) of keys and values. A value may be a bool, an
    /// int, a float (an int is taken for a float property), a sequence of three numbers (Vec3),
    /// or a str, which is read as the command line's `--set key=value` reads its text.
    static RenderSettings read(pybind11::handle settings, const Options& options);

    /// Applies everything to `store`. When the dictionary sets image.width or image.height but no
    /// image.region key, the region becomes the whole image (as `--resolution` makes it); when
    /// neither the scene nor the call limits the passes or the time, the render takes the
    /// command line's default of 64 passes.
    void apply(SettingsStore& store) const;

    /// Passes the render stops after (0: no pass limit) and its time limit in seconds (0: none),
    /// as applied to `store`.
    static int passLimit(const SettingsStore& store);
    static double timeLimitSeconds(const SettingsStore& store);

private:
    std::vector<std::pair<const PropertyDescriptor*, PropertyValue>> assigned;
    /// The options, as property assignments (checked like the dictionary's).
    std::vector<std::pair<const PropertyDescriptor*, PropertyValue>> optionValues;
    bool resized = false;
    bool regionGiven = false;
    bool passesGiven = false;
};
