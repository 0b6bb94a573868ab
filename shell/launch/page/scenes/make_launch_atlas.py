#!/usr/bin/env python3
"""Writes launch_atlas.png, the art of the launch page.

Every sprite has colours a test can name by hand:
  box       24x24 at (0, 0), 6-pixel borders: border gold (200, 160, 60),
            middle slate (40, 48, 72).
  button    24x16 at (24, 0), 4-pixel borders: border dark green (20, 90, 40),
            middle green (60, 170, 90).
  bar_bg    8x8 at (48, 0), 2-pixel borders: border grey (90, 90, 100),
            middle near black (20, 20, 28).
  bar       16x8 at (0, 24): column c is (255, 120 + 8c, 30).
  backdrop  8x8 at (16, 24): plain night blue (24, 32, 56).
The rest of the 64x32 texture is transparent."""
import struct
import zlib

WIDTH, HEIGHT = 64, 32
pixels = [[(0, 0, 0, 0)] * WIDTH for _ in range(HEIGHT)]


def bordered(left, top, width, height, border, edge, middle):
    for y in range(height):
        for x in range(width):
            inside = border <= x < width - border and border <= y < height - border
            pixels[top + y][left + x] = middle if inside else edge


bordered(0, 0, 24, 24, 6, (200, 160, 60, 255), (40, 48, 72, 255))
bordered(24, 0, 24, 16, 4, (20, 90, 40, 255), (60, 170, 90, 255))
bordered(48, 0, 8, 8, 2, (90, 90, 100, 255), (20, 20, 28, 255))
for y in range(8):
    for c in range(16):
        pixels[24 + y][c] = (255, 120 + 8 * c, 30, 255)
    for x in range(8):
        pixels[24 + y][16 + x] = (24, 32, 56, 255)

raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
with open("launch_atlas.png", "wb") as out:
    out.write(png)
