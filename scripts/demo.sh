#!/bin/sh
# The album command at work, on sample pictures drawn on the spot: an album
# with a few categories, pictures with captions, its table of contents, a
# search, a second album merged into it, and the whole printed to
# demo/album.pdf. Run by `make demo` after the build; the argument is the
# build directory (default: build).
set -eu

BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in
    /*) ;;
    *) BUILD="$ROOT/$BUILD" ;;
esac
ALBUM="$BUILD/bin/album"
PICTURES="$BUILD/bin/album-demo-pictures"
for program in "$ALBUM" "$PICTURES"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build first (make demo does)" >&2
        exit 1
    fi
done

OUT="$ROOT/demo"
rm -rf "$OUT"
mkdir -p "$OUT"
cd "$OUT"

# Each step is shown as it is typed, then run.
album() {
    shown=""
    for word in "$@"; do
        case "$word" in
            *[!A-Za-z0-9_./:=-]*) word="\"$word\"" ;;
        esac
        shown="$shown $word"
    done
    printf '\n$ album%s\n' "$shown"
    "$ALBUM" "$@"
}

printf 'Drawing the sample pictures: '
"$PICTURES" pictures

echo
echo "== An album with four categories"
album new family.alb
album add-category family.alb Beach
album add-category family.alb Mountains
album add-category family.alb City
album add-category family.alb Garden --before City

echo
echo "== Pictures, with captions and keywords"
album add family.alb Beach pictures/beach
album add family.alb Mountains pictures/mountains
album add family.alb City pictures/city
album add family.alb Garden pictures/garden
album caption family.alb Beach beach-1.jpg "Sunrise over the bay" --keywords "sea, morning"
album caption family.alb Beach beach-2.jpg "Waves at noon" --keywords "sea, swimming"
album caption family.alb Mountains mountains-1.jpg "First snow on the ridge" --keywords "snow, hiking"
album caption family.alb City city-3.jpg "The old town at dusk" --keywords "evening, lights"
album caption family.alb Garden garden-2.jpg "Poppies and daisies" --keywords "flowers, summer"

echo
echo "== A picture that is there already is refused"
album add family.alb Beach pictures/beach/beach-1.jpg

echo
echo "== The table of contents, and one category"
album ls family.alb
album ls family.alb Beach

echo
echo "== Searching"
album find family.alb sea
album next family.alb snow

echo
echo "== A second album, merged into the first"
album new trip.alb
album add-category trip.alb Lake
album add-category trip.alb beach
album add trip.alb Lake pictures/lake
album add trip.alb beach pictures/beach/beach-3.jpg pictures/lake/lake-1.jpg
album caption trip.alb Lake lake-1.jpg "Evening on the lake" --keywords "sunset, water"
album merge family.alb trip.alb
album sort family.alb
album ls family.alb

echo
echo "== Every picture file is there"
album check family.alb

echo
echo "== Printed"
album print family.alb -o album.pdf

echo
echo "The PDF is at demo/album.pdf"
# The build folder as named from the top of the tree, where make runs.
case "$BUILD" in
    "$ROOT"/*) FROM_TOP=${BUILD#"$ROOT"/} ;;
    *) FROM_TOP=$BUILD ;;
esac
echo "album is $FROM_TOP/bin/album; to call it by its name from the top of the tree:"
echo "  export PATH=\"\$PWD/$FROM_TOP/bin:\$PATH\"   (or install it: sudo cmake --install $FROM_TOP)"
