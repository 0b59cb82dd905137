"""The result of a render: arrays of the right shapes, the EXR file the command line writes."""

import pathlib
import sys

import numpy as np
import pytest

from conftest import SMALL, built_scene

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
import exr_compare  # noqa: E402  (the tests' own EXR reader)


@pytest.fixture(scope="module")
def result():
    return built_scene().render(SMALL, passes=2, seed=1, threads=1)


def test_arrays_have_the_image_shape_and_float32(result):
    h, w = SMALL["image.height"], SMALL["image.width"]
    assert (result.width, result.height) == (w, h)
    assert result.beauty.shape == (h, w, 3)
    assert result.alpha.shape == (h, w)
    assert result["depth"].shape == (h, w, 1)
    assert result["normals"].shape == (h, w, 3)
    assert set(result.passes) == {"depth", "normals", "albedo"}
    for name in result.names:
        array = result[name]
        assert array.dtype == np.float32 and array.flags.c_contiguous, name
        assert np.isfinite(array).all(), name


def test_the_picture_is_finite_non_negative_and_covered(result):
    assert (result.beauty >= 0).all()
    assert ((result.alpha >= 0) & (result.alpha <= 1)).all()
    # The floor fills the bottom rows, the sky the top ones (rows run from the top).
    assert result.alpha[-1].min() == 1.0
    assert result.alpha[0].max() == 0.0


def test_an_array_is_made_once_and_owns_its_memory(result):
    assert result.beauty is result.beauty
    assert result["beauty"] is result.beauty
    assert result.beauty.base is not None and not isinstance(result.beauty.base, np.ndarray)
    assert "depth" in result and "nothing" not in result
    with pytest.raises(KeyError):
        result["nothing"]


def test_save_exr_writes_the_arrays(result, tmp_path):
    path = tmp_path / "out.exr"
    result.save_exr(path)
    channels, window, _, lines = exr_compare.read(str(path))
    names = [name for name, _ in channels]
    assert {"R", "G", "B", "A", "depth", "normals.R", "albedo.G"} <= set(names)
    h, w = result.height, result.width

    def plane(name):
        return np.stack([np.frombuffer(line, "<f4") for line in lines[name]]).reshape(h, w)

    assert np.array_equal(plane("R"), result.beauty[:, :, 0])
    assert np.array_equal(plane("B"), result.beauty[:, :, 2])
    assert np.array_equal(plane("A"), result.alpha)
    assert np.array_equal(plane("depth"), result["depth"][:, :, 0])
    assert np.array_equal(plane("normals.G"), result["normals"][:, :, 1])


def test_save_exr_refuses_to_overwrite_the_scenes_files(scene_files, tmp_path):
    import rarazo

    with pytest.warns(UserWarning):
        scene = rarazo.load_scene(scene_files)
    result = scene.render({"image.width": 8, "image.height": 6}, passes=1)
    obj = tmp_path / "test.obj"
    before = obj.read_bytes()
    with pytest.raises(ValueError, match="test.obj"):
        result.save_exr(obj)
    assert obj.read_bytes() == before
    with pytest.raises(OSError):
        result.save_exr(tmp_path / "no_such_dir" / "out.exr")
    assert not (tmp_path / "no_such_dir").exists()
