#!/usr/bin/env bash
# Prints the cue times ffmpeg's subtitle readers find in a transcript, one "start..end" in milliseconds a
# line: the second opinion the corpus test's "# cues" sections were checked against.
#   reference-times.sh FILE [ffmpeg input options, e.g. -sub_charenc cp1252]
set -euo pipefail
file=$1
shift
ffmpeg -v error "$@" -i "$file" -f srt - | awk -F' --> ' '/ --> /{
    split($1, a, /[:,]/); split($2, b, /[:,]/)
    printf "%d..%d\n", ((a[1]*60+a[2])*60+a[3])*1000+a[4], ((b[1]*60+b[2])*60+b[3])*1000+b[4] }'
