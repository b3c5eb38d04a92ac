#!/bin/sh
# Draws the application icon, quorb.png: a rounded square in the accent colour holding a small graph of three
# nodes and two links. Run from anywhere; writes beside this script. The output carries no time stamps, so the
# same ImageMagick gives the same bytes.
set -eu
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#4263FF' -stroke none -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill none -stroke '#FFFFFF' -strokewidth 10 \
  -draw 'bezier 104,128 128,128 128,86 152,86' \
  -draw 'bezier 104,128 128,128 128,170 152,170' \
  -stroke none -fill '#FFFFFF' \
  -draw 'roundrectangle 40,104 108,152 12,12' \
  -draw 'roundrectangle 148,62 216,110 12,12' \
  -draw 'roundrectangle 148,146 216,194 12,12' \
  -fill '#4263FF' \
  -draw 'circle 104,128 104,121' \
  -draw 'circle 152,86 152,79' \
  -draw 'circle 152,170 152,163' \
  -strip -define png:exclude-chunks=date,time \
  PNG32:quorb.png
