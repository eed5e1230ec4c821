"""larkspin's netplay in Debian's RetroArch over a bad network: two and four
peers at the core's own speed with every packet of the game's TCP port held
for a delay give or take some jitter and some dropped (larkspin-netfault), a
peer that stalls, a peer whose connection goes dead before its process dies;
and a peer whose match runs apart, which the sync checks must catch.

Every case checks what the netplay tests in retroarch_test.py check: each
frame a peer ran on the host's pads is the host's frame, and the host's match
replays frame for frame in larkspin-host. Each prints what players would
feel: frames run again (rollbacks), states taken from the host (resyncs) and
the longest time a peer showed no new frame.

Run one case through ctest (which sets the paths, see ra_run.py, and
LARKSPIN_NETFAULT, the tool), e.g.
    python3 netplay_faults_test.py NetplayFaults.test_two_peers_at_40ms_with_loss
"""

import os
import re
import signal
import subprocess
import threading
import time
import unittest

import ra_run as ra
from retroarch_test import NetplayChecks, press_buttons, quit_retroarch

FPS = 60
LOSSY = ("--delay", 40, "--jitter", 10, "--loss", 1)  # each way: 80 ms round trips, 1 % of packets lost


class FrameWatch:
    """Samples each watched peer's newest match frame every 20 ms and keeps
    the times each went without a new one: what a player would see as the
    picture freezing."""

    def __init__(self):
        self.peers = {}  # name: [run, newest frame, since]
        self.freezes = {}  # name: [(start, seconds), ...]
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.sample)
        self.thread.start()

    def watch(self, name, run):
        with self.lock:
            self.peers[name] = [run, ra.latest_frame(run), time.monotonic()]
            self.freezes.setdefault(name, [])

    def unwatch(self, name):
        with self.lock:
            peer = self.peers.pop(name, None)
            if peer is not None:
                self.freezes[name].append((peer[2], time.monotonic() - peer[2]))

    def sample(self):
        while not self.stopped.wait(0.02):
            with self.lock:
                for name, peer in self.peers.items():
                    frame, now = ra.latest_frame(peer[0]), time.monotonic()
                    if frame > peer[1]:
                        self.freezes[name].append((peer[2], now - peer[2]))
                        peer[1], peer[2] = frame, now

    def longest_freeze(self, name, start=0.0, end=float("inf")):
        """The longest freeze of a peer that began between `start` and `end`
        (monotonic times; by default the whole match)."""
        with self.lock:
            freezes = list(self.freezes.get(name, []))
            if name in self.peers:
                since = self.peers[name][2]
                freezes.append((since, time.monotonic() - since))
        return max([seconds for began, seconds in freezes if start <= began <= end], default=0.0)

    def stop(self):
        for name in list(self.peers):
            self.unwatch(name)
        self.stopped.set()
        self.thread.join()


