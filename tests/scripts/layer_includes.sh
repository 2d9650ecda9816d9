#!/bin/sh
# Every source folder includes only its own headers and those of the layers
# below it, as src/LAYERS lists them (lowest first, one line per layer), and
# every folder is in a layer. Argument: the src directory. Prints each
# upward include and fails on any.
set -eu
src=$1
layers=$src/LAYERS

# The layers' lines without the comments, one folder list per line.
layer_lines() {
    while read -r line; do
        case $line in '' | '#'*) continue ;; esac
        printf '%s\n' "$line"
    done <"$layers"
}

# The folders whose headers folder $1 may include: those of the layers below
# its own, then itself; nothing for a folder in no layer.
allowed() {
    below=""
    layer_lines | {
        while read -r line; do
            for folder in $line; do
                if [ "$folder" = "$1" ]; then
                    echo "$below $folder"
                    exit 0
                fi
            done
            below="$below $line"
        done
    }
}

found=$(
    for folder in $(layer_lines); do
        [ -d "$src/$folder" ] || echo "src/LAYERS: $folder is no folder of src"
    done
    for dir in "$src"/*/; do
        part=$(basename "$dir")
        layers_below=$(allowed "$part")
        if [ -z "$layers_below" ]; then
            echo "src/$part: a folder in no layer"
            continue
        fi
        # Each "folder/header.h" include as file:line:text.
        grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$dir"*.cpp "$dir"*.h \
            2>/dev/null |
            while IFS= read -r hit; do
                folder=$(printf '%s\n' "$hit" | sed 's/^[^"]*"\([^"/]*\)\/.*/\1/')
                case " $layers_below " in
                *" $folder "*) ;;
                *) echo "upward include in src/$part: ${hit#"$src"/}" ;;
                esac
            done
    done
)
if [ -n "$found" ]; then
    printf '%s\n' "$found"
    exit 1
fi
