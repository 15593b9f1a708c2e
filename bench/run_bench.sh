#!/usr/bin/env bash
# Split benchmark: builds the documents with qpdf, then times the splitters
# with bench/split_bench.py. See bench/README.md.
#
# This script handles --sizes, --work-dir, --corpus and --generate-only
# (--sizes and --work-dir also go on to the harness); every other option is the
# harness's (python3 bench/split_bench.py --help).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Bump when the way documents are put together changes, so caches rebuild.
GEN_VERSION=1
# At most this many pages from one corpus file per round.
PAGES_PER_FILE=40

SIZES=${BENCH_SIZES:-1500,15000}
WORK=${BENCH_WORK_DIR:-/dev/shm/quirewell-bench}
CORPUS=${BENCH_CORPUS:-$HERE/../../shared/corpus}
[[ -d $CORPUS ]] || CORPUS=/work/shared/corpus
GENERATE_ONLY=0
PASS=()

die() { echo "run_bench: error: $*" >&2; exit 1; }
log() { echo "run_bench: $*" >&2; }

while [[ $# -gt 0 ]]; do
    case $1 in
        --sizes|--work-dir|--corpus)
            [[ $# -ge 2 ]] || die "$1 needs a value"; set -- "$1=$2" "${@:3}"; continue ;;
        --sizes=*) SIZES=${1#*=} ;;
        --work-dir=*) WORK=${1#*=} ;;
        --corpus=*) CORPUS=${1#*=} ;;
        --generate-only) GENERATE_ONLY=1 ;;
        -h|--help)
            sed -n '2,7p' "$0" | cut -c3-
            echo "Document options: --sizes LIST (1500,15000), --work-dir DIR (/dev/shm/quirewell-bench),"
            echo "  --corpus DIR (folder with corpus.tsv), --generate-only. Timing options:"
            python3 "$HERE/split_bench.py" --help | sed -n '/^options:/,$p'
            exit 0 ;;
        *) PASS+=("$1") ;;
    esac
    shift
done

