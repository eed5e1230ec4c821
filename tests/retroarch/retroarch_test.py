"""larkspin in Debian's RetroArch, headless: the installed core and info file
show exactly larkspin-host's frames, take and give back savestates, record
exactly, name the buttons of four RetroPads, and play larkspin-host's match
frame for frame under fast-forward, rewind and run-ahead, and between two and
four netplay peers that join, quit and rejoin; replay the web player's
replays and save the .state files it loads.

Run one case through ctest (which sets the paths, see ra_run.py), e.g.
    python3 retroarch_test.py Frames.test_idle_frame
"""

import collections
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest
import wave

import ra_run as ra

# The bots' first round (hits, knock-downs, P1's win at frame 2831) and the
# start of the next (frame 3131), so that the last frame is one of play, where
# every frame differs from the one before.
BOT_MATCH_FRAMES = 3200


def screenshot_args(path, frames):
    return [f"--max-frames={frames}", "--max-frames-ss", f"--max-frames-ss-path={path}"]


def record_match(work, frames, *host_args, name="match"):
    """larkspin-host plays `frames` frames with these options and writes them
    as a movie; returns the movie and, per frame, the pads the core was fed
    (the proxy's masks) with the frame's (video, audio, state) fingerprints."""
    movie, script = work / f"{name}.bsv", work / f"{name}.txt"
    out = ra.host(*host_args, "--frames", frames, "--bsv", movie, "--record", script, "--hash")
    pads = [ra.as_proxy_sees(p) for p in ra.script_pads(script, frames)]
    hashes = ra.host_hashes(out)
    if len(hashes) != frames or len(pads) != frames:
        raise AssertionError(f"larkspin-host gave {len(hashes)} frames and {len(pads)} pads for {frames}")
    return movie, list(zip(pads, hashes))


def send(process, command):
    """A command on RetroArch's stdin (stdin_cmd_enable); quietly nothing once it has gone."""
    try:
        process.stdin.write(command.encode() + b"\n")
        process.stdin.flush()
    except (BrokenPipeError, ValueError):
        pass


def runs_of(entries):
    return [e for e in entries if e["kind"] == "run"]


class FrameChecks(unittest.TestCase):
    def assert_shows_frame(self, shot, work, frames, host_args):
        """The screenshot is larkspin-host's frame `frames` of the same run, byte for byte.

        Once the picture moves, it must also differ from the frame before,
        so that a frontend one frame late or early cannot pass."""
        host_frames = []
        for n in (frames, frames - 1):
            raw = work / f"host-frame-{n}.raw"
            ra.host("--frames", n, "--dump-frame", raw, *host_args)
            host_frames.append(ra.xrgb_to_rgb(raw.read_bytes()))
        shown = ra.decode_png(shot)
        self.assertEqual(len(shown), ra.WIDTH * ra.HEIGHT * 3, "the screenshot is not 480x320")
        self.assertTrue(shown == host_frames[0], f"RetroArch's frame {frames} differs from larkspin-host's")
        if host_frames[0] != host_frames[1]:
            self.assertNotEqual(shown, host_frames[1])

    def assert_same_runs(self, seen, host_output):
        """Every frame the proxy core saw (picture, sound, match state) is
        larkspin-host's frame of the same number."""
        runs, expected = ra.proxy_runs(seen), ra.host_hashes(host_output)
        first_wrong = next((i + 1 for i, (a, b) in enumerate(zip(runs, expected)) if a != b), None)
        self.assertIsNone(first_wrong, f"frame {first_wrong} differs from larkspin-host's")
        self.assertEqual(len(runs), len(expected))

    def assert_runs_match(self, runs, expected, what):
        """Each run the proxy logged is larkspin-host's frame of the same
        number: the same pads fed and the same picture, sound and state."""
        wrong = [r["frame"] for r in runs
                 if not 1 <= r["frame"] <= len(expected) or (r["pads"], r["hashes"]) != expected[r["frame"] - 1]]
        self.assertEqual(len(wrong), 0, f"{what}: {len(wrong)} of {len(runs)} runs differ from "
                                        f"larkspin-host's frames, first at frames {wrong[:5]}")


