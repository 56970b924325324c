#!/usr/bin/env bash
# The whole update's speed: the host updater running the sample update
# silently, and a large synthetic update (about 13 MB in 29 packed files, each
# replacing an installed file, whose original the run keeps), each
# against the plain work it must do at least: copying the same bytes (cp) plus
# expanding the packed files (skpack expand). The updater sleeps 500 ms by design
# (after the restart point, and the silent poll checks every 500 ms): it runs
# here with SKUPDATE_FAST_SLEEP, which makes those 10 ms, and the 20 ms are
# taken out. The updater's runs and the baseline's take turns.
#
# With a second build's bin folder (another commit, say), the large update is
# also run by that build's updater, interleaved with this one's, silent and
# interactive (progress window, backup question answered Yes and No): the
# ratios are this build's time over that one's.
# usage: bench/update_bench.sh [RUNS] [BASELINE_BIN]    (build/host must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "${1:-5}" "${2:-}" <<'PY'
import json, os, pathlib, random, shutil, subprocess, sys, tempfile, time
sys.path.insert(0, "tests/e2e")
from machine import install

runs, bin_dir, baseline_bin = int(sys.argv[1]), "build/host/bin", sys.argv[2]
work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-bench-"))
SLEEPS = 0.02

def once(prepare, command, env=None):
    prepare()
    start = time.perf_counter()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   shell=isinstance(command, str))
    return time.perf_counter() - start

def best(prepare, command, env=None):
    return min(once(prepare, command, env) for _ in range(runs))

try:
    rng = random.Random(3)
    large = work / "large"
    (large / "new").mkdir(parents=True)
    (large / "old").mkdir()
    lines, store = ["[Core]", "NumFiles=29"], []
    for i in range(29):
        size = 13 * 1024 * 1024 // 29
        block = bytes(rng.getrandbits(8) for _ in range(4096))
        data = bytearray((block * (size // 4096 + 1))[:size])
        for at in range(0, size, rng.randrange(16, 64)):
            data[at] = rng.getrandbits(8)
        name = "Part%02d.dll" % i
        (large / "new" / name).write_bytes(bytes(data))
        (large / "old" / name).write_bytes(bytes(data[:65536]))
        packed = large / ("temp%d.cab" % (i + 2))
        subprocess.run([bin_dir + "/skpack", "compress", str(large / "new" / name), str(packed)], check=True)
        store.append(str(packed))
        lines += ["File%dFlag=4" % (i + 1), "File%dDest=%s" % (i + 1, name), "File%dCAB=%s" % (i + 1, packed.name)]
    lines += ["[General]", "TotalFiles=29"]
    update = large / "update"
    update.mkdir()
    (update / "descriptor.ini").write_bytes(b"[Build]\r\nversion=700\r\n")
    (update / "filelist.ini").write_bytes(("\r\n".join(lines) + "\r\n").encode())
    subprocess.run([bin_dir + "/skpack", "store", "pack", str(update / "store.bin")] + store, check=True)
    updater = str(large / "skupdate")
    subprocess.run([bin_dir + "/skpack", "embed", "--stub", bin_dir + "/skupdate_stub", "--update", str(update),
                    "-o", updater], check=True)

    def machine(prefix, description):
        shutil.rmtree(prefix, ignore_errors=True)
        prefix.mkdir()
        install(prefix, description)

    registry = {"HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command": {"@": "\"C:\\Sketra\\Sketra9.exe\""}}
    large_machine = {"registry": registry, "files": {"C:\\Sketra": {"tree": str(large / "old")},
                                                     "C:\\Sketra\\Sketra9.exe": {"sum": "255"}}, "windows": []}
    fixture = json.loads(pathlib.Path("tests/e2e/scenarios.json").read_text())["fixtures"]["sample installation"]
    sample_machine = {"registry": fixture["registry"], "files": fixture["files"], "windows": []}
    prefix = work / "prefix"
    env = dict(os.environ, SKUPDATE_PREFIX=str(prefix), SKUPDATE_FAST_SLEEP="1")

    base = work / "base"
    def fresh_base():
        shutil.rmtree(base, ignore_errors=True)
        base.mkdir()
    least_work = ("for f in %s/temp*.cab; do cp \"$f\" %s/ && %s/skpack expand \"$f\" %s/$(basename \"$f\").out; done"
                  % (large, base, bin_dir, base))
    # Interleaved, so both see the same machine.
    updater_runs, baseline_runs = [], []
    for _ in range(runs):
        updater_runs.append(once(lambda: machine(prefix, large_machine), [updater, "-s"], env))
        baseline_runs.append(once(fresh_base, least_work))
    updater_large, baseline = min(updater_runs) - SLEEPS, min(baseline_runs)
    updater_sample = best(lambda: machine(prefix, sample_machine), [bin_dir + "/skupdate", "-s"], env) - SLEEPS
    print("large update (13 MB in 29 packed files): updater %.3f s (its sleeps taken out), "
          "cp + expand of the same files %.3f s: ratio %.2f" % (updater_large, baseline, updater_large / baseline))
    print("sample update (31 entries, 30 packed files): updater %.3f s (sleeps taken out)" % updater_sample)

    if baseline_bin:
        other = str(large / "skupdate-baseline")
        # Each build's updater is made by its own skpack (an older one may have
        # no known-build table for a newer skpack to find).
        subprocess.run([baseline_bin + "/skpack", "embed", "--stub", baseline_bin + "/skupdate_stub", "--update",
                        str(update), "-o", other], check=True)
        for label, args, answers in (("silent", ["-s"], ""), ("interactive, backup Yes", [], "yes"),
                                     ("interactive, backup No", [], "no")):
            mine, theirs = [], []
            run_env = dict(env, SKUPDATE_ANSWERS=answers)
            for _ in range(runs):  # interleaved, so both see the same machine
                mine.append(once(lambda: machine(prefix, large_machine), [updater] + args, run_env))
                theirs.append(once(lambda: machine(prefix, large_machine), [other] + args, run_env))
            a, b = min(mine) - SLEEPS, min(theirs) - SLEEPS
            print("large update, %s: this build %.3f s, baseline %.3f s: ratio %.3f" % (label, a, b, a / b))
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
