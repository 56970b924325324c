"""Hostile and damaged updates against the host updater: it never crashes, never
writes outside the installation's folders, the work folder and the backup
folder, and says what went wrong in its own words.

Each row names what the run must show (exactly those messages; a run with
failed entries then ends with one message naming the first failed file, which
the row names), the status it must record ("" for none: the run ended before
its entries), and the installed files it may change (with their bytes); every
other file and folder of the installation and the templates stays as it was
(a run with failed entries puts back what it changed), the updater's own
journal and the "DATA" folder it makes aside. Where the update's entries are refused before anything
is tried (their names), the operation log also has no create, rename, delete,
copy, write-open or attribute change in the installation but the journal's."""
import collections
import pathlib
import shutil
import struct
import subprocess
import tempfile

from common import (JOURNAL, NO_FILES, NOT_UPDATABLE, NOT_UPDATED, STORE_DAMAGED,
                    messages, run, sample_machine, status)
from machine import install
from packed_bytes import literal_szdd as szdd, store

# What a damaged store shows: its own message, then the file list has no files.
DAMAGED_STORE = [STORE_DAMAGED, NO_FILES]
# Where an update may write: the installation (and its backup), the template
# folder, the temporary folder (work folder and RegLog.txt).
WRITABLE = ("Program Files/Sketra 9/", "Templates/", "Temp/")
INSTALLED = ("Program Files/Sketra 9/", "Templates/")
INSTALLED_WINDOWS = ("C:\\Program Files\\Sketra 9\\", "C:\\Templates\\")
# What the updater itself keeps in the install folder.
OWN = ("Program Files/Sketra 9/" + JOURNAL, "Program Files/Sketra 9/DATA/")
WRITING = ("create", "rename", "delete", "copy", "openwrite", "attributes")

# name, file list, store; shown: the messages, in order; status; changed:
# installed files (below drive_c) and the bytes they end with; refused: no
# entry is tried; end: with failed entries, what the end message says of the
# first one (its path in the install folder, and why).
Row = collections.namedtuple("Row", "name file_list store shown status changed refused end",
                             defaults=(None,))
