#!/usr/bin/env python3
"""Builds the Teacher Unit firmware image that the console carries as a resource.

The console never looks inside the image except for its version, and sends it
to the unit as it is (no transfer header), so the image only has to be a
deterministic file with the version where the console's start-up reads it.

Layout (multi-byte fields big-endian):

    offset  size  field
         0     4  magic "TUFW"
         4     2  header format, 1
         6     2  header length, 32
         8     4  length of the whole image in bytes
        12     4  CRC-32 (the reflected IEEE/zlib one) of the bytes from 32 to the end
        16     4  flags, 0
        20     4  version, one bit-reversed byte per part, lowest part first:
                    byte 20 = reverse(d), 21 = reverse(c), 22 = reverse(b), 23 = reverse(a)
                  for version "a.b.c.d"; reverse() swaps bit 0 with bit 7, 1 with 6 ...
                  (so 0x80, 0x40, 0xC0, 0x20 in bytes 20..23 read as 4.3.2.1)
        24     8  product tag "ONDRIX5" padded with zero bytes
        32     -  payload: SHA-256 in counter mode over a seed that names the version,
                  so every build of the same version gives the same bytes

The default size, 102000 bytes, is deliberately not a multiple of 512: the
upload then ends with a short block, which is how a block receiver sees the end.

Usage:
    make-firmware.py VERSION [-o OUTPUT] [--size BYTES]   build (default output res/firmware-tu.bin)
    make-firmware.py --check FILE                         print the version of an image, verify its CRC
"""

import argparse
import hashlib
import os
import struct
import sys
import zlib

MAGIC = b"TUFW"
HEADER_FORMAT = 1
HEADER_LENGTH = 32
PRODUCT_TAG = b"ONDRIX5".ljust(8, b"\0")
DEFAULT_SIZE = 102000
VERSION_OFFSET = 20


def reverse_bits(byte):
    return int(f"{byte:08b}"[::-1], 2)


def parse_version(text):
    parts = text.split(".")
    if len(parts) != 4:
        raise ValueError(f"version {text!r}: expected four parts a.b.c.d")
    values = []
    for p in parts:
        if not p.isdigit() or int(p) > 255:
            raise ValueError(f"version {text!r}: every part must be a number from 0 to 255")
        values.append(int(p))
    return values


def encode_version(values):
    a, b, c, d = values
    return bytes(reverse_bits(v) for v in (d, c, b, a))


def decode_version(four):
    # Bytes 20..23 as the console reads them: %1 from byte 23 down to %4 from byte 20.
    return ".".join(str(reverse_bits(four[i])) for i in (3, 2, 1, 0))


def payload_bytes(version_text, length):
    out = bytearray()
    seed = f"tarvo-tu-firmware/{version_text}/".encode()
    counter = 0
    while len(out) < length:
        out += hashlib.sha256(seed + struct.pack(">I", counter)).digest()
        counter += 1
    return bytes(out[:length])


def build(version_text, size):
    values = parse_version(version_text)
    if size < HEADER_LENGTH:
        raise ValueError(f"size {size}: the image needs at least {HEADER_LENGTH} bytes")
    canonical = ".".join(str(v) for v in values)
    payload = payload_bytes(canonical, size - HEADER_LENGTH)
    header = (MAGIC
              + struct.pack(">HHII", HEADER_FORMAT, HEADER_LENGTH, size, zlib.crc32(payload) & 0xFFFFFFFF)
              + struct.pack(">I", 0)
              + encode_version(values)
              + PRODUCT_TAG)
    assert len(header) == HEADER_LENGTH
    return header + payload


def check(data):
    """Returns (version, problems) for an image."""
    problems = []
    if len(data) < 24:
        return None, [f"only {len(data)} bytes; the version needs 24"]
    version = decode_version(data[VERSION_OFFSET:VERSION_OFFSET + 4])
    if data[:4] != MAGIC:
        problems.append("magic is not TUFW")
    elif len(data) >= HEADER_LENGTH:
        _, hlen, total, crc = struct.unpack(">HHII", data[4:16])
        if total != len(data):
            problems.append(f"length field {total}, file {len(data)}")
        if zlib.crc32(data[hlen:]) & 0xFFFFFFFF != crc:
            problems.append("CRC-32 of the payload does not match")
    return version, problems


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap = argparse.ArgumentParser(description="Build or check the Teacher Unit firmware image.")
    ap.add_argument("version", nargs="?", help="version a.b.c.d, each part 0..255")
    ap.add_argument("-o", "--output", default=os.path.join(root, "res", "firmware-tu.bin"))
    ap.add_argument("--size", type=int, default=DEFAULT_SIZE, help="image size in bytes")
    ap.add_argument("--check", metavar="FILE", help="print the version of an image and verify it")
    args = ap.parse_args()

    if args.check:
        with open(args.check, "rb") as f:
            version, problems = check(f.read())
        print(version if version is not None else "-")
        for p in problems:
            print(f"make-firmware: {args.check}: {p}", file=sys.stderr)
        return 1 if problems else 0

    if not args.version:
        ap.error("give a version, or --check FILE")
    try:
        image = build(args.version, args.size)
    except ValueError as e:
        print(f"make-firmware: {e}", file=sys.stderr)
        return 2
    with open(args.output, "wb") as f:
        f.write(image)
    print(f"{args.output}: {len(image)} bytes, version {decode_version(image[20:24])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
