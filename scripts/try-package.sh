#!/bin/sh
# The Debian package installed as a user installs it, in a clean Debian
# bookworm that debootstrap makes in a scratch folder: apt installs the .deb
# that `make package` built (and what it depends on), a user makes an album,
# finds album-add(1) with man and completes `album ad<Tab>` and a category
# name with bash-completion as bash loads it; then apt purges it with the
# dependencies it brought, and the files of the system are compared with
# what they were before the install.
#
#   sudo scripts/try-package.sh [package folder]   (default build-deb/packages)
#
# Environment: ROOT, the scratch folder (default a new one under /tmp, removed
# at the end); MIRROR, Debian's mirror (default http://deb.debian.org/debian).
set -eu
cd "$(dirname "$0")/.."
packages=${1:-build-deb/packages}
mirror=${MIRROR:-http://deb.debian.org/debian}
deb=$(ls "$packages"/albumengine_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no albumengine_*.deb in $packages: run make package" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap is not installed" >&2; exit 1; }

root=${ROOT:-$(mktemp -d /tmp/albumengine-try.XXXXXX)}
# A system's root folder: every user goes through it.
chmod 755 "$root"
cleanup() {
    umount "$root/dev/pts" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
    # Never into a file system still mounted there.
    [ -n "${ROOT:-}" ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT INT TERM

step() { printf '\n== %s\n' "$*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() {
    chroot --userspec=1000:1000 "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/ann \
        USER=ann "$@"
}
# Every path of the system but the caches, logs and apt's lists, which any
# apt run changes.
files() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./var/cache -o -path ./var/log \
        -o -path ./var/lib/apt/lists -o -path ./tmp \) -prune -o -print | LC_ALL=C sort)
}

step "debootstrap: Debian bookworm (minbase) from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts"
# The tools a user of the package has already: man and bash-completion.
in_root apt-get -qq update
in_root env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends \
    man-db bash-completion >/dev/null
in_root useradd --create-home --uid 1000 --shell /bin/bash ann
files >"$root/tmp/before"

step "apt install $(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends \
    "/tmp/$(basename "$deb")" | grep -E '^(Setting up albumengine|[0-9]+ upgraded)' || true
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' albumengine

step "as the user ann"
echo '$ album new family.alb'
as_user sh -c 'cd && album new family.alb && album add-category family.alb Beach >/dev/null &&
    album add-category family.alb "Old Town" >/dev/null && album add-category family.alb Mountains >/dev/null'
echo '$ album ls family.alb'
as_user sh -c 'cd && album ls family.alb'
echo '$ man -w album-add'
as_user man -w album-add
echo '$ album ad<Tab> and album ls family.alb <Tab>, by bash-completion'
as_user bash -c '
    cd
    source /usr/share/bash-completion/bash_completion
    # Loaded on first use, from where bash-completion looks for it.
    _completion_loader album
    complete -p album
    tab() {
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
        _album
        echo "$* <Tab> -> ${COMPREPLY[*]}"
    }
    tab album ad
    tab album ls family.alb ""
    tab album mv family.alb Beach x.jpg --to O
    tab album print family.alb --paper ""'
as_user sh -c 'cd && rm -f family.alb'

step "apt purge albumengine, and autoremove what it brought"
in_root env DEBIAN_FRONTEND=noninteractive apt-get -q purge -y albumengine |
    grep -E '^(Removing|Purging|[0-9]+ upgraded)' || true
in_root env DEBIAN_FRONTEND=noninteractive apt-get -q autoremove --purge -y |
    grep -E '^[0-9]+ upgraded' || true
files >"$root/tmp/after"

step "the system's files before the install and after the purge"
if diff "$root/tmp/before" "$root/tmp/after"; then
    echo "the same $(wc -l <"$root/tmp/before") paths: nothing left behind"
else
    echo "files differ (above: < gone, > left behind)" >&2
    exit 1
fi
if in_root dpkg-query -W albumengine >/dev/null 2>&1; then
    echo "dpkg still knows albumengine" >&2
    exit 1
fi
echo "dpkg knows no albumengine"
