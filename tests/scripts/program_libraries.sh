#!/bin/sh
# The shared libraries the program names. Linked "whole": none, and no
# loader either, but its code still loads at any address (a position-
# independent program). Linked "shared": the C library and its loader only.
# Skipped (77) without readelf.
program=$1
linking=$2
command -v readelf >/dev/null 2>&1 || exit 77
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$linking" = whole ]; then
    [ -z "$needed" ] || { echo "the program linked whole needs $needed"; exit 1; }
    readelf -l "$program" | grep -q 'INTERP' && { echo "the program linked whole names a loader"; exit 1; }
    readelf -h "$program" | grep -q 'DYN' || { echo "the program linked whole is not position-independent"; exit 1; }
    exit 0
fi
[ -n "$needed" ] || { echo "no libraries found in $program"; exit 1; }
status=0
for library in $needed; do
    case $library in
    libc.so.* | ld-linux*.so.*) ;;
    *) echo "the program needs $library"; status=1 ;;
    esac
done
exit $status
