#!/usr/bin/env python3
"""SkUpdate.exe under Wine with its folders named outside the ANSI code page
(1252, Wine's for an English locale): a Greek temporary folder, a Greek
installation folder, a Greek template folder. The system's ANSI calls give
such a name as "C:\\Temp\\Omega ?\\" (best fit and "?"); the updater must take
the folder's short (8.3) name instead and finish the update: the new trees
byte for byte, "CurStat=3" in the descriptor of its work folder, no journal,
no message.

Where a folder has no short name the updater says so in one message naming it
and changes nothing. Wine gives every existing folder a short name (8.3 names
cannot be turned off there); a folder that does not exist has none, which is
the case shown here (the decision itself, with short names switched off, is
tests/win32/ansi_paths.cpp under wine unit_tests.exe).

Then the same updater under a UTF-8 ANSI code page (65001, which Wine takes
for a locale without an ANSI code page of its own, LC_ALL=hi_IN.UTF-8): the
Greek temporary folder is taken as it is; and a file list whose destination
holds an accented byte of code page 1252 ("Caf\\xe9.txt"), which is no UTF-8
text: the stage prints what the update made of it.

The updater runs through code_page_probe.exe (which sets TEMP and TMP for it
from UTF-8 bytes, untouched by any code page of Wine's command line) and
answer_boxes.exe (which logs its boxes, and starts it with the limited token,
as a standard user runs it). Prints "N passed, M failed".
"""
import os
import pathlib
import subprocess
import shutil
import signal
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "reliability"))
sys.path.insert(0, str(HERE))
from kill_rerun import files_under, sample_arguments, sample_updater, tree_differences  # noqa: E402
from kills import JOURNAL, build_update  # noqa: E402
from machine import host_path  # noqa: E402
from wine_machine import WinePrefix, embed, windows_path  # noqa: E402

GREEK_TEMP = "C:\\Temp\\\u03a9mega \u0394"
GREEK_INSTALL = "C:\\Program Files\\Sketra \u03a9"
GREEK_TEMPLATES = "C:\\Templates \u03a9"
INSTALL = "C:\\Program Files\\Sketra 9"
TEMPLATES = "C:\\Templates"
# Set in main(): the locale is built into the test's folder (LOCPATH), as the
# machine may have only C.UTF-8; without it Wine's Unix names are ASCII.
UTF8_LOCALE = {"LC_ALL": "hi_IN.UTF-8"}
CAFE = os.fsdecode(b"Caf\xe9.txt")  # the file list's bytes, code page 1252
REFUSED = ("Sketra Updater: The Sketra updater cannot use the folder %s: its name holds "
           "characters Windows cannot pass to the updater, and the folder has no short name. "
           "Give the folder a name in the letters of your Windows language (the temporary "
           "folder: set TEMP and TMP to another folder), then run the updater again. Nothing "
           "was changed.")


def unicode_registry(install, templates):
    """The registered command and the template setting, in the Unicode
    form of regedit's files (REGEDIT4 text holds one code page only)."""
    def quoted(text):
        return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command]",
             "@=" + quoted('"%s\\Sketra9.exe" "%%1"' % install), "",
             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template]",
             '"Tpl_Dir"=' + quoted(templates), ""]
    return "\r\n".join(lines) + "\r\n"


def import_unicode_registry(wine, text):
    reg = wine.folder / "unicode.reg"
    reg.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
    code = wine.run(["wine", "regedit", "/S", windows_path(reg)], name="regedit")
    if code != 0:
        raise RuntimeError("regedit failed (%d): %s" % (code, wine.last_output()))


def fresh_machine(wine, old, install, templates):
    """The old trees at install and templates, an empty C:\\Temp, the registry
    naming them."""
    drive = wine.drive()
    for folder in ("Program Files/Sketra 9", "Program Files/Sketra \u03a9", "Templates",
                   "Templates \u03a9", "Temp"):
        shutil.rmtree(drive / folder, ignore_errors=True)
    (drive / "Temp").mkdir()
    shutil.copytree(old / "Sketra 9", host_path(wine.prefix, install))
    shutil.copytree(old / "Templates", host_path(wine.prefix, templates))
    import_unicode_registry(wine, unicode_registry(install, templates))


