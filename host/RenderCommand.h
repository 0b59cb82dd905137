#pragma once

#include <iosfwd>
#include <string>
#include <vector>

/// What `rarazo render` was asked for.
struct RenderOptions {
    std::string scene;
    std::string output;     ///< scene-linear multi-channel EXR; default: the scene's name
    std::string preview;    ///< 8-bit PNG of the display picture; default: beside the EXR
    std::string mappedExr;  ///< the frame buffer's display-mapped dump, when asked for
    std::string conf;       ///< configuration read after the scene's own
    /// progressive.maxPasses; 0: no pass limit (the render runs until the time limit or Ctrl-C);
    /// -1: the scene's, or 64 when neither the scene nor --time limits the render
    int passes = -1;
    double seconds = -1.0;  ///< progressive.timeLimit in seconds; -1: the scene's
    int threads = -1;
    std::string resolution;  ///< "WxH"
    std::string region;      ///< "x0,y0,x1,y1"
    long long seed = -1;
    std::vector<std::string> sets;  ///< "key=value"
    bool quiet = false;
    /// A bare .obj model as the scene (SceneReader::readObj): its up axis (x, y, z, -x, -y, -z;
    /// empty: guessed) and an environment image (empty: the default lighting).
    std::string up;
    std::string environment;
    /// "i/N": render share i of N of every pixel's samples and write it, as a partial image
    /// (PartialImage), to `output`; empty: the whole frame.
    std::string sampleSubset;
    /// Where to keep the render's checkpoint (empty: none), written at most every
    /// `checkpointEvery` seconds between passes and once at the end, Ctrl-C included.
    std::string checkpoint;
    double checkpointEvery = 60.0;
    /// A checkpoint to go on from (empty: none): the same scene, settings, seed and share.
    std::string resume;
};

/// Whether `path` names a bare Wavefront OBJ model rather than a scene file: its extension is
/// ".obj" in any case.
bool isObjScene(const std::string& path);

/// Reads the scene and the settings, renders one frame and writes the outputs.
///
/// A scene ending in .obj is a bare model: it is read with its materials, framed by a default
/// camera and lit by the default lighting (SceneReader::readObj), and the statements chosen are
/// logged as a .scn snippet. `up` and `environment` apply to such a model only; with a scene
/// file they throw Exception::IllegalSettings.
///
/// The default preview is the EXR's name with .png, or with .preview.png when the EXR's own name
/// ends in .png (the run then logs the preview's name). Before anything is rendered, every output
/// is compared with every file the scene reads and with the other outputs, by the real files the
/// names lead to (symbolic and hard links included); a clash throws Exception::IllegalSettings
/// naming both. The outputs are all-or-nothing: each is written to a temporary file beside its
/// real file, and they are renamed into place only once all are complete, so a failed run leaves
/// every existing output as it was and no temporary file. An output that exists and is not a
/// regular file (/dev/null, a FIFO) is written in place; a symbolic link stays a link and its
/// target is replaced.
///
/// With `sampleSubset`, the frame is share i of N of the samples (renderer 2 and a fixed seed
/// only): `output` receives the partial image that `rarazo merge` joins with the other shares,
/// the preview only when `preview` names it, and no display-mapped dump.
///
/// SIGINT, SIGTERM and SIGHUP stop the frame and still write what was rendered. Returns the
/// process exit code: 0, or 128 + the signal when stopped (130 for Ctrl-C); every failure is
/// thrown (Exception::Abstract, or a standard exception from a library).
int runRender(const RenderOptions& options, std::ostream& out);

/// Reads the scene and the settings like `runRender` and writes the scene back out in the engine's
/// own files (export.scn, .obj, .mtl, .conf) into `directory`, created when missing, instead of
/// rendering it. Refuses (Exception::IllegalSettings) an export that would overwrite a file the
/// scene reads. Returns and throws like `runRender`.
int runExport(const RenderOptions& options, const std::string& directory, std::ostream& out);

class SettingsStore;

/// Applies the command-line options over what the scene and its configuration said: `--conf`,
/// then every `--set`, then the dedicated options. Throws Exception::IllegalSettings naming the
/// option for a malformed value or one beyond its property's limits (nothing is wrapped into
/// range), and what ConfParser::parse throws for the `--conf` file.
void applyOptions(const RenderOptions& options, SettingsStore& settings);

/// Applies "key=value" to `settings`: the value is parsed by the property's type (int, float,
/// bool as true/false/1/0, vec3 as three numbers separated by commas or blanks, string) and must
/// lie within its limits (PropertyValueParser, command-line syntax). Throws
/// Exception::IllegalSettings naming the key otherwise.
void applySetting(const std::string& assignment, SettingsStore& settings);
