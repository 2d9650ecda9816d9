#!/bin/sh
# `cmake --install` puts the program, its manual page, the bash completion,
# the changelog and the licence under the prefix, and nothing else. Argument:
# the build tree.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
found=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/veldo ./share/bash-completion/completions/veldo ./share/doc/veldo/changelog.gz"
expected="$expected ./share/doc/veldo/copyright ./share/man/man1/veldo.1.gz "
if [ "$found" != "$expected" ]; then
    echo "installed: $found"
    echo "expected:  $expected"
    exit 1
fi
"$prefix/bin/veldo" --version