INSTALL_FOLDER = "C:\\Program Files\\Sketra 9\\"
NOT_MADE = "could not be changed (its new version could not be made)"
REFUSED_NAME = "could not be changed (a name the updater does not write)"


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
    """The table's rows: silent runs, so only what the damage itself brings."""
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
    yield Row("patches with every malformed command",
              core_list([(1, "SkCore.dll", "temp%d.cab" % (i + 2)) for i in range(len(malformed))]),
              store(*[szdd(body + (struct.pack("<I", 0) if body else b"\x00\x00")) for _, body in malformed]),
              # No box an entry: the end's one message names the first file.
              [], "CurStat=4 ErrorCode=%d" % len(malformed), {}, False,
              "SkCore.dll " + NOT_MADE)
    yield Row("record length past the end", core_list([(4, "a.txt", "temp2.cab")]),
              store(szdd(b"fine")) + struct.pack("<I", 1000) + b"short", DAMAGED_STORE, "", {}, True)
    yield Row("length field of 0xFFFFFFFF", core_list([(4, "a.txt", "temp2.cab")]),
              struct.pack("<I", 0xFFFFFFFF) + b"x" * 64, DAMAGED_STORE, "", {}, True)
    yield Row("trailing piece shorter than a length field", core_list([(4, "a.txt", "temp2.cab")]),
              store(szdd(b"fine")) + b"\x01\x02", DAMAGED_STORE, "", {}, True)
    # The replace fails silently: the status counts it.
    yield Row("SZDD size that lies (1 GB from a few bytes)", core_list([(4, "Readme.txt", "temp2.cab")]),
              store(szdd(b"tiny", claimed=1 << 30)), [], "CurStat=4 ErrorCode=1", {}, False,
              "Readme.txt " + NOT_MADE)
    # The header's size is the file's: the expansion stops there.
    yield Row("SZDD size smaller than its data", core_list([(4, "Readme.txt", "temp2.cab")]),
              store(szdd(b"0123456789", claimed=3)), [], "CurStat=3",
              {"Program Files/Sketra 9/Readme.txt": b"012"}, False)
    yield Row("TotalFiles of 32767", core_list([(4, "Readme.txt", "temp2.cab")], total=32767),
              store(szdd(b"new readme")), [], "CurStat=3",
              {"Program Files/Sketra 9/Readme.txt": b"new readme"}, False)
    # "TotalFiles" 40000 is negative as the 16-bit total.
    yield Row("40000 entries in one section",
              core_list([(3, "gone%d.txt" % i, None) for i in range(40000)]), store(),
              [NO_FILES], "", {}, True)
    unsafe = ["..\\..\\..\\Outside.txt", "\\Outside.txt", "C:\\Outside.txt", "D:Outside.txt",
              "Sketra Tools\\..\\..\\..\\..\\Outside.txt", "../../../Outside.txt",
              "a<b>.txt", "what?.txt", "pipe|name.txt", "star*.txt", "tab\tname.txt",
              "quote\".txt"]
    # Skipped without a word, each counted as failed (a replace and a delete a name).
    yield Row("unsafe destination names",
              core_list([(4, name, "temp%d.cab" % (i + 2)) for i, name in enumerate(unsafe)] +
                        [(3, name, None) for name in unsafe]),
              store(*[szdd(b"hostile") for _ in unsafe]), [],
              "CurStat=4 ErrorCode=%d" % (2 * len(unsafe)), {}, True, unsafe[0] + " " + REFUSED_NAME)
    # Names Windows takes for a device or for another file (the emulation, as
    # Wine, drops trailing dots and blanks), and the updater's own records:
    # refused as the unsafe names are.
    aliases = ["nul.txt", "Com1.dll", "CONIN$", "conout$.log", "Sub\\aux\\x.dll", "LPT\xb9.txt",
               "SkCore.dll.", '"SkCore.dll "', "Sketra Tools.\\Pen.skt", "SKCORE~1.DLL",
               "Backup", "backup\\Log.txt", "SKUpdate Journal.txt", "skupdate journal.txtTemp",
               "SKUpdate Probe.tmp", "SKUpdate Originals\\1"]
    yield Row("names Windows takes for a device or another file, and the updater's records",
              core_list([(4, name, "temp%d.cab" % (i + 2)) for i, name in enumerate(aliases)] +
                        [(3, name, None) for name in aliases]),
              store(*[szdd(b"hostile") for _ in aliases]), [],
              "CurStat=4 ErrorCode=%d" % (2 * len(aliases)), {}, True, aliases[0] + " " + REFUSED_NAME)
    # A name the system refuses (too long) fails its replace; sixty folders
    # that are not there are made for the other, whose file and folders are
    # then put back (removed); each delete finds its file gone, which is what
    # it wants.
    odd = ["x" * 400, "Sub\\" * 60 + "deep.txt"]
    yield Row("odd destination names",
              core_list([(4, name, "temp%d.cab" % (i + 2)) for i, name in enumerate(odd)] +
                        [(3, name, None) for name in odd]),
              store(*[szdd(b"hostile") for _ in odd]), [], "CurStat=4 ErrorCode=1", {},
              False, odd[0] + " " + NOT_MADE)
    yield Row("negative and huge NumFiles",
              b"[Core]\r\nNumFiles=-2147483648\r\n[Tools]\r\nNumFiles=2147483647\r\nFile1Flag=3\r\n"
              b"File1Dest=Brush.skt\r\n[General]\r\nTotalFiles=5\r\n", store(), [], "CurStat=3", {},
              False)
    yield Row("a file list of binary garbage", bytes(range(256)) * 64, store(szdd(b"x")), [NO_FILES],
              "", {}, True)
    # Refused packed names fail as a replace does: silently, counted.
    yield Row("a packed name that is not a packed file",
              core_list([(4, "Readme.txt", "..\\..\\Outside.txt"),
                         (4, "License.txt", "C:\\Outside.txt"), (1, "SkCore.dll", "temp1.cab"),
                         (4, "SkText.dll", "Sub\\temp2.cab")]),
              store(szdd(b"x")), [], "CurStat=4 ErrorCode=4", {}, True,
              "Readme.txt could not be changed (no packed file)")