def tree_problems(wine, install, templates, trees, which):
    return tree_differences(
        wine, ((install, trees / "Sketra 9"), (templates, trees / "Templates")), which)


def run_updater(wine, args, updater, temp=None, env=None):
    """SkUpdate.exe -s through the probe (TEMP and TMP set to temp) and
    answer_boxes.exe (the limited token); its exit code and the boxes it
    showed."""
    log = wine.folder / "boxes.log"
    if log.exists():
        log.unlink()
    variables = []
    if temp:
        hexed = temp.encode("utf-8").hex()
        variables = ["TEMP=" + hexed, "TMP=" + hexed]
    command = (["wine", windows_path(args.probe), "run"] + variables +
               ["--", windows_path(args.answer_boxes), "--log", windows_path(log), "--limited",
                "--", windows_path(updater), "-s"])
    code = wine.run(command, timeout=150, env=env, name="updater")
    boxes = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
    return code, boxes


def finished(wine, code, boxes, install, templates, work, new):
    problems = tree_problems(wine, install, templates, new, "new")
    if code != 0:
        problems.append("the run ended with %d" % code)
    if boxes:
        problems.append("it showed %s" % boxes)
    if host_path(wine.prefix, install + "\\" + JOURNAL).exists():
        problems.append("the journal is still in the install folder")
    descriptor = host_path(wine.prefix, work + "\\SKUpdate\\SKUpdate.ini")
    text = descriptor.read_bytes() if descriptor.exists() else b""
    if b"[Status]\r\nCurStat=3\r\n" not in text or b"ErrorCode" in text:
        problems.append("%s\\SKUpdate\\SKUpdate.ini does not hold CurStat=3 alone" % work)
    return problems


def unchanged(wine, code, boxes, install, templates, old, message):
    problems = tree_problems(wine, install, templates, old, "old")
    if boxes != [message]:
        problems.append("it showed %s, not [%r]" % (boxes, message))
    left = sorted(str(p.relative_to(wine.drive())) for p in (wine.drive() / "Temp").rglob("*"))
    if left:
        problems.append("it wrote into C:\\Temp: %s" % left[:5])
    return problems


def greek_temp(wine, args, updater, old, new):
    fresh_machine(wine, old, INSTALL, TEMPLATES)
    host_path(wine.prefix, GREEK_TEMP).mkdir()
    code, boxes = run_updater(wine, args, updater, temp=GREEK_TEMP)
    return finished(wine, code, boxes, INSTALL, TEMPLATES, GREEK_TEMP, new)


def greek_install(wine, args, updater, old, new):
    fresh_machine(wine, old, GREEK_INSTALL, TEMPLATES)
    code, boxes = run_updater(wine, args, updater)
    return finished(wine, code, boxes, GREEK_INSTALL, TEMPLATES, "C:\\Temp", new)


def greek_templates(wine, args, updater, old, new):
    fresh_machine(wine, old, INSTALL, GREEK_TEMPLATES)
    code, boxes = run_updater(wine, args, updater)
    return finished(wine, code, boxes, INSTALL, GREEK_TEMPLATES, "C:\\Temp", new)


def greek_temp_without_short_name(wine, args, updater, old, new):
    # The folder does not exist, so it has no short name; best fit would
    # give "C:\Temp\Omega D\", which does: it must not be used.
    fresh_machine(wine, old, INSTALL, TEMPLATES)
    host_path(wine.prefix, "C:\\Temp\\Omega D").mkdir()
    code, boxes = run_updater(wine, args, updater, temp=GREEK_TEMP)
    problems = unchanged(wine, code, boxes, INSTALL, TEMPLATES, old,
                         REFUSED % "C:\\Temp\\?mega ?\\")
    # unchanged() saw the best-fit folder as written into: look at it alone.
    problems = [p for p in problems if not p.startswith("it wrote into")]
    if list(host_path(wine.prefix, "C:\\Temp\\Omega D").iterdir()):
        problems.append("it wrote into the best-fit folder C:\\Temp\\Omega D")
    return problems


