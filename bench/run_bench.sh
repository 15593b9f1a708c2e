#!/usr/bin/env bash
# Split-speed benchmark: quirewell against `qpdf --split-pages`.
#
# Builds large test documents from the real PDFs in the shared corpus (once,
# cached in the work dir), then splits each one with both tools, interleaved,
# a few times each, and prints the best wall time and the peak RSS of each.
# See bench/README.md for what the document looks like and how to read the
# table.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_ROOT=$(cd "$SCRIPT_DIR/.." && pwd)

# Bump when the way documents are put together changes, so caches rebuild.
GEN_VERSION=1
# At most this many pages from one corpus file per round (see build_chunk).
PAGES_PER_FILE=40

BIN=${QUIREWELL_BIN:-$REPO_ROOT/build/quirewell}
REPEATS=${BENCH_REPEATS:-3}
SIZES=${BENCH_SIZES:-1500,15000}
WORK=${BENCH_WORK_DIR:-/dev/shm/quirewell-bench}
if [[ -n ${BENCH_CORPUS:-} ]]; then
    CORPUS=$BENCH_CORPUS
elif [[ -d $REPO_ROOT/../shared/corpus ]]; then
    CORPUS=$(cd "$REPO_ROOT/../shared/corpus" && pwd)
else
    CORPUS=/work/shared/corpus
fi
GENERATE_ONLY=0
# A split may write at most this many times the input's size (qpdf writes
# about 3x), unless --max-output-mib says otherwise.
OUTPUT_FACTOR=20
MAX_OUTPUT_MIB=${BENCH_MAX_OUTPUT_MIB:-}
# Stop a run when free space in the work dir or free memory drops below this.
RESERVE_KIB=$(( 1024 * 1024 ))

usage() {
    cat <<EOF
Usage: bench/run_bench.sh [options]

Splits large PDFs built from the test corpus with quirewell and with
'qpdf --split-pages', and prints wall time and peak memory for both.

Options (environment variable in brackets):
  --bin PATH        quirewell binary to measure            [QUIREWELL_BIN]
                    default: $REPO_ROOT/build/quirewell
  --repeats N       runs per tool and size; best time wins [BENCH_REPEATS]
                    default: 3
  --sizes LIST      comma-separated page counts            [BENCH_SIZES]
                    default: 1500,15000  (e.g. --sizes 1500 for a quick run)
  --work-dir DIR    cache and scratch folder; everything the
                    script writes goes here                [BENCH_WORK_DIR]
                    default: /dev/shm/quirewell-bench
  --corpus DIR      folder with corpus.tsv and the PDFs    [BENCH_CORPUS]
                    default: $CORPUS
  --max-output-mib N
                    stop a split that writes more than N MiB
                    default: 20 times the document's size  [BENCH_MAX_OUTPUT_MIB]
  --generate-only   build (or check) the documents and stop
  -h, --help        show this help

Needs qpdf and GNU time (/usr/bin/time). The generated documents are kept in
the work dir between runs; delete it to rebuild them.
EOF
}

die() { echo "run_bench: error: $*" >&2; exit 1; }
log() { echo "run_bench: $*" >&2; }

