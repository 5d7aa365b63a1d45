#!/usr/bin/env python3
"""Writes the stand-in Kest I image used until the real firmware is supplied.

Same shape as the real image: bootloader area and tail erased (0xFF), the
application bytes at 0x2000-0x65CF, version 1.4 in the last two bytes.
The application bytes come from a fixed xorshift stream, never 0xFF and never
equal to their neighbour, so a block that was skipped, shifted or left erased
can never read back as correct.
"""
import sys

IMAGE_SIZE = 0x8000
APP_START, APP_END = 0x2000, 0x65D0
VERSION_MINOR, VERSION_MAJOR = 0x04, 0x01


def application_bytes(count, seed=0x4B455354):
    state = seed
    previous = None
    out = bytearray()
    while len(out) < count:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        value = state & 0xFF
        if value == 0xFF or value == previous:
            continue
        out.append(value)
        previous = value
    return out


def main(path):
    image = bytearray([0xFF]) * IMAGE_SIZE
    image[APP_START:APP_END] = application_bytes(APP_END - APP_START)
    image[0x7FFE] = VERSION_MINOR
    image[0x7FFF] = VERSION_MAJOR
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "kest1-v1.4.bin")
