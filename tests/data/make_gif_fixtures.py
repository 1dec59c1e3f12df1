#!/usr/bin/python3
"""Makes the GIF fixtures of tests/data/gif (and the LZW strips of tests/data/lzw) with other
programs: Pillow, ImageMagick (convert), giflib's gifbuild, netpbm's pamtogif and libtiff's
tiffcp. Run by hand when a fixture is added; the tests never run it.

Pictures (the tests recompute them):
  pattern     the 13 x 7 pattern of make_fixtures.py (91 colours)
  wheel(x, y) index (7x + 13y) mod 251 into the table wheel_colour(i) = (i, 255 - i, 37i mod 256)
  noise(k)    byte k of the generator s = (s * 1103515245 + 12345) mod 2^31, s0 = 1, byte
              (s >> 16) & 0xFF, taken modulo a table size
The hostile files in gif/bad are written byte by byte with a small LZW coder of this script,
each named after its fault."""

import io, os, struct, subprocess, sys
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
IM = "/usr/bin/convert"
W, H = 13, 7


def pattern(x, y):
    return ((19 * x + 7 * y) % 256, (5 * x + 31 * y) % 256, ((11 * x) ^ (13 * y)) % 256)


def wheel_colour(i):
    return (i, 255 - i, (37 * i) % 256)


def wheel_index(x, y):
    return (7 * x + 13 * y) % 251


def noise(n, modulo):
    s, out = 1, []
    for _ in range(n):
        s = (s * 1103515245 + 12345) % 2**31
        out.append(((s >> 16) & 0xFF) % modulo)
    return out


def path(name):
    return os.path.join(HERE, "gif", name)


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, check=True, capture_output=True).stdout


def write(name, data):
    open(path(name), "wb").write(data)


def ppm(w, h, colour):
    return b"P6 %d %d 255\n" % (w, h) + bytes(c for y in range(h) for x in range(w) for c in colour(x, y))


def palette_image(w, h, colours, index):
    im = Image.new("P", (w, h))
    flat = [c for rgb in colours for c in rgb]
    im.putpalette(flat + [0] * (768 - len(flat)))
    im.putdata([index(x, y) for y in range(h) for x in range(w)])
    return im


def gifbuild(text):
    return run("gifbuild", stdin=text.encode())


def ascii_raster(w, h, key):
    return "".join("".join(key(x, y) for x in range(w)) + "\n" for y in range(h))


