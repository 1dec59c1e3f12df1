#!/usr/bin/python3
"""Makes the TIFF fixtures of tests/data/tiff with libtiff's tools (tiffcp, tiff2bw)
and ImageMagick, from pictures of the pattern that tests/data/README.md describes. Pillow only
writes the uncompressed starting files that tiffcp then re-encodes. Run by hand."""

import os, struct, subprocess, sys
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import IM, path, pattern, photo, rgb_image, run  # noqa: E402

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


def tag_value(data, tag):
    """The value field (first value, or the offset of the values) of an entry of the first
    directory of a little-endian file."""
    ifd = struct.unpack("<I", data[4:8])[0]
    for i in range(struct.unpack("<H", data[ifd:ifd + 2])[0]):
        t, typ, count, value = struct.unpack("<HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if t == tag:
            return value & 0xFFFF if typ == 3 and count == 1 else value
    raise KeyError(tag)


def first_value(data, tag):
    """The first value of an integer entry (SHORT or LONG, one value or an array) of the first
    directory of a little-endian file."""
    ifd = struct.unpack("<I", data[4:8])[0]
    for i in range(struct.unpack("<H", data[ifd:ifd + 2])[0]):
        t, typ, count, value = struct.unpack("<HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if t == tag:
            size, fmt = (2, "<H") if typ == 3 else (4, "<I")
            at = ifd + 10 + 12 * i if size * count <= 4 else value
            return struct.unpack(fmt, data[at:at + size])[0]
    raise KeyError(tag)


def first_strip(data):
    """Offset and byte count of the first strip."""
    return first_value(data, 273), first_value(data, 279)


def garble_first_strip(data, after=2):
    """Replaces the first strip's bytes after the first `after` with a pattern of junk."""
    at, n = first_strip(data)
    data[at + after:at + n] = bytes((37 * i + 11) % 256 for i in range(n - after))
    return data


def huge_jpeg_frame(data):
    """Makes the first strip's JPEG frame claim 60000 x 60000 pixels."""
    at, n = first_strip(data)
    sof = data.index(b"\xff\xc0", at)
    data[sof + 5:sof + 9] = struct.pack(">HH", 60000, 60000)
    return data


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
    bad("jpeg_strip_garbage.tif", "jpeg_ycbcr_strips.tif", garble_first_strip)
    bad("jpeg_tables_garbage.tif", "jpeg_ycbcr_strips.tif",
        lambda d: d[:tag_value(d, 347) + 2] + bytes([0x5A] * 100) + d[tag_value(d, 347) + 102:])
    bad("jpeg_frame_larger_than_the_strip.tif", "jpeg_ycbcr_strips.tif", huge_jpeg_frame)
    bad("jpeg_interchange_past_end.tif", "jpeg_old_interchange.tif", lambda d: set_tag(d, 513, 10 ** 6))
    bad("jpeg_interchange_garbage.tif", "jpeg_old_interchange.tif", garble_first_strip)
    bad("ycbcr_subsampling_3.tif", "ycbcr_sub22.tif", lambda d: d.replace(
        struct.pack("<HHIHH", 530, 3, 2, 2, 2), struct.pack("<HHIHH", 530, 3, 2, 3, 3)))


def tiff_bytes(w, h, entries, data):
    """A little-endian one-page file: header, the data, then the directory. entries holds
    (tag, type, values) with values a list of numbers (rationals as (num, den)) or bytes; a
    value of None for tag 273 is replaced by the data's offset."""
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1}
    fmt = {1: "B", 3: "H", 4: "I"}
    out = bytearray(b"II*\0\0\0\0\0") + data
    if len(out) % 2:
        out += b"\0"
    blobs = []
    for tag, typ, values in sorted(entries):
        if tag == 273 and values is None:
            values = [8]
        if isinstance(values, (bytes, bytearray)):
            raw, count = bytes(values), len(values) // sizes[typ]
        elif typ == 5:
            raw, count = b"".join(struct.pack("<II", n, d) for n, d in values), len(values)
        else:
            raw, count = b"".join(struct.pack("<" + fmt[typ], v) for v in values), len(values)
        blobs.append((tag, typ, count, raw))
    ifd_at = len(out)
    data_at = ifd_at + 2 + 12 * len(blobs) + 4
    ifd, extra = bytearray(struct.pack("<H", len(blobs))), bytearray()
    for tag, typ, count, raw in blobs:
        if len(raw) <= 4:
            ifd += struct.pack("<HHI", tag, typ, count) + raw.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", tag, typ, count, data_at + len(extra))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
    ifd += b"\0\0\0\0"
    out[4:8] = struct.pack("<I", ifd_at)
    return bytes(out + ifd + extra)


def ycbcr_units(w, h, sh, sv, coef=(0.299, 0.587, 0.114), ref=(0, 255, 128, 255, 128, 255)):
    """The pattern as subsampled YCbCr data units (luma of every pixel, chroma of the unit's
    first pixel), coded with the given coefficients and reference black and white."""
    lr, lg, lb = coef
    def code(r, g, b):
        y = lr * r + lg * g + lb * b
        cb, cr = (b - y) / (2 - 2 * lb), (r - y) / (2 - 2 * lr)
        q = lambda v, lo, hi, rng: max(0, min(255, round(v * (hi - lo) / rng + lo)))
        return q(y, ref[0], ref[1], 255), q(cb, ref[2], ref[3], 127), q(cr, ref[4], ref[5], 127)
    out = bytearray()
    for uy in range(0, h, sv):
        for ux in range(0, w, sh):
            for j in range(sv):
                for i in range(sh):
                    x, y = min(ux + i, w - 1), min(uy + j, h - 1)
                    out.append(code(*pattern(x, y))[0])
            out += bytes(code(*pattern(ux, uy))[1:])
    return bytes(out)


def make_ycbcr():
    """Subsampled YCbCr strips, written here by hand (no tool of ours writes them)."""
    w, h = 13, 7
    # (name, subsampling, subsampling tag written, coefficients, reference black and white)
    cases = [("ycbcr_sub22.tif", (2, 2), True, None, None), ("ycbcr_sub21.tif", (2, 1), True, None, None),
             ("ycbcr_sub41.tif", (4, 1), True, None, None),
             ("ycbcr_no_subsampling_tag.tif", (2, 2), False, None, None),
             ("ycbcr_sub22_bt709_ref.tif", (2, 2), True, (0.2126, 0.7152, 0.0722), (16, 235, 128, 240, 128, 240))]
    for name, (sh, sv), tagged, coef, ref in cases:
        data = ycbcr_units(w, h, sh, sv, *((coef, ref) if coef else ()))
        e = [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [6]),
             (273, 4, None), (277, 3, [3]), (278, 3, [h]), (279, 4, [len(data)]), (284, 3, [1])]
        if tagged:
            e.append((530, 3, [sh, sv]))
        if coef:
            e.append((529, 5, [(round(c * 10000), 10000) for c in coef]))
            e.append((532, 5, [(v, 1) for v in ref]))
        open(out(name), "wb").write(tiff_bytes(w, h, e, data))


