#include "host/SampleShare.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "api/PropertyValueParser.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/ConfParser.h"
#include "misc/io/ReplacingFile.h"

namespace SampleShare {

SampleSubset parse(const std::string& text) {
    SampleSubset subset;
    const std::size_t slash = text.find('/');
    std::size_t endIndex = 0, endCount = 0;
    try {
        if (slash != std::string::npos && !text.empty() && text[0] != '-' &&
            slash + 1 < text.size() && text[slash + 1] != '-') {
            subset.index = std::stoi(text.substr(0, slash), &endIndex);
            subset.count = std::stoi(text.substr(slash + 1), &endCount);
        }
    } catch (const std::exception&) {
        subset.count = 0;
    }
    if (slash == std::string::npos || endIndex != slash || endCount != text.size() - slash - 1 ||
        subset.count < 1 || subset.count > 1000000 || subset.index < 0 ||
        subset.index >= subset.count) {
        throw Exception::IllegalSettings("--sample-subset \"" + text +
                                         "\" is not i/N with 0 <= i < N <= 1000000");
    }
    return subset;
}

std::string settingsText(const SettingsStore& settings) {
    static constexpr int FREE[] = {PropertyId::NUM_THREADS, PropertyId::LOW_THREAD_PRIORITY,
                                   PropertyId::PROGRESSIVE_MAX_PASSES,
                                   PropertyId::PROGRESSIVE_TIME_LIMIT, PropertyId::RANDOM_SEED};
    std::string text;
    for (const PropertyDescriptor* d : settings.changedFromDefault()) {
        bool free = false;
        for (const int id : FREE) free = free || d->id == id;
        if (free) continue;
        const std::string line = ConfParser::formatLine(*d, settings.get(d->id));
        text += std::string(d->name) + " = " + line.substr(line.find("= ") + 2) + "\n";
    }
    return text;
}

void applySettingsText(const std::string& text, SettingsStore& settings,
                       const std::string& source) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const std::size_t equals = line.find(" = ");
        const PropertyDescriptor* d =
            equals == std::string::npos ? nullptr : PropertyDescriptor::get(line.substr(0, equals));
        PropertyValueParser::Result parsed;
        if (d) {
            parsed = PropertyValueParser::parse(*d, d->type, line.substr(equals + 3),
                                                PropertyValueParser::CONFIGURATION_FILE);
        }
        if (!d || !parsed.ok()) {
            throw Exception::IllegalSettings(source + ": the setting \"" + line + "\" is " +
                                             (d ? parsed.problem : "unknown"));
        }
        settings.set(d->id, parsed.value);
    }
}

PartialImage::Header header(const SettingsStore& settings, const std::vector<std::string>& inputs,
                            const SampleSubset& subset) {
    PartialImage::Header h;
    h.seed = settings.getInt(PropertyId::RANDOM_SEED);
    if (h.seed == 0) {
        throw Exception::IllegalSettings(
            "--sample-subset, --checkpoint and --resume need a fixed seed (random.seed 0 takes it "
            "from the clock, and every share and continuation must draw from the same)");
    }
    h.subset = subset;
    h.scene = digest(inputs);
    h.settings = settingsText(settings);
    return h;
}

void checkContinues(const PartialImage& checkpoint, const PartialImage::Header& expected,
                    const std::string& path) {
    const PartialImage::Header& h = checkpoint.header;
    const auto refuse = [&](const std::string& what) {
        throw Exception::IllegalSettings("cannot go on from " + path + ": " + what);
    };
    if (h.scene != expected.scene) refuse("it is a render of another scene");
    const std::string setting = PartialImage::firstDifference(h.settings, expected.settings);
    if (!setting.empty()) refuse("its settings differ at \"" + setting + "\"");
    if (h.seed != expected.seed) {
        refuse("its seed is " + std::to_string(h.seed) + ", this render's " +
               std::to_string(expected.seed));
    }
    if (h.subset.index != expected.subset.index || h.subset.count != expected.subset.count) {
        refuse("it is share " + std::to_string(h.subset.index) + "/" +
               std::to_string(h.subset.count) + ", this render share " +
               std::to_string(expected.subset.index) + "/" + std::to_string(expected.subset.count));
    }
}

void writeCheckpoint(const std::string& path, const FrameBuffer& fb, PartialImage::Header header,
                     std::uint64_t passes) {
    header.passes = passes;
    header.samples = globalCounters.sum(STAT_SAMPLES);
    ReplacingFile out(path);
    PartialImage::of(fb, header).write(out);
    out.commit();
}

std::string digest(const std::vector<std::string>& files) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    std::vector<unsigned char> block(1 << 16);
    for (const std::string& path : files) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                                   &std::fclose);
        if (!file) throw Exception::FileAccess(path);
        for (;;) {
            const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
            for (std::size_t i = 0; i < n; ++i) h = (h ^ block[i]) * 0x100000001B3ull;
            if (n < block.size()) break;
        }
        if (std::ferror(file.get())) throw Exception::FileAccess(path);
        // The files' boundaries count too.
        h = (h ^ 0xFF) * 0x100000001B3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
    return hex;
}

}  // namespace SampleShare
