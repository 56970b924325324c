#!/usr/bin/env python3
"""Runs the end-to-end scenarios of scenarios.json against the host updater.

Each scenario gets a fresh prefix: registry.reg written from the scenario's
registry table, its files under drive_c, windows.txt from its open windows.
The updater runs with SKUPDATE_PREFIX, SKUPDATE_ANSWERS and SKUPDATE_OPEN_FILE
set and no terminal; then its exit code and messages.log are checked.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def reg_escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def registry_text(registry):
    lines = ["REGEDIT4", ""]
    for key, values in registry.items():
        lines.append("[" + key + "]")
        for name, value in values.items():
            label = "@" if name == "@" else '"' + reg_escape(name) + '"'
            lines.append(label + '="' + reg_escape(value) + '"')
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def bytes_with_sum(total):
    """Bytes whose signed-byte sum is total (a 32-bit value)."""
    target = total - (1 << 32) if total >= 1 << 31 else total
    step = 127 if target >= 0 else -128
    out = bytearray()
    while target > 127 or target < -128:
        out.append(step & 0xFF)
        target -= step
    out.append(target & 0xFF)
    return bytes(out)


def file_bytes(spec):
    if "sum" in spec:
        return bytes_with_sum(int(spec["sum"], 0))
    return spec["text"].encode("latin-1")


def host_path(prefix, windows_path):
    drive, rest = windows_path.split(":", 1)
    parts = [p for p in rest.split("\\") if p]
    return prefix.joinpath("drive_" + drive.lower(), *parts)


def merged(table, scenario):
    """The scenario with its fixtures applied first (later ones override)."""
    result = {"registry": {}, "files": {}, "windows": []}
    for name in scenario.get("fixtures", []):
        fixture = table["fixtures"][name]
        for key in ("registry", "files"):
            result[key].update(fixture.get(key, {}))
        result["windows"] += fixture.get("windows", [])
    result["registry"].update(scenario.get("registry", {}))
    result["files"].update(scenario.get("files", {}))
    result["windows"] += scenario.get("windows", [])
    return result


def run(updater, table, scenario):
    machine = merged(table, scenario)
    prefix = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-e2e-"))
    try:
        (prefix / "drive_c").mkdir()
        (prefix / "registry.reg").write_text(registry_text(machine["registry"]), encoding="latin-1")
        for path, spec in machine["files"].items():
            target = host_path(prefix, path)
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(file_bytes(spec))
        if machine["windows"]:
            (prefix / "windows.txt").write_text("\n".join(machine["windows"]) + "\n")

        env = dict(os.environ, SKUPDATE_PREFIX=str(prefix))
        env.pop("SKUPDATE_ANSWERS", None)
        env.pop("SKUPDATE_OPEN_FILE", None)
        if "answers" in scenario:
            env["SKUPDATE_ANSWERS"] = scenario["answers"]
        if "open_file" in scenario:
            env["SKUPDATE_OPEN_FILE"] = scenario["open_file"]
        result = subprocess.run([updater] + scenario.get("args", []), env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=45)

        expect = scenario["expect"]
        problems = []
        if result.returncode != expect.get("exit", 0):
            problems.append("exit code %d, expected %d" % (result.returncode, expect.get("exit", 0)))
        log = prefix / "messages.log"
        messages = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
        if "messages" in expect and messages != expect["messages"]:
            problems.append("messages %r, expected %r" % (messages, expect["messages"]))
        if problems:
            problems.append("stderr: " + result.stderr.decode("latin-1", "replace").strip())
        return problems
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--updater", required=True)
    parser.add_argument("--scenario", help="run only this scenario")
    args = parser.parse_args()
    table = json.loads((HERE / "scenarios.json").read_text())
    chosen = [s for s in table["scenarios"] if args.scenario in (None, s["name"])]
    if not chosen:
        print("no scenario named %r" % args.scenario)
        return 2
    failed = 0
    for scenario in chosen:
        problems = run(args.updater, table, scenario)
        print(("FAIL " if problems else "PASS ") + scenario["name"])
        for problem in problems:
            print("  " + problem)
        failed += bool(problems)
    print("%d passed, %d failed" % (len(chosen) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