def make_jpeg():
    """JPEG-compressed strips and tiles by tiffcp and ImageMagick, and an old-style JPEG file
    whose JPEGInterchangeFormat points at a JFIF stream that ImageMagick wrote."""
    pic = photo().crop((0, 0, 56, 41))     # strips and tiles that stop short of a full block
    pic.save(tmp("photo.tif"))
    pic.convert("L").save(tmp("photo_grey.tif"))
    tiffcp(tmp("photo.tif"), "jpeg_ycbcr_strips.tif", "-c", "jpeg", "-r", "16")
    tiffcp(tmp("photo.tif"), "jpeg_rgb_strips.tif", "-c", "jpeg:r", "-r", "16")
    tiffcp(tmp("photo.tif"), "jpeg_ycbcr_tiles.tif", "-c", "jpeg", "-t", "-w", "16", "-l", "16")
    tiffcp(tmp("photo_grey.tif"), "jpeg_grey.tif", "-c", "jpeg", "-r", "16")
    tiffcp(tmp("photo.tif"), "jpeg_rgb_planar.tif", "-c", "jpeg:r", "-p", "separate", "-r", "16")
    run(IM, tmp("photo.tif"), "-colorspace", "CMYK", "-compress", "None", tmp("photo_cmyk.tif"))
    tiffcp(tmp("photo_cmyk.tif"), "jpeg_cmyk.tif", "-c", "jpeg", "-r", "16")
    run(IM, tmp("photo.tif"), "-compress", "JPEG", "-quality", "90", out("jpeg_magick.tif"))
    run(IM, tmp("photo.tif"), "-quality", "90", "-sampling-factor", "2x2", tmp("photo.jpg"))
    jfif = open(tmp("photo.jpg"), "rb").read()
    e = [(256, 3, [56]), (257, 3, [41]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]),
         (273, 4, None), (277, 3, [3]), (278, 3, [41]), (279, 4, [len(jfif)]), (512, 3, [1]),
         (513, 4, [8]), (514, 4, [len(jfif)]), (530, 3, [2, 2])]
    open(out("jpeg_old_interchange.tif"), "wb").write(tiff_bytes(56, 41, e, jfif))


