#!/usr/bin/env bash
# Times the conversion of a document of a million lines on a terminal (a
# tmux pane of 80x25) against plain mode (output not a terminal).
#
#   bench/terminal.sh
#
# Builds a Release tree in build-bench/, generates the document and an empty
# one in a temporary directory, runs both modes alternately RUNS times, and
# prints the medians and their ratio. Each figure is less the same run of the
# empty document, which holds the fixed pauses and tones of a run (they take
# real time on a terminal and none in plain mode). It also counts the bytes
# the program sent to the terminal for the whole run, with `script`.
# Environment: RUNS (default 5), TMPDIR (where the documents go), VELDO
# (another build of the program to time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELDO_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target veldo veldo_pages >/dev/null
veldo=${VELDO:-$root/build-bench/veldo}
pages=$root/build-bench/bench/veldo_pages

work=$(mktemp -d "${TMPDIR:-/tmp}/veldo-terminal-bench.XXXXXX")
sock=veldo-terminal-bench-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
"$pages" 0 LINES.HTM 1000000
: >EMPTY.HTM

now() { echo "$EPOCHREALTIME"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The wall time of `veldo $1` in a fresh tmux pane, measured inside it.
in_terminal() {
    rm -f term.txt
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s bench \
        "bash -c 's=\$EPOCHREALTIME; \"$veldo\" $1; st=\$?; e=\$EPOCHREALTIME; echo \$s \$e \$st >term.txt; tmux -L $sock wait-for -S done'"
    timeout 900 tmux -L "$sock" wait-for done
    tmux -L "$sock" kill-server 2>/dev/null || true
    read -r s e st <term.txt
    [ "$st" -eq 0 ] || { echo "veldo $1 in a terminal ended with status $st" >&2; exit 1; }
    awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }'
}
plain() {
    local s e
    s=$(now)
    "$veldo" "$1" </dev/null >/dev/null || { echo "veldo $1 failed" >&2; exit 1; }
    e=$(now)
    awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }'
}

echo "cores: $(nproc); LINES.HTM: $(wc -l <LINES.HTM) lines, $(stat -c %s LINES.HTM) bytes"
plain LINES >/dev/null # warm the cache
t_doc=() t_empty=() p_doc=() p_empty=()
for ((i = 0; i < runs; i++)); do
    t_doc+=("$(in_terminal LINES)")
    t_empty+=("$(in_terminal EMPTY)")
    p_doc+=("$(plain LINES)")
    p_empty+=("$(plain EMPTY)")
done
echo "terminal: LINES ${t_doc[*]} s; EMPTY ${t_empty[*]} s"
echo "plain:    LINES ${p_doc[*]} s; EMPTY ${p_empty[*]} s"
awk -v td="$(median "${t_doc[@]}")" -v te="$(median "${t_empty[@]}")" \
    -v pd="$(median "${p_doc[@]}")" -v pe="$(median "${p_empty[@]}")" 'BEGIN {
    printf "conversion alone (median less the empty run): terminal %.4f s, plain %.4f s\n", td - te, pd - pe
    printf "terminal / plain: %.3f (goal below 1.10)\n", (td - te) / (pd - pe) }'

if command -v script >/dev/null; then
    script -q -e -c "stty cols 80 rows 25; \"$veldo\" LINES" typescript </dev/null >/dev/null
    echo "bytes sent to the terminal for the whole run of LINES: $(stat -c %s typescript)"
fi
