"""Damaged BSV movies and RetroArch .state files, for the tests of every
reader of them (the web player's in tests/web; larkspin-host's may use the
same). Each is made from whole files by cutting, overwriting or appending
bytes, so that each shows one fault; the one chunk that inflates too far is
zlib's own output.

    python3 make_damaged.py MOVIE RZIP_STATE PLAIN_STATE OUT_DIR

MOVIE is a BSV1 movie with a savestate and at least one frame; RZIP_STATE
and PLAIN_STATE are RetroArch .state files of the same core, saved with and
without savestate_file_compression. OUT_DIR gets the damaged files and
index.tsv: one line per file, its name, "movie" or "state", and its fault.
"""

import struct
import sys
import zlib
from pathlib import Path

LIMIT = 1 << 20  # the largest savestate read (host/user_files.h, max_savestate_bytes)


def put(data, at, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, at, value)
    return bytes(out)


def movies(movie):
    state_size = struct.unpack_from("<I", movie, 12)[0]
    state_end = 16 + state_size
    assert movie[:4] == b"BSV1" and len(movie) > state_end + 2, "MOVIE is no BSV1 movie with frames"
    return [
        ("movie-empty.bsv", b"", "no bytes at all"),
        ("movie-cut-header.bsv", movie[:10], "cut inside its header"),
        ("movie-wrong-magic.bsv", b"BSV2" + movie[4:], "another magic"),
        ("movie-state-past-end.bsv", put(movie, 12, "<I", len(movie)), "its savestate's size runs past the end"),
        ("movie-state-huge.bsv", put(movie, 12, "<I", 2 * LIMIT), "its savestate's size past the savestate limit"),
        ("movie-half-answer.bsv", movie + b"\0", "a last byte that is half an answer"),
        ("movie-ends-inside-a-frame.bsv", movie[:-2], "its last answer cut off, inside a frame"),
        ("movie-state-refused.bsv", movie[:16] + b"\xff" * state_size + movie[state_end:],
         "a savestate the core refuses"),
        ("movie-not-a-pad.bsv", put(movie, state_end, "<h", 2), "an answer no RetroPad button gives (2)"),
    ]


def states(rzip, plain):
    assert rzip[:8] == b"#RZIPv\x01#" and plain[:8] == b"RASTATE\x01", "not RetroArch's .state files"
    first_chunk = 24  # the header's 20 bytes and the first chunk's length
    garbage = bytearray(rzip)
    for i in range(first_chunk + 10, len(garbage)):
        garbage[i] = i * 13 & 0xFF
    bomb = zlib.compress(bytes(2 * LIMIT))  # 2 MiB of zeros in one chunk of a 1 MiB stream
    inflating = b"#RZIPv\x01#" + struct.pack("<IQI", LIMIT, LIMIT, len(bomb)) + bomb
    assert plain[8:12] == b"MEM ", "PLAIN_STATE does not start with its MEM block"
    mem_size = struct.unpack_from("<I", plain, 12)[0]
    return [
        ("state-empty.state", b"", "no bytes at all"),
        ("state-too-large.state", bytes(LIMIT + 1), "one byte past the savestate limit"),
        ("rzip-cut-header.state", rzip[:15], "an rzip stream cut inside its header"),
        ("rzip-cut.state", rzip[:-1], "an rzip stream without its last byte"),
        ("rzip-bytes-after.state", rzip + b"\0", "a byte after the rzip stream"),
        ("rzip-wrong-magic.state", b"#RZIPv\x02#" + rzip[8:], "another rzip version: no state of the core"),
        ("rzip-chunk-size-0.state", put(rzip, 8, "<I", 0), "a chunk size of 0"),
        ("rzip-total-huge.state", put(rzip, 12, "<Q", 2 * LIMIT), "a total past the savestate limit"),
        ("rzip-inflates-past.state", inflating, "a chunk inflating past its size and the limit"),
        ("rzip-garbage.state", bytes(garbage), "compressed garbage"),
        ("rastate-cut.state", plain[:-8], "a RASTATE container without its END block"),
        ("rastate-mem-past-end.state", put(plain, 12, "<I", 1 << 30), "a MEM block running past the end"),
        ("rastate-no-mem.state", plain[:8] + b"MEMX" + plain[12:], "no MEM block"),
        ("rastate-refused.state", plain[:16] + b"\xff" * mem_size + plain[16 + mem_size:],
         "a savestate the core refuses in a whole container"),
    ]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    movie, rzip, plain = (Path(p).read_bytes() for p in sys.argv[1:4])
    out = Path(sys.argv[4])
    out.mkdir(parents=True, exist_ok=True)
    lines = []
    for kind, files in (("movie", movies(movie)), ("state", states(rzip, plain))):
        for name, data, fault in files:
            (out / name).write_bytes(data)
            lines.append(f"{name}\t{kind}\t{fault}\n")
    (out / "index.tsv").write_text("".join(lines))


if __name__ == "__main__":
    main()
