#!/usr/bin/env python3
"""Writes docs/output-reference.md from the public headers and the hand-kept
table docs/output-sources.txt, or checks that it is up to date.

    scripts/gen-output-reference.py            write the reference
    scripts/gen-output-reference.py --check    exit 1 when the reference, the
                                               headers and the table disagree

The headers (include/emffilter/) are the one definition of every code and
payload; this script only reads them.  It lays the payload structs out
itself (natural alignment, as the headers' size assertions promise) and, in
check mode, proves that layout against the C compiler by compiling one
static assertion per field offset and struct size.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADERS = "include/emffilter"
SOURCES = "docs/output-sources.txt"
OUTPUT = "docs/output-reference.md"

# ---- reading the headers ----------------------------------------------------


def strip_block_comments(text):
    return re.sub(r"/\*.*?\*/", lambda m: " " * len(m.group(0)), text, flags=re.S)


class Define:
    def __init__(self, name, value, comment, group):
        self.name, self.value, self.comment, self.group = name, value, comment, group


def read_defines(path):
    """#define NAME VALUE /* comment */, with the group comment above them."""
    defines = []
    group = ""
    pending = []  # lines of a comment block not yet closed
    in_comment = False
    for line in open(path, encoding="utf-8"):
        s = line.strip()
        if in_comment:
            pending.append(s.rstrip("*/").strip(" *"))
            if "*/" in s:
                in_comment = False
                group = " ".join(p for p in pending if p)
            continue
        if s.startswith("/*"):
            body = s[2:]
            if "*/" in body:
                group = body.split("*/")[0].strip(" *")
            else:
                in_comment = True
                pending = [body.strip(" *")]
            continue
        m = re.match(r"#define\s+([A-Z][A-Z0-9_]*)\s+(.+?)\s*(?:/\*\s*(.*?)\s*\*/)?\s*$", s)
        if m and "(" not in m.group(1):
            defines.append(Define(m.group(1), m.group(2), m.group(3) or "", group))
        elif not s:
            pass
    return defines


def numeric(value):
    """The integer a define stands for, or None (expressions are not evaluated)."""
    v = value.strip()
    m = re.fullmatch(r"\(?\s*(-?(?:0[xX][0-9a-fA-F]+|\d+))[uUlL]*\s*\)?", v)
    return int(m.group(1), 0) if m else None


PRIMITIVES = {
    "uint8_t": (1, 1), "int8_t": (1, 1), "uint16_t": (2, 2), "int16_t": (2, 2),
    "uint32_t": (4, 4), "int32_t": (4, 4), "PackedRatio": (4, 4),
}


class Field:
    def __init__(self, ctype, name, count, comment):
        self.ctype, self.name, self.count, self.comment = ctype, name, count, comment
        self.offset = 0


class Struct:
    def __init__(self, name, fields, comment):
        self.name, self.fields, self.comment = name, fields, comment
        self.size = 0
        self.align = 1
        self.asserted = None  # the size EMF_STATIC_ASSERT gives


def comment_markdown(body):
    """A block comment as Markdown: its prose joined into one paragraph,
    lines indented deeper than the prose (formulas) kept as code."""
    prose, code = [], []
    out = []
    for raw in body.splitlines():
        line = re.sub(r"^\s*\*?", "", raw.rstrip())
        if line.startswith("   ") and line.strip():
            if prose:
                out.append(" ".join(" ".join(prose).split()))
                prose = []
            code.append(line.strip())
            continue
        if code:
            out.append("```\n" + "\n".join(code) + "\n```")
            code = []
        if line.strip():
            prose.append(line.strip())
    if code:
        out.append("```\n" + "\n".join(code) + "\n```")
    if prose:
        out.append(" ".join(" ".join(prose).split()))
    return "\n\n".join(out)


