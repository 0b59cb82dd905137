#include "host/RenderCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string_view>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "api/PropertyValueParser.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderJob.h"
#include "core/RenderSession.h"
#include "core/RivavoDizo.h"
#include "core/StatCounters.h"
#include "host/ConsoleLogger.h"
#include "host/MemoryBudget.h"
#include "host/MergeCommand.h"
#include "host/OutputPlan.h"
#include "host/OutputTransaction.h"
#include "host/PassList.h"
#include "host/PreviewPng.h"
#include "host/SampleShare.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "host/SignalGuard.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/frameBuffer/PartialImage.h"
#include "misc/io/ConfParser.h"
#include "misc/io/ReplacingFile.h"
#include "misc/multithreading/WorkerPool.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/primitives/Scene.h"

namespace {

// The shell's code for a run ended by a signal (128 + the signal), so that a script can tell a
// partial image from a finished one.
constexpr int SIGNALLED = 128;
// Passes rendered when neither the scene nor the command line limits the render.
constexpr int DEFAULT_PASSES = 64;

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t") + 1 - begin);
}

// Reads all of `text` as a decimal integer. A number beyond 64 bits is refused like any other
// malformed text rather than wrapped; one beyond the property's limits is refused by `setInt`.
bool parseInteger(std::string_view text, long long& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const std::from_chars_result read = std::from_chars(begin, end, value);
    return begin != end && read.ec == std::errc() && read.ptr == end;
}

std::vector<std::string> splitNumbers(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::vector<std::string> parts;
    for (std::string part; in >> part;) parts.push_back(part);
    return parts;
}

// Sets an int property from an option, refusing a value beyond its limits; `option` is the
// option as given ("--passes 10000"), for the message.
void setInt(SettingsStore& settings, int id, long long value, const std::string& option) {
    const PropertyDescriptor& d = *PropertyDescriptor::get(id);
    std::string problem;
    if (value < INT32_MIN || value > INT32_MAX) {
        // Beyond every int property's limits; said against them, never wrapped into range.
        const std::string range = PropertyValueParser::range(d);
        problem = std::string(d.name) + " must be " + (range.empty() ? "a 32-bit integer" : range) +
                  ", not " + std::to_string(value);
    } else {
        problem = PropertyValueParser::check(d, PropertyValue::ofInt(std::int32_t(value)));
    }
    if (!problem.empty()) throw Exception::IllegalSettings(option + ": " + problem);
    settings.set(id, PropertyValue::ofInt(std::int32_t(value)));
}

std::string formatSeconds(double seconds) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << seconds;
    return text.str();
}

}  // namespace