[[ $SIZES =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] || die "--sizes must be positive page counts, got '$SIZES'"
command -v qpdf >/dev/null || die "qpdf not found (apt-get install qpdf)"
[[ -f $CORPUS/corpus.tsv ]] || die "no corpus.tsv in $CORPUS"
CORPUS=$(cd "$CORPUS" && pwd)
[[ -n $WORK && $WORK != / ]] || die "refusing to use '$WORK' as work dir"
DOCS=$WORK/docs
mkdir -p "$DOCS"
PROBE=$(mktemp "$DOCS/probe.XXXXXX")
trap 'rm -f -- "$PROBE" "$DOCS"/*.tmp' EXIT

# Writes docs/sources.tsv (file, pages) with the corpus files to build from and
# docs/excluded.tsv (file, reason) with the rest. A file is used when it needs
# no user password, is not marked damaged or qpdf-error, has pages on which
# qpdf and mutool agree, and qpdf copies it with exit status 0 and every page.
# Byte-identical copies are used once.
select_sources() {
    local key
    key=$( { echo "gen=$GEN_VERSION"; qpdf --version | head -n1; sha256sum <"$CORPUS/corpus.tsv" | cut -d' ' -f1; } \
        | sha256sum | cut -d' ' -f1)
    [[ -s $DOCS/sources.tsv && $(cat "$DOCS/sources.key" 2>/dev/null) == "$key" ]] && return
    log "choosing corpus files from $CORPUS"
    : >"$DOCS/sources.tsv.tmp"; : >"$DOCS/excluded.tsv.tmp"
    local -A seen=()
    local f qp mp up feat reason sum rc got
    while IFS=$'\x1f' read -r f qp mp up feat; do
        reason=
        if [[ -n $up ]]; then reason="needs a user password"
        elif [[ " $feat " == *" damaged "* ]]; then reason="marked damaged"
        elif [[ " $feat " == *" qpdf-error "* ]]; then reason="qpdf reports errors"
        elif [[ -z $qp || $qp == 0 ]]; then reason="no pages"
        elif [[ $qp != "$mp" ]]; then reason="qpdf/mutool page counts differ ($qp/$mp)"
        elif [[ ! -f $CORPUS/$f ]]; then reason="missing from corpus folder"
        else
            sum=$(sha256sum <"$CORPUS/$f" | cut -d' ' -f1)
            if [[ -n ${seen[$sum]:-} ]]; then reason="same bytes as ${seen[$sum]}"; else seen[$sum]=$f; fi
        fi
        if [[ -z $reason ]]; then
            rc=0
            qpdf --empty --pages "$CORPUS/$f" 1-z -- "$PROBE" 2>/dev/null || rc=$?
            if [[ $rc -ne 0 ]]; then reason="qpdf copy exits $rc (warnings or errors)"
            else
                got=$(qpdf --show-npages "$PROBE" 2>/dev/null || echo "?")
                [[ $got == "$qp" ]] || reason="qpdf copy has $got of $qp pages"
            fi
        fi
        if [[ -z $reason ]]; then printf '%s\t%s\n' "$f" "$qp"; else printf '%s\t%s\n' "$f" "$reason" >&3; fi
    done < <(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i
                             if (!("file" in c) || !("qpdf_pages" in c) || !("mutool_pages" in c) ||
                                 !("user_password" in c) || !("features" in c)) { print "corpus.tsv: bad header" > "/dev/stderr"; exit 1 }
                             next }
                 { printf "%s\x1f%s\x1f%s\x1f%s\x1f%s\n", $c["file"], $c["qpdf_pages"], $c["mutool_pages"],
                          $c["user_password"], $c["features"] }' "$CORPUS/corpus.tsv") \
        >"$DOCS/sources.tsv.tmp" 3>"$DOCS/excluded.tsv.tmp"
    [[ -s $DOCS/sources.tsv.tmp ]] || die "no usable files in $CORPUS"
    mv "$DOCS/sources.tsv.tmp" "$DOCS/sources.tsv"; mv "$DOCS/excluded.tsv.tmp" "$DOCS/excluded.tsv"
    echo "$key" >"$DOCS/sources.key"
    rm -f "$DOCS"/bench-*.pdf "$DOCS"/bench-*.key
    log "using $(wc -l <"$DOCS/sources.tsv") files, excluded $(wc -l <"$DOCS/excluded.tsv") (see $DOCS/excluded.tsv)"
}

# Makes docs/bench-N.pdf with exactly N pages, unless a valid one is cached.
# The document is a run of rounds. Round r takes up to PAGES_PER_FILE pages
# from every chosen file in corpus order: short files whole, long ones a window
# that moves on each round (wrapping at the end), so that text, scans, forms,
# annotations, odd page boxes and fonts stay mixed throughout. Each round is
# its own intermediate file, so repeated pages get their own copies of every
# object instead of sharing one, as in a real document of that length. The last
# round is cut to the exact size; the result has object streams.
build_doc() {
    local n=$1 doc=$DOCS/bench-$1.pdf
    local key
    key="gen=$GEN_VERSION sources=$(cat "$DOCS/sources.key") per_file=$PAGES_PER_FILE pages=$n"
    if [[ -s $doc && $(cat "$DOCS/bench-$n.key" 2>/dev/null) == "$key" \
          && $(qpdf --show-npages "$doc" 2>/dev/null) == "$n" ]]; then
        log "using cached $doc"; return
    fi
    rm -f "$doc" "$DOCS/bench-$n.key"
    local files=() pages=() f p per_round=0 r left=$n rounds=() args start end i t0=$SECONDS
    while IFS=$'\t' read -r f p; do files+=("$CORPUS/$f"); pages+=("$p"); done <"$DOCS/sources.tsv"
    for p in "${pages[@]}"; do per_round=$(( per_round + (p < PAGES_PER_FILE ? p : PAGES_PER_FILE) )); done
    log "building $doc: $n pages in rounds of $per_round"
    for (( r = 0; left > 0; r++ )); do
        args=()
        for i in "${!files[@]}"; do
            p=${pages[$i]} start=$(( (r * PAGES_PER_FILE) % ${pages[$i]} + 1 ))
            end=$(( start + PAGES_PER_FILE - 1 ))
            if (( p <= PAGES_PER_FILE )); then args+=("${files[$i]}" "1-$p")
            elif (( end <= p )); then args+=("${files[$i]}" "$start-$end")
            else args+=("${files[$i]}" "$start-$p,1-$(( end - p ))")
            fi
        done
        # Files that copy cleanly alone can draw harmless warnings in company
        # (two AcroForms merged); keep those in a log, fail on errors.
        qpdf --warning-exit-0 --empty --pages "${args[@]}" -- "$DOCS/chunk-$r.pdf.tmp" \
            2>>"$DOCS/build-warnings.log" || die "qpdf failed building round $r (see $DOCS/build-warnings.log)"
        if (( left >= per_round )); then rounds+=("$DOCS/chunk-$r.pdf.tmp" 1-z); left=$(( left - per_round ))
        else rounds+=("$DOCS/chunk-$r.pdf.tmp" "1-$left"); left=0
        fi
    done
    qpdf --warning-exit-0 --empty --object-streams=generate --pages "${rounds[@]}" -- "$doc.tmp" \
        2>>"$DOCS/build-warnings.log" || die "qpdf failed writing $doc (see $DOCS/build-warnings.log)"
    rm -f "$DOCS"/chunk-*.pdf.tmp
    [[ $(qpdf --show-npages "$doc.tmp") == "$n" ]] || die "$doc.tmp does not have $n pages"
    mv "$doc.tmp" "$doc"
    echo "$key" >"$DOCS/bench-$n.key"
    log "built $doc: $(( $(stat -c %s "$doc") / 1048576 )) MiB in $(( SECONDS - t0 )) s"
}

select_sources
for n in ${SIZES//,/ }; do build_doc "$n"; done
if [[ $GENERATE_ONLY -eq 1 ]]; then log "documents ready in $DOCS"; exit 0; fi
rm -f -- "$PROBE"
exec python3 "$HERE/split_bench.py" --sizes "$SIZES" --work-dir "$WORK" "${PASS[@]}"
