#include "misc/frameBuffer/PartialImage.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "core/Exception.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/ExrFileStream.h"
#include "misc/platform/Memory.h"

namespace {

constexpr const char* FORMAT = "1";
constexpr int WORDS = 4;  // 32-bit words of a 128-bit sum

int lanesOf(const ChannelDescription& d) { return d.channelType == RenderChannel::RGB ? 3 : 1; }

std::string planeName(int channel, const std::string& lane) {
    return "c" + std::to_string(channel) + "." + lane;
}

std::string channelsText(const std::vector<PartialImage::Channel>& channels) {
    std::string text;
    for (const PartialImage::Channel& c : channels) {
        const ChannelDescription& d = c.description;
        text += std::to_string(d.channelType) + " " + std::to_string(int(d.filtered)) + " " +
                std::to_string(int(d.colorMapped)) + " " + std::to_string(int(d.hasWeights)) + " " +
                d.name + "\n";
    }
    return text;
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw Exception::IllegalSettings(path + " is not a partial image of this engine: " + reason);
}

/// The lines of a settings text by key (the text before " = ").
std::map<std::string, std::string> linesByKey(const std::string& text) {
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines[line.substr(0, line.find(" = "))] = line;
    }
    return lines;
}

std::string subsetText(const SampleSubset& s) {
    return std::to_string(s.index) + "/" + std::to_string(s.count);
}

/// The stream index of the last sample a part took in every pixel, +1 (0 for none).
std::uint64_t lastSampleEnd(const PartialImage::Header& h) {
    return h.passes == 0 ? 0 : h.subset.sampleOfPass(h.passes - 1) + 1;
}

}  // namespace

PartialImage PartialImage::of(const FrameBuffer& fb, Header header) {
    if (!fb.keepsExactSums()) {
        throw Exception::IllegalSettings(
            "the frame buffer keeps no exact sums to write a share of");
    }
    PartialImage image;
    image.header = std::move(header);
    image.header.scale = fb.exactScale;
    image.width = fb.resolution.x;
    image.height = fb.resolution.y;
    image.samples = fb.samplesTaken;
    for (int c = 0; c < fb.channels.size(); ++c) {
        const RenderChannel& channel = fb.channels[c];
        Channel out;
        out.description = ChannelDescription{channel.channelType, channel.name, channel.filtered,
                                             channel.colorMapped, channel.hasWeights()};
        if (channel.hasWeights()) {
            out.sums = fb.exactSums(c);
        } else {
            out.values = Rarazo::Bitmap<Rgb>(image.width, image.height);
            for (int x = 0; x < image.width; ++x) {
                for (int y = 0; y < image.height; ++y) out.values(x, y) = fb.linearValue(c, x, y);
            }
        }
        image.channels.push_back(std::move(out));
    }
    return image;
}

