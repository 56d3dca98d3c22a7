#!/usr/bin/env python3
"""Writes framework/resources/keywisePicture.png, the 256 x 256 picture of the About and Update pages.

The emblem is drawn here so that it needs no image tools: a ring of twelve key segments coloured
round the hue circle like the keycode wheel, around a dark disc with a stylised waveform. Edges are
smoothed by 4 x 4 supersampling. Plain Python: zlib and struct write the PNG.
"""

import math
import pathlib
import struct
import zlib

SIZE = 256
SUPERSAMPLING = 4
CENTRE = SIZE / 2.0


def hsv_to_rgb(h, s, v):
    i = int(h * 6.0) % 6
    f = h * 6.0 - int(h * 6.0)
    p, q, t = v * (1 - s), v * (1 - f * s), v * (1 - (1 - f) * s)
    return [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]


def waveform(x):
    """Height of the waveform at x in -1 .. 1, fading towards both ends."""
    envelope = math.cos(x * math.pi / 2.0) ** 2
    return envelope * (0.55 * math.sin(x * 9.0) + 0.3 * math.sin(x * 23.0 + 0.7))


def sample(x, y):
    """Colour (r, g, b, a) in 0 .. 1 at a point of the picture."""
    dx, dy = x - CENTRE, y - CENTRE
    radius = math.hypot(dx, dy)
    if radius > 124.0:
        return (0.0, 0.0, 0.0, 0.0)

    if radius > 82.0:
        # Twelve segments starting at the top, clockwise, with thin gaps between them.
        angle = (math.atan2(dx, -dy) / (2.0 * math.pi)) % 1.0
        segment = int(angle * 12.0)
        within = angle * 12.0 - segment
        if within < 0.04 or within > 0.96 or radius > 120.0 or radius < 86.0:
            return (0.07, 0.08, 0.11, 1.0)
        shade = 0.78 + 0.22 * (radius - 86.0) / 34.0
        r, g, b = hsv_to_rgb(segment / 12.0, 0.62, shade)
        return (r, g, b, 1.0)

    # The inner disc: a soft radial gradient with the waveform drawn across it.
    glow = 0.16 + 0.1 * (1.0 - radius / 82.0)
    r, g, b = glow * 0.8, glow * 0.9, glow * 1.25
    u = dx / 64.0
    if abs(u) <= 1.0:
        height = waveform(u) * 44.0
        distance = abs(dy + height)
        if distance < 3.2:
            return (0.93, 0.95, 1.0, 1.0)
        if distance < 9.0:
            mix = (9.0 - distance) / 5.8 * 0.35
            r, g, b = r + (0.5 - r) * mix, g + (0.75 - g) * mix, b + (1.0 - b) * mix
    return (r, g, b, 1.0)


def render():
    rows = []
    step = 1.0 / SUPERSAMPLING
    count = SUPERSAMPLING * SUPERSAMPLING
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLING):
                for sx in range(SUPERSAMPLING):
                    r, g, b, a = sample(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / count
            if alpha > 0.0:
                colour = [min(1.0, c / total[3]) for c in total[:3]]
            else:
                colour = [0.0, 0.0, 0.0]
            row.extend(int(round(c * 255.0)) for c in colour)
            row.append(int(round(alpha * 255.0)))
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
           + chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b""))
    target = pathlib.Path(__file__).resolve().parent.parent / "framework" / "resources" / "keywisePicture.png"
    target.write_bytes(png)
    print(f"{target}: {len(png)} bytes")


if __name__ == "__main__":
    main()
