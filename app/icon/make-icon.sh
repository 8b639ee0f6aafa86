#!/usr/bin/env bash
# Draws the application icon with ImageMagick and packs it with icotool
# (Debian: imagemagick, icoutils): a blue rounded tile showing a screen with
# a play mark and two subtitle lines, in 256, 128, 64, 48, 32, 24 and 16
# pixels, 32-bit colour with alpha.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
  -fill '#1565C0' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#1E88E5' -draw 'roundrectangle 8,8 247,200 44,44' \
  -fill '#0D2F5C' -draw 'roundrectangle 36,40 219,176 14,14' \
  -fill '#FFFFFF' -draw 'polygon 110,72 110,144 166,108' \
  -fill '#FFD54F' -draw 'roundrectangle 48,196 207,214 9,9' \
  -fill '#FFFFFF' -draw 'roundrectangle 76,222 179,236 7,7' \
  PNG32:"$work/256.png"
for size in 128 64 48 32 24 16; do
  convert "$work/256.png" -filter Lanczos -resize ${size}x${size} PNG32:"$work/$size.png"
done
icotool -c -o draftsrt.ico "$work"/{256,128,64,48,32,24,16}.png
cp "$work/256.png" draftsrt-256.png
