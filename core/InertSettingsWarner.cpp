#include "core/InertSettingsWarner.h"

#include <algorithm>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyDescriptor.h"

std::string InertSettingsWarner::message(const char* key) {
    return std::string(key) + " has no effect in this build";
}

void InertSettingsWarner::check(const Abstract::Settings& settings, Abstract::Logger& logger) {
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (!d->inert || std::find(reported.begin(), reported.end(), d) != reported.end()) {
            continue;
        }
        if (settings.get(d->id) == d->defaultValue) continue;
        reported.push_back(d);
        logger.log(message(d->name), LOG_ERROR);
    }
}
