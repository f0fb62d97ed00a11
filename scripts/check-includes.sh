#!/bin/sh
# Fails when a file of the library includes a header of a layer above it,
# or of a companion library beside it that it may not use. The allowed
# direction is set out in docs/architecture.md; this table is the same.
set -eu
cd "$(dirname "$0")/.."

# folder: the folders whose headers it may include besides its own
allowed() {
    case "$1" in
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
    batch) echo "album group frame platform/system platform/framework platform/print platform/metadata platform/objects platform/notebook platform/palette platform/storerelease" ;;
    *) echo "?" ;;
    esac
}

status=0
for file in $(find frame group album batch platform -name '*.cpp' -o -name '*.h' | sort); do
    folder=$(dirname "$file")
    may=$(allowed "$folder")
    if [ "$may" = "?" ]; then
        echo "$file: folder $folder has no place in the layer order" >&2
        status=1
        continue
    fi
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        target=$(dirname "$header")
        [ "$target" = "$folder" ] && continue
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