def read_structs(path):
    text = open(path, encoding="utf-8").read()
    structs = {}
    for m in re.finditer(r"((?:/\*(?:(?!\*/).)*\*/\s*)*)typedef struct (\w+)\s*\{(.*?)\}\s*(\w+);",
                         text, flags=re.S):
        lead, name, body = m.group(1), m.group(2), m.group(3)
        comments = re.findall(r"/\*(.*?)\*/", lead, flags=re.S)
        comment = comment_markdown(comments[-1]) if comments else ""
        fields = []
        for line in body.splitlines():
            cm = re.search(r"/\*\s*(.*?)\s*\*/", line)
            note = cm.group(1) if cm else ""
            code = strip_block_comments(line).strip()
            if not code:
                continue
            fm = re.fullmatch(r"(\w+)\s+(.+);", code)
            if not fm:
                raise SystemExit(f"{path}: cannot read the field '{code}' of {name}")
            for decl in fm.group(2).split(","):
                dm = re.fullmatch(r"\s*(\w+)\s*(?:\[\s*(\w+)\s*\])?\s*", decl)
                if not dm:
                    raise SystemExit(f"{path}: cannot read the field '{decl}' of {name}")
                fields.append(Field(fm.group(1), dm.group(1), dm.group(2), note))
        structs[name] = Struct(name, fields, comment)
    for m in re.finditer(r"EMF_STATIC_ASSERT\(sizeof\((\w+)\)\s*==\s*(\d+)", text):
        if m.group(1) in structs:
            structs[m.group(1)].asserted = int(m.group(2))
    return structs


def lay_out(structs, defines):
    values = {d.name: numeric(d.value) for d in defines}

    def count_of(f):
        if f.count is None:
            return 1
        n = numeric(f.count)
        if n is None:
            n = values.get(f.count)
        if n is None:
            raise SystemExit(f"unknown array length {f.count}")
        return n

    def size_align(ctype):
        if ctype in PRIMITIVES:
            return PRIMITIVES[ctype]
        if ctype in structs:
            s = structs[ctype]
            if s.size == 0:
                place(s)
            return s.size, s.align
        raise SystemExit(f"unknown field type {ctype}")

    def place(s):
        offset, align = 0, 1
        for f in s.fields:
            size, a = size_align(f.ctype)
            offset = (offset + a - 1) // a * a
            f.offset = offset
            f.elements = count_of(f)
            f.size = size * f.elements
            offset += f.size
            align = max(align, a)
        s.align = align
        s.size = (offset + align - 1) // align * align

    for s in structs.values():
        if s.size == 0:
            place(s)


def read_routine_types(path):
    """EMF_HOST_ROUTINES: X(SO_ID, Name, R, (args, EMF_USER), (names)) -> {SOName: (R, args)}."""
    text = strip_block_comments(open(path, encoding="utf-8").read()).replace("\\\n", " ")
    out = {}
    for m in re.finditer(r"\bX\(\s*(SO_\w+)\s*,\s*(\w+)\s*,\s*([\w\s*]+?)\s*,\s*\(([^()]*)\)",
                         text):
        if camel(m.group(1)) != "SO" + m.group(2):
            sys.exit(f"error: EMF_HOST_ROUTINES names {m.group(1)} {m.group(2)}")
        args = " ".join(m.group(4).split())
        args = re.sub(r",?\s*EMF_USER$", "", args)
        out["SO" + m.group(2)] = (m.group(3), args)
    return out


# ---- the hand-kept table ------------------------------------------------------


class Entry:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.sources, self.payloads, self.sizes, self.values, self.notes = [], [], [], [], []
        self.breaks = {"always": [], "sometimes": []}  # SO_SIGNAL_BREAK only


def read_sources(path):
    entries = {}
    current = None
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        s = raw.strip()
        if not s or s.startswith("#"):
            continue
        m = re.fullmatch(r"\[(\w+)\]", s)
        if m:
            if m.group(1) in entries:
                raise SystemExit(f"{path}:{number}: {m.group(1)} is listed twice")
            current = entries[m.group(1)] = Entry(m.group(1), number)
            continue
        m = re.fullmatch(r"([\w-]+)\s*=\s*(.*)", s)
        if not m or current is None:
            raise SystemExit(f"{path}:{number}: expected [NAME] or key = value")
        key, value = m.group(1), m.group(2).strip()
        if key == "from":
            current.sources += value.split()
        elif key == "payload":
            current.payloads.append(value)
        elif key == "size":
            current.sizes += [int(v) for v in value.split()]
        elif key == "values":
            parts = value.split()
            if len(parts) < 2:
                raise SystemExit(f"{path}:{number}: values = FIELD PREFIX_ or NAME...")
            current.values.append((parts[0], parts[1:]))
        elif key == "note":
            current.notes.append(value)
        elif key in ("break-always", "break-sometimes") and current.name == "SO_SIGNAL_BREAK":
            current.breaks[key[6:]] += value.split()
        else:
            raise SystemExit(f"{path}:{number}: unknown key {key}")
    return entries


# ---- checks -----------------------------------------------------------------------