def utf8_greek_temp(wine, args, updater, old, new):
    fresh_machine(wine, old, INSTALL, TEMPLATES)
    host_path(wine.prefix, GREEK_TEMP).mkdir()
    code, boxes = run_updater(wine, args, updater, temp=GREEK_TEMP, env=UTF8_LOCALE)
    return finished(wine, code, boxes, INSTALL, TEMPLATES, GREEK_TEMP, new)


GREEK_LOGS = "C:\\Logs\\\u03a9mega"
TWIN_LOGS = "C:\\Logs\\Omega"  # what the system's best fit makes of it


def log_in_greek_folder(wine, args, updater, old, new, greek_exists=True):
    """SkUpdate.exe /quiet /log C:\\Logs\\\u03a9mega\\sk.log, its command line
    given to it in Unicode, beside a twin folder C:\\Logs\\Omega: the log is
    written in the Greek folder (through its short name), or, where that
    folder does not exist, the run is refused (exit 12); the twin is never
    written."""
    fresh_machine(wine, old, INSTALL, TEMPLATES)
    shutil.rmtree(host_path(wine.prefix, "C:\\Logs"), ignore_errors=True)
    host_path(wine.prefix, TWIN_LOGS).mkdir(parents=True)
    if greek_exists:
        host_path(wine.prefix, GREEK_LOGS).mkdir(parents=True)
    line = '"%s" /quiet /log %s\\sk.log' % (windows_path(updater), GREEK_LOGS)
    code = wine.run(["wine", windows_path(args.probe), "line", line.encode("utf-8").hex()],
                    timeout=150, name="updater")
    problems = []
    if list(host_path(wine.prefix, TWIN_LOGS).iterdir()):
        problems.append("it wrote into the best-fit twin %s: %s" % (
            TWIN_LOGS, [p.name for p in host_path(wine.prefix, TWIN_LOGS).iterdir()]))
    log = host_path(wine.prefix, GREEK_LOGS + "\\sk.log")
    if greek_exists:
        text = log.read_bytes().decode("latin-1") if log.exists() else ""
        if "Start: SkUpdate" not in text:
            problems.append("no log in %s (exit %d): %r" % (GREEK_LOGS, code, text[:200]))
    elif code != 12:
        problems.append("exit %d, not 12 (the log cannot be written)" % code)
    return problems


def cafe_trees(old, new, folder):
    """The trees with a file added whose name has an accented byte of 1252."""
    cafe_old, cafe_new = folder / "old", folder / "new"
    shutil.copytree(old, cafe_old)
    shutil.copytree(new, cafe_new)
    (cafe_new / "Sketra 9" / CAFE).write_bytes(b"an accented name")
    return cafe_old, cafe_new


def accented_name(wine, args, updater, old, new, env, expect_written):
    """The update with "Caf\xe9.txt" under a code page. Under 1252 it is
    written as "Café.txt"; under UTF-8 the byte \xe9 is no text, and its
    entry fails (Windows would make it "Caf\ufffd.txt"): the whole update is
    put back."""
    fresh_machine(wine, old, INSTALL, TEMPLATES)
    code, boxes = run_updater(wine, args, updater, env=env)
    have = files_under(host_path(wine.prefix, INSTALL))
    print("  files made for it: %s; boxes: %s" % (
        sorted(n for n in have if n.startswith("Caf")), boxes))
    if expect_written:
        want = files_under(new / "Sketra 9")
        del want[CAFE]
        want[os.fsencode(CAFE).decode("cp1252")] = b"an accented name"
    else:
        # A failed entry puts the whole update back, says so once, and keeps
        # the journal for the run after the cause is gone.
        want = files_under(old / "Sketra 9")
        if len([box for box in boxes if "Nothing was changed" in box]) != 1:
            return ["not one end message: %r" % boxes]
    have = {k: v for k, v in have.items()
            if not k.startswith("DATA") and (expect_written or k != JOURNAL)}
    differ = sorted(n for n in set(have) | set(want) if have.get(n) != want.get(n))
    problems = (["%s differs from the %s tree: %s" % (INSTALL, "new" if expect_written else "old",
                                                       differ[:5])] if differ else [])
    descriptor = host_path(wine.prefix, "C:\\Temp\\SKUpdate\\SKUpdate.ini")
    text = descriptor.read_bytes() if descriptor.exists() else b""
    status = (b"[Status]\r\nCurStat=3\r\n" if expect_written
              else b"[Status]\r\nCurStat=4\r\nErrorCode=1\r\n")
    if status not in text:
        problems.append("the descriptor does not hold %r: %r" % (status, text[-60:]))
    return problems


