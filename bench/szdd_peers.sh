#!/usr/bin/env bash
# SZDD against its peers, in one go:
#   (a) decoding: our decoder (bench_szdd, memory to memory) against libmspack's
#       SZDD decompressor (a small C program, memory to memory), and skpack expand
#       against Debian's msexpand (file to file), on large executables;
#   (b) compressing: skpack compress against Debian's mscompress on executables
#       (Windows PE files from Wine, Linux programs) and text: total sizes, how
#       much smaller ours are, and our speed (bench_szdd, memory to memory).
# Prints ratios and totals; results go into bench/README.md by hand.
# Needs: mscompress, libmspack-dev, libbenchmark-dev, wine (for the PE files).
# usage: bench/szdd_peers.sh [decode]   (BUILD=dir to use another build tree;
#        "decode" stops after (a))
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/bench}

for tool in mscompress msexpand cc python3; do
  command -v "$tool" >/dev/null || { echo "szdd_peers: $tool is missing (scripts/install-deps interop)" >&2; exit 1; }
done
[ -f /usr/include/mspack.h ] || { echo "szdd_peers: libmspack-dev is missing" >&2; exit 1; }

echo "== building $build (Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKUPDATE_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_szdd skpack >/dev/null
bench=$build/bin/bench_szdd
skpack=$build/bin/skpack
[ -x "$bench" ] || { echo "szdd_peers: bench_szdd was not built (libbenchmark-dev missing?)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# libmspack's decoder from memory to memory: the packed file is read once, a
# small mspack_system serves it and counts the output away, so only the
# decoder is timed. Prints "bytes seconds": the seconds of one decode, in the
# thread's processor time, as the mean of as many decodes as fill half a
# second, the best of REPEATS such rounds. That is how ours is timed (Google
# Benchmark: the mean over --benchmark_min_time=0.5, the best of 3
# repetitions), so the machine's other work weighs alike on both sides: the
# best single decode of a few, as this took before, is the one a busy
# machine's scheduler left alone, while a mean counts its interruptions.
cat >"$work/mspack_time.c" <<'EOF'
#include <mspack.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct memory_file { const unsigned char* data; size_t size, at; };
static unsigned char* packed;
static size_t packed_size, written;

static struct mspack_file* open_file(struct mspack_system* self, const char* name, int mode) {
    struct memory_file* file = calloc(1, sizeof *file);
    (void)self; (void)name;
    if (mode == MSPACK_SYS_OPEN_READ) { file->data = packed; file->size = packed_size; }
    return (struct mspack_file*)file;
}
static void close_file(struct mspack_file* file) { free(file); }
static int read_file(struct mspack_file* handle, void* buffer, int bytes) {
    struct memory_file* file = (struct memory_file*)handle;
    size_t n = file->size - file->at;
    if ((size_t)bytes < n) n = (size_t)bytes;
    memcpy(buffer, file->data + file->at, n);
    file->at += n;
    return (int)n;
}
static int write_file(struct mspack_file* file, void* buffer, int bytes) {
    (void)file; (void)buffer;
    written += (size_t)bytes;
    return bytes;
}
static int seek_file(struct mspack_file* handle, off_t offset, int mode) {
    struct memory_file* file = (struct memory_file*)handle;
    off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                 : mode == MSPACK_SYS_SEEK_CUR ? (off_t)file->at : (off_t)file->size;
    if (base + offset < 0 || base + offset > (off_t)file->size) return 1;
    file->at = (size_t)(base + offset);
    return 0;
}
static off_t tell_file(struct mspack_file* file) { return (off_t)((struct memory_file*)file)->at; }
static void message(struct mspack_file* file, const char* format, ...) { (void)file; (void)format; }
static void* allocate(struct mspack_system* self, size_t bytes) { (void)self; return malloc(bytes); }
static void release(void* pointer) { free(pointer); }
static void copy(void* from, void* to, size_t bytes) { memcpy(to, from, bytes); }

static struct mspack_system memory_system = {open_file, close_file, read_file, write_file,
                                             seek_file, tell_file, message, allocate,
                                             release, copy, NULL};

int main(int argc, char** argv) {
    FILE* in = argc == 3 ? fopen(argv[1], "rb") : NULL;
    if (!in) { fprintf(stderr, "usage: mspack_time FILE REPEATS\n"); return 2; }
    fseek(in, 0, SEEK_END);
    packed_size = (size_t)ftell(in);
    rewind(in);
    packed = malloc(packed_size);
    if (fread(packed, 1, packed_size, in) != packed_size) return 1;
    fclose(in);
    int selftest;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK) return 1;
    struct msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(&memory_system);
    double best = 1e30;
    for (int round = 0; round < atoi(argv[2]); ++round) {
        struct timespec start, end;
        double spent = 0;
        int decodes = 0;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do {
            written = 0;
            int error = decompressor->decompress(decompressor, "in", "out");
            if (error != MSPACK_ERR_OK) { fprintf(stderr, "mspack_time: error %d\n", error); return 1; }
            ++decodes;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            spent = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
        } while (spent < 0.5);
        double seconds = spent / decodes;
        if (seconds < best) best = seconds;
    }
    mspack_destroy_szdd_decompressor(decompressor);
    printf("%zu %.6f\n", written, best);
    return 0;
}
EOF
cc -O2 -o "$work/mspack_time" "$work/mspack_time.c" -lmspack

