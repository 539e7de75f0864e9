#!/usr/bin/env python3
"""Generates the damaged Legendre cache files (*.bin) of this folder.

The intact cache is written by the program itself (-c) for the sieve in
base/tvndata.txt, and a second one for a sieve of other sequences; every
case is one of them with a single, deliberate piece of damage.
Run: python3 tests/malformed/make_cache_cases.py build/tervin
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = 24  # six words: mark, version, base, width, record size, count
RECORD = 28  # seven words: k, c, M, parity, W, offset, checksum


def build_cache(tervin, sieve):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "tvndata.txt"), "w") as f:
            f.write(sieve)
        subprocess.run([tervin, "-c", "-p", "1000", "-P", "1100"], cwd=d, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "tvncache.bin"), "rb") as f:
            return bytearray(f.read())


def word(data, offset, value=None):
    if value is None:
        return struct.unpack_from("<I", data, offset)[0]
    struct.pack_into("<I", data, offset, value)
    return data


def flip(data, offset, bit=0):
    data = bytearray(data)
    data[offset] ^= 1 << bit
    return data


def main():
    tervin = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tervin")
    with open(os.path.join(HERE, "base", "tvndata.txt")) as f:
        good = build_cache(tervin, f.read())
    other = build_cache(tervin, "ABCD 8*5^$a+1 [7]\n6\nABCD 10*5^$a-1 [4]\n1\n")
    count = word(good, 20)
    data = HEADER + RECORD * count
    rec1 = HEADER + RECORD  # the record of the second sequence, 6*5^n+1
    table1 = data + 4 * word(good, rec1 + 20)

    def rec_field(index, field, value):
        d = bytearray(good)
        return word(d, HEADER + RECORD * index + 4 * field, value)

    big_endian = bytearray()
    for i in range(0, len(good), 4):
        big_endian += struct.pack(">I", word(good, i))

    # W one word short, with the checksum of the shorter table, so that only
    # the length check can catch it.
    short_w = rec_field(1, 4, word(good, rec1 + 16) - 1)
    w = word(short_w, rec1 + 16)
    word(short_w, rec1 + 24, sum(word(good, table1 + 4 * i) for i in range(w)) & 0xFFFFFFFF)

    cases = {
        "cache_empty": b"",
        "cache_truncated_header": good[:12],
        "cache_truncated_index": good[:HEADER + RECORD + 10],
        "cache_truncated_table": good[:len(good) - 6],
        "cache_bitflip_mark": flip(good, 0),
        "cache_bitflip_version": flip(good, 4, 1),
        "cache_bitflip_base": flip(good, 8, 1),
        "cache_bitflip_width": flip(good, 12, 3),
        "cache_bitflip_record_size": flip(good, 16, 2),
        "cache_bitflip_count": flip(good, 23, 7),
        "cache_bitflip_table": flip(good, table1 + 1, 4),
        "cache_bitflip_checksum": flip(good, rec1 + 24, 0),
        "cache_bitflip_modulus": flip(good, rec1 + 8, 2),
        "cache_bitflip_k": flip(good, rec1, 0),
        "cache_offset_past_end": rec_field(1, 5, 0x10000000),
        "cache_short_table": short_w,
        "cache_big_endian": big_endian,
        "cache_other_sequences": other,
        "cache_text": b"ABCD 4*5^$a-1 [10]\n4\n",
        "cache_trailing_bytes": good + b"\0\0\0\0junk",
        "cache_one_trailing_byte": good + b"\n",
    }
    for name, content in cases.items():
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(content)
    with open(os.path.join(HERE, "cache_intact.bin"), "wb") as f:
        f.write(good)


if __name__ == "__main__":
    main()
