// The `rarazo` command-line host.
//
// Exit codes follow the conventions of command-line renderers: 0 success, 1 a render or input
// failure (one line on standard error), 2 a usage error.

#include <CLI/CLI.hpp>
#include <iostream>

#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "host/ConfigCommand.h"
#include "host/InfoCommand.h"

int main(int argc, char** argv) {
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
        return app.exit(e) == 0 ? 0 : 2;
    }

    RivavoDizo::initLib();
    int code = 0;
    try {
        if (info->parsed()) printInfo(std::cout);
        if (configCmd->parsed()) code = runConfig(config, std::cout, std::cerr);
    } catch (const Exception::Abstract& e) {
        std::cerr << "rarazo: " << e.getMessage() << std::endl;
        code = 1;
    }
    RivavoDizo::cleanupLib();
    return code;
}