void PartialImage::write(ReplacingFile& out) const {
    const std::size_t W = std::size_t(width), pixels = W * std::size_t(height);
    Imf::Header exr(width, height, 1.f, Imath::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y,
                    Imf::ZIP_COMPRESSION);
    exr.insert("rarazo.partial", Imf::StringAttribute(FORMAT));
    exr.insert("rarazo.channels", Imf::StringAttribute(channelsText(channels)));
    exr.insert("rarazo.subset", Imf::StringAttribute(subsetText(header.subset)));
    exr.insert("rarazo.seed", Imf::StringAttribute(std::to_string(header.seed)));
    exr.insert("rarazo.passes", Imf::StringAttribute(std::to_string(header.passes)));
    exr.insert("rarazo.samples", Imf::StringAttribute(std::to_string(header.samples)));
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.17g", header.scale);
    exr.insert("rarazo.scale", Imf::StringAttribute(scale));
    exr.insert("rarazo.scene", Imf::StringAttribute(header.scene));
    exr.insert("rarazo.settings", Imf::StringAttribute(header.settings));

    std::vector<std::vector<std::uint32_t>> words;
    std::vector<std::vector<float>> floats;
    Imf::FrameBuffer slices;
    const auto wordPlane = [&](const std::string& name) {
        words.emplace_back(pixels);
        exr.channels().insert(name, Imf::Channel(Imf::UINT));
        slices.insert(name, Imf::Slice(Imf::UINT, reinterpret_cast<char*>(words.back().data()),
                                       sizeof(std::uint32_t), sizeof(std::uint32_t) * W));
        return words.back().data();
    };
    const auto putWords = [&](const std::string& lane, int c, auto&& fixedAt) {
        for (int w = 0; w < WORDS; ++w) {
            std::uint32_t* plane = wordPlane(planeName(c, lane + "." + std::to_string(w)));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto bits = static_cast<unsigned __int128>(fixedAt(x, y));
                    plane[std::size_t(y) * W + std::size_t(x)] = std::uint32_t(bits >> (32 * w));
                }
            }
        }
    };
    // The planes are filled before any is handed over: the vectors above must not move.
    words.reserve(channels.size() * 4 * WORDS + 1);
    floats.reserve(channels.size() * 3);
    for (int c = 0; c < int(channels.size()); ++c) {
        const Channel& channel = channels[std::size_t(c)];
        const int lanes = lanesOf(channel.description);
        if (channel.description.hasWeights) {
            for (int l = 0; l < lanes; ++l) {
                putWords(std::to_string(l), c,
                         [&](int x, int y) { return channel.sums(x, y).value[l]; });
            }
            putWords("w", c, [&](int x, int y) { return channel.sums(x, y).weight; });
            continue;
        }
        for (int l = 0; l < lanes; ++l) {
            floats.emplace_back(pixels);
            float* plane = floats.back().data();
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    plane[std::size_t(y) * W + std::size_t(x)] = channel.values(x, y)[l];
                }
            }
            const std::string name = planeName(c, std::to_string(l));
            exr.channels().insert(name, Imf::Channel(Imf::FLOAT));
            slices.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane),
                                           sizeof(float), sizeof(float) * W));
        }
    }
    {
        words.emplace_back(pixels);
        std::uint32_t* plane = words.back().data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                plane[std::size_t(y) * W + std::size_t(x)] = samples(x, y);
        }
        exr.channels().insert("samples", Imf::Channel(Imf::UINT));
        slices.insert("samples", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(plane),
                                            sizeof(std::uint32_t), sizeof(std::uint32_t) * W));
    }
    ExrFileStream stream(out);
    {
        Imf::OutputFile file(stream, exr, 1);
        file.setFrameBuffer(slices);
        file.writePixels(height);
    }
    stream.finish();
}

namespace {

std::string attribute(const Imf::Header& exr, const std::string& path, const char* name) {
    const auto* a = exr.findTypedAttribute<Imf::StringAttribute>(name);
    if (!a) refuse(path, std::string("it has no ") + name + " attribute");
    return a->value();
}

std::uint64_t count(const Imf::Header& exr, const std::string& path, const char* name) {
    const std::string text = attribute(exr, path, name);
    std::size_t end = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(text, &end);
    } catch (const std::exception&) {
        end = 0;
    }
    if (end == 0 || end != text.size() || text[0] == '-') {
        refuse(path, std::string(name) + " \"" + text + "\" is not a count");
    }
    return v;
}

std::vector<ChannelDescription> parseChannels(const std::string& text, const std::string& path) {
    std::vector<ChannelDescription> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int type = 0, filtered = 0, mapped = 0, weights = 0;
        if (!(fields >> type >> filtered >> mapped >> weights) ||
            (type != RenderChannel::RGB && type != RenderChannel::MONO)) {
            refuse(path, "its channel line \"" + line + "\" is malformed");
        }
        std::string name;
        std::getline(fields, name);
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        out.push_back(
            ChannelDescription{std::uint8_t(type), name, filtered != 0, mapped != 0, weights != 0});
    }
    return out;
}

}  // namespace