class Frames(FrameChecks):
    def test_idle_frame(self):
        work = ra.fresh_dir()
        shot = work / "shot.png"
        ra.retroarch(work / "retroarch", screenshot_args(shot, 300))
        self.assert_shows_frame(shot, work, 300, [])

    def test_bot_match_movie(self):
        """A bot match recorded by larkspin-host as a BSV movie replays in
        RetroArch exactly: the last frame's picture, and every frame's
        picture, sound and match state as the proxy core saw them."""
        work = ra.fresh_dir()
        movie = work / "match.bsv"
        out = ra.host("--bots", "all", "--frames", BOT_MATCH_FRAMES, "--bsv", movie, "--events", "--hash")
        self.assertIn("knocked down", out)
        self.assertIn("wins round 1", out)
        self.assertIn("round 2 begins", out)

        shot = work / "shot.png"
        ra.retroarch(work / "retroarch", ["-P", movie] + screenshot_args(shot, BOT_MATCH_FRAMES))
        self.assertIn("Starting movie playback", ra.log_text(work / "retroarch"))
        self.assert_shows_frame(shot, work, BOT_MATCH_FRAMES, ["--bots", "all"])

        proxied = work / "proxy"
        ra.retroarch(proxied, ["-P", movie, f"--max-frames={BOT_MATCH_FRAMES}"], proxy=True)
        seen = ra.proxy_log(proxied)
        self.assertEqual(seen[0]["kind"], "load", "the movie's start state was not loaded first")
        self.assert_same_runs(seen, out)


class Savestates(FrameChecks):
    def save_state_in_retroarch(self, work, movie, compressed):
        """RetroArch plays the movie (and on, with no input, until told to
        quit) and saves a state when told on stdin; returns the .state file,
        written with or without RetroArch's compression."""
        run = work / ("saving-compressed" if compressed else "saving-plain")
        settings = {"stdin_cmd_enable": "true", "savestate_file_compression": "true" if compressed else "false"}
        process = ra.start_retroarch(run, ["-P", movie], settings, stdin=subprocess.PIPE)
        state_file = run / "states" / "larkspin.state"
        self.assertTrue(ra.wait_for_log(run, "Starting movie playback", 30), "RetroArch did not start the movie")
        time.sleep(0.2)  # somewhere in the match; which frame does not matter
        process.stdin.write(b"SAVE_STATE\n")
        process.stdin.flush()
        self.assertTrue(ra.wait_for_log(run, "Saving state", 30), "RetroArch wrote no savestate")
        self.assertTrue(ra.wait_until(state_file.exists, 30), f"no {state_file}")
        process.stdin.write(b"QUIT\n")
        process.stdin.close()
        ra.finish(process, run, 30)
        return state_file

    def test_state_from_retroarch_is_ours_and_plays_on_alike(self):
        work = ra.fresh_dir()
        movie = work / "match.bsv"
        ra.host("--bots", "all", "--frames", BOT_MATCH_FRAMES, "--bsv", movie)
        layout = ra.savestate_layout()
        for compressed, wrapper in ((True, b"#RZIPv\x01#"), (False, b"RASTATE\x01")):
            with self.subTest(compressed=compressed):
                state_path = self.save_state_in_retroarch(work, movie, compressed)
                self.assertEqual(state_path.read_bytes()[:8], wrapper)
                self.check_state_plays_on_alike(work / ("compressed" if compressed else "plain"), state_path, layout)

    def check_state_plays_on_alike(self, work, state_path, layout):
        """larkspin-host loads RetroArch's .state file as it is; the core's
        savestate inside is ours, and bots playing on from it in larkspin-host
        write a movie that RetroArch follows frame by frame."""
        work.mkdir()
        loaded = work / "loaded.state"
        ra.host("--load-state", state_path, "--frames", 0, "--save-state", loaded)
        state = loaded.read_bytes()
        self.assertEqual(len(state), layout["savestate_size"])
        at = layout["magic_offset"]
        self.assertEqual(state[at:at + 4], layout["magic"].encode())
        self.assertEqual(struct.unpack_from("<I", state, layout["version_offset"])[0], layout["version"])
        self.assertEqual(struct.unpack_from("<I", state, layout["body_size_offset"])[0], layout["body_size"])
        frame = struct.unpack_from("<I", state, layout["frame_offset"])[0]
        self.assertGreater(frame, 0)

        frames = 600
        sequel = work / "sequel.bsv"
        out = ra.host("--load-state", state_path, "--bots", "all", "--frames", frames, "--bsv", sequel, "--hash")
        shot = work / "shot.png"
        proxied = work / "proxy"
        ra.retroarch(proxied, ["-P", sequel] + screenshot_args(shot, frames), proxy=True)
        seen = ra.proxy_log(proxied)
        self.assertEqual((seen[0]["kind"], seen[0].get("ok"), seen[0].get("frame")), ("load", True, frame))
        self.assert_same_runs(seen, out)
        self.assert_shows_frame(shot, work, frames, ["--load-state", state_path, "--bots", "all"])