void applyOptions(const RenderOptions& o, SettingsStore& settings) {
    if (!o.conf.empty()) ConfParser::parse(o.conf, &settings, false);
    for (const std::string& assignment : o.sets) applySetting(assignment, settings);
    if (!o.resolution.empty()) {
        const std::string option = "--resolution " + o.resolution;
        const std::size_t x = o.resolution.find_first_of("xX");
        long long w = 0, h = 0;
        if (x == std::string::npos ||
            !parseInteger(std::string_view(o.resolution).substr(0, x), w) ||
            !parseInteger(std::string_view(o.resolution).substr(x + 1), h)) {
            throw Exception::IllegalSettings("--resolution \"" + o.resolution +
                                             "\" is not WIDTHxHEIGHT");
        }
        setInt(settings, PropertyId::IMAGE_WIDTH, w, option);
        setInt(settings, PropertyId::IMAGE_HEIGHT, h, option);
        if (o.region.empty()) {
            setInt(settings, PropertyId::IMAGE_REGION_START_X, 0, option);
            setInt(settings, PropertyId::IMAGE_REGION_START_Y, 0, option);
            setInt(settings, PropertyId::IMAGE_REGION_END_X, w, option);
            setInt(settings, PropertyId::IMAGE_REGION_END_Y, h, option);
        }
    }
    if (!o.region.empty()) {
        const std::vector<std::string> parts = splitNumbers(o.region);
        long long v[4];
        bool ok = parts.size() == 4;
        for (std::size_t i = 0; ok && i < 4; ++i) ok = parseInteger(parts[i], v[i]);
        if (!ok) {
            throw Exception::IllegalSettings("--region \"" + o.region + "\" is not x0,y0,x1,y1");
        }
        const int ids[4] = {PropertyId::IMAGE_REGION_START_X, PropertyId::IMAGE_REGION_START_Y,
                            PropertyId::IMAGE_REGION_END_X, PropertyId::IMAGE_REGION_END_Y};
        for (int i = 0; i < 4; ++i) setInt(settings, ids[i], v[i], "--region " + o.region);
    }
    if (o.passes >= 0) {
        setInt(settings, PropertyId::PROGRESSIVE_MAX_PASSES, o.passes,
               "--passes " + std::to_string(o.passes));
    }
    // -1 is "not given"; the option parser refuses negative numbers but lets NaN and infinity
    // through, which would otherwise be ignored or overflow the conversion to milliseconds.
    if (!(o.seconds == -1.0)) {
        const std::string option = "--time " + formatSeconds(o.seconds);
        if (!std::isfinite(o.seconds) || o.seconds < 0.0) {
            throw Exception::IllegalSettings(option + ": not a number of seconds");
        }
        const double ms = std::floor(o.seconds * 1000.0 + 0.5);
        setInt(settings, PropertyId::PROGRESSIVE_TIME_LIMIT,
               ms > 1e18 ? std::numeric_limits<long long>::max() : (long long)ms, option);
    }
    if (o.threads >= 0) {
        setInt(settings, PropertyId::NUM_THREADS, o.threads,
               "--threads " + std::to_string(o.threads));
    }
    if (o.seed >= 0) {
        setInt(settings, PropertyId::RANDOM_SEED, o.seed, "--seed " + std::to_string(o.seed));
    }
    // A scene that limits neither passes nor time gets a finite render; `--passes 0` asks for no
    // pass limit on purpose, so it is kept (the render then runs until --time or Ctrl-C).
    if (o.passes < 0 && settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES) == 0 &&
        settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT) == 0) {
        settings.set(PropertyId::PROGRESSIVE_MAX_PASSES, PropertyValue::ofInt(DEFAULT_PASSES));
    }
}

namespace {

// An output that cannot be written is reported before the render, not after it.
void checkWritable(const std::string& path) {
    if (path.empty()) return;
    const std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        throw Exception::FileAccess(path + " (no such directory: " + dir.string() + ")");
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        throw Exception::FileAccess(path + " (directory not writable: " + dir.string() + ")");
    }
}

