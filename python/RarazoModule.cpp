// The Python module `rarazo`: scenes read from files or built from NumPy arrays, rendered by the
// engine into NumPy arrays. The classes behind it are in this folder; this file binds them and
// carries the documentation Python shows.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "host/ErrorText.h"
#include "python/ArrayArguments.h"
#include "python/MaterialFields.h"
#include "python/PythonScene.h"
#include "python/RenderCall.h"
#include "python/RenderResult.h"
#include "python/RenderSettings.h"
#include "utils/MathConstants.h"
#include "utils/Version.h"

namespace py = pybind11;

namespace {

// A property value as the Python value that would set it.
py::object pythonValue(const PropertyValue& v) {
    switch (v.type) {
        case PROPERTY_INT: return py::int_(v.scalar.i);
        case PROPERTY_FLOAT: return py::float_(v.scalar.f);
        case PROPERTY_BOOL: return py::bool_(v.scalar.b);
        case PROPERTY_VEC3: return py::make_tuple(v.vec[0], v.vec[1], v.vec[2]);
        case PROPERTY_STRING: return py::str(v.text);
        default: return py::none();
    }
}

// A file name given as str or os.PathLike.
std::string pathOf(py::handle path, const char* name) {
    if (!PyUnicode_Check(path.ptr()) && !py::hasattr(path, "__fspath__")) {
        throw std::invalid_argument(std::string(name) +
                                    ": expected a file name (str or os.PathLike), got " +
                                    py::repr(path).cast<std::string>());
    }
    const py::object text = py::module_::import("os").attr("fspath")(path);
    if (!PyUnicode_Check(text.ptr())) {
        throw std::invalid_argument(std::string(name) + ": expected a file name as text, got " +
                                    py::repr(text).cast<std::string>());
    }
    return text.cast<std::string>();
}

template <class T>
std::optional<T> optionalOf(py::handle value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if constexpr (std::is_same_v<T, float>) {
        return ArrayArguments::number(value, name);
    } else if constexpr (std::is_same_v<T, Dir>) {
        return ArrayArguments::direction(value, name);
    } else {
        if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
            throw std::invalid_argument(std::string(name) + ": expected an integer, got " +
                                        py::repr(value).cast<std::string>());
        }
        return value.cast<T>();
    }
}

void addMesh(PythonScene& scene, py::object vertices, py::object triangles, py::object materialIds,
             py::object normals) {
    const ArrayArguments::Floats v = ArrayArguments::coordinates(vertices, "vertices", 3);
    const ArrayArguments::Integers t = ArrayArguments::indices(triangles, "triangles", 3);
    std::optional<ArrayArguments::Integers> ids;
    if (!materialIds.is_none()) {
        ids = ArrayArguments::indices(materialIds, "material_ids", 0, t.shape(0));
    }
    std::optional<ArrayArguments::Floats> n;
    if (!normals.is_none()) {
        n = ArrayArguments::coordinates(normals, "normals", 3);
        if (n->shape(0) != v.shape(0)) {
            throw std::invalid_argument("normals: expected one normal per vertex (" +
                                        std::to_string(v.shape(0)) + "), got " +
                                        std::to_string(n->shape(0)));
        }
    }
    scene.builder().addMesh(v.data(), std::size_t(v.shape(0)), n ? n->data() : nullptr, t.data(),
                            std::size_t(t.shape(0)), ids ? ids->data() : nullptr);
}

std::unique_ptr<RenderResult> render(const PythonScene& scene, py::object settings,
                                     py::object passes, py::object seconds, py::object seed,
                                     py::object threads, py::object progress) {
    RenderSettings::Options options;
    options.passes = optionalOf<long long>(passes, "passes");
    if (!seconds.is_none()) {
        if (PyBool_Check(seconds.ptr()) ||
            !(PyFloat_Check(seconds.ptr()) || PyIndex_Check(seconds.ptr()))) {
            throw std::invalid_argument("seconds: expected a number, got " +
                                        py::repr(seconds).cast<std::string>());
        }
        options.seconds = seconds.cast<double>();
    }
    options.seed = optionalOf<long long>(seed, "seed");
    options.threads = optionalOf<long long>(threads, "threads");
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        throw std::invalid_argument("progress: expected a callable, got " +
                                    py::repr(progress).cast<std::string>());
    }
    RenderCall call(scene, RenderSettings::read(settings, options));
    return call.run(progress);
}