class WebFiles(Savestates):
    """Files between the web player and RetroArch (the web tests' side is
    tests/web/replay_test.mjs): RetroArch replays the page's replay as the
    page played it, and saves the .state files the page loads."""

    def test_replay_from_the_web_plays_alike(self):
        """The movie of a match played in Chromium (LARKSPIN_WEB_REPLAY, from
        web_replay_of_a_match): RetroArch with -P, seen through the proxy,
        and larkspin-host --replay give the page's fingerprints frame for frame."""
        web = ra.env_path("LARKSPIN_WEB_REPLAY")
        movie, page = web / "match.bsv", (web / "match.hashes").read_text()
        frames = len(ra.host_hashes(page))
        self.assertGreaterEqual(frames, 1200)
        work = ra.fresh_dir()
        proxied = work / "proxy"
        ra.retroarch(proxied, ["-P", movie, f"--max-frames={frames}"], proxy=True)
        self.assertIn("Starting movie playback", ra.log_text(proxied))
        seen = ra.proxy_log(proxied)
        self.assertEqual((seen[0]["kind"], seen[0].get("ok")), ("load", True), "the movie's start state was not loaded")
        self.assert_same_runs(seen, page)
        self.assertEqual(ra.host_hashes(ra.host("--replay", movie, "--hash")), ra.host_hashes(page),
                         "larkspin-host --replay differs from the page")

    def test_states_for_the_web(self):
        """RetroArch saves a state during a bot match, compressed and plain,
        into LARKSPIN_RA_STATES for the web player to load (web_retroarch_states)."""
        work = ra.fresh_dir()
        movie = work / "match.bsv"
        ra.host("--bots", "all", "--frames", BOT_MATCH_FRAMES, "--bsv", movie)
        out = ra.env_path("LARKSPIN_RA_STATES")
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir(parents=True)
        for compressed, name in ((True, "compressed.state"), (False, "plain.state")):
            state = self.save_state_in_retroarch(work, movie, compressed)
            self.assertEqual(state.read_bytes()[:8], b"#RZIPv\x01#" if compressed else b"RASTATE\x01")
            shutil.copyfile(state, out / name)


class Recording(unittest.TestCase):
    def test_lossless_recording_holds_our_frames_and_samples(self):
        work = ra.fresh_dir()
        frames = 300
        movie, sound = work / "match.bsv", work / "host.wav"
        ra.host("--bots", "all", "--frames", frames, "--bsv", movie, "--wav", sound)
        recording = work / "match.mkv"
        ra.retroarch(work / "retroarch", ["-P", movie, f"--max-frames={frames}", f"--record={recording}"],
                     {"video_record_quality": "4"}, timeout=120)

        # Video: every decoded frame against larkspin-host's, streamed through a pipe.
        video_pipe = work / "host-video.fifo"
        os.mkfifo(video_pipe)
        host = subprocess.Popen(ra.host_command("--bots", "all", "--frames", frames, "--dump-video", video_pipe),
                                stdout=subprocess.DEVNULL)
        decoder = subprocess.Popen(ra.ffmpeg_command(recording, "-f", "rawvideo", "-pix_fmt", "rgb24"),
                                   stdout=subprocess.PIPE)
        decoded = 0
        try:
            with open(video_pipe, "rb") as ours:
                while True:
                    theirs = decoder.stdout.read(ra.WIDTH * ra.HEIGHT * 3)
                    expected = ours.read(ra.FRAME_BYTES)
                    if not theirs and not expected:
                        break
                    decoded += 1
                    self.assertTrue(theirs == ra.xrgb_to_rgb(expected), f"recorded frame {decoded} differs")
        except BaseException:
            decoder.kill()
            host.kill()
            raise
        finally:
            decoder.stdout.close()
        self.assertEqual((decoder.wait(timeout=60), host.wait(timeout=60)), (0, 0))
        self.assertEqual(decoded, frames)

        # Sound: the whole recorded track against the run's WAV, sample for sample.
        samples = subprocess.run(ra.ffmpeg_command(recording, "-vn", "-f", "s16le", "-ac", "2", "-ar", "48000"),
                                 capture_output=True, timeout=60, check=True).stdout
        with wave.open(str(sound)) as wav:
            expected = wav.readframes(wav.getnframes())
        self.assertEqual(len(expected), frames * 800 * 4)
        self.assertTrue(any(expected), "the run is silent, so the test shows nothing")
        self.assertTrue(samples == expected, "the recorded sound differs")


