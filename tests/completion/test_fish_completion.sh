#!/bin/bash
# album's fish completion as fish runs it (`complete -C LINE`): commands,
# an option's values and the category names of a real album.
#
#   test_fish_completion.sh <folder of the built album> <album.fish>
set -u
bin=$(cd "$1" && pwd) || exit 1
script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
command -v fish >/dev/null || { echo "fish is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/album-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH" HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$work/home" "$work/albums" && cd "$work/albums" || exit 1
album new family.alb >/dev/null &&
    album add-category family.alb Beach >/dev/null &&
    album add-category family.alb "Old Town" >/dev/null || exit 1
touch Trip.ALB notes.txt

failures=0
# check "EXPECTED" LINE: the candidates fish offers at the end of LINE,
# without their descriptions, sorted, one a line joined by blanks.
check() {
    local got
    got=$(fish --no-config -c "source '$script'; complete -C '$2'" 2>&1 | cut -f1 |
        LC_ALL=C sort | tr '\n' ' ')
    if [[ "$got" != "$1 " ]]; then
        echo "album: fish completed \"$2\" with [$got], expected [$1 ]" >&2
        failures=$((failures + 1))
    fi
}

check "add add-category" "album ad"
check "a4 letter" "album print family.alb --paper "
check "caption date name path" "album sort-pictures family.alb Beach --by "
check "Beach Old Town" "album ls family.alb "
check "Old Town" "album mv family.alb Beach x.jpg --to O"
check "Trip.ALB family.alb" "album info "

if ((failures > 0)); then
    echo "$failures completions were wrong" >&2
    exit 1
fi
echo "fish completion: every line completed as expected"
