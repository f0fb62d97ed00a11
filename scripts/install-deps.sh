#!/bin/sh
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: only missing packages are installed. As root it runs apt-get
# itself; otherwise it prints the command to run.
set -eu

PACKAGES="
build-essential
cmake
pkg-config
clang-format
clang-14
libclang-rt-14-dev
googletest
libgtest-dev
libgmock-dev
libbenchmark-dev
libicu-dev
libinih-dev
libcairo2-dev
libpango1.0-dev
libvips-dev
libexiv2-dev
nettle-dev
zlib1g-dev
libvips-tools
poppler-utils
fonts-noto-core
fonts-noto-cjk
fonts-noto-color-emoji
imagemagick
jq
sqlite3
time
libcli11-dev
nlohmann-json3-dev
libboost-dev
chromium
nodejs
dpkg-dev
file
lintian
help2man
man-db
bash-completion
zsh
fish
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# Debian's nodejs comes without npm; other builds of Node.js bring their own.
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing npm"
fi

if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || true
        # shellcheck disable=SC2086
        apt-get install -y --no-install-recommends $missing
    else
        echo "Missing packages:$missing" >&2
        echo "Run: sudo apt-get install -y --no-install-recommends$missing" >&2
        exit 1
    fi
fi

# The browser tests' driver (playwright-core, pinned by the lock file; it
# drives the system's chromium and downloads no browser).
browser_tests="$(dirname "$0")/../tests/browser"
if [ ! -f "$browser_tests/node_modules/playwright-core/package.json" ]; then
    (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