class FaultyMatch:
    """A netplay match of RetroArch peers on the proxy core, at the core's own
    speed, over larkspin-netfault; each peer presses its network RetroPad at
    random. Every wait fails at once when the fault tool has gone."""

    PADS = {1: 55400, 2: 55410, 3: 55420, 4: 55430}  # each player's network RetroPad, on that player's peer

    def __init__(self, test, work, faults, settings=None):
        self.test, self.work, self.settings = test, work, settings or {}
        self.network = ra.FaultyNetwork(work / "network", test.PORT, *faults)
        self.peers = {}  # name: (process, run, player)
        self.host_run = work / "host"
        self.watch = FrameWatch()
        self.stop_pressing = threading.Event()
        self.presser = None

    def wait(self, condition, seconds, failure):
        self.test.assertTrue(ra.wait_until(lambda: self.network.check() or condition(), seconds), failure)

    def start(self, name, player, args, env=None):
        run = self.work / name
        settings = dict(self.test.settings(name.split("-")[0], self.PADS[player]), stdin_cmd_enable="true",
                        vrr_runloop_enable="true", **self.settings)
        process = ra.start_retroarch(run, args + [f"--port={self.test.PORT}", "--check-frames=30"], settings,
                                     proxy=True, stdin=subprocess.PIPE, env=env)
        self.peers[name] = (process, run, player)
        return process

    def host(self, players):
        self.start("host", 1, ["--host"])
        self.wait(lambda: "Bringing up remote interface" in ra.log_text(self.host_run), 30, "the host did not start")
        self.watch.watch("host", self.host_run)
        self.presser = threading.Thread(target=press_buttons, args=(
            [self.PADS[p] for p in players], self.stop_pressing.is_set, 300))
        self.presser.start()

    def join(self, name, player, env=None):
        self.start(name, player, ["--connect=127.0.0.1"], env)
        run = self.work / name
        self.wait(lambda: f"You have joined as player {player}" in ra.log_text(run), 60,
                  f"{name} did not join as player {player}")
        self.watch.watch(name, run)

    def play_on(self, frames):
        """Waits until the host has run `frames` more match frames."""
        start = ra.latest_frame(self.host_run)
        self.wait(lambda: ra.latest_frame(self.host_run) >= start + frames, frames / FPS * 3 + 30,
                  f"the match stalled at frame {ra.latest_frame(self.host_run)}")

    def process(self, name):
        return self.peers[name][0]

    def quit(self, name):
        self.watch.unwatch(name)
        process, run, _ = self.peers[name]
        quit_retroarch(process, run)

    def finish(self):
        """Every peer quits, newest first, then the fault tool; returns its counts."""
        for name in reversed(list(self.peers)):
            if self.process(name).poll() is None:
                self.quit(name)
        return self.network.stop()

    def close(self):
        """Whatever happened: nothing of the match outlives the test."""
        self.stop_pressing.set()
        if self.presser is not None and self.presser.is_alive():
            self.presser.join()
        self.watch.stop()
        for process, _, _ in self.peers.values():
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdin.close()
        self.network.kill()


