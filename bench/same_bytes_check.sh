#!/usr/bin/env bash
# Two skpacks give the same bytes: the sample update (resources/sample, as the
# build makes build/host/updates/default) built by each, compared file by
# file, and, with --peers, the patches of every pair of bench/diff_peers.sh
# (its package cache, filled on first use with apt-get download). For a change
# that must not move a byte, e.g. an older build against the current one.
#
#   bench/same_bytes_check.sh BEFORE AFTER [--peers [CACHE]]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
before=$(realpath "$1") after=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for side in before after; do
  cmake -DSKPACK="${!side}" -DSOURCE=resources/sample -DOUTPUT="$work/$side" \
        -P cmake/make_update.cmake >/dev/null
done
diff -r "$work/before" "$work/after" >/dev/null || { echo "same_bytes_check.sh: the sample updates differ" >&2; exit 1; }
echo "sample update: the same bytes ($(cat "$work/after"/* | wc -c) bytes in $(ls "$work/after" | wc -l) files)"

if [ "${3:-}" = --peers ]; then
  cache=$(realpath -m "${4:-build/diff-peers}")
  mkdir -p "$cache"
  # The pairs of diff_peers.sh, unpacked into its cache as it does.
  count=0
  while read -r label package oldVersion newVersion path; do
    for version in "$oldVersion" "$newVersion"; do
      folder="$cache/${package}_${version//:/%3a}"
      if [ ! -d "$folder" ]; then
        (cd "$work" && apt-get download "$package=$version" >/dev/null)
        dpkg-deb -x "$work"/*.deb "$folder.tmp" && rm -f "$work"/*.deb && mv "$folder.tmp" "$folder"
      fi
    done
    old="$cache/${package}_${oldVersion//:/%3a}/$path" new="$cache/${package}_${newVersion//:/%3a}/$path"
    for pair in "$old $new" "$new $old"; do
      read -r a b <<<"$pair"
      "$before" diff "$a" "$b" "$work/before.patch"
      "$after" diff "$a" "$b" "$work/after.patch"
      cmp -s "$work/before.patch" "$work/after.patch" || { echo "same_bytes_check.sh: $label differs" >&2; exit 1; }
      count=$((count + 1))
    done
  done < <(sed -n '/^pairs=(/,/^)/p' bench/diff_peers.sh | sed -n 's/^  "\(.*\)"$/\1/p')
  echo "diff-peers pairs: the same patch bytes for $count diffs (each pair both ways)"
fi
