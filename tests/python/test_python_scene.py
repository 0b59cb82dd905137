"""Scenes read from files (load_scene) and built from arrays render the same image."""

import numpy as np
import pytest

import rarazo
from conftest import SMALL, built_scene, write_scene_files

# One thread and a fixed seed: every sample is drawn the same way in both renders.
SAME = dict(passes=3, seed=11, threads=1)


def test_arrays_render_the_image_of_the_same_scene_in_files(scene_files):
    with pytest.warns(UserWarning, match="none_such"):
        from_files = rarazo.load_scene(scene_files)
    built = built_scene()
    a = from_files.render(SMALL, **SAME)
    b = built.render(SMALL, **SAME)
    assert a.names == b.names == ["beauty", "alpha", "depth", "normals", "albedo"]
    for name in a.names:
        assert np.array_equal(a[name], b[name]), name
    # The scene is lit and seen: the comparison is not one of two black pictures.
    assert a.beauty.mean() > 0.05
    assert len(np.unique(a["albedo"].reshape(-1, 3), axis=0)) >= 4


def test_a_different_scene_gives_a_different_image(scene_files):
    built = built_scene()
    moved = built_scene()
    moved.add_point_light((3, -3, 2), (8, 8, 8))
    assert not np.array_equal(built.render(SMALL, **SAME).beauty, moved.render(SMALL, **SAME).beauty)


def test_a_loaded_scene_carries_its_files_settings(tmp_path):
    path = write_scene_files(tmp_path)
    (tmp_path / "test.conf").write_text("int image.width = 40\nint image.height = 20\n"
                                        "int image.region.endX = 40\nint image.region.endY = 20\n"
                                        "int progressive.maxPasses = 2\n")
    path.write_text("include conf test.conf\n" + path.read_text())
    with pytest.warns(UserWarning):
        scene = rarazo.load_scene(str(path))
    assert scene.settings["image.width"] == 40
    assert scene.settings["progressive.maxPasses"] == 2
    assert scene.path == str(path)
    assert any(f.endswith("test.conf") for f in scene.files)
    result = scene.render(threads=1)
    assert (result.width, result.height, result.completed_passes) == (40, 20, 2)
    # The call's settings go over the files'.
    assert scene.render({"image.width": 16, "image.height": 8}, passes=1).beauty.shape == (8, 16, 3)


def test_a_bare_obj_model_gets_a_default_view_and_lighting(tmp_path):
    write_scene_files(tmp_path)
    with pytest.warns(UserWarning):
        scene = rarazo.load_scene(tmp_path / "test.obj", up="z")
    result = scene.render(SMALL, passes=1, threads=1)
    assert result.beauty.mean() > 0.0
    assert result.alpha.max() == 1.0


@pytest.mark.parametrize("make, error, match", [
    (lambda d: d / "missing.scn", OSError, "missing.scn"),
    (lambda d: (d / "bad.scn").write_text("camera fisheye\n") and d / "bad.scn", ValueError,
     r"bad.scn', line 1"),
    (lambda d: (d / "a.scn").write_text("enviro color 0 0 0\n") and d / "a.scn", ValueError,
     "up applies to a bare .obj"),
])
def test_unreadable_scenes_are_refused_naming_the_file(tmp_path, make, error, match):
    path = make(tmp_path)
    kwargs = {"up": "z"} if match.startswith("up") else {}
    with pytest.raises(error, match=match):
        rarazo.load_scene(path, **kwargs)


def test_a_scene_read_from_files_is_not_built_piece_by_piece(scene_files):
    with pytest.warns(UserWarning):
        scene = rarazo.load_scene(scene_files)
    with pytest.raises(RuntimeError, match="read from"):
        scene.add_material({})


def test_a_scene_changed_after_a_render_renders_the_change():
    scene = built_scene()
    before = scene.render(SMALL, **SAME).beauty
    scene.set_environment((1, 1, 1))
    after = scene.render(SMALL, **SAME).beauty
    assert after.mean() > before.mean()


def test_a_built_scene_without_a_camera_renders_with_a_warning():
    scene = rarazo.Scene()
    scene.set_environment(0.5)
    with pytest.warns(RuntimeWarning, match="no camera"):
        result = scene.render(SMALL, passes=1)
    assert np.allclose(result.beauty, result.beauty[0, 0]) and result.beauty.mean() > 0.0