std::string withExtension(const std::string& path, const std::string& extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

// The preview's name when none is given: the EXR's name with .png, or, for an output name that
// already ends in .png (which that would be), the name with .preview.png.
std::string defaultPreview(const std::string& output) {
    const std::string beside = withExtension(output, ".png");
    return beside != output ? beside : withExtension(output, ".preview.png");
}

// Names of the files the scene export writes into its directory, besides the material maps
// ("material_<id>_<key>.bmp/.exr") and the instanced groups' files ("export_instanced<n>.obj").
constexpr const char* EXPORT_FILES[] = {"export.scn", "export.obj", "export.mtl", "export.conf",
                                        "__ENVIRO.exr"};
struct ExportPrefix {
    const char* prefix;
    const char* what;
};
constexpr ExportPrefix EXPORT_PREFIXES[] = {{"material_", "material map"},
                                            {"export_instanced", "instanced geometry file"}};

// Refuses a scene export that would overwrite a file the scene reads: the export's own files,
// and the material maps and instanced groups' files it writes beside them.
void refuseExportClashes(const std::vector<std::string>& inputs, const std::string& directory) {
    OutputPlan plan;
    for (const std::string& input : inputs) plan.input(input);
    for (const char* name : EXPORT_FILES) {
        plan.output("-o", (std::filesystem::path(directory) / name).string());
    }
    plan.refuseClashes();
    std::error_code error;
    const auto exportDir = std::filesystem::weakly_canonical(directory, error);
    for (const std::string& input : inputs) {
        const std::filesystem::path real =
            std::filesystem::weakly_canonical(ReplacingFile::resolve(input).path, error);
        if (real.parent_path() != exportDir) continue;
        for (const ExportPrefix& p : EXPORT_PREFIXES) {
            if (real.filename().string().rfind(p.prefix, 0) == 0) {
                throw Exception::IllegalSettings("the export into " + directory +
                                                 " would overwrite the " + p.what + " " + input +
                                                 " that the scene reads");
            }
        }
    }
}

// Everything the host lends the engine for one frame: the scene and settings read from the files
// with the command line applied over them, the frame buffer and the context pointing at them.
// The host keeps the acceleration structures the engine builds; they go with the frame.
class HostFrame {
public:
    HostFrame(const RenderOptions& o, ConsoleLogger& logger) {
        PropertyDescriptor::init();
        logger.setRenderPhase(PHASE_SCENE_PARSING);
        PassList read;
        const SceneReader::Result result = readScene(o, logger, read);
        for (const std::string& warning : result.warnings) logger.log(warning, LOG_ERROR);
        inputs = result.files;
        if (!o.conf.empty()) inputs.push_back(o.conf);
        applyOptions(o, settings);
        checkFrameBufferMemory(
            settings, read.passes.size(),
            !o.sampleSubset.empty() || !o.checkpoint.empty() || !o.resume.empty());
        frameBuffer.initFb(&settings, read.passes, ComponentsFactory::createImageFilter(settings));
        logger.setPassLimit(settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES));
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
        context.frameBuffer = &frameBuffer;
        // The session takes the passes over and destroys them when it ends.
        context.renderPasses = std::move(read.passes);
        read.passes.clear();
    }

    ~HostFrame() {
        for (Abstract::RenderPass* pass : context.renderPasses) delete pass;
        // The instance level owns the other groups' structures, not the first group's.
        delete context.instancesStructure;
        delete context.accStructure;
    }

    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    // The scene file, or a bare model with the default view and lighting.
    SceneReader::Result readScene(const RenderOptions& o, ConsoleLogger& logger, PassList& read) {
        if (!isObjScene(o.scene)) {
            const char* option = !o.up.empty()            ? "--up"
                                 : !o.environment.empty() ? "--env"
                                                          : nullptr;
            if (option) {
                throw Exception::IllegalSettings(std::string(option) +
                                                 " applies to a bare .obj model, not to the scene "
                                                 "file " +
                                                 o.scene);
            }
            return SceneReader::read(o.scene, scene, settings, read.passes);
        }
        // A model has no configuration of its own: the command line is known before the view is
        // fitted to the image's shape.
        applyOptions(o, settings);
        SceneReader::ObjOptions options;
        options.up = o.up;
        options.environment = o.environment;
        options.aspect = float(settings.getInt(PropertyId::IMAGE_WIDTH)) /
                         float(std::max(1, settings.getInt(PropertyId::IMAGE_HEIGHT)));
        SceneReader::Result result =
            SceneReader::readObj(o.scene, options, scene, settings, read.passes);
        logger.log("Default view and lighting of " + o.scene +
                       " (copy them into a .scn file to keep them):\n" + result.defaults,
                   LOG_STATS);
        return result;
    }

    SettingsStore settings;
    Scene scene;
    FrameBuffer frameBuffer;
    Context context;
    /// Every file the scene and the configuration were read from.
    std::vector<std::string> inputs;
};

}  // namespace

bool isObjScene(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".obj";
}

