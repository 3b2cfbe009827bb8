#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/.

fuzz_linkrules: an input is four bytes that choose the window's state, the sender and the
port (read little-endian by the target; see fuzz_linkrules.cpp), then the
datagram. The seeds are the roads through the receive rules that a unit and
another console take, so the fuzzer starts from datagrams that get past the
first checks instead of finding the packet's layout by chance.

fuzz_transfer: an input is a script of steps (see fuzz_transfer.cpp): the
datagrams the unit sends, runs of its whole blocks and of its ACKs, and the
console's requests, uploads and looks. The seeds are whole transfers as a unit
sends them and the ways they go wrong, so the fuzzer starts from copies that
get through the header's checks. A copy past block 65535 or past the size
limit is a run of blocks of one byte value, a few bytes of script that begins
with "LONG" (any other script sends about a hundred blocks at most); those go
to seeds/transfer-long/.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "linkrules")
TRANSFER_OUT = os.path.join(HERE, "seeds", "transfer")

US, UNIT, OTHER = 0xC0000201, 0xC0000202, 0xC0000203
DEMO, SET_MAC, START_SCREEN = 1, 2, 4
PAGE_OTHER, PAGE_CONNECT, PAGE_LOGOUT_OTHER, PAGE_TEACHER = 0, 8, 16, 24
ROOM_SETUP = 32
FROM_UNIT, FROM_OTHER, FROM_US, FROM_LOOPBACK = 0 << 6, 1 << 6, 2 << 6, 3 << 6
HEARTBEAT, TAKEOVER = 1 << 30, 1 << 31


def later(ms):
    return (ms & 0xFFFF) << 8


def other_port(port):
    return (1 << 24) | ((port & 0x7F) << 25)


def packet(peer=0, sequence=0, reserved=0, takeover=0, from_console=0,
           volumes=(30, 20, 10), split=0, online=0, calls=0,
           firmware=(1, 0, 9, 0), mac=b"\0" * 6):
    p = bytearray(862)
    p[0:4] = b"PVTC"
    struct.pack_into(">IIII", p, 4, reserved, sequence, takeover, peer)
    struct.pack_into(">IIII", p, 20, *volumes, split)
    for row in range(33):
        struct.pack_into(">III", p, 36 + row * 12, 1 << (row % 32), 0, row)
        struct.pack_into(">III", p, 432 + row * 12, 0, 1 << (row % 32), 0)
    struct.pack_into(">II", p, 828, calls, online)
    p[836:840] = bytes(firmware)
    struct.pack_into(">I", p, 844, from_console)
    p[856:862] = mac
    return bytes(p)


def seed(choice, datagram):
    return struct.pack("<I", choice) + datagram


SEEDS = {
    "free-unit-pairs": seed(FROM_UNIT | START_SCREEN | PAGE_CONNECT, packet(sequence=1)),
    "unit-names-us": seed(
        FROM_UNIT | START_SCREEN | PAGE_CONNECT | later(500),
        packet(peer=US, sequence=7, online=0x8000000F, calls=0x4, firmware=(1, 0, 10, 0))),
    "unit-names-us-logged-in": seed(
        FROM_UNIT | later(500) | HEARTBEAT,
        packet(peer=US, sequence=8, split=1, online=0xFF, calls=0x3)),
    "unit-names-us-room-setup": seed(
        FROM_UNIT | ROOM_SETUP | later(500), packet(peer=US, sequence=9, online=0x1FF)),
    "unit-paired-elsewhere": seed(
        FROM_UNIT | START_SCREEN | PAGE_TEACHER, packet(peer=OTHER, sequence=3)),
    "unit-paired-elsewhere-takeover": seed(
        FROM_UNIT | START_SCREEN | PAGE_LOGOUT_OTHER | TAKEOVER, packet(peer=OTHER, sequence=4)),
    "other-console-takes-over": seed(FROM_OTHER, packet(peer=UNIT, takeover=1, from_console=1)),
    "set-mac-mode": seed(
        FROM_UNIT | SET_MAC | START_SCREEN | PAGE_CONNECT,
        packet(sequence=2, mac=bytes([0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E]))),
    "demo-mode-silence": seed(FROM_UNIT | DEMO | later(0xFFFF) | HEARTBEAT, packet(peer=US, sequence=5)),
    "reserved-set": seed(FROM_UNIT, packet(peer=US, sequence=6, reserved=1)),
    "our-own-broadcast": seed(FROM_US, packet(from_console=1)),
    "loopback": seed(FROM_LOOPBACK, packet(peer=US, sequence=1)),
    "wrong-port": seed(FROM_UNIT | other_port(69), packet(peer=US, sequence=1)),
    "cut-short": seed(FROM_UNIT, packet(peer=US, sequence=10)[:100]),
    "one-byte-long": seed(FROM_UNIT, packet(peer=US, sequence=11) + b"\xff"),
}

# ---- fuzz_transfer -----------------------------------------------------------

BLOCK = 512
LIMIT = 64 * 1024 * 1024  # DownloadAssembler::maxDownloadSize
SENTINEL = 0x53454E54