x64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
x86=/usr/lib/i386-linux-gnu/wine/i386-windows
# Copies existing files into $work/NAME/ as PREFIX-BASENAME; prints what it took.
gather() {
  local folder=$work/$1 prefix=$2; shift 2
  mkdir -p "$folder"
  for file in "$@"; do
    [ -f "$file" ] && cp "$file" "$folder/$prefix-${file##*/}"
  done
  ls "$folder" | wc -l
}

# Seconds a command takes (wall clock).
seconds() {
  python3 - "$@" <<'EOF'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(f"{time.perf_counter() - start:.6f}")
EOF
}

# The best bytes_per_second of each benchmark matching FILTER over a few
# repetitions, as "NAME RATE" lines (best of, like the libmspack timing);
# PREFIX/NAME when the filter takes several benchmarks of one file, whose
# repetitions then take turns (so that the machine's load weighs alike on
# them).
bench_rates() {
  local filter=$1; shift
  "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" 2>/dev/null |
    python3 -c 'import json, sys
best = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration":
        name = b["run_name"]
        best[name] = max(best.get(name, 0.0), b["bytes_per_second"])
prefixes = {name.split("/", 1)[0] for name in best}
for name, rate in best.items():
    print(name if len(prefixes) > 1 else name.split("/", 1)[1], rate)'
}