def snapshot(prefix):
    root = prefix / "drive_c"
    return {str(p.relative_to(root)) + ("/" if p.is_dir() else ""): (p.read_bytes() if p.is_file() else b"")
            for p in root.rglob("*")}


def sample_build(skpack):
    """The byte sum of the sample installation's Sketra9.exe, as "0x%08X"."""
    exe = pathlib.Path(__file__).resolve().parent.parent.parent / "resources/sample/old/Sketra 9/Sketra9.exe"
    return subprocess.run([skpack, "sum", str(exe)], check=True, capture_output=True).stdout.strip()


def installation_problems(row, before, after, operations):
    """The installation and the templates hold what the row lets the run
    change, and, where the row's entries are all refused, the run tried no
    change there."""
    problems = []
    for path in sorted(set(before) | set(after)):
        if not path.startswith(INSTALLED) or path.startswith(OWN):
            continue
        want = row.changed.get(path, before.get(path))
        if after.get(path) != want:
            def held(data):
                return "nothing" if data is None else repr(data[:20])
            problems.append("C:\\%s holds %s, not %s" % (path.replace("/", "\\"), held(after.get(path)),
                                                          held(want)))
    for line in operations if row.refused else ():
        operation, _, path = line.partition(" ")
        name = path.rsplit("\\", 1)[-1]
        if (operation in WRITING and path.startswith(INSTALLED_WINDOWS)
                and not name.startswith(JOURNAL) and name != "DATA"):
            problems.append("a refused update tried: " + line)
    return problems


def suite_hostile(args):
    failed = total = 0
    for row in cases():
        total += 1
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-hostile-"))
        try:
            update = work / "update"
            update.mkdir()
            (update / "descriptor.ini").write_bytes(b"[Build]\r\nversion=689\r\n")
            (update / "filelist.ini").write_bytes(row.file_list)
            (update / "store.bin").write_bytes(row.store)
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
            log = work / "operations.log"
            problems = []
            try:
                result = run(str(updater), prefix, args=["-s"], timeout=120, SKUPDATE_FAULT_LOG=log)
                if result.returncode != 0:
                    problems.append("exit code %d: %s" % (result.returncode, result.stderr[-400:]))
            except subprocess.TimeoutExpired:
                problems.append("the updater did not end within 120 s")
            after = snapshot(prefix)
            for path in sorted(set(before) | set(after)):
                if before.get(path) != after.get(path) and not path.startswith(WRITABLE):
                    problems.append("changed outside its folders: C:\\" + path.replace("/", "\\"))
            shown = messages(prefix)
            if row.end:
                # Then what it changed was put back, and it says so, last.
                # (A path longer than the updater's paths is named cut short.)
                name, _, why = row.end.partition(" could not be changed")
                head = NOT_UPDATED + INSTALL_FOLDER + name[:200]
                tail = " could not be changed" + why + ". Nothing was changed. Run the updater again."
                if not shown or not shown[-1].startswith(head) or not shown[-1].endswith(tail):
                    problems.append("the last message is %r, not %r...%r" % (shown[-1:], head, tail))
                shown = shown[:-1]
            if shown != row.shown:
                problems.append("showed %s, not %s" % (shown or "nothing", row.shown or "nothing"))
            if NOT_UPDATABLE in shown:  # then the update itself was never read
                problems.append("the updater refused the sample installation's build")
            if status(prefix) != row.status:
                problems.append("recorded %r, not %r" % (status(prefix), row.status))
            # The log holds the names as the updater has them: ANSI bytes.
            operations = log.read_bytes().decode("latin-1").splitlines() if log.exists() else []
            problems += installation_problems(row, before, after, operations)
            if problems:
                failed += 1
                print("FAIL " + row.name)
                for problem in problems[:8]:
                    print("  " + problem)
            else:
                print("PASS " + row.name)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("hostile updates tried: %d" % total)
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0
