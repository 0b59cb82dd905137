"""Rendering on the engine's thread: progress, stopping from the callback, Ctrl-C."""

import signal
import threading
import time

import numpy as np
import pytest

from conftest import quad_scene

IMAGE = {"image.width": 64, "image.height": 48}


def test_progress_is_reported_with_passes_and_fraction():
    calls = []
    result = quad_scene().render(IMAGE, passes=6, threads=1,
                                 progress=lambda passes, fraction: calls.append((passes, fraction)))
    assert not result.aborted and result.completed_passes == 6
    assert calls, "the callback was never called"
    passes = [p for p, _ in calls]
    fractions = [f for _, f in calls]
    assert passes == sorted(passes) and fractions == sorted(fractions)
    assert all(0.0 <= f <= 1.0 for f in fractions)
    for p, f in calls:
        assert f == pytest.approx(p / 6)


def test_a_time_limit_gives_a_fraction_of_the_time():
    fractions = []
    quad_scene().render(IMAGE, passes=0, seconds=0.5, threads=1,
                        progress=lambda passes, fraction: fractions.append(fraction))
    assert fractions and fractions[-1] > 0.5 and max(fractions) <= 1.0


def stop_after_first_pass():
    """A callback that stops the render once a pass is complete, and the time it said so."""
    said = {}

    def progress(passes, fraction):
        if passes < 1:
            return None
        said["at"] = time.perf_counter()
        return False

    return progress, said


def test_returning_false_stops_the_render_and_keeps_what_was_rendered():
    progress, said = stop_after_first_pass()
    result = quad_scene().render(IMAGE, passes=9999, threads=1, progress=progress)
    assert "at" in said
    assert result.aborted and not result.interrupted
    assert 1 <= result.completed_passes < 9999
    assert result.beauty.mean() > 0.0
    assert np.isfinite(result.beauty).all()


def test_an_abort_stops_the_render_within_100_ms():
    # The latency from the callback's False to render() returning: the engine's threads see the
    # abort flag between pixels, the poll loop wakes at once, and the session closes. At 640 x 480
    # a pass takes most of a second, so a render that heeded the abort only between passes would
    # miss the bar on every try. The best of a few tries decides: on a loaded machine any one
    # wake-up can come late.
    scene = quad_scene()
    latencies = []
    for _ in range(4):
        progress, said = stop_after_first_pass()
        result = scene.render({"image.width": 640, "image.height": 480}, passes=9999,
                              progress=progress)
        latencies.append(time.perf_counter() - said["at"])
        assert result.aborted and result.completed_passes < 9999
    assert min(latencies) < 0.1, latencies


def test_a_keyboard_interrupt_from_the_callback_returns_what_was_rendered():
    def progress(passes, fraction):
        if passes >= 1:
            raise KeyboardInterrupt

    result = quad_scene().render(IMAGE, passes=9999, threads=1, progress=progress)
    assert result.aborted and result.interrupted
    assert 1 <= result.completed_passes < 9999
    assert result.beauty.mean() > 0.0


def test_ctrl_c_stops_the_render_and_returns_what_was_rendered():
    # SIGINT as Ctrl-C sends it: Python's handler raises KeyboardInterrupt on the main thread,
    # which the render's wait turns into a stop.
    assert threading.current_thread() is threading.main_thread()
    timer = threading.Timer(0.5, signal.raise_signal, [signal.SIGINT])
    timer.start()
    try:
        result = quad_scene().render(IMAGE, passes=0, seconds=30, threads=1)
    finally:
        timer.cancel()
    assert result.aborted and result.interrupted
    assert result.seconds < 10
    assert result.beauty.mean() > 0.0


def test_another_exception_of_the_callback_is_raised_once_the_render_stopped():
    def progress(passes, fraction):
        raise ZeroDivisionError("from the callback")

    started = time.perf_counter()
    with pytest.raises(ZeroDivisionError, match="from the callback"):
        quad_scene().render(IMAGE, passes=0, seconds=30, threads=1, progress=progress)
    assert time.perf_counter() - started < 10


def test_renders_from_several_threads_run_one_after_the_other():
    scene = quad_scene()
    results = [None] * 3

    def render(i):
        results[i] = scene.render({"image.width": 16, "image.height": 12}, passes=2, seed=5,
                                  threads=1)

    workers = [threading.Thread(target=render, args=(i,)) for i in range(3)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for r in results:
        assert np.array_equal(r.beauty, results[0].beauty)


def test_a_scene_changed_while_it_renders_is_rendered_as_it_was():
    # The callback runs while the engine reads the scene it was given; the change goes into a
    # copy of the scene's description, which the next render takes.
    scene = quad_scene()
    same = dict(passes=40, seed=3, threads=1)
    before = scene.render(IMAGE, **same).beauty

    def progress(passes, fraction):
        if scene.light_count == 0:
            scene.add_point_light((0, 0, 2), 50)

    during = scene.render(IMAGE, progress=progress, **same)
    assert scene.light_count == 1, "the callback was not called"
    assert not during.aborted
    assert np.array_equal(during.beauty, before)
    assert scene.render(IMAGE, **same).beauty.mean() > before.mean()
