#!/usr/bin/env bash
# Makes a Windows release with the release script: orrin.exe and
# orrin_quietw.exe of the programs folder, the skills, and a stand-in for
# the window host, signed with the key file; the public key goes beside it.
#   make_release.sh RELEASE_SCRIPT PROGRAMS_FOLDER STAND_IN_APP SKILLS KEY_FILE OUT
set -euo pipefail
script="$1" programs="$2" app="$3" skills="$4" key="$5" out="$6"
rm -rf "$out"
mkdir -p "$out/build/src"
cp "$programs/orrin.exe" "$programs/orrin_quietw.exe" "$out/build/src/"
cp "$app" "$out/build/src/marrowgate.exe"
cp -r "$skills" "$out/build/src/skills"
# The last 32 bytes of the public key's DER form are the key itself.
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0 > "$out/public-key.txt"
"$script" make "$out/build" "$out/release" "$key" https://localhost:47399/0.3.0/ 0.3.0
