"""Driving Debian's RetroArch and larkspin-host for the RetroArch tests.

Every RetroArch run goes through scripts/retroarch-run.sh (isolated HOME, a
fresh configuration in its own run folder, null drivers, no network beyond
this machine) under a timeout. The test process itself runs in a network
namespace of its own where only loopback exists, so whatever RetroArch binds
or contacts stays inside it.

Where things are comes from the environment that CTest sets:
    LARKSPIN_CORE_DIR   the installed core's folder
    LARKSPIN_INFO_DIR   the installed info file's folder
    LARKSPIN_PROXY_DIR  the proxy core's folder (a test-only core, see proxy_core.cpp)
    LARKSPIN_HOST       larkspin-host
    LARKSPIN_NETFAULT   larkspin-netfault (the netplay tests under network faults)
    LARKSPIN_RUNS       where each test keeps its run folders
"""

import fcntl
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
RUN_SCRIPT = SOURCE / "scripts" / "retroarch-run.sh"

WIDTH, HEIGHT = 480, 320
FRAME_BYTES = WIDTH * HEIGHT * 4   # XRGB8888 words

NETNS_MARK = "LARKSPIN_IN_NETNS"


def env_path(name):
    value = os.environ.get(name)
    if not value:
        sys.exit(f"{name} is not set: run the RetroArch tests through ctest")
    return Path(value)


def require(tool):
    """Ends the test with a plain message when a Debian tool is missing."""
    if shutil.which(tool) is None:
        raise AssertionError(f"{tool} is not installed (scripts/test.sh installs it from Debian)")


# --- network isolation ------------------------------------------------------

def bring_up_loopback():
    """Sets lo up in the fresh namespace (SIOCGIFFLAGS / SIOCSIFFLAGS)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh14x", b"lo", 0)
        flags = struct.unpack("16sh14x", fcntl.ioctl(s, 0x8913, request))[1]
        fcntl.ioctl(s, 0x8914, struct.pack("16sh14x", b"lo", flags | 1))


def enter_private_network():
    """Re-runs this process in a new network namespace holding only loopback.

    Returns True once inside; False when the system allows no namespace (then
    the caller runs as it is, and tests that need sockets skip)."""
    if os.environ.get(NETNS_MARK) == "1":
        bring_up_loopback()
        return True
    if os.environ.get(NETNS_MARK) == "0":
        return False
    for unshare in (["unshare", "--net"], ["unshare", "--user", "--map-root-user", "--net"]):
        probe = subprocess.run(unshare + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            env = dict(os.environ, **{NETNS_MARK: "1"})
            os.execvpe(unshare[0], unshare + [sys.executable] + sys.argv, env)
    os.environ[NETNS_MARK] = "0"
    return False


def in_private_network():
    return os.environ.get(NETNS_MARK) == "1"


# --- run folders --------------------------------------------------------------

def fresh_dir(*parts):
    """An empty folder under LARKSPIN_RUNS; the last run's stays for inspection."""
    path = env_path("LARKSPIN_RUNS").joinpath(*parts)
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def write_settings(run, settings):
    """RetroArch settings added after the generated configuration."""
    run.mkdir(parents=True, exist_ok=True)
    with open(run / "extra.cfg", "w") as out:
        for key, value in settings.items():
            out.write(f'{key} = "{value}"\n')


# --- RetroArch ----------------------------------------------------------------

def retroarch_command(run, args, proxy=False):
    core_dir = env_path("LARKSPIN_PROXY_DIR") if proxy else env_path("LARKSPIN_CORE_DIR")
    return [str(RUN_SCRIPT), str(run), str(core_dir), str(env_path("LARKSPIN_INFO_DIR"))] + list(args)


def proxy_env(run):
    """The environment for a run of the proxy core: the real core, and where
    each instance writes its log (RUN/proxy.log.1, .2, ...)."""
    real = env_path("LARKSPIN_CORE_DIR") / "larkspin_libretro.so"
    for old in run.glob("proxy.log.*"):
        old.unlink()
    return dict(os.environ, LARKSPIN_PROXY_CORE=str(real), LARKSPIN_PROXY_LOG=str(run / "proxy.log"))


def start_retroarch(run, args, settings=None, proxy=False, stdin=subprocess.DEVNULL, env=None):
    """Starts RetroArch on the core (or the proxy) in its own run folder;
    `env` adds variables to its environment."""
    require("retroarch")
    write_settings(run, settings or {})
    env = dict(proxy_env(run) if proxy else os.environ, **(env or {})) if proxy or env else None
    with open(run / "stdout.txt", "wb") as out:
        return subprocess.Popen(retroarch_command(run, args, proxy), stdin=stdin, stdout=out,
                                stderr=subprocess.STDOUT, env=env)


def finish(process, run, timeout):
    """Waits for RetroArch; a hang or a failure ends the test with its log."""
    try:
        code = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError(f"RetroArch did not finish within {timeout} s; see {run}/retroarch.log")
    if code != 0:
        raise AssertionError(f"RetroArch exited with {code}; see {run}/retroarch.log")


