#!/usr/bin/env bash
# Renders the icon sources in res/svg/ into the files the program carries:
#   res/svg/<name>.svg  ->  res/<name>.png and res/<name>@2x.png
#   res/svg/splash.svg  ->  res/splash.jpg and res/splash@2x.jpg
# Each SVG's width and height attributes give the 1x size in pixels; the @2x
# file is rendered from the same source at exactly twice that size.
#
# Needs rsvg-convert (librsvg2-bin) and, for the JPEG, ImageMagick's convert.
# Usage: tools/icons/render-icons.sh [name ...]   (default: every source)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
src="$root/res/svg"
out="$root/res"

command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }

# Pictures that go out as JPEG rather than PNG.
jpeg_names=" splash "

svg_size() {
    # Width and height of the root <svg> element, as integers.
    local file="$1" w h
    w=$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)".*/\1/p' "$file" | head -n1)
    h=$(sed -n 's/.*<svg[^>]* height="\([0-9]*\)".*/\1/p' "$file" | head -n1)
    if [[ -z "$w" || -z "$h" ]]; then
        echo "render-icons: $file: the <svg> element needs integer width and height on its first line" >&2
        return 1
    fi
    echo "$w $h"
}

render() {
    local name="$1" file="$src/$1.svg" w h
    [[ -f "$file" ]] || { echo "render-icons: no source $file" >&2; return 1; }
    read -r w h < <(svg_size "$file")
    if [[ "$jpeg_names" == *" $name "* ]]; then
        command -v convert >/dev/null || { echo "render-icons: ImageMagick convert is missing" >&2; return 1; }
        local tmp
        tmp="$(mktemp -d)"
        rsvg-convert -w "$w" -h "$h" -b '#000000' "$file" -o "$tmp/1x.png"
        rsvg-convert -w $((w * 2)) -h $((h * 2)) -b '#000000' "$file" -o "$tmp/2x.png"
        convert "$tmp/1x.png" -strip -interlace none -sampling-factor 4:4:4 -quality 92 "$out/$name.jpg"
        convert "$tmp/2x.png" -strip -interlace none -sampling-factor 4:4:4 -quality 90 "$out/$name@2x.jpg"
        rm -rf "$tmp"
        echo "$name.jpg ${w}x${h}, $name@2x.jpg $((w * 2))x$((h * 2))"
    else
        rsvg-convert -w "$w" -h "$h" "$file" -o "$out/$name.png"
        rsvg-convert -w $((w * 2)) -h $((h * 2)) "$file" -o "$out/$name@2x.png"
        echo "$name.png ${w}x${h}, $name@2x.png $((w * 2))x$((h * 2))"
    fi
}

if [[ $# -gt 0 ]]; then
    names=("$@")
else
    names=()
    for f in "$src"/*.svg; do
        names+=("$(basename "$f" .svg)")
    done
fi
for n in "${names[@]}"; do
    render "$n"
done
