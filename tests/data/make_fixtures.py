#!/usr/bin/python3
"""Makes the image fixtures of tests/data with other programs (Pillow, ImageMagick, netpbm,
libjpeg-turbo's cjpeg). Run by hand when a fixture is added; the tests never run it.

Every lossless fixture shows the same pattern, which the tests recompute:
  red   = (19 x + 7 y) mod 256
  green = (5 x + 31 y) mod 256
  blue  = ((11 x) xor (13 y)) mod 256
on 13 x 7 pixels (odd width, so rows need padding)."""

import io, os, struct, subprocess, sys, zlib
from PIL import Image, PngImagePlugin, ImageCms

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 13, 7
IM = "/usr/bin/convert"


def pattern(x, y):
    return ((19 * x + 7 * y) % 256, (5 * x + 31 * y) % 256, ((11 * x) ^ (13 * y)) % 256)


def rgb_image(w=W, h=H):
    im = Image.new("RGB", (w, h))
    im.putdata([pattern(x, y) for y in range(h) for x in range(w)])
    return im


def path(fmt, name):
    return os.path.join(HERE, fmt, name)


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, check=True, capture_output=True).stdout


def ppm_bytes(im):
    buf = io.BytesIO()
    im.save(buf, "PPM")
    return buf.getvalue()


def photo():
    """A 64 x 48 smooth picture for the lossy JPEG fixtures."""
    im = Image.new("RGB", (64, 48))
    im.putdata([(x * 4, y * 5, 128 + (x - y)) for y in range(48) for x in range(64)])
    return im


def make_png():
    rgb = rgb_image()
    rgb.save(path("png", "rgb8.png"))
    rgba = rgb.copy()
    rgba.putalpha(Image.frombytes("L", (W, H), bytes((x * 20) % 256 for y in range(H) for x in range(W))))
    rgba.save(path("png", "rgba8.png"))
    grey = Image.frombytes("L", (W, H), bytes(pattern(x, y)[0] for y in range(H) for x in range(W)))
    grey.save(path("png", "grey8.png"))
    la = grey.copy().convert("LA")
    la.putalpha(Image.frombytes("L", (W, H), bytes((255 - 9 * x) % 256 for y in range(H) for x in range(W))))
    la.save(path("png", "greyalpha8.png"))
    bits = Image.new("1", (W, H))
    bits.putdata([255 if (x + y) % 3 == 0 else 0 for y in range(H) for x in range(W)])
    bits.save(path("png", "grey1.png"))
    # Grey with 2 and 4 bits: netpbm picks the depth from the PGM's maxval.
    for depth in (2, 4):
        maxval = (1 << depth) - 1
        pgm = b"P5 %d %d %d\n" % (W, H, maxval) + bytes((x + 2 * y) % (maxval + 1) for y in range(H) for x in range(W))
        open(path("png", "grey%d.png" % depth), "wb").write(run("pnmtopng", stdin=pgm))
    # 16-bit grey and RGB through ImageMagick.
    open(path("png", "grey16.png"), "wb").write(run(IM, "pgm:-", "-depth", "16", "png:-",
                                                   stdin=b"P5 %d %d 65535\n" % (W, H) + b"".join(
                                                       struct.pack(">H", (x * 5000 + y * 300) % 65536)
                                                       for y in range(H) for x in range(W))))
    open(path("png", "rgb16.png"), "wb").write(run(IM, "ppm:-", "-depth", "16", "png48:-",
                                                  stdin=b"P6 %d %d 65535\n" % (W, H) + b"".join(
                                                      struct.pack(">HHH", *(c * 257 + (x & 1) for c in pattern(x, y)))
                                                      for y in range(H) for x in range(W))))
    # Palettes of 1, 4 and 8 bits.
    pal = [(200, 30, 40), (20, 90, 220)] + [(i * 15, 255 - i * 15, i * 7) for i in range(14)]
    for bits_, n in ((1, 2), (4, 16), (8, 16)):
        im = Image.new("P", (W, H))
        flat = [c for rgbv in pal[:n] for c in rgbv]
        im.putpalette(flat + [0] * (768 - len(flat)))
        im.putdata([(x + y) % n for y in range(H) for x in range(W)])
        im.save(path("png", "palette%d.png" % bits_), bits=bits_)
    im = Image.open(path("png", "palette8.png"))
    im.save(path("png", "palette8_trns.png"), transparency=bytes([0, 128] + [255] * 14))
    rgb.save(path("png", "rgb8_trns.png"), transparency=pattern(3, 2))
    # Interlaced (Adam7) through ImageMagick.
    open(path("png", "interlaced.png"), "wb").write(run(IM, "png:" + path("png", "rgb8.png"), "-interlace", "PNG", "png24:-"))
    open(path("png", "interlaced_rgba.png"), "wb").write(run(IM, "png:" + path("png", "rgba8.png"), "-interlace", "PNG", "png32:-"))
    # Texts, a resolution of 72 dots per inch and a background chunk.
    info = PngImagePlugin.PngInfo()
    info.add_text("Title", "Inkvale fixture")
    info.add_text("Comment", "compressed text", zip=True)
    rgb.save(path("png", "text_phys72.png"), pnginfo=info, dpi=(72, 72))
    open(path("png", "bkgd.png"), "wb").write(run("pnmtopng", "-background", "rgb:10/20/30", stdin=ppm_bytes(rgb)))