while [[ $# -gt 0 ]]; do
    case $1 in
        --bin) [[ $# -ge 2 ]] || die "--bin needs a value"; BIN=$2; shift 2 ;;
        --bin=*) BIN=${1#*=}; shift ;;
        --repeats) [[ $# -ge 2 ]] || die "--repeats needs a value"; REPEATS=$2; shift 2 ;;
        --repeats=*) REPEATS=${1#*=}; shift ;;
        --sizes) [[ $# -ge 2 ]] || die "--sizes needs a value"; SIZES=$2; shift 2 ;;
        --sizes=*) SIZES=${1#*=}; shift ;;
        --work-dir) [[ $# -ge 2 ]] || die "--work-dir needs a value"; WORK=$2; shift 2 ;;
        --work-dir=*) WORK=${1#*=}; shift ;;
        --corpus) [[ $# -ge 2 ]] || die "--corpus needs a value"; CORPUS=$2; shift 2 ;;
        --corpus=*) CORPUS=${1#*=}; shift ;;
        --max-output-mib) [[ $# -ge 2 ]] || die "--max-output-mib needs a value"; MAX_OUTPUT_MIB=$2; shift 2 ;;
        --max-output-mib=*) MAX_OUTPUT_MIB=${1#*=}; shift ;;
        --generate-only) GENERATE_ONLY=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; die "unknown argument: $1" ;;
    esac
done

# ---- checks -----------------------------------------------------------------

[[ $REPEATS =~ ^[1-9][0-9]*$ ]] || die "--repeats must be a positive integer, got '$REPEATS'"
IFS=',' read -r -a SIZE_LIST <<<"$SIZES"
[[ ${#SIZE_LIST[@]} -gt 0 ]] || die "--sizes is empty"
for n in "${SIZE_LIST[@]}"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || die "--sizes must be positive page counts, got '$n'"
done
[[ -z $MAX_OUTPUT_MIB || $MAX_OUTPUT_MIB =~ ^[1-9][0-9]*$ ]] \
    || die "--max-output-mib must be a positive integer, got '$MAX_OUTPUT_MIB'"

command -v qpdf >/dev/null || die "qpdf not found (apt-get install qpdf)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (apt-get install time)"
command -v sha256sum >/dev/null || die "sha256sum not found"
command -v ps >/dev/null || die "ps not found (apt-get install procps)"
[[ -f $CORPUS/corpus.tsv ]] || die "no corpus.tsv in $CORPUS"

if [[ $GENERATE_ONLY -eq 0 ]]; then
    [[ -f $BIN && -x $BIN ]] || die "quirewell binary not found or not executable: $BIN (build it, or pass --bin)"
    BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
fi

[[ -n $WORK && $WORK != / ]] || die "refusing to use '$WORK' as work dir"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
[[ $WORK != / ]] || die "refusing to use / as work dir"
DOCS=$WORK/docs
RUNS=$WORK/runs
mkdir -p "$DOCS" "$RUNS"
# Scratch dirs made by this run; removed on any exit.
SCRATCH=$(mktemp -d "$RUNS/run.XXXXXX")
trap 'if declare -F stop_timed >/dev/null; then stop_timed; fi; rm -rf -- "$SCRATCH"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- choosing the corpus files ---------------------------------------------

# Writes $DOCS/sources.tsv (file<TAB>pages) with the files fit to build from
# and $DOCS/excluded.tsv (file<TAB>reason) with the rest. A file is used when
# it opens without a password, is not marked damaged, has pages, and qpdf and
# mutool agree on its page count; then qpdf must copy it cleanly (exit 0) and
# keep every page. Byte-identical copies are used once.
select_sources() {
    local key
    key=$( { echo "gen=$GEN_VERSION"; qpdf --version | head -n1; sha256sum "$CORPUS/corpus.tsv" | cut -d' ' -f1; } | sha256sum | cut -d' ' -f1)
    if [[ -f $DOCS/sources.key && $(cat "$DOCS/sources.key") == "$key" && -s $DOCS/sources.tsv ]]; then
        return
    fi
    log "choosing corpus files from $CORPUS"
    rm -f "$DOCS/sources.key"
    : >"$DOCS/sources.tsv.new"
    : >"$DOCS/excluded.tsv.new"
    local probe=$SCRATCH/probe.pdf
    declare -A seen=()
    local f qp mp up feat reason sum got rc
    # Columns are looked up by name from the header row.
    while IFS=$'\x1f' read -r f qp mp up feat; do
        reason=
        if [[ -n $up ]]; then
            reason="needs a user password"
        elif [[ " $feat " == *" damaged "* ]]; then
            reason="marked damaged"
        elif [[ " $feat " == *" qpdf-error "* ]]; then
            reason="qpdf reports errors"
        elif [[ -z $qp || $qp == 0 ]]; then
            reason="no pages"
        elif [[ $qp != "$mp" ]]; then
            reason="qpdf/mutool page counts differ ($qp/$mp)"
        elif [[ ! -f $CORPUS/$f ]]; then
            reason="missing from corpus folder"
        fi
        if [[ -z $reason ]]; then
            sum=$(sha256sum <"$CORPUS/$f" | cut -d' ' -f1)
            if [[ -n ${seen[$sum]:-} ]]; then
                reason="same bytes as ${seen[$sum]}"
            else
                seen[$sum]=$f
            fi
        fi
        if [[ -z $reason ]]; then
            rc=0
            qpdf --empty --pages "$CORPUS/$f" 1-z -- "$probe" 2>/dev/null || rc=$?
            if [[ $rc -ne 0 ]]; then
                reason="qpdf copy exits $rc (warnings or errors)"
            else
                got=$(qpdf --show-npages "$probe" 2>/dev/null || echo "?")
                [[ $got == "$qp" ]] || reason="qpdf copy has $got of $qp pages"
            fi
            rm -f "$probe"
        fi
        if [[ -z $reason ]]; then
            printf '%s\t%s\n' "$f" "$qp" >>"$DOCS/sources.tsv.new"
        else
            printf '%s\t%s\n' "$f" "$reason" >>"$DOCS/excluded.tsv.new"
        fi
    done < <(awk -F'\t' '
        NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i
                  if (!("file" in col) || !("qpdf_pages" in col) || !("mutool_pages" in col) ||
                      !("user_password" in col) || !("features" in col)) { print "bad header" > "/dev/stderr"; exit 1 }
                  next }
        { printf "%s\x1f%s\x1f%s\x1f%s\x1f%s\n", $col["file"], $col["qpdf_pages"], $col["mutool_pages"],
                 $col["user_password"], $col["features"] }' "$CORPUS/corpus.tsv")
    [[ -s $DOCS/sources.tsv.new ]] || die "no usable files in $CORPUS"
    mv "$DOCS/sources.tsv.new" "$DOCS/sources.tsv"
    mv "$DOCS/excluded.tsv.new" "$DOCS/excluded.tsv"
    echo "$key" >"$DOCS/sources.key"
    # Anything built from an older selection is stale.
    rm -f "$DOCS"/chunk-*.pdf "$DOCS"/bench-*.pdf "$DOCS"/bench-*.key
    log "using $(wc -l <"$DOCS/sources.tsv") files, excluded $(wc -l <"$DOCS/excluded.tsv") (see $DOCS/excluded.tsv)"
}

# ---- building the documents -------------------------------------------------

# The document is a sequence of "rounds". Round r takes up to PAGES_PER_FILE
# pages from every chosen file, in corpus order: short files whole, long files
# a window that moves on by PAGES_PER_FILE each round (wrapping at the end), so
# every round mixes text, scans, forms, annotations and odd page boxes, and
# later rounds reach deeper into the long books. Each round is its own file
# (chunk-R.pdf); chunks are concatenated as separate inputs, so qpdf copies
# every object again instead of sharing one copy between repeated pages, and
# the result has as many distinct page objects, content streams and fonts as
# a real document of that length would.

SRC_FILES=()
SRC_PAGES=()
load_sources() {
    local f p
    SRC_FILES=(); SRC_PAGES=()
    while IFS=$'\t' read -r f p; do
        SRC_FILES+=("$f"); SRC_PAGES+=("$p")
    done <"$DOCS/sources.tsv"
}

pages_per_round() {
    local total=0 p
    for p in "${SRC_PAGES[@]}"; do
        (( total += p < PAGES_PER_FILE ? p : PAGES_PER_FILE ))
    done
    echo "$total"
}

build_chunk() {
    local r=$1 out=$DOCS/chunk-$1.pdf
    [[ -s $out ]] && return
    local args=() i n start end
    for i in "${!SRC_FILES[@]}"; do
        n=${SRC_PAGES[$i]}
        if (( n <= PAGES_PER_FILE )); then
            args+=("$CORPUS/${SRC_FILES[$i]}" "1-$n")
        else
            start=$(( (r * PAGES_PER_FILE) % n + 1 ))
            end=$(( start + PAGES_PER_FILE - 1 ))
            if (( end <= n )); then
                args+=("$CORPUS/${SRC_FILES[$i]}" "$start-$end")
            else
                args+=("$CORPUS/${SRC_FILES[$i]}" "$start-$n,1-$(( end - n ))")
            fi
        fi
    done
    # Some files that copy cleanly alone draw harmless warnings in company
    # (e.g. two AcroForms being merged); keep them in a log, fail on errors.
    qpdf --warning-exit-0 --empty --pages "${args[@]}" -- "$out.tmp" 2>>"$DOCS/build-warnings.log" \
        || die "qpdf failed building $out (see $DOCS/build-warnings.log)"
    mv "$out.tmp" "$out"
}

# Makes $DOCS/bench-N.pdf with exactly N pages, unless a valid one is cached.
build_doc() {
    local target=$1 doc=$DOCS/bench-$1.pdf
    local key="gen=$GEN_VERSION sources=$(cat "$DOCS/sources.key") per_file=$PAGES_PER_FILE pages=$target"
    if [[ -s $doc && -f $DOCS/bench-$target.key && $(cat "$DOCS/bench-$target.key") == "$key" ]]; then
        local have
        have=$(qpdf --show-npages "$doc" 2>/dev/null || echo 0)
        if [[ $have == "$target" ]]; then
            log "using cached $doc ($target pages)"
            return
        fi
        log "cached $doc has $have pages, rebuilding"
    fi
    rm -f "$doc" "$DOCS/bench-$target.key"
    local per_round rounds r left args=()
    per_round=$(pages_per_round)
    rounds=$(( (target + per_round - 1) / per_round ))
    log "building $doc: $target pages = $rounds round(s) of up to $per_round pages"
    local t0=$SECONDS
    left=$target
    for (( r = 0; r < rounds; r++ )); do
        build_chunk "$r"
        if (( left >= per_round )); then
            args+=("$DOCS/chunk-$r.pdf" "1-z")
            left=$(( left - per_round ))
        else
            args+=("$DOCS/chunk-$r.pdf" "1-$left")
            left=0
        fi
    done
    # Object and cross-reference streams, as most current PDF writers produce.
    qpdf --warning-exit-0 --empty --object-streams=generate --pages "${args[@]}" -- "$doc.tmp" \
        2>>"$DOCS/build-warnings.log" || die "qpdf failed writing $doc (see $DOCS/build-warnings.log)"
    local got
    got=$(qpdf --show-npages "$doc.tmp") || die "qpdf cannot read back $doc.tmp"
    [[ $got == "$target" ]] || die "$doc.tmp has $got pages, wanted $target"
    mv "$doc.tmp" "$doc"
    echo "$key" >"$DOCS/bench-$target.key"
    log "built $doc: $got pages, $(( $(stat -c %s "$doc") / 1048576 )) MiB in $(( SECONDS - t0 )) s"
}

# ---- measuring ----------------------------------------------------------------

# Free space on the work dir's filesystem and the machine's free memory, KiB.
fs_avail_kib() { local a b; read -r a b < <(stat -f -c '%a %S' "$WORK"); echo $(( a * b / 1024 )); }
mem_avail_kib() { awk '/^MemAvailable:/ { print $2 }' /proc/meminfo; }

# The timed command's GNU time process while one runs, for the exit trap.
TIMED_PID=
stop_timed() {
    [[ -n $TIMED_PID ]] || return 0
    # The measured tool and anything it started (a wrapper script's children).
    local kids= more=$TIMED_PID
    while [[ -n $more ]]; do
        more=$(ps -o pid= --ppid "$(echo $more | tr ' ' ',')" 2>/dev/null || true)
        kids="$kids $more"
    done
    if [[ -n $kids ]]; then
        kill -TERM $kids 2>/dev/null || true
        sleep 1
        kill -KILL $kids 2>/dev/null || true
    fi
    wait "$TIMED_PID" 2>/dev/null || true
    TIMED_PID=
}

# run_timed LABEL OUTDIR LIMIT_KIB CMD...: runs CMD under GNU time with a
# fresh OUTDIR. Sets RUN_RC, RUN_SECS, RUN_KIB. While it runs, a watchdog
# stops it if it writes more than LIMIT_KIB, or if the work dir's filesystem
# (memory, under /dev/shm) or the machine's memory runs low, so that a tool
# that blows up its output cannot take the machine down with it.
run_timed() {
    local label=$1 outdir=$2 limit=$3; shift 3
    local tf=$SCRATCH/time.txt
    rm -rf -- "$outdir" "$tf"
    mkdir -p "$outdir"
    RUN_RC=0
    local avail0 avail mem used reason=
    avail0=$(fs_avail_kib)
    /usr/bin/time -f '%e %M' -o "$tf" "$@" >"$SCRATCH/$label.out" 2>"$SCRATCH/$label.err" &
    TIMED_PID=$!
    while kill -0 "$TIMED_PID" 2>/dev/null; do
        sleep 0.5
        avail=$(fs_avail_kib)
        used=$(( avail0 - avail ))
        mem=$(mem_avail_kib)
        if (( used > limit )); then
            reason="wrote more than $(( limit / 1024 )) MiB"
        elif (( avail < RESERVE_KIB )); then
            reason="left less than $(( RESERVE_KIB / 1024 )) MiB free in $WORK"
        elif (( mem < RESERVE_KIB )); then
            reason="left less than $(( RESERVE_KIB / 1024 )) MiB of free memory"
        fi
        if [[ -n $reason ]]; then
            stop_timed
            echo "--- $label: largest output files ---" >&2
            find "$outdir" -type f -printf '%s %f\n' | sort -rn | head -n 5 >&2 || true
            echo "--- $label: $(find "$outdir" -type f | wc -l) files so far ---" >&2
            show_log "$label"
            die "$label: stopped: it $reason"
        fi
    done
    wait "$TIMED_PID" || RUN_RC=$?
    TIMED_PID=
    # On failure GNU time puts a "Command exited ..." line before ours.
    [[ -s $tf ]] || die "no timing for $label (status $RUN_RC)"
    read -r RUN_SECS RUN_KIB < <(tail -n1 "$tf")
    [[ $RUN_SECS =~ ^[0-9.]+$ && $RUN_KIB =~ ^[0-9]+$ ]] || die "could not read timing for $label: $(cat "$tf")"
}

show_log() {
    local label=$1
    echo "--- $label stdout (last lines) ---" >&2; tail -n 20 "$SCRATCH/$label.out" >&2 || true
    echo "--- $label stderr (last lines) ---" >&2; tail -n 20 "$SCRATCH/$label.err" >&2 || true
}

# Checks that OUTDIR holds exactly STEM_page_1.pdf .. STEM_page_N.pdf.
check_quirewell_output() {
    local outdir=$1 stem=$2 n=$3 label=$4
    local count
    count=$(find "$outdir" -mindepth 1 -maxdepth 1 | wc -l)
    if [[ $count -ne $n ]]; then
        show_log "$label"
        die "$label: quirewell wrote $count entries in $outdir, expected $n"
    fi
    local i
    for (( i = 1; i <= n; i++ )); do
        if [[ ! -s $outdir/${stem}_page_$i.pdf ]]; then
            show_log "$label"
            die "$label: missing or empty $outdir/${stem}_page_$i.pdf"
        fi
    done
}

fmt_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

declare -A BEST_Q BEST_P PEAK_Q PEAK_P

bench_size() {
    local n=$1 doc=$DOCS/bench-$1.pdf stem=bench-$1
    local rep order tool label outdir limit
    if [[ -n $MAX_OUTPUT_MIB ]]; then
        limit=$(( MAX_OUTPUT_MIB * 1024 ))
    else
        limit=$(( $(stat -c %s "$doc") / 1024 * OUTPUT_FACTOR ))
    fi
    BEST_Q[$n]=; BEST_P[$n]=; PEAK_Q[$n]=0; PEAK_P[$n]=0
    for (( rep = 1; rep <= REPEATS; rep++ )); do
        # Alternate which tool goes first so neither always runs warm.
        if (( rep % 2 )); then order="quirewell qpdf"; else order="qpdf quirewell"; fi
        for tool in $order; do
            label=$tool-$n-r$rep
            outdir=$SCRATCH/out-$label
            if [[ $tool == quirewell ]]; then
                # A console run needs no display; keep Qt off X/Wayland anyway.
                run_timed "$label" "$outdir" "$limit" env QT_QPA_PLATFORM=offscreen "$BIN" "$doc" "$outdir"
                if [[ $RUN_RC -ne 0 ]]; then
                    show_log "$label"
                    die "$label: quirewell exited with status $RUN_RC"
                fi
                check_quirewell_output "$outdir" "$stem" "$n" "$label"
                if [[ -z ${BEST_Q[$n]} ]] || less_than "$RUN_SECS" "${BEST_Q[$n]}"; then
                    BEST_Q[$n]=$RUN_SECS
                fi
                if (( RUN_KIB > PEAK_Q[$n] )); then PEAK_Q[$n]=$RUN_KIB; fi
            else
                run_timed "$label" "$outdir" "$limit" qpdf --split-pages "$doc" "$outdir/page.pdf"
                if [[ $RUN_RC -ne 0 ]]; then
                    show_log "$label"
                    die "$label: qpdf exited with status $RUN_RC"
                fi
                local count
                count=$(find "$outdir" -mindepth 1 -maxdepth 1 -name 'page-*.pdf' | wc -l)
                [[ $count -eq $n ]] || die "$label: qpdf wrote $count files, expected $n"
                if [[ -z ${BEST_P[$n]} ]] || less_than "$RUN_SECS" "${BEST_P[$n]}"; then
                    BEST_P[$n]=$RUN_SECS
                fi
                if (( RUN_KIB > PEAK_P[$n] )); then PEAK_P[$n]=$RUN_KIB; fi
            fi
            log "$(printf '%-22s %8.2f s %9.1f MiB' "$label" "$RUN_SECS" "$(fmt_mib "$RUN_KIB")")"
            rm -rf -- "$outdir"
        done
    done
}

# ---- main ---------------------------------------------------------------------

select_sources
load_sources
for n in "${SIZE_LIST[@]}"; do
    build_doc "$n"
done
# Chunks are cheap to rebuild and /dev/shm is RAM: don't keep them around.
rm -f "$DOCS"/chunk-*.pdf "$DOCS"/chunk-*.pdf.tmp
[[ $GENERATE_ONLY -eq 0 ]] || { log "documents ready in $DOCS"; exit 0; }

log "quirewell: $BIN"
log "qpdf:      $(qpdf --version | head -n1)"
log "repeats:   $REPEATS (best wall time, highest peak RSS)"
# Timings on a busy machine say little; say so rather than refuse to run.
read -r load1 _ </proc/loadavg
if awk -v l="$load1" 'BEGIN { exit !(l > 1.0) }'; then
    log "warning: load average is $load1 on $(nproc) cores; other work will skew the times"
fi
for n in "${SIZE_LIST[@]}"; do
    bench_size "$n"
done

echo
printf '%-7s %9s %9s %8s %10s %10s %8s\n' pages quirewell qpdf speedup "quire MiB" "qpdf MiB" "mem x"
printf '%-7s %9s %9s %8s %10s %10s %8s\n' "" "s" "s" "qpdf/q" "peak" "peak" "q/qpdf"
for n in "${SIZE_LIST[@]}"; do
    printf '%-7s %9.2f %9.2f %8s %10s %10s %8s\n' "$n" "${BEST_Q[$n]}" "${BEST_P[$n]}" \
        "$(ratio "${BEST_P[$n]}" "${BEST_Q[$n]}")" \
        "$(fmt_mib "${PEAK_Q[$n]}")" "$(fmt_mib "${PEAK_P[$n]}")" \
        "$(ratio "${PEAK_Q[$n]}" "${PEAK_P[$n]}")"
done

# Scaling: how quirewell's time grows between the smallest and largest size.
if [[ ${#SIZE_LIST[@]} -ge 2 ]]; then
    small=${SIZE_LIST[0]} large=${SIZE_LIST[0]}
    for n in "${SIZE_LIST[@]}"; do
        if (( n < small )); then small=$n; fi
        if (( n > large )); then large=$n; fi
    done
    if (( large > small )); then
        echo
        echo "scaling, quirewell time($large)/time($small): $(ratio "${BEST_Q[$large]}" "${BEST_Q[$small]}")" \
             "(pages x$(ratio "$large" "$small"); qpdf: $(ratio "${BEST_P[$large]}" "${BEST_P[$small]}"))"
    fi
fi
