#include "host/Cli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "host/ConfigCommand.h"
#include "host/ConsoleLogger.h"
#include "host/ErrorText.h"
#include "host/InfoCommand.h"
#include "host/MergeCommand.h"
#include "host/RenderCommand.h"

namespace {

// Library start-up and clean-up around one command, also when the command throws.
struct Library {
    Library() { RivavoDizo::initLib(); }
    ~Library() { RivavoDizo::cleanupLib(); }
};

// What every command that reads a scene takes: the scene, configuration over it, quietness.
void addSceneOptions(CLI::App& command, RenderOptions& options) {
    // A missing scene is a bad input (exit 1), reported after parsing, not a usage error.
    command
        .add_option("scene", options.scene,
                    "The scene's main file (.scn), or a bare model (.obj) to frame and light")
        ->required();
    command.add_option("--conf", options.conf, "Configuration file read after the scene's")
        ->check(CLI::ExistingFile);
    command.add_option("--set", options.sets, "Set a property: key=value (repeatable)");
    command.add_flag("-q,--quiet", options.quiet, "Print errors only");
    command.add_option("--up", options.up,
                       "Up axis of a bare .obj model: x, y, z, -x, -y or -z (write --up=-y); "
                       "default: y when the model stands on y = 0, else z");
    command.add_option("--env", options.environment,
                       "Environment image lighting a bare .obj model (default: constant white)");
}

const char* const EXIT_CODES =
    "Exit codes: 0 success; 1 a scene or input file that is missing or bad, or a failure while "
    "rendering; 2 anything wrong on the command line or in a configuration file (an unknown "
    "option, a malformed or out-of-range value, a --conf or included configuration that does not "
    "parse or is out of range, outputs that clash); 130 a render stopped by Ctrl-C (what was "
    "rendered is written).";

// What the run was doing, for a report of running out of memory: "reading scene s.scn".
std::string activity(const std::string& command, const std::string& input) {
    if (command == "config --check") return "reading configuration file " + input;
    if (command == "config --defaults") return "writing configuration file " + input;
    if (command == "info") return "gathering information";
    if (command == "merge") return "merging " + input;
    switch (ConsoleLogger::lastPhase()) {
        case PHASE_IDLE:
        case PHASE_SCENE_PARSING: return "reading scene " + input;
        case PHASE_CLEANING_UP: return "writing the outputs of " + input;
        default: return (command == "export" ? "exporting " : "rendering ") + input;
    }
}

// The option parser's range checks would print the largest double as their bound; negative
// numbers would also read as "not given", and NaN or infinity pass its own non-negative check.
std::string notNegative(std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0.0) {
        return "\"" + text + "\" is not a finite number of at least 0";
    }
    return {};
}