PartialImage PartialImage::read(const std::string& path) {
    PartialImage image;
    try {
        Imf::InputFile file(path.c_str());
        const Imf::Header& exr = file.header();
        if (!exr.findTypedAttribute<Imf::StringAttribute>("rarazo.partial")) {
            refuse(path, "it is an EXR without the share's sums (render it with --sample-subset)");
        }
        if (attribute(exr, path, "rarazo.partial") != FORMAT) {
            refuse(path,
                   "its format " + attribute(exr, path, "rarazo.partial") + " is not " + FORMAT);
        }
        Header& h = image.header;
        h.scene = attribute(exr, path, "rarazo.scene");
        h.settings = attribute(exr, path, "rarazo.settings");
        h.passes = count(exr, path, "rarazo.passes");
        h.samples = count(exr, path, "rarazo.samples");
        const std::string scale = attribute(exr, path, "rarazo.scale");
        char* end = nullptr;
        h.scale = std::strtod(scale.c_str(), &end);
        if (end == scale.c_str() || *end != '\0' || !(h.scale > 0.0) || !std::isfinite(h.scale)) {
            refuse(path, "its scale \"" + scale + "\" is not a positive number");
        }
        const std::string seed = attribute(exr, path, "rarazo.seed");
        try {
            h.seed = std::stoll(seed);
        } catch (const std::exception&) {
            refuse(path, "its seed \"" + seed + "\" is not a number");
        }
        const std::string subset = attribute(exr, path, "rarazo.subset");
        const std::size_t slash = subset.find('/');
        try {
            h.subset.index = std::stoi(subset.substr(0, slash));
            h.subset.count = std::stoi(subset.substr(slash + 1));
        } catch (const std::exception&) {
            h.subset.count = 0;
        }
        if (slash == std::string::npos || h.subset.count < 1 || h.subset.index < 0 ||
            h.subset.index >= h.subset.count) {
            refuse(path, "its subset \"" + subset + "\" is not i/N with 0 <= i < N");
        }

        const Imath::Box2i window = exr.dataWindow();
        const long long w = (long long)window.max.x - window.min.x + 1;
        const long long hgt = (long long)window.max.y - window.min.y + 1;
        const std::vector<ChannelDescription> descriptions =
            parseChannels(attribute(exr, path, "rarazo.channels"), path);
        // Each weighted lane takes 16 bytes a pixel in memory and as much again while read.
        double bytes = 0.0;
        for (const ChannelDescription& d : descriptions) bytes += 32.0 * (lanesOf(d) + 1);
        bytes *= double(std::max(w, 0LL)) * double(std::max(hgt, 0LL));
        const double memory = Platform::physicalMemoryBytes();
        if (w <= 0 || hgt <= 0 || w > 1000000 || hgt > 1000000 ||
            (memory > 0.0 && bytes > memory / 2)) {
            refuse(path, "its size " + std::to_string(w) + " x " + std::to_string(hgt) +
                             " is empty or too large for this machine");
        }
        image.width = int(w);
        image.height = int(hgt);
        const std::size_t W = std::size_t(w), pixels = W * std::size_t(hgt);

        Imf::FrameBuffer slices;
        std::vector<std::vector<std::uint32_t>> words;
        std::vector<std::vector<float>> floats;
        words.reserve(descriptions.size() * 4 * WORDS + 1);
        floats.reserve(descriptions.size() * 3);
        const auto need = [&](const std::string& name, Imf::PixelType type) {
            const Imf::Channel* c = exr.channels().findChannel(name);
            if (!c || c->type != type || c->xSampling != 1 || c->ySampling != 1) {
                refuse(path, "its channel " + name + " is missing or of another type");
            }
        };
        // Planes relative to the data window's corner, so that a shifted window reads alike.
        const std::ptrdiff_t corner =
            std::ptrdiff_t(window.min.y) * std::ptrdiff_t(W) + std::ptrdiff_t(window.min.x);
        for (int c = 0; c < int(descriptions.size()); ++c) {
            const ChannelDescription& d = descriptions[std::size_t(c)];
            const int lanes = lanesOf(d);
            std::vector<std::string> names;
            for (int l = 0; l < lanes; ++l) names.push_back(std::to_string(l));
            if (d.hasWeights) {
                names.push_back("w");
                for (const std::string& lane : names) {
                    for (int k = 0; k < WORDS; ++k) {
                        const std::string name = planeName(c, lane + "." + std::to_string(k));
                        need(name, Imf::UINT);
                        words.emplace_back(pixels);
                        slices.insert(
                            name, Imf::Slice(Imf::UINT,
                                             reinterpret_cast<char*>(words.back().data() - corner),
                                             sizeof(std::uint32_t), sizeof(std::uint32_t) * W));
                    }
                }
            } else {
                for (const std::string& lane : names) {
                    const std::string name = planeName(c, lane);
                    need(name, Imf::FLOAT);
                    floats.emplace_back(pixels);
                    slices.insert(name,
                                  Imf::Slice(Imf::FLOAT,
                                             reinterpret_cast<char*>(floats.back().data() - corner),
                                             sizeof(float), sizeof(float) * W));
                }
            }
        }
        need("samples", Imf::UINT);
        std::vector<std::uint32_t> samples(pixels);
        slices.insert("samples",
                      Imf::Slice(Imf::UINT, reinterpret_cast<char*>(samples.data() - corner),
                                 sizeof(std::uint32_t), sizeof(std::uint32_t) * W));
        file.setFrameBuffer(slices);
        file.readPixels(window.min.y, window.max.y);
        image.samples = Rarazo::Bitmap<std::uint32_t>(image.width, image.height);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                image.samples(x, y) = samples[std::size_t(y) * W + std::size_t(x)];
            }
        }

        std::size_t nextWords = 0, nextFloats = 0;
        const auto fixed = [&](std::size_t plane, std::size_t i) {
            unsigned __int128 bits = 0;
            for (int k = WORDS - 1; k >= 0; --k)
                bits = (bits << 32) | words[plane + std::size_t(k)][i];
            return ExactSums::Fixed(bits);
        };
        for (const ChannelDescription& d : descriptions) {
            Channel channel;
            channel.description = d;
            const int lanes = lanesOf(d);
            if (d.hasWeights) {
                channel.sums.setup(image.width, image.height);
                for (int y = 0; y < image.height; ++y) {
                    for (int x = 0; x < image.width; ++x) {
                        const std::size_t i = std::size_t(y) * W + std::size_t(x);
                        ExactSums::Sums& s = channel.sums(x, y);
                        for (int l = 0; l < lanes; ++l) {
                            s.value[l] = fixed(nextWords + std::size_t(l * WORDS), i);
                        }
                        s.weight = fixed(nextWords + std::size_t(lanes * WORDS), i);
                    }
                }
                nextWords += std::size_t((lanes + 1) * WORDS);
            } else {
                channel.values = Rarazo::Bitmap<Rgb>(image.width, image.height);
                for (int y = 0; y < image.height; ++y) {
                    for (int x = 0; x < image.width; ++x) {
                        const std::size_t i = std::size_t(y) * W + std::size_t(x);
                        Rgb v(floats[nextFloats][i]);
                        for (int l = 1; l < lanes; ++l)
                            v[l] = floats[nextFloats + std::size_t(l)][i];
                        channel.values(x, y) = v;
                    }
                }
                nextFloats += std::size_t(lanes);
            }
            image.channels.push_back(std::move(channel));
        }
    } catch (const Exception::Abstract&) {
        throw;
    } catch (const std::exception& e) {
        refuse(path, e.what());
    }
    return image;
}

