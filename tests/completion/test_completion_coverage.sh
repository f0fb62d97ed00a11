#!/bin/bash
# Every command `album --help` lists, and every option `album help COMMAND`
# gives it, is known to each shell's completion: a command or option added
# to the table in cli/main.cpp and not to cli/completion/ fails here.
#
#   test_completion_coverage.sh <folder of the built album> <cli/completion>
set -u
album=$1/album
dir=$2
failures=0
missing() {
    echo "$1" >&2
    failures=$((failures + 1))
}

commands=$("$album" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n $commands ]] || { echo "album --help lists no command" >&2; exit 1; }

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion 2>/dev/null
# shellcheck disable=SC1090
source "$dir/album.bash"

# The lines of the zsh function's branch for a command: from its "NAME)"
# (or "A|NAME)") to its ";;".
zsh_branch() {
    awk -v c="$1" '
        !inside && $0 ~ "^        ([a-z-]+\\|)*" c "(\\|[a-z-]+)*\\)" { inside = 1 }
        inside { print }
        inside && /;;/ { exit }' "$dir/_album"
}
# The fish lines that apply to a command.
fish_lines() {
    awk -v c="$1" '
        /__fish_seen_subcommand_from/ {
            from = $0
            sub(/.*__fish_seen_subcommand_from /, "", from)
            sub(/[;"].*/, "", from)
            n = split(from, names, " ")
            for (i = 1; i <= n; i++) if (names[i] == c || names[i] == "$album_commands") { print; break }
        }' "$dir/album.fish"
}

for c in $commands; do
    [[ $c == help ]] && continue
    [[ -v "_album_options[$c]" ]] || missing "bash: no options for the command $c"
    grep -q "^    '$c:" "$dir/_album" || missing "zsh: the command $c is not offered"
    grep -q -- "-a $c -d" "$dir/album.fish" || missing "fish: the command $c is not offered"

    bash_options=" -h --help ${_album_options[$c]-} "
    zsh=$(zsh_branch "$c")
    [[ -n $zsh ]] || missing "zsh: no branch for the command $c"
    [[ $zsh == *'$common'* ]] && zsh+=" -h --help --wait"
    fish=$(fish_lines "$c")
    options=$("$album" help "$c" | sed -n '/^Options:/,/^$/p' |
        awk '/^  -/ { n = split($1, o, ","); for (i = 1; i <= n; i++) print o[i] }')
    for o in $options; do
        [[ $bash_options == *" $o "* ]] || missing "bash: $c does not offer $o"
        grep -qE -- "(^|[^a-z-])$o([^a-z-]|$)" <<<"$zsh" || missing "zsh: $c does not offer $o"
        if [[ $o == --* ]]; then
            grep -qE -- "-l ${o#--}( |$)" <<<"$fish" || missing "fish: $c does not offer $o"
        else
            grep -qE -- "-s ${o#-}( |$)" <<<"$fish" || missing "fish: $c does not offer $o"
        fi
    done
done
zsh -n "$dir/_album" || missing "zsh: _album does not parse"
fish --no-config -n "$dir/album.fish" || missing "fish: album.fish does not parse"

if ((failures > 0)); then
    echo "$failures commands or options are missing from the completions" >&2
    exit 1
fi
echo "completion: every command and option of album is offered by bash, zsh and fish"
