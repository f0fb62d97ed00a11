#!/bin/sh
# Fails when a file of the project includes a header of a layer above it,
# or of a companion library beside it that it may not use. The allowed
# direction is set out in docs/architecture.md; this table is the same.
# Both "..." and <...> includes of the project's own headers count; a public
# header under include/albumengine/<folder>/ belongs to layer <folder>.
set -eu
cd "$(dirname "$0")/.."

# The folders whose headers name the project's own layers.
PROJECT_FOLDERS="frame album group batch platform ops cli albumengine"

# layer: the layers whose headers it may include besides its own. Every
# layer may include "albumengine" (the export mark and the version).
LIBRARY="album group frame platform/system platform/framework platform/print platform/metadata platform/objects platform/notebook platform/palette platform/storerelease"
allowed() {
    case "$1" in
    albumengine) echo "" ;;
    platform/system) echo "" ;;
    platform/framework) echo "platform/system" ;;
    platform/print) echo "platform/system" ;;
    platform/palette) echo "platform/system" ;;
    platform/metadata) echo "platform/system" ;;
    platform/objects) echo "platform/system platform/print platform/metadata" ;;
    platform/notebook) echo "platform/system platform/print platform/objects" ;;
    platform/storerelease) echo "platform/system platform/objects" ;;
    frame) echo "platform/system platform/framework" ;;
    group) echo "frame platform/system platform/objects" ;;
    album) echo "group frame platform/system platform/print platform/metadata platform/objects platform/notebook" ;;
    batch) echo "$LIBRARY" ;;
    host) echo "platform/system platform/print" ;;
    ops) echo "batch $LIBRARY host" ;;
    cli) echo "ops batch $LIBRARY host" ;;
    *) echo "?" ;;
    esac
}

# The layer of a path, of a file or of an included header: platform/<x>
# for the companion libraries, the first folder otherwise; the public
# headers' folder is left out first. albumengine/host.h, the host's door
# to the sinks, is a layer of its own above the library.
layer() {
    p=${1#include/albumengine/}
    case "$p" in
    albumengine/host.h | host.h) echo host ;;
    albumengine/*) echo albumengine ;;
    platform/*/*) echo "$p" | cut -d/ -f1-2 ;;
    */*) echo "${p%%/*}" ;;
    *) echo albumengine ;;  # include/albumengine/export.h and the like
    esac
}

files=$(for d in frame group album batch platform include ops cli; do
    [ -d "$d" ] && find "$d" -name '*.cpp' -o -name '*.h'
done | sort)

status=0
for file in $files; do
    folder=$(layer "$file")
    may=$(allowed "$folder")
    if [ "$may" = "?" ]; then
        echo "$file: folder $folder has no place in the layer order" >&2
        status=1
        continue
    fi
    headers=$(sed -n \
        -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' \
        -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
    for header in $headers; do
        case "$header" in
        */*) ;;
        *) continue ;;  # a header beside the file, or a system one
        esac
        ours=0
        for f in $PROJECT_FOLDERS; do [ "${header%%/*}" = "$f" ] && ours=1; done
        [ $ours -eq 1 ] || continue
        # A public header is installed alone: it includes only public ones.
        case "$file" in
        include/*)
            if [ ! -f "include/albumengine/$header" ] && [ ! -f "include/$header" ] &&
                [ "$header" != albumengine/version.h ]; then
                echo "$file: includes $header, which is not a public header" >&2
                status=1
            fi
            ;;
        esac
        target=$(layer "$header")
        [ "$target" = "$folder" ] && continue
        [ "$target" = albumengine ] && continue
        ok=0
        for f in $may; do [ "$target" = "$f" ] && ok=1; done
        if [ $ok -eq 0 ]; then
            echo "$file: includes $header, against the layer order (docs/architecture.md)" >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "includes follow the layer order"
exit $status
