#!/usr/bin/env bash
# Brings the embedded font families from their packages into framework/resources/fonts/ as TrueType
# files, together with their licences (SIL OFL 1.1, Apache 2.0 and the Bitstream Vera licence all
# allow redistribution). The output is committed, so building needs no network. Run again only to
# move to newer packages.
#
# Needs npm, Debian's woff-tools (woff2sfnt), fonts-material-design-icons-iconfont, fonts-dejavu-core
# and libharfbuzz-bin (hb-subset).
set -euo pipefail

plexVersion=2.5.0
audiowideVersion=5.3.0
materialIcons=/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
dejavuBold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# The program's own symbols that the text face lacks: the rating star, the saved-Gem diamond and the
# flat of chord names.
symbols=2605,25C6,266D

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/framework/resources/fonts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in npm woff2sfnt hb-subset; do
    command -v "$tool" >/dev/null || { echo "fetch-fonts: $tool is missing" >&2; exit 1; }
done
[ -f "$materialIcons" ] || { echo "fetch-fonts: install fonts-material-design-icons-iconfont" >&2; exit 1; }
[ -f "$dejavuBold" ] || { echo "fetch-fonts: install fonts-dejavu-core" >&2; exit 1; }

(cd "$work" && npm pack --silent "@ibm/plex-mono@$plexVersion" "@fontsource/audiowide@$audiowideVersion" >/dev/null)
mkdir -p "$work/plex" "$work/audiowide" "$out"
tar -xzf "$work/ibm-plex-mono-$plexVersion.tgz" -C "$work/plex"
tar -xzf "$work/fontsource-audiowide-$audiowideVersion.tgz" -C "$work/audiowide"

# The packages ship WOFF, which wraps the original TrueType tables; woff2sfnt unwraps them unchanged.
# Audiowide comes split by script: the Latin part is the one the titles use.
woff2sfnt "$work/plex/package/fonts/complete/woff/IBMPlexMono-SemiBold.woff" > "$out/IBMPlexMono-SemiBold.ttf"
woff2sfnt "$work/audiowide/package/files/audiowide-latin-400-normal.woff" > "$out/Audiowide-Regular.ttf"
cp "$materialIcons" "$out/MaterialIcons-Regular.ttf"
# Only the symbols' glyphs are kept (a subset keeps the font's name, which the licence allows).
hb-subset --unicodes="$symbols" --no-hinting --output-file="$out/DejaVuSans-Bold-Symbols.ttf" "$dejavuBold"

cp "$work/plex/package/LICENSE.txt" "$out/IBMPlexMono-OFL.txt"
cp "$work/audiowide/package/LICENSE" "$out/Audiowide-OFL.txt"
{
    zcat -f /usr/share/doc/fonts-material-design-icons-iconfont/copyright 2>/dev/null \
        | sed -n '/^Files: dist\/fonts/,/^License:/p'
    echo
    cat /usr/share/common-licenses/Apache-2.0
} > "$out/MaterialIcons-Apache-2.0.txt"
zcat -f /usr/share/doc/fonts-dejavu-core/copyright > "$out/DejaVu-LICENSE.txt"

chmod 644 "$out"/*
ls -l "$out"