void applySetting(const std::string& assignment, SettingsStore& settings) {
    const auto equals = assignment.find('=');
    if (equals == std::string::npos) {
        throw Exception::IllegalSettings("--set \"" + assignment + "\" is not key=value");
    }
    const std::string key = trim(assignment.substr(0, equals));
    const PropertyDescriptor* d = PropertyDescriptor::get(key);
    if (!d) throw Exception::IllegalSettings("--set: unknown property \"" + key + "\"");
    const PropertyValueParser::Result parsed = PropertyValueParser::parse(
        *d, d->type, trim(assignment.substr(equals + 1)), PropertyValueParser::COMMAND_LINE);
    if (!parsed.ok()) throw Exception::IllegalSettings("--set " + key + ": " + parsed.problem);
    settings.set(d->id, parsed.value);
}

int runRender(const RenderOptions& o, std::ostream&) {
    {
        // A share of the samples (--sample-subset), and a render that keeps checkpoints or goes
        // on from one, renders through the exact sums; only a share writes a partial image.
        SampleSubset subset =
            o.sampleSubset.empty() ? SampleSubset() : SampleShare::parse(o.sampleSubset);
        PartialImage checkpoint;
        if (!o.resume.empty()) {
            checkpoint = PartialImage::read(o.resume);
            if (!subset.active()) subset = checkpoint.header.subset;
        }
        const bool partial = !o.sampleSubset.empty() || subset.count > 1;
        if (!subset.active() && !o.checkpoint.empty()) subset = SampleSubset{0, 1};
        if (subset.active() && !o.mappedExr.empty()) {
            throw Exception::IllegalSettings(
                "--mapped-exr cannot go with --sample-subset, --checkpoint or --resume: their "
                "image is made from exact sums, not from the display's running means");
        }
        const std::string output =
            o.output.empty() ? std::filesystem::path(o.scene).stem().string() + ".exr" : o.output;
        const std::string preview = partial             ? o.preview
                                    : o.preview.empty() ? defaultPreview(output)
                                                        : o.preview;
        for (const std::string& path : {output, preview, o.mappedExr}) checkWritable(path);

        ConsoleLogger logger(stderr, o.quiet);
        if (!partial && o.preview.empty() && preview != withExtension(output, ".png")) {
            logger.log(
                "The output " + output + " ends in .png; the preview is written to " + preview,
                LOG_ERROR);
        }
        HostFrame frame(o, logger);
        PartialImage::Header share;
        WorkerPool::Clock::time_point lastCheckpoint = WorkerPool::Clock::now();
        const int renderer = frame.settings.getInt(PropertyId::RENDERER);
        if ((!o.checkpoint.empty() || !o.resume.empty()) && renderer != 2) {
            throw Exception::IllegalSettings("renderer " + std::to_string(renderer) +
                                             " cannot keep checkpoints or go on from one; renderer "
                                             "2 (progressive) can");
        }
        if (subset.active()) {
            share = SampleShare::header(frame.settings, frame.inputs, subset);
            if (!o.resume.empty()) {
                SampleShare::checkContinues(checkpoint, share, o.resume);
                checkpoint.restore(frame.frameBuffer, o.resume);
                checkpoint = PartialImage();
            }
            frame.context.sampleSubset = subset;
            if (!o.checkpoint.empty()) {
                const auto every = std::chrono::duration<double>(o.checkpointEvery);
                frame.context.betweenPasses = [&, every](std::uint64_t passes) {
                    const WorkerPool::Clock::time_point now = WorkerPool::Clock::now();
                    if (now - lastCheckpoint < every) return;
                    SampleShare::writeCheckpoint(o.checkpoint, frame.frameBuffer, share, passes);
                    lastCheckpoint = now;
                };
            }
        }
        // Nothing is rendered for outputs that would destroy an input or each other. A checkpoint
        // may replace the one the render goes on from.
        OutputPlan plan;
        for (const std::string& input : frame.inputs) plan.input(input);
        if (!o.resume.empty() && o.resume != o.checkpoint) plan.input(o.resume);
        plan.output("-o", output);
        plan.output(o.preview.empty() ? "(the preview)" : "--preview", preview);
        plan.output("--checkpoint", o.checkpoint);
        plan.output("--mapped-exr", o.mappedExr);
        plan.refuseClashes();

        FrameBuffer& frameBuffer = frame.frameBuffer;
        RivavoDizo engine;
        int stopSignal = 0;
        std::string mapped;
        {
            SignalGuard signals(&frame.context.abort);
            engine.beginSession(&frame.context);
            engine.renderFrame(NEW_SOLVERS);
            logger.finishStatus();
            frameBuffer.cacheAll();
            if (frame.settings.getBool(PropertyId::RENDERSTAMP_USE)) {
                frameBuffer.renderStamp(frame.settings.getString(PropertyId::RENDER_STAMP));
            }
            if (!o.mappedExr.empty()) {
                // Stamp codes in the dump's name are known only now.
                mapped = FrameBuffer::dumpName(o.mappedExr);
                if (mapped != o.mappedExr) {
                    OutputPlan expanded = plan;
                    expanded.output("--mapped-exr", mapped);
                    expanded.refuseClashes();
                }
            }
            // From the first temporary file to the last rename, a signal leaves no file behind:
            // the stop signals only take a note, the others wait for the end of the guard.
            signals.hold();
            const std::uint64_t passes =
                engine.session ? engine.session->completedPasses.load() : 0;
            // The checkpoint first: should an output fail, the render can still go on.
            if (!o.checkpoint.empty()) {
                SampleShare::writeCheckpoint(o.checkpoint, frameBuffer, share, passes);
            }
            {
                OutputTransaction outputs;
                if (subset.active()) {
                    share.passes = passes;
                    share.samples = globalCounters.sum(STAT_SAMPLES);
                    const PartialImage image = PartialImage::of(frameBuffer, share);
                    if (partial) {
                        image.write(outputs.add(output));
                        if (!preview.empty()) writePreviewPng(frameBuffer, outputs.add(preview));
                    } else {
                        SettingsStore settings;
                        FrameBuffer joined;
                        loadImage(image, output, settings, joined);
                        joined.saveLinearExr(outputs.add(output));
                        writePreviewPng(joined, outputs.add(preview));
                    }
                } else {
                    frameBuffer.saveLinearExr(outputs.add(output));
                    writePreviewPng(frameBuffer, outputs.add(preview));
                }
                if (!mapped.empty()) frameBuffer.dumpExr(outputs.add(mapped));
                outputs.commit();
            }
            engine.endSession();
            stopSignal = signals.stopSignal();
        }
        logger.log("Wrote " + output + (preview.empty() ? "" : " and " + preview) +
                       (mapped.empty() ? "" : " and " + mapped),
                   LOG_PROGRESS);
        if (stopSignal != 0 || frame.context.aborted()) {
            logger.log("Interrupted: the image rendered so far was written", LOG_ERROR);
            return SIGNALLED + (stopSignal != 0 ? stopSignal : SIGINT);
        }
    }
    return 0;
}

int runExport(const RenderOptions& o, const std::string& directory, std::ostream& out) {
    {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (!std::filesystem::is_directory(directory)) {
            throw Exception::FileAccess(directory + " (cannot create the directory: " +
                                        error.message() + ")");
        }
        checkWritable((std::filesystem::path(directory) / "export.scn").string());

        ConsoleLogger logger(stderr, o.quiet);
        HostFrame frame(o, logger);
        refuseExportClashes(frame.inputs, directory);
        // A signal while the files are written waits for them to be in place (or removed).
        SignalGuard signals(nullptr);
        signals.hold();
        frame.settings.set(PropertyId::EXPORT_ONLY, PropertyValue::ofBool(true));
        frame.context.exportPath = directory;
        RivavoDizo engine;
        engine.beginSession(&frame.context);
        engine.renderFrame(NEW_SOLVERS);
        engine.endSession();
        out << "Exported " << o.scene << " to "
            << (std::filesystem::path(directory) / "export.scn").string() << std::endl;
    }
    return 0;
}