std::string PartialImage::firstDifference(const std::string& a, const std::string& b) {
    const std::map<std::string, std::string> left = linesByKey(a), right = linesByKey(b);
    for (const auto& [key, line] : left) {
        const auto other = right.find(key);
        if (other == right.end() || other->second != line) return line;
    }
    for (const auto& [key, line] : right) {
        if (!left.count(key)) return line;
    }
    return "";
}

PartialImage PartialImage::merge(const std::vector<PartialImage>& parts,
                                 const std::vector<std::string>& names) {
    if (parts.empty()) throw Exception::IllegalSettings("no partial image to merge");
    const PartialImage& first = parts[0];
    std::set<int> shares;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartialImage& p = parts[i];
        const std::string pair = names[i] + " and " + names[0];
        const auto differ = [&](const std::string& what) {
            throw Exception::IllegalSettings("cannot merge " + pair + ": " + what);
        };
        if (p.header.scene != first.header.scene) differ("they render different scenes");
        if (p.width != first.width || p.height != first.height) {
            differ("their resolutions differ (" + std::to_string(p.width) + " x " +
                   std::to_string(p.height) + " and " + std::to_string(first.width) + " x " +
                   std::to_string(first.height) + ")");
        }
        if (p.header.scale != first.header.scale) differ("their sums are of different kinds");
        if (p.header.seed != first.header.seed) {
            differ("their seeds differ (" + std::to_string(p.header.seed) + " and " +
                   std::to_string(first.header.seed) + ")");
        }
        const std::string setting = firstDifference(p.header.settings, first.header.settings);
        if (!setting.empty()) differ("their settings differ at \"" + setting + "\"");
        if (channelsText(p.channels) != channelsText(first.channels)) {
            differ("their render passes differ");
        }
        if (p.header.subset.count != first.header.subset.count) {
            differ("they split the samples differently (" + subsetText(p.header.subset) + " and " +
                   subsetText(first.header.subset) + ")");
        }
        if (!shares.insert(p.header.subset.index).second) {
            throw Exception::IllegalSettings("cannot merge " + names[i] + ": share " +
                                             subsetText(p.header.subset) + " is given twice");
        }
    }

    PartialImage out;
    out.width = first.width;
    out.height = first.height;
    out.header = first.header;
    out.header.subset = SampleSubset{0, 1};
    out.header.passes = out.header.samples = 0;
    out.samples = Rarazo::Bitmap<std::uint32_t>(out.width, out.height, 0u);
    for (const PartialImage& p : parts) {
        for (int x = 0; x < out.width; ++x) {
            for (int y = 0; y < out.height; ++y) out.samples(x, y) += p.samples(x, y);
        }
    }
    std::size_t last = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out.header.passes += parts[i].header.passes;
        out.header.samples += parts[i].header.samples;
        if (lastSampleEnd(parts[i].header) > lastSampleEnd(parts[last].header)) last = i;
    }
    for (std::size_t c = 0; c < first.channels.size(); ++c) {
        Channel channel;
        channel.description = first.channels[c].description;
        if (!channel.description.hasWeights) {
            channel.values = parts[last].channels[c].values;
        } else {
            channel.sums.setup(out.width, out.height);
            for (const PartialImage& p : parts) {
                for (int x = 0; x < out.width; ++x) {
                    for (int y = 0; y < out.height; ++y) {
                        ExactSums::Sums& s = channel.sums(x, y);
                        const ExactSums::Sums& add = p.channels[c].sums(x, y);
                        for (int l = 0; l < ExactSums::LANES; ++l) s.value[l] += add.value[l];
                        s.weight += add.weight;
                    }
                }
            }
        }
        out.channels.push_back(std::move(channel));
    }
    return out;
}

