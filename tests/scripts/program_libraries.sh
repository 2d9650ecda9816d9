#!/bin/sh
# The shared libraries the program names: the C library and its loader only.
# Skipped (77) without readelf.
program=$1
command -v readelf >/dev/null 2>&1 || exit 77
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no libraries found in $program"; exit 1; }
status=0
for library in $needed; do
    case $library in
    libc.so.* | ld-linux*.so.*) ;;
    *) echo "the program needs $library"; status=1 ;;
    esac
done
exit $status
