#!/bin/bash
# album's bash completion as bash runs it: the script sourced beside
# bash-completion, COMP_WORDS and COMP_CWORD set as bash sets them for a
# line, _album called, COMPREPLY compared. The category names come from a
# real album the built program makes.
#
#   test_bash_completion.sh <folder of the built album> <album.bash>
set -u
bin=$(cd "$1" && pwd) || exit 1
script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
framework=/usr/share/bash-completion/bash_completion
[[ -f $framework ]] || { echo "bash-completion is not installed ($framework)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/album-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH" HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$work/home" "$work/albums" && cd "$work/albums" || exit 1
album new family.alb >/dev/null &&
    album add-category family.alb Beach >/dev/null &&
    album add-category family.alb "Old Town" >/dev/null &&
    album add-category family.alb Mountains >/dev/null || exit 1
album new "$HOME/home.alb" >/dev/null && album add-category "$HOME/home.alb" Attic >/dev/null &&
    cp family.alb "my family.alb" || exit 1
touch Trip.ALB notes.txt
mkdir photos

# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$script"
[[ $(complete -p album 2>/dev/null) == *"-F _album "* ]] ||
    { echo "the script does not complete album with _album" >&2; exit 1; }

failures=0
# check "EXPECTED REPLIES" WORD...: the line's words as bash splits them
# (an "=" is a word of its own), the last one under the cursor.
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    # The line as typed: no blank around an "=".
    local word previous=""
    COMP_LINE=""
    for word in "$@"; do
        [[ -n $COMP_LINE && $word != "=" && $previous != "=" ]] && COMP_LINE+=" "
        COMP_LINE+=$word
        previous=$word
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _album
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    if [[ "$got" != "$expected " ]]; then
        echo "album ${*:2}<Tab>: got [$got], expected [$expected ]" >&2
        failures=$((failures + 1))
    fi
}

check "add add-category" album ad
check "--help --version" album --
check "sort sort-pictures" album help so
# Album files in any letter case, and folders; no other file.
check "Trip.ALB family.alb my family.alb photos" album info ""
check "Trip.ALB family.alb my family.alb photos" album merge family.alb ""
# Option values, given as the next word or after "=".
check "caption date name path" album sort-pictures family.alb Beach --by ""
check "a4 letter" album print family.alb --paper ""
check "letter" album print family.alb --paper = l
check "caption,keywords" album print family.alb --label caption,k
check "caption,date" album print family.alb --label = caption,d
# Category names, read from the album named on the line.
check "Beach Mountains Old\\ Town" album ls family.alb ""
check "Mountains" album ls --wait 2 family.alb M
check "Old\\ Town" album mv family.alb Beach beach-1.jpg --to O
check "Beach" album add-category family.alb Attic --before B
check "Beach Mountains Old\\ Town" album print family.alb --category = ""
# The album's name as typed: quoted, escaped, from the home folder.
check "Beach Mountains Old\ Town" album ls 'my\ family.alb' ""
check "Beach Mountains Old\ Town" album ls '"my family.alb"' ""
check "Attic" album ls '~/home.alb' ""
# No names from a file that is no album, and none for a picture's place.
check "" album ls notes.txt ""
check "" album caption family.alb Beach beach-1.jpg ""
# A command's options.
check "--help --json --long --names --wait" album ls --
check "--open" album serve family.alb --o

if ((failures > 0)); then
    echo "$failures completions were wrong" >&2
    exit 1
fi
echo "bash completion: every line completed as expected"
