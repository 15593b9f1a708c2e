#!/usr/bin/env python3
"""Times quirewell against `qpdf --split-pages` on the benchmark documents.

Each contender splits each document several times into a fresh folder, in an
order that rotates from one round to the next so that none always runs first.
A run is measured with os.wait4: wall time, user and system CPU time (the
engine builds pages on one thread and writes them on another, so CPU time can
exceed wall time) and peak resident memory. The summary gives medians and the
ratios qpdf/contender (above 1: the contender is faster, leaner or writes less);
a JSON file keeps every run.

Standard library only; see bench/README.md.
"""

import argparse
import datetime
import json
import os
import platform
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(HERE)
MIB = 1024 * 1024
# Stop a run when free space in the work dir or free memory drops below this.
RESERVE_BYTES = 1024 * MIB
# A split may write at most this many times the document's size (qpdf writes
# about 3 times, PyMuPDF nearly 20 times on make-big.sh's book), unless
# --max-output-mib says otherwise.
OUTPUT_FACTOR = 40


class BenchError(Exception):
    pass


# PyMuPDF's way to split, one thread: a new document per page, the page copied
# in with insert_pdf, saved with default settings.
PYMUPDF_SPLIT = """
import os, sys
import fitz
src = fitz.open(sys.argv[1])
for i in range(src.page_count):
    out = fitz.open()
    out.insert_pdf(src, from_page=i, to_page=i)
    out.save(os.path.join(sys.argv[2], "page-%d.pdf" % (i + 1)))
    out.close()
"""