def main():
    args = sample_arguments(__doc__, ("--probe", "code_page_probe.exe"))
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-wine-unicode-"))
    wine = None
    try:
        old, new, _, updater = sample_updater(args, work)
        cafe_old, cafe_new = cafe_trees(old, new, work / "cafe")
        cafe_update = work / "cafe-update"
        build_update(args.skpack, cafe_old, cafe_new, cafe_update)
        cafe_updater = embed(args.skpack, args.stub, cafe_update, work / "cafe" / "SkUpdate.exe")
        (work / "locale").mkdir()
        subprocess.run(["localedef", "-i", "hi_IN", "-f", "UTF-8",
                        str(work / "locale" / "hi_IN.UTF-8")], check=True, capture_output=True)
        UTF8_LOCALE["LOCPATH"] = str(work / "locale")
        wine = WinePrefix(work / "wine")
        probe = work / "probe.txt"
        wine.run(["wine", windows_path(args.probe), "acp"], name="acp")
        shutil.copy(wine.last_log, probe)
        wine.run(["wine", windows_path(args.probe), "acp"], env=UTF8_LOCALE, name="acp")
        print("ANSI code page: %s; with %s: %s" % (
            probe.read_text().strip(), UTF8_LOCALE["LC_ALL"], wine.last_output().strip()))
        cases = [
            ("a Greek temporary folder: its short name, the update applies", greek_temp),
            ("a Greek installation folder: its short name, the update applies", greek_install),
            ("a Greek template folder (Tpl_Dir): its short name, the update applies",
             greek_templates),
            ("a Greek temporary folder without a short name: one message, nothing changes, "
             "the best-fit folder untouched", greek_temp_without_short_name),
            ("a UTF-8 code page: the Greek temporary folder as it is, the update applies",
             utf8_greek_temp),
        ]
        cases += [
            ("/log in a Greek folder: the log is written there, not in its best-fit twin",
             log_in_greek_folder),
            ("/log in a Greek folder that does not exist: refused (exit 12), the twin untouched",
             lambda w, a, u, o, n: log_in_greek_folder(w, a, u, o, n, greek_exists=False)),
        ]
        cases += [
            ("code page 1252: a file list name Caf\\xe9.txt is written as Caf\u00e9.txt",
             lambda w, a, u, o, n: accented_name(w, a, cafe_updater, cafe_old, cafe_new, None,
                                                 True)),
            ("a UTF-8 code page: the entry of Caf\\xe9.txt, no text there, fails, the "
             "update is put back; no Caf\ufffd.txt", lambda w, a, u, o, n: accented_name(
                 w, a, cafe_updater, cafe_old, cafe_new, UTF8_LOCALE, False)),
        ]
        passed = 0
        for name, case in cases:
            problems = case(wine, args, updater, old, new)
            print("%s %s" % ("FAIL" if problems else "PASS", name))
            for problem in problems:
                print("  " + problem)
            passed += not problems
        print("%d passed, %d failed" % (passed, len(cases) - passed))
        return 0 if passed == len(cases) else 1
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