class RunAhead(FrameChecks):
    FRAMES = 600

    def test_run_ahead_shows_the_future_and_keeps_the_past(self):
        """Run-ahead by 1 to 4 frames, in one instance of the core and with
        a second: every frame the match keeps is larkspin-host's frame of the
        movie, and what is shown last is the match k frames on with the
        last frame's pads held."""
        work = ra.fresh_dir()
        end_state = work / "end.state"
        movie, expected = record_match(work, self.FRAMES, "--bots", "all", "--save-state", end_state)
        last_pads = expected[-1][0]
        for k in range(1, 5):
            held = work / f"held-{k}.txt"
            held.write_text(ra.pads_script([last_pads] * k))
            ahead_frame = work / f"ahead-{k}.raw"
            ahead = ra.host_hashes(ra.host("--load-state", end_state, "--script", held, "--frames", k, "--hash",
                                           "--dump-frame", ahead_frame))
            for second in (False, True):
                with self.subTest(frames=k, second_instance=second):
                    run = work / f"ahead-{k}-{'second-instance' if second else 'single-instance'}"
                    shot = run / "shot.png"
                    settings = {"run_ahead_enabled": "true", "run_ahead_frames": str(k),
                                "run_ahead_secondary_instance": str(second).lower()}
                    ra.retroarch(run, ["-P", movie] + screenshot_args(shot, self.FRAMES), settings, proxy=True)
                    logs = ra.proxy_logs(run)
                    self.assertEqual(len(logs), 2 if second else 1, "instances of the core")
                    shown = self.check_second_instance(logs, expected) if second else \
                        self.check_single_instance(logs[0], expected, k)
                    self.assertEqual([(r["frame"], r["pads"], r["hashes"]) for r in shown[-k:]],
                                     [(self.FRAMES + i, last_pads, h) for i, h in enumerate(ahead, 1)],
                                     "the last frames shown are not the match run on with the last pads held")
                    self.assertTrue(ra.decode_png(shot) == ra.xrgb_to_rgb(ahead_frame.read_bytes()),
                                    f"the last frame shown is not the match {k} frame(s) on")

    def check_single_instance(self, log, expected, k):
        """Each frame: the real one, a save, k frames ahead on its pads, a
        load back. Returns the runs, in order, whose pictures were shown."""
        runs = runs_of(log)
        self.assertEqual(len(runs), self.FRAMES * (k + 1))
        kept = {r["frame"]: r for r in runs}  # a frame's last run is the one the match went on from
        self.assertEqual(sorted(kept), list(range(1, self.FRAMES + k + 1)))
        self.assert_runs_match([kept[f] for f in range(1, self.FRAMES + 1)], expected, "the frames kept")
        not_held, pads, ahead = [], None, False
        for e in log:
            if e["kind"] == "save":
                ahead = True
            elif e["kind"] == "load":
                ahead = False
            elif e["kind"] == "run" and ahead and e["pads"] != pads:
                not_held.append(e["frame"])
            elif e["kind"] == "run":
                pads = e["pads"]
        self.assertEqual(len(not_held), 0, f"frames run ahead on other pads than the frame's own: {not_held[:5]}")
        return runs

    def check_second_instance(self, logs, expected):
        """The first instance plays the match frame after frame, the second
        starts only from its states and runs ahead. Returns the second's runs."""
        first, second = logs
        runs = runs_of(first)
        self.assertEqual([r["frame"] for r in runs], list(range(1, self.FRAMES + 1)),
                         "the first instance did not play the match frame after frame")
        self.assert_runs_match(runs, expected, "the first instance")
        saved = {e["hash"] for e in first if e["kind"] == "save"}
        loads = [e for e in second if e["kind"] == "load"]
        self.assertTrue(loads, "the second instance never took the first one's state")
        self.assertEqual([e for e in loads if not e["ok"] or e["hash"] not in saved], [],
                         "the second instance loaded a state the first never saved")
        return runs_of(second)


