#include "host/Cli.h"

#include <CLI/CLI.hpp>

#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "host/ConfigCommand.h"
#include "host/InfoCommand.h"

namespace {

// Library start-up and clean-up around one command, also when the command throws.
struct Library {
    Library() { RivavoDizo::initLib(); }
    ~Library() { RivavoDizo::cleanupLib(); }
};

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Rarazo: a physically based rendering engine", "rarazo"};
    app.require_subcommand(1);

    CLI::App* info = app.add_subcommand("info", "Print the version, the processor and the build");

    ConfigOptions config;
    CLI::App* configCmd =
        app.add_subcommand("config", "Write a default configuration file or check one");
    auto* defaults = configCmd->add_option("--defaults", config.defaultsPath,
                                           "Write every property with its default to FILE");
    auto* check = configCmd->add_option(
        "--check", config.checkPath,
        "Parse FILE and print every property whose value differs from its default");
    defaults->excludes(check);
    configCmd->require_option(1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help is a success and goes to `out`; anything else is a usage error.
        const int code = app.exit(e, out, err);
        return code == 0 ? 0 : 2;
    }

    Library library;
    try {
        if (info->parsed()) printInfo(out);
        if (configCmd->parsed()) return runConfig(config, out, err);
    } catch (const Exception::Abstract& e) {
        err << "rarazo: " << e.getMessage() << std::endl;
        return 1;
    }
    return 0;
}
