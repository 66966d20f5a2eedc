#!/usr/bin/python3
"""render.py - an Enhanced Metafile to SVG (or PNG, PDF) with the emffilter package.

    python3 render.py picture.emf picture.svg [svg|png|pdf]

A damaged file still gives the picture drawn before the damage, and an
error line naming the record (exit status 4).
"""
import sys

import emffilter


def main():
    if len(sys.argv) < 3:
        print("usage: render.py IN.emf OUT [svg|png|pdf]", file=sys.stderr)
        return 1
    source, target = sys.argv[1], sys.argv[2]
    fmt = sys.argv[3] if len(sys.argv) > 3 else "svg"
    status = 0
    try:
        header = emffilter.info(source)
        print("%s: %d records, frame %s" % (source, header["records"], header["frame"]))
        picture = emffilter.render(source, format=fmt, dpi=150)
    except emffilter.AbortedError as e:
        print("%s: %s" % (source, e), file=sys.stderr)
        picture, status = e.output, 4  # what was drawn before the damaged record
    except emffilter.EmfError as e:
        print("%s: %s" % (source, e), file=sys.stderr)
        return 2
    with open(target, "wb") as f:
        f.write(picture)
    return status


if __name__ == "__main__":
    sys.exit(main())