def make_good():
    # Pillow: the pattern as an 8-bit palette picture, not interlaced (Pillow interlaces
    # only pictures of 16 rows or more).
    colours = sorted({pattern(x, y) for y in range(H) for x in range(W)})
    pal = palette_image(W, H, colours, lambda x, y: colours.index(pattern(x, y)))
    pal.save(path("pattern_pillow.gif"), optimize=False)
    # Pillow: noise over 256 colours, 160 x 120: the LZW table fills several times (Pillow
    # writes a clear code each time).
    nw, nh = 160, 120
    idx = noise(nw * nh, 256)
    im = palette_image(nw, nh, [wheel_colour(i) for i in range(256)], lambda x, y: idx[y * nw + x])
    im.save(path("noise_pillow.gif"), optimize=False, interlace=0)
    # Pillow: transparency index 2 of four colours.
    four = [(200, 30, 40), (20, 90, 220), (250, 250, 10), (0, 128, 0)]
    im = palette_image(W, H, four, lambda x, y: (x + y) % 4)
    im.save(path("transparent_pillow.gif"), transparency=2, optimize=False)
    # ImageMagick: the wheel picture, 29 x 37, interlaced.
    write("interlaced_magick.gif", run(IM, "ppm:-", "-interlace", "GIF", "gif:-",
                                       stdin=ppm(29, 37, lambda x, y: wheel_colour(wheel_index(x, y)))))
    # ImageMagick: the pattern as GIF87a.
    write("gif87a_magick.gif", run(IM, "ppm:-", "gif87:-", stdin=ppm(W, H, pattern)))
    # netpbm: 1 bit with the table black, white (white where (x + y) mod 3 = 0).
    pbm = "P1\n%d %d\n" % (W, H) + "\n".join(" ".join("0" if (x + y) % 3 == 0 else "1" for x in range(W))
                                           for y in range(H)) + "\n"
    write("bilevel_blackwhite_netpbm.gif", run("pamtogif", stdin=pbm.encode()))
    # gifbuild: the same picture with the table white, black (index 0 white).
    write("bilevel_whiteblack_gifbuild.gif", gifbuild(
        "screen width %d\nscreen height %d\nscreen colors 2\nscreen background 0\n"
        "screen map\nrgb 255 255 255 is w\nrgb 0 0 0 is k\nend\n"
        "image\nimage bits %d by %d\n%s" % (W, H, W, H, ascii_raster(W, H, lambda x, y: "w" if (x + y) % 3 == 0 else "k"))))
    # gifbuild: a transparent index that no pixel uses.
    write("transparent_unused_gifbuild.gif", gifbuild(
        "screen width 6\nscreen height 4\nscreen colors 4\nscreen background 0\n"
        "screen map\nrgb 255 0 0 is r\nrgb 0 255 0 is g\nrgb 0 0 255 is b\nrgb 9 9 9 is t\nend\n"
        "graphics control\ndisposal mode 0\ndelay 0\ntransparent index 3\nend\n"
        "image\nimage bits 6 by 4\n%s" % ascii_raster(6, 4, lambda x, y: "rgb"[(x + y) % 3])))
    # gifbuild: a global table of red, green and a local table of blue, yellow.
    write("local_table_gifbuild.gif", gifbuild(
        "screen width 5\nscreen height 3\nscreen colors 2\nscreen background 0\n"
        "screen map\nrgb 255 0 0 is r\nrgb 0 255 0 is g\nend\n"
        "image\nimage map\nrgb 0 0 255 is b\nrgb 255 255 0 is y\nend\n"
        "image bits 5 by 3\n%s" % ascii_raster(5, 3, lambda x, y: "by"[(x * y) % 2])))
    # gifbuild: an animation on a 200 x 100 screen (background (10, 20, 30)): a 50 x 50 first
    # image at (10, 10) cleared to the background afterwards, then a 30 x 20 image at
    # (100, 40) whose index 3 is transparent, with a comment between them.
    rgbk = "rgb 255 0 0 is r\nrgb 0 255 0 is g\nrgb 0 0 255 is b\nrgb 10 20 30 is k\nend\n"
    write("animated_offset_gifbuild.gif", gifbuild(
        "screen width 200\nscreen height 100\nscreen colors 4\nscreen background 3\nscreen map\n" + rgbk +
        "graphics control\ndisposal mode 2\ndelay 10\nend\n"
        "image\nimage left 10\nimage top 10\nimage bits 50 by 50\n" +
        ascii_raster(50, 50, lambda x, y: "rgb"[(x + y) % 3]) +
        "comment\nsecond frame follows\nend\n"
        "graphics control\ndisposal mode 1\ndelay 10\ntransparent index 3\nend\n"
        "image\nimage left 100\nimage top 40\nimage bits 30 by 20\n" +
        ascii_raster(30, 20, lambda x, y: "k" if x < 10 else "rgb"[(x * y) % 3])))
    # gifbuild: two images on a 10 x 5 screen, the first 8 x 4 at (6, 2) reaching past its
    # right and bottom edges, the second a dot at (0, 0).
    write("image_past_screen_gifbuild.gif", gifbuild(
        "screen width 10\nscreen height 5\nscreen colors 4\nscreen background 3\nscreen map\n" + rgbk +
        "image\nimage left 6\nimage top 2\nimage bits 8 by 4\n" + ascii_raster(8, 4, lambda x, y: "rgb"[(x + y) % 3]) +
        "image\nimage bits 1 by 1\nb\n"))


# ---- LZW strips ---------------------------------------------------------------------------

def tiff_strip(data):
    """The first strip of a little- or big-endian TIFF file."""
    order = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack_from(order + "I", data, 4)[0]
    count = struct.unpack_from(order + "H", data, ifd)[0]
    tags = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack_from(order + "HHI4s", data, ifd + 2 + 12 * i)
        tags[tag] = struct.unpack_from(order + ("H" if kind == 3 else "I"), value)[0]
    assert tags[259] == 5, "not LZW"
    return data[tags[273]:tags[273] + tags[279]]


