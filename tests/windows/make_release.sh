#!/usr/bin/env bash
# Makes a Windows release with the release script: the build's orrin.exe
# and orrin_quietw.exe, the skills, and a stand-in for the window host.
#   make_release.sh RELEASE_SCRIPT PROGRAMS_FOLDER STAND_IN_APP SKILLS OUT
set -euo pipefail
script="$1" programs="$2" app="$3" skills="$4" out="$5"
rm -rf "$out"
mkdir -p "$out/build/src"
cp "$programs/orrin.exe" "$programs/orrin_quietw.exe" "$out/build/src/"
cp "$app" "$out/build/src/marrowgate.exe"
cp -r "$skills" "$out/build/src/skills"
"$script" key "$out/key.pem" > "$out/public-key.txt"
"$script" make "$out/build" "$out/release" "$out/key.pem" https://releases.example.org/0.3.0/ 0.3.0
