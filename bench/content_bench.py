#!/usr/bin/env python3
"""Times the splits that look at every page (`--at-blank`, `--at-text`) against the plain split.

The default documents are made here from the shared corpus: the 1,500-page
book of ../shared/tools/make-big.sh, and the same ten times over (15,000
pages, with qpdf), so that the table also shows how the time grows with the
pages. `--doc` times other documents too (a scanned batch).

Each command runs `--repeats` times, in turns, into a fresh folder that is
removed straight after; a run is measured with os.wait4 (wall, user + system
CPU of all threads, peak resident memory). The table gives medians and the
ratio to the plain split of the same document; the last lines give the
ratio of the larger document's time to the smaller's for each command.
A split with warnings (status 3: pages without text) counts as a run.

Standard library only; see bench/README.md.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(HERE)
SHARED = os.path.join(os.path.dirname(REPO_ROOT), "shared")


def book(work, times):
    """make-big.sh's 1,500-page book, `times` times over."""
    base = os.path.join(work, "big-1500.pdf")
    if not os.path.exists(base):
        subprocess.run([os.path.join(SHARED, "tools", "make-big.sh"), os.path.join(SHARED, "corpus"), base],
                       check=True, stdout=sys.stderr)
    if times == 1:
        return base
    path = os.path.join(work, f"big-{1500 * times}.pdf")
    if not os.path.exists(path):
        subprocess.run(["qpdf", "--empty", "--pages", *([base] * times), "--", path + ".tmp"], check=True)
        os.replace(path + ".tmp", path)
    return path


def run_once(command, scratch):
    """Runs `command`, returns (wall s, cpu s, peak MiB, files written); raises when it fails."""
    outdir = command[-1]
    log_path = os.path.join(scratch, "log.txt")
    start = time.monotonic()
    with open(log_path, "wb") as log:
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) not in (0, 3):
        with open(log_path, "rb") as log:
            raise SystemExit(f"content_bench: {' '.join(command)} failed:\n"
                             f"{log.read()[-2000:].decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, len(os.listdir(outdir))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.environ.get("QUIREWELL_BIN", os.path.join(REPO_ROOT, "build", "quirewell")))
    parser.add_argument("--work-dir", default="/dev/shm/quirewell-bench/content")
    parser.add_argument("--pattern", default=r"(?i)chapter (\w+)", help="the --at-text pattern")
    parser.add_argument("--no-large", action="store_true", help="leave out the 15,000-page document")
    parser.add_argument("--doc", action="append", default=[], help="another document to time (repeatable)")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args(argv)
    os.makedirs(args.work_dir, exist_ok=True)
    books = [book(args.work_dir, 1)] + ([] if args.no_large else [book(args.work_dir, 10)])
    docs = books + args.doc
    commands = [("plain", []), ("--at-blank", ["--at-blank"]), ("--at-text", ["--at-text", args.pattern])]
    results = {}
    for _ in range(args.repeats):
        for doc in docs:
            for name, options in commands:
                scratch = tempfile.mkdtemp(dir=args.work_dir, prefix="run.")
                try:
                    run = run_once([args.bin, *options, doc, os.path.join(scratch, "out")], scratch)
                finally:
                    shutil.rmtree(scratch)
                print(f"{os.path.basename(doc)} {name}: {run[0]:.2f} s wall, {run[1]:.2f} s cpu, "
                      f"{run[2]:.0f} MiB, {run[3]} files", file=sys.stderr)
                results.setdefault((doc, name), []).append(run)
    medians = {key: tuple(statistics.median(r[i] for r in runs) for i in range(3)) + (runs[0][3],)
               for key, runs in results.items()}
    print(f"medians of {args.repeats}; x = this / plain split of the same document")
    print(f"{'document':<20} {'command':<11} {'wall s':>7} {'cpu s':>7} {'peak MiB':>9} {'wall x':>7} "
          f"{'mem x':>6} {'files':>6}")
    for doc in docs:
        plain = medians[(doc, "plain")]
        for name, _ in commands:
            wall, cpu, peak, files = medians[(doc, name)]
            print(f"{os.path.basename(doc)[:20]:<20} {name:<11} {wall:7.2f} {cpu:7.2f} {peak:9.1f} "
                  f"{wall / plain[0]:7.2f} {peak / plain[2]:6.2f} {files:6d}")
    if len(books) == 2:
        print("10x the pages: time of the 15,000-page document / time of the 1,500-page one")
        for name, _ in commands:
            print(f"  {name:<11} wall {medians[(books[1], name)][0] / medians[(books[0], name)][0]:.2f}x, "
                  f"cpu {medians[(books[1], name)][1] / medians[(books[0], name)][1]:.2f}x")


if __name__ == "__main__":
    main(sys.argv[1:])
