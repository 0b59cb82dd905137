#include "host/Cli.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <string>

#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "host/ConfigCommand.h"
#include "host/InfoCommand.h"
#include "host/RenderCommand.h"

namespace {

// Library start-up and clean-up around one command, also when the command throws.
struct Library {
    Library() { RivavoDizo::initLib(); }
    ~Library() { RivavoDizo::cleanupLib(); }
};

// What every command that reads a scene takes: the scene, configuration over it, quietness.
void addSceneOptions(CLI::App& command, RenderOptions& options) {
    command.add_option("scene", options.scene, "The scene's main file (.scn)")
        ->required()
        ->check(CLI::ExistingFile);
    command.add_option("--conf", options.conf, "Configuration file read after the scene's")
        ->check(CLI::ExistingFile);
    command.add_option("--set", options.sets, "Set a property: key=value (repeatable)");
    command.add_flag("-q,--quiet", options.quiet, "Print errors only");
}

// A failure is reported on one line, as scripts and log scrapers expect: the message's own line
// breaks (a heading and its details) become "; ".
std::string oneLine(std::string message) {
    while (!message.empty() && std::isspace((unsigned char)message.back())) message.pop_back();
    std::string line;
    for (char c : message) {
        if (c == '\r') continue;
        if (c == '\n') {
            while (!line.empty() && (line.back() == ' ' || line.back() == ':')) line.pop_back();
            line += "; ";
        } else {
            line += c;
        }
    }
    return line;
}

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

    RenderOptions render;
    CLI::App* renderCmd = app.add_subcommand("render", "Render a scene to an EXR image and a PNG preview");
    addSceneOptions(*renderCmd, render);
    renderCmd->add_option("-o,--output", render.output,
                          "Scene-linear multi-channel EXR (default: the scene's name + .exr)");
    renderCmd->add_option(
        "--preview", render.preview,
        "Colour-mapped 8-bit PNG with the render stamp (default: the EXR's name with "
        ".png, or with .preview.png when -o ends in .png)");
    renderCmd->add_option("--mapped-exr", render.mappedExr,
                          "Also write the frame buffer's display-mapped EXR dump");
    renderCmd->add_option("--passes", render.passes, "Progressive passes (0: no pass limit)")
        ->check(CLI::NonNegativeNumber);
    renderCmd->add_option("--time", render.seconds, "Time limit in seconds (0: none)")
        ->check(CLI::NonNegativeNumber);
    renderCmd->add_option("--threads", render.threads, "Render threads (0: one per processor)")
        ->check(CLI::NonNegativeNumber);
    renderCmd->add_option("--resolution", render.resolution, "Image size WIDTHxHEIGHT");
    renderCmd->add_option("--region", render.region, "Render only x0,y0,x1,y1 (pixels)");
    renderCmd->add_option("--seed", render.seed, "Random seed (0: from the clock)")
        ->check(CLI::NonNegativeNumber);

    RenderOptions exporting;
    std::string exportDirectory;
    CLI::App* exportCmd = app.add_subcommand(
        "export", "Write a scene back out as export.scn/.obj/.mtl/.conf without rendering it");
    addSceneOptions(*exportCmd, exporting);
    exportCmd->add_option("-o,--output", exportDirectory, "Directory for the files (created)")
        ->required();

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
        if (renderCmd->parsed()) return runRender(render, out);
        if (exportCmd->parsed()) return runExport(exporting, exportDirectory, out);
    } catch (const Exception::Abstract& e) {
        err << "rarazo: " << oneLine(e.getMessage()) << std::endl;
        return 1;
    } catch (const std::exception& e) {
        err << "rarazo: " << oneLine(e.what()) << std::endl;
        return 1;
    }
    return 0;
}
