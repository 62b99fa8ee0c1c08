"""Screenshots and their pixels, in pure Python."""

import contextlib
import os
import shutil
import struct
import time

from .common import HarnessError, run_tool


class RegionStats:
    """Colour statistics of a rectangle: per-channel mean, min and max."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.count = len(pixels)
        if not pixels:
            self.mean = self.min = self.max = (0, 0, 0)
            return
        self.mean = tuple(sum(p[c] for p in pixels) / self.count for c in range(3))
        self.min = tuple(min(p[c] for p in pixels) for c in range(3))
        self.max = tuple(max(p[c] for p in pixels) for c in range(3))

    def dark_fraction(self, limit=16):
        """Share of pixels whose every channel is below limit."""
        if not self.count:
            return 1.0
        return sum(1 for p in self.pixels if max(p) < limit) / self.count

    def uniform(self, tol=0):
        return all(self.max[c] - self.min[c] <= tol for c in range(3))

    def __repr__(self):
        return "RegionStats(n=%d, mean=%s, min=%s, max=%s)" % (
            self.count, tuple(round(m, 1) for m in self.mean), self.min, self.max)


def color_near(a, b, tol=0):
    return all(abs(a[c] - b[c]) <= tol for c in range(3))


class Screenshot:
    """One picture of the display. Pixels are (r, g, b) at screen coordinates."""

    def __init__(self, width, height, data, stride, bpp, offsets, taken=None):
        self.width, self.height = width, height
        self._data, self._stride, self._bpp = data, stride, bpp
        self._r, self._g, self._b = offsets
        self.taken = taken if taken is not None else time.monotonic()

    # readers -----------------------------------------------------------
    @classmethod
    def from_xwd(cls, raw):
        """Parse an XWD image (Xvfb's -fbdir file, or xwd output), 24/32 bpp."""
        head = struct.unpack(">25I", raw[:100])
        header_size, _, pixmap_format, _, width, height = head[:6]
        byte_order, bits_per_pixel, bytes_per_line = head[7], head[11], head[12]
        red_mask, green_mask, blue_mask, ncolors = head[14], head[15], head[16], head[19]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise HarnessError("unsupported XWD image (format %d, %d bpp)"
                               % (pixmap_format, bits_per_pixel))
        start = header_size + 12 * ncolors
        bpp = bits_per_pixel // 8

        def offset(mask):
            shift = (mask & -mask).bit_length() - 1
            byte = shift // 8
            return byte if byte_order == 0 else bpp - 1 - byte
        data = raw[start:start + bytes_per_line * height]
        return cls(width, height, data, bytes_per_line, bpp,
                   (offset(red_mask), offset(green_mask), offset(blue_mask)))

    @classmethod
    def from_ppm(cls, raw):
        """Parse a binary PPM (P6, maxval 255)."""
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("unsupported PPM image")
        width, height = int(fields[1]), int(fields[2])
        data = raw[pos + 1:pos + 1 + width * height * 3]
        return cls(width, height, data, width * 3, 3, (0, 1, 2))

    # pixels --------------------------------------------------------------
    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %dx%d" % (x, y, self.width, self.height))
        o = y * self._stride + x * self._bpp
        d = self._data
        return (d[o + self._r], d[o + self._g], d[o + self._b])

    def rgb_row(self, x, y, w):
        """w pixels of row y from x on, as bytes r, g, b, r, g, b, ...: quick
        enough to compare whole pictures."""
        if not (0 <= x and x + w <= self.width and 0 <= y < self.height):
            raise IndexError("row %d from %d, %d wide, outside %dx%d" % (y, x, w, self.width, self.height))
        o = y * self._stride + x * self._bpp
        row = self._data[o:o + w * self._bpp]
        out = bytearray(w * 3)
        for c, off in enumerate((self._r, self._g, self._b)):
            out[c::3] = row[off::self._bpp]
        return bytes(out)

    def near(self, xy, rgb, tol=0):
        return color_near(self.pixel(*xy), rgb, tol)

    def _clip(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return x0, y0, max(0, x1 - x0), max(0, y1 - y0)

    def pixels(self, rect, step=1):
        """All pixels of rect = (x, y, w, h), clipped to the picture, row by row."""
        x0, y0, w, h = self._clip(rect)
        d, bpp, stride = self._data, self._bpp, self._stride
        ro, go, bo = self._r, self._g, self._b
        pitch = bpp * step
        out = []
        # Each row's channels taken by slices, so the pixels are made in C.
        for yy in range(y0, y0 + h, step):
            row = d[yy * stride + x0 * bpp:yy * stride + (x0 + w) * bpp]
            out.extend(zip(row[ro::pitch], row[go::pitch], row[bo::pitch]))
        return out

    def region(self, rect, step=1):
        return RegionStats(self.pixels(rect, step))

    def count_color(self, rect, rgb, tol=0, step=1):
        return sum(1 for p in self.pixels(rect, step) if color_near(p, rgb, tol))

    def fraction_color(self, rect, rgb, tol=0, step=1):
        pix = self.pixels(rect, step)
        return sum(1 for p in pix if color_near(p, rgb, tol)) / len(pix) if pix else 0.0

    def has_color(self, rect, rgb, tol=0, step=1):
        return any(color_near(p, rgb, tol) for p in self.pixels(rect, step))

    def bbox_color(self, rect, rgb, tol=0):
        """(x0, y0, x1, y1) inclusive of the pixels near rgb in rect, or None."""
        x0, y0, w, h = self._clip(rect)
        xs, ys = [], []
        for yy in range(y0, y0 + h):
            for xx in range(x0, x0 + w):
                if color_near(self.pixel(xx, yy), rgb, tol):
                    xs.append(xx)
                    ys.append(yy)
        if not xs:
            return None
        return (min(xs), min(ys), max(xs), max(ys))

    def colors(self, rect, step=1):
        """Distinct colours in rect with their pixel counts, most common first."""
        counts = {}
        for p in self.pixels(rect, step):
            counts[p] = counts.get(p, 0) + 1
        return sorted(counts.items(), key=lambda kv: -kv[1])

    def crop_key(self, rect, step=1):
        """A hashable fingerprint of rect, to compare two places or two moments."""
        return tuple(self.pixels(rect, step))

    def changed(self, other, rect, tol=0, step=1):
        """Number of pixels of rect that differ from other by more than tol."""
        return sum(1 for a, b in zip(self.pixels(rect, step), other.pixels(rect, step))
                   if not color_near(a, b, tol))

    # output --------------------------------------------------------------
    def to_ppm(self):
        if self._bpp == 3 and (self._r, self._g, self._b) == (0, 1, 2) \
                and self._stride == self.width * 3:
            body = bytes(self._data)
        else:
            body = bytearray(self.width * self.height * 3)
            row = self.width * self._bpp
            for yy in range(self.height):
                src = memoryview(self._data)[yy * self._stride:yy * self._stride + row]
                dst = yy * self.width * 3
                for c, off in enumerate((self._r, self._g, self._b)):
                    body[dst + c:dst + self.width * 3:3] = src[off::self._bpp]
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(body)

    def save_png(self, path):
        """Write the picture as PNG (through ImageMagick), or PPM without it."""
        ppm = self.to_ppm()
        if shutil.which("convert"):
            with contextlib.suppress(HarnessError):
                run_tool(["convert", "ppm:-", "png:" + path], input=ppm)
                return path
        path = os.path.splitext(path)[0] + ".ppm"
        with open(path, "wb") as f:
            f.write(ppm)
        return path