# Script steps: the low three bits of the first byte, the next two how.
DATAGRAM, RUN, REQUEST, UPLOAD, ACKS, LOOK, PAIR, END = range(8)
FROM_UNIT, FROM_UNIT_MAPPED, FROM_UNIT_OTHER_PORT, FROM_OTHER_HOST = range(4)
DOWNLOAD_MOVING, UPLOAD_MOVING, ABORT_FIRMWARE, TAKE_DEFERRED = range(4)
PAIR_UNIT, PAIR_NONE, PAIR_NULL, PAIR_OTHER_HOST = range(4)
LONG = b"LONG"


def datagram(data, sender=FROM_UNIT):
    return bytes([DATAGRAM | sender << 3]) + struct.pack("<H", len(data)) + data


def run(count, fill, from_one=False, twice=False):
    """The unit's next `count` whole blocks, every byte `fill`."""
    return bytes([RUN | (int(from_one) | int(twice) << 1) << 3]) + count.to_bytes(3, "little") + bytes([fill])


def request():
    return bytes([REQUEST])


def upload(size, seed, firmware=False):
    return bytes([UPLOAD | int(firmware) << 3]) + struct.pack("<I", size) + bytes([seed])


def acks(count):
    """The unit acknowledges the console's last block `count` times."""
    return bytes([ACKS]) + count.to_bytes(3, "little")


def look(which):
    return bytes([LOOK | which << 3])


def pair(which):
    return bytes([PAIR | which << 3])


def end(length, fill, last_again=False):
    """A DATA of `length` bytes of `fill`: the unit's next block, or its last again."""
    return bytes([END | int(last_again) << 3]) + struct.pack("<H", length) + bytes([fill])


def data(block, payload):
    return struct.pack(">HH", 3, block & 0xFFFF) + payload


def ack(block):
    return struct.pack(">HH", 4, block & 0xFFFF)


def header(length, crc):
    return struct.pack(">II", crc, length)


def crc_of(length, *pieces):
    """The CRC of a copy: its header with the CRC field zero, then its bytes."""
    crc = zlib.crc32(header(length, 0))
    for piece in pieces:
        crc = zlib.crc32(piece, crc)
    return crc & 0xFFFFFFFF


def wrap(file, crc=None, length=None):
    length = len(file) + 8 if length is None else length
    return header(length, crc_of(length, file) if crc is None else crc) + file


def padded(transfer):
    return transfer + b"\0" * (-len(transfer) % BLOCK)


def stream(transfer, tail=b"", sender=FROM_UNIT):
    """The unit's answer to a read request: whole blocks from 1, then `tail`."""
    assert len(transfer) % BLOCK == 0
    blocks = [transfer[i:i + BLOCK] for i in range(0, len(transfer), BLOCK)]
    out = b"".join(datagram(data(n + 1, b), sender) for n, b in enumerate(blocks))
    return out + datagram(data(len(blocks) + 1, tail), sender)


def unpadded(transfer):
    whole = len(transfer) // BLOCK * BLOCK
    return stream(transfer[:whole], transfer[whole:])


def database(size):
    body = bytes((i * 37 + 11) & 0xFF for i in range(size))
    return (b"SQLite format 3\0" + body)[:size]


DB = database(1000)
DB_BLOCKS = database(1016)  # header and file fill two blocks exactly


def wrapped_past_65535():
    """A copy with its CRC: block 1, then blocks 2 to 65537 (numbered 1 at the
    end, past the wrap), then its last 100 bytes in block 65538 (numbered 2)."""
    first, fill, tail = database(BLOCK - 8), 0x5A, 100
    length = 8 + len(first) + 65536 * BLOCK + tail
    crc = crc_of(length, first, bytes([fill]) * (65536 * BLOCK + tail))
    return LONG + request() + datagram(data(1, header(length, crc) + first)) + run(65536, fill) + end(tail, fill)


def sentinel_repeated_over_the_wrap():
    """Padded under the sentinel, ending with block 65536 (numbered 0), which
    the unit repeats, then an empty DATA numbered 1."""
    length = 65536 * BLOCK - 12
    return (LONG + request() + datagram(data(1, header(length, SENTINEL) + database(BLOCK - 8)))
            + run(65535, 0) + end(BLOCK, 0, last_again=True) + end(0, 0))


