#!/usr/bin/env bash
# One update for several old releases: skpack build from the sample's old tree
# alone, with one earlier release and with two (tests/e2e/old_releases.py makes
# them from the sample), to the sample's new tree. Prints each update's size
# (store.bin and the whole folder) and its build time (the median of RUNS
# builds, and its ratio to the build from one old tree), and checks with skpack
# verify that the update fits an installation of each of its old trees.
# Then the case of a large file: BIG_MB (default 50) random bytes with small
# edits in the new tree, the second old build's copy one byte off the first's;
# prints store.bin and the update folder for one old tree and for both, how the
# file is shipped (a file the two builds hold in two versions is a chain of two
# patches) and the ratios to one old tree.
# usage: bench/multi_old_bench.sh [RUNS] [SKPACK]    (default: 9, build/host/bin/skpack)
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "${1:-9}" "${2:-build/host/bin/skpack}" <<'PY'
import json, os, pathlib, random, shutil, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "tests/e2e")
from old_releases import SAMPLE_NEW, SAMPLE_OLD, write_release

runs, skpack = int(sys.argv[1]), sys.argv[2]
sample = SAMPLE_OLD.parent
work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-multi-old-"))
try:
    trees = {"612": SAMPLE_OLD}
    for release in ("611", "598"):
        trees[release] = write_release(release, work / release)
    commands = {}
    for count in (1, 2, 3):
        out = work / ("update%d" % count)
        command = [skpack, "build", "--quiet", "--new", str(SAMPLE_NEW), "--layout",
                   str(sample / "layout.txt"), "--descriptor-template", str(sample / "descriptor.ini"),
                   "--filelist-template", str(sample / "filelist-template.ini"), "-o", str(out)]
        for name in list(trees)[:count]:
            command += ["--old", str(trees[name])]
        commands[count] = (out, command)
    # The builds take turns, after one of each unmeasured, so that a busy
    # moment of the shared machine falls on every count alike.
    times = {count: [] for count in commands}
    for run in range(runs + 1):
        for count, (out, command) in commands.items():
            shutil.rmtree(out, ignore_errors=True)
            start = time.perf_counter()
            subprocess.run(command, check=True)
            if run:
                times[count].append(time.perf_counter() - start)
    print("| old trees | entries | store.bin | update folder | build time | time / one old tree |")
    print("|---|---:|---:|---:|---:|---:|")
    first = statistics.median(times[1])
    for count, (out, command) in commands.items():
        names = list(trees)[:count]
        for name in names:
            install = trees[name]
            subprocess.run([skpack, "verify", "--install", str(install / "Sketra 9"), "--templates",
                            str(install / "Templates"), str(out)], check=True,
                           stdout=subprocess.DEVNULL)
        listing = subprocess.run([skpack, "inspect", str(out)], check=True, capture_output=True,
                                 text=True).stdout
        entries = sum(1 for line in listing.splitlines() if line.strip()[:1].isdigit())
        folder = sum(p.stat().st_size for p in out.iterdir())
        median = statistics.median(times[count])
        print("| %s | %d | %d | %d | %.3f s | %.2f |" % (" + ".join(names), entries,
              (out / "store.bin").stat().st_size, folder, median, median / first))

    # A large file with small edits; the second build's copy differs by one byte.
    size = int(os.environ.get("BIG_MB", "50")) << 20
    rng = random.Random(34)
    first = bytearray(os.urandom(size))
    second = bytearray(first)
    second[size // 2] ^= 1
    new = bytearray(first)
    for _ in range(20):
        at = rng.randrange(size - 64)
        new[at:at + 16] = os.urandom(16)
    exe = (SAMPLE_OLD / "Sketra 9/Sketra9.exe").read_bytes()
    big = {}
    for name, data in (("first", first), ("second", second), ("new", new)):
        folder = work / "big" / name / "Sketra 9"
        folder.mkdir(parents=True)
        (folder / "Sketra9.exe").write_bytes(exe)
        (folder / "Big.bin").write_bytes(data)
        big[name] = folder.parent
    (work / "big/layout.txt").write_text("Sketra 9 = Core\n")
    print()
    print("| old trees (a %d MB file) | store.bin | update folder | shipped as | store.bin / one "
          "| folder / one |" % (size >> 20))
    print("|---|---:|---:|---|---:|---:|")
    one = one_folder = None
    for names in (["first"], ["first", "second"]):
        out = work / ("big-" + "-".join(names))
        command = [skpack, "build", "--json", "--new", str(big["new"]), "--layout",
                   str(work / "big/layout.txt"), "-o", str(out)]
        for name in names:
            command += ["--old", str(big[name])]
        answer = json.loads(subprocess.run(command, check=True, capture_output=True,
                                           text=True).stdout)
        store = answer["store_bytes"]
        folder = sum(p.stat().st_size for p in out.iterdir())
        one, one_folder = one or store, one_folder or folder
        shipped = ", ".join("%s %d" % item for item in answer["actions"].items() if item[1])
        shipped += "".join(" (%s %s)" % (row["shipped"], row["destination"])
                           for row in answer.get("files", []) if row["shipped"] != "patch")
        print("| %s | %d | %d | %s | %.2f | %.2f |" % (" + ".join(names), store, folder, shipped,
                                                         store / one, folder / one_folder))
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