void report(std::ostream& err, const std::string& message) {
    err << "rarazo: " << ErrorText::oneLine(message) << std::endl;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Rarazo: a physically based rendering engine", "rarazo"};
    app.require_subcommand(1);
    app.footer(EXIT_CODES);
    const CLI::Validator NOT_NEGATIVE(notNegative, "NUMBER>=0");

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
    renderCmd
        ->add_option("--passes", render.passes,
                     "Progressive passes (0: no pass limit, the render runs until --time or "
                     "Ctrl-C; default: the scene's, or 64 when nothing limits the render)")
        ->check(NOT_NEGATIVE);
    renderCmd->add_option("--time", render.seconds, "Time limit in seconds (0: none)")
        ->check(NOT_NEGATIVE);
    renderCmd->add_option("--threads", render.threads, "Render threads (0: one per processor)")
        ->check(NOT_NEGATIVE);
    renderCmd->add_option("--resolution", render.resolution, "Image size WIDTHxHEIGHT");
    renderCmd->add_option("--region", render.region, "Render only x0,y0,x1,y1 (pixels)");
    renderCmd->add_option("--seed", render.seed, "Random seed (0: from the clock)")
        ->check(NOT_NEGATIVE);
    renderCmd->add_option("--sample-subset", render.sampleSubset,
                          "Render share i of N of every pixel's samples (i/N) and write it to -o "
                          "as a partial image for `rarazo merge`");
    renderCmd->add_option("--checkpoint", render.checkpoint,
                          "Keep the render's state in FILE, between passes and at the end "
                          "(Ctrl-C included), so that --resume can go on from it");
    renderCmd
        ->add_option("--checkpoint-every", render.checkpointEvery,
                     "Seconds between checkpoints (default 60)")
        ->check(NOT_NEGATIVE);
    renderCmd->add_option("--resume", render.resume,
                          "Go on from a checkpoint of the same scene, settings and seed; "
                          "--passes counts the passes already done");

    MergeOptions merge;
    CLI::App* mergeCmd = app.add_subcommand(
        "merge", "Join the partial images of one frame (render --sample-subset) into its image");
    mergeCmd->add_option("parts", merge.parts, "The partial images")->required();
    mergeCmd->add_option("-o,--output", merge.output, "Scene-linear multi-channel EXR")->required();
    mergeCmd->add_option("--preview", merge.preview, "Also write the colour-mapped 8-bit PNG");
    mergeCmd->add_flag("-q,--quiet", merge.quiet, "Print errors only");

    RenderOptions exporting;
    std::string exportDirectory;
    CLI::App* exportCmd = app.add_subcommand(
        "export", "Write a scene back out as export.scn/.obj/.mtl/.conf without rendering it");
    addSceneOptions(*exportCmd, exporting);
    exportCmd->add_option("-o,--output", exportDirectory, "Directory for the files (created)")
        ->required();

    for (CLI::App* command : {info, configCmd, renderCmd, exportCmd, mergeCmd}) {
        command->footer(EXIT_CODES);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help is a success and goes to `out`; anything else is a usage error, reported on one
        // line like every other error (the option's text may hold anything).
        if (e.get_exit_code() == 0) return app.exit(e, out, err);
        report(err, std::string(e.what()) + " (see --help)");
        return 2;
    }

    const char* command = renderCmd->parsed()        ? "render"
                          : exportCmd->parsed()      ? "export"
                          : mergeCmd->parsed()       ? "merge"
                          : !configCmd->parsed()     ? "info"
                          : config.checkPath.empty() ? "config --defaults"
                                                     : "config --check";
    const std::string& input = renderCmd->parsed()        ? render.scene
                               : exportCmd->parsed()      ? exporting.scene
                               : mergeCmd->parsed()       ? merge.parts[0]
                               : config.checkPath.empty() ? config.defaultsPath
                                                          : config.checkPath;
    if (renderCmd->parsed() || exportCmd->parsed()) {
        std::error_code error;
        if (!std::filesystem::exists(input, error)) {
            report(err, "scene file '" + input + "' does not exist");
            return 1;
        }
    }

    ConsoleLogger::resetLastPhase();
    Library library;
    try {
        if (info->parsed()) printInfo(out);
        if (configCmd->parsed()) return runConfig(config, out, err);
        if (renderCmd->parsed()) return runRender(render, out);
        if (exportCmd->parsed()) return runExport(exporting, exportDirectory, out);
        if (mergeCmd->parsed()) return runMerge(merge, out);
    } catch (const Exception::IllegalSettings& e) {
        // Options that do not go together or do not fit their properties (malformed values,
        // limits, outputs that clash): the command line is at fault.
        report(err, e.getMessage());
        return 2;
    } catch (const Exception::InputFormat& e) {
        report(err, e.getMessage());
        return e.kind == "configuration" ? 2 : 1;
    } catch (const Exception::Abstract& e) {
        report(err, e.getMessage());
        return 1;
    } catch (const std::bad_alloc&) {
        report(err, "out of memory while " + activity(command, input));
        return 1;
    } catch (const std::exception& e) {
        report(err, e.what());
        return 1;
    }
    return 0;
}
