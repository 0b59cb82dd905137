#pragma once

#include <string>
#include <vector>

#include "core/Export.h"

class PropertyDescriptor;

namespace Abstract {
class Logger;
class Settings;
}  // namespace Abstract

/// Tells the user about settings that this build accepts but does not act on: every registered
/// property flagged `inert` whose value differs from its default is reported once, as
/// "<key> has no effect in this build" (LOG_ERROR, so that it shows even in quiet mode). A
/// session owns one and checks at its start and before every frame, so a key changed between
/// frames is reported too, and a key reported once stays quiet however often it is set.
class InertSettingsWarner {
public:
    /// The warning for `key`.
    static std::string message(const char* key);

    /// Logs the warning for every inert property of `settings` that holds a value other than its
    /// default and has not been reported by this warner yet.
    void check(const Abstract::Settings& settings, Abstract::Logger& logger);

private:
    std::vector<const PropertyDescriptor*> reported;
};
