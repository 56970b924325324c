#!/usr/bin/env bash
# skpack diff of large files against xdelta3 -9, in one run: generated pairs of
# random 1 MiB blocks with every 97th block edited in place (4 KiB of it), made
# at run time in a temporary folder (tests/tools/make_block_pair.py). For each
# size, prints peak memory (/usr/bin/time -v, maximum resident set size), wall
# time and patch size of skpack diff (the patch as an update carries it: after
# SZDD compression, or as it is where SZDD would not make it smaller, as
# 'skpack compress --smallest' and skpack build store it) and of xdelta3 -9
# -e -s; with --before, also of another skpack (an older build). Every skpack
# patch is applied with 'skpack patch' and compared with the new file. The first row of each
# size is the least any tool must do: read both files once.
#
#   bench/big_file_bench.sh [--skpack PATH] [--before PATH] [--memory SIZE] [MEGABYTES...]
#
# Default sizes 400 and 1536; default --memory is skpack's own (2G). Needs
# xdelta3 (scripts/install-deps bench) and free disk for about 4 times the
# largest size. The machine's other work slows every run alike: compare the
# columns of one run, not runs of different days.
set -euo pipefail
cd "$(dirname "$0")/.."

skpack=build/host/bin/skpack
before=""
memory=()
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --skpack) skpack=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --memory) memory=(--memory "$2"); shift 2 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "big_file_bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -eq 0 ] && sizes=(400 1536)
command -v xdelta3 >/dev/null || { echo "big_file_bench.sh: xdelta3 is missing (scripts/install-deps bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "big_file_bench.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
[ -x "$skpack" ] || { echo "big_file_bench.sh: no $skpack: build it, or pass --skpack PATH" >&2; exit 1; }
skpack=$(realpath "$skpack")
[ -n "$before" ] && before=$(realpath "$before")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command under /usr/bin/time -v; sets peak (MB) and seconds.
measure() {
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null || { echo "big_file_bench.sh: $1 failed" >&2; exit 1; }
  read -r peak seconds < <(awk -F': ' '/Maximum resident set size/ { kb = $2 }
              /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
              END { printf "%.0f %.1f\n", kb / 1024, s }' "$work/time")
}

# Our diff, checked and packed as the store carries it; prints (run as a command of its own, so
# that a failure stops the script) "| PEAK MB | SECONDS s | SZDD BYTES |".
ours() {
  local tool=$1; shift
  measure "$tool" diff "$@" "$work/old" "$work/new" "$work/patch"
  "$skpack" patch "$work/old" "$work/patch" "$work/rebuilt"
  cmp -s "$work/rebuilt" "$work/new" || { echo "big_file_bench.sh: the patch does not rebuild the new file" >&2; exit 1; }
  rm -f "$work/rebuilt"
  "$skpack" compress --smallest "$work/patch" "$work/patch.szdd"
  echo "| $peak MB | $seconds s | $(stat -c %s "$work/patch.szdd") ($(stat -c %s "$work/patch") before SZDD) |"
}

echo "| pair | tool | peak memory | time | patch bytes |"
echo "|---|---|---:|---:|---:|"
for mb in "${sizes[@]}"; do
  python3 tests/tools/make_block_pair.py "$work/old" "$work/new" "$mb"
  label="$mb MiB, every 97th block edited"
  # The least any tool must do: read both files once (from the page cache,
  # where the pair just written is).
  measure cat "$work/old" "$work/new"
  echo "| $label | cat old new > /dev/null | | $seconds s | |"
  if [ -n "$before" ]; then
    ours "$before" >"$work/row"
    echo "| $label | skpack diff, before $(cat "$work/row")"
  fi
  ours "$skpack" "${memory[@]}" >"$work/row"
  echo "| $label | skpack diff ${memory[*]:-(2G)} $(cat "$work/row")"
  measure xdelta3 -9 -f -e -s "$work/old" "$work/new" "$work/xdelta3"
  echo "| $label | xdelta3 -9 | $peak MB | $seconds s | $(stat -c %s "$work/xdelta3") |"
  rm -f "$work/old" "$work/new" "$work/patch" "$work/patch.szdd" "$work/xdelta3"
done
