#!/usr/bin/env python3
"""Draws the two component icons and writes them as ICO files.

    icon100.ico  32x32, 24 bits per pixel: the maker's mark, an abstract monogram
                 (a ring with a stream running through it).
    icon101.ico  48x48, 24 bits per pixel: the device, a pipe section between two
                 flanges with the bent measuring tube above it and a flow arrow.

Run once after changing the artwork and commit the .ico files; the build embeds the
committed files and does not run this script. Only the standard library is used.

Each file holds one image: ICONDIR, one ICONDIRENTRY, a BITMAPINFOHEADER (height
doubled), the BGR rows bottom-up padded to 4 bytes, then the 1-bit AND mask rows
padded to 4 bytes (all zero: every pixel is opaque).
"""
import math
import os
import struct
import sys

SUPERSAMPLE = 4


def hex_color(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Canvas:
    """Draws shapes as coverage functions over sub-pixel samples."""

    def __init__(self, size, background):
        self.size = size
        n = size * SUPERSAMPLE
        self.samples = [[background] * n for _ in range(n)]

    def fill(self, inside, color):
        """inside(x, y) -> bool on pixel coordinates; color: tuple or function of (x, y)."""
        n = self.size * SUPERSAMPLE
        for sy in range(n):
            y = (sy + 0.5) / SUPERSAMPLE
            row = self.samples[sy]
            for sx in range(n):
                x = (sx + 0.5) / SUPERSAMPLE
                if inside(x, y):
                    row[sx] = color(x, y) if callable(color) else color

    def pixels(self):
        """Rows top to bottom of (r, g, b), each the mean of its samples."""
        out = []
        k = SUPERSAMPLE * SUPERSAMPLE
        for py in range(self.size):
            row = []
            for px in range(self.size):
                acc = [0, 0, 0]
                for sy in range(py * SUPERSAMPLE, (py + 1) * SUPERSAMPLE):
                    for sx in range(px * SUPERSAMPLE, (px + 1) * SUPERSAMPLE):
                        c = self.samples[sy][sx]
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                row.append(tuple((v + k // 2) // k for v in acc))
            out.append(row)
        return out


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, r_outer, r_inner):
    return lambda x, y: r_inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r_outer ** 2


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        d1, d2, d3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


def vertical_gradient(y0, y1, top, bottom):
    def color(_x, y):
        t = min(max((y - y0) / (y1 - y0), 0.0), 1.0)
        return mix(top, bottom, t)
    return color


def manufacturer_icon():
    size = 32
    white = hex_color("#FFFFFF")
    navy = hex_color("#17395E")
    navy_light = hex_color("#2C5F92")
    teal = hex_color("#2EC4B6")
    c = Canvas(size, white)
    c.fill(rounded_rect(1, 1, 31, 31, 6), vertical_gradient(1, 31, navy_light, navy))
    c.fill(ring(16, 16, 11.5, 9.0), white)

    # A stream crossing the ring: a sine band, clipped to the ring's inner disc.
    def stream(x, y):
        if (x - 16) ** 2 + (y - 16) ** 2 > 9.0 ** 2:
            return False
        centre = 16 + 3.2 * math.sin((x - 16) / 9.0 * math.pi)
        return abs(y - centre) <= 2.2
    c.fill(stream, teal)
    # Two drops of the stream outside the ring, for the sense of motion.
    c.fill(lambda x, y: (x - 3.6) ** 2 + (y - 16) ** 2 <= 1.3 ** 2, teal)
    c.fill(lambda x, y: (x - 28.4) ** 2 + (y - 16) ** 2 <= 1.3 ** 2, teal)
    return c.pixels()


def device_icon():
    size = 48
    background = hex_color("#EEF3F8")
    border = hex_color("#9FB0C2")
    steel_light = hex_color("#D5DCE3")
    steel = hex_color("#8E9AA6")
    steel_dark = hex_color("#5D6975")
    tube = hex_color("#6F7C89")
    blue = hex_color("#1E6FD9")
    c = Canvas(size, border)
    c.fill(rect(1, 1, 47, 47), background)

    # Measuring tube: a bent loop above the pipe, entering and leaving through it.
    loop_outer = rounded_rect(13, 5, 35, 33, 9)
    loop_inner = rounded_rect(17, 9, 31, 33, 5)
    c.fill(lambda x, y: loop_outer(x, y) and not loop_inner(x, y) and y < 27,
           lambda x, y: mix(tube, steel_light, 0.35) if (x < 15 or y < 7) else tube)
    # Transmitter housing on top of the loop.
    c.fill(rounded_rect(19, 2, 29, 8, 2), vertical_gradient(2, 8, steel_light, steel))
    c.fill(rect(21, 4, 27, 6), blue)

    # Pipe with its flanges.
    c.fill(rect(2, 26, 46, 37), vertical_gradient(26, 37, steel_light, steel_dark))
    for x0 in (4, 39):
        c.fill(rounded_rect(x0, 21, x0 + 5, 42, 1.2), vertical_gradient(21, 42, steel, steel_dark))
        c.fill(rect(x0 + 1.2, 22.5, x0 + 1.9, 40.5), steel_light)

    # Flow arrow along the pipe.
    c.fill(rect(12, 29.7, 29, 33.3), blue)
    c.fill(triangle((28, 25.5), (36, 31.5), (28, 37.5)), blue)
    return c.pixels()


def ico_bytes(pixels):
    height = len(pixels)
    width = len(pixels[0])
    xor_stride = (width * 3 + 3) // 4 * 4
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(xor_stride - len(line))
        xor += line
    mask = bytes(and_stride * height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 24, len(image), 6 + 16)
    return icondir + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, pixels in (("icon100.ico", manufacturer_icon()), ("icon101.ico", device_icon())):
        path = os.path.join(here, name)
        with open(path, "wb") as f:
            f.write(ico_bytes(pixels))
        print("wrote", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