def make_layouts():
    """4-bit planar RGB, associated alpha and 12-bit grey by ImageMagick, a group 4 fax by
    fax2tiff."""
    run(IM, path("png", "rgb8.png"), "-depth", "4", "-interlace", "plane", "-compress", "None",
        out("rgb4_planar_magick.tif"))
    run(IM, path("png", "rgba8.png"), "-define", "tiff:alpha=associated", "-compress", "None",
        out("rgba_associated_magick.tif"))
    run(IM, path("png", "grey16.png"), "-depth", "12", "-compress", "None", out("grey12_magick.tif"))
    # fax2tiff takes raw group 3 rows, whose runs of 0 bits are white: those of a one-strip
    # group 3 file by tiffcp of the fax stored inverted (Pillow's files are BlackIsZero).
    inverted = Image.new("1", (2700, 16))
    inverted.putdata([255 - fax_pixel(x, y) for y in range(16) for x in range(2700)])
    inverted.save(tmp("wide_inverted.tif"))
    run("tiffcp", "-c", "g3:1d", "-r", "16", tmp("wide_inverted.tif"), tmp("wide_g3.tif"))
    g3 = bytearray(open(tmp("wide_g3.tif"), "rb").read())
    ifd = struct.unpack("<I", g3[4:8])[0]
    at = {}
    for i in range(struct.unpack("<H", g3[ifd:ifd + 2])[0]):
        tag, _, _, value = struct.unpack("<HHII", g3[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        at[tag] = value
    open(tmp("wide.g3"), "wb").write(g3[at[273]:at[273] + at[279]])
    run("fax2tiff", "-M", "-X", "2700", "-8", "-o", out("wide_fax2tiff_g4.tif"), tmp("wide.g3"))


def make_metadata():
    """EXIF and GPS directories, XMP, IPTC and an ICC profile in a file that Pillow wrote."""
    from PIL import TiffImagePlugin
    rational = TiffImagePlugin.IFDRational
    info = TiffImagePlugin.ImageFileDirectory_v2()
    info[271] = "Morrowfen"                                                  # Make
    info[272] = "Fixture 1"                                                  # Model
    info[34665] = {33434: rational(1, 250), 34855: 400, 36867: "2024:05:06 07:08:09"}
    info[34853] = {1: "N", 2: (rational(52), rational(30), rational(0)), 3: "W",
                   4: (rational(1), rational(15), rational(0))}
    info[700] = b"<x:xmpmeta>fixture</x:xmpmeta>"
    info[33723] = b"\x1c\x02\x05\x00\x07Fixture\x1c\x02\x78\x00\x05Notes\0\0"
    info[34675] = open(path("jpeg", "icc_srgb.icc"), "rb").read()
    rgb_image().save(out("metadata_pillow.tif"), tiffinfo=info)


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

    make_reader_fixtures()


def make_tiffcrop():
    """A region and a quarter turn of the 40 x 35 pattern by tiffcrop."""
    rgb_image(40, 35).save(tmp("rgb40.tif"))
    run("tiffcrop", "-U", "px", "-z", "5,3,30,20", "-c", "zip", tmp("rgb40.tif"),
        out("rgb40_tiffcrop_region_zip.tif"))
    run("tiffcrop", "-R", "90", "-c", "lzw", tmp("rgb40.tif"), out("rgb40_tiffcrop_rot90_lzw.tif"))


def make_reader_fixtures():
    os.makedirs(TMP, exist_ok=True)
    make_tiffcrop()
    make_ycbcr()
    make_jpeg()
    make_layouts()
    make_metadata()
    make_bad()


if __name__ == "__main__":
    make_reader_fixtures() if sys.argv[1:] == ["reader"] else main()
