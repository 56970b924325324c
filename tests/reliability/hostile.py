"""Hostile and damaged updates against the host updater: it never crashes, never
writes outside the installation's folders, the work folder and the backup
folder, and says what went wrong in its own words."""
import pathlib
import shutil
import struct
import subprocess
import tempfile

from common import (NO_FILES, NOT_UPDATABLE, STORE_DAMAGED, UNKNOWN_ERROR, messages, run,
                    sample_machine)
from machine import install
from packed_bytes import literal_szdd as szdd, store

# What a damaged store shows: its own message, then the file list has no files.
DAMAGED_STORE = {STORE_DAMAGED, NO_FILES}
# Where an update may write: the installation (and its backup), the template
# folder, the temporary folder (work folder and RegLog.txt).
WRITABLE = ("Program Files/Sketra 9/", "Templates/", "Temp/")


def block(copy_offset, copy_length, literal, next_position):
    return b"\x00" + struct.pack("<IIII", copy_offset, copy_length, len(literal), next_position) + literal


def core_list(entries, total=None, extra=""):
    """A file list of "Core" entries (flag, destination, packed name or None)."""
    lines = ["[Core]", "NumFiles=%d" % len(entries)]
    for number, (flag, dest, cab) in enumerate(entries, 1):
        lines += ["File%dFlag=%d" % (number, flag), "File%dDest=%s" % (number, dest)]
        if cab:
            lines.append("File%dCAB=%s" % (number, cab))
    lines += ["[General]", "TotalFiles=%d" % (len(entries) if total is None else total)]
    return ("\r\n".join(lines) + "\r\n" + extra).encode("latin-1")


def cases():
    """(name, file list, store, the messages the run may show): silent runs, so
    only what the damage itself brings."""
    malformed = [
        ("block header cut short", block(0, 4, b"", 0)[:10]),
        ("literal past the end of the body", block(0, 0, b"abcdef", 0)[:20]),
        ("copy past the end of the old file", block(0, 1 << 20, b"", 0)),
        ("copy offset + length wraps 32 bits", block(0xFFFFFFF0, 0x20, b"", 0)),
        ("run past the end of the old file", b"\x01" + struct.pack("<I", 1 << 30) + b"x"),
        ("a run from far past the end", block(0, 0, b"", 0xFFFFFFFF) + b"\x81x"),
        ("unknown opcode", b"\x03abc"),
        ("shorter than its checksum", b""),
    ]
    yield ("patches with every malformed command",
           core_list([(1, "SkCore.dll", "temp%d.cab" % (i + 2)) for i in range(len(malformed))]),
           store(*[szdd(body + (struct.pack("<I", 0) if body else b"\x00\x00")) for _, body in malformed]),
           {UNKNOWN_ERROR})
    yield ("record length past the end", core_list([(4, "a.txt", "temp2.cab")]),
           store(szdd(b"fine")) + struct.pack("<I", 1000) + b"short", DAMAGED_STORE)
    yield ("length field of 0xFFFFFFFF", core_list([(4, "a.txt", "temp2.cab")]),
           struct.pack("<I", 0xFFFFFFFF) + b"x" * 64, DAMAGED_STORE)
    yield ("trailing piece shorter than a length field", core_list([(4, "a.txt", "temp2.cab")]),
           store(szdd(b"fine")) + b"\x01\x02", DAMAGED_STORE)
    yield ("SZDD size that lies (1 GB from a few bytes)", core_list([(4, "Readme.txt", "temp2.cab")]),
           store(szdd(b"tiny", claimed=1 << 30)), set())  # the replace fails silently
    yield ("SZDD size smaller than its data", core_list([(4, "Readme.txt", "temp2.cab")]),
           store(szdd(b"0123456789", claimed=3)), set())
    yield ("TotalFiles of 32767", core_list([(4, "Readme.txt", "temp2.cab")], total=32767),
           store(szdd(b"new readme")), set())
    yield ("40000 entries in one section",
           core_list([(3, "gone%d.txt" % i, None) for i in range(40000)]), store(),
           {NO_FILES})  # "TotalFiles" 40000 is negative as the 16-bit total
    unsafe = ["..\\..\\..\\Outside.txt", "\\Outside.txt", "C:\\Outside.txt", "D:Outside.txt",
              "Sketra Tools\\..\\..\\..\\..\\Outside.txt", "../../../Outside.txt",
              "a<b>.txt", "what?.txt", "pipe|name.txt", "star*.txt", "tab\tname.txt",
              "quote\".txt", "x" * 400, "Sub\\" * 60 + "deep.txt"]
    yield ("unsafe and odd destination names",
           core_list([(4, name, "temp%d.cab" % (i + 2)) for i, name in enumerate(unsafe)] +
                     [(3, name, None) for name in unsafe]),
           store(*[szdd(b"hostile") for _ in unsafe]), set())  # skipped without a word
    yield ("negative and huge NumFiles",
           b"[Core]\r\nNumFiles=-2147483648\r\n[Tools]\r\nNumFiles=2147483647\r\nFile1Flag=3\r\n"
           b"File1Dest=Brush.skt\r\n[General]\r\nTotalFiles=5\r\n", store(), set())
    yield ("a file list of binary garbage", bytes(range(256)) * 64, store(szdd(b"x")), {NO_FILES})
    yield ("a packed name that is not a packed file",
           core_list([(4, "Readme.txt", "..\\..\\Outside.txt"),
                      (4, "License.txt", "C:\\Outside.txt"), (1, "SkCore.dll", "temp1.cab"),
                      (4, "SkText.dll", "Sub\\temp2.cab")]),
           store(szdd(b"x")), set())  # refused packed names fail as a replace does: silently