class Rewind(FrameChecks):
    MOVIE_FRAMES = 1200  # outlasts the run at 60 frames a second

    def assert_on_track_runs_match(self, log, expected):
        """Every run from a state larkspin-host had, with the movie's pads
        for that frame, is larkspin-host's frame; returns those runs. On a
        busy machine RetroArch's movie position can slip while rewinding,
        and it then feeds a frame another frame's pads: what follows is
        RetroArch's own match, until it loads one of ours again."""
        on_track, checked, wrong = False, [], []
        for e in log:
            if e["kind"] == "load":
                on_track = e["ok"] and (e["frame"] == 0 or (
                    1 <= e["frame"] <= len(expected) and expected[e["frame"] - 1][1][2] == e["hash"]))
            elif e["kind"] == "run":
                if not on_track or not 1 <= e["frame"] <= len(expected):
                    continue
                pads, hashes = expected[e["frame"] - 1]
                if e["pads"] != pads:
                    on_track = False
                    continue
                checked.append(e)
                if e["hashes"] != hashes:
                    wrong.append(e["frame"])
        self.assertEqual(wrong, [], f"{len(wrong)} of {len(checked)} runs from larkspin-host's states with the "
                                    f"movie's pads differ from its frames, first at frames {wrong[:5]}")
        return checked

    def test_held_rewind_steps_back_frame_by_frame_and_plays_on_alike(self):
        """Rewind held for 1.5 s at the core's own speed: RetroArch steps
        back one frame at a time, and every frame run again, and every frame
        played on after, is larkspin-host's frame of the movie."""
        work = ra.fresh_dir()
        movie, expected = record_match(work, self.MOVIE_FRAMES, "--bots", "all")
        run = work / "retroarch"
        settings = {"stdin_cmd_enable": "true", "rewind_enable": "true", "rewind_granularity": "1",
                    "fastforward_ratio": "1.0"}
        process = ra.start_retroarch(run, ["-P", movie], settings, proxy=True, stdin=subprocess.PIPE)
        try:
            self.assertTrue(ra.wait_for_log(run, "Starting movie playback", 30), "RetroArch did not start the movie")
            send(process, "FAST_FORWARD")  # at ratio 1.0: the core's own 60 frames a second
            time.sleep(2)
            held_until = time.monotonic() + 1.5
            while time.monotonic() < held_until:
                send(process, "REWIND")  # as a held key: one command per frame and more
                time.sleep(0.004)
            time.sleep(1)  # and on, forwards
            send(process, "QUIT")
            ra.finish(process, run, 30)
        finally:
            if process.poll() is None:
                process.kill()
        log = ra.proxy_log(run)
        runs = runs_of(log)
        checked = self.assert_on_track_runs_match(log, expected)
        loads = [e["frame"] for e in log if e["kind"] == "load"][1:]  # after the movie's start state
        steps = longest = 0
        for before, after in zip(loads, loads[1:]):
            steps = steps + 1 if after == before - 1 else 0
            longest = max(longest, steps)
        self.assertGreaterEqual(longest, 30, f"rewind did not step back frame by frame: loads {loads[:10]}...")
        again = [f for f, n in collections.Counter(r["frame"] for r in checked).items() if n > 1]
        self.assertGreaterEqual(len(again), 30, "too few frames were run again from the movie's own states and pads")
        self.assertTrue(any(r["throttle"] == "4" for r in runs), "RetroArch never said it was rewinding")
        self.assertGreater(runs[-1]["frame"], min(loads) + 10, "the match did not play on after the rewind")