def retroarch(run, args, settings=None, proxy=False, timeout=60):
    """Runs RetroArch to its end (give --max-frames)."""
    finish(start_retroarch(run, args, settings, proxy), run, timeout)


def log_text(run):
    path = run / "retroarch.log"
    return path.read_text(errors="replace") if path.exists() else ""


def wait_until(condition, seconds):
    """Polls the condition; False when it does not hold within the time."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def wait_for_log(run, text, seconds):
    """Waits until RetroArch's log holds the text; False when it never does."""
    return wait_until(lambda: text in log_text(run), seconds)


# --- larkspin-host ------------------------------------------------------------

def host_command(*args):
    """larkspin-host on the installed core, with these options."""
    core = env_path("LARKSPIN_CORE_DIR") / "larkspin_libretro.so"
    return [str(env_path("LARKSPIN_HOST")), "--core", str(core)] + [str(a) for a in args]


def host(*args, timeout=120):
    """Runs larkspin-host with these options; returns its standard output."""
    result = subprocess.run(host_command(*args), capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"larkspin-host {' '.join(map(str, args))} failed:\n{result.stderr}")
    return result.stdout


def savestate_layout():
    """The savestate's sizes and byte offsets as the core lays it out
    (core/savestate.h), from larkspin-host --print-layout: savestate_size,
    header_size, magic, version, body_size, frame_offset and the offsets of
    the header's words."""
    return json.loads(host("--print-layout"))


def host_hashes(output):
    """(video, audio, state) fingerprints per frame from larkspin-host --hash,
    whose lines read "frame N video X audio Y state Z"; other lines are skipped."""
    hashes = []
    for line in output.splitlines():
        words = line.split()
        if len(words) == 8 and words[0] == "frame" and words[2::2] == ["video", "audio", "state"]:
            hashes.append(tuple(words[3::2]))
    return hashes


# RetroPad button ids (libretro.h) of the letters in larkspin-host's input scripts.
BUTTON_IDS = {"B": 0, "U": 4, "D": 5, "L": 6, "R": 7, "A": 8}


def script_pads(script, frames):
    """The four pad masks an input script holds in each of `frames` frames,
    as larkspin-host reads it (its reader is the only one): --print-pads
    prints a line per frame of four RetroPad bitmasks in decimal."""
    lines = host("--script", script, "--frames", frames, "--print-pads").splitlines()
    pads = [[int(mask) for mask in line.split()] for line in lines]
    if len(pads) != frames or any(len(p) != 4 for p in pads):
        raise AssertionError(f"larkspin-host --print-pads gave no {frames} lines of four pads for {script}")
    return pads


def as_proxy_sees(pads):
    """Pad masks as the proxy core logs them. The core asks for B only while
    A is not held, so with A the proxy never sees B."""
    a, b = 1 << BUTTON_IDS["A"], 1 << BUTTON_IDS["B"]
    return [mask & ~b if mask & a else mask for mask in pads]


def pads_script(frames):
    """An input script holding these pad masks frame by frame (the tests
    write scripts only through this)."""
    def letters(mask):
        return "".join(l for l, bit in BUTTON_IDS.items() if mask >> bit & 1) or "-"
    lines = []
    for pads in frames:
        text = " ".join(letters(mask) for mask in pads)
        if lines and lines[-1][1] == text:
            lines[-1][0] += 1
        else:
            lines.append([1, text])
    return "".join(f"{count} {text}\n" for count, text in lines)


# --- what came out --------------------------------------------------------------

