#!/usr/bin/env python3
"""Writes the seeds of fuzz_document into fuzz/seeds/fuzz_document: small
documents of each shape the engine must survive (a plain book with
bookmarks, repeated and looping page trees, a damaged cross-reference
table, a sparse one, a page listed twice, a key that is an empty name).
Each seed is one byte that picks the plan, then the PDF; each hostile
document is written once for every kind of plan and for thumbnails, so that
the fuzzer's first pass over its seeds shows each of them ending within its
time and memory in every mode. Inputs the fuzzer found are kept beside
these as they were found, mode byte first, named found-<what>-<hash>; this
script leaves them alone."""
import os
import sys


def pdf(objects, root, trailer_extra=b"", misplace=None, size=None):
    """objects: {num: body}; bodies ending in 'stream' get their data after."""
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        body = objects[num]
        if isinstance(body, tuple):
            head, data = body
            out += b"%d 0 obj\n%s\nstream\n%s\nendstream\nendobj\n" % (
                num, head.replace(b"LEN", str(len(data)).encode()), data)
        else:
            out += b"%d 0 obj\n%s\nendobj\n" % (num, body)
    xref = len(out)
    top = max(objects) + 1
    # One subsection, with free entries in the gaps, except across a gap of
    # more than a thousand numbers, where a new subsection starts.
    sections = [[0, [b"0000000000 65535 f \n"]]]
    expected = 1
    for num in sorted(objects):
        if num - expected > 1000:
            sections.append([num, []])
        else:
            sections[-1][1] += [b"0000000000 00000 f \n"] * (num - expected)
        sections[-1][1].append(b"%010d 00000 n \n" % (offsets[num] + (3 if num == misplace else 0)))
        expected = num + 1
    out += b"xref\n"
    for start, entries in sections:
        out += b"%d %d\n" % (start, len(entries)) + b"".join(entries)
    out += b"trailer\n<< /Size %d /Root %d 0 R %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size or top, root, trailer_extra, xref)
    return out


def page(num, parent, content):
    return b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 200] /Contents %d 0 R >>" % (parent, content)


def book():
    o = {1: b"<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>",
         2: b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"}
    for i, n in enumerate(range(3, 7)):
        o[n] = page(n, 2, 10 + i)
        o[10 + i] = (b"<< /Length LEN >>", b"0 0 %d %d re f BT /F1 12 Tf 10 10 Td (Page %d) Tj ET" % (
            20 + 10 * i, 20 + 10 * i, i + 1))
    o[20] = b"<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>"
    o[21] = b"<< /Title (Part one) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /Fit] /First 23 0 R /Last 23 0 R /Count 1 >>"
    o[22] = b"<< /Title (2 Part two) /Parent 20 0 R /Prev 21 0 R /Dest [5 0 R /Fit] >>"
    o[23] = b"<< /Title (Section) /Parent 21 0 R /Dest [4 0 R /XYZ 0 100 0] >>"
    for n in range(3, 7):
        o[n] = o[n].replace(b" >>", b" /Resources << /Font << /F1 30 0 R >> >> >>", 1)
    o[30] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    return pdf(o, 1)


def diamond(depth, width):
    o = {1: b"<< /Type /Catalog /Pages %d 0 R >>" % (10 + depth),
         2: page(2, 10, 3), 3: (b"<< /Length LEN >>", b"0 0 50 50 re f"),
         10: b"<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}
    for level in range(1, depth + 1):
        o[10 + level] = b"<< /Type /Pages /Kids [%s] /Count 1 >>" % b" ".join(
            [b"%d 0 R" % (10 + level - 1)] * width)
    return pdf(o, 1)


def repaired_loop():
    o = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
         2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
         3: b"<< /Type /Page /MediaBox [0 0 10 10] >>",
         4: b"<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 2 >>"}
    return pdf(o, 1, misplace=3)


def sparse():
    o = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
         2: b"<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
         3: page(3, 2, 4), 4: (b"<< /Length LEN >>", b"0 0 50 50 re f")}
    return pdf(o, 1, size=100000)


def far_object():
    """A correct two-page file that also holds object 8,388,600: tables
    sized by the largest number named would take hundreds of megabytes."""
    o = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
         2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         3: page(3, 2, 5), 4: page(4, 2, 5), 5: (b"<< /Length LEN >>", b"0 0 50 50 re f"),
         8388600: b"<< /Unused true >>"}
    return pdf(o, 1)


def empty_key():
    """A page with a key that is an empty name, its value a reference to
    nothing: written back carelessly, the key runs into its value."""
    o = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
         2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] / 0 R /Contents 4 0 R >>",
         4: (b"<< /Length LEN >>", b"0 0 50 50 re f")}
    return pdf(o, 1)


# Every kind of plan (pages, every 2, at pages, ranges, bookmarks with a
# name template, under a size) and the thumbnails.
MODES = {"pages": 0, "every": 1, "at": 2, "ranges": 3, "bookmarks": 4 | 8, "size": 5, "thumbnails": 32}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds", "fuzz_document")
    os.makedirs(out, exist_ok=True)
    documents = {
        "book": book(), "diamond": diamond(12, 2), "fan": diamond(5, 6), "repaired-loop": repaired_loop(),
        "sparse": sparse(), "far-object": far_object(), "empty-key": empty_key(),
    }
    seeds = {"%s-%s" % (name, mode): (choice, data)
             for name, data in documents.items() for mode, choice in MODES.items()}
    for name, (choice, data) in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([choice]) + data)


if __name__ == "__main__":
    main()
