#!/bin/sh
# The library as a host gets it. Configures a Release build without the
# test hooks in its own folder, installs it into a temporary prefix, checks
# the installed shared library's exported symbols (no test hook, the public
# API there), and builds and runs tests/package against the installed
# package, with only the public headers.
#
#   scripts/check-package.sh [build folder] [jobs]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-package}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/albumengine-package.XXXXXX")
trap 'rm -rf "$prefix"' EXIT INT TERM
mkdir -p "$build"
log=$build/check-package.log

cmake -S . -B "$build/engine" -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_TESTS=OFF \
    -DALBUM_WERROR=ON >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
cmake --build "$build/engine" -j "$jobs" --target albumengine albumengine_shared >>"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
# The libraries, headers and package files only: the album command is not
# what a host links.
for component in library development; do
    cmake --install "$build/engine" --prefix "$prefix" --component $component >>"$log"
done

status=0
fail() {
    echo "check-package: $*" >&2
    status=1
}

# Exactly the public headers, and the version header made from the project.
(cd "$prefix/include/albumengine" && find . -type f | sort) >"$prefix/installed-headers"
( (cd include/albumengine && find . -type f -name '*.h') && echo ./version.h) | sort \
    >"$prefix/public-headers"
diff "$prefix/public-headers" "$prefix/installed-headers" >&2 ||
    fail "the installed headers are not those of include/albumengine (above: < missing, > extra)"

library=$(find "$prefix" -name 'libalbumengine.so.*' -type f | head -n 1)
archive=$(find "$prefix" -name 'libalbumengine.a' | head -n 1)
[ -n "$library" ] || fail "no shared library installed"
[ -n "$archive" ] || fail "no static library installed"

# No test hook in either library, hidden or not.
hooks='armFault|disarmFaults|faultTriggered|faultError|faultCount|OpenGapHook'
exported=$(nm -D --defined-only "$library" | c++filt)
found=$(printf '%s\n' "$exported" | grep -E "$hooks" || true)
[ -z "$found" ] || fail "the shared library exports test hooks:
$found"
found=$(nm --defined-only "$archive" 2>/dev/null | c++filt | grep -E "$hooks" || true)
[ -z "$found" ] || fail "the static library holds test hooks:
$found"

# The public API is exported; what the headers do not mark is not.
for symbol in LIBMAIN WEP MERGEALBUMS CHANGEALBUMPATHS libModule textBuffer \
    'TAlbum::TAlbum(' 'TAlbum::initialize(' 'TAlbum::save(' 'TAlbumView::addThing(' \
    'NOTEBOOK::NOTEBOOK(' 'TTab::TTab(' 'TItem::TItem(' 'CAN::count(' 'TStrDict::' \
    'TMetrDlg::TMetrDlg(' 'setMeterDisplay(' 'setMessageBoxSink(' 'setCursorSink(' \
    'setSettingsDirectory(' 'lastMergeSaveCause(' 'vtable for NOTEBOOK' 'typeinfo for TMetrDlg'; do
    printf '%s\n' "$exported" | grep -qF -- "$symbol" || fail "the shared library does not export $symbol"
done
for symbol in 'IStream::' 'TGroup::' 'TBagMngr::' 'TPdfPrinter::' 'replaceFile('; do
    if printf '%s\n' "$exported" | grep -qF -- "$symbol"; then
        fail "the shared library exports $symbol, which no public header declares"
    fi
done
count=$(printf '%s\n' "$exported" | wc -l)

# A host outside the project, against the installed package only.
cmake -S tests/package -B "$build/host" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
    >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
cmake --build "$build/host" -j "$jobs" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
for host in host_static host_shared; do
    "$build/host/$host" || fail "$host failed"
done
# And through pkg-config, as a build without CMake finds it.
pc=$(find "$prefix" -name albumengine.pc | head -n 1)
if [ -z "$pc" ]; then
    fail "no albumengine.pc installed"
elif ! c++ -std=c++20 -o "$build/host/host_pkgconfig" tests/package/main.cpp \
    -DEXPECTED_VERSION="\"$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion albumengine)\"" \
    $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs albumengine) \
    -Wl,-rpath,"$(dirname "$library")" >>"$log" 2>&1; then
    fail "tests/package/main.cpp does not build with pkg-config's flags (see $log)"
else
    "$build/host/host_pkgconfig" || fail "host_pkgconfig failed"
fi

[ $status -eq 0 ] && echo "check-package: $count symbols exported, no test hooks; the host builds and runs"
exit $status
