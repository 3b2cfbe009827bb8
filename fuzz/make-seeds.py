#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_linkrules into fuzz/seeds/linkrules/.

An input is four bytes that choose the window's state, the sender and the
port (read little-endian by the target; see fuzz_linkrules.cpp), then the
datagram. The seeds are the roads through the receive rules that a unit and
another console take, so the fuzzer starts from datagrams that get past the
first checks instead of finding the packet's layout by chance.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "linkrules")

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

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
