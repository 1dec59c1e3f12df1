#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher module.

Modules depend one way: core <- ops <- layers <- io <- styler <- clipboard <- cli / app.
Every module exports the same src/ include root, so a lower module could include a
header-only file of a higher one and still build; this check catches it. It also keeps the
codec library (src/io/<format>/, src/io/common/, the format table and parameter record) apart
from the dispatch, so that it links with the image core alone, and Qt inside src/app/.

usage: check-includes.py [SOURCE_ROOT]   (default: src/ next to this script's folder)
"""
import pathlib
import re
import sys

RANK = {"core": 0, "ops": 1, "layers": 2, "io": 3, "styler": 4, "clipboard": 5, "cli": 6, "app": 6}
# Headers of the dispatch, which the codec library must not reach.
DISPATCH_HEADERS = {"io/ImageIO.h", "io/IOErrors.h"}
# Files of src/io/ itself that belong to the codec library (by name without extension).
CODEC_LIBRARY_FILES = {"CodecStatus", "Codecs", "FormatRegistry", "IOParams", "ImageLimits", "MarkerList"}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT = re.compile(r"^\s*#\s*include\s*<Q[A-Za-z]*[/>]")


def problems(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c") or not path.is_file():
            continue
        parts = path.relative_to(root).parts
        module = parts[0]
        if module not in RANK:
            continue
        codec_folder = module == "io" and (len(parts) > 2 or path.stem in CODEC_LIBRARY_FILES)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            where = f"{path}:{number}"
            if QT.match(line) and module != "app":
                yield f"{where}: Qt outside src/app: {line.strip()}"
            m = QUOTED.match(line)
            if not m or "/" not in m.group(1):
                continue
            target = m.group(1).split("/")[0]
            if target not in RANK or target == module:
                if codec_folder and m.group(1) in DISPATCH_HEADERS:
                    yield f"{where}: a codec folder includes the dispatch: {m.group(1)}"
                continue
            if RANK[target] >= RANK[module]:
                yield f"{where}: {module} includes {m.group(1)} of a module that is not below it"
            elif codec_folder and target != "core":
                yield f"{where}: a codec folder includes {m.group(1)}; codecs use only core and io"


def main():
    here = pathlib.Path(__file__).resolve().parent
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "src"
    found = list(problems(root))
    for p in found:
        print(p, file=sys.stderr)
    if found:
        print(f"{len(found)} include(s) against the module order "
              "core <- ops <- layers <- io <- styler <- clipboard <- cli/app", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
