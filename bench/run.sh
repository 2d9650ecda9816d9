#!/usr/bin/env bash
# Times the converter against a plain two-pass copy of the same file.
#
#   bench/run.sh
#
# Builds a Release tree in build-bench/, generates documents of 1, 10 and 200
# MiB (and one of a million lines for the terminal figure) in a temporary
# directory, then prints:
#   - the median wall time of `veldo BIG` in plain mode and of
#     `cat BIG.HTM > A && cat A > B && mv B A`, run in RUNS alternating rounds
#     on a warm page cache, and their ratio; in the same rounds (each runs
#     every command once, in turn) a bare two-pass copy with the converter's
#     reads, writes, renames and closes but no filtering (the floor), the
#     filter `veldo - < BIG.HTM > FILE` and `cat BIG.HTM | veldo - > FILE`,
#     and veldo at each worker count of the sweep (VELDO_THREADS: 1 2 4 6 8
#     10 12 14 up to the core count, and the core count), each as a ratio to
#     the cat copy, then the slowest over the fastest of the counts from 2 up;
#   - examples/sample.htm converted 200 times in a loop against `cat` of it
#     200 times (the cost of starting);
#   - the peak resident memory of plain-mode runs on the 1 and 200 MiB
#     documents (medians of five);
#   - callgrind's instruction count per input byte on the 10 MiB document,
#     with one worker;
#   - with tmux, the time of a million-line document in a terminal against
#     plain mode (each less the time of an empty document, which holds the
#     fixed pauses and tones of a run);
#   - the core count, and last a markdown table of the figures and their goals.
# Environment: RUNS (default 7), TMPDIR (where the documents go), VELDO (another
# build of the program to time), THREADS="1 2 4 ..." (the worker counts to
# sweep), NO_CALLGRIND=1 and NO_TERMINAL=1 to skip those parts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-7}
cores=$(nproc)
# The default figure is the program's own choice of workers.
unset VELDO_THREADS
summary=() # the rows of the closing table: | figure | now | goal |
# The worker counts to time: 1 2 4 ... 14 as far as the core count, and
# the core count.
if [ -n "${THREADS:-}" ]; then
    read -ra sweep <<<"$THREADS"
else
    mapfile -t sweep < <(printf '%s\n' 1 2 4 6 8 10 12 14 "$cores" | awk -v c="$cores" '$1 <= c' | sort -nu)
fi
for n in "${sweep[@]}"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "THREADS: not a worker count: $n" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELDO_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target veldo veldo_pages veldo_two_pass_copy >/dev/null
veldo=${VELDO:-$root/build-bench/veldo}
pages=$root/build-bench/bench/veldo_pages
bare_copy=$root/build-bench/bench/veldo_two_pass_copy