def snapshot(prefix):
    root = prefix / "drive_c"
    return {str(p.relative_to(root)) + ("/" if p.is_dir() else ""): (p.read_bytes() if p.is_file() else b"")
            for p in root.rglob("*")}


def sample_build(skpack):
    """The byte sum of the sample installation's Sketra9.exe, as "0x%08X"."""
    exe = pathlib.Path(__file__).resolve().parent.parent.parent / "resources/sample/old/Sketra 9/Sketra9.exe"
    return subprocess.run([skpack, "sum", str(exe)], check=True, capture_output=True).stdout.strip()


def suite_hostile(args):
    failed = total = 0
    for name, file_list, packed_store, allowed in cases():
        total += 1
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-hostile-"))
        try:
            update = work / "update"
            update.mkdir()
            (update / "descriptor.ini").write_bytes(b"[Build]\r\nversion=689\r\n")
            (update / "filelist.ini").write_bytes(file_list)
            (update / "store.bin").write_bytes(packed_store)
            # Made for the sample installation's build, as skpack build names it.
            (update / "builds.txt").write_bytes(sample_build(args.skpack) + b"\r\n")
            updater = work / "skupdate"
            subprocess.run([args.skpack, "embed", "--stub", args.stub, "--update", str(update),
                            "-o", str(updater)], check=True, stdout=subprocess.DEVNULL)
            prefix = work / "prefix"
            prefix.mkdir()
            install(prefix, sample_machine())
            (prefix / "drive_c/Outside.txt").write_bytes(b"outside")
            before = snapshot(prefix)
            problems = []
            try:
                result = run(str(updater), prefix, args=["-s"], timeout=120)
                if result.returncode != 0:
                    problems.append("exit code %d: %s" % (result.returncode, result.stderr[-400:]))
            except subprocess.TimeoutExpired:
                problems.append("the updater did not end within 120 s")
            after = snapshot(prefix)
            for path in sorted(set(before) | set(after)):
                if before.get(path) != after.get(path) and not path.startswith(WRITABLE):
                    problems.append("changed outside its folders: C:\\" + path.replace("/", "\\"))
            shown = messages(prefix)
            problems += ["unexpected message: %s (allowed: %s)" % (m, sorted(allowed) or "none")
                         for m in shown if m not in allowed]
            if NOT_UPDATABLE in shown:  # then the update itself was never read
                problems.append("the updater refused the sample installation's build")
            if problems:
                failed += 1
                print("FAIL " + name)
                for problem in problems[:8]:
                    print("  " + problem)
            else:
                print("PASS " + name)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("hostile updates tried: %d" % total)
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0
