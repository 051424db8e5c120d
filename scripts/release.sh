#!/usr/bin/env bash
# Making a release, for maintainers; nothing of this is shipped.
#
#   scripts/release.sh key KEY_FILE
#       Makes a new Ed25519 key pair: the private key in KEY_FILE (PEM,
#       readable by you alone; keep it outside the repository), and prints
#       the public key as the base64 that a release channel names.
#
#   scripts/release.sh make BUILD_FOLDER RELEASE_FOLDER KEY_FILE FILES_URL [VERSION [EXPIRES]]
#       Builds a release folder (app: the window host, its icon and the
#       shipped skills; bin: the programs; release-files.json) from a build,
#       signed with the private key: of Linux, or of Windows when the build
#       has orrin.exe (app\marrowgate.exe, bin\orrin.exe and
#       bin\orrin_quietw.exe). FILES_URL is the https address the
#       release's files will be published under, ending in "/"; VERSION
#       defaults to the build's own, EXPIRES (UTC, like
#       2027-04-28T12:00:00Z) to 90 days from now.
set -euo pipefail

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

make_key() {
  local key_file="$1"
  [ -e "$key_file" ] && fail "$key_file exists already; a key is never overwritten."
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$key_file")
  # The last 32 bytes of the public key's DER form are the key itself.
  openssl pkey -in "$key_file" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
}

# The lines of the signed text for the files: "file {sha256} {size} {path}",
# in ascending path order.
file_lines() {
  local release="$1"
  (cd "$release" && find app bin -type f -print0 | LC_ALL=C sort -z |
    while IFS= read -r -d '' path; do
      printf 'file %s %s %s\n' "$(sha256sum "$path" | cut -d' ' -f1)" "$(stat -c %s "$path")" "$path"
    done)
}

make_release() {
  local build="$1" release="$2" key_file="$3" files_url="$4"
  local version="${5:-}" expires="${6:-}"
  [ -f "$key_file" ] || fail "$key_file is not a key file."
  # A Windows build's programs end in .exe, and its quiet runner has a
  # windowed copy of its own; the window host carries its icon.
  local exe="" quietw="orrin" icon="marrowgate.svg"
  if [ -f "$build/src/orrin.exe" ]; then exe=".exe" quietw="orrin_quietw.exe" icon=""; fi
  [ -f "$build/src/orrin$exe" ] || fail "$build/src/orrin$exe is not built."
  [ -f "$build/src/$quietw" ] || fail "$build/src/$quietw is not built."
  [ -f "$build/src/marrowgate$exe" ] || fail "$build/src/marrowgate$exe is not built (the window host)."
  [ -e "$release" ] && fail "$release exists already."
  [[ "$files_url" =~ ^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[A-Za-z0-9._~-]+)*/$ ]] ||
    fail "$files_url is not an https address ending in /."
  if [ -z "$version" ]; then
    version="$(grep -m1 -o 'project(marrowgate VERSION [0-9.]*' "$(dirname "$0")/../CMakeLists.txt" | awk '{print $3}')"
  fi
  [[ "$version" =~ ^[0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4}$ ]] || fail "$version is not a MAJOR.MINOR.PATCH version."
  [ -n "$expires" ] || expires="$(date -u -d '+90 days' +%Y-%m-%dT%H:%M:%SZ)"
  [[ "$expires" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] ||
    fail "$expires is not a UTC time like 2027-04-28T12:00:00Z."

  mkdir -p "$release/app" "$release/bin"
  cp "$build/src/marrowgate$exe" "$release/app/marrowgate$exe"
  [ -z "$icon" ] || cp "$build/src/$icon" "$release/app/$icon"
  cp -r "$build/src/skills" "$release/app/skills"
  cp "$build/src/orrin$exe" "$release/bin/orrin$exe"
  # On Linux the quiet runner's windowed name is the same program.
  cp "$build/src/$quietw" "$release/bin/orrin_quietw$exe"

  signed="$(mktemp)"
  trap 'rm -f "$signed"' EXIT
  {
    printf 'marrowgate-release/2\nversion %s\nfiles_url %s\nexpires %s\n' "$version" "$files_url" "$expires"
    file_lines "$release"
  } > "$signed"
  local signature
  signature="$(openssl pkeyutl -sign -rawin -inkey "$key_file" -in "$signed" | base64 -w0)"

  # The manifest in its written form: two spaces per level.
  {
    printf '{\n  "format": "marrowgate-release/2",\n  "version": "%s",\n  "files_url": "%s",\n  "expires": "%s",\n  "files": [\n' \
      "$version" "$files_url" "$expires"
    tail -n +5 "$signed" | awk 'NR > 1 { print "    }," }
      { path = $0; sub(/^file [0-9a-f]+ [0-9]+ /, "", path)
        printf "    {\n      \"path\": \"%s\",\n      \"sha256\": \"%s\",\n      \"size\": %s\n", path, $2, $3 }
      END { print "    }" }'
    printf '  ],\n  "signature": "%s"\n}\n' "$signature"
  } > "$release/release-files.json"
  echo "Release $version in $release, expiring $expires."
}

case "${1:-}" in
  key) [ $# -eq 2 ] || fail "usage: release.sh key KEY_FILE"; make_key "$2" ;;
  make) { [ $# -ge 5 ] && [ $# -le 7 ]; } || fail "usage: release.sh make BUILD_FOLDER RELEASE_FOLDER KEY_FILE FILES_URL [VERSION [EXPIRES]]"
    shift; make_release "$@" ;;
  *) fail "usage: release.sh key KEY_FILE | make BUILD_FOLDER RELEASE_FOLDER KEY_FILE FILES_URL [VERSION [EXPIRES]]" ;;
esac