// The engine's errors as Python's: settings, arguments and malformed files are values the caller
// gave (ValueError), files that cannot be read or written are OSError.
void translateErrors() {
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const Exception::IllegalSettings& e) {
            PyErr_SetString(PyExc_ValueError, ErrorText::oneLine(e.text).c_str());
        } catch (const Exception::InputFormat& e) {
            PyErr_SetString(PyExc_ValueError, ErrorText::oneLine(e.getMessage()).c_str());
        } catch (const Exception::PropertyTypeMismatch& e) {
            PyErr_SetString(PyExc_ValueError, ErrorText::oneLine(e.getMessage()).c_str());
        } catch (const Exception::FileAccess& e) {
            PyErr_SetString(PyExc_OSError, ErrorText::oneLine(e.getMessage()).c_str());
        } catch (const Exception::Abstract& e) {
            PyErr_SetString(PyExc_RuntimeError, ErrorText::oneLine(e.getMessage()).c_str());
        }
    });
}

// The library lives as long as the interpreter.
void startLibrary() {
    RivavoDizo::initLib();
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        py::gil_scoped_release release;
        RenderCall::closeLibrary();
    }));
}

}  // namespace

PYBIND11_MODULE(rarazo, m) {
    m.doc() = R"doc(Rarazo, a physically based renderer, from Python.

A scene is read from the engine's files (load_scene) or built from NumPy arrays (Scene), and
rendered into NumPy arrays (Scene.render):

    import numpy as np, rarazo
    scene = rarazo.Scene()
    white = scene.add_material({"diffuse": 0.8})
    scene.add_mesh(np.array([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]], np.float32),
                   np.array([[0, 1, 2], [0, 2, 3]], np.int32), np.array([white, white], np.int32))
    scene.add_sphere_light(center=(0, 0, 3), radius=0.5, emission=(20, 20, 20))
    scene.set_camera(origin=(0, -8, 4), target=(0, 0, 0), fov=0.8)
    result = scene.render({"image.width": 320, "image.height": 240}, passes=16, seed=1)
    result.beauty  # 240 x 320 x 3 float32, scene-linear
    result.save_exr("out.exr")

