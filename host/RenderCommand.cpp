#include "host/RenderCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderJob.h"
#include "core/RivavoDizo.h"
#include "host/ConsoleLogger.h"
#include "host/MemoryBudget.h"
#include "host/PreviewPng.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/ConfParser.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/primitives/Scene.h"

namespace {

// The shell's code for a run ended by SIGINT, so that a script can tell a partial image from a
// finished one.
constexpr int INTERRUPTED = 128 + SIGINT;
// Passes rendered when neither the scene nor the command line limits the render.
constexpr int DEFAULT_PASSES = 64;
// The frame buffer needs about this many bytes per internal-resolution pixel and channel
// (running means and weights); a request beyond the machine's memory is refused up front.
constexpr double BYTES_PER_SLOT = 20.0;

std::atomic<bool>* interruptFlag = nullptr;

extern "C" void onInterrupt(int) {
    if (interruptFlag) interruptFlag->store(true);
}

// Installs the Ctrl-C handler for one render and restores the previous one afterwards.
class InterruptGuard {
public:
    explicit InterruptGuard(std::atomic<bool>& flag) {
        interruptFlag = &flag;
        previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptGuard() {
        std::signal(SIGINT, previous);
        interruptFlag = nullptr;
    }

private:
    void (*previous)(int);
};

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t") + 1 - begin);
}

// Parses all of `text` as T, or fails.
template <class T>
bool parseWhole(const std::string& text, T& value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    if (in.fail()) return false;
    in >> std::ws;
    return in.eof();
}

std::vector<std::string> splitNumbers(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::vector<std::string> parts;
    for (std::string part; in >> part;) parts.push_back(part);
    return parts;
}

PropertyValue parseValue(const PropertyDescriptor& d, const std::string& text) {
    const std::string key = d.name;
    const auto refuse = [&](const char* what) -> PropertyValue {
        throw Exception::IllegalSettings("--set " + key + ": \"" + text + "\" is not " + what);
    };
    switch (d.type) {
        case PROPERTY_INT: {
            long long v;
            if (!parseWhole(text, v) || v < INT32_MIN || v > INT32_MAX) return refuse("an integer");
            return PropertyValue::ofInt(std::int32_t(v));
        }
        case PROPERTY_FLOAT: {
            float v;
            if (!parseWhole(text, v)) return refuse("a number");
            return PropertyValue::ofFloat(v);
        }
        case PROPERTY_BOOL: {
            if (text == "true" || text == "1") return PropertyValue::ofBool(true);
            if (text == "false" || text == "0") return PropertyValue::ofBool(false);
            return refuse("true or false");
        }
        case PROPERTY_VEC3: {
            const std::vector<std::string> parts = splitNumbers(text);
            float v[3];
            if (parts.size() != 3) return refuse("three numbers");
            for (int i = 0; i < 3; ++i) {
                if (!parseWhole(parts[std::size_t(i)], v[i])) return refuse("three numbers");
            }
            return PropertyValue::ofVec3(v[0], v[1], v[2]);
        }
        case PROPERTY_STRING: return PropertyValue::ofString(text);
        default: return refuse("settable from the command line");
    }
}

void setChecked(SettingsStore& settings, int id, const PropertyValue& value) {
    const PropertyDescriptor* d = PropertyDescriptor::get(id);
    const std::string problem = SettingsStore::checkValue(*d, value);
    if (!problem.empty()) throw Exception::IllegalSettings(problem);
    settings.set(id, value);
}

void setInt(SettingsStore& settings, int id, long long value, const char* option) {
    if (value < INT32_MIN || value > INT32_MAX) {
        throw Exception::IllegalSettings(std::string(option) + " " + std::to_string(value) +
                                         " is out of range");
    }
    setChecked(settings, id, PropertyValue::ofInt(std::int32_t(value)));
}

// Applies the command-line options over what the scene and its configuration said.
void applyOptions(const RenderOptions& o, SettingsStore& settings) {
    if (!o.conf.empty()) ConfParser::parse(o.conf, &settings, false);
    for (const std::string& assignment : o.sets) applySetting(assignment, settings);
    if (!o.resolution.empty()) {
        int w = 0, h = 0;
        char x = 0, rest = 0;
        if (std::sscanf(o.resolution.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 ||
            (x != 'x' && x != 'X')) {
            throw Exception::IllegalSettings("--resolution \"" + o.resolution +
                                             "\" is not WIDTHxHEIGHT");
        }
        setInt(settings, PropertyId::IMAGE_WIDTH, w, "--resolution");
        setInt(settings, PropertyId::IMAGE_HEIGHT, h, "--resolution");
        if (o.region.empty()) {
            setInt(settings, PropertyId::IMAGE_REGION_START_X, 0, "--resolution");
            setInt(settings, PropertyId::IMAGE_REGION_START_Y, 0, "--resolution");
            setInt(settings, PropertyId::IMAGE_REGION_END_X, w, "--resolution");
            setInt(settings, PropertyId::IMAGE_REGION_END_Y, h, "--resolution");
        }
    }
    if (!o.region.empty()) {
        const std::vector<std::string> parts = splitNumbers(o.region);
        int v[4];
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i) ok = parseWhole(parts[std::size_t(i)], v[i]);
        if (!ok) throw Exception::IllegalSettings("--region \"" + o.region + "\" is not x0,y0,x1,y1");
        const int ids[4] = {PropertyId::IMAGE_REGION_START_X, PropertyId::IMAGE_REGION_START_Y,
                            PropertyId::IMAGE_REGION_END_X, PropertyId::IMAGE_REGION_END_Y};
        for (int i = 0; i < 4; ++i) setInt(settings, ids[i], v[i], "--region");
    }
    if (o.passes >= 0) setInt(settings, PropertyId::PROGRESSIVE_MAX_PASSES, o.passes, "--passes");
    if (o.seconds >= 0.0) {
        setInt(settings, PropertyId::PROGRESSIVE_TIME_LIMIT, (long long)(o.seconds * 1000.0 + 0.5),
               "--time");
    }
    if (o.threads >= 0) setInt(settings, PropertyId::NUM_THREADS, o.threads, "--threads");
    if (o.seed >= 0) setInt(settings, PropertyId::RANDOM_SEED, o.seed, "--seed");
    if (settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES) == 0 &&
        settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT) == 0) {
        settings.set(PropertyId::PROGRESSIVE_MAX_PASSES, PropertyValue::ofInt(DEFAULT_PASSES));
    }
}

