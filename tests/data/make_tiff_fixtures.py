#!/usr/bin/python3
"""Makes the TIFF fixtures of tests/data/tiff with libtiff's tools (tiffcp, tiff2bw)
and ImageMagick, from pictures of the pattern that tests/data/README.md describes. Pillow only
writes the uncompressed starting files that tiffcp then re-encodes. Run by hand."""

import os, struct, subprocess, sys
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import IM, path, rgb_image, run  # noqa: E402

TMP = "/tmp/tiff-fixtures"


def out(name):
    return path("tiff", name)


def tmp(name):
    return os.path.join(TMP, name)


def tiffcp(src, name, *opts):
    run("tiffcp", *opts, src, out(name))


def set_compression_tag(name, code):
    """Rewrites the Compression entry of the first directory (the data stays as it is)."""
    data = bytearray(open(out(name), "rb").read())
    e = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(e + "I", data[4:8])[0]
    n = struct.unpack(e + "H", data[ifd:ifd + 2])[0]
    for i in range(n):
        at = ifd + 2 + 12 * i
        if struct.unpack(e + "H", data[at:at + 2])[0] == 259:
            data[at + 8:at + 10] = struct.pack(e + "H", code)
    open(out(name), "wb").write(data)


def fax_pixel(x, y):
    """White (1) or black (0) of the wide fax: row y changes colour every 1 + 211y mod 2600 pixels."""
    return 255 if ((x + 13 * y) // (1 + (211 * y) % 2600)) % 2 == 0 else 0


def set_tag(data, tag, value, typ=None):
    """Rewrites the value of a one-value entry of the first directory of a little-endian file."""
    ifd = struct.unpack("<I", data[4:8])[0]
    n = struct.unpack("<H", data[ifd:ifd + 2])[0]
    for i in range(n):
        at = ifd + 2 + 12 * i
        if struct.unpack("<H", data[at:at + 2])[0] == tag:
            if typ is not None:
                data[at + 2:at + 4] = struct.pack("<H", typ)
            t = struct.unpack("<H", data[at + 2:at + 4])[0]
            data[at + 8:at + 12] = struct.pack("<H", value) + b"\0\0" if t == 3 else struct.pack("<I", value)
            return data
    raise KeyError(tag)


def make_bad():
    """Hostile variants of the fixtures, each named after its fault."""
    def bad(name, src, *edits):
        data = bytearray(open(out(src), "rb").read())
        for e in edits:
            data = e(data)
        open(path("tiff", "bad/" + name), "wb").write(data)
    bad("strip_offsets_array_past_end.tif", "rgb_lzw.tif", lambda d: set_tag(d, 273, 10 ** 6, 4))
    bad("strip_offset_past_end.tif", "rgb_zip_pred.tif", lambda d: set_tag(d, 273, 10 ** 6, 4))
    bad("width_beyond_the_cap.tif", "rgb_strips.tif", lambda d: set_tag(d, 256, 4000000000, 4),
        lambda d: set_tag(d, 257, 4000000000, 4))
    bad("tile_beyond_the_cap.tif", "rgb40_tiles_lzw_pred.tif", lambda d: set_tag(d, 322, 3000000, 4),
        lambda d: set_tag(d, 323, 3000000, 4))
    bad("three_bits_per_sample.tif", "grey8_magick.tif", lambda d: set_tag(d, 258, 3))
    bad("unknown_compression.tif", "rgb_strips.tif", lambda d: set_tag(d, 259, 777))
    bad("palette_without_colour_map.tif", "grey8_magick.tif", lambda d: set_tag(d, 262, 3))
    bad("lzw_garbage.tif", "rgb_lzw.tif", lambda d: d[:8] + bytes([0xFF] * 200) + d[208:])
    bad("g4_garbage.tif", "wide_g4_fill2.tif", lambda d: d[:8] + bytes([0x00] * 300) + d[308:])
    bad("deflate_cut.tif", "rgb_zip_pred.tif", lambda d: set_tag(d, 279, 20, 4))


def main():
    os.makedirs(TMP, exist_ok=True)
    rgb_image().save(tmp("rgb.tif"))                 # 13 x 7, one strip, uncompressed
    rgb_image(40, 35).save(tmp("rgb40.tif"))
    grey = Image.open(path("png", "grey8.png"))
    grey.save(tmp("grey8.tif"))
    # RGB in every compression and layout.
    tiffcp(tmp("rgb.tif"), "rgb_strips.tif", "-c", "none", "-r", "2")
    tiffcp(tmp("rgb.tif"), "rgb_bigendian.tif", "-B", "-c", "none", "-r", "3")
    tiffcp(tmp("rgb.tif"), "rgb_packbits.tif", "-c", "packbits", "-r", "2")
    tiffcp(tmp("rgb.tif"), "rgb_lzw.tif", "-c", "lzw", "-r", "4")
    tiffcp(tmp("rgb.tif"), "rgb_lzw_pred.tif", "-c", "lzw:2", "-r", "2")
    tiffcp(tmp("rgb.tif"), "rgb_zip_pred.tif", "-c", "zip:2")
    tiffcp(tmp("rgb.tif"), "rgb_deflate32946_pred.tif", "-c", "zip:2", "-B")
    set_compression_tag("rgb_deflate32946_pred.tif", 32946)
    tiffcp(tmp("rgb.tif"), "rgb_planar.tif", "-p", "separate", "-c", "none", "-r", "3")
    tiffcp(tmp("rgb.tif"), "rgb_planar_lzw_pred.tif", "-p", "separate", "-c", "lzw:2")
    tiffcp(tmp("rgb.tif"), "rgb_lzw_fill2.tif", "-c", "lzw", "-f", "lsb2msb")
    tiffcp(tmp("rgb40.tif"), "rgb40_tiles_lzw_pred.tif", "-c", "lzw:2", "-t", "-w", "16", "-l", "16")
    tiffcp(tmp("rgb40.tif"), "rgb40_tiles_planar.tif", "-p", "separate", "-t", "-w", "16", "-l", "16")
    # Three pages: the pattern, then grey, then the pattern again.
    run("tiffcp", tmp("rgb.tif"), tmp("grey8.tif"), tmp("rgb.tif"), out("three_pages.tif"))
    # Grey, 16-bit, palette, alpha, CMYK by ImageMagick.
    run(IM, path("png", "grey8.png"), "-type", "Grayscale", "-compress", "None", out("grey8_magick.tif"))
    run(IM, path("png", "grey16.png"), "-compress", "LZW", "-define", "tiff:predictor=2", out("grey16_lzw_pred.tif"))
    run(IM, path("png", "rgb16.png"), "-compress", "Zip", "-endian", "MSB", out("rgb16_zip_be.tif"))
    run(IM, path("png", "palette8.png"), "-type", "Palette", "-compress", "None", out("palette8_magick.tif"))
    run(IM, path("png", "palette4.png"), "-type", "Palette", "-depth", "4", "-compress", "None",
        out("palette4_magick.tif"))
    run(IM, path("png", "rgba8.png"), "-compress", "LZW", out("rgba_magick.tif"))
    run(IM, path("png", "rgb8.png"), "-colorspace", "CMYK", "-compress", "None", out("cmyk_magick.tif"))
    run(IM, path("png", "rgb8.png"), "-density", "118.11", "-units", "PixelsPerCentimeter", "-compress", "None",
        out("dpcm118.tif"))
    # Grey by tiff2bw (its own weights) and bilevel files.
    run("tiff2bw", tmp("rgb.tif"), out("tiff2bw.tif"))
    run(IM, path("png", "grey1.png"), "-depth", "1", "-type", "Bilevel", "-compress", "None",
        out("bilevel_magick.tif"))
    tiffcp(out("bilevel_magick.tif"), "bilevel_packbits_fill2.tif", "-c", "packbits", "-f", "lsb2msb")
    tiffcp(out("bilevel_magick.tif"), "bilevel_g4.tif", "-c", "g4")
    tiffcp(out("bilevel_magick.tif"), "bilevel_g4_fill2.tif", "-c", "g4", "-f", "lsb2msb")
    tiffcp(out("bilevel_magick.tif"), "bilevel_g3_2d.tif", "-c", "g3:2d")
    # A wide fax with runs of every length, up to the shared make-up codes past 1728.
    wide = Image.new("1", (2700, 16))
    wide.putdata([fax_pixel(x, y) for y in range(16) for x in range(2700)])
    wide.save(tmp("wide.tif"))
    run("tiffcp", "-c", "g4", "-f", "lsb2msb", tmp("wide.tif"), out("wide_g4_fill2.tif"))
    run("tiffcp", "-c", "g3:1d", "-r", "5", tmp("wide.tif"), out("wide_g3_1d.tif"))
    run("tiffcp", "-c", "g3:2d:fill", tmp("wide.tif"), out("wide_g3_2d_fill.tif"))

    make_bad()


main()
