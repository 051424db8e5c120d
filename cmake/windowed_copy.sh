#!/usr/bin/env bash
# Copies a Windows program and marks the copy as a windowed program: the
# optional header's subsystem field (the PE header's offset + 92) set to 2,
# the Windows GUI subsystem, so that it starts without a console window.
# No other byte changes.
#   cmake/windowed_copy.sh PROGRAM COPY
set -euo pipefail
program="$1"
copy="$2"
if [ "$(head -c 2 "$program")" != "MZ" ]; then
  echo "$program has no MZ header" >&2
  exit 1
fi
header=$(od -An -t u4 -j 60 -N 4 "$program" | tr -d ' ')
if [ "$(dd if="$program" bs=1 skip="$header" count=4 status=none | od -An -c | tr -d ' ')" != 'PE\0\0' ]; then
  echo "$program has no PE header at $header" >&2
  exit 1
fi
cp "$program" "$copy.new"
printf '\002\000' | dd of="$copy.new" bs=1 seek=$((header + 92)) conv=notrunc status=none
mv "$copy.new" "$copy"
