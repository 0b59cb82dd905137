"""Shared scenes of the module's tests: one scene built from arrays and written as the engine's
files, so that the two can be rendered side by side."""

import pathlib

import numpy as np
import pytest

import rarazo

# Small images and few passes: every render of the tests takes a fraction of a second.
SMALL = {"image.width": 48, "image.height": 36}

# Materials in the order both forms define them: (name, add_material fields, .mtl lines).
MATERIALS = [
    ("floor", {"diffuse": 0.7}, ["Kd 0.7"]),
    ("glossy", {"diffuse": (0.6, 0.1, 0.1), "reflect": 0.5, "reflectGlossiness": 0.8, "ior": 1.4},
     ["Kd 0.6 0.1 0.1", "Ks 0.5", "Ni 1.4", "#RARAZO exact reflectGlossiness 0.8"]),
    ("blue", {"diffuse": (0.1, 0.2, 0.7)}, ["Kd 0.1 0.2 0.7"]),
]
FLOOR = np.array([[-4, -4, 0], [4, -4, 0], [4, 4, 0], [-4, 4, 0]], np.float32)
FLOOR_TRIANGLES = np.array([[0, 1, 2], [0, 2, 3]], np.int32)
PANEL = np.array([[-3, 1, 0], [-1, 1, 0], [-2, 2, 2.5]], np.float32)
# A triangle shaded smoothly by its corner normals, with the default material.
CURVED = np.array([[1, 1, 0.5], [3, 1, 0.5], [2, 3, 2]], np.float32)
CURVED_NORMALS = np.array([[0.3, -1, 0.2], [-0.3, -1, 0.2], [0, -1, 0.6]], np.float32)
BALL = ((0.5, -1, 1), 1.0)
LAMP = ((2, -2, 4), 0.5, (30, 25, 20))
POINT_LIGHT = ((-3, -1, 3), (5, 5, 5))
ENVIRONMENT = (0.1, 0.12, 0.15)
SUN = {"dirTo": (1, -1, 2), "color": (2, 2, 1.8), "intensity": 0.5}
CAMERA = {"origin": (0, -9, 4), "target": (0, 0, 0.5), "fov": 0.7}
# Passes whose values depend on the scene alone (the id passes colour objects by their address).
PASSES = [("ZDepthPass", "depth", 0, 20), ("ShadingNormalPass", "normals"),
          ("DiffuseColorPass", "albedo")]


def built_scene():
    """The test scene, built from arrays."""
    scene = rarazo.Scene()
    ids = [scene.add_material(fields) for _, fields, _ in MATERIALS]
    scene.add_mesh(FLOOR, FLOOR_TRIANGLES, np.array([ids[0], ids[0]], np.int32))
    scene.add_mesh(PANEL, np.array([[0, 1, 2]], np.int32), np.array([ids[1]], np.int32))
    scene.add_mesh(CURVED, np.array([[0, 1, 2]], np.int32), np.array([-1], np.int32),
                   normals=CURVED_NORMALS)
    scene.add_sphere(BALL[0], BALL[1], ids[2])
    scene.add_sphere_light(LAMP[0], LAMP[1], emission=LAMP[2])
    scene.add_point_light(*POINT_LIGHT)
    scene.set_environment(ENVIRONMENT)
    scene.set_sun(**SUN)
    scene.set_camera(**CAMERA)
    for kind, name, *parameters in PASSES:
        scene.add_render_pass(kind, name, *parameters)
    return scene


def words(*values):
    return " ".join(repr(float(v)) if not isinstance(v, str) else v for v in values)


def write_scene_files(directory):
    """The test scene as a .scn file with its .mtl and .obj files in `directory`; returns the
    .scn file's path."""
    directory = pathlib.Path(directory)
    mtl = []
    for name, _, lines in MATERIALS:
        mtl += [f"newmtl {name}", *lines, ""]
    mtl += ["newmtl lamp", "Ke " + words(*LAMP[2])]
    (directory / "test.mtl").write_text("\n".join(mtl) + "\n")

    obj = ["mtllib test.mtl"]
    for v in np.concatenate([FLOOR, PANEL, CURVED]):
        obj.append("v " + words(*v))
    for n in CURVED_NORMALS:
        obj.append("vn " + words(*n))
    obj += ["usemtl floor", "f 1 2 3", "f 1 3 4", "usemtl glossy", "f 5 6 7"]
    # A face before any usemtl takes the default material; so does one of an unknown material.
    obj += ["usemtl none_such", "f 8//1 9//2 10//3"]
    (center, radius) = BALL
    obj += ["usemtl blue", "#RARAZO sphere transform " +
            words(radius, 0, 0, center[0], 0, radius, 0, center[1], 0, 0, radius, center[2])]
    (center, radius, _) = LAMP
    obj += ["usemtl lamp", "#RARAZO sphere transform " +
            words(radius, 0, 0, center[0], 0, radius, 0, center[1], 0, 0, radius, center[2])]
    obj.append("#RARAZO pointLight origin " + words(*POINT_LIGHT[0]) + " color " +
               words(*POINT_LIGHT[1]) + " attenuate 1")
    (directory / "test.obj").write_text("\n".join(obj) + "\n")

    scn = ["include mtl test.mtl", "include obj test.obj",
           "camera perspective origin " + words(*CAMERA["origin"]) + " target " +
           words(*CAMERA["target"]) + " fov " + words(CAMERA["fov"]),
           "enviro color " + words(*ENVIRONMENT),
           "sun dirTo " + words(*SUN["dirTo"]) + " color " + words(*SUN["color"]) +
           " intensity " + words(SUN["intensity"])]
    for kind, name, *parameters in PASSES:
        scn.append(f"renderPass {kind} {name} " + " ".join(str(p) for p in parameters))
    path = directory / "test.scn"
    path.write_text("\n".join(scn) + "\n")
    return path


def quad_scene():
    """A lit floor seen from above: the smallest scene with something to render."""
    scene = rarazo.Scene()
    white = scene.add_material({"diffuse": 0.8})
    scene.add_mesh(FLOOR, FLOOR_TRIANGLES, np.array([white, white], np.int32))
    scene.add_sphere_light((0, 0, 3), 0.5, emission=20)
    scene.set_environment(0.05)
    scene.set_camera(origin=(0, -6, 5), target=(0, 0, 0), fov=0.9)
    return scene


@pytest.fixture
def scene_files(tmp_path):
    return write_scene_files(tmp_path)
