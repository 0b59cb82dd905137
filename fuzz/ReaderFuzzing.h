#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "api/PropertyDescriptor.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/Exception.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "misc/io/ImageFiles.h"
#include "scene/geometry/primitives/Scene.h"
#include "utils/adt/Bitmap.h"

// What the scene fuzz targets share: one scratch directory per process holding the files of the
// current input beside a few fixed companions, and the read whose only acceptable failure is one
// of the engine's exceptions. Any other exception, a sanitizer report, a crash or a hang is a
// finding.
namespace ReaderFuzzing {

/// The scratch directory, made on first use and holding "t.exr", a 2 x 2 texture that map
/// statements may name.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rarazo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        Rarazo::Bitmap<XYZ> texture(2, 2, XYZ(0.5f));
        texture(1, 0) = XYZ(0.9f);
        saveExr(texture, (std::filesystem::path(pattern) / "t.exr").string());
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline std::string write(const std::string& name, std::string_view content) {
    const std::string path = (scratch() / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), std::streamsize(content.size()));
    return path;
}

/// Inputs that name devices or process files would make the readers block on them or read
/// without end; the readers trust the file system they are given, so these are left out.
inline bool namesSystemFiles(std::string_view input) {
    for (const char* bad : {"dev/", "proc/", "sys/", "/dev", "/proc", "/sys", "fd/"}) {
        if (input.find(bad) != std::string_view::npos) return true;
    }
    return false;
}

/// Reads the scene file at `scn` into a fresh scene, settings and pass list, and frees them.
inline void readScene(const std::string& scn) {
    static const bool initialised = (PropertyDescriptor::init(), true);
    (void)initialised;
    SettingsStore settings;
    Scene scene;
    Rarazo::Stack<Abstract::RenderPass*, int> passes;
    try {
        SceneReader::read(scn, scene, settings, passes);
    } catch (const Exception::TODO& e) {
        // An unsupported case reaching the user means the reader let a value through unchecked.
        std::fprintf(stderr, "unchecked input reached the engine: %s\n", e.getMessage().c_str());
        std::abort();
    } catch (const Exception::Abstract&) {
        // A clean report of a malformed input.
    }
    for (Abstract::RenderPass* pass : passes) delete pass;
}

}  // namespace ReaderFuzzing
