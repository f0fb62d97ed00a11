#!/bin/bash
# The manual pages the build wrote: album(1) and one per command that
# `album --help` lists, each rendering with man, with NAME, SYNOPSIS, EXIT
# STATUS, FILES and EXAMPLES, and every option `album help COMMAND` gives.
#
#   test_manpages.sh <folder of the built album> <folder of man1/>
set -u
album=$1/album
pages=$2/man1
command -v man >/dev/null || { echo "man is not installed (man-db)" >&2; exit 1; }
failures=0
wrong() {
    echo "$1" >&2
    failures=$((failures + 1))
}

# check PAGE HELP-WORDS...: the page renders and holds what it must.
check() {
    local page=$pages/$1.1.gz text roff
    shift
    [[ -f $page ]] || { wrong "$page is missing"; return; }
    roff=$(zcat "$page") || { wrong "$page is no gzip file"; return; }
    text=$(MANWIDTH=200 MAN_KEEP_FORMATTING= man -l "$page" 2>&1 | col -b) ||
        { wrong "man -l $page failed"; return; }
    local name=${page##*/}
    name=${name%.1.gz}
    grep -qE "^${name^^}\(1\)[[:space:]]" <<<"$text" || wrong "$name: the page's title is not ${name^^}(1)"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" <<<"$text" || wrong "$name: no section $section"
    done
    grep -q "ZEMBRIK.INI" <<<"$text" || wrong "$name: FILES does not name ZEMBRIK.INI"
    grep -q 'XDG_CACHE_HOME/thumbnails' <<<"$text" || wrong "$name: FILES does not name the thumbnail cache"
    grep -qE '^ +2 +bad usage' <<<"$text" || wrong "$name: EXIT STATUS does not tell 2"
    grep -q '^\.SH EXAMPLES' <<<"$roff" || wrong "$name: no roff EXAMPLES section"
    # The examples run the page's own command.
    local example
    example=$(sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' <<<"$text" | grep -m1 '^ *\$ album')
    [[ -n $example ]] || wrong "$name: EXAMPLES shows no album command"
    for word in "$@"; do
        grep -qF -- "$word" <<<"$text" || wrong "$name: the page does not show $word"
    done
}

commands=$("$album" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n $commands ]] || { echo "album --help lists no command" >&2; exit 1; }
check album $(grep -vx help <<<"$commands")
count=1
for c in $commands; do
    [[ $c == help ]] && continue
    options=$("$album" help "$c" | sed -n '/^Options:/,/^$/p' |
        awk '/^  -/ { n = split($1, o, ","); for (i = 1; i <= n; i++) print o[i] }')
    summary=$("$album" help "$c" | head -n 1)
    check "album-$c" "album-$c - $summary" $options
    count=$((count + 1))
done
# No page for a command that is gone.
present=$(find "$pages" -name '*.1.gz' | wc -l)
((present == count)) || wrong "$present pages in $pages, $count commands"

if ((failures > 0)); then
    echo "$failures faults in the manual pages" >&2
    exit 1
fi
echo "manual pages: album(1) and $((count - 1)) command pages, each complete"
