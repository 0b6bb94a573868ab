#!/usr/bin/env python3
"""Writes the demo's art into ../panels, where the bundle is packed from:

  background.png  1280x720, the screen behind the panel: a dusk sky from night
                  blue at the top to a warm glow at the horizon, stars, a
                  moon, two ranges of hills.
  ui.png, ui.json the atlas of the panel's widgets (256x64), sprites made to
                  be drawn sliced:
                    button       48x48 at (0, 0), 16-pixel borders: a teal
                                 button with a gold rim and rounded corners
                    button_down  48x48 at (48, 0): the same, darker, for a
                                 button that was pressed
                    frame        48x48 at (96, 0), 16-pixel borders: the
                                 list's frame, deep blue, a thin light rim
                    entry        32x32 at (144, 0), 10-pixel borders: one
                                 entry of the list
                    badge        32x32 at (176, 0): a gold disc for a rank
  click.wav       the click: 90 ms of a falling tone, mono, 22050 Hz, 16-bit.

Every value comes from a formula below (the stars from a fixed seed), so a run
writes the same bytes again. Run it from anywhere: python3 make_art.py."""
import json
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PANELS = os.path.join(HERE, "..", "panels")


def write_png(path, width, height, rows, alpha):
    """rows: a list of rows, each a list of (r, g, b) or (r, g, b, a) tuples.
    Each row is stored with the "Sub" filter, which keeps flat runs small."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for row in rows:
        raw.append(1)
        previous = (0,) * channels
        for pixel in row:
            pixel = tuple(pixel[:channels])
            raw.extend((pixel[c] - previous[c]) & 0xFF for c in range(channels))
            previous = pixel

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def background():
    width, height = 1280, 720
    top, middle, horizon = (14, 18, 46), (52, 44, 104), (236, 132, 86)
    far_hills, near_hills = (64, 48, 96), (24, 22, 48)
    # Clear of the panel's frame (x 250 to 1030), glow and all.
    moon_x, moon_y, moon_r = 1150, 120, 38

    def ridge(x, base, waves):
        return base + sum(amplitude * math.sin(x / period + phase) for amplitude, period, phase in waves)

    # Stars from a fixed linear congruential sequence.
    stars = {}
    seed = 20240611
    for _ in range(160):
        seed = (seed * 1103515245 + 12345) % 2**31
        x = seed % width
        seed = (seed * 1103515245 + 12345) % 2**31
        y = seed % 380
        seed = (seed * 1103515245 + 12345) % 2**31
        stars[(x, y)] = 120 + seed % 136

    rows = []
    for y in range(height):
        t = y / 520.0
        sky = mix(top, middle, t / 0.55) if t < 0.55 else mix(middle, horizon, (t - 0.55) / 0.45)
        row = []
        for x in range(width):
            pixel = sky
            distance = math.hypot(x - moon_x, y - moon_y)
            if distance < moon_r:
                pixel = (244, 236, 206)
            elif distance < moon_r + 60:
                pixel = mix(pixel, (120, 116, 150), (1 - (distance - moon_r) / 60) * 0.35)
            elif (x, y) in stars:
                pixel = mix(pixel, (255, 255, 240), stars[(x, y)] / 255)
            if y > ridge(x, 470, ((34, 97, 0.4), (18, 41, 1.9), (7, 17, 0.2))):
                pixel = far_hills
            if y > ridge(x, 560, ((28, 151, 2.2), (14, 57, 0.7), (5, 23, 1.3))):
                pixel = mix(near_hills, (12, 12, 28), (y - 560) / 160)
            row.append(pixel)
        rows.append(row)
    write_png(os.path.join(PANELS, "background.png"), width, height, rows, alpha=False)


def rounded_coverage(x, y, width, height, radius):
    """How much of pixel (x, y) lies inside a width x height rectangle with
    corners rounded by `radius`, sampled 4x4."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            cx = min(max(px, radius), width - radius)
            cy = min(max(py, radius), height - radius)
            inside += math.hypot(px - cx, py - cy) <= radius
    return inside / 16


def panel_sprite(size, radius, rim, rim_colour, fill_top, fill_bottom, fill_alpha):
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            outer = rounded_coverage(x, y, size, size, radius)
            inner = 0.0
            if rim <= x < size - rim and rim <= y < size - rim:
                inner = rounded_coverage(x - rim, y - rim, size - 2 * rim, size - 2 * rim, max(radius - rim, 1))
            fill = mix(fill_top, fill_bottom, y / (size - 1))
            colour = mix(rim_colour, fill, inner)
            alpha = outer * (fill_alpha + (255 - fill_alpha) * (1 - inner))
            row.append(colour + (int(round(alpha)),))
        pixels.append(row)
    return pixels


def disc(size, colour, edge):
    pixels = []
    centre = (size - 1) / 2
    for y in range(size):
        row = []
        for x in range(size):
            inside = 0
            for sy in range(4):
                for sx in range(4):
                    inside += math.hypot(x + (sx + 0.5) / 4 - 0.5 - centre, y + (sy + 0.5) / 4 - 0.5 - centre) <= size / 2 - 1
            shade = mix(colour, edge, math.hypot(x - centre, y - centre) / (size / 2))
            row.append(shade + (int(round(255 * inside / 16)),))
        pixels.append(row)
    return pixels


def atlas():
    width, height = 256, 64
    texture = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def place(left, top, pixels):
        for y, row in enumerate(pixels):
            for x, pixel in enumerate(row):
                texture[top + y][left + x] = pixel

    gold = (232, 196, 108)
    place(0, 0, panel_sprite(48, 14, 3, gold, (64, 190, 176), (22, 112, 116), 255))
    place(48, 0, panel_sprite(48, 14, 3, (170, 140, 80), (34, 110, 104), (16, 70, 74), 255))
    place(96, 0, panel_sprite(48, 16, 2, (176, 168, 220), (22, 26, 62), (14, 16, 40), 215))
    place(144, 0, panel_sprite(32, 9, 1, (96, 112, 178), (44, 54, 104), (32, 38, 80), 235))
    place(176, 0, disc(32, (250, 220, 120), (196, 140, 40)))
    write_png(os.path.join(PANELS, "ui.png"), width, height, texture, alpha=True)

    def sliced(name, x, y, size, border):
        return {"name": name, "x": x, "y": y, "width": size, "height": size, "borderLeft": border,
                "borderRight": border, "borderTop": border, "borderBottom": border}

    records = {"premultipliedAlpha": False, "sprites": [
        sliced("button", 0, 0, 48, 16),
        sliced("button_down", 48, 0, 48, 16),
        sliced("frame", 96, 0, 48, 16),
        sliced("entry", 144, 0, 32, 10),
        {"name": "badge", "x": 176, "y": 0, "width": 32, "height": 32},
    ]}
    with open(os.path.join(PANELS, "ui.json"), "w") as out:
        json.dump(records, out, indent=1)
        out.write("\n")


def click():
    rate, seconds = 22050, 0.09
    frames = bytearray()
    phase = 0.0
    for n in range(int(rate * seconds)):
        t = n / rate
        frequency = 1320 - 5000 * t
        phase += 2 * math.pi * frequency / rate
        amplitude = 0.5 * math.exp(-t * 38) * min(1.0, n / 40)
        frames += struct.pack("<h", int(round(32767 * amplitude * math.sin(phase))))
    with wave.open(os.path.join(PANELS, "click.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


background()
atlas()
click()
