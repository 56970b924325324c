#!/usr/bin/env bash
# The patch generator against its peers on real pairs of executables and shared
# libraries: two Debian 12 versions of the same file. For each pair it prints
# the sizes of our patch after SZDD compression (how an update ships it), of
# bsdiff's and xdelta3 -9's patches, and of the new file itself after SZDD (what
# shipping it whole would cost), and how long our diff took. Every patch of ours
# is applied back with 'skpack patch' and compared with the new file.
#
#   bench/diff_peers.sh [--skpack PATH] [--cache DIR]
#
# Needs apt-get (the packages are fetched with 'apt-get download', so run
# 'apt-get update' once first) and the Debian packages bsdiff and xdelta3. The
# packages are cached in DIR (default build/diff-peers), outside git.
set -euo pipefail
cd "$(dirname "$0")/.."

skpack=build/host/bin/skpack
cache=build/diff-peers
while [ $# -gt 0 ]; do
  case "$1" in
    --skpack) skpack=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "diff_peers.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for tool in bsdiff xdelta3 apt-get dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "diff_peers.sh: $tool is missing (apt-get install bsdiff xdelta3)" >&2; exit 1; }
done
[ -x "$skpack" ] || { echo "diff_peers.sh: no $skpack: build it, or pass --skpack PATH" >&2; exit 1; }
skpack=$(realpath "$skpack")

# label  package  old version  new version  file in the package
pairs=(
  "libexpat      libexpat1       2.5.0-1+deb12u2         2.5.0-1+deb12u5         lib/x86_64-linux-gnu/libexpat.so.1.8.10"
  "libtiff       libtiff6        4.5.0-6+deb12u4         4.5.0-6+deb12u5         usr/lib/x86_64-linux-gnu/libtiff.so.6.0.0"
  "sudoers.so    sudo            1.9.13p3-1+deb12u2      1.9.13p3-1+deb12u4      usr/libexec/sudo/sudoers.so"
  "libssl        libssl3         3.0.20-1~deb12u2        3.0.22-1~deb12u2        usr/lib/x86_64-linux-gnu/libssl.so.3"
  "libcurl       libcurl4        7.88.1-10+deb12u5       7.88.1-10+deb12u15      usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0"
  "ssh           openssh-client  1:9.2p1-2+deb12u9       1:9.2p1-2+deb12u10      usr/bin/ssh"
  "libxml2       libxml2         2.9.14+dfsg-1.3~deb12u4 2.9.14+dfsg-1.3~deb12u6 usr/lib/x86_64-linux-gnu/libxml2.so.2.9.14"
  "libc          libc6           2.36-9+deb12u14         2.36-9+deb12u15         lib/x86_64-linux-gnu/libc.so.6"
  "libcrypto     libssl3         3.0.20-1~deb12u2        3.0.22-1~deb12u2        usr/lib/x86_64-linux-gnu/libcrypto.so.3"
)

mkdir -p "$cache"
cache=$(realpath "$cache")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpacks package=version into the cache once; prints its folder.
unpacked() {
  local package=$1 version=$2 folder="$cache/$1_${2//:/%3a}"
  if [ ! -d "$folder" ]; then
    (cd "$work" && apt-get download "$package=$version" >"$work/apt.log" 2>&1) || {
      cat "$work/apt.log" >&2
      echo "diff_peers.sh: cannot download $package=$version ('apt-cache madison $package'" \
           "lists what the mirror has now; update the pairs)" >&2
      exit 1
    }
    dpkg-deb -x "$work"/*.deb "$folder.tmp" && rm -f "$work"/*.deb && mv "$folder.tmp" "$folder"
  fi
  echo "$folder"
}

size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "| pair | versions | old | new | ours (SZDD) | bsdiff | xdelta3 -9 | new file (SZDD) | ours / bsdiff | ours / xdelta3 | our diff time |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
bsdiff_ratios=()
beaten=0
for line in "${pairs[@]}"; do
  read -r label package oldVersion newVersion path <<<"$line"
  old=$(unpacked "$package" "$oldVersion")/$path
  new=$(unpacked "$package" "$newVersion")/$path
  start=$(date +%s.%N)
  "$skpack" diff "$old" "$new" "$work/patch"
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  "$skpack" patch "$old" "$work/patch" "$work/rebuilt"
  cmp -s "$work/rebuilt" "$new" || { echo "diff_peers.sh: $label: the patch does not rebuild the new file" >&2; exit 1; }
  "$skpack" compress "$work/patch" "$work/patch.szdd"
  "$skpack" compress "$new" "$work/new.szdd"
  bsdiff "$old" "$new" "$work/bsdiff"
  xdelta3 -9 -f -e -s "$old" "$new" "$work/xdelta3"
  ours=$(size "$work/patch.szdd") bs=$(size "$work/bsdiff") xd=$(size "$work/xdelta3")
  bsdiff_ratios+=("$(ratio "$ours" "$bs")")
  [ "$ours" -lt "$xd" ] && beaten=$((beaten + 1))
  echo "| $label | ${oldVersion#*:} → ${newVersion#*:} | $(size "$old") | $(size "$new") | $ours | $bs |" \
       "$xd | $(size "$work/new.szdd") | $(ratio "$ours" "$bs") | $(ratio "$ours" "$xd") | ${seconds} s |"
done
median=$(printf '%s\n' "${bsdiff_ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo
echo "Smaller than xdelta3 -9 on $beaten of ${#pairs[@]} pairs; median ours / bsdiff: $median."
