"""Building a scene from arrays: every bad argument is refused with a ValueError naming it, and
leaves the scene as it was."""

import numpy as np
import pytest

import rarazo

V = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
T = np.array([[0, 1, 2], [0, 2, 3]], np.int32)


def with_value(array, index, value):
    changed = array.copy()
    changed[index] = value
    return changed


BAD_MESHES = [
    # (vertices, triangles, material_ids, normals, message)
    (V[:, :2], T, None, None, r"vertices: expected an N x 3 array, got shape \(4, 2\)"),
    (V.reshape(-1), T, None, None, r"vertices: expected an N x 3 array, got shape \(12,\)"),
    (V.astype(np.complex64), T, None, None, "vertices: dtype complex64 is not a real number type"),
    (V.astype(bool), T, None, None, "vertices: dtype bool is not a real number type"),
    (with_value(V, (1, 2), np.nan), T, None, None, "vertices: row 1 has the coordinate nan"),
    (with_value(V, (3, 0), np.inf), T, None, None, "vertices: row 3 has the coordinate inf"),
    (with_value(V, (2, 1), 2e9), T, None, None, r"vertices: row 2 .* beyond \+-1e9"),
    (V.astype(np.float64) * 1e300, T, None, None, "vertices: row 1 has the coordinate inf"),
    (V, T[:, :2], None, None, r"triangles: expected an N x 3 array, got shape \(2, 2\)"),
    (V, T.astype(np.float32), None, None, "triangles: dtype float32 is not an integer type"),
    (V, with_value(T, (1, 2), 7), None, None,
     r"triangles: index 7 is out of range for 4 vertices \(row 1\)"),
    (V, with_value(T, (0, 0), -1), None, None, "triangles: index -1 is out of range for 4 vertices"),
    (V, with_value(T.astype(np.int64), (0, 1), 2**40), None, None,
     "triangles: index 1099511627776 is out of range"),
    (V, T, np.array([0], np.int32), None,
     "material_ids: expected a one-dimensional array of 2 values, got shape \\(1,\\)"),
    (V, T, np.array([0, 5], np.int32), None,
     r"material_ids\[1\]: material id 5 is out of range for 1 material"),
    (V, T, np.array([0, -2], np.int32), None, r"material_ids\[1\]: material id -2 is out of range"),
    (V, T, np.array([0.0, 0.0]), None, "material_ids: dtype float64 is not an integer type"),
    (V, T, None, V[:3], r"normals: expected one normal per vertex \(4\), got 3"),
    (V, T, None, with_value(V, (0, 0), np.nan), "normals: row 0 has the component nan"),
    (None, T, None, None, "vertices: expected an array, got None"),
    ([[0, 0], [1]], T, None, None, "vertices: cannot be read as an array"),
]


@pytest.mark.parametrize("vertices, triangles, material_ids, normals, message", BAD_MESHES)
@pytest.mark.filterwarnings("ignore:overflow encountered in cast:RuntimeWarning")
def test_bad_arrays_are_refused_naming_the_argument(vertices, triangles, material_ids, normals,
                                                    message):
    scene = rarazo.Scene()
    scene.add_material({"diffuse": 0.5})
    with pytest.raises(ValueError, match=message):
        scene.add_mesh(vertices, triangles, material_ids, normals=normals)
    assert (scene.vertex_count, scene.triangle_count) == (0, 0)


def test_good_arrays_of_other_dtypes_and_lists_are_taken():
    scene = rarazo.Scene()
    scene.add_mesh(V.astype(np.float64), T.astype(np.uint16))
    scene.add_mesh(V.tolist(), T.tolist(), [-1, -1])
    scene.add_mesh(np.asfortranarray(V), T[::-1])
    scene.add_mesh(np.zeros((0, 3), np.float32), [])
    assert (scene.vertex_count, scene.triangle_count) == (12, 6)


