#!/bin/sh
# Every source folder includes only the headers of its own layer and of the
# layers below it:
#   text <- state <- console <- select, convert <- run <- main
# Argument: the src directory. Prints each upward include and fails on any.
set -eu
src=$1

allowed() {
    case $1 in
    text) echo "text" ;;
    state) echo "text state" ;;
    console) echo "text state console" ;;
    select) echo "text state console select" ;;
    convert) echo "text state console convert" ;;
    run) echo "text state console select convert run" ;;
    esac
}

found=$(
    for dir in "$src"/*/; do
        part=$(basename "$dir")
        layers=$(allowed "$part")
        if [ -z "$layers" ]; then
            echo "src/$part: a folder in no layer"
            continue
        fi
        # Each "folder/header.h" include as file:line:text.
        grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$dir"*.cpp "$dir"*.h \
            2>/dev/null |
            while IFS= read -r hit; do
                folder=$(printf '%s\n' "$hit" | sed 's/^[^"]*"\([^"/]*\)\/.*/\1/')
                case " $layers " in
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
