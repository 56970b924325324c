#!/usr/bin/env python3
"""Runs the end-to-end scenarios of scenarios.json against the host updater.

Each scenario gets a fresh prefix: registry.reg written from its registry
table, its files under drive_c, windows.txt from its open windows. The updater
runs with SKUPDATE_PREFIX, SKUPDATE_ANSWERS, SKUPDATE_OPEN_FILE and a fixed
SKUPDATE_LOCAL_TIME, and no terminal; then its exit code, messages.log and the
files and folders it left are checked. A scenario with an "update" runs an
updater carrying that update (made with skpack and embedded into the stub); the
others run the default one, which carries the sample update.

File specs: {"text": "..."} (\\n written as \\r\\n only where the text says so),
{"sum": "0x..."} (bytes with that byte sum), {"program": "script", "sum": "..."}
(a script padded in a comment to that byte sum), {"hex": "..."}, {"tree": "path in the repo"}
(a whole folder), {"contains": "..."} (expectations only), null (absent).
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from machine import ROOT, file_bytes, host_path, install

HERE = pathlib.Path(__file__).resolve().parent
LOCAL_TIME = "2026-12-12 15:04:05"


def merged(table, scenario):
    """The scenario's machine, with its fixtures applied first."""
    result = {"registry": {}, "files": {}, "windows": []}
    for name in scenario.get("fixtures", []):
        fixture = table["fixtures"][name]
        for key in ("registry", "files"):
            for item, value in fixture.get(key, {}).items():
                result[key].setdefault(item, {})
                if key == "registry":
                    result[key][item].update(value)
                else:
                    result[key][item] = value
        result["windows"] += fixture.get("windows", [])
    for key, values in scenario.get("registry", {}).items():
        if values is None:
            result["registry"].pop(key, None)
        else:
            result["registry"].setdefault(key, {}).update(values)
    for path, spec in scenario.get("files", {}).items():
        if spec is None:
            result["files"].pop(path, None)
        else:
            result["files"][path] = spec
    result["windows"] += scenario.get("windows", [])
    return result


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("latin-1")


def make_updater(tools, update, folder):
    """An updater carrying the update: descriptor and file list texts, and the
    store's files in order (compressed unless given "raw"), or the store's bytes
    in hex ("store_bytes")."""
    folder.mkdir()
    (folder / "descriptor.ini").write_bytes(crlf(update.get("descriptor", "")))
    (folder / "filelist.ini").write_bytes(crlf(update.get("filelist", "")))
    if "store_bytes" in update:
        (folder / "store.bin").write_bytes(bytes.fromhex(update["store_bytes"]))
    else:
        packed = []
        for i, spec in enumerate(update.get("store", [])):
            plain = folder / ("plain%d" % i)
            plain.write_bytes(file_bytes(spec))
            if spec.get("raw"):
                packed.append(plain)
                continue
            packed.append(folder / ("packed%d" % i))
            subprocess.run([tools.skpack, "compress", str(plain), str(packed[-1])], check=True)
        subprocess.run([tools.skpack, "store", "pack", str(folder / "store.bin")] +
                       [str(p) for p in packed], check=True)
    updater = folder / "skupdate"
    subprocess.run([tools.skpack, "embed", "--stub", tools.stub, "--update", str(folder), "-o",
                    str(updater)], check=True)
    return str(updater)


def tree_files(folder, ignore):
    found = {}
    for path in sorted(folder.rglob("*")):
        relative = path.relative_to(folder)
        if relative.parts[0] in ignore or not path.is_file():
            continue
        found[str(relative)] = path.read_bytes()
    return found


