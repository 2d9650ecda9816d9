#!/usr/bin/env bash
# Where the time of a plain-mode conversion goes, at each worker count: the
# first pass (from the rename that puts the new result in place to the
# second pass's first open), the second pass (from there to the final
# rename), the final rename itself and what follows it up to the exit. The
# times come from the system's trace points, which cost a run next to
# nothing; each figure is the median of the rounds, in ms.
#
# Usage: bench/phases.sh DOCUMENT [ROUNDS [COUNTS...]]
#   (default 7 rounds, counts 1 2 4 8 and the core count)
# Needs perf and the right to record syscall trace points (root has it). A
# run that fails, or that perf cannot record, is counted as incomplete.
# VELDO names the program (default build/veldo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc=${1:?usage: bench/phases.sh DOCUMENT [ROUNDS [COUNTS...]]}
rounds=${2:-7}
shift $(($# >= 2 ? 2 : 1))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8 "$(nproc)")
veldo=${VELDO:-$root/build/veldo}
command -v perf >/dev/null || { echo "phases.sh: perf is not installed" >&2; exit 1; }
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
events=syscalls:sys_enter_openat,syscalls:sys_enter_rename,syscalls:sys_exit_rename,syscalls:sys_enter_exit_group

for ((r = 0; r < rounds; r++)); do
    for n in "${counts[@]}"; do
        : >"$trace"
        VELDO_THREADS=$n perf record -q -e "$events" -o "$trace" "$veldo" "$doc" </dev/null >/dev/null 2>&1 || true
        # The first pass opens nothing: the first open after the first rename
        # starts the second pass.
        perf script -i "$trace" -F time,event 2>/dev/null | awk -v n="$n" '
            { t = $1 + 0; e = $2 }
            e ~ /enter_rename/ { if (++renames == 1) first = t; else final = t }
            e ~ /exit_rename/ && renames == 2 { renamed = t }
            e ~ /enter_openat/ && renames == 1 && !second { second = t }
            e ~ /exit_group/ { end = t }
            END {
                if (renames < 2 || !second || !end) { print n, "incomplete"; exit }
                printf "%s %.1f %.1f %.1f %.1f\n", n, (second - first) * 1000,
                    (final - second) * 1000, (renamed - final) * 1000, (end - renamed) * 1000
            }' || true
    done
done | awk '
    $2 == "incomplete" { bad[$1]++; next }
    { k = $1; c = ++runs[k]; for (f = 2; f <= 5; f++) v[k, f, c] = $f }
    function median(k, f,    i, j, c, a, t) {
        c = runs[k]
        for (i = 1; i <= c; i++) a[i] = v[k, f, i]
        for (i = 2; i <= c; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
    }
    END {
        print "workers  first pass  second pass  final rename  after (ms, medians)"
        for (k in runs) keys[++m] = k + 0
        for (k in bad) if (!(k in runs)) keys[++m] = k + 0
        for (i = 2; i <= m; i++) for (j = i; j > 1 && keys[j - 1] > keys[j]; j--) { t = keys[j]; keys[j] = keys[j - 1]; keys[j - 1] = t }
        for (i = 1; i <= m; i++) {
            k = keys[i]
            if (!(k in runs)) { printf "%7s  every run incomplete\n", k; continue }
            printf "%7s  %10.0f  %11.0f  %12.0f  %5.0f%s\n", k, median(k, 2), median(k, 3),
                median(k, 4), median(k, 5), bad[k] ? "  (" bad[k] " runs incomplete)" : ""
        }
    }'