TRANSFER_SEEDS = {
    "padded-crc": request() + stream(padded(wrap(DB))),
    "whole-blocks-crc": request() + stream(wrap(DB_BLOCKS)),
    "unpadded-crc": request() + unpadded(wrap(DB)),
    "padded-sentinel": request() + stream(padded(wrap(DB, crc=SENTINEL))),
    "unpadded-sentinel": request() + unpadded(wrap(DB, crc=SENTINEL)),
    "sentinel-cut-short": request() + unpadded(wrap(DB, crc=SENTINEL)[:-100]),
    "sentinel-length-counting-more": request() + stream(padded(wrap(DB, crc=SENTINEL, length=4096))),
    "sentinel-header-only": request() + stream(b"", header(1008, SENTINEL)),
    "crc-header-only": request() + stream(b"", header(1008, crc_of(1008, DB))),
    "empty-copy": request() + stream(b"", wrap(b"")),
    "crc-cut-short": request() + unpadded(wrap(DB)[:-100]),
    "crc-mismatch": request() + stream(padded(wrap(DB, crc=0x12345678))),
    "repeated-block": request() + datagram(data(1, wrap(DB)[:BLOCK])) + datagram(data(1, wrap(DB)[:BLOCK]))
    + datagram(data(2, wrap(DB)[BLOCK:])),
    "stray-end": request() + datagram(data(1, wrap(DB, crc=SENTINEL)[:BLOCK]))
    + datagram(data(9, wrap(DB, crc=SENTINEL)[BLOCK:])),
    "end-longer-than-a-block": request() + datagram(data(1, wrap(DB, crc=SENTINEL)[:BLOCK]))
    + datagram(data(2, wrap(DB, crc=SENTINEL)[BLOCK:] + bytes(100))),
    "out-of-order": request() + datagram(data(2, padded(wrap(DB))[BLOCK:])) + stream(padded(wrap(DB))),
    "length-too-small": request() + stream(b"", header(4, SENTINEL) + DB[:100]),
    "shorter-than-header": request() + stream(b"", b"\x53\x45\x4e"),
    "too-large-by-length": request() + datagram(data(1, header(LIMIT + 1, SENTINEL) + database(BLOCK - 8))),
    "blocks-each-twice": request() + datagram(data(1, header(40 * BLOCK, SENTINEL) + database(BLOCK - 8)))
    + run(39, 0x11, twice=True) + end(0, 0),
    "retried-while-moving": request() + datagram(data(1, wrap(DB)[:BLOCK])) + request() + look(DOWNLOAD_MOVING)
    + request() + unpadded(wrap(DB)),
    "upload-database": upload(1000, 1) + acks(1) + datagram(ack(5)) + datagram(ack(1)) + datagram(ack(1))
    + acks(3) + look(TAKE_DEFERRED),
    "upload-whole-blocks": upload(1024, 2) + acks(3),
    "upload-empty": upload(0, 3) + acks(2),
    "upload-of-blocks": upload(30000, 4) + acks(60),
    "firmware-defers-export": upload(2000, 5, firmware=True) + acks(1) + upload(500, 6) + acks(5)
    + look(TAKE_DEFERRED) + look(TAKE_DEFERRED) + upload(500, 6) + acks(2),
    "firmware-abandoned": upload(1000, 7) + acks(1) + upload(3000, 8, firmware=True) + acks(2)
    + look(ABORT_FIRMWARE) + look(TAKE_DEFERRED),
    "download-after-stalled-upload": upload(3000, 9) + acks(2) + request() + look(UPLOAD_MOVING) + request()
    + stream(padded(wrap(DB))),
    "from-elsewhere": request() + stream(padded(wrap(DB)), sender=FROM_OTHER_HOST)
    + datagram(data(1, padded(wrap(DB))[:BLOCK]), FROM_UNIT_OTHER_PORT)
    + datagram(data(1, padded(wrap(DB))[:BLOCK]), FROM_UNIT_MAPPED)
    + pair(PAIR_NONE) + datagram(data(2, padded(wrap(DB))[BLOCK:]))
    + pair(PAIR_NULL) + datagram(data(2, padded(wrap(DB))[BLOCK:]))
    + pair(PAIR_OTHER_HOST) + datagram(data(2, padded(wrap(DB))[BLOCK:]), FROM_OTHER_HOST)
    + pair(PAIR_UNIT) + datagram(data(3, b"")),
    "other-opcodes": request() + datagram(data(1, wrap(DB)[:BLOCK]))
    + datagram(struct.pack(">HH", 5, 1) + b"file not found\0") + datagram(b"\0\x01\0")
    + datagram(b"\0\x02b\0") + datagram(ack(1)) + datagram(b"\0") + datagram(b"")
    + datagram(data(2, bytes(1700))),
    "blocks-with-nothing-asked": datagram(data(1, wrap(DB)[:BLOCK])) + datagram(ack(0)) + request()
    + datagram(data(1, wrap(DB)[:BLOCK])) + end(BLOCK, 0, last_again=True) + end(700, 1),
}

# Each takes seconds under the sanitizers: ctest runs them once, apart from
# the short fuzzing run over the seeds above.
TRANSFER_LONG_SEEDS = {
    "wrapped-past-65535": wrapped_past_65535(),
    "sentinel-repeated-over-the-wrap": sentinel_repeated_over_the_wrap(),
    "grows-past-the-limit": LONG + request() + datagram(data(1, header(1024, SENTINEL) + database(BLOCK - 8)))
    + run(LIMIT // BLOCK, 0x33),
    "upload-past-65535": LONG + upload(65537 * BLOCK + 100, 4) + acks(65539),
}


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write(OUT, SEEDS)
    write(TRANSFER_OUT, TRANSFER_SEEDS)
    write(TRANSFER_OUT + "-long", TRANSFER_LONG_SEEDS)