def pymupdf_python():
    """A Python that imports fitz (Debian's python3-fitz serves /usr/bin/python3), or None."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if python and os.access(python, os.X_OK) and \
                subprocess.run([python, "-c", "import fitz"], capture_output=True).returncode == 0:
            return python
    return None


def have_pymupdf():
    return pymupdf_python() is not None


class Contender:
    """One tool and its arguments: "qpdf", "pymupdf", or "quirewell" with extra options."""

    def __init__(self, command, quirewell_bin):
        words = shlex.split(command)
        if not words or words[0] not in ("quirewell", "qpdf", "pymupdf"):
            raise BenchError(f"contender must start with 'quirewell', 'qpdf' or 'pymupdf': {command!r}")
        if words[0] != "quirewell" and len(words) > 1:
            raise BenchError(f"{words[0]} takes no extra arguments here: {command!r}")
        self.name = " ".join(words)
        self.tool = words[0]
        self.extra = words[1:]
        self.quirewell_bin = quirewell_bin
        self.python = pymupdf_python() if self.tool == "pymupdf" else None

    def command(self, doc, outdir):
        if self.tool == "qpdf":
            return ["qpdf", "--split-pages", doc, os.path.join(outdir, "page.pdf")]
        if self.tool == "pymupdf":
            return [self.python, "-c", PYMUPDF_SPLIT, doc, outdir]
        return [self.quirewell_bin, *self.extra, doc, outdir]

    def check_output(self, outdir, doc, pages):
        """Raises BenchError unless outdir holds exactly the expected page files."""
        names = set(os.listdir(outdir))
        if self.tool in ("qpdf", "pymupdf"):
            files = [n for n in names if n.startswith("page-") and n.endswith(".pdf")]
            if len(files) != pages or len(names) != pages:
                raise BenchError(f"{self.name} wrote {len(names)} entries, expected {pages} page files")
            return
        stem = os.path.splitext(os.path.basename(doc))[0]
        expected = {f"{stem}_page_{i}.pdf" for i in range(1, pages + 1)}
        if names != expected:
            missing = sorted(expected - names)[:3]
            extra = sorted(names - expected)[:3]
            raise BenchError(f"{self.name} wrote {len(names)} entries, expected {pages}; "
                             f"missing {missing}, unexpected {extra}")
        empty = [n for n in names if os.path.getsize(os.path.join(outdir, n)) == 0]
        if empty:
            raise BenchError(f"{self.name} wrote {len(empty)} empty files, e.g. {empty[0]}")


def mem_available():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return None


def fs_available(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def tail(path, lines=20):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def run_once(contender, doc, pages, scratch, label, max_output):
    """Runs one split in a fresh folder and returns its measurements.

    While the tool runs, a watchdog stops it when it has written more than
    max_output bytes, or when free space in the scratch folder's filesystem
    (memory, under /dev/shm) or free memory falls below RESERVE_BYTES, so that
    a tool whose output blows up cannot take the machine down. Raises
    BenchError when the tool fails, is stopped or leaves the wrong files.
    """
    outdir = os.path.join(scratch, "out-" + label)
    os.mkdir(outdir)
    out_path = os.path.join(scratch, label + ".out")
    err_path = os.path.join(scratch, label + ".err")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    avail0 = fs_available(scratch)
    reason = []
    done = threading.Event()
    lock = threading.Lock()

    def watch(pid):
        while not done.wait(0.5):
            avail = fs_available(scratch)
            mem = mem_available()
            if avail0 - avail > max_output:
                reason.append(f"wrote more than {max_output // MIB} MiB")
            elif avail < RESERVE_BYTES:
                reason.append(f"left less than {RESERVE_BYTES // MIB} MiB free in {scratch}")
            elif mem is not None and mem < RESERVE_BYTES:
                reason.append(f"left less than {RESERVE_BYTES // MIB} MiB of free memory")
            if reason:
                # The lock and the unreaped child make sure the group still exists.
                with lock:
                    if not done.is_set():
                        os.killpg(pid, signal.SIGKILL)
                return

    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(contender.command(doc, outdir), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, env=env, start_new_session=True)
    watchdog = threading.Thread(target=watch, args=(proc.pid,), daemon=True)
    watchdog.start()
    try:
        # Wait for the exit without reaping, so that the watchdog can never
        # signal a recycled process group; then reap it for its rusage: user and
        # system time of all its threads, and its peak resident set in KiB.
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
        wall = time.perf_counter() - start
        with lock:
            done.set()
        _, status, rusage = os.wait4(proc.pid, 0)
    except BaseException:
        with lock:
            done.set()
        try:
            os.killpg(proc.pid, signal.SIGKILL)
            os.wait4(proc.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        raise
    finally:
        # Popen never sees the exit status; keep it from reaping the pid again.
        proc.returncode = -1
        watchdog.join()
    logs = f"--- stdout ---\n{tail(out_path)}--- stderr ---\n{tail(err_path)}"
    if reason:
        raise BenchError(f"{label}: stopped: it {reason[0]}\n{logs}")
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise BenchError(f"{label}: {contender.name} exited with status {code}\n{logs}")
    contender.check_output(outdir, doc, pages)
    files = os.listdir(outdir)
    written = sum(os.path.getsize(os.path.join(outdir, n)) for n in files)
    shutil.rmtree(outdir)
    for path in (out_path, err_path):
        os.unlink(path)
    return {
        "wall_s": round(wall, 4),
        "user_s": round(rusage.ru_utime, 4),
        "sys_s": round(rusage.ru_stime, 4),
        "cpu_s": round(rusage.ru_utime + rusage.ru_stime, 4),
        "maxrss_kib": rusage.ru_maxrss,
        "files": len(files),
        "bytes_written": written,
    }


def page_count(doc):
    out = subprocess.run(["qpdf", "--show-npages", doc], capture_output=True, text=True)
    if out.returncode != 0:
        raise BenchError(f"qpdf cannot count the pages of {doc}: {out.stderr.strip()}")
    return int(out.stdout)


def ratio(a, b):
    return a / b if b else float("nan")


def summarise(runs, contenders, sizes):
    """Medians per size and contender, and ratios to qpdf where qpdf ran."""
    summary = []
    for pages in sizes:
        rows = {}
        for c in contenders:
            mine = [r for r in runs if r["pages"] == pages and r["contender"] == c.name]
            rows[c.name] = {key: statistics.median(r[key] for r in mine)
                            for key in ("wall_s", "cpu_s", "maxrss_kib", "bytes_written")}
        base = rows.get("qpdf")
        for name, row in rows.items():
            entry = {"pages": pages, "contender": name, "runs": len([r for r in runs
                     if r["pages"] == pages and r["contender"] == name]), "median": row}
            if base is not None and name != "qpdf":
                entry["qpdf_over_contender"] = {key: round(ratio(base[key], row[key]), 3) for key in row}
            summary.append(entry)
    return summary


def print_table(summary):
    head = ("pages", "contender", "wall s", "cpu s", "peak MiB", "written MiB",
            "wall x", "cpu x", "mem x", "bytes x")
    print()
    print("medians; x = qpdf / contender (above 1: the contender is faster, leaner, smaller)")
    fmt = "{:>6}  {:<26} {:>8} {:>8} {:>9} {:>11} {:>7} {:>7} {:>7} {:>7}"
    print(fmt.format(*head))
    for e in summary:
        m = e["median"]
        x = e.get("qpdf_over_contender")
        xs = [f"{x[k]:.2f}" if x else "" for k in ("wall_s", "cpu_s", "maxrss_kib", "bytes_written")]
        print(fmt.format(e["pages"], e["contender"][:26], f"{m['wall_s']:.2f}", f"{m['cpu_s']:.2f}",
                         f"{m['maxrss_kib'] / 1024:.1f}", f"{m['bytes_written'] / MIB:.1f}", *xs))


def positive_int(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be a positive integer, got {text}")
    return value


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="split_bench.py",
        description="Times quirewell and 'qpdf --split-pages' on bench-N.pdf documents "
                    "(built by bench/run_bench.sh).")
    p.add_argument("--bin", default=os.environ.get("QUIREWELL_BIN",
                                                   os.path.join(REPO_ROOT, "build", "quirewell")),
                   help="quirewell binary [QUIREWELL_BIN; default: build/quirewell]")
    p.add_argument("--repeats", type=positive_int, default=int(os.environ.get("BENCH_REPEATS", 3)),
                   help="runs per contender and size [BENCH_REPEATS; default: 3]")
    p.add_argument("--sizes", default=os.environ.get("BENCH_SIZES", "1500,15000"),
                   help="comma-separated page counts [BENCH_SIZES; default: 1500,15000]")
    p.add_argument("--work-dir", default=os.environ.get("BENCH_WORK_DIR", "/dev/shm/quirewell-bench"),
                   help="folder with docs/bench-N.pdf; runs write into its runs/ "
                        "[BENCH_WORK_DIR; default: /dev/shm/quirewell-bench]")
    p.add_argument("--contenders",
                   default=os.environ.get("BENCH_CONTENDERS"),
                   help="comma-separated list of 'qpdf' and 'quirewell [options]', e.g. "
                        "'quirewell,qpdf' [BENCH_CONTENDERS; "
                        "default: quirewell,quirewell --no-subset,qpdf, and pymupdf when "
                        "python3-fitz is installed]")
    p.add_argument("--json", help="where to write all runs (default: WORK_DIR/results-DATE.json)")
    p.add_argument("--max-output-mib", type=positive_int,
                   default=os.environ.get("BENCH_MAX_OUTPUT_MIB") or None,
                   help="stop a split that writes more than this "
                        "[BENCH_MAX_OUTPUT_MIB; default: 40 times the document's size]")
    args = p.parse_args(argv)
    try:
        args.sizes = [positive_int(s) for s in args.sizes.split(",")]
    except (ValueError, argparse.ArgumentTypeError):
        p.error(f"--sizes must be positive page counts, got {args.sizes!r}")
    return args


def main(argv):
    args = parse_args(argv)
    started = datetime.datetime.now().astimezone()
    bin_path = os.path.abspath(args.bin)
    listed = args.contenders
    if listed is None:
        listed = "quirewell,quirewell --no-subset,qpdf" + (",pymupdf" if have_pymupdf() else "")
    contenders = [Contender(s.strip(), bin_path) for s in listed.split(",") if s.strip()]
    if any(c.tool == "pymupdf" for c in contenders) and not have_pymupdf():
        raise BenchError("pymupdf: python3 cannot import fitz (apt-get install python3-fitz)")
    if not contenders:
        raise BenchError("--contenders is empty")
    if len({c.name for c in contenders}) != len(contenders):
        raise BenchError("a contender is listed twice")
    if any(c.tool == "quirewell" for c in contenders) and not os.access(bin_path, os.X_OK):
        raise BenchError(f"quirewell binary not found or not executable: {bin_path} "
                         "(build it, or pass --bin)")
    if shutil.which("qpdf") is None:
        raise BenchError("qpdf not found (apt-get install qpdf)")

    work = os.path.abspath(args.work_dir)
    docs = {}
    for pages in args.sizes:
        doc = os.path.join(work, "docs", f"bench-{pages}.pdf")
        if not os.path.isfile(doc):
            raise BenchError(f"{doc} is missing; build it with bench/run_bench.sh --generate-only")
        got = page_count(doc)
        if got != pages:
            raise BenchError(f"{doc} has {got} pages, expected {pages}")
        docs[pages] = doc

    qpdf_version = subprocess.run(["qpdf", "--version"], capture_output=True,
                                  text=True).stdout.splitlines()[0]
    log = lambda msg: print(f"split_bench: {msg}", file=sys.stderr, flush=True)
    log(f"quirewell: {bin_path}")
    log(f"qpdf:      {qpdf_version}")
    log(f"repeats:   {args.repeats} per contender and size (medians reported)")
    load1 = os.getloadavg()[0]
    if load1 > 1.0:
        log(f"warning: load average is {load1:.2f} on {os.cpu_count()} cores; "
            "other work will skew the times")

    os.makedirs(os.path.join(work, "runs"), exist_ok=True)
    runs = []
    with tempfile.TemporaryDirectory(prefix="run.", dir=os.path.join(work, "runs")) as scratch:
        for pages, doc in docs.items():
            doc_bytes = os.path.getsize(doc)
            max_output = (args.max_output_mib * MIB if args.max_output_mib
                          else doc_bytes * OUTPUT_FACTOR)
            for rep in range(1, args.repeats + 1):
                # Rotate the order so that no contender always runs first.
                k = (rep - 1) % len(contenders)
                for position, c in enumerate(contenders[k:] + contenders[:k]):
                    label = f"{c.name.replace(' ', '')}-{pages}-r{rep}"
                    result = run_once(c, doc, pages, scratch, label, max_output)
                    runs.append({"pages": pages, "contender": c.name, "repeat": rep,
                                 "position": position, **result})
                    log(f"{label:<30} {result['wall_s']:8.2f} s wall {result['cpu_s']:8.2f} s cpu "
                        f"{result['maxrss_kib'] / 1024:8.1f} MiB peak "
                        f"{result['bytes_written'] / MIB:8.1f} MiB written")

    summary = summarise(runs, contenders, list(docs))
    print_table(summary)
    json_path = args.json or os.path.join(
        work, "results-" + started.strftime("%Y%m%d-%H%M%S") + ".json")
    record = {
        "started": started.isoformat(timespec="seconds"),
        "host": platform.node(),
        "cpus": os.cpu_count(),
        "load_average_at_start": load1,
        "quirewell_bin": bin_path,
        "qpdf_version": qpdf_version,
        "repeats": args.repeats,
        "contenders": [c.name for c in contenders],
        "documents": [{"pages": p, "path": d, "bytes": os.path.getsize(d)} for p, d in docs.items()],
        "runs": runs,
        "summary": summary,
    }
    with open(json_path, "w") as f:
        json.dump(record, f, indent=1)
        f.write("\n")
    print(f"\nall runs: {json_path}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BenchError as e:
        print(f"split_bench: error: {e}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        sys.exit(130)
