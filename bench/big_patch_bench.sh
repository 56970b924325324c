#!/usr/bin/env bash
# The host updater patching big files, as a process (tests/e2e/big_patch.py
# makes the files, the patch and the update): a 2 GB old file whose blocks the
# patch copies in order, then shuffled (the ratio random / in-order); with an
# older build's stub, that build's apply against this one on a 100 MB pair
# (the ratio new / old, best of three each). The old file is made once, in
# TMPDIR (room for three copies). The wall clock is mostly the disk's (the
# updater flushes the new file before it renames it), so the ratios are of the
# updater's processor time. The peer is cp of the same 2 GB file in the same
# folder, then a flush of the copy (the updater flushes its new file too): its
# processor time and, for both, the wall clock.
#   bench/big_patch_bench.sh BUILD_DIR [OLD_STUB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/big_patch_bench.sh BUILD_DIR [OLD_STUB]}
old_stub=${2:-}
work=$(mktemp -d -p "${TMPDIR:-/tmp}")
trap 'rm -rf "$work"' EXIT

# The processor seconds of one run (the updater's user and system time: other
# work on the machine changes the wall clock more), from its PASS line; the run
# must pass.
seconds() {
  local line
  line=$(python3 tests/e2e/big_patch.py --skpack "$build/bin/skpack" --work "$work/$1" "${@:2}")
  echo "$line" >&2
  case "$line" in PASS*) ;; *) exit 1 ;; esac
  echo "$line" | sed -E 's/.*\(processor ([0-9.]+) s\).*/\1/'
}
best() { # best of three
  local a b c
  a=$(seconds "$@"); b=$(seconds "$@"); c=$(seconds "$@")
  printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -g | head -n 1
}

# cp and a flush of the copy, of the 2 GB old file the runs below leave in
# $work/big: prints "WALL PROCESSOR" seconds, the best of three.
cp_seconds() {
  local best="" run
  for run in 1 2 3; do
    rm -f "$work/big/copy"
    sync
    run=$(/usr/bin/time -f '%e %U %S' bash -c 'cp --reflink=never "$1" "$2" && sync "$2"' _ \
      "$work/big/old-2048.skc" "$work/big/copy" 2>&1 >/dev/null | tail -n 1 |
      awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }')
    echo "cp: $run (wall, processor)" >&2
    if [ -z "$best" ] || awk -v a="${run#* }" -v b="${best#* }" 'BEGIN { exit !(a < b) }'; then
      best=$run
    fi
  done
  rm -f "$work/big/copy"
  echo "$best"
}
# The wall clock of one run, from its PASS line.
wall_of() { sed -E 's/.*: ([0-9.]+) s \(processor.*/\1/'; }

stub=$build/bin/skupdate_stub
# A first run makes the 2 GB old file; it is flushed before the measured runs,
# so that none of them pays for its writing.
seconds big --stub "$stub" --size-mb 2048 --order in-order >/dev/null
sync
in_order_line=$(python3 tests/e2e/big_patch.py --skpack "$build/bin/skpack" --work "$work/big" \
  --stub "$stub" --size-mb 2048 --order in-order)
echo "$in_order_line" >&2
case "$in_order_line" in PASS*) ;; *) exit 1 ;; esac
in_order=$(echo "$in_order_line" | sed -E 's/.*\(processor ([0-9.]+) s\).*/\1/')
read -r cp_wall cp_cpu < <(cp_seconds)
echo "2 GB in order against cp + flush: processor $in_order s / $cp_cpu s = $(
  awk -v a="$in_order" -v b="$cp_cpu" 'BEGIN { printf "%.2f", a / b }'), wall $(
  echo "$in_order_line" | wall_of) s / $cp_wall s = $(
  awk -v a="$(echo "$in_order_line" | wall_of)" -v b="$cp_wall" 'BEGIN { printf "%.2f", a / b }')"
shuffled=$(seconds big --stub "$stub" --size-mb 2048 --order random)
echo "2 GB: in order $in_order s, random $shuffled s, random / in-order $(
  awk -v a="$shuffled" -v b="$in_order" 'BEGIN { printf "%.2f", a / b }')"
if [ -n "$old_stub" ]; then
  new=$(best small --stub "$stub" --size-mb 100 --order random)
  old=$(best small --stub "$old_stub" --size-mb 100 --order random)
  echo "100 MB: new $new s, old $old s, new / old $(
    awk -v a="$new" -v b="$old" 'BEGIN { printf "%.2f", a / b }')"
fi
