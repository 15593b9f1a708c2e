#!/usr/bin/env python3
"""Times `quirewell --max-size` against the plain split of the same document.

The default document is made here: scanned pages, each one image of random
noise that does not compress (300 pages of 320 x 280 RGB, about 77 MiB), so
that every part written under a limit is large and its size follows its
pages. `--doc` times other documents too (a book such as make-big.sh's).

Each command runs `--repeats` times, in turns, into a fresh folder that is
removed straight after; a run is measured with os.wait4 (wall, user + system
CPU of all threads, peak resident memory). The table gives medians, the
ratio to the plain split, the parts written and the largest of them.

Standard library only; see bench/README.md.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(HERE)
MIB = 1024 * 1024


def write_scans(path, pages, width, height, seed):
    """A PDF of `pages` pages, each drawing one image of random RGB bytes, stored unfiltered."""
    rng = random.Random(seed)
    offsets = []
    with open(path + ".tmp", "wb") as out:
        def obj(number, body):
            offsets.append((number, out.tell()))
            out.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")

        def stream(number, dictionary, data):
            obj(number, b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

        out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        # 1: catalog, 2: page tree, then page, image, contents for each page.
        kids = b" ".join(b"%d 0 R" % (3 + 3 * i) for i in range(pages))
        obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        obj(2, b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, kids))
        for i in range(pages):
            page, image, contents = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
            obj(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
                      b"<< /Scan %d 0 R >> >> /Contents %d 0 R >>" % (image, contents))
            stream(image, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                          b"/BitsPerComponent 8" % (width, height), rng.randbytes(width * height * 3))
            stream(contents, b"", b"q 612 0 0 792 0 0 cm /Scan Do Q")
        count = 3 + 3 * pages
        xref = out.tell()
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % count)
        for _, offset in sorted(offsets):
            out.write(b"%010d 00000 n \n" % offset)
        out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))
    os.replace(path + ".tmp", path)


def scans_document(work, pages):
    path = os.path.join(work, f"scans-{pages}.pdf")
    if not os.path.exists(path):
        print(f"size_bench: writing {path}", file=sys.stderr)
        write_scans(path, pages, 320, 280, seed=pages)
    return path


def run_once(command, outdir):
    """Runs `command`, returns (wall s, cpu s, peak MiB); raises when it fails."""
    start = time.monotonic()
    with open(os.path.join(os.path.dirname(outdir), "log.txt"), "wb") as log:
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        with open(os.path.join(os.path.dirname(outdir), "log.txt"), "rb") as log:
            raise SystemExit(f"size_bench: {' '.join(command)} failed:\n{log.read()[-2000:].decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.environ.get("QUIREWELL_BIN", os.path.join(REPO_ROOT, "build", "quirewell")))
    parser.add_argument("--work-dir", default="/dev/shm/quirewell-bench/size")
    parser.add_argument("--pages", type=int, default=300, help="pages of the scan document (300)")
    parser.add_argument("--doc", action="append", default=[], help="another document to time (repeatable)")
    parser.add_argument("--limit", action="append", default=[], help="a --max-size value (repeatable; 20M)")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args(argv)
    limits = args.limit or ["20M"]
    os.makedirs(args.work_dir, exist_ok=True)
    docs = [scans_document(args.work_dir, args.pages)] + args.doc
    commands = [("plain", [])] + [(f"--max-size {limit}", ["--max-size", limit]) for limit in limits]
    results = {}
    for round_ in range(args.repeats):
        for doc in docs:
            for name, options in commands:
                scratch = tempfile.mkdtemp(dir=args.work_dir, prefix="run.")
                outdir = os.path.join(scratch, "out")
                try:
                    wall, cpu, peak = run_once([args.bin, *options, doc, outdir], outdir)
                    sizes = [os.path.getsize(os.path.join(outdir, n)) for n in os.listdir(outdir)]
                finally:
                    shutil.rmtree(scratch)
                print(f"{os.path.basename(doc)} {name}: {wall:.2f} s wall, {cpu:.2f} s cpu, {peak:.0f} MiB, "
                      f"{len(sizes)} files", file=sys.stderr)
                results.setdefault((doc, name), []).append((wall, cpu, peak, len(sizes), max(sizes), sum(sizes)))
    print(f"medians of {args.repeats}; x = this / plain split")
    print(f"{'document':<22} {'command':<16} {'wall s':>7} {'cpu s':>7} {'peak MiB':>9} {'wall x':>7} "
          f"{'mem x':>6} {'files':>6} {'largest MiB':>12} {'written MiB':>12}")
    for doc in docs:
        plain = None
        for name, _ in commands:
            runs = results[(doc, name)]
            wall, cpu, peak = (statistics.median(r[i] for r in runs) for i in range(3))
            files, largest, written = runs[0][3:]
            if plain is None:
                plain = (wall, peak)
            print(f"{os.path.basename(doc)[:22]:<22} {name:<16} {wall:7.2f} {cpu:7.2f} {peak:9.1f} "
                  f"{wall / plain[0]:7.2f} {peak / plain[1]:6.2f} {files:6d} {largest / MIB:12.2f} "
                  f"{written / MIB:12.1f}")


if __name__ == "__main__":
    main(sys.argv[1:])
