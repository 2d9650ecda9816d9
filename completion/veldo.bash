# bash completion for veldo: the .htm documents of the current directory
# (the extension in any case) and, for a word starting with "-", the
# options. veldo takes one argument, or "--" and a name.

_veldo_documents() {
    local file candidates
    # compgen, not a glob, so the user's nullglob or failglob change nothing.
    mapfile -t candidates < <(compgen -f -- "$1")
    for file in "${candidates[@]}"; do
        if [[ -f $file && $file == *.[hH][tT][mM] ]]; then
            COMPREPLY+=("$file")
        fi
    done
}

_veldo() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--help -h --version --' -- "$cur")
        fi
        _veldo_documents "$cur"
    elif [[ $COMP_CWORD -eq 2 && ${COMP_WORDS[1]} == -- ]]; then
        _veldo_documents "$cur"
    fi
}

complete -o filenames -F _veldo veldo
