#!/usr/bin/env bash
# Differential test of the profile (INI) functions: runs the table of
# tests/wine/profile_cases.h through the system's own functions (the win32
# backend under Wine) and through the host backend, and compares what the two
# print, case by case.
#
# usage: tests/wine/profile_diff.sh [-v]     (-v also shows the expected differences)
# needs: i686-w64-mingw32-g++-posix, wine with 32-bit support (wine32:i386), g++
#
# A case passes when both print the same line. The cases listed in
# kWineRelayoutCases may differ in the file's bytes (Wine writes the whole file
# in its own layout; Windows and the host change only the written line), but
# their "[lines]" output must still agree. The cases listed in
# kWindowsRuleCases may differ altogether: there the host keeps a Windows rule
# that Wine does not (its unit tests pin the host's answers). Exit status: 0
# when nothing else differs, 1 on any unexpected difference, 2 when the tools
# are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
verbose=${1:-}

for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver g++; do
  command -v "$tool" >/dev/null || { echo "profile_diff: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree=;mshtml=" WINEPREFIX="$work/wineprefix"
unset DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same probe against each backend. A backend's files, with the format code
# it may use (format/), go into an archive, so that the link takes only what the
# probe uses (not the updater's entry, resources and the like).
archive_backend() { # COMPILER BACKEND
  local objects=() source object
  mkdir -p "$work/$2"
  for source in platform/"$2"/*.cpp format/*.cpp; do
    [ "${source##*/}" = main.cpp ] && continue
    object="$work/$2/$(basename "$source" .cpp).o"
    "$1" -std=c++17 -O1 -I. -c "$source" -o "$object"
    objects+=("$object")
  done
  ar rcs "$work/$2.a" "${objects[@]}"
}
archive_backend i686-w64-mingw32-g++-posix win32
archive_backend g++ host
i686-w64-mingw32-g++-posix -std=c++17 -O1 -Wall -Wextra -static -I. -o "$work/probe.exe" \
  tests/wine/profile_probe.cpp "$work/win32.a" -lcomctl32 -lcomdlg32 -ladvapi32 -luser32 -lgdi32
g++ -std=c++17 -O1 -Wall -Wextra -I. -o "$work/probe_host" tests/wine/profile_probe.cpp \
  "$work/host.a" -lpthread

# Wine's output goes to files, never pipes (its services would hold a pipe open).
timeout 120 wineboot --init >"$work/wineboot.log" 2>&1
timeout 60 wine "$work/probe.exe" 'C:\probe' >"$work/wine.txt" 2>"$work/wine.err"
mkdir "$work/host-prefix"
SKUPDATE_PREFIX="$work/host-prefix" "$work/probe_host" 'C:\probe' >"$work/host.txt"

same=0 known=0 windows=0 unexpected=0
exec 3<"$work/wine.txt" 4<"$work/host.txt"
while true; do
  wine_line= host_line=
  IFS= read -r wine_line <&3 || wine_done=1
  IFS= read -r host_line <&4 || host_done=1
  if [ -n "${wine_done:-}" ] && [ -n "${host_done:-}" ]; then
    break
  fi
  if [ "$wine_line" = "$host_line" ]; then
    same=$((same + 1))
  elif [[ "$wine_line" == *" [windows]"*": "* && "$host_line" == "${wine_line%%: *}: "* ]]; then
    windows=$((windows + 1))
    if [ "$verbose" = -v ]; then
      printf 'Windows rule kept by the host\n  wine: %s\n  host: %s\n' "$wine_line" "$host_line"
    fi
  elif [[ "$wine_line" == *" [relayout]: "* && "$host_line" == "${wine_line%%: *}: "* ]]; then
    known=$((known + 1))
    if [ "$verbose" = -v ]; then
      printf 'expected difference\n  wine: %s\n  host: %s\n' "$wine_line" "$host_line"
    fi
  else
    unexpected=$((unexpected + 1))
    printf 'DIFFERS\n  wine: %s\n  host: %s\n' "$wine_line" "$host_line"
  fi
done
exec 3<&- 4<&-

echo "profile_diff: $same lines agree, $known expected differences (Wine's file layout)," \
  "$windows where the host keeps a Windows rule, $unexpected unexpected"
[ "$unexpected" -eq 0 ]