def make_lzw():
    """libtiff's LZW (most significant bit first, early change) over 200 x 100 noise bytes
    of 16 values: the table fills and is cleared several times."""
    w, h = 200, 100
    grey = bytes(noise(w * h, 16))
    pgm = b"P5 %d %d 255\n" % (w, h) + grey
    tif = os.path.join(HERE, "lzw", "tmp_in.tif")
    out = os.path.join(HERE, "lzw", "tmp_out.tif")
    open(tif, "wb").write(run(IM, "pgm:-", "-compress", "none", "tiff:-", stdin=pgm))
    run("tiffcp", "-c", "lzw", "-r", str(h), tif, out)
    strip = tiff_strip(open(out, "rb").read())
    os.remove(tif)
    os.remove(out)
    open(os.path.join(HERE, "lzw", "noise16_msb_early.lzw"), "wb").write(strip)


# ---- hostile files ------------------------------------------------------------------------

class BitWriter:
    def __init__(self):
        self.acc, self.n, self.out = 0, 0, bytearray()

    def put(self, code, width):
        self.acc |= code << self.n
        self.n += width
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def gif_file(w, h, image_data, screen=None, table=((0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 0, 255)),
             images=1, extra=b""):
    sw, sh = screen or (w, h)
    bits = max(1, (len(table) - 1).bit_length())
    out = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80 | (bits - 1), 0, 0)
    out += b"".join(bytes(c) for c in table) + b"\x00\x00\x00" * ((1 << bits) - len(table))
    for _ in range(images):
        out += extra + b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + image_data
    return out + b"\x3b"


def codes(m, seq):
    """LZW data from a list of codes (widths tracked as a decoder would, no early change)."""
    bw, width, nxt, first = BitWriter(), m + 1, (1 << m) + 2, True
    for c in seq:
        bw.put(c, width)
        if c == 1 << m:
            width, nxt, first = m + 1, (1 << m) + 2, True
            continue
        if first:
            first = False
            continue
        if nxt < 4096:
            nxt += 1
            if nxt == (1 << width) and width < 12:
                width += 1
    return bw.done()


def deferred_clear_data(m=2):
    """Literal codes on and on after the table is full, with no clear code: legal for some
    decoders, refused by ours."""
    seq = [4] + [i % 4 for i in range(4200)] + [5]
    return bytes([m]) + sub_blocks(codes(m, seq))


def make_bad():
    bad = lambda name, data: open(path("bad/" + name), "wb").write(data)
    two_by_two = lambda m, seq: bytes([m]) + sub_blocks(codes(m, seq))
    bad("signature_only.gif", b"GIF")
    bad("not_a_gif.gif", b"GIX89a" + b"\x00" * 20)
    bad("header_then_nothing.gif", b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0, 0, 0))
    bad("no_image.gif", b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0, 0, 0) + b"\x3b")
    bad("min_code_size_1.gif", gif_file(2, 2, bytes([1]) + sub_blocks(b"\x00\x00")))
    bad("min_code_size_10.gif", gif_file(2, 2, bytes([10]) + sub_blocks(b"\x00\x00")))
    bad("code_above_next_free.gif", gif_file(2, 2, two_by_two(2, [4, 1, 7, 5])))
    bad("full_table_without_clear.gif", gif_file(64, 64, deferred_clear_data()))
    bad("end_after_clear_with_data_left.gif", gif_file(2, 2, bytes([2]) + sub_blocks(codes(2, [4, 5]) + b"\x11\x22\x33")))
    bad("zero_width_image.gif", gif_file(0, 5, two_by_two(2, [4, 1, 5])))
    bad("huge_image_tiny_data.gif", gif_file(65535, 65535, two_by_two(2, [4, 1, 1, 5])))
    bad("image_beyond_its_data.gif", gif_file(4000, 4000, two_by_two(2, [4, 1, 1, 5])))
    bad("huge_screen_two_dots.gif", gif_file(1, 1, two_by_two(2, [4, 1, 5]), screen=(65535, 65535), images=2))
    good = open(path("pattern_pillow.gif"), "rb").read()
    bad("image_data_cut_short.gif", good[:len(good) - 60])  # inside the LZW data, after its first rows
    bad("extension_cut_short.gif", b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0, 0, 0) + b"\x21\xfe\x10abc")


if __name__ == "__main__":
    os.makedirs(path("bad"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "lzw"), exist_ok=True)
    make_good()
    make_lzw()
    make_bad()
    print("GIF fixtures written")
