#!/usr/bin/env bash
# Times the converter against a plain two-pass copy of the same file.
#
#   bench/run.sh
#
# Builds a Release tree in build-bench/, generates documents of 1, 10 and 200
# MiB (and one of a million lines for the terminal figure) in a temporary
# directory, then prints:
#   - the median wall time of `veldo BIG` in plain mode and of
#     `cat BIG.HTM > A && cat A > B && mv B A`, run alternately RUNS times each
#     on a warm page cache, and their ratio; in the same rounds a bare
#     two-pass copy with the converter's reads, writes, delete and rename but
#     no filtering (the floor), veldo with 2, 4 and 8 worker threads
#     (VELDO_THREADS), and the filter `veldo - < BIG.HTM > FILE`, each as a
#     ratio to the cat copy;
#   - examples/sample.htm converted 200 times in a loop against `cat` of it
#     200 times (the cost of starting);
#   - the peak resident memory of plain-mode runs on the 1 and 200 MiB
#     documents (medians of five);
#   - callgrind's instruction count per input byte on the 10 MiB document;
#   - with tmux, the time of a million-line document in a terminal against
#     plain mode (each less the time of an empty document, which holds the
#     fixed pauses and tones of a run);
#   - the core count.
# Environment: RUNS (default 7), TMPDIR (where the documents go), VELDO (another
# build of the program to time), NO_CALLGRIND=1 and NO_TERMINAL=1 to skip those
# parts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-7}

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

echo "cores: $(nproc)"
echo "documents: SMALL.HTM $(size_of SMALL.HTM) bytes, MID.HTM $(size_of MID.HTM) bytes," \
    "BIG.HTM $(size_of BIG.HTM) bytes ($(wc -l <BIG.HTM) lines)"

# Warm the cache and both programs once, untimed.
cat BIG.HTM >/dev/null
convert BIG
two_pass_copy

bare_copy_big() { "$bare_copy" BIG.HTM BARE.ASC; }
threaded() { VELDO_THREADS=$1 convert BIG; }
bare_copy_big

# The filter: the same document from standard input to a file.
filter_big() { "$veldo" - <BIG.HTM >FILTERED.TXT; }
veldo_times=() cat_times=() bare_times=() t2_times=() t4_times=() t8_times=() filter_times=()
for ((i = 0; i < runs; i++)); do
    s=$(now); convert BIG; e=$(now)
    veldo_times+=("$(elapsed "$s" "$e")")
    s=$(now); two_pass_copy; e=$(now)
    cat_times+=("$(elapsed "$s" "$e")")
    s=$(now); bare_copy_big; e=$(now)
    bare_times+=("$(elapsed "$s" "$e")")
    s=$(now); threaded 2; e=$(now)
    t2_times+=("$(elapsed "$s" "$e")")
    s=$(now); threaded 4; e=$(now)
    t4_times+=("$(elapsed "$s" "$e")")
    s=$(now); threaded 8; e=$(now)
    t8_times+=("$(elapsed "$s" "$e")")
    s=$(now); filter_big; e=$(now)
    filter_times+=("$(elapsed "$s" "$e")")
done
veldo_median=$(median "${veldo_times[@]}")
cat_median=$(median "${cat_times[@]}")
echo "plain mode, BIG.HTM, $runs runs: veldo ${veldo_times[*]} s"
echo "two-pass cat copy, BIG.HTM, $runs runs: ${cat_times[*]} s"
awk -v v="$veldo_median" -v c="$cat_median" -v b="$(size_of BIG.HTM)" 'BEGIN {
    printf "median veldo %.4f s (%.0f MB/s), median cat %.4f s, ratio %.2f (goal at most 1.0)\n",
        v, b / v / 1e6, c, v / c }'
echo "medians against the two-pass cat copy, BIG.HTM:"
row() { awk -v n="$1" -v v="$2" -v c="$cat_median" 'BEGIN { printf "  %-28s %.4f s  %.2f\n", n, v, v / c }'; }
row "bare two-pass copy (floor)" "$(median "${bare_times[@]}")"
row "veldo, default threads" "$veldo_median"
row "veldo, VELDO_THREADS=2" "$(median "${t2_times[@]}")"
row "veldo, VELDO_THREADS=4" "$(median "${t4_times[@]}")"
row "veldo, VELDO_THREADS=8" "$(median "${t8_times[@]}")"
row "veldo - < BIG.HTM > FILE" "$(median "${filter_times[@]}")"
cmp -s FILTERED.TXT BIG.ASC || echo "the filter's text differs from BIG.ASC" >&2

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
awk -v v="$(median "${sample_times[@]}")" -v c="$(median "${cat_sample_times[@]}")" 'BEGIN {
    printf "sample.htm 200 times: veldo %.4f s, cat %.4f s, ratio %.2f (goal at most 1.5)\n",
        v, c, v / c }'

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
    "difference $((big_kb - small_kb)) KB (goals: below 8192 KB, difference at most 256 KB)"

if [ "${NO_CALLGRIND:-0}" != 1 ] && command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$veldo" MID </dev/null >/dev/null 2>cg.log
    total=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
    awk -v t="$total" -v b="$(size_of MID.HTM)" 'BEGIN {
        printf "callgrind, MID.HTM: %d instructions, %.2f per input byte\n", t, t / b }'
    if command -v callgrind_annotate >/dev/null; then
        echo "callgrind, most instructions (self):"
        callgrind_annotate cg.out 2>/dev/null |
            awk '/file:function/ { on = 1; getline; next } on && !NF { exit } on' |
            sed -E 's/ \[[^]]*\]$//; s/\?\?\?://' | cut -c1-150 | head -12
    fi
fi

# A terminal run and a plain run of one document, each less the same run of
# an empty document.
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
    awk -v td="$(median "${t_doc[@]}")" -v te="$(median "${t_empty[@]}")" \
        -v pd="$(median "${p_doc[@]}")" -v pe="$(median "${p_empty[@]}")" 'BEGIN {
        printf "terminal (tmux 80x25), LINES.HTM of 1000000 lines: %.4f s, empty document %.4f s\n", td, te
        printf "plain mode, same: %.4f s, empty document %.4f s\n", pd, pe
        printf "conversion in a terminal / in plain mode: %.2f (goal at most 1.1)\n", (td - te) / (pd - pe) }'
fi