def xrgb_to_rgb(raw):
    """XRGB8888 little-endian words (B, G, R, X bytes) to packed R, G, B."""
    rgb = bytearray(len(raw) // 4 * 3)
    rgb[0::3] = raw[2::4]
    rgb[1::3] = raw[1::4]
    rgb[2::3] = raw[0::4]
    return bytes(rgb)


def ffmpeg_command(source, *output):
    require("ffmpeg")
    return ["ffmpeg", "-nostdin", "-v", "error", "-i", str(source), *output, "-"]


def decode_png(path):
    """The pixels of a PNG as packed R, G, B (ffmpeg decodes)."""
    result = subprocess.run(ffmpeg_command(path, "-f", "rawvideo", "-pix_fmt", "rgb24"),
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"ffmpeg cannot decode {path}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def proxy_logs(run):
    """The proxy core's logs in a run folder, one per core instance in the
    order RetroArch started them: each a list of dicts, "kind" first (run,
    save, load, reset). Lines of other kinds are kept with their kind only."""
    paths = sorted(run.glob("proxy.log.*"), key=lambda p: int(p.suffix[1:]) if p.suffix[1:].isdigit() else 0)
    return [parse_proxy_log(path.read_text()) for path in paths if path.suffix[1:].isdigit()]


def parse_proxy_log(text):
    entries = []
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        entry = {"kind": words[0]}
        if words[0] == "run":
            entry.update(frame=int(words[1]), pads=[int(p, 16) for p in words[3].split(",")],
                         hashes=(words[5], words[7], words[9]),
                         throttle=words[11] if len(words) > 11 else None)
        elif words[0] == "save":
            entry.update(hash=words[1])
        elif words[0] == "load":
            entry.update(hash=words[1], ok=words[2] == "ok", frame=int(words[3]))
        entries.append(entry)
    return entries


def proxy_log(run, instance=None):
    """The log of one core instance (1 = the first RetroArch started); by
    default of the only one that did anything (netplay starts an instance it
    never uses; run-ahead's second instance needs naming)."""
    logs = proxy_logs(run)
    if instance is not None:
        if len(logs) < instance:
            raise AssertionError(f"RetroArch started {len(logs)} instance(s) of the core in {run}, not {instance}")
        return logs[instance - 1]
    busy = [log for log in logs if log]
    if len(busy) != 1:
        raise AssertionError(f"{len(busy)} instances of the core did something in {run}, not one")
    return busy[0]


def proxy_runs(entries):
    """(video, audio, state) fingerprints of each retro_run the proxy saw, in order."""
    return [e["hashes"] for e in entries if e["kind"] == "run"]


def latest_frame(run):
    """The highest match frame any core instance in the run folder has run so
    far (the proxy's logs are written line by line), 0 before the first."""
    latest = 0
    for path in run.glob("proxy.log.*"):
        with open(path, "rb") as log:
            start = max(0, log.seek(0, os.SEEK_END) - 4096)
            log.seek(start)
            lines = log.read().decode(errors="replace").splitlines()
            for line in lines[1:] if start > 0 else lines:  # the first may be cut
                words = line.split()
                if len(words) > 1 and words[0] == "run" and words[1].isdigit():
                    latest = max(latest, int(words[1]))
    return latest


# --- larkspin-netfault ------------------------------------------------------------

class FaultyNetwork:
    """larkspin-netfault (LARKSPIN_NETFAULT) holding, dropping, stalling and
    cutting the TCP traffic of one port for the length of a test, inside the
    test's own network namespace: it adds its rules as it starts and removes
    them as it ends. Its output goes to RUN/netfault.txt."""

    def __init__(self, run, port, *options):
        if not in_private_network():
            raise AssertionError("no private network namespace here (unshare refused): "
                                 "the network faults cannot be made")
        run.mkdir(parents=True, exist_ok=True)
        self.output = run / "netfault.txt"
        self.command_line = [str(env_path("LARKSPIN_NETFAULT")), "--port", str(port)] + [str(o) for o in options]
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(self.command_line, stdin=subprocess.PIPE, stdout=out,
                                            stderr=subprocess.STDOUT)
        ready = wait_until(lambda: "netfault: ready" in self.text() or self.process.poll() is not None, 15)
        if not ready or "netfault: ready" not in self.text():
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"larkspin-netfault did not start:\n{self.text()}")

    def text(self):
        return self.output.read_text(errors="replace") if self.output.exists() else ""

    def check(self):
        """Ends the test at once when the tool has gone: its rules would then drop every packet."""
        code = self.process.poll()
        if code is not None:
            raise AssertionError(f"larkspin-netfault exited early with {code}:\n{self.text()}")

    def command(self, line):
        """A command on the tool's stdin ('stall MS', 'cut PORT', ...), once it has answered it."""
        self.check()
        before = self.text().count("\n")
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        if not wait_until(lambda: self.text().count("\n") > before or self.process.poll() is not None, 10):
            raise AssertionError(f"larkspin-netfault did not answer '{line}'")
        self.check()
        answer = self.text().splitlines()[before]
        if "error" in answer:
            raise AssertionError(f"larkspin-netfault refused '{line}': {answer}")

    def stop(self):
        """Ends the tool; returns its counts (seen, held, dropped, cut, stalls, overruns)."""
        self.check()
        self.process.stdin.close()
        try:
            code = self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("larkspin-netfault did not end when told")
        last = self.text().splitlines()[-1].split() if self.text() else []
        if code != 0 or len(last) != 13 or last[0] != "netfault:":
            raise AssertionError(f"larkspin-netfault ended with {code}:\n{self.text()}")
        return {name: int(value) for name, value in zip(last[1::2], last[2::2])}

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.process.stdin.closed:
            self.process.stdin.close()


def tcp_ports_to(pid, remote_port):
    """The local TCP ports of a process's connections to `remote_port`, from
    /proc: the sockets among its open files, looked up in /proc/net/tcp{,6}."""
    inodes = set()
    fd_dir = Path(f"/proc/{pid}/fd")
    for fd in fd_dir.iterdir():
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            words = line.split()
            local, remote, inode = words[1], words[2], words[9]
            if inode in inodes and int(remote.rsplit(":", 1)[1], 16) == remote_port:
                ports.add(int(local.rsplit(":", 1)[1], 16))
    return ports
