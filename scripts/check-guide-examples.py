#!/usr/bin/python3
"""The guide's section "Render with the library" shows the example files
as they are: each fenced block there must equal its file in examples/.

    scripts/check-guide-examples.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

BLOCKS = {"c": "render_svg.c", "cpp": "render.cpp", "python": "render.py"}


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    guide = (root / "docs/guide.md").read_text()
    section = re.search(r"^## Render with the library\n(.*?)^## ", guide, re.S | re.M)
    if not section:
        print("docs/guide.md has no section 'Render with the library'", file=sys.stderr)
        return 1
    blocks = dict(re.findall(r"^```(\w+)\n(.*?)^```$", section.group(1), re.S | re.M))
    failed = 0
    for lang, name in BLOCKS.items():
        text = (root / "examples" / name).read_text()
        if blocks.get(lang) != text:
            print("docs/guide.md: the %s block is not examples/%s as it is" % (lang, name),
                  file=sys.stderr)
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