def check_table(entries, defines, structs, routines, entry_points):
    """Everything named in the table exists in the headers, and every host
    routine id, command and attribute of the headers is in the table."""
    errors = []
    names = {d.name for d in defines}
    records = {d.name for d in defines if d.name.startswith("EMR_")}
    wanted = [d.name for d in defines if re.match(r"(SO|GOP|GAT)_", d.name)]
    for w in wanted:
        if w not in entries:
            errors.append(f"{w} is in the headers but not in {SOURCES}")
    for e in entries.values():
        where = f"{SOURCES}:{e.line}: {e.name}"
        if e.name not in wanted:
            errors.append(f"{where}: no such routine id, command or attribute in the headers")
        if not e.sources:
            errors.append(f"{where}: no 'from' list")
        for src in e.sources:
            if src not in records and src not in entry_points:
                errors.append(f"{where}: '{src}' is neither an EMR_ record type nor an entry point")
        if e.name.startswith(("GOP_", "GAT_")) and not e.payloads:
            errors.append(f"{where}: no payload")
        for p in e.payloads:
            kind, struct, _ = parse_payload(p)
            if kind == "struct" and struct not in structs:
                errors.append(f"{where}: no payload struct {struct}")
            if kind == "array":
                base, macro = struct
                if base not in structs:
                    errors.append(f"{where}: no payload struct {base}")
                if macro not in names:
                    errors.append(f"{where}: no macro {macro}")
        if e.sizes:
            full = [structs[parse_payload(p)[1]].size for p in e.payloads
                    if parse_payload(p)[0] == "struct" and parse_payload(p)[1] in structs]
            for s in e.sizes:
                if full and s > max(full):
                    errors.append(f"{where}: size {s} is larger than the payload struct")
        for field, wanted_names in e.values:
            for w in wanted_names:
                if w.endswith("_") and not any(n.startswith(w) for n in names):
                    errors.append(f"{where}: no constant begins with {w}")
                if not w.endswith("_") and w not in names:
                    errors.append(f"{where}: no constant {w} in the headers")
        for kind, listed in e.breaks.items():
            for r in listed:
                if r not in records:
                    errors.append(f"{where}: break-{kind} names '{r}', which is no EMR_ record type")
        if e.name.startswith("SO_") and camel(e.name) not in routines:
            errors.append(f"{where}: no {camel(e.name)} in EMF_HOST_ROUTINES (emffilter.h)")
    for s in structs.values():
        if s.asserted is not None and s.asserted != s.size:
            errors.append(f"{s.name}: laid out as {s.size} bytes, the header asserts {s.asserted}")
    return errors


