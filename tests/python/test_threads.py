"""One Simulation from several threads and from signal handlers; seeded plans
on several threads."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import kelvara


def in_threads(*bodies):
    """Runs each body on a thread of its own; the exceptions they raised."""
    errors = []

    def wrap(body):
        try:
            body()
        except BaseException as e:  # noqa: B036 - collected for the test
            errors.append(e)

    threads = [threading.Thread(target=wrap, args=(b,)) for b in bodies]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
        assert not t.is_alive()
    return errors


def test_calls_from_two_threads_are_served_one_at_a_time(run_dir):
    with kelvara.Simulation(run_dir, record_every=5) as sim:
        sim.start()
        n = sim.steps

        def advance():
            for _ in range(200):
                sim.advance(0.01)

        def read():
            for _ in range(300):
                rows = sim.trajectory
                assert rows.shape[1] == 31
                assert np.all(np.diff(rows[:, 0]) > 0)
                sim.joints, sim.hands, sim.time

        assert in_threads(advance, advance, read) == []
        assert sim.steps == n + 400
        # A move and a playback on two threads: each completes as it would alone.
        errors = in_threads(lambda: sim.move_left(450, 150, 1100, seed=1),
                            lambda: sim.play(run_dir / "pass_sample.txt"))
        assert errors == []
        wrapped = (sim.joints - sim.targets + np.pi) % (2 * np.pi) - np.pi
        assert np.all(np.abs(wrapped) <= np.radians(1.01))


@pytest.mark.parametrize("ender", ["stop", "close"])
def test_stop_or_close_from_another_thread_ends_the_call_in_progress(run_dir, ender):
    for _ in range(200):
        with kelvara.Simulation(run_dir) as sim:
            sim.start()
            started = threading.Event()
            errors = in_threads(lambda: (started.set(), sim.advance(1e6)),
                                lambda: (started.wait(), time.sleep(0.01), getattr(sim, ender)()))
            assert len(errors) == 1 and isinstance(errors[0], RuntimeError)
            assert "the run was stopped" in str(errors[0])
            assert not sim.running
            if ender == "close":
                with pytest.raises(RuntimeError, match="closed"):
                    sim.joints
            else:
                sim.start()
                sim.advance(0.1)


@pytest.mark.parametrize("ender", ["stop", "close"])
def test_a_signal_handler_may_stop_or_close_the_run(run_dir, ender):
    with kelvara.Simulation(run_dir) as sim:
        sim.start()
        previous = signal.signal(signal.SIGUSR1, lambda *_: getattr(sim, ender)())
        try:
            for _ in range(20 if ender == "stop" else 1):
                timer = threading.Timer(0.02, lambda: os.kill(os.getpid(), signal.SIGUSR1))
                timer.start()
                with pytest.raises(RuntimeError, match="the run was stopped"):
                    sim.advance(1e6)
                timer.join()
                assert not sim.running
                if ender == "close":
                    break
                sim.start()
        finally:
            signal.signal(signal.SIGUSR1, previous)
        # Other calls from a handler are refused, not run inside the call.
        if ender == "stop":
            def call_from_handler(*_):
                with pytest.raises(RuntimeError, match="busy with another call"):
                    sim.advance(1)
                raise KeyboardInterrupt
            previous = signal.signal(signal.SIGUSR1, call_from_handler)
            try:
                timer = threading.Timer(0.05, lambda: os.kill(os.getpid(), signal.SIGUSR1))
                timer.start()
                with pytest.raises(KeyboardInterrupt):
                    sim.advance(1e6)
                timer.join()
            finally:
                signal.signal(signal.SIGUSR1, previous)
            sim.advance(0.1)


def test_an_interrupted_start_leaves_no_run(run_dir):
    # A small step makes the initial posture take over a second of wall time.
    with kelvara.Simulation(run_dir, step=2e-4) as sim:
        timer = threading.Timer(0.1, lambda: os.kill(os.getpid(), signal.SIGINT))
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            sim.start()
        timer.join()
        assert not sim.running
        sim.start()
        q = sim.move_right(500, -300, 1000)
        wrapped = (sim.joints[1] - q + np.pi) % (2 * np.pi) - np.pi
        assert np.all(np.abs(wrapped) <= np.radians(1.01))
        assert np.linalg.norm(sim.hands[1] - [500, -300, 1000]) < 30


def test_manual_mode_refuses_the_movers(run_dir):
    with kelvara.Simulation(run_dir, manual=True) as sim:
        sim.start()
        hand = sim.hands.copy()
        for call in (lambda: sim.move_right(500, -300, 1000), lambda: sim.move_left(450, 150, 1100, seed=1),
                     lambda: sim.play(run_dir / "pass_sample.txt")):
            with pytest.raises(RuntimeError, match="manual mode"):
                call()
        sim.advance(1)
        assert np.array_equal(sim.hands, hand)


def test_advance_beyond_the_step_counter_is_refused(run_dir):
    with kelvara.Simulation(run_dir) as sim:
        sim.start()
        n = sim.steps
        for seconds in (1e19, 2e17, 1e300):
            with pytest.raises(ValueError, match="too long"):
                sim.advance(seconds)
        assert sim.steps == n
        sim.advance(0.1)
        assert sim.steps == n + 10


def test_seeded_plans_do_not_depend_on_other_threads():
    goals = [(450, 150, 1100, s) for s in range(1, 11)] + [(500, 200, 1050, s) for s in range(1, 11)]
    alone = [kelvara.plan(x, y, z, seed=s) for x, y, z, s in goals]
    together = [None] * len(goals)

    def plan_every(k):
        def body():
            for i in range(k, len(goals), 2):
                x, y, z, s = goals[i]
                together[i] = kelvara.plan(x, y, z, seed=s)
                kelvara.random(i, 5)  # reseeding meanwhile touches only this thread's source
        return body

    assert in_threads(plan_every(0), plan_every(1)) == []
    for a, b in zip(alone, together):
        assert np.array_equal(a, b)
