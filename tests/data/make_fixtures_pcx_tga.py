#!/usr/bin/python3
"""Makes the PCX and Targa fixtures of tests/data/pcx and tests/data/tga with Pillow,
ImageMagick and netpbm, from the PNG fixtures whose content tests/data/README.md describes.
The few variants no installed tool writes (runs crossing lines, 15- and 16-bit colours, 32-bit
colour maps, the mirrored flag, the extension area) are assembled here byte by byte from the
same pictures and were checked against netpbm's and ImageMagick's readers. Run by hand."""

import os, struct, subprocess, sys
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import IM, W, H, path, pattern, ppm_bytes, rgb_image, run  # noqa: E402


def png(name):
    return Image.open(path("png", name))


def fixture_palette(i):
    """The palette of palette4.png and palette8.png as (red, green, blue)."""
    if i == 0:
        return (200, 30, 40)
    if i == 1:
        return (20, 90, 220)
    k = i - 2
    return (k * 15, 255 - k * 15, k * 7)


def write(fmt, name, data):
    open(path(fmt, name), "wb").write(data)


def pam_rgba(im):
    return (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % im.size) + im.tobytes()


# ---- PCX ------------------------------------------------------------------------------------

def pcx_decode_lines(data):
    """The plane lines of a run-length PCX as one byte string (runs never cross lines here)."""
    hdr = data[:128]
    bpl, planes = struct.unpack_from("<H", hdr, 66)[0], hdr[65]
    h = struct.unpack_from("<H", hdr, 10)[0] - struct.unpack_from("<H", hdr, 6)[0] + 1
    need, out, i = bpl * planes * h, bytearray(), 128
    while len(out) < need:
        b = data[i]; i += 1
        if b >= 0xC0:
            out += bytes([data[i]]) * (b & 0x3F); i += 1
        else:
            out.append(b)
    return hdr, bytes(out), data[i:]


def pcx_encode_across_lines(raw):
    """Run-length codes a whole byte string as one stretch, so runs run on over line ends."""
    out, i = bytearray(), 0
    while i < len(raw):
        n = 1
        while i + n < len(raw) and n < 63 and raw[i + n] == raw[i]:
            n += 1
        if n > 1 or raw[i] >= 0xC0:
            out += bytes([0xC0 | n, raw[i]])
        else:
            out.append(raw[i])
        i += n
    return bytes(out)


