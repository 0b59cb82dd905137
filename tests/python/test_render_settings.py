"""Settings of a render: checked by the command line's rules before anything is rendered."""

import numpy as np
import pytest

from conftest import quad_scene

BAD_SETTINGS = [
    # (settings, render options, pattern the message must match: the key and the value)
    ({"image.widht": 64}, {}, r'settings\["image.widht"\] = 64: no property is named'),
    ({"image.width": 64.5}, {}, r'settings\["image.width"\] = 64.5: image.width is an int, not a float'),
    ({"image.width": "abc"}, {}, r'settings\["image.width"\] = .abc.: "abc" is not an integer'),
    ({"image.width": 0}, {}, r'settings\["image.width"\] = 0: image.width must be between 1 and'),
    ({"image.width": 2**40}, {}, r'settings\["image.width"\] = 1099511627776: image.width must be'),
    ({"image.width": True}, {}, r'settings\["image.width"\] = True: image.width is an int, not a bool'),
    ({"progressive.maxPasses": 10000}, {}, r'progressive.maxPasses must be between 0 and 9999, not 10000'),
    ({"color.exit": (1, 2)}, {}, r'settings\["color.exit"\] = \(1, 2\)'),
    ({"color.exit": ("a", 1, 2)}, {}, r'settings\["color.exit"\] = .*a Vec3 is three numbers'),
    ({"color.exit": 1.0}, {}, r'color.exit is a Vec3, not a float'),
    ({"gi.secondaryFile": 5}, {}, r'settings\["gi.secondaryFile"\] = 5: gi.secondaryFile is a string'),
    ({"exportOnly": True}, {}, r'settings\["exportOnly"\] = True: exportOnly writes'),
    ({5: 1}, {}, r"settings: keys are property names \(str\), not 5"),
    ([("image.width", 64)], {}, r"settings: expected a dict"),
    ({}, {"passes": -1}, r"passes=-1: progressive.maxPasses must be between 0 and 9999, not -1"),
    ({}, {"passes": 1.5}, r"passes: expected an integer, got 1.5"),
    ({}, {"seconds": -1}, r"seconds=-1.0: not a number of seconds"),
    ({}, {"seconds": float("nan")}, r"seconds=nan: not a number of seconds"),
    ({}, {"seed": -5}, r"seed=-5: random.seed must be between 0 and"),
    ({}, {"threads": 1000}, r"threads=1000: numThreads must be between 0 and 128"),
    ({}, {"progress": 5}, r"progress: expected a callable"),
]


@pytest.mark.parametrize("settings, options, message", BAD_SETTINGS)
def test_bad_settings_are_refused_naming_key_and_value(settings, options, message):
    scene = quad_scene()
    with pytest.raises(ValueError, match=message):
        scene.render(settings, **options)


GOOD_SETTINGS = [
    {"image.width": 24, "image.height": np.int64(12)},
    {"image.width": "24", "image.height": "12"},  # text, as --set reads it
    {"image.width": 24, "image.height": 12, "color.exit": np.array([0, 0, 1], np.float32)},
    {"image.width": 24, "image.height": 12, "colorMapping.gamma": 2},  # an int for a float
]


@pytest.mark.parametrize("settings", GOOD_SETTINGS)
def test_good_settings_are_applied(settings):
    result = quad_scene().render(settings, passes=1, threads=1)
    # The region follows the size: the whole image is rendered, every pixel sees the floor or
    # the environment.
    assert result.beauty.shape == (12, 24, 3)
    assert (result.beauty.sum(axis=2) > 0).all()


def test_options_go_over_the_settings():
    result = quad_scene().render({"image.width": 8, "image.height": 8, "progressive.maxPasses": 5},
                                 passes=2)
    assert result.completed_passes == 2


def test_without_a_limit_a_render_takes_the_default_passes():
    result = quad_scene().render({"image.width": 4, "image.height": 4}, threads=1)
    assert result.completed_passes == 64


def test_the_same_seed_gives_the_same_image_and_another_seed_another():
    scene = quad_scene()
    small = {"image.width": 16, "image.height": 12}
    a = scene.render(small, passes=2, seed=3, threads=1).beauty
    b = scene.render(small, passes=2, seed=3, threads=1).beauty
    c = scene.render(small, passes=2, seed=4, threads=1).beauty
    assert np.array_equal(a, b)
    assert not np.array_equal(a, c)


def test_what_the_engine_reports_while_rendering_is_a_warning():
    with pytest.warns(RuntimeWarning, match="render region is clipped"):
        result = quad_scene().render({"image.width": 16, "image.height": 8,
                                      "image.region.endX": 100}, passes=1)
    assert any("clipped" in line for line in result.log)
    assert any("Rendering took" in line or "took" in line for line in result.log)