def probe_layout(structs, cc):
    """Compiles one assertion per struct size and field offset."""
    lines = ["#include <stddef.h>", "#include <emffilter/emffilter.h>"]
    for s in structs.values():
        lines.append(f'_Static_assert(sizeof({s.name}) == {s.size}, "{s.name} size");')
        for f in s.fields:
            lines.append(f'_Static_assert(offsetof({s.name}, {f.name}) == {f.offset}, '
                         f'"{s.name}.{f.name} offset");')
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "layout_probe.c")
        with open(src, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        r = subprocess.run([cc, "-std=c11", "-fsyntax-only", "-I", os.path.join(ROOT, "include"),
                            src], capture_output=True, text=True)
    if r.returncode != 0:
        return ["the compiler lays the payloads out differently from this script:\n" + r.stderr]
    return []


# ---- writing ------------------------------------------------------------------------


def camel(so_name):
    return "SO" + "".join(w.capitalize() for w in so_name[3:].split("_"))


def parse_payload(text):
    if text == "none":
        return "none", None, None
    m = re.fullmatch(r"(\w+)\[(\w+)\]", text)
    if m:
        return "array", (m.group(1), m.group(2)), None
    m = re.fullmatch(r"u32:\s*(.*)", text)
    if m:
        return "u32", None, m.group(1)
    return "struct", text, None


def md(text):
    return text.replace("|", "\\|")


def hexcode(value):
    return f"0x{value:X}" if value is not None else "?"


def literal(define):
    """The value as the header writes it: 0x1C, 461 (suffixes dropped)."""
    v = numeric(define.value)
    if v is None:
        return f"`{md(define.value)}`"
    return hexcode(v) if re.match(r"\(?\s*0[xX]", define.value.strip()) else str(v)


def field_note(note, offset):
    """A field comment without the offset the header repeats in it: "12: 1"
    is the value 1, a bare "12" at offset 12 says nothing more."""
    m = re.fullmatch(r"(\d+):\s*(.*)", note)
    if m:
        return m.group(2)
    return "" if note == str(offset) else note


def flatten(struct, structs, prefix="", base=0):
    """Rows (offset, size, type, name, note); nested structs are expanded,
    arrays of structs are given as one row each."""
    rows = []
    for f in struct.fields:
        off = base + f.offset
        name = prefix + f.name
        if f.ctype in structs and f.count is None:
            inner = structs[f.ctype]
            rows.append((off, f.size, f.ctype, name, field_note(f.comment, off)))
            rows += flatten(inner, structs, name + ".", off)
        elif f.count is not None:
            one = f.size // f.elements
            rows.append((off, f.size, f"{f.ctype}[{f.elements}]", name,
                         field_note(f.comment, off) or f"{f.elements} × {one} bytes"))
        else:
            rows.append((off, f.size, f.ctype, name, field_note(f.comment, off)))
    return rows


def struct_section(s, structs, used_by):
    out = [f"### {s.name} ({s.size} bytes)", ""]
    if s.comment:
        out += [md(s.comment), ""]
    if used_by:
        out += ["Carried by " + ", ".join(f"`{u}`" for u in used_by) + ".", ""]
    out += ["| Offset | Size | Type | Field | Notes |", "|---:|---:|---|---|---|"]
    for off, size, ctype, name, note in flatten(s, structs):
        out.append(f"| {off} | {size} | {ctype} | `{name}` | {md(note)} |")
    out.append("")
    return out


def family(defines, names):
    """The constants NAME_ (a prefix) or NAME (one constant) stand for."""
    out = []
    for w in names:
        out += [d for d in defines if (d.name.startswith(w) if w.endswith("_") else d.name == w)
                and numeric(d.value) is not None and d not in out]
    return out


def anchor(s):
    """A link to the layout of struct s (its heading is "Name (N bytes)")."""
    return f"[{s.name}](#{s.name.lower()}-{s.size}-bytes)"


def payload_cell(p, structs, defines):
    kind, struct, text = parse_payload(p)
    if kind == "none":
        return "none (size 0, null pointer)", "0"
    if kind == "u32":
        return "u32: " + md(text), "4"
    if kind == "array":
        base, macro = struct
        n = next(numeric(d.value) for d in defines if d.name == macro)
        one = structs[base].size
        return f"1 to {n} × {anchor(structs[base])} (`{macro}`)", f"{one} × n, at most {one * n}"
    return anchor(structs[struct]), str(structs[struct].size)


def values_text(entry, defines):
    parts = []
    for field, wanted_names in entry.values:
        fam = family(defines, wanted_names)
        listed = ", ".join(f"`{d.name}` {literal(d)}" for d in fam)
        parts.append(f"{field}: {listed}")
    return "; ".join(parts)


def sources_text(entry):
    return ", ".join(f"`{s}`" for s in entry.sources)


def render(defines, structs, routines, entries, code_names):
    value = {d.name: numeric(d.value) for d in defines}
    by_name = {d.name: d for d in defines}
    out = [
        "# Output reference",
        "",
        "<!-- Generated by scripts/gen-output-reference.py from include/emffilter/*.h and",
        "     docs/output-sources.txt. Do not edit: change those and run the script. -->",
        "",
        "Everything the module sends to a host, in one place: every host routine id,",
        "every graphic command (`GOP_`) and attribute (`GAT_`) code with its payload",
        "layout, the other code families, and which records produce each call. The",
        "numbers, names and layouts come from the public headers in",
        "`include/emffilter/`; the record lists are kept by hand in",
        "`docs/output-sources.txt` and checked against the module by",
        "`tests/test_output_reference.cpp`. How a host uses all this is told in",
        "[the integration guide](guide.md).",
        "",
        "Payloads are little-endian records passed as (size, pointer) and valid only",
        "during the call. Every host routine receives the two user values given to",
        "`VwSetUser` as its last two arguments; the argument lists below leave them out.",
        "`VwStreamOpen`, `VwStreamSection` and `VwStreamRead` in the *From* columns mean",
        "calls that the entry point makes itself rather than for one record.",
        "",
        "## Host routines",
        "",
        "Installed with `VwSetSoRtn(id, routine, proc)` after `VwLocalUp`. An id the host",
        "leaves empty costs nothing: the module calls an empty routine.",
        "",
        "| Id | Macro | Routine | Arguments (then user1, user2) | From | Notes |",
        "|---:|---|---|---|---|---|",
    ]
    ids = [d for d in defines if d.name.startswith("SO_")]
    for d in sorted(ids, key=lambda d: value[d.name]):
        e = entries[d.name]
        ret, args = routines[camel(d.name)]
        sig = f"{ret} ({args})" if ret != "void" else f"({args})"
        notes = []
        for p in e.payloads:
            cell, _ = payload_cell(p, structs, defines)
            notes.append("payload " + cell)
        if e.values:
            notes.append(values_text(e, defines))
        notes += [md(n) for n in e.notes]
        out.append(f"| {value[d.name]} | `{d.name}` | `{camel(d.name)}` | `{md(sig)}` | "
                   f"{sources_text(e)} | {'; '.join(notes)} |")
    out.append("")

    def code_table(title, group, intro):
        out.extend([f"## {title}", "", intro, "",
                    "| Code | Name | Size | Payload | From | Notes |",
                    "|---:|---|---|---|---|---|"])
        codes = [d for d in defines if d.name.startswith(group)]
        for d in sorted(codes, key=lambda d: (value[d.name], d.name)):
            e = entries[d.name]
            cells, sizes = [], []
            for p in e.payloads:
                cell, size = payload_cell(p, structs, defines)
                cells.append(cell)
                sizes.append(size)
            if e.sizes:
                sizes = [" or ".join(str(s) for s in e.sizes)]
            notes = ([md(d.comment)] if d.comment else []) + \
                    ([values_text(e, defines)] if e.values else []) + [md(n) for n in e.notes]
            out.append(f"| {hexcode(value[d.name])} | `{d.name}` | {'; '.join(sizes)} | "
                       f"{'; '.join(cells)} | {sources_text(e)} | {'; '.join(notes)} |")
        out.append("")

    code_table("Graphic commands", "GOP_",
               "Sent with `SOEmitGraphic(code, size, payload)` (routine id 38).")
    code_table("Graphic attributes", "GAT_",
               "Sent with `SOEmitGraphicAttr(code, size, payload)` (routine id 39). "
               "`GAT_PEN` and `GOP_STOCK_PEN`, and `GAT_CURRENT_POSITION` and `GOP_MOVE_TO`, "
               "share their numbers: the routine tells them apart.")

    # Payload layouts, in the order the tables first name them.
    used = {}
    for name in [d.name for d in ids] + [d.name for d in defines if d.name.startswith(("GOP_", "GAT_"))]:
        if name not in entries:
            continue
        for p in entries[name].payloads:
            kind, struct, _ = parse_payload(p)
            if kind == "array":
                struct = struct[0]
            if kind in ("struct", "array"):
                used.setdefault(struct, [])
                if name not in used[struct]:
                    used[struct].append(name)
    # Structs the payloads contain are laid out too.
    def contained(sname, seen):
        for f in structs[sname].fields:
            if f.ctype in structs and f.ctype not in seen:
                seen.append(f.ctype)
                contained(f.ctype, seen)
    extra = []
    for sname in list(used):
        contained(sname, extra)
    out += ["## Payload layouts", "",
            "Offsets in bytes. Fields not described are 0. A host on a little-endian",
            "machine may cast the payload pointer to the struct of the same name in",
            "`emffilter_payloads.h`.", ""]
    for sname in list(used) + [x for x in extra if x not in used]:
        out += struct_section(structs[sname], structs, used.get(sname, []))

    # Records: what each one makes, turned around from the tables above.
    breaks = entries["SO_SIGNAL_BREAK"].breaks if "SO_SIGNAL_BREAK" in entries else {}
    makes = {}
    for name, e in entries.items():
        if name in ("SO_EMIT_GRAPHIC", "SO_EMIT_GRAPHIC_ATTR"):
            continue  # listed code by code
        for src in e.sources:
            makes.setdefault(src, []).append(name)
    out += ["## Records", "",
            "What each record type makes: the host calls listed for it above, and whether",
            "the module asks `SOSignalBreak(BREAK_RECORD)` after it (*sometimes*: when the",
            "record takes effect). A record with nothing listed makes no host call of its",
            "own: it changes state that later records use, or it is skipped. Types above",
            f"`EMR_MAX_TYPE` ({value.get('EMR_MAX_TYPE')}) are refused as damaged data.", "",
            "| Type | Record | Break | Makes |", "|---:|---|---|---|"]
    for d in sorted((d for d in defines if d.name.startswith("EMR_") and d.name != "EMR_MAX_TYPE"),
                    key=lambda d: value[d.name]):
        if value[d.name] > value.get("EMR_MAX_TYPE", 1 << 32):
            brk, made = "", "refused"
        else:
            brk = ("yes" if d.name in breaks.get("always", []) else
                   "sometimes" if d.name in breaks.get("sometimes", []) else
                   "`BREAK_END_OF_FILE` instead" if d.name == "EMR_EOF" else "no")
            made = ", ".join(f"`{m}`" for m in makes.get(d.name, []))
        out.append(f"| {value[d.name]} | `{d.name}` | {brk} | {made} |")
    out.append("")
    entry_made = [(ep, makes[ep]) for ep in sorted(makes) if not ep.startswith("EMR_")]
    if entry_made:
        out += ["Calls not tied to one record:", ""]
        for ep, names in entry_made:
            out.append(f"* `{ep}`: " + ", ".join(f"`{n}`" for n in names))
        out.append("")

    # Other codes, group by group as the header has them.
    out += ["## Other codes", "",
            "The results of the entry points, the abort codes, and the code families of",
            "the other host routines, as `emffilter_codes.h` groups them.", ""]
    skip = ("Host routine ids", "Graphic commands", "Graphic attributes", "EMF record types",
            "Sizes fixed", "The EMF header signature")
    groups = []
    for d in defines:
        if d.name not in code_names or d.group.startswith(skip) or \
                d.name.startswith(("SO_", "GOP_", "GAT_", "EMR_")):
            continue
        if not groups or groups[-1][0] != d.group:
            groups.append((d.group, []))
        groups[-1][1].append(d)
    for group, members in groups:
        out += [f"### {md(group.rstrip('.'))}", "", "| Name | Value | Meaning |", "|---|---:|---|"]
        for d in members:
            out.append(f"| `{d.name}` | {literal(d)} | {md(d.comment)} |")
        out.append("")

    # Sizes fixed by the interface.
    sizes = [d for d in defines if d.group.startswith("Sizes fixed")]
    if sizes:
        out += ["### Sizes fixed by the interface", "", "| Name | Value | Meaning |", "|---|---:|---|"]
        for d in sizes:
            out.append(f"| `{d.name}` | {literal(d)} | {md(d.comment)} |")
        out.append("")

    return "\n".join(out).rstrip() + "\n"


def main():
    global ROOT
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true",
                    help="check instead of writing; exit 1 on any disagreement")
    ap.add_argument("--cc", default=os.environ.get("CC", "cc"),
                    help="C compiler for the layout probe (default: $CC or cc)")
    ap.add_argument("--root", default=ROOT, help="the source tree (default: this script's)")
    args = ap.parse_args()
    ROOT = os.path.abspath(args.root)

    codes_h = os.path.join(ROOT, HEADERS, "emffilter_codes.h")
    payloads_h = os.path.join(ROOT, HEADERS, "emffilter_payloads.h")
    api_h = os.path.join(ROOT, HEADERS, "emffilter.h")
    defines = read_defines(codes_h)
    payload_defines = read_defines(payloads_h)
    structs = read_structs(payloads_h)
    lay_out(structs, defines + payload_defines)
    routines = read_routine_types(api_h)
    entry_points = set(re.findall(r"\b(Vw\w+)\s*\(", open(api_h, encoding="utf-8").read()))
    entries = read_sources(os.path.join(ROOT, SOURCES))

    all_defines = defines + payload_defines
    errors = check_table(entries, all_defines, structs, routines, entry_points)
    if errors:
        for e in errors:
            print("error: " + e, file=sys.stderr)
        return 1
    text = render(all_defines, structs, routines, entries, {d.name for d in defines})
    target = os.path.join(ROOT, OUTPUT)
    if not args.check:
        with open(target, "w", encoding="utf-8") as out:
            out.write(text)
        print(f"wrote {OUTPUT}")
        return 0

    errors = probe_layout(structs, args.cc)
    current = open(target, encoding="utf-8").read() if os.path.exists(target) else ""
    if current != text:
        diff = difflib.unified_diff(current.splitlines(), text.splitlines(), OUTPUT,
                                    OUTPUT + " (from the headers)", lineterm="", n=1)
        errors.append(f"{OUTPUT} is out of date; run scripts/gen-output-reference.py:\n" +
                      "\n".join(list(diff)[:60]))
    for e in errors:
        print("error: " + e, file=sys.stderr)
    if not errors:
        print(f"{OUTPUT} agrees with the headers ({len(entries)} codes and routines, "
              f"{len(structs)} payload structs)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