def runs_picture():
    """13 x 7 grey: 50 and 200 in stretches of 9 pixels in reading order, so they wrap."""
    return Image.frombytes("L", (W, H), bytes(50 if ((y * W + x) // 9) % 2 == 0 else 200
                                              for y in range(H) for x in range(W)))


def make_pcx():
    rgb = rgb_image()
    ppm = ppm_bytes(rgb)
    pal16_ppm = ppm_bytes(png("palette4.png").convert("RGB"))
    rgb.save(path("pcx", "rgb24_pillow.pcx"))
    png("palette8.png").save(path("pcx", "pal8_pillow.pcx"))
    png("grey8.png").save(path("pcx", "grey8_pillow.pcx"))
    png("grey1.png").save(path("pcx", "mono1_pillow.pcx"))
    write("pcx", "rgb24_magick.pcx", run(IM, "ppm:-", "pcx:-", stdin=ppm))
    write("pcx", "pal8_magick.pcx", run(IM, "png:" + path("png", "palette8.png"), "-type", "Palette", "pcx:-"))
    write("pcx", "rgb24_netpbm.pcx", run("ppmtopcx", "-24bit", stdin=ppm))
    write("pcx", "ega4_netpbm.pcx", run("ppmtopcx", stdin=pal16_ppm))
    write("pcx", "packed4_netpbm.pcx", run("ppmtopcx", "-packed", stdin=pal16_ppm))
    write("pcx", "pal8_netpbm.pcx", run("ppmtopcx", "-8bit", stdin=pal16_ppm))
    two = png("palette1.png").convert("RGB")
    write("pcx", "mono1_colours_netpbm.pcx", run("ppmtopcx", stdin=ppm_bytes(two)))
    # Pillow's file with its lines coded as one stretch: runs cross the ends of lines.
    runs_picture().save("/tmp/runs.pcx")
    hdr, raw, palette = pcx_decode_lines(open("/tmp/runs.pcx", "rb").read())
    write("pcx", "runs_across_lines.pcx", hdr + pcx_encode_across_lines(raw) + palette)
    # Pillow's file with a vertical resolution of 0 (and 72 across).
    d = bytearray(open(path("pcx", "rgb24_pillow.pcx"), "rb").read())
    struct.pack_into("<HH", d, 12, 72, 0)
    write("pcx", "dpi72_0.pcx", bytes(d))


def make_bad_pcx():
    good = open(path("pcx", "rgb24_pillow.pcx"), "rb").read()
    pal8 = open(path("pcx", "pal8_pillow.pcx"), "rb").read()

    def patched(src, **fields):
        d = bytearray(src)
        offsets = {"manufacturer": (0, "B"), "encoding": (2, "B"), "bits": (3, "B"), "xmin": (4, "<H"),
                   "xmax": (8, "<H"), "ymax": (10, "<H"), "planes": (65, "B"), "bpl": (66, "<H")}
        for k, v in fields.items():
            off, fmt = offsets[k]
            struct.pack_into(fmt, d, off, v)
        return bytes(d)

    bad = lambda name, data: write("pcx", "bad/" + name, data)
    bad("wrong_manufacturer.pcx", patched(good, manufacturer=11))
    bad("unknown_encoding.pcx", patched(good, encoding=2))
    bad("sixteen_bits_per_pixel.pcx", patched(good, bits=16))
    bad("two_planes_of_8_bits.pcx", patched(good, planes=2))
    bad("bytes_per_line_too_small.pcx", patched(good, bpl=4))
    bad("bytes_per_line_zero.pcx", patched(good, bpl=0))
    bad("xmax_below_xmin.pcx", patched(good, xmin=20, xmax=3))
    bad("huge_dimensions.pcx", patched(good, xmax=65535, ymax=65535, bpl=65535))
    bad("dimensions_past_the_data.pcx", patched(good, xmax=4999, ymax=4999, bpl=5000))
    bad("runs_past_the_data.pcx", good[:128 + (len(good) - 128) // 2])
    bad("run_count_without_value.pcx", good[:128] + b"\xc5")
    bad("palette_past_the_end.pcx", pal8[:128 + 700])
    bad("palette_marker_missing.pcx", pal8[:-769] + b"\x0b" + pal8[-768:])
    bad("header_only.pcx", good[:128])
    bad("shorter_than_header.pcx", good[:60])


# ---- Targa ----------------------------------------------------------------------------------

def tga_header(image_type, width, height, bits, descriptor, cmap=None, id_field=b""):
    first, length, entry_bits = cmap if cmap else (0, 0, 0)
    return struct.pack("<BBBHHBHHHHBB", len(id_field), 1 if cmap else 0, image_type, first, length,
                       entry_bits, 0, 0, width, height, bits, descriptor) + id_field


def tga_pixels(pixels, rle, row_len):
    """Pixels (byte strings) in order; rle=='rows' codes each row apart, 'across' lets runs and
    literal packets cross rows."""
    def encode(pix):
        out, i = bytearray(), 0
        while i < len(pix):
            n = 1
            while i + n < len(pix) and n < 128 and pix[i + n] == pix[i]:
                n += 1
            if n > 1:
                out += bytes([0x80 | (n - 1)]) + pix[i]
                i += n
                continue
            j = i
            while j < len(pix) and j - i < 128 and not (j + 1 < len(pix) and pix[j] == pix[j + 1]):
                j += 1
            out += bytes([j - i - 1]) + b"".join(pix[i:j])
            i = j
        return bytes(out)
    if not rle:
        return b"".join(pixels)
    if rle == "across":
        return encode(pixels)
    return b"".join(encode(pixels[i:i + row_len]) for i in range(0, len(pixels), row_len))


def pattern_bgr(x, y):
    r, g, b = pattern(x, y)
    return bytes((b, g, r))


def extension_area(author, date, job, key_argb_bytes, aspect, gamma):
    ext = bytearray(495)
    struct.pack_into("<H", ext, 0, 495)
    ext[2:2 + len(author)] = author
    struct.pack_into("<6H", ext, 367, *date)   # month, day, year, hour, minute, second
    ext[379:379 + len(job)] = job
    ext[470:474] = key_argb_bytes
    struct.pack_into("<HHHH", ext, 474, *aspect, *gamma)
    return bytes(ext)


def footer(ext_offset):
    return struct.pack("<II", ext_offset, 0) + b"TRUEVISION-XFILE.\x00"


def make_tga():
    rgb = rgb_image()
    ppm = ppm_bytes(rgb)
    rgb.save(path("tga", "rgb24_bottomleft_pillow.tga"))
    rgb.save(path("tga", "rgb24_topleft_pillow.tga"), orientation=1)
    rgb.save(path("tga", "rgb24_rle_pillow.tga"), compression="tga_rle")
    png("rgba8.png").save(path("tga", "rgba32_pillow.tga"))
    png("grey8.png").save(path("tga", "grey8_pillow.tga"))
    png("grey1.png").save(path("tga", "mono1_pillow.tga"))
    png("palette8.png").save(path("tga", "pal8_pillow.tga"))
    png("greyalpha8.png").save(path("tga", "greyalpha16_pillow.tga"))
    clear = rgb.copy()
    clear.putalpha(0)
    clear.save(path("tga", "rgba32_alpha_all_zero_pillow.tga"))
    write("tga", "rgb24_magick.tga", run(IM, "ppm:-", "tga:-", stdin=ppm))
    write("tga", "rgb24_rle_magick.tga", run(IM, "ppm:-", "-compress", "RLE", "tga:-", stdin=ppm))
    write("tga", "pal8_magick.tga", run(IM, "png:" + path("png", "palette8.png"), "-type", "Palette", "tga:-"))
    pal_ppm = ppm_bytes(png("palette8.png").convert("RGB"))
    write("tga", "rgb24_rle_netpbm.tga", run("pamtotga", "-rgb", "-name=pattern", stdin=ppm))
    write("tga", "pal8_cmap24_netpbm.tga", run("pamtotga", "-cmap", "-norle", stdin=pal_ppm))
    write("tga", "pal8_cmap16_rle_netpbm.tga", run("pamtotga", "-cmap16", stdin=pal_ppm))
    write("tga", "grey8_rle_netpbm.tga", run("pamtotga", "-mono", stdin=ppm_bytes(png("grey8.png"))))
    write("tga", "rgba32_rle_netpbm.tga", run("pamtotga", stdin=pam_rgba(png("rgba8.png").convert("RGBA"))))

    # Assembled variants.
    rows_top_first = [[pattern_bgr(x, y) for x in range(W)] for y in range(H)]
    flat = [p for row in rows_top_first for p in row]
    # Bottom-left origin with the mirrored flag: each stored row runs right to left.
    mirrored = [p for row in reversed(rows_top_first) for p in reversed(row)]
    write("tga", "mirrored_bottomleft.tga", tga_header(2, W, H, 24, 0x10) + tga_pixels(mirrored, None, W))
    # Runs and literal packets that cross rows: stretches of 9 equal pixels in reading order.
    runs = [bytes((30, 60, 90)) if ((i // 9) % 2 == 0) else bytes((200, 150, 100)) for i in range(W * H)]
    runs[20] = bytes((1, 2, 3))
    write("tga", "runs_across_rows.tga", tga_header(10, W, H, 24, 0x20) + tga_pixels(runs, "across", W))
    # 16-bit colour, bottom-left, attribute bit set on every other pixel (and 1 attribute bit).
    def rgb555(x, y):
        r, g, b = pattern(x, y)
        return struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | (0x8000 if (x + y) % 2 else 0))
    px16 = [rgb555(x, y) for y in reversed(range(H)) for x in range(W)]
    write("tga", "rgb16_attribute_bit.tga", tga_header(2, W, H, 16, 0x01) + tga_pixels(px16, None, W))
    write("tga", "rgb16_rle_attribute_bit.tga", tga_header(10, W, H, 16, 0x21) +
          tga_pixels([rgb555(x, y) for y in range(H) for x in range(W)], "rows", W))
    # A 15-bit colour map (first index 0) and a 32-bit one with alpha (first index 4).
    pal = [fixture_palette(i) for i in range(16)]
    cmap15 = b"".join(struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)) for r, g, b in pal)
    idx = [bytes(((x + y) % 16,)) for y in range(H) for x in range(W)]
    write("tga", "cmap15.tga", tga_header(1, W, H, 8, 0x20, (0, 16, 15)) + cmap15 + tga_pixels(idx, None, W))
    cmap32 = b"".join(bytes((b, g, r, 16 * i + 15)) for i, (r, g, b) in enumerate(pal))
    idx4 = [bytes(((x + y) % 16 + 4,)) for y in range(H) for x in range(W)]
    write("tga", "cmap32_alpha_first4_rle.tga", tga_header(9, W, H, 8, 0x28, (4, 16, 32)) + cmap32 +
          tga_pixels(idx4, "rows", W))
    # A TGA 2.0 extension area and footer after plain top-first pixels.
    body = tga_header(2, W, H, 24, 0x20, id_field=b"pattern id\x00") + tga_pixels(flat, None, W)
    ext = extension_area(b"Ada Lovelace", (3, 4, 2021, 5, 6, 7), b"the pattern", bytes((0, 0x11, 0x22, 0x33)),
                         (3, 2), (18, 10))
    write("tga", "extension_area.tga", body + ext + footer(len(body)))


def make_bad_tga():
    good = open(path("tga", "rgb24_bottomleft_pillow.tga"), "rb").read()
    rle = open(path("tga", "rgb24_rle_pillow.tga"), "rb").read()
    bad = lambda name, data: write("tga", "bad/" + name, data)

    def patched(src, **fields):
        d = bytearray(src)
        offsets = {"id_len": (0, "B"), "cmap_type": (1, "B"), "type": (2, "B"), "cmap_len": (5, "<H"),
                   "cmap_bits": (7, "B"), "width": (12, "<H"), "height": (14, "<H"), "bits": (16, "B")}
        for k, v in fields.items():
            off, fmt = offsets[k]
            struct.pack_into(fmt, d, off, v)
        return bytes(d)

    bad("unknown_image_type.tga", patched(good, type=32))
    bad("no_image_data_type.tga", patched(good, type=0))
    bad("twelve_bits_per_pixel.tga", patched(good, bits=12))
    bad("huge_dimensions.tga", patched(good, width=65535, height=65535))
    bad("dimensions_past_the_data.tga", patched(good, width=5000, height=5000))
    bad("rle_dimensions_past_the_data.tga", patched(rle, width=15000, height=15000))
    bad("zero_width.tga", patched(good, width=0))
    bad("colour_map_past_the_end.tga", patched(good, cmap_type=1, cmap_len=65535, cmap_bits=24))
    bad("colour_map_entries_of_8_bits.tga", patched(good, cmap_type=1, cmap_len=4, cmap_bits=8))
    bad("id_field_past_the_end.tga", patched(good[:18 + 40], id_len=255))
    bad("rle_data_ends_early.tga", rle[:18 + (len(rle) - 18) // 2])
    bad("rle_packet_without_pixel.tga", rle[:18] + b"\x85")
    bad("rle_one_bit_pixels.tga", patched(open(path("tga", "mono1_pillow.tga"), "rb").read(), type=11))
    bad("mapped_16_bit_indices.tga", patched(open(path("tga", "pal8_pillow.tga"), "rb").read(), bits=16))
    bad("header_only.tga", good[:18])


if __name__ == "__main__":
    make_pcx()
    make_bad_pcx()
    make_tga()
    make_bad_tga()
