#!/bin/sh
# The bash completion offers the .htm documents of the current directory,
# the extension in any case, and the options for a word starting with "-".
# Argument: the completion file.
set -eu
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if ! command -v bash >/dev/null 2>&1; then
    echo "bash is not installed: the completion is not checked"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch PAGE.htm other.HTM notes.txt
mkdir archive.htm

# The replies, sorted, one a line, for the command line "$@" whose last word
# is the one completed, through the function the completion gives veldo.
replies() {
    BASH_ENV='' bash -c '
        set -e
        . "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        registered=$(complete -p veldo)
        function=${registered##*-F }
        "${function%% *}" veldo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@" | LC_ALL=C sort
}

# The command line, up to the cursor, and the replies expected.
status=0
set -f
while IFS='|' read -r line expected; do
    words=${line% *}
    # shellcheck disable=SC2086 # the words are split on purpose
    got=$(replies $words "${line##* }" | tr '\n' ' ')
    if [ "$got" != "${expected:+$expected }" ]; then
        echo "'$line': offered '$got', expected '$expected'"
        status=1
    fi
done <<'EOT'
veldo P|PAGE.htm
veldo o|other.HTM
veldo |PAGE.htm other.HTM
veldo n|
veldo a|
veldo --v|--version
veldo -|-- --help --version -h
veldo -- |PAGE.htm other.HTM
veldo PAGE.htm |
EOT
exit $status