class NetplayFaults(NetplayChecks):
    PHASE_FRAMES = 600  # host frames between one event and the next: 10 s at the core's own speed

    def setUp(self):
        # No skipping here: these cases exist only where the fault tool was asked for.
        if not ra.in_private_network():
            self.fail("no private network namespace here (unshare refused): the network faults cannot be made")

    def match(self, faults, settings=None):
        work = ra.fresh_dir()
        match = FaultyMatch(self, work, faults, settings)
        self.addCleanup(match.close)
        return match

    def judge(self, match, title, counts, events=(), least_shared=None, cut_off=()):
        """The sync checks on every peer, and what players would have felt.

        `events` are further host frames at which the peers may run apart
        for a while, like joins and leaves. The clients named in `cut_off`
        lost their connection before they ended: their last frames ran on
        guesses for longer than a quitting peer's, and count as a leave.
        Returns the clients' logs by name, as by_frame gives them."""
        self.assertGreater(counts["held"], 0, f"the fault tool held no packet: {counts}")
        logs = {name: ra.proxy_log(run) for name, (_, run, _) in match.peers.items()}
        host_frames, host_foreign = self.by_frame(logs["host"])
        self.assertEqual(host_foreign, [], "the host loaded a state it never saved")
        clients = {name: self.by_frame(log) for name, log in logs.items() if name != "host"}
        changes = {name: {foreign[0]["frame"] if foreign else 0, max(frames)}
                   for name, (frames, foreign) in clients.items()}
        print(f"\n{title}: network {counts}")
        for name, log in logs.items():
            runs = [e for e in log if e["kind"] == "run"]
            first, last = {}, {}
            for e in runs:
                first.setdefault(e["frame"], e["hashes"])
                last[e["frame"]] = e["hashes"]
            corrected = sum(first[f] != last[f] for f in last)
            foreign = self.by_frame(log)[1]
            print(f"  {name:9} {len(last):5} frames: {len(runs) - len(last):5} runs again (rollback), {corrected:4} "
                  f"frames first shown wrong; took the host's state {max(0, len(foreign) - 1)} times after "
                  f"joining; longest freeze {match.watch.longest_freeze(name):.2f} s")
        for name, client in clients.items():
            own = changes[name] if name in cut_off else {min(changes[name])}
            around = set().union(*(frames for other, frames in changes.items() if other != name), own, set(events))
            self.assert_client_in_step(host_frames, name, client, around, least_shared or self.PHASE_FRAMES // 3)
        for player in {p for _, _, p in match.peers.values()}:
            self.assertTrue(any(host_frames[f]["pads"][player - 1] for f in host_frames),
                            f"player {player} never pressed")
        self.assert_host_match_replays(match.work, host_frames)
        return clients

    def two_peers(self, faults, settings=None, drift=None):
        match = self.match(faults, settings)
        match.host([1, 2])
        match.join("client", 2, env={"LARKSPIN_PROXY_DRIFT": drift} if drift else None)
        match.play_on(2 * self.PHASE_FRAMES)
        return match, match.finish()

    def four_peers(self, faults):
        match = self.match(faults)
        match.host([1, 2, 3, 4])
        for player in (2, 3, 4):
            match.join(f"p{player}", player)
        match.play_on(self.PHASE_FRAMES)
        return match

    def test_two_peers_at_40ms_with_loss(self):
        match, counts = self.two_peers(LOSSY)
        self.assertGreater(counts["dropped"], 0, f"the fault tool dropped no packet: {counts}")
        self.judge(match, "two peers, 40 +- 10 ms each way, 1 % loss", counts, least_shared=self.PHASE_FRAMES)

    def test_two_peers_at_150ms_round_trip(self):
        match, counts = self.two_peers(("--delay", 75))
        self.judge(match, "two peers, 75 ms each way", counts, least_shared=self.PHASE_FRAMES)

    def test_four_peers_at_40ms_with_loss(self):
        match = self.four_peers(LOSSY)
        match.play_on(self.PHASE_FRAMES)
        counts = match.finish()
        self.assertGreater(counts["dropped"], 0, f"the fault tool dropped no packet: {counts}")
        self.judge(match, "four peers, 40 +- 10 ms each way, 1 % loss", counts)

    def test_a_stalled_peer_and_a_stalled_network(self):
        """Player 3's RetroArch stops for 2 s (SIGSTOP, SIGCONT) in a running
        four-peer match, later the whole network holds every packet for 1 s:
        the others wait for it and then all play on in step."""
        match = self.four_peers(LOSSY)
        stalled = match.process("p3")
        events, others = [], ("host", "p2", "p4")

        def freeze(pause, resume):
            events.append(ra.latest_frame(match.host_run))
            began = time.monotonic()
            pause()
            time.sleep(2 if resume else 1)
            if resume:
                resume()
            match.play_on(self.PHASE_FRAMES // 2)
            return max(match.watch.longest_freeze(name, began - 0.1, began + 3) for name in others)

        peer_freeze = freeze(lambda: os.kill(stalled.pid, signal.SIGSTOP), lambda: os.kill(stalled.pid, signal.SIGCONT))
        network_freeze = freeze(lambda: match.network.command("stall 1000"), None)
        counts = match.finish()
        self.assertEqual(counts["stalls"], 1, f"the network did not stall: {counts}")
        self.judge(match, "four peers, 40 +- 10 ms each way, 1 % loss; player 3 stopped 2 s; network held 1 s",
                   counts, events)
        print(f"  the others froze {peer_freeze:.2f} s while player 3 was stopped for 2 s, "
              f"{network_freeze:.2f} s while the network held everything for 1 s")
        self.assertGreater(peer_freeze, 0.5, "the others did not wait for the stopped peer")
        self.assertLess(peer_freeze, 3.0, "the others waited on long after the stopped peer came back")
        self.assertLess(network_freeze, 3.0, "the others waited on long after the network came back")

    def test_a_vanished_peer_leaves_its_seat_to_a_newcomer(self):
        """Player 4's connection goes dead in a running four-peer match (the
        fault tool drops its packets both ways), then its RetroArch is
        killed: the others carry on without it, and a new RetroArch takes
        seat 4 again."""
        match = self.four_peers(LOSSY)
        gone = match.process("p4")
        ports = ra.tcp_ports_to(gone.pid, self.PORT)
        self.assertEqual(len(ports), 1, f"player 4's connections to the host: {ports}")
        events = [ra.latest_frame(match.host_run)]
        cut_at = time.monotonic()
        match.network.command(f"cut {ports.pop()}")
        match.play_on(self.PHASE_FRAMES // 2)
        carried_on = time.monotonic() - cut_at
        freeze = max(match.watch.longest_freeze(name, cut_at - 0.1, cut_at + carried_on) for name in ("host", "p2", "p3"))
        # RetroArch 1.14 waits some seconds for a silent peer, then lets it go.
        self.assertEqual(ra.log_text(match.host_run).count('"p4" has disconnected'), 1,
                         "the host did not let the dead connection go before its RetroArch died")
        self.assertTrue(3 < freeze < 10, f"the others froze {freeze:.2f} s for the dead connection, not about 5 s")
        match.watch.unwatch("p4")
        gone.kill()
        gone.wait()
        events.append(ra.latest_frame(match.host_run))
        match.play_on(self.PHASE_FRAMES // 2)
        match.join("p4-again", 4)
        match.play_on(self.PHASE_FRAMES)
        counts = match.finish()
        self.assertGreater(counts["cut"], 0, f"the fault tool cut no packet: {counts}")
        host_log = ra.log_text(match.host_run)
        self.assertEqual(host_log.count("has joined as player 4"), 2, "seat 4 was not taken again")
        clients = self.judge(match, "four peers, 40 +- 10 ms each way, 1 % loss; player 4 cut off, then killed, "
                                    "then replaced", counts, events, cut_off={"p4"})
        print(f"  the others froze {freeze:.2f} s after player 4's connection went dead")
        host_frames = self.by_frame(ra.proxy_log(match.host_run))[0]
        back = clients["p4-again"][1][0]["frame"]
        idle = [f for f in range(events[1], back) if f in host_frames]
        self.assertGreater(len(idle), self.PHASE_FRAMES // 3, "seat 4 was not free for long")
        self.assertEqual([f for f in idle if host_frames[f]["pads"][3]], [], "seat 4 pressed buttons while empty")

    def test_drift_is_caught(self):
        """The proxy of the client bends one pad answer at one frame, 300
        frames after it joined: the sync checks must say the client ran apart."""
        match, counts = self.two_peers(LOSSY, drift="300:1:7")
        drifts = {int(line.split()[1]) for log in (match.work / "client").glob("proxy.log.*")
                  for line in log.read_text().splitlines() if line.startswith("drift ")}
        self.assertEqual(len(drifts), 1, f"the client ran no single drifting frame: {drifts}")
        with self.assertRaisesRegex(AssertionError, "fell out of step|differ on") as caught:
            self.judge(match, "two peers, 40 +- 10 ms each way, 1 % loss, the client's match bent once", counts,
                       least_shared=self.PHASE_FRAMES)
        message = str(caught.exception).splitlines()[0]
        print(f"  caught: {message}")
        # Caught where it happened: the frames named start at the bent one, or by the next state check.
        first = int(re.search(r"\[(\d+)", message).group(1))
        drift = drifts.pop()
        self.assertTrue(drift <= first < drift + self.CHECK_WINDOW, f"the drift at frame {drift} was reported "
                                                                    f"at frame {first}")


if __name__ == "__main__":
    ra.enter_private_network()
    unittest.main()