work=$(mktemp -d "${TMPDIR:-/tmp}/veldo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$pages" 1M SMALL.HTM
"$pages" 10M MID.HTM
"$pages" 200M BIG.HTM
: >EMPTY.HTM
size_of() { stat -c %s "$1"; }

# Runs veldo in plain mode on document $1 (base name); fails loudly.
convert() {
    local status=0
    "$veldo" "$1" </dev/null >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "veldo $1 failed with status $status" >&2
        "$veldo" "$1" </dev/null | tail -5 >&2 || true
        exit 1
    fi
}
two_pass_copy() { cat BIG.HTM >A && cat A >B && mv B A; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.4f", e - s }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores: $cores"
echo "documents: SMALL.HTM $(size_of SMALL.HTM) bytes, MID.HTM $(size_of MID.HTM) bytes," \
    "BIG.HTM $(size_of BIG.HTM) bytes ($(wc -l <BIG.HTM) lines)"

# Warm the cache and both programs once, untimed.
cat BIG.HTM >/dev/null
convert BIG
two_pass_copy

bare_copy_big() { "$bare_copy" BIG.HTM BARE.ASC; }
threaded() { VELDO_THREADS=$1 convert BIG; }
bare_copy_big

# The filter: the same document from standard input to a file, and through a
# pipe, whose size the program cannot know.
filter_big() { "$veldo" - <BIG.HTM >FILTERED.TXT; }
# shellcheck disable=SC2002 # the pipe is the point
piped_big() { cat BIG.HTM | "$veldo" - >PIPED.TXT; }

# Runs the command $2... and adds its wall time to times[$1].
declare -A times=()
timed() {
    local name=$1 s e
    shift
    s=$(now); "$@"; e=$(now)
    times[$name]+="$(elapsed "$s" "$e") "
}
med() { local v; read -ra v <<<"${times[$1]}"; median "${v[@]}"; }
for ((i = 0; i < runs; i++)); do
    timed veldo convert BIG
    timed cat two_pass_copy
    timed bare bare_copy_big
    for n in "${sweep[@]}"; do timed "t$n" threaded "$n"; done
    timed filter filter_big
    timed piped piped_big
done
veldo_median=$(med veldo)
cat_median=$(med cat)
echo "plain mode, BIG.HTM, $runs runs: veldo ${times[veldo]}s"
echo "two-pass cat copy, BIG.HTM, $runs runs: ${times[cat]}s"
awk -v v="$veldo_median" -v c="$cat_median" -v b="$(size_of BIG.HTM)" 'BEGIN {
    printf "median veldo %.4f s (%.0f MB/s), median cat %.4f s, ratio %.2f (goal at most 0.95)\n",
        v, b / v / 1e6, c, v / c }'

# Prints a row of median $2 s for $1 and its ratio to the cat copy; with a
# goal $3, the figure goes in the summary too.
row() {
    local r
    r=$(awk -v v="$2" -v c="$cat_median" 'BEGIN { printf "%.2f", v / c }')
    printf '  %-28s %s s  %s%s\n' "$1" "$2" "$r" "${3:+  ($3)}"
    if [ -n "${3:-}" ]; then summary+=("| $1, ratio to cat copy | $r | $3 |"); fi
}
echo "medians against the two-pass cat copy, BIG.HTM:"
row "bare two-pass copy" "$(med bare)" "the floor"
row "veldo, default threads" "$veldo_median" "at most 0.95"
many=() # "count median" for each count of two workers or more
for n in "${sweep[@]}"; do
    if [ "$n" = 1 ]; then
        row "veldo, VELDO_THREADS=1" "$(med t1)" "at most 2.0"
    else
        many+=("$n $(med "t$n")")
        row "veldo, VELDO_THREADS=$n" "${many[-1]#* }"
    fi
done
row "veldo - < BIG.HTM > FILE" "$(med filter)"
row "cat BIG.HTM | veldo - > FILE" "$(med piped)"
if [ "${#many[@]}" -ge 2 ]; then
    IFS='|' read -r span spread ratios < <(printf '%s\n' "${many[@]}" | awk -v c="$cat_median" '
        NR == 1 || $1 < low { low = $1 }
        NR == 1 || $1 > high { high = $1 }
        NR == 1 || $2 > slowest { slowest = $2; slow = $1 }
        NR == 1 || $2 < fastest { fastest = $2; fast = $1 }
        { ratios = ratios sep $1 ": " sprintf("%.2f", $2 / c); sep = ", " }
        END { printf "%s..%s|%.2f (slowest at %s, fastest at %s)|%s\n",
            low, high, slowest / fastest, slow, fast, ratios }')
    echo "workers $span: slowest/fastest $spread (goal at most 1.3)"
    summary+=("| workers $span, ratios to cat copy | $ratios | |"
        "| workers $span, slowest/fastest | $spread | at most 1.3 |")
fi
cmp -s FILTERED.TXT BIG.ASC || echo "the filter's text differs from BIG.ASC" >&2
cmp -s PIPED.TXT BIG.ASC || echo "the piped filter's text differs from BIG.ASC" >&2

# Start-up: a small document converted 200 times against cat of it.
cp "$root/examples/sample.htm" sample.htm
convert_sample_200() { for ((k = 0; k < 200; k++)); do convert sample; done; }
cat_sample_200() { for ((k = 0; k < 200; k++)); do cat sample.htm >/dev/null; done; }
convert_sample_200
sample_times=() cat_sample_times=()
for ((i = 0; i < runs; i++)); do
    s=$(now); convert_sample_200; e=$(now)
    sample_times+=("$(elapsed "$s" "$e")")
    s=$(now); cat_sample_200; e=$(now)
    cat_sample_times+=("$(elapsed "$s" "$e")")
done
sample_median=$(median "${sample_times[@]}") cat_sample_median=$(median "${cat_sample_times[@]}")
sample_ratio=$(awk -v v="$sample_median" -v c="$cat_sample_median" 'BEGIN { printf "%.2f", v / c }')
echo "sample.htm 200 times: veldo $sample_median s, cat $cat_sample_median s, ratio $sample_ratio (goal at most 1.5)"
summary+=("| sample.htm 200 times, ratio to cat 200 times | $sample_ratio | at most 1.5 |")

# The median of five runs: which buffers the threads happen to touch varies
# a little from run to run.
peak_kb() {
    local kb=()
    for ((k = 0; k < 5; k++)); do
        /usr/bin/time -o rss.txt -f %M "$veldo" "$1" </dev/null >/dev/null 2>&1
        kb+=("$(cat rss.txt)")
    done
    median "${kb[@]}"
}
small_kb=$(peak_kb SMALL)
big_kb=$(peak_kb BIG)
echo "peak resident memory: SMALL.HTM ${small_kb} KB, BIG.HTM ${big_kb} KB," \
    "difference $((big_kb - small_kb)) KB (goals: BIG.HTM under 12 MB, difference at most 256 KB)"
summary+=("| peak memory, BIG.HTM | $big_kb KB | under 12 MB |"
    "| peak memory growth over SMALL.HTM | $((big_kb - small_kb)) KB | at most +256 KB |")

per_byte="not run"
if [ "${NO_CALLGRIND:-0}" != 1 ] && command -v valgrind >/dev/null; then
    # One worker: valgrind runs one thread at a time, so that the looks of
    # the waiting threads at their words would be counted as work, more or
    # fewer as its switches between threads fall.
    VELDO_THREADS=1 valgrind --tool=callgrind --callgrind-out-file=cg.out "$veldo" MID </dev/null >/dev/null 2>cg.log
    total=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
    per_byte=$(awk -v t="$total" -v b="$(size_of MID.HTM)" 'BEGIN { printf "%.2f", t / b }')
    echo "callgrind, MID.HTM: $total instructions, $per_byte per input byte (goal at most 10)"
    if command -v callgrind_annotate >/dev/null; then
        echo "callgrind, most instructions (self):"
        callgrind_annotate cg.out 2>/dev/null |
            awk '/file:function/ { on = 1; getline; next } on && !NF { exit } on' |
            sed -E 's/ \[[^]]*\]$//; s/\?\?\?://' | cut -c1-150 | head -12
    fi
fi

summary+=("| callgrind instructions per input byte, MID.HTM, one worker | $per_byte | at most 10 |")

# A terminal run and a plain run of one document, each less the same run of
# an empty document.
terminal_ratio="not run"
if [ "${NO_TERMINAL:-0}" != 1 ] && command -v tmux >/dev/null; then
    "$pages" 0 LINES.HTM 1000000
    in_terminal() {
        local sock=veldo-bench-$$
        rm -f term.txt
        tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s bench \
            "bash -c 's=\$EPOCHREALTIME; \"$veldo\" $1; e=\$EPOCHREALTIME; echo \$s \$e >term.txt; tmux -L $sock wait-for -S veldo-done'"
        timeout 900 tmux -L "$sock" wait-for veldo-done
        tmux -L "$sock" kill-server 2>/dev/null || true
        awk '{ printf "%.4f", $2 - $1 }' term.txt
    }
    plain_run() { local s e; s=$(now); convert "$1"; e=$(now); elapsed "$s" "$e"; }
    convert LINES
    in_terminal LINES >/dev/null
    t_doc=() t_empty=() p_doc=() p_empty=()
    for ((i = 0; i < 3; i++)); do
        t_doc+=("$(in_terminal LINES)")
        t_empty+=("$(in_terminal EMPTY)")
        p_doc+=("$(plain_run LINES)")
        p_empty+=("$(plain_run EMPTY)")
    done
    td=$(median "${t_doc[@]}") te=$(median "${t_empty[@]}") pd=$(median "${p_doc[@]}") pe=$(median "${p_empty[@]}")
    echo "terminal (tmux 80x25), LINES.HTM of 1000000 lines: $td s, empty document $te s"
    echo "plain mode, same: $pd s, empty document $pe s"
    terminal_ratio=$(awk -v td="$td" -v te="$te" -v pd="$pd" -v pe="$pe" \
        'BEGIN { printf "%.2f", (td - te) / (pd - pe) }')
    echo "conversion in a terminal / in plain mode: $terminal_ratio (goal at most 1.1)"
fi
summary+=("| conversion in a terminal / in plain mode | $terminal_ratio | at most 1.1 |")

echo
echo "summary: $veldo, BIG.HTM of $(size_of BIG.HTM) bytes, $runs runs, $cores cores"
echo
echo "| figure | now | goal |"
echo "|---|---|---|"
printf '%s\n' "${summary[@]}"
