#!/usr/bin/python3
"""Makes the Photoshop fixtures of tests/data/psd with ImageMagick from the PNG fixtures (the
13 x 7 pattern and its variants) and from solid colours for the layered files. Run by hand."""

import os, struct, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import IM, path, run  # noqa: E402


def png(name):
    return path("png", name)


def out(name):
    return path("psd", name)


def main():
    run(IM, png("rgb8.png"), out("rgb.psd"))
    run(IM, png("grey8.png"), out("grey.psd"))
    run(IM, png("rgb16.png"), "-depth", "16", out("rgb16.psd"))
    run(IM, png("rgb8.png"), "-colorspace", "CMYK", out("cmyk.psd"))
    run(IM, png("grey1.png"), "-monochrome", "-depth", "1", out("bitmap.psd"))
    run(IM, png("rgba8.png"), out("rgba.psd"))
    run(IM, png("palette8.png"), "-type", "palette", out("indexed.psd"))
    canvas = ["-size", "30x30", "xc:rgb(250,240,230)", "-alpha", "set"]
    layer1 = ["(", "-size", "6x4", "xc:rgba(200,30,40,0.5)", "-repage", "+10+20", ")"]
    more = ["(", "-size", "5x5", "xc:rgb(0,128,255)", "-repage", "+2+3", ")",
            "(", "-size", "8x2", "xc:rgba(10,20,30,0.25)", "-repage", "+20+1", ")"]
    tail = ["-depth", "8", "-type", "TrueColorAlpha"]
    run(IM, *canvas, *layer1, *tail, out("layer1.psd"))
    run(IM, *canvas, *layer1, *more, *tail, out("layers3.psd"))
    # Several layers over the pattern, in the modes and depths a layered file comes in: the
    # first image is the merged one, the others the layers (labels become layer names).
    run(IM, png("rgb8.png"), "-alpha", "set", "(", "-label", "Sky", png("rgb8.png"), "-alpha", "set", ")",
        "(", "-label", "Red box", "-size", "4x3", "xc:rgba(255,0,0,0.5)", "-repage", "+5+2", ")",
        "-depth", "8", out("layers_named.psd"))
    run(IM, png("rgb16.png"), "(", png("rgb16.png"), ")", "(", "-size", "3x3", "xc:rgb(0,65535,0)",
        "-repage", "+2+1", ")", "-depth", "16", out("layers16.psd"))
    run(IM, png("grey8.png"), "-alpha", "set", "(", png("grey8.png"), "-alpha", "set", ")",
        "(", "-size", "5x2", "xc:gray20", "-alpha", "set", "-repage", "+6+4", ")", "-colorspace", "Gray",
        out("layers_grey.psd"))


def make_bad():
    """Hostile variants of layer1.psd, each named after its fault."""
    data = open(out("layer1.psd"), "rb").read()
    open(path("psd/bad", "truncated_layer.psd"), "wb").write(data[:200])
    colour = 26 + 4 + struct.unpack(">I", data[26:30])[0]
    layers = colour + 4 + struct.unpack(">I", data[colour:colour + 4])[0]
    record = layers + 4 + 4 + 2  # section length, layer info length, layer count
    first_length = record + 16 + 2 + 2  # rectangle, channel count, first channel id
    spoilt = bytearray(data)
    spoilt[first_length:first_length + 4] = struct.pack(">I", 0x7FFFFFF0)
    open(path("psd/bad", "layer_channel_past_section.psd"), "wb").write(spoilt)


if __name__ == "__main__":
    main()
    make_bad()
