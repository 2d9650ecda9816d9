#!/usr/bin/env bash
# Checks that this build and another build of the program write the same
# text and exit the same way.
#
#   bench/compare_builds.sh OTHER_VELDO [THREADS...]
#
# Builds a Release tree in build-bench/, generates an empty document and ones
# of 1, 10 and 50 MiB in a temporary directory, and converts each with both
# builds at each worker count (VELDO_THREADS; default 1 3 8 14) in plain mode
# (`veldo NAME` in the document's directory, giving NAME.ASC) and as a filter
# (`veldo - < NAME.HTM > FILE`, and `cat NAME.HTM | veldo - > FILE`). Prints
# one line per comparison and exits 1 if any result or exit status differs.
# Environment: TMPDIR (where the documents go), VELDO (the build to check
# against OTHER_VELDO; default this tree's).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OTHER_VELDO [THREADS...]" >&2; exit 2; }
other=$(realpath "$1")
shift
threads=("$@")
[ $# -gt 0 ] || threads=(1 3 8 14)
cd "$(dirname "$0")/.."
root=$PWD

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELDO_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target veldo veldo_pages >/dev/null
veldo=${VELDO:-$root/build-bench/veldo}
pages=$root/build-bench/bench/veldo_pages

work=$(mktemp -d "${TMPDIR:-/tmp}/veldo-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
: >EMPTY.HTM
"$pages" 1M SMALL.HTM
"$pages" 10M MID.HTM
"$pages" 50M LARGE.HTM

# Converts document $3 with program $1 in mode $2 (plain, filter or pipe) at $4
# workers, leaving the text in file $5; prints the exit status.
run() {
    local status=0
    rm -f "$3.ASC" "$5"
    if [ "$2" = plain ]; then
        VELDO_THREADS=$4 "$1" "$3" </dev/null >/dev/null 2>&1 || status=$?
        if [ -e "$3.ASC" ]; then mv "$3.ASC" "$5"; fi
    elif [ "$2" = filter ]; then
        VELDO_THREADS=$4 "$1" - <"$3.HTM" >"$5" 2>/dev/null || status=$?
    else
        # From a pipe, whose size the program cannot know.
        # shellcheck disable=SC2002 # the pipe is the point
        cat "$3.HTM" | VELDO_THREADS=$4 "$1" - >"$5" 2>/dev/null || status=$?
    fi
    echo "$status"
}

failed=0
for name in EMPTY SMALL MID LARGE; do
    for n in "${threads[@]}"; do
        for mode in plain filter pipe; do
            mine=$(run "$veldo" "$mode" "$name" "$n" mine.txt)
            theirs=$(run "$other" "$mode" "$name" "$n" other.txt)
            # A result that neither build wrote counts as the same.
            if [ "$mine" != "$theirs" ]; then
                verdict="DIFFERENT exit status: $mine here, $theirs there"
            elif { [ -e mine.txt ] || [ -e other.txt ]; } && ! cmp -s mine.txt other.txt; then
                verdict="DIFFERENT text: $(cmp mine.txt other.txt 2>&1 || true)"
            else
                verdict="same (exit status $mine, $(stat -c %s mine.txt 2>/dev/null || echo no) bytes)"
            fi
            echo "$name.HTM, VELDO_THREADS=$n, $mode: $verdict"
            [[ $verdict == same* ]] || failed=1
        done
    done
done
[ "$failed" = 0 ] || { echo "the builds differ" >&2; exit 1; }
echo "the builds agree"