def check_files(prefix, expected):
    problems = []
    for path, spec in expected.items():
        target = host_path(prefix, path)
        if spec is None:
            if target.exists():
                problems.append("%s exists, expected none" % path)
        elif "tree" in spec:
            have = tree_files(target, spec.get("ignore", []))
            want = tree_files(ROOT / spec["tree"], [])
            for name in sorted(set(have) | set(want)):
                if have.get(name) != want.get(name):
                    problems.append("%s\\%s differs from %s" % (path, name, spec["tree"]))
        elif "only" in spec:
            names = sorted(p.name for p in target.iterdir()) if target.is_dir() else None
            if names != sorted(spec["only"]):
                problems.append("%s holds %r, expected %r" % (path, names, sorted(spec["only"])))
        elif not target.is_file():
            problems.append("%s is missing" % path)
        elif "contains" in spec:
            if spec["contains"].encode("latin-1") not in target.read_bytes():
                problems.append("%s lacks %r: %r" % (path, spec["contains"], target.read_bytes()[:300]))
        elif target.read_bytes() != file_bytes(spec):
            problems.append("%s holds %r" % (path, target.read_bytes()[:300]))
    return problems


def start_mutex_holder(tools, prefix, env, name):
    ready, release = prefix / "holder-ready", prefix / "holder-release"
    holder = subprocess.Popen([tools.hold_mutex, name, str(ready), str(release)], env=env)
    while not ready.exists():
        time.sleep(0.01)
    return holder, release


def run(tools, table, scenario):
    machine = merged(table, scenario)
    prefix = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-e2e-"))
    updater = tools.updater
    try:
        if "update" in scenario:
            updater = make_updater(tools, scenario["update"], prefix / "update")
        install(prefix, machine)
        env = dict(os.environ, SKUPDATE_PREFIX=str(prefix), SKUPDATE_LOCAL_TIME=LOCAL_TIME)
        env.pop("SKUPDATE_ANSWERS", None)
        env.pop("SKUPDATE_OPEN_FILE", None)
        if "answers" in scenario:
            env["SKUPDATE_ANSWERS"] = scenario["answers"]
        if "open_file" in scenario:
            env["SKUPDATE_OPEN_FILE"] = scenario["open_file"]

        problems = []
        holder = None
        if "hold_mutex" in scenario:
            holder, release = start_mutex_holder(tools, prefix, env, scenario["hold_mutex"])
        process = subprocess.Popen([updater] + scenario.get("args", []), env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        if holder:
            # The updater must still be waiting for the application to quit.
            time.sleep(scenario.get("hold_seconds", 1.0))
            if process.poll() is not None:
                problems.append("the updater ended while the application held its mutex")
            release.touch()
            holder.wait(timeout=10)
        try:
            stdout, stderr = process.communicate(timeout=45)
        except subprocess.TimeoutExpired:
            process.kill()
            stdout, stderr = process.communicate()
            problems.append("the updater did not end within 45 s")

        expect = scenario["expect"]
        if process.returncode != expect.get("exit", 0):
            problems.append("exit code %d, expected %d" % (process.returncode, expect.get("exit", 0)))
        log = prefix / "messages.log"
        messages = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
        if "messages" in expect and messages != expect["messages"]:
            problems.append("messages %r, expected %r" % (messages, expect["messages"]))
        problems += check_files(prefix, expect.get("files", {}))
        if problems:
            problems.append("stderr: " + stderr.decode("latin-1", "replace").strip())
        return problems
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--updater", required=True, help="the updater with the default update")
    parser.add_argument("--skpack", help="skpack, for scenarios with their own update")
    parser.add_argument("--stub", help="the updater without an update, for the same")
    parser.add_argument("--hold-mutex", dest="hold_mutex", help="the mutex holder test program")
    parser.add_argument("--scenario", help="run only this scenario")
    args = parser.parse_args()
    table = json.loads((HERE / "scenarios.json").read_text())
    chosen = [s for s in table["scenarios"] if args.scenario in (None, s["name"])]
    if not chosen:
        print("no scenario named %r" % args.scenario)
        return 2
    failed = 0
    for scenario in chosen:
        problems = run(args, table, scenario)
        print(("FAIL " if problems else "PASS ") + scenario["name"])
        for problem in problems:
            print("  " + problem)
        failed += bool(problems)
    print("%d passed, %d failed" % (len(chosen) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