class FastForward(FrameChecks):
    FRAMES = 600

    def test_fast_forward_runs_every_frame(self):
        """Fast-forward at three times the speed skips no frame of the match."""
        work = ra.fresh_dir()
        movie, expected = record_match(work, self.FRAMES, "--bots", "all")
        run = work / "retroarch"
        shot = run / "shot.png"
        process = ra.start_retroarch(run, ["-P", movie] + screenshot_args(shot, self.FRAMES),
                                     {"stdin_cmd_enable": "true", "fastforward_ratio": "3.0"}, proxy=True,
                                     stdin=subprocess.PIPE)
        try:
            self.assertTrue(ra.wait_for_log(run, "Starting movie playback", 30), "RetroArch did not start the movie")
            send(process, "FAST_FORWARD")
            ra.finish(process, run, 60)
        finally:
            if process.poll() is None:
                process.kill()
        runs = runs_of(ra.proxy_log(run))
        self.assertEqual([r["frame"] for r in runs], list(range(1, self.FRAMES + 1)))
        self.assert_runs_match(runs, expected, "fast-forwarded frames")
        fast = sum(r["throttle"] == "2" for r in runs)
        self.assertGreaterEqual(fast, self.FRAMES // 2, "RetroArch did not fast-forward")
        self.assert_shows_frame(shot, work, self.FRAMES, ["--bots", "all"])


class InputDescriptors(FrameChecks):
    # What each port's buttons do, as RetroArch lists them to players.
    NAMES = {"D-Pad Up": "Up", "D-Pad Down": "Down", "D-Pad Left": "Left", "D-Pad Right": "Right",
             "A (right)": "Shoot", "B (bottom)": "Shoot"}
    HOLD = 12

    def test_each_port_names_its_buttons_and_reaches_its_robot(self):
        """Ports 1 to 4 are RetroPads with named buttons, and each button on
        each port reaches the core on that port alone, playing larkspin-host's
        match of the same presses."""
        work = ra.fresh_dir()
        script = work / "buttons.txt"
        mask = lambda letters: sum(1 << ra.BUTTON_IDS[letter] for letter in letters)
        pressed = [[mask(letter) if p == port else 0 for p in range(4)] for port in range(4) for letter in "UDLRAB"]
        pressed.append([mask("UA"), mask("DB"), mask("LAB"), mask("RU")])
        held = [pads for pads in pressed for _ in range(self.HOLD)]
        script.write_text(ra.pads_script(held))
        frames = self.HOLD * 25
        movie, expected = record_match(work, frames, "--script", script)
        run = work / "retroarch"
        ra.retroarch(run, ["-P", movie, f"--max-frames={frames}"], {"libretro_log_level": "0"}, proxy=True)

        log = ra.log_text(run)
        self.assertEqual(re.findall(r"Controller port: (\d+)\n\S*\s+RetroPad \(ID: 1\)", log), ["1", "2", "3", "4"])
        described = re.findall(r'RetroPad, Port (\d+), Button "([^"]*)" => "([^"]*)"', log)
        self.assertEqual(sorted(described),
                         sorted((str(p), b, n) for p in range(1, 5) for b, n in self.NAMES.items()))

        runs = runs_of(ra.proxy_log(run))
        self.assertEqual([r["frame"] for r in runs], list(range(1, frames + 1)))
        self.assertEqual([pads for pads, _ in expected], [ra.as_proxy_sees(pads) for pads in held],
                         "larkspin-host did not play the script's presses")
        self.assert_runs_match(runs, expected, "the pressed frames")


def press_buttons(ports, done, seconds, seed=7):
    """Random d-pad and A changes on these network RetroPads, one every
    5 ms, until done() holds or the time is up."""
    rng = random.Random(seed)
    held = {port: set() for port in ports}
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as pads:
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            port = rng.choice(list(held))
            button = rng.choice([4, 5, 6, 7, 8])  # up, down, left, right, A
            pressed = button not in held[port]
            (held[port].add if pressed else held[port].discard)(button)
            pads.sendto(struct.pack("<iiiiH2x", 0, 1, 0, button, int(pressed)), ("127.0.0.1", port))
            time.sleep(0.005)


class NetplayChecks(unittest.TestCase):
    PORT = 55435
    UNCONFIRMED_FRAMES = 60
    # How far from a join or a leave peers may run apart until the host's
    # state checks (every 30 frames) bring them back; measured up to 62
    # frames with the machine's two cores busy elsewhere too.
    CHANGE_FRAMES = 180
    CHECK_WINDOW = 90  # frames before a reload in which other pads explain it (state checks every 30)

    def setUp(self):
        if not ra.in_private_network():
            self.skipTest("no private network namespace here (unshare refused), and netplay must not listen outside")

    @staticmethod
    def settings(nick, pad_port):
        return {"netplay_nickname": nick, "network_remote_enable": "true",
                "network_remote_base_port": str(pad_port), "network_remote_enable_user_p1": "true"}

    @staticmethod
    def by_frame(entries):
        """Each match frame's last run (rollbacks run frames again), and the
        loads of states this peer never saved itself: the host's states. A
        frame whose outcome was replaced by such a state counts as not run."""
        saved, foreign, runs = set(), [], {}
        for e in entries:
            if e["kind"] == "save":
                saved.add(e["hash"])
            elif e["kind"] == "load" and e["hash"] not in saved:
                foreign.append(e)
                runs.pop(e["frame"], None)
            elif e["kind"] == "run":
                runs[e["frame"]] = e
        return runs, foreign

    def assert_client_in_step(self, host_frames, name, client, changes, least_shared):
        """The client (by_frame of its log) took the host's state on joining,
        and later only around `changes`, the frames at which peers joined
        or left: the host hands its state to all at a join (a joining peer
        may take it twice, as it connects and as it takes its seat), and
        around a join or a leave the peers may guess the input of the one
        coming or going differently (a leaver's last frame one apart) until
        a state check brings them back. From its join on, the client ran
        every other frame as the host did: pads and fingerprints. Its last
        frames ran on guesses of the others' input that nobody settled
        before it quit, and are left out too. Returns the frames shared and
        the client's join frame."""
        client_frames, foreign = client
        self.assertTrue(foreign, f"{name} never took the host's state")
        joined = foreign[0]["frame"]

        def near_change(frame):
            return any(abs(frame - g) < self.CHANGE_FRAMES for g in changes)

        # Away from joins and leaves, a reload of the host's state is only
        # RetroArch's own doing when it fed the client other pads than the
        # host's shortly before (on a busy machine a late input can miss its
        # rollback, and the state check then mends it): those frames are the
        # client's own match, up to the reload. A reload with the host's pads
        # all along means a core that ran apart.
        def slipped(frame):
            return (frame in client_frames and frame in host_frames
                    and client_frames[frame]["pads"] != host_frames[frame]["pads"])

        unexplained, own_match = [], set()
        for e in foreign[1:]:
            if near_change(e["frame"]):
                continue
            slips = [f for f in range(e["frame"] - self.CHECK_WINDOW, e["frame"]) if slipped(f)]
            if slips:
                own_match.update(range(min(slips), e["frame"] + 1))
            else:
                unexplained.append(e["frame"])
        self.assertFalse(unexplained, f"{name} fell out of step and reloaded the host's state at frames "
                                      f"{unexplained}, with the host's pads")
        not_hosts = [e["frame"] for e in foreign
                     if e["frame"] not in host_frames or host_frames[e["frame"]]["hashes"][2] != e["hash"]]
        self.assertFalse(not_hosts, f"{name} loaded states the host never had, at frames {not_hosts}")
        last = max(client_frames) - self.UNCONFIRMED_FRAMES
        shared = [f for f in sorted(set(host_frames) & set(client_frames))
                  if joined < f <= last and not near_change(f) and f not in own_match]
        self.assertGreaterEqual(len(shared), least_shared, f"{name} shared too few frames")
        apart = [f for f in shared if (host_frames[f]["pads"], host_frames[f]["hashes"]) !=
                 (client_frames[f]["pads"], client_frames[f]["hashes"])]
        self.assertEqual(len(apart), 0, f"host and {name} differ on {len(apart)} frames, first {apart[:5]}")
        return shared, joined

    def assert_host_match_replays(self, work, host_frames):
        """The host's whole match (but its unconfirmed last frames), replayed
        from the host's pads in larkspin-host, is the host's frame for frame."""
        last = max(host_frames) - self.UNCONFIRMED_FRAMES
        self.assertEqual(sorted(host_frames)[:last], list(range(1, last + 1)), "the host skipped frames")
        script = work / "host-pads.txt"
        script.write_text(ra.pads_script([host_frames[f]["pads"] for f in range(1, last + 1)]))
        expected = ra.host_hashes(ra.host("--script", script, "--frames", last, "--hash"))
        apart = [f for f in range(1, last + 1) if host_frames[f]["hashes"] != expected[f - 1]]
        self.assertEqual(len(apart), 0, f"the host's match differs from larkspin-host's on {len(apart)} frames, "
                                        f"first {apart[:5]}")


def quit_retroarch(process, run, seconds=30):
    """QUIT on stdin until RetroArch goes: a netplay client may let one pass."""
    deadline = time.monotonic() + seconds
    while process.poll() is None and time.monotonic() < deadline:
        send(process, "QUIT")
        ra.wait_until(lambda: process.poll() is not None, 1)
    ra.finish(process, run, 1)
    process.stdin.close()


class Netplay(NetplayChecks):
    HOST_PAD, CLIENT_PAD = 55400, 55410  # network RetroPads: player 1 on the host, player 2 on the client
    CLIENT_FRAMES = 1500

    def test_host_and_client_stay_in_sync(self):
        work = ra.fresh_dir()
        host_run, client_run = work / "host", work / "client"
        host = ra.start_retroarch(host_run, ["--host", f"--port={self.PORT}", "--check-frames=30"],
                                  dict(self.settings("host", self.HOST_PAD), stdin_cmd_enable="true"),
                                  proxy=True, stdin=subprocess.PIPE)
        try:
            self.assertTrue(ra.wait_for_log(host_run, "Bringing up remote interface", 30), "the host did not start")
            client = ra.start_retroarch(
                client_run, ["--connect=127.0.0.1", f"--port={self.PORT}", "--check-frames=30"],
                dict(self.settings("client", self.CLIENT_PAD), stdin_cmd_enable="true"), proxy=True,
                stdin=subprocess.PIPE)
            # Match frames, not RetroArch's loop count: a busy machine stalls
            # netplay for a while, and a stalled loop still counts as a frame.
            joined_at = []

            def played_enough():
                if not joined_at and "You have joined as player 2" in ra.log_text(client_run):
                    joined_at.append(ra.latest_frame(client_run))
                return client.poll() is not None or (
                    joined_at and ra.latest_frame(client_run) >= joined_at[0] + self.CLIENT_FRAMES)

            press_buttons([self.HOST_PAD, self.CLIENT_PAD], played_enough, 90)
            quit_retroarch(client, client_run)
            quit_retroarch(host, host_run)
        finally:
            for process in (host, client if "client" in locals() else None):
                if process is not None and process.poll() is None:
                    process.kill()
        self.assertIn("You have joined as player 2", ra.log_text(client_run))

        host_frames, host_foreign = self.by_frame(ra.proxy_log(host_run))
        self.assertEqual(host_foreign, [], "the host loaded a state it never saved")
        client = self.by_frame(ra.proxy_log(client_run))
        shared, _ = self.assert_client_in_step(host_frames, "the client", client, set(), 1000)
        for player in (0, 1):
            self.assertTrue(any(host_frames[f]["pads"][player] for f in shared), f"player {player + 1} never pressed")


class NetplayFour(NetplayChecks):
    PADS = {1: 55400, 2: 55410, 3: 55420, 4: 55430}  # each player's network RetroPad, on that player's peer
    PHASE_FRAMES = 600  # host frames played between one change of peers and the next

    def test_four_peers_with_a_late_join_a_quit_and_a_rejoin(self):
        """Players 2 and 3 join the host, player 4 joins a running match,
        player 3 quits and comes back as player 3 in a new RetroArch; all
        the while everyone presses buttons. Every peer runs every shared
        frame as the host does, and the host's match is larkspin-host's
        match of the same presses."""
        work = ra.fresh_dir()
        host_run = work / "host"
        peers = []
        stop_pressing = threading.Event()
        presser = threading.Thread(target=press_buttons, args=(list(self.PADS.values()), stop_pressing.is_set, 120))

        def start(run, player, args):
            settings = dict(self.settings(run.name.split("-")[0], self.PADS[player]), stdin_cmd_enable="true")
            process = ra.start_retroarch(run, args + [f"--port={self.PORT}", "--check-frames=30"], settings,
                                         proxy=True, stdin=subprocess.PIPE)
            peers.append((process, run))
            return process

        def join(run, player):
            process = start(run, player, ["--connect=127.0.0.1"])
            self.assertTrue(ra.wait_for_log(run, f"You have joined as player {player}", 30),
                            f"{run.name} did not join as player {player}")
            return process

        def play_on(frames):
            start_frame = ra.latest_frame(host_run)
            self.assertTrue(ra.wait_until(lambda: ra.latest_frame(host_run) >= start_frame + frames, 60),
                            f"the match stalled at frame {ra.latest_frame(host_run)}")

        try:
            start(host_run, 1, ["--host"])
            self.assertTrue(ra.wait_for_log(host_run, "Bringing up remote interface", 30), "the host did not start")
            presser.start()
            join(work / "p2", 2)
            p3 = join(work / "p3", 3)
            play_on(self.PHASE_FRAMES)
            join(work / "p4", 4)
            play_on(self.PHASE_FRAMES)
            quit_retroarch(p3, work / "p3")
            join(work / "p3-again", 3)
            play_on(self.PHASE_FRAMES)
            for process, run in reversed(peers):
                quit_retroarch(process, run)
        finally:
            stop_pressing.set()
            if presser.is_alive():
                presser.join()
            for process, _ in peers:
                if process.poll() is None:
                    process.kill()
                    process.wait()

        host_log = ra.log_text(host_run)
        for player, times in ((2, 1), (3, 2), (4, 1)):
            self.assertEqual(host_log.count(f"has joined as player {player}"), times, f"joins as player {player}")
        host_frames, host_foreign = self.by_frame(ra.proxy_log(host_run))
        self.assertEqual(host_foreign, [], "the host loaded a state it never saved")
        clients = {name: self.by_frame(ra.proxy_log(work / name)) for name in ("p2", "p3", "p4", "p3-again")}
        # Where each client joined (took the host's state first) and left (its last frame).
        changes = {name: {foreign[0]["frame"] if foreign else 0, max(frames)}
                   for name, (frames, foreign) in clients.items()}
        joined = {}
        for name, client in clients.items():
            around = set().union(*(frames for other, frames in changes.items() if other != name), {min(changes[name])})
            _, joined[name] = self.assert_client_in_step(host_frames, name, client, around, self.PHASE_FRAMES // 3)
        self.assertGreaterEqual(joined["p4"], joined["p3"] + self.PHASE_FRAMES // 2,
                                "player 4 did not join a running match")
        for player in range(4):
            self.assertTrue(any(host_frames[f]["pads"][player] for f in host_frames),
                            f"player {player + 1} never pressed")
        self.assertTrue(any(host_frames[f]["pads"][2] for f in host_frames if f > joined["p3-again"]),
                        "player 3 pressed nothing after coming back")

        self.assert_host_match_replays(work, host_frames)


if __name__ == "__main__":
    ra.enter_private_network()
    unittest.main()
