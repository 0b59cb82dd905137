#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/AbstractSettings.h"
#include "python/SceneBuilder.h"

class RenderFrame;
class RenderSettings;

/// The module's `Scene`: either the scene of a set of files (`load`) or one built from arrays
/// (through `builder`). It is a description, made into the engine's objects by every render
/// (`fill`): materials read the render's settings when they are made, and the session takes over
/// the render passes, so nothing of one render is kept for the next.
///
/// A copy is what a render reads on its own thread while Python goes on: the files' names, and the
/// builder, shared until one of the copies changes (then that copy gets a builder of its own).
class PythonScene {
public:
    /// An empty scene, to be built.
    PythonScene();

    /// The scene of the .scn file at `path` and what it includes, or of a bare Wavefront .obj
    /// model (with `up` and `environment` as the command line's --up and --env; they are refused
    /// for a scene file). The files are read now, to check them and to learn the settings they
    /// make, and again by every render, as the command line reads them. Throws what
    /// SceneReader throws.
    static PythonScene load(const std::string& path, const std::string& up,
                            const std::string& environment);

    bool isLoaded() const { return !path.empty(); }
    /// The builder of a built scene, to change it. Throws std::logic_error for a loaded one.
    SceneBuilder& builder();
    /// The builder, to read it (empty for a loaded scene).
    const SceneBuilder& view() const { return *built; }

    /// Makes the scene into `frame` (settings, scene, passes, inputs) with `settings` applied
    /// over those the files make. Runs on the render's thread.
    void fill(RenderFrame& frame, const RenderSettings& settings) const;

    /// The file the scene was loaded from; empty for a built scene.
    std::string path;
    std::string up;
    std::string environment;
    /// The properties the scene's files set to other values than their defaults.
    std::vector<std::pair<std::string, PropertyValue>> configured;
    /// The files a read opened, and the warnings it gave (skipped or replaced statements).
    std::vector<std::string> files;
    std::vector<std::string> warnings;

private:
    std::shared_ptr<SceneBuilder> built;
};
