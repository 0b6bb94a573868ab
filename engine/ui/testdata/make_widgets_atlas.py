#!/usr/bin/env python3
"""Writes widgets.png, the small atlas the widget tests draw from.

Every sprite has colours that a test can name by hand:
  frame  24x24 at (0, 0), 6-pixel borders: corners red (top-left), green
         (top-right), yellow (bottom-left), magenta (bottom-right); edges
         blue; middle cream.
  bar    32x8 at (24, 0): column c has red 8*c, green 100, blue 200 - 4*c.
  tile   8x8 at (0, 24): a 4x4 checker of white and dark grey.
  glass  8x8 at (8, 24): white at half alpha.
The rest of the 64x32 texture is transparent."""
import struct
import zlib

WIDTH, HEIGHT = 64, 32
pixels = [[(0, 0, 0, 0)] * WIDTH for _ in range(HEIGHT)]

for y in range(24):
    for x in range(24):
        left, right, top, bottom = x < 6, x >= 18, y < 6, y >= 18
        if top and left:
            colour = (220, 40, 40, 255)
        elif top and right:
            colour = (40, 200, 60, 255)
        elif bottom and left:
            colour = (230, 210, 40, 255)
        elif bottom and right:
            colour = (200, 40, 200, 255)
        elif left or right or top or bottom:
            colour = (40, 80, 220, 255)
        else:
            colour = (240, 235, 200, 255)
        pixels[y][x] = colour

for y in range(8):
    for c in range(32):
        pixels[y][24 + c] = (8 * c, 100, 200 - 4 * c, 255)

for y in range(8):
    for x in range(8):
        light = ((x // 4) + (y // 4)) % 2 == 0
        pixels[24 + y][x] = (255, 255, 255, 255) if light else (60, 60, 60, 255)
        pixels[24 + y][8 + x] = (255, 255, 255, 128)

raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
with open("widgets.png", "wb") as out:
    out.write(png)
