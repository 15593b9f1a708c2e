#!/usr/bin/env python3
"""Appends an outline with one top-level bookmark per page ("Page 1", ...)
to a PDF, as an incremental update, for timing splits at bookmarks.

    bench/add_page_bookmarks.py IN.pdf OUT.pdf

IN.pdf must use a classic cross-reference table (qpdf
--object-streams=disable writes one). Needs qpdf.
"""
import re
import subprocess
import sys


def qpdf(*args):
    return subprocess.run(["qpdf", *args], check=True, capture_output=True, text=True).stdout


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, out = sys.argv[1:]
    pages = [int(m) for m in re.findall(r"^page \d+: (\d+) 0 R", qpdf("--show-pages", src), re.M)]
    trailer = qpdf("--show-object=trailer", src)
    root = int(re.search(r"/Root (\d+) 0 R", trailer).group(1))
    size = int(re.search(r"/Size (\d+)", trailer).group(1))
    catalog = qpdf("--show-object=%d" % root, src).strip()
    data = open(src, "rb").read()
    startxref = int(re.findall(rb"startxref\s+(\d+)", data)[-1])

    outlines = size
    first_item = size + 1
    bodies = {}
    n = len(pages)
    bodies[outlines] = "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (
        first_item, first_item + n - 1, n)
    for i, page in enumerate(pages):
        num = first_item + i
        links = " /Prev %d 0 R" % (num - 1) if i > 0 else ""
        links += " /Next %d 0 R" % (num + 1) if i + 1 < n else ""
        bodies[num] = "<< /Title (Page %d) /Parent %d 0 R%s /Dest [%d 0 R /Fit] >>" % (
            i + 1, outlines, links, page)
    assert catalog.endswith(">>")
    bodies[root] = catalog[:-2] + " /Outlines %d 0 R >>" % outlines

    update = bytearray(b"\n")
    offsets = {}
    for num in sorted(bodies):
        offsets[num] = len(data) + len(update)
        update += b"%d 0 obj\n%s\nendobj\n" % (num, bodies[num].encode("latin-1"))
    xref = len(data) + len(update)
    update += b"xref\n"
    update += b"%d 1\n%010d 00000 n \n" % (root, offsets[root])
    update += b"%d %d\n" % (outlines, n + 1)
    for num in range(outlines, outlines + n + 1):
        update += b"%010d 00000 n \n" % offsets[num]
    update += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        outlines + n + 1, root, startxref, xref)
    with open(out, "wb") as f:
        f.write(data)
        f.write(update)
    print("%s: %d pages, %d bookmarks" % (out, n, n))


if __name__ == "__main__":
    main()
