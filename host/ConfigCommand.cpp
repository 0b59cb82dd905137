#include "host/ConfigCommand.h"

#include "api/PropertyDescriptor.h"
#include "core/Exception.h"
#include "host/ErrorText.h"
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
    std::vector<Exception::InputFormat> problems;
    try {
        problems = ConfParser::check(options.checkPath, &settings);
    } catch (const Exception::Abstract& e) {
        err << ErrorText::oneLine(e.getMessage()) << "\n";
        return 2;
    }
    // A checker reports every refused line, not just the first, each on a line of its own.
    for (const Exception::InputFormat& problem : problems) {
        err << ErrorText::oneLine(problem.getMessage()) << "\n";
    }
    for (const PropertyDescriptor* d : settings.changedFromDefault()) {
        out << ConfParser::formatLine(*d, settings.get(d->id)) << "\n";
    }
    return problems.empty() ? 0 : 2;
}