void PartialImage::fill(FrameBuffer& fb) const {
    if (fb.resolution.x != width || fb.resolution.y != height ||
        fb.channels.size() != int(channels.size())) {
        throw Exception::IllegalSettings(
            "the frame buffer does not have the partial image's shape");
    }
    for (int c = 0; c < fb.channels.size(); ++c) {
        RenderChannel& channel = fb.channels[c];
        const Channel& from = channels[std::size_t(c)];
        if (channel.multiplier != 1 || channel.hasWeights() != from.description.hasWeights ||
            channel.channelType != from.description.channelType) {
            throw Exception::IllegalSettings("the frame buffer's channel " + channel.name +
                                             " does not match the partial image's");
        }
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                const std::size_t slot = channel.pixelBase(x, y);
                Rgb v;
                if (from.description.hasWeights) {
                    const ExactSums::Sums& s = from.sums(x, y);
                    const double w = ExactSums::toDouble(s.weight);
                    if (w != 0.0) {
                        for (int l = 0; l < ExactSums::LANES; ++l) {
                            v[l] = float(ExactSums::toDouble(s.value[l]) / w * header.scale);
                        }
                    }
                    channel.weights.data()[slot] = float(w);
                } else {
                    v = from.values(x, y);
                }
                if (channel.isRgb()) {
                    channel.colorValues.data()[slot] = v;
                } else {
                    channel.monoValues.data()[slot] = v[0];
                }
            }
        }
    }
}

void PartialImage::restore(FrameBuffer& fb, const std::string& source) const {
    fb.keepExactSums();
    const auto refuse = [&](const std::string& what) {
        throw Exception::IllegalSettings("cannot go on from " + source + ": " + what);
    };
    if (fb.resolution.x != width || fb.resolution.y != height) {
        refuse("it is " + std::to_string(width) + " x " + std::to_string(height) + ", the render " +
               std::to_string(fb.resolution.x) + " x " + std::to_string(fb.resolution.y));
    }
    if (fb.channels.size() != int(channels.size())) refuse("its render passes differ");
    for (int c = 0; c < fb.channels.size(); ++c) {
        const RenderChannel& channel = fb.channels[c];
        const ChannelDescription& d = channels[std::size_t(c)].description;
        if (channel.channelType != d.channelType || channel.hasWeights() != d.hasWeights ||
            channel.name != d.name) {
            refuse("its render passes differ");
        }
        if (d.hasWeights) fb.exactSums(c) = channels[std::size_t(c)].sums;
    }
    fb.samplesTaken = samples;
}