// Refuses a frame buffer larger than the machine's memory before anything is allocated.
void checkMemory(const SettingsStore& settings, int passCount) {
    const double w = settings.getInt(PropertyId::IMAGE_WIDTH);
    const double h = settings.getInt(PropertyId::IMAGE_HEIGHT);
    const double m = settings.getInt(PropertyId::FB_INTERNAL_RESOLUTION_MULT);
    const double needed = w * h * m * m * double(passCount + 2) * BYTES_PER_SLOT;
    const double available = memoryBudgetBytes();
    if (available > 0.0 && needed > available) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the frame buffer of %.0f x %.0f pixels would need %.1f GiB, more than "
                      "this machine's %.1f GiB",
                      w, h, needed / 1073741824.0, available / 1073741824.0);
        throw Exception::IllegalSettings(text);
    }
}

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

// Everything the host lends the engine for one frame: the scene and settings read from the files
// with the command line applied over them, the frame buffer and the context pointing at them.
// The host keeps the acceleration structures the engine builds; they go with the frame.
class HostFrame {
public:
    HostFrame(const RenderOptions& o, ConsoleLogger& logger) {
        PropertyDescriptor::init();
        logger.setRenderPhase(PHASE_SCENE_PARSING);
        Rarazo::Stack<Abstract::RenderPass*, int> passes;
        try {
            const SceneReader::Result read = SceneReader::read(o.scene, scene, settings, passes);
            for (const std::string& warning : read.warnings) logger.log(warning, LOG_ERROR);
            applyOptions(o, settings);
            checkMemory(settings, passes.size());
            frameBuffer.initFb(&settings, passes);
        } catch (...) {
            for (Abstract::RenderPass* pass : passes) delete pass;
            throw;
        }
        logger.setPassLimit(settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES));
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
        context.frameBuffer = &frameBuffer;
        // The session takes the passes over and destroys them when it ends.
        context.renderPasses = std::move(passes);
    }

    ~HostFrame() {
        for (Abstract::RenderPass* pass : context.renderPasses) delete pass;
        // The instance level owns the other groups' structures, not the first group's.
        delete context.instancesStructure;
        delete context.accStructure;
    }

    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    SettingsStore settings;
    Scene scene;
    FrameBuffer frameBuffer;
    Context context;
};

}  // namespace

void applySetting(const std::string& assignment, SettingsStore& settings) {
    const auto equals = assignment.find('=');
    if (equals == std::string::npos) {
        throw Exception::IllegalSettings("--set \"" + assignment + "\" is not key=value");
    }
    const std::string key = trim(assignment.substr(0, equals));
    const PropertyDescriptor* d = PropertyDescriptor::get(key);
    if (!d) throw Exception::IllegalSettings("--set: unknown property \"" + key + "\"");
    setChecked(settings, d->id, parseValue(*d, trim(assignment.substr(equals + 1))));
}

int runRender(const RenderOptions& o, std::ostream&) {
    {
        const std::string output =
            o.output.empty() ? std::filesystem::path(o.scene).stem().string() + ".exr" : o.output;
        const std::string preview = o.preview.empty() ? withExtension(output, ".png") : o.preview;
        for (const std::string& path : {output, preview, o.mappedExr}) checkWritable(path);

        ConsoleLogger logger(stderr, o.quiet);
        HostFrame frame(o, logger);
        FrameBuffer& frameBuffer = frame.frameBuffer;
        RivavoDizo engine;
        {
            InterruptGuard interrupt(frame.context.abort);
            engine.beginSession(&frame.context);
            engine.renderFrame(NEW_SOLVERS);
            logger.finishStatus();
            frameBuffer.cacheAll();
            if (frame.settings.getBool(PropertyId::RENDERSTAMP_USE)) {
                frameBuffer.renderStamp(frame.settings.getString(PropertyId::RENDER_STAMP));
            }
            frameBuffer.saveLinearExr(output);
            writePreviewPng(frameBuffer, preview);
            if (!o.mappedExr.empty()) frameBuffer._dumpExr(o.mappedExr);
            engine.endSession();
        }
        logger.log("Wrote " + output + " and " + preview, LOG_PROGRESS);
        if (frame.context.aborted()) {
            logger.log("Interrupted: the image rendered so far was written", LOG_ERROR);
            return INTERRUPTED;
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