echo
echo "== (a) decoding large executables"
gather decode x64 "$x64/shell32.dll" "$x64/kernelbase.dll" >/dev/null
gather decode x86 "$x86/wined3d.dll" >/dev/null
gather decode linux /usr/bin/cmake >/dev/null
mkdir -p "$work/packed"
for file in "$work"/decode/*; do "$skpack" compress "$file" "$work/packed/${file##*/}"; done
# The whole decode and the decoder as the updater feeds it (64 KB pieces in,
# 32000 bytes out a call), their repetitions taking turns.
bench_rates '^SzddDecode(Pieces)?/' "$work"/decode/* >"$work/both.rates"
sed -n 's|^SzddDecode/||p' "$work/both.rates" >"$work/ours.rates"
sed -n 's|^SzddDecodePieces/||p' "$work/both.rates" >"$work/pieces.rates"
printf '%-22s %8s %14s %10s %14s\n' file MB ours/libmspack "ours MB/s" ours/msexpand
total_bytes=0; ours_time=0; mspack_time=0; cli_ours=0; cli_msexpand=0
while read -r name rate; do
  plain=$work/decode/$name packed=$work/packed/$name
  read -r bytes best < <("$work/mspack_time" "$packed" 3)
  ours_cli=$(seconds "$skpack" expand "$packed" "$work/expanded")
  cmp -s "$work/expanded" "$plain" || { echo "szdd_peers: skpack expand differs on $name" >&2; exit 1; }
  start=$(date +%s.%N)
  msexpand <"$packed" >"$work/expanded"
  end=$(date +%s.%N)
  cmp -s "$work/expanded" "$plain" || { echo "szdd_peers: msexpand differs on $name" >&2; exit 1; }
  theirs_cli=$(python3 -c "print($end - $start)")
  python3 -c "print(f'{\"$name\":<22} {$bytes / 1e6:8.1f} {$rate * $best / $bytes:13.2f}x {$rate / 1e6:10.0f} {$theirs_cli / $ours_cli:13.1f}x')"
  total_bytes=$(python3 -c "print($total_bytes + $bytes)")
  ours_time=$(python3 -c "print($ours_time + $bytes / $rate)")
  mspack_time=$(python3 -c "print($mspack_time + $best)")
  cli_ours=$(python3 -c "print($cli_ours + $ours_cli)")
  cli_msexpand=$(python3 -c "print($cli_msexpand + $theirs_cli)")
done <"$work/ours.rates"
python3 -c "print(f'{\"all\":<22} {$total_bytes / 1e6:8.1f} {$mspack_time / $ours_time:13.2f}x {$total_bytes / $ours_time / 1e6:10.0f} {$cli_msexpand / $cli_ours:13.1f}x')"
echo "(ours/libmspack: decoder throughput, both memory to memory, processor time;"
echo " ours/msexpand: skpack expand against msexpand, file to file)"

# The decoder as the updater feeds it against the whole-buffer decode,
# measured in turns above.
python3 - "$work" <<'EOF'
import os, sys
work = sys.argv[1]
def rates(name):
    return {n: float(r) for n, r in (line.split() for line in open(os.path.join(work, name)))}
whole, pieces = rates("ours.rates"), rates("pieces.rates")
size = {n: os.path.getsize(os.path.join(work, "decode", n)) for n in whole}
for n in whole:
    print(f"{n:<22} streamed / whole {pieces[n] / whole[n]:.2f}")
def seconds(r):
    return sum(size[n] / r[n] for n in size)
print(f"{'all':<22} streamed / whole {seconds(whole) / seconds(pieces):.2f}")
EOF
[ "${1:-}" = decode ] && exit 0

echo
echo "== (b) compressing executables and text"
gather pe x64 "$x64/shell32.dll" "$x64/kernelbase.dll" "$x64/msvcrt.dll" "$x64/comctl32.dll" \
  "$x64/notepad.exe" "$x64/regedit.exe" >/dev/null
gather pe x86 "$x86/user32.dll" "$x86/wined3d.dll" "$x86/ole32.dll" "$x86/msvcrt.dll" >/dev/null
gather linux bin /usr/bin/bash /usr/bin/cmake /usr/bin/perl >/dev/null
mkdir -p "$work/text"
for file in /usr/share/common-licenses/* /usr/share/doc/*/copyright; do
  [ -f "$file" ] || continue
  name=${file#/usr/share/}
  cp "$file" "$work/text/${name//\//-}"
done
printf '%-8s %6s %12s %12s %12s %8s %12s %8s\n' set files bytes mscompress ours smaller "ours -m16" smaller
all_in=0; all_theirs=0; all_ours=0; all_ours16=0; time_theirs=0; time_ours=0
for set in pe linux text; do
  # mscompress writes NAME_ beside NAME: it works on a copy of the set.
  cp -r "$work/$set" "$work/msc-$set"
  mkdir -p "$work/ours-$set" "$work/ours16-$set"
  start=$(date +%s.%N)
  for file in "$work/msc-$set"/*; do mscompress "$file" >/dev/null; done
  end=$(date +%s.%N)
  time_theirs=$(python3 -c "print($time_theirs + $end - $start)")
  start=$(date +%s.%N)
  for file in "$work/$set"/*; do "$skpack" compress "$file" "$work/ours-$set/${file##*/}"; done
  end=$(date +%s.%N)
  time_ours=$(python3 -c "print($time_ours + $end - $start)")
  set_in=0; set_theirs=0; set_ours=0; set_ours16=0; count=0
  for file in "$work/$set"/*; do
    name=${file##*/}
    "$skpack" compress --max-match 16 "$file" "$work/ours16-$set/$name"
    count=$((count + 1))
    set_in=$((set_in + $(stat -c %s "$file")))
    set_theirs=$((set_theirs + $(stat -c %s "$work/msc-$set/${name}_")))
    set_ours=$((set_ours + $(stat -c %s "$work/ours-$set/$name")))
    set_ours16=$((set_ours16 + $(stat -c %s "$work/ours16-$set/$name")))
  done
  python3 -c "print(f'{\"$set\":<8} {$count:6} {$set_in:12} {$set_theirs:12} {$set_ours:12} {100 * ($set_theirs - $set_ours) / $set_theirs:7.2f}% {$set_ours16:12} {100 * ($set_theirs - $set_ours16) / $set_theirs:7.2f}%')"
  all_in=$((all_in + set_in)); all_theirs=$((all_theirs + set_theirs))
  all_ours=$((all_ours + set_ours)); all_ours16=$((all_ours16 + set_ours16))
done
python3 -c "print(f'{\"all\":<8} {\"\":6} {$all_in:12} {$all_theirs:12} {$all_ours:12} {100 * ($all_theirs - $all_ours) / $all_theirs:7.2f}% {$all_ours16:12} {100 * ($all_theirs - $all_ours16) / $all_theirs:7.2f}%')"
echo "(smaller: how much smaller ours are than mscompress's; target >= 3%)"
python3 -c "print(f'file to file, skpack compress runs {$time_theirs / $time_ours:.1f}x as fast as mscompress')"

# Our speed, memory to memory, on the executables and the text as one file (the
# benchmark's setup per file would dwarf the small ones).
cat "$work"/text/* >"$work/text-all"
bench_rates '^SzddCompress/' "$work"/pe/* "$work"/linux/* "$work/text-all" >"$work/compress.rates"
python3 - "$work" <<'EOF'
import os, sys
work = sys.argv[1]
total = seconds = 0.0
for line in open(os.path.join(work, "compress.rates")):
    name, rate = line.split()
    for folder in ("pe", "linux", "."):
        path = os.path.join(work, folder, name)
        if os.path.isfile(path):
            total += os.path.getsize(path)
            seconds += os.path.getsize(path) / float(rate)
            break
print(f"our compression speed: {total / seconds / 1e6:.1f} MB/s over {total / 1e6:.0f} MB, "
      "memory to memory (target >= 20)")
EOF
