"""larkspin in Debian's RetroArch, headless: the installed core and info file
show exactly larkspin-host's frames, take and give back savestates, record
exactly, and keep two netplay peers in sync.

Run one case through ctest (which sets the paths, see ra_run.py), e.g.
    python3 retroarch_test.py Frames.test_idle_frame
"""

import os
import random
import socket
import struct
import subprocess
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
    def save_state_in_retroarch(self, work, movie):
        """RetroArch plays the movie (and on, with no input, until told to
        quit) and saves a state when told on stdin; returns the .state file's
        bytes (RetroArch's default, compressed form)."""
        run = work / "saving"
        settings = {"stdin_cmd_enable": "true", "savestate_file_compression": "true"}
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
        return state_file.read_bytes()

    def test_state_from_retroarch_is_ours_and_plays_on_alike(self):
        work = ra.fresh_dir()
        movie = work / "match.bsv"
        ra.host("--bots", "all", "--frames", BOT_MATCH_FRAMES, "--bsv", movie)
        state = ra.unwrap_state(self.save_state_in_retroarch(work, movie))
        self.assertEqual(len(state), ra.SAVESTATE_SIZE)
        self.assertEqual(state[:4], b"LKSP")
        self.assertEqual(struct.unpack_from("<II", state, 4), (1, 3344))
        frame = struct.unpack_from("<I", state, 16)[0]
        self.assertGreater(frame, 0)
        state_path = work / "saved.state"
        state_path.write_bytes(state)

        # From that state, bots play on in larkspin-host, which writes the
        # movie with the state in its header; RetroArch must follow frame by frame.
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


class Netplay(unittest.TestCase):
    PORT = 55435
    HOST_PAD, CLIENT_PAD = 55400, 55410  # network RetroPads: player 1 on the host, player 2 on the client
    CLIENT_FRAMES = 1500
    UNCONFIRMED_FRAMES = 60

    @staticmethod
    def settings(nick, pad_port):
        return {"netplay_nickname": nick, "network_remote_enable": "true",
                "network_remote_base_port": str(pad_port), "network_remote_enable_user_p1": "true"}

    @staticmethod
    def by_frame(entries):
        """Each match frame's last run (rollbacks run frames again), and the
        loads of states this peer never saved itself: the host's states."""
        saved, foreign, runs = set(), [], {}
        for e in entries:
            if e["kind"] == "save":
                saved.add(e["hash"])
            elif e["kind"] == "load" and e["hash"] not in saved:
                foreign.append(e)
            elif e["kind"] == "run":
                runs[e["frame"]] = e
        return runs, foreign

    def test_host_and_client_stay_in_sync(self):
        if not ra.in_private_network():
            self.skipTest("no private network namespace here (unshare refused), and netplay must not listen outside")
        work = ra.fresh_dir()
        host_run, client_run = work / "host", work / "client"
        host = ra.start_retroarch(host_run, ["--host", f"--port={self.PORT}", "--check-frames=30"],
                                  dict(self.settings("host", self.HOST_PAD), stdin_cmd_enable="true"),
                                  proxy=True, stdin=subprocess.PIPE)
        try:
            self.assertTrue(ra.wait_for_log(host_run, "Bringing up remote interface", 30), "the host did not start")
            client = ra.start_retroarch(
                client_run, ["--connect=127.0.0.1", f"--port={self.PORT}", f"--max-frames={self.CLIENT_FRAMES}",
                             "--check-frames=30"], self.settings("client", self.CLIENT_PAD), proxy=True)
            self.press_buttons_until_done(client)
            ra.finish(client, client_run, 5)
            host.stdin.write(b"QUIT\n")
            host.stdin.flush()
            ra.finish(host, host_run, 30)
        finally:
            if host.poll() is None:
                host.kill()
        self.assertIn("You have joined as player 2", ra.log_text(client_run))

        host_frames, host_foreign = self.by_frame(ra.proxy_log(host_run))
        client_frames, client_foreign = self.by_frame(ra.proxy_log(client_run))
        self.assertEqual(host_foreign, [], "the host loaded a state it never saved")
        self.assertEqual(len(client_foreign), 1, f"the client reloaded the host's state after joining: {client_foreign}")
        # From the join on; the client's last frames ran on a guess of the
        # host's input that nobody corrected before it quit.
        joined, last = client_foreign[0]["frame"], max(client_frames) - self.UNCONFIRMED_FRAMES
        shared = [f for f in sorted(set(host_frames) & set(client_frames)) if joined < f <= last]
        self.assertGreaterEqual(len(shared), 1000)
        apart = [f for f in shared if (host_frames[f]["pads"], host_frames[f]["hashes"]) !=
                 (client_frames[f]["pads"], client_frames[f]["hashes"])]
        self.assertFalse(apart, f"host and client differ on {len(apart)} frames, first {apart[:5]}")
        for player in (0, 1):
            self.assertTrue(any(host_frames[f]["pads"][player] for f in shared), f"player {player + 1} never pressed")

    def press_buttons_until_done(self, client):
        """Random d-pad and A changes on both network RetroPads while the client runs."""
        rng = random.Random(7)
        held = {self.HOST_PAD: set(), self.CLIENT_PAD: set()}
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as pads:
            deadline = time.monotonic() + 60
            while client.poll() is None and time.monotonic() < deadline:
                port = rng.choice(list(held))
                button = rng.choice([4, 5, 6, 7, 8])  # up, down, left, right, A
                pressed = button not in held[port]
                (held[port].add if pressed else held[port].discard)(button)
                pads.sendto(struct.pack("<iiiiH2x", 0, 1, 0, button, int(pressed)), ("127.0.0.1", port))
                time.sleep(0.005)


if __name__ == "__main__":
    ra.enter_private_network()
    unittest.main()
