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
libvips-tools
poppler-utils
imagemagick
jq
libcli11-dev
nlohmann-json3-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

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