def make_png_multiline_text():
    """A text chunk whose value spans lines, as an XMP packet or a long description does."""
    info = PngImagePlugin.PngInfo()
    info.add_text("Description", "line one\nline two\tand a tab")
    rgb_image().save(path("png", "text_multiline.png"), pnginfo=info)


def band_ramp_alpha(x):
    """Alpha of the transparency fixtures' columns: 0 over x < 4, a ramp 31, 63, ..., 255 over
    4 <= x < 12, opaque from x = 12."""
    return 0 if x < 4 else min(255, (x - 3) * 32 - 1)


def make_transparency():
    # A red photo with a transparent band and a soft ramp of alpha, 16 x 6.
    photo_ = Image.new("RGBA", (16, 6))
    photo_.putdata([(255, 0, 0, band_ramp_alpha(x)) for y in range(6) for x in range(16)])
    photo_.save(path("png", "rgba_band_ramp.png"))
    # White masks whose left half is transparent, at 16 x 6 and at twice that size.
    for w, h in ((16, 6), (32, 12)):
        mask = Image.new("RGBA", (w, h))
        mask.putdata([(255, 255, 255, 0 if x < w // 2 else 255) for y in range(h) for x in range(w)])
        mask.save(path("png", "mask_rgba_%dx%d.png" % (w, h)))
    # An alpha channel that is opaque everywhere.
    opaque = rgb_image().convert("RGBA")
    opaque.save(path("png", "rgba8_opaque.png"))


def make_jpeg():
    p = photo()
    ppm = ppm_bytes(p)
    open(path("jpeg", "baseline_q90.jpg"), "wb").write(run("cjpeg", "-quality", "90", stdin=ppm))
    open(path("jpeg", "progressive.jpg"), "wb").write(run("cjpeg", "-progressive", stdin=ppm))
    open(path("jpeg", "grey.jpg"), "wb").write(run("cjpeg", "-grayscale", stdin=ppm))
    open(path("jpeg", "rgb.jpg"), "wb").write(run("cjpeg", "-rgb", "-quality", "95", stdin=ppm))
    open(path("jpeg", "arithmetic.jpg"), "wb").write(run("cjpeg", "-arithmetic", stdin=ppm))
    # Flat red in CMYK: Pillow stores plain CMYK (Adobe transform 0), ImageMagick YCCK
    # (transform 2); both with inverted inks.
    Image.new("CMYK", (16, 16), (0, 255, 255, 0)).save(path("jpeg", "cmyk_red.jpg"), quality=95)
    red = Image.new("RGB", (16, 16), (255, 0, 0))
    open(path("jpeg", "ycck_red.jpg"), "wb").write(run(IM, "ppm:-", "-colorspace", "CMYK", "-quality", "95", "jpg:-",
                                                      stdin=ppm_bytes(red)))
    # Resolutions: 118 dots per centimetre, 72 dots per inch.
    open(path("jpeg", "density_dpcm118.jpg"), "wb").write(run(IM, "ppm:-", "-units", "PixelsPerCentimeter", "-density", "118", "jpg:-", stdin=ppm))
    open(path("jpeg", "density_dpi72.jpg"), "wb").write(run(IM, "ppm:-", "-units", "PixelsPerInch", "-density", "72", "jpg:-", stdin=ppm))
    # JFIF 1:1 without unit, EXIF resolution 180 and orientation 6 (Pillow).
    exif = Image.Exif()
    exif[282] = 180.0
    exif[283] = 180.0
    exif[296] = 2
    exif[274] = 6
    exif[271] = "Inkvale Camera"
    exif[272] = "Fixture 1"
    p.save(path("jpeg", "exif_orient6_res180.jpg"), exif=exif.tobytes(), quality=90)
    # An embedded sRGB profile.
    srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    p.save(path("jpeg", "icc_srgb.jpg"), icc_profile=srgb, quality=90)
    open(path("jpeg", "icc_srgb.icc"), "wb").write(srgb)
    # A PNG stored under a JPEG name.
    rgb_image().save(path("jpeg", "png_named.jpg"), "PNG")
    make_orientations()
    # Cut inside the scan: decodes with padded rows and a warning.
    open(path("jpeg", "cut_in_scan.jpg"), "wb").write(open(path("jpeg", "rgb.jpg"), "rb").read()[:800])


# The upright picture of the orientation fixtures: 3 x 2 blocks of 8 x 8 pixels, each one colour.
ORIENT_BLOCKS = [[(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(255, 255, 0), (0, 255, 255), (255, 0, 255)]]


def make_orientations():
    """orient_1.jpg .. orient_8.jpg store the same upright picture under each EXIF orientation:
    the stored pixels are the upright picture turned back by the orientation's inverse, checked
    against Pillow's own exif_transpose."""
    from PIL import ImageOps
    upright = Image.new("RGB", (24, 16))
    for r, row in enumerate(ORIENT_BLOCKS):
        for c, colour in enumerate(row):
            upright.paste(colour, (c * 8, r * 8, c * 8 + 8, r * 8 + 8))
    T = Image.Transpose
    inverse = {1: None, 2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM, 5: T.TRANSPOSE,
               6: T.ROTATE_90, 7: T.TRANSVERSE, 8: T.ROTATE_270}
    for o, inv in inverse.items():
        stored = upright if inv is None else upright.transpose(inv)
        exif = Image.Exif()
        exif[274] = o
        name = path("jpeg", "orient_%d.jpg" % o)
        stored.save(name, exif=exif.tobytes(), quality=95, subsampling=0)
        shown = ImageOps.exif_transpose(Image.open(name)).convert("RGB")
        assert shown.size == (24, 16), (o, shown.size)
        for r, row in enumerate(ORIENT_BLOCKS):
            for c, colour in enumerate(row):
                got = shown.getpixel((c * 8 + 4, r * 8 + 4))
                assert all(abs(a - b) <= 8 for a, b in zip(got, colour)), (o, r, c, got)


def make_bmp():
    rgb = rgb_image()
    ppm = ppm_bytes(rgb)
    rgb.save(path("bmp", "rgb24.bmp"))                                   # Pillow, 40-byte header
    rgba = Image.open(path("png", "rgba8.png"))
    rgba.save(path("bmp", "bgra32.bmp"))                                 # Pillow, 32 bits
    open(path("bmp", "os2_core24.bmp"), "wb").write(run(IM, "ppm:-", "bmp2:-", stdin=ppm))
    open(path("bmp", "v5_rgb24.bmp"), "wb").write(run(IM, "ppm:-", "-type", "TrueColor", "bmp:-", stdin=ppm))
    pal_png = path("png", "palette8.png")
    Image.open(pal_png).save(path("bmp", "pal8.bmp"))                    # Pillow, 40 bytes
    open(path("bmp", "v5_pal8.bmp"), "wb").write(run(IM, "png:" + pal_png, "-type", "Palette", "-compress", "None", "bmp:-"))
    open(path("bmp", "v5_pal8_rle.bmp"), "wb").write(run(IM, "png:" + pal_png, "-type", "Palette", "bmp:-"))
    open(path("bmp", "rle8.bmp"), "wb").write(run(IM, "png:" + pal_png, "-type", "Palette", "-compress", "RLE", "bmp3:-"))
    open(path("bmp", "pal4.bmp"), "wb").write(run("ppmtobmp", "-bpp", "4", stdin=ppm_bytes(Image.open(path("png", "palette4.png")).convert("RGB"))))
    open(path("bmp", "os2_pal4.bmp"), "wb").write(run("ppmtobmp", "-os2", "-bpp", "4", stdin=ppm_bytes(Image.open(path("png", "palette4.png")).convert("RGB"))))
    bits = Image.open(path("png", "grey1.png"))
    bits.save(path("bmp", "mono1.bmp"))
    open(path("bmp", "mono1_whiteblack.bmp"), "wb").write(mono_white_black(path("bmp", "mono1.bmp")))
    open(path("bmp", "v5_rgb565.bmp"), "wb").write(run(IM, "ppm:-", "-define", "bmp:subtype=RGB565", "bmp:-", stdin=ppm))
    open(path("bmp", "v4_rgb565.bmp"), "wb").write(to_v4(path("bmp", "v5_rgb565.bmp")))
    open(path("bmp", "topdown24.bmp"), "wb").write(top_down(path("bmp", "rgb24.bmp")))
    # ImageMagick marks this file as bit fields but stores no masks after the header.
    open(path("bmp", "rgb555_masks_missing.bmp"), "wb").write(run(IM, "ppm:-", "-define", "bmp:subtype=RGB555", "bmp3:-", stdin=ppm))
    open(path("bmp", "v5_argb32.bmp"), "wb").write(run(IM, "png:" + path("png", "rgba8.png"), "bmp:-"))
    dpi = rgb.copy()
    dpi.save(path("bmp", "dpi72.bmp"), dpi=(72, 72))


def to_v4(src):
    """The same file with a 108-byte (V4) header: the V5 header without its last 16 bytes."""
    d = bytearray(open(src, "rb").read())
    assert struct.unpack_from("<I", d, 14)[0] == 124
    del d[14 + 108:14 + 124]
    struct.pack_into("<I", d, 14, 108)
    struct.pack_into("<I", d, 2, len(d))
    struct.pack_into("<I", d, 10, struct.unpack_from("<I", d, 10)[0] - 16)
    return bytes(d)


def top_down(src):
    """The same 24-bit picture stored top row first, with a negative height."""
    d = bytearray(open(src, "rb").read())
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    row = (w * 3 + 3) // 4 * 4
    rows = [bytes(d[off + i * row:off + (i + 1) * row]) for i in range(h)]
    d[off:off + row * h] = b"".join(reversed(rows))
    struct.pack_into("<i", d, 22, -h)
    return bytes(d)


def mono_white_black(src):
    """The same 1-bit picture with the palette white, black and every bit inverted."""
    data = bytearray(open(src, "rb").read())
    off = struct.unpack_from("<I", data, 10)[0]
    hsize = struct.unpack_from("<I", data, 14)[0]
    pal = 14 + hsize
    assert data[pal:pal + 3] == b"\x00\x00\x00" and data[pal + 4:pal + 7] == b"\xff\xff\xff", data[pal:pal + 8]
    data[pal:pal + 8] = b"\xff\xff\xff\x00\x00\x00\x00\x00"
    for i in range(off, len(data)):
        data[i] ^= 0xFF
    return bytes(data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def make_bad():
    """Hostile files, each named after its fault. Every reader must refuse them cleanly."""
    good_bmp = open(path("bmp", "rgb24.bmp"), "rb").read()
    def bmp_with(**fields):
        d = bytearray(good_bmp)
        offsets = {"width": (18, "<i"), "height": (22, "<i"), "bits": (28, "<H"), "compression": (30, "<I"),
                   "clr_used": (46, "<I"), "off_bits": (10, "<I"), "header_size": (14, "<I")}
        for k, v in fields.items():
            off, fmt = offsets[k]
            struct.pack_into(fmt, d, off, v)
        return bytes(d)
    bad = lambda fmt, name, data: open(path(fmt, "bad/" + name), "wb").write(data)
    bad("bmp", "huge_dimensions.bmp", bmp_with(width=1 << 30, height=1 << 30))
    bad("bmp", "dimensions_past_the_data.bmp", bmp_with(width=5000, height=5000))
    bad("bmp", "negative_width.bmp", bmp_with(width=-13))
    bad("bmp", "most_negative_height.bmp", bmp_with(height=-2**31))
    bad("bmp", "pixel_offset_past_end.bmp", bmp_with(off_bits=0x7FFFFFF0))
    bad("bmp", "header_size_huge.bmp", bmp_with(header_size=0xFFFFFFFF))
    bad("bmp", "palette_past_the_file.bmp", bmp_with(bits=8, clr_used=256))
    bad("bmp", "rle_on_24_bits_jpeg.bmp", bmp_with(compression=4))
    rle = open(path("bmp", "rle8.bmp"), "rb").read()
    d = bytearray(rle)
    struct.pack_into("<ii", d, 18, 30000, 30000)   # RLE: dimensions the pixel cap refuses
    bad("bmp", "rle_beyond_pixel_cap.bmp", bytes(d))
    bad("bmp", "signature_only.bmp", b"BM")

    sig = b"\x89PNG\r\n\x1a\n"
    ihdr = lambda w, h, depth=8, ctype=2: png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 0))
    idat = png_chunk(b"IDAT", zlib.compress(b"\x00" * 64))
    iend = png_chunk(b"IEND", b"")
    bad("png", "huge_dimensions_tiny_data.png", sig + ihdr(100000, 100000) + idat + iend)
    bad("png", "dimensions_past_the_cap.png", sig + ihdr(0x7FFFFFFF, 0x7FFFFFFF) + idat + iend)
    bad("png", "zero_width.png", sig + ihdr(0, 10) + idat + iend)
    bad("png", "bad_depth_for_colour_type.png", sig + ihdr(4, 4, 4, 2) + idat + iend)
    good = bytearray(open(path("png", "rgb8.png"), "rb").read())
    good[40] ^= 0xFF
    bad("png", "damaged_image_data.png", bytes(good))
    bad("png", "no_image_data.png", sig + ihdr(4, 4) + iend)
    bad("png", "signature_only.png", sig)

    jpg = open(path("jpeg", "baseline_q90.jpg"), "rb").read()
    sof = jpg.find(b"\xff\xc0")
    d = bytearray(jpg)
    struct.pack_into(">HH", d, sof + 5, 65000, 65000)
    bad("jpeg", "huge_dimensions.jpg", bytes(d))
    d = bytearray(jpg)
    struct.pack_into(">HH", d, sof + 5, 15000, 15000)   # within the pixel cap, not within the bytes
    bad("jpeg", "dimensions_past_the_data.jpg", bytes(d))
    d = bytearray(jpg)
    struct.pack_into(">HH", d, sof + 5, 0, 0)
    bad("jpeg", "zero_dimensions.jpg", bytes(d))
    bad("jpeg", "header_cut_short.jpg", jpg[:sof + 6])
    bad("jpeg", "soi_only.jpg", b"\xff\xd8\xff")
    d = bytearray(jpg)
    dht = jpg.find(b"\xff\xc4")
    d[dht + 4:dht + 40] = b"\xff" * 36
    bad("jpeg", "corrupt_huffman_table.jpg", bytes(d))


def make_app():
    """The window's photo: 800 x 600 pixels at 96 dots per inch, a sky-to-sea gradient with
    a band of horizon, so the stylized layers have something to work on."""
    os.makedirs(path("app", ""), exist_ok=True)
    run(IM, "-size", "800x400", "gradient:#9cc8f0-#e8f2fa", "-size", "800x200", "gradient:#1c5a8c-#0a2a48",
        "-append", "+repage", "-fill", "#f4d060", "-draw", "circle 560,300 600,300", "-units", "PixelsPerInch",
        "-density", "96", "PNG24:" + path("app", "sea.png"))


if __name__ == "__main__":
    make_app()
    make_png()
    make_png_multiline_text()
    make_transparency()
    make_jpeg()
    make_bmp()
    make_bad()
    print("fixtures written")
