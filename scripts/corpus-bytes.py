#!/usr/bin/env python3
"""Splits every PDF of a corpus with quirewell, with font subsetting and with
--no-subset, and prints the page files' total bytes both ways and the bytes
of each kind of embedded font program (the /Length of the streams, read with
qpdf --json).

    scripts/corpus-bytes.py [--bin build/quirewell] [CORPUS_DIR]

CORPUS_DIR defaults to ../shared/corpus beside the repository; files that need
a password are split with the user password corpus.tsv gives. Only files that
split both ways count. Needs python3 and qpdf.
"""
import argparse
import collections
import csv
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def passwords(corpus):
    table = os.path.join(corpus, "corpus.tsv")
    if not os.path.exists(table):
        return {}
    with open(table, newline="") as f:
        return {row["file"]: row.get("user_password") or "" for row in csv.DictReader(f, delimiter="\t")}


def split(binary, options, source, out, password):
    command = [binary] + options
    if password:
        command += ["--password-file", "-"]
    result = subprocess.run(command + [source, out], input=password.encode(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return result.returncode == 0


def kinds(path):
    """Bytes of each kind of font program in one page file, and of other streams."""
    result = subprocess.run(["qpdf", "--json=2", "--json-stream-data=none", path], capture_output=True)
    objects = json.loads(result.stdout or b'{"qpdf": [{}, {}]}')["qpdf"][1]
    programs = {}
    for value in (o.get("value") for o in objects.values()):
        if isinstance(value, dict):
            for key in ("/FontFile", "/FontFile2", "/FontFile3"):
                if isinstance(value.get(key), str):
                    programs["obj:" + value[key]] = key
    totals = collections.Counter()
    for name, obj in objects.items():
        stream = obj.get("stream")
        if not stream:
            continue
        length = stream["dict"].get("/Length", 0)
        kind = programs.get(name, "other streams")
        if kind == "/FontFile3":
            kind += " " + str(stream["dict"].get("/Subtype", ""))
        totals[kind] += length if isinstance(length, int) else 0
    return totals


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "quirewell"))
    parser.add_argument("corpus", nargs="?", default=os.path.join(ROOT, "..", "shared", "corpus"))
    args = parser.parse_args()
    corpus = os.path.abspath(args.corpus)
    secrets = passwords(corpus)
    files = sorted(f for f in os.listdir(corpus) if f.lower().endswith(".pdf"))
    totals = {"subset": collections.Counter(), "whole": collections.Counter()}
    sizes = {"subset": 0, "whole": 0}
    counted = 0
    with tempfile.TemporaryDirectory() as work:
        for name in files:
            outs = {mode: os.path.join(work, mode, os.path.splitext(name)[0]) for mode in totals}
            ok = all(split(args.bin, [] if mode == "subset" else ["--no-subset"], os.path.join(corpus, name),
                           outs[mode], secrets.get(name, "")) for mode in totals)
            if not ok:
                continue
            counted += 1
            for mode, out in outs.items():
                for page in os.listdir(out):
                    path = os.path.join(out, page)
                    sizes[mode] += os.path.getsize(path)
                    totals[mode] += kinds(path)
    if not counted:
        sys.exit("no corpus file split both ways")
    print(f"{counted} of {len(files)} files split both ways")
    print(f"page files: {sizes['whole']} bytes with whole fonts, {sizes['subset']} subset "
          f"({sizes['subset'] / sizes['whole']:.3f}x)")
    for kind in sorted(set(totals["whole"]) | set(totals["subset"]), key=lambda k: -totals["whole"][k]):
        whole, subset = totals["whole"][kind], totals["subset"][kind]
        ratio = f"{subset / whole:.3f}x" if whole else "-"
        print(f"  {kind:28s} {whole:>12} -> {subset:>12}  ({ratio})")


if __name__ == "__main__":
    main()