Names follow the scene files: the fields of a material are those of the .mtl extension lines,
the camera's and the sun's keywords those of the .scn statements, settings are the properties'
dotted keys. Bad arguments raise ValueError naming the argument; files that cannot be read or
written raise OSError.)doc";
    m.attr("__version__") = rarazoVersion();

    translateErrors();
    startLibrary();

    py::class_<RenderResult>(m, "RenderResult", R"doc(The image of a render and how it went.

Every channel of the frame buffer is a float32 NumPy array, rows from the top of the picture,
holding the scene-linear values the EXR output holds: `beauty` (H x W x 3; the background the
camera sees stays where `alpha` is 0), `alpha` (H x W), and every render pass by its name
(H x W x 3 or H x W x 1), through `result["name"]` or `result.passes`. Each array is filled once
from the frame buffer into memory the array owns.

A render stopped early (progress callback, Ctrl-C) has `aborted` set and holds what was rendered
by then.)doc")
        .def_property_readonly("width", &RenderResult::width, "Image width in pixels.")
        .def_property_readonly("height", &RenderResult::height, "Image height in pixels.")
        .def_property_readonly(
            "beauty", [](RenderResult& r) { return r.channel("beauty"); },
            "The picture: H x W x 3 float32, scene-linear RGB, top row first.")
        .def_property_readonly(
            "alpha", [](RenderResult& r) { return r.channel("alpha"); },
            "Coverage by the scene's surfaces: H x W float32, 0..1, top row first.")
        .def_property_readonly(
            "passes",
            [](RenderResult& r) {
                py::dict all;
                const std::vector<std::string> names = r.names();
                for (std::size_t i = 2; i < names.size(); ++i)
                    all[py::str(names[i])] = r.channel(names[i]);
                return all;
            },
            "The render passes by name: H x W x 3 (colour passes) or H x W x 1 float32 arrays.")
        .def_property_readonly("names", &RenderResult::names,
                               "Every channel's name: 'beauty', 'alpha', then the passes'.")
        .def("__getitem__", &RenderResult::channel, py::arg("name"),
             "The array of the channel `name` ('beauty', 'alpha' or a render pass's name); "
             "KeyError for another name.")
        .def(
            "__contains__",
            [](const RenderResult& r, const std::string& name) {
                for (const std::string& n : r.names()) {
                    if (n == name) return true;
                }
                return false;
            },
            py::arg("name"), "Whether the result has a channel named `name`.")
        .def_readonly("aborted", &RenderResult::aborted,
                      "True when the render stopped before its pass or time limit (the progress "
                      "callback returned False or raised, or Ctrl-C).")
        .def_readonly("interrupted", &RenderResult::interrupted,
                      "True when the render was stopped by KeyboardInterrupt (Ctrl-C, or raised "
                      "by the progress callback).")
        .def_readonly("completed_passes", &RenderResult::completedPasses,
                      "Passes completed over the whole image.")
        .def_readonly("seconds", &RenderResult::seconds,
                      "Seconds the rendering phase took (reading and preparing not included).")
        .def_readonly("log", &RenderResult::log,
                      "The lines the engine logged: phase timings, statistics, warnings.")
        .def_readonly("files", &RenderResult::inputs, "The files the scene was read from.")
        .def(
            "save_exr",
            [](const RenderResult& r, py::object path) { r.saveExr(pathOf(path, "path")); },
            py::arg("path"),
            R"doc(Writes every channel to the multi-channel EXR file `path` (32-bit floats), as
`rarazo render` writes its output: R, G, B and A, then each pass as name.R, name.G, name.B or
name. The file is written under a temporary name beside `path` and renamed over it once complete,
so a failure leaves an existing file as it was. Refuses (ValueError) to overwrite a file the scene
was read from.)doc")
        .def("__repr__", [](const RenderResult& r) {
            return "<rarazo.RenderResult " + std::to_string(r.width()) + " x " +
                   std::to_string(r.height()) + ", " + std::to_string(r.completedPasses) +
                   " passes" + (r.aborted ? ", aborted" : "") + ">";
        });

    py::class_<PythonScene>(m, "Scene",
                            R"doc(A scene to render: built here from arrays, or read from
files by load_scene.

A built scene holds, in the order they are added, triangle meshes and spheres (all in one
geometry group, as the meshes of the scene's OBJ files), native materials, point lights, the
camera, the sun and the environment, as the scene files describe them, and renders the image its
equivalent files render. It is a description: every render makes the engine's objects anew with
the render's settings, and a scene may be changed between renders (even while one runs: that
render goes on with the scene as it was).

Colours are linear RGB; positions and sizes are scene units; angles of the camera are radians;
+Z is up.)doc")
        .def(py::init<>(), "An empty scene, to be built with the add_ and set_ methods.")
        .def("add_mesh", &addMesh, py::arg("vertices"), py::arg("triangles"),
             py::arg("material_ids") = py::none(), py::arg("normals") = py::none(),
             R"doc(Adds a triangle mesh.

vertices: N x 3 positions (float32; any real dtype is converted).
triangles: M x 3 vertex indices of this mesh, 0-based (any integer dtype), counter-clockwise seen
    from the front.
material_ids: M ids from add_material, one per triangle; -1 or None: the default light grey
    material (as faces without a material in a file).
normals: N x 3 per-vertex shading normals, or None. A triangle whose three corners have a
    non-zero normal is shaded smoothly, any other one flat.

Raises ValueError naming the argument for a wrong shape or dtype, an index out of range, a
material id no material has, or a coordinate that is not finite or beyond +-1e9.)doc")
        .def(
            "add_material",
            [](PythonScene& s, py::object fields) {
                const NativeMtlData data = MaterialFields::read(fields);
                return s.builder().addMaterial(data);
            },
            py::arg("fields"),
            R"doc(Adds a native material and returns its id (0, 1, ... in the order of adding).

fields: a dict; every field is optional (the default is a black, opaque, non-emitting surface):
    diffuse, reflect, refract, translucency, attenuation: reflectances, three numbers or one;
    emission: radiance, three numbers or one;
    opacity: one number 0..1 (coverage) or three;
    reflectGlossiness, refractGlossiness: 0..1 (1 is mirror-sharp);
    ior: index of refraction (>= 1);
    reflectFresnel: Fresnel index of the reflection (default: ior when above 1, else 1.5);
    anisotropy, anisotropyRotation, directionality, roundedCorners: numbers;
    brdfType: 0 Phong, 1 Ward, 2 Ashikhmin (default), 3 fake Ward;
    twosidedGlass: bool.
Each means what the same-named line of a .mtl file means (diffuse is Kd, reflect Ks, emission Ke,
ior Ni, opacity d). Raises ValueError naming an unknown field or a bad value.)doc")
        .def(
            "add_sphere",
            [](PythonScene& s, py::object center, py::object radius, py::object materialId) {
                s.builder().addSphere(
                    ArrayArguments::point(center, "center"),
                    ArrayArguments::number(radius, "radius"),
                    optionalOf<long long>(materialId, "material_id").value_or(-1));
            },
            py::arg("center"), py::arg("radius"), py::arg("material_id") = -1,
            "Adds a sphere of `radius` around `center` with the material `material_id` (-1: the "
            "default material). A sphere whose material emits is a light.")
        .def(
            "add_sphere_light",
            [](PythonScene& s, py::object center, py::object radius, py::object emission,
               py::object power) {
                const Pos c = ArrayArguments::point(center, "center");
                const float r = ArrayArguments::number(radius, "radius");
                if (emission.is_none() == power.is_none()) {
                    throw std::invalid_argument(
                        "add_sphere_light: give either emission (radiance) or power");
                }
                Rgb radiance;
                if (!emission.is_none()) {
                    radiance = ArrayArguments::color(emission, "emission");
                } else {
                    if (!(r > 0.f)) throw std::invalid_argument("radius must be positive");
                    // A Lambertian emitter of radiance L and area A sends out pi L A.
                    radiance =
                        ArrayArguments::color(power, "power") * (1.f / (4.f * PI * PI * r * r));
                }
                // Both are checked before either is added, so a refusal adds neither.
                py::dict fields;
                fields["emission"] = py::make_tuple(radiance.r, radiance.g, radiance.b);
                const NativeMtlData material = MaterialFields::read(fields);
                SceneBuilder trial;
                trial.addSphere(c, r, -1);
                SceneBuilder& builder = s.builder();
                const int id = builder.addMaterial(material);
                builder.addSphere(c, r, id);
                return id;
            },
            py::arg("center"), py::arg("radius"), py::arg("emission") = py::none(),
            py::arg("power") = py::none(),
            R"doc(Adds a spherical light: a sphere with a black material that emits `emission`
(radiance, linear RGB, three numbers or one) or, instead, the total `power` (radiance times pi
times the sphere's area). Returns the id of the material it adds.)doc")
        .def(
            "add_point_light",
            [](PythonScene& s, py::object origin, py::object color, bool attenuate) {
                s.builder().addPointLight(ArrayArguments::point(origin, "origin"),
                                          ArrayArguments::color(color, "color"), attenuate);
            },
            py::arg("origin"), py::arg("color"), py::arg("attenuate") = true,
            "Adds a point light at `origin` of intensity `color` (linear RGB, three numbers or "
            "one); `attenuate` gives the inverse-square falloff (the OBJ extension's pointLight).")
        .def(
            "set_camera",
            [](PythonScene& s, py::object origin, py::object target, py::object up, py::object fov,
               py::object roll, py::object focalDist, py::object fStop, py::object filmWidth,
               py::object bokehBlades, const std::string& type, py::object width) {
                SceneBuilder::Camera c;
                if (type != "perspective" && type != "ortho") {
                    throw std::invalid_argument(
                        "type: expected \"perspective\" or \"ortho\", got \"" + type + "\"");
                }
                c.orthographic = type == "ortho";
                c.origin = ArrayArguments::point(origin, "origin");
                c.target = ArrayArguments::point(target, "target");
                c.up = optionalOf<Dir>(up, "up");
                c.roll = optionalOf<float>(roll, "roll").value_or(0.f);
                c.fov = optionalOf<float>(fov, "fov");
                c.focalDist = optionalOf<float>(focalDist, "focalDist");
                c.fStop = optionalOf<float>(fStop, "fStop");
                c.filmWidth = optionalOf<float>(filmWidth, "filmWidth");
                c.bokehBlades = optionalOf<int>(bokehBlades, "bokehBlades");
                c.width = optionalOf<float>(width, "width");
                s.builder().setCamera(c);
            },
            py::arg("origin"), py::arg("target"), py::arg("up") = py::none(),
            py::arg("fov") = py::none(), py::arg("roll") = py::none(),
            py::arg("focalDist") = py::none(), py::arg("fStop") = py::none(),
            py::arg("filmWidth") = py::none(), py::arg("bokehBlades") = py::none(),
            py::arg("type") = "perspective", py::arg("width") = py::none(),
            R"doc(Sets the camera, as the scene file's camera statement: the eye at `origin` looking
at `target`.

up: the world direction that is up in the picture (default +Z, or +Y when looking along Z);
roll: radians turning the picture about the view direction;
fov: horizontal field of view in radians (perspective; default 1);
focalDist: distance in focus (default |target - origin|); fStop: f-number, turns depth of field
    on; filmWidth: film width in scene units (default 0.036); bokehBlades: 3..64 aperture blades;
type: "perspective" or "ortho"; width: the orthographic view's width.)doc")
        .def(
            "set_environment",
            [](PythonScene& s, py::object color) {
                s.builder().setEnvironment(ArrayArguments::color(color, "color"));
            },
            py::arg("color"),
            "Sets the radiance arriving from every direction that leaves the scene (linear RGB, "
            "three numbers or one), as the scene file's `enviro color`.")
        .def(
            "set_sun",
            [](PythonScene& s, py::object color, py::object dirTo, py::object elevation,
               py::object azimuth, py::object intensity, py::object halfAngleSize) {
                SceneBuilder::Sun sun;
                sun.color = ArrayArguments::color(color, "color");
                sun.dirTo = optionalOf<Dir>(dirTo, "dirTo");
                sun.elevation = optionalOf<float>(elevation, "elevation");
                sun.azimuth = optionalOf<float>(azimuth, "azimuth");
                sun.intensity = optionalOf<float>(intensity, "intensity").value_or(1.f);
                sun.halfAngleSize = optionalOf<float>(halfAngleSize, "halfAngleSize");
                s.builder().setSun(sun);
            },
            py::arg("color"), py::arg("dirTo") = py::none(), py::arg("elevation") = py::none(),
            py::arg("azimuth") = py::none(), py::arg("intensity") = py::none(),
            py::arg("halfAngleSize") = py::none(),
            R"doc(Sets the sun, as the scene file's sun statement: radiance `color` (linear RGB)
times `intensity`, a disk of angular half size `halfAngleSize` radians (default 0.00465), in the
direction `dirTo` (a vector towards the sun) or at `elevation` and `azimuth` (degrees, azimuth
clockwise from north, +Y).)doc")
        .def(
            "add_render_pass",
            [](PythonScene& s, const std::string& kind, const std::string& name,
               py::args parameters) {
                std::vector<std::string> texts;
                for (py::handle p : parameters) {
                    if (PyBool_Check(p.ptr()) ||
                        !(PyUnicode_Check(p.ptr()) || PyLong_Check(p.ptr()) ||
                          PyFloat_Check(p.ptr()))) {
                        throw std::invalid_argument("parameters: expected numbers, got " +
                                                    py::repr(p).cast<std::string>());
                    }
                    texts.push_back(py::str(p).cast<std::string>());
                }
                s.builder().addRenderPass(kind, name, texts);
            },
            py::arg("kind"), py::arg("name"),
            R"doc(Adds a render pass, as the scene file's `renderPass KIND NAME [parameters]` line:
kind is the pass class (ShadingNormalPass, GeometryNormalPass, DiffuseColorPass, MaterialIdPass,
ZDepthPass, DirectLightingPass, WorldPositionPass, ...), name names its array in the result and
its channels in the EXR file, and the parameters follow (ZDepthPass: min and max distance;
UvwCoordinatesPass: the mapping channel). Raises ValueError for an unknown class, a missing or
extra parameter, or a name another pass (or R, G, B, A) takes.)doc")
        .def("render", &render, py::arg("settings") = py::none(), py::kw_only(),
             py::arg("passes") = py::none(), py::arg("seconds") = py::none(),
             py::arg("seed") = py::none(), py::arg("threads") = py::none(),
             py::arg("progress") = py::none(),
             R"doc(Renders the scene and returns a RenderResult.

settings: dict of property keys and values ({"image.width": 640, "gi.primarySolver": 1, ...}),
    applied over the scene files' settings. A value is a bool, an int, a float, three numbers
    (Vec3) or a str read like `rarazo render --set key=value`. An unknown key, a wrong type or a
    value beyond the property's limits raises ValueError naming the key and the value. Setting
    image.width or image.height without an image.region key renders the whole image.
passes: progressive.maxPasses (0: no pass limit); seconds: progressive.timeLimit; without either
    here or in the scene the render takes 64 passes. seed: random.seed; threads: numThreads.
progress: a callable called on this thread with (passes completed, fraction done 0..1) while
    the frame renders (every 20 ms at most, when they change). Returning False stops the frame:
    the result then has `aborted` set and holds what was rendered so far. A KeyboardInterrupt
    (Ctrl-C, or raised by the callback) stops it the same way and also sets `interrupted`; any
    other exception of the callback stops the frame and is raised again once the engine has
    stopped.

Problems the engine reports while rendering (samples discarded for NaN, a region clipped to the
image, settings without effect, a scene without a camera) are issued as RuntimeWarning; every
line the engine logs is in the result's `log`. The GIL is released while the engine renders;
renders of several threads run one after the other.)doc")
        .def_property_readonly(
            "path",
            [](const PythonScene& s) -> py::object {
                return s.isLoaded() ? py::object(py::str(s.path)) : py::object(py::none());
            },
            "The file the scene was read from; None for a built scene.")
        .def_property_readonly(
            "settings",
            [](const PythonScene& s) {
                py::dict all;
                for (const auto& [key, value] : s.configured)
                    all[py::str(key)] = pythonValue(value);
                return all;
            },
            "The properties the scene's files set (key: value), which every render applies "
            "before its own settings; empty for a built scene.")
        .def_readonly("files", &PythonScene::files,
                      "The files a loaded scene is read from (its includes, materials, textures).")
        .def_readonly("warnings", &PythonScene::warnings,
                      "What reading the files skipped or replaced, as \"file:line: text\".")
        .def_property_readonly(
            "vertex_count", [](const PythonScene& s) { return s.view().vertexCount(); },
            "Vertices of the meshes added.")
        .def_property_readonly(
            "triangle_count", [](const PythonScene& s) { return s.view().triangleCount(); },
            "Triangles of the meshes added.")
        .def_property_readonly(
            "sphere_count", [](const PythonScene& s) { return s.view().sphereCount(); },
            "Spheres added (sphere lights included).")
        .def_property_readonly(
            "material_count", [](const PythonScene& s) { return s.view().materialCount(); },
            "Materials added (sphere lights' included).")
        .def_property_readonly(
            "render_passes", [](const PythonScene& s) { return s.view().passNames(); },
            "The names of the render passes added.")
        .def_property_readonly(
            "light_count", [](const PythonScene& s) { return s.view().lightCount(); },
            "Point lights added.")
        .def("__repr__", [](const PythonScene& s) {
            if (s.isLoaded()) return "<rarazo.Scene read from " + s.path + ">";
            return "<rarazo.Scene " + std::to_string(s.view().triangleCount()) + " triangles, " +
                   std::to_string(s.view().sphereCount()) + " spheres, " +
                   std::to_string(s.view().materialCount()) + " materials>";
        });

    m.def(
        "load_scene",
        [](py::object path, py::object up, py::object environment) {
            const std::string file = pathOf(path, "path");
            if (!up.is_none() && !PyUnicode_Check(up.ptr())) {
                throw std::invalid_argument(
                    "up: expected one of \"x\", \"y\", \"z\", \"-x\", "
                    "\"-y\", \"-z\", got " +
                    py::repr(up).cast<std::string>());
            }
            const std::string upAxis = up.is_none() ? "" : up.cast<std::string>();
            const std::string enviro =
                environment.is_none() ? "" : pathOf(environment, "environment");
            PythonScene scene = [&] {
                py::gil_scoped_release release;
                return PythonScene::load(file, upAxis, enviro);
            }();
            if (!scene.warnings.empty()) {
                const py::object warn = py::module_::import("warnings").attr("warn");
                for (const std::string& w : scene.warnings) warn(w, py::arg("stacklevel") = 2);
            }
            return scene;
        },
        py::arg("path"), py::kw_only(), py::arg("up") = py::none(),
        py::arg("environment") = py::none(),
        R"doc(Reads a scene as `rarazo render` reads it and returns a Scene.

path: a .scn scene file (with the configuration, .mtl and .obj files it includes), or a bare
    Wavefront .obj model, which gets a default camera framing it and default lighting; for such a
    model `up` ("x", "y", "z", "-x", "-y" or "-z"; default: guessed) and `environment` (an
    environment image) are the command line's --up and --env.
The files are read now, to check them (statements they skip or replace are issued as Python
warnings), and again by every render; the scene's settings are in Scene.settings. A malformed file
raises ValueError naming the file, line and text; a file that cannot be read, OSError.)doc");
}
