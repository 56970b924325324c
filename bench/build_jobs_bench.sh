#!/usr/bin/env bash
# skpack build on one core and on two, in one run: a generated pair of trees
# (about 70 MB of new files, 48 files of 0.3 to 2.6 MB, most of them changed
# in scattered places so they are diffed and compressed, some added, some
# removed). Runs --jobs 1 and --jobs 2 in turn, ROUNDS times, and takes the
# best wall time of each (other work on a shared machine only slows a run
# down); prints the runs' wall and CPU times and peak memory (/usr/bin/time -v),
# the speed-up, and checks that every run wrote the same bytes.
# usage: bench/build_jobs_bench.sh [SKPACK [ROUNDS]]    (default build/host/bin/skpack, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "${1:-build/host/bin/skpack}" "${2:-3}" <<'PY'
import pathlib, random, re, shutil, subprocess, sys, tempfile, time

skpack, rounds = sys.argv[1], int(sys.argv[2])
work = pathlib.Path(tempfile.mkdtemp(prefix="skpack-jobs-bench-"))
try:
    rng = random.Random(16)
    # A pool of "code": short random words, so the files compress as
    # executables do (about 2:1), and patches find long matches.
    words = [rng.randbytes(rng.randrange(2, 9)) for _ in range(3000)]
    pool = b"".join(rng.choice(words) for _ in range(700000))
    total = largest = 0
    for i in range(48):
        size = rng.randrange(300_000, 2_600_000)
        start = rng.randrange(0, len(pool) - size)
        old = bytearray(pool[start:start + size])
        new = bytearray(old)
        for at in range(0, size - 64, rng.randrange(2000, 9000)):
            new[at:at + 8] = rng.randbytes(8)
        kind = "changed" if i % 12 else ("added" if i % 24 else "removed")
        name = "Sketra 9/Module%02d.dll" % i
        for side, data in (("old", old), ("new", new)):
            if (side, kind) in (("old", "added"), ("new", "removed")):
                continue
            path = work / side / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(bytes(data))
        total += size if kind != "removed" else 0
        largest = max(largest, size)
    for side in ("old", "new"):
        (work / side / "Sketra 9/Sketra9.exe").write_bytes(b"MZ" + side.encode())
    (work / "layout.txt").write_text("Sketra 9 = Core\n")
    print("trees: %.1f MB of new files, 48 pairs, the largest %.1f MB" % (total / 1e6, largest / 1e6))

    best, outputs = {}, {}
    for round in range(rounds):
        for jobs in (1, 2):
            out = work / ("update%d-%d" % (jobs, round))
            command = ["/usr/bin/time", "-v", skpack, "build", "--old", str(work / "old"), "--new",
                       str(work / "new"), "--layout", str(work / "layout.txt"), "-o", str(out),
                       "--jobs", str(jobs), "--quiet"]
            start = time.perf_counter()
            run = subprocess.run(command, capture_output=True, text=True, check=True)
            seconds = time.perf_counter() - start
            field = lambda name: re.search(name + r": ([\d.]+)", run.stderr).group(1)
            peak = int(field(r"Maximum resident set size \(kbytes\)"))
            cpu = float(field(r"User time \(seconds\)")) + float(field(r"System time \(seconds\)"))
            # The CPU share shows whether the machine gave the run its cores.
            print("--jobs %d: %.2f s, %.2f s of CPU (%.0f%%), peak memory %.0f MB"
                  % (jobs, seconds, cpu, 100 * cpu / seconds, peak / 1024))
            best[jobs] = min(best.get(jobs, seconds), seconds)
            outputs.setdefault(jobs, out)
            same_as_first = all((outputs[1] / p).read_bytes() == (out / p).read_bytes()
                                for p in ("descriptor.ini", "filelist.ini", "store.bin", "builds.txt")) \
                if 1 in outputs else True
            if not same_as_first:
                print("the update of this run differs from --jobs 1's")
                sys.exit(1)
            if out != outputs[jobs]:
                shutil.rmtree(out)
    print("best of %d: --jobs 1 %.2f s, --jobs 2 %.2f s: speed-up %.2fx; every run wrote the same bytes"
          % (rounds, best[1], best[2], best[1] / best[2]))
    same = True
    sys.exit(0 if same else 1)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