BAD_MATERIALS = [
    ({"difuse": 0.5}, 'no field is named "difuse"'),
    ({"diffuse": "red"}, r'material\["diffuse"\] = .red.: expected three numbers'),
    ({"diffuse": (1, 2)}, r'material\["diffuse"\]'),
    ({"emission": (1, np.nan, 1)}, r'material\["emission"\]'),
    ({"emission": 1e11}, r'material\["emission"\] = 100000000000.0: beyond'),
    ({"ior": 0.5}, r'material\["ior"\] = 0.5: an index of refraction is at least 1'),
    ({"reflectGlossiness": 1.5}, r'material\["reflectGlossiness"\] = 1.5: must lie within 0.0..1.0'),
    ({"opacity": -0.1}, r'material\["opacity"\]'),
    ({"brdfType": 7}, r'material\["brdfType"\] = 7'),
    ({"brdfType": 1.0}, r'material\["brdfType"\]'),
    ({"twosidedGlass": 1}, r'material\["twosidedGlass"\] = 1: expected True or False'),
    ({1: 0.5}, "field names are str"),
    ([("diffuse", 0.5)], "expected a dict"),
]


@pytest.mark.parametrize("fields, message", BAD_MATERIALS)
def test_bad_material_fields_are_refused_naming_the_field(fields, message):
    scene = rarazo.Scene()
    with pytest.raises(ValueError, match=message):
        scene.add_material(fields)
    assert scene.material_count == 0


BAD_CALLS = [
    (lambda s: s.add_sphere((0, 0), 1), "center: expected three numbers"),
    (lambda s: s.add_sphere((0, 0, 0), -1), "radius must be positive"),
    (lambda s: s.add_sphere((0, 0, 0), 1, 3), "material_id: material id 3 is out of range"),
    (lambda s: s.add_sphere_light((0, 0, 0), 1), "give either emission"),
    (lambda s: s.add_sphere_light((0, 0, 0), 0, emission=1), "radius must be positive"),
    (lambda s: s.add_point_light((0, 0, np.inf), 1), "origin: .* is not finite"),
    (lambda s: s.add_point_light((0, 0, 0), (1, 1, 2e10)), "color: 2e\\+10 is beyond"),
    (lambda s: s.set_camera((0, 0, 0), (0, 0, 0)), "target: the camera's target is its origin"),
    (lambda s: s.set_camera((0, 0, 0), (1, 0, 0), fov=4), "fov: 4 must lie between 0 and pi"),
    (lambda s: s.set_camera((0, 0, 0), (1, 0, 0), up=(1, 0, 0)), "up: the up direction is zero"),
    (lambda s: s.set_camera((0, 0, 0), (1, 0, 0), bokehBlades=6), "bokehBlades needs fStop"),
    (lambda s: s.set_camera((0, 0, 0), (1, 0, 0), type="fisheye"), "type: expected"),
    (lambda s: s.set_camera((0, 0, 0), (1, 0, 0), type="ortho", fov=1), "orthographic camera"),
    (lambda s: s.set_sun(1), "a sun needs a direction"),
    (lambda s: s.set_sun(1, dirTo=(0, 0, 1), elevation=10), "given two ways"),
    (lambda s: s.set_sun(1, elevation=100, azimuth=0), "elevation: 100 must lie within"),
    (lambda s: s.set_environment("blue"), "color: expected three numbers"),
    (lambda s: s.add_render_pass("NoSuchPass", "x"), 'kind: no render pass class is named'),
    (lambda s: s.add_render_pass("ZDepthPass", "depth", 0), "needs a parameter more"),
    (lambda s: s.add_render_pass("ShadingNormalPass", "R"), 'name: "R" is taken'),
    (lambda s: s.add_render_pass("ShadingNormalPass", "two words"), "must be one word"),
]


@pytest.mark.parametrize("call, message", BAD_CALLS)
def test_bad_scene_arguments_are_refused_naming_them(call, message):
    scene = rarazo.Scene()
    with pytest.raises(ValueError, match=message):
        call(scene)
    assert (scene.sphere_count, scene.material_count, scene.light_count) == (0, 0, 0)
    assert scene.render_passes == []


def test_a_pass_name_is_taken_once():
    scene = rarazo.Scene()
    scene.add_render_pass("ShadingNormalPass", "n")
    with pytest.raises(ValueError, match='already added'):
        scene.add_render_pass("GeometryNormalPass", "n")
    assert scene.render_passes == ["n"]


def test_every_class_and_function_is_documented():
    assert rarazo.__doc__
    for owner in (rarazo, rarazo.Scene, rarazo.RenderResult):
        for name in dir(owner):
            if name.startswith("_") and name not in ("__init__", "__getitem__", "__contains__"):
                continue
            doc = getattr(owner, name).__doc__
            assert doc and len(doc.strip()) > 10, f"{owner.__name__}.{name}"
