#!/bin/sh
# The README's layer line is the one src/LAYERS gives: the layers lowest
# first, each joined to the next by "  <-  ", the folders of one layer by
# ", ", and main, the program, on top; and no other line of the README
# draws the layers. Arguments: src/LAYERS and README.md.
set -eu
layers=$1
readme=$2

expected=""
while read -r line; do
    case $line in '' | '#'*) continue ;; esac
    layer=""
    for folder in $line; do
        layer="${layer:+$layer, }$folder"
    done
    expected="$expected$layer  <-  "
done <"$layers"
expected="    ${expected}main"

status=0
seen=0
lines=$(grep -n -e '<-' "$readme" || true)
while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    seen=1
    if [ "${hit#*:}" != "$expected" ]; then
        echo "$readme:$hit"
        status=1
    fi
done <<EOT
$lines
EOT
if [ "$seen" -eq 0 ] || [ "$status" -ne 0 ]; then
    echo "the README's layer line is to be, as src/LAYERS gives it:"
    echo "$expected"
    exit 1
fi
