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
  # diff_peers.sh fills the cache; its table is not needed here.
  bench/diff_peers.sh --skpack "$after" --cache "$cache" >/dev/null
  count=0
  while IFS= read -r -d '' old; do
    # Pairs: the same path in two unpacked versions of one package.
    package=${old#"$cache"/}; package=${package%%/*}; path=${old#"$cache/$package"/}
    for other in "$cache/${package%%_*}"_*; do
      [ "$other" != "$cache/$package" ] && [ -f "$other/$path" ] || continue
      "$before" diff "$old" "$other/$path" "$work/before.patch"
      "$after" diff "$old" "$other/$path" "$work/after.patch"
      cmp -s "$work/before.patch" "$work/after.patch" || { echo "same_bytes_check.sh: $path ($package) differs" >&2; exit 1; }
      count=$((count + 1))
    done
  done < <(find "$cache" -type f \( -name '*.so*' -o -path '*/bin/*' -o -path '*/libexec/*' \) -size +20k -print0)
  echo "diff-peers pairs: the same patch bytes for $count pairs (both directions)"
fi
