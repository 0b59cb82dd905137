#include "host/ConfigCommand.h"

#include "api/PropertyDescriptor.h"
#include "core/Exception.h"
#include "host/SettingsStore.h"
#include "misc/io/ConfParser.h"

int runConfig(const ConfigOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.defaultsPath.empty()) {
        ConfParser::writeDefaults(options.defaultsPath);
        out << "Wrote " << PropertyDescriptor::descriptorsCount() << " properties to "
            << options.defaultsPath << "\n";
        return 0;
    }
    SettingsStore settings;
    try {
        ConfParser::parse(options.checkPath, &settings, false);
    } catch (const Exception::Abstract& e) {
        err << e.getMessage() << "\n";
        return 2;
    }
    for (const PropertyDescriptor* d : settings.changedFromDefault()) {
        out << ConfParser::formatLine(*d, settings.get(d->id)) << "\n";
    }
    return 0;
}
