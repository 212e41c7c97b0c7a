#!/usr/bin/env python3
"""Draws the toolbar's button pictures and the logo as PNG files and writes
them into one C++ source as byte arrays (the build embeds that source).

Usage: genart.py <output .cpp>

Three sets of sixteen pictures (74 x 30, 111 x 45, 148 x 60): the normal
(dim) and highlighted (bright) forms of LOAD, SAVE, COPY, PASTE, OPTIONS,
A>B and B>A, and the A/B switch with A lit and with B lit. Then one
256 x 256 logo. Letters come from a small 5 x 7 pixel font."""
import struct
import sys
import zlib

FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    'Z': ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    '>': ["01000", "00100", "00010", "00001", "00010", "00100", "01000"],
    '/': ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
}

SIZES = [(74, 30), (111, 45), (148, 60)]
# Picture names in the order the toolbar looks them up.
LABELS = [("load", "LOAD"), ("save", "SAVE"), ("copy", "COPY"), ("paste", "PASTE"),
          ("options", "OPTIONS"), ("atob", "A>B"), ("btoa", "B>A")]

DIM, BRIGHT = (120, 128, 140), (240, 244, 250)
BACK, BACK_LIT, EDGE = (24, 26, 30), (44, 48, 56), (70, 76, 88)


def canvas(w, h, colour):
    return [[list(colour) for _ in range(w)] for _ in range(h)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(img), y1)):
        row = img[y]
        for x in range(max(0, x0), min(len(row), x1)):
            row[x] = list(colour)


def text(img, label, colours):
    """Draws `label` centred; colours gives each character's colour."""
    h, w = len(img), len(img[0])
    scale = max(1, min((w - 8) // (len(label) * 6), h // 10))
    width = len(label) * 6 * scale - scale
    x = (w - width) // 2
    y = (h - 7 * scale) // 2
    for ch, colour in zip(label, colours):
        for r, bits in enumerate(FONT[ch]):
            for c, bit in enumerate(bits):
                if bit == "1":
                    rect(img, x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale, colour)
        x += 6 * scale


def button(w, h, label, colours, lit):
    img = canvas(w, h, BACK_LIT if lit else BACK)
    rect(img, 0, 0, w, 1, EDGE)
    rect(img, 0, h - 1, w, h, EDGE)
    rect(img, 0, 0, 1, h, EDGE)
    rect(img, w - 1, 0, w, h, EDGE)
    text(img, label, colours)
    return img


def logo():
    n = 256
    img = canvas(n, n, (0, 0, 0))
    for y in range(n):
        for x in range(n):
            d = ((x - 127.5) ** 2 + (y - 127.5) ** 2) ** 0.5
            if d < 120:
                shade = int(40 + 60 * (1 - d / 120))
                img[y][x] = [shade // 2, shade, shade + 30]
    # "ZUQ" across the middle at 10 pixels per font pixel.
    scale, label = 10, "ZUQ"
    width = len(label) * 6 * scale - scale
    x0, y0 = (n - width) // 2, (n - 7 * scale) // 2
    for i, ch in enumerate(label):
        for r, bits in enumerate(FONT[ch]):
            for c, bit in enumerate(bits):
                if bit == "1":
                    x = x0 + i * 6 * scale + c * scale
                    rect(img, x, y0 + r * scale, x + scale, y0 + (r + 1) * scale, BRIGHT)
    return img


def png(img):
    h, w = len(img), len(img[0])
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pictures():
    out = []
    for number, (w, h) in enumerate(SIZES, start=1):
        for name, label in LABELS:
            out.append((f"{name}_{number}_normal", png(button(w, h, label, [DIM] * len(label), False))))
            out.append((f"{name}_{number}_lit", png(button(w, h, label, [BRIGHT] * len(label), True))))
        out.append((f"ab_{number}_a", png(button(w, h, "A/B", [BRIGHT, DIM, DIM], False))))
        out.append((f"ab_{number}_b", png(button(w, h, "A/B", [DIM, DIM, BRIGHT], False))))
    out.append(("logo", png(logo())))
    return out


def main():
    lines = ["// Generated by wrapper/art/genart.py: the toolbar's PNG pictures.",
             '#include "wrapper/ZuqArt.h"', "", "#include <cstring>", "", "namespace {", ""]
    entries = []
    for i, (name, data) in enumerate(pictures()):
        lines.append(f"const unsigned char p{i}[] = {{")
        for at in range(0, len(data), 24):
            lines.append("  " + ",".join(str(b) for b in data[at:at + 24]) + ",")
        lines.append("};")
        entries.append(f'  {{"{name}", p{i}, sizeof p{i}}},')
    lines += ["", "struct Entry {", "  const char* name;", "  const unsigned char* data;", "  size_t size;", "};", "",
              "const Entry entries[] = {"] + entries + ["};", "", "}  // namespace", "",
              "ZuqArt::Png ZuqArt::find(const char* name) {",
              "  for (const Entry& e : entries)",
              "    if (std::strcmp(e.name, name) == 0) return {e.data, e.size};",
              "  return {nullptr, 0};", "}", ""]
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
