#!/usr/bin/env python3
"""skpack's update commands end to end: build from old trees and a new one,
inspect, verify, and embed into a Windows updater (when the win32 tree has been
built)."""
import json
import os
import pathlib
import pty
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SKPACK = os.environ.get("SKPACK", str(ROOT / "build/host/bin/skpack"))
WINDOWS_UPDATER = ROOT / "build/win32/bin/SkUpdate.exe"
HOST_STUB = pathlib.Path(SKPACK).parent / "skupdate_stub"
MAGIC = b"SKUPDATE-BUILDS\0"
SPARE = (255).to_bytes(4, "little")

sys.path.insert(0, str(ROOT / "tests/support"))
from packed_bytes import store, szdd_header, szdd_payload  # noqa: E402


def skpack(*args):
    return subprocess.run([SKPACK] + [str(a) for a in args], capture_output=True, text=True,
                          errors="replace")


class TreeFixture(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="skpack-test-"))
        rng = random.Random(5)
        binary = bytes(rng.getrandbits(8) for _ in range(60000))
        sparse = bytearray(binary)
        for at in range(0, len(sparse), 97):
            sparse[at] ^= 0x5A
        self.files = {  # relative path: (old, new); None for absent
            "App/Sketra9.exe": (b"exe", b"exe"),
            "App/Core.dll": (binary, bytes(sparse)),           # sparse changes: a patch
            "App/Readme.txt": (b"old readme", b"a wholly new readme text"),
            "App/Gone.dll": (b"removed", None),
            "App/Sketra Tools/New Tool.skt": (None, b"added"),
            "App/Sketra Tools/Deep/Nested.skt": (b"n1", b"n2"),
            "Templates/Flyer.tpl": (b"flyer", b"flyer"),      # unchanged
        }
        for relative, (old, new) in self.files.items():
            for side, data in (("old", old), ("new", new)):
                if data is not None:
                    path = self.work / side / relative
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(data)
        (self.work / "layout.txt").write_text("# test layout\nApp = Core\nApp/Sketra Tools = Tools\nTemplates = Template\n")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def build(self, out="update", *extra):
        result = skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                        self.work / "layout.txt", "-o", self.work / out, "--build", "700", *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.work / out


class Trees(TreeFixture):
    def test_build_is_deterministic_and_names_every_change(self):
        update = self.build("one", "--message", "Please close Sketra.")
        again = self.build("two", "--message", "Please close Sketra.")
        for part in ("descriptor.ini", "filelist.ini", "store.bin"):
            self.assertEqual((update / part).read_bytes(), (again / part).read_bytes(), part)
        listing = skpack("inspect", update)
        self.assertEqual(listing.returncode, 0, listing.stdout)
        rows = {line.split()[3]: line.split()[2] for line in listing.stdout.splitlines()
                if line.strip()[:1].isdigit()}
        self.assertEqual(rows, {"Core.dll": "patch", "Gone.dll": "delete", "Readme.txt": "replace",
                                "Deep\\Nested.skt": "replace", "New": "replace"})
        self.assertIn("version=700", listing.stdout)
        self.assertIn("Message=Please close Sketra.", (update / "filelist.ini").read_text())

    def older_release(self):
        """An earlier release of the old tree: another build, Readme.txt already
        new, Gone.dll and Deep/Nested.skt missing, a file of its own."""
        older = self.work / "older"
        shutil.copytree(self.work / "old", older)
        (older / "App/Sketra9.exe").write_bytes(b"exe older")
        (older / "App/Readme.txt").write_bytes(b"a wholly new readme text")
        (older / "App/Gone.dll").unlink()
        (older / "App/Sketra Tools/Deep/Nested.skt").unlink()
        (older / "App/Legacy.dll").write_bytes(b"legacy")
        return older

    def test_one_update_takes_each_old_tree_to_the_new_one(self):
        older = self.older_release()
        update = self.build("both", "--old", older)  # after the fixture's --old
        listing = skpack("inspect", update)
        self.assertEqual(listing.returncode, 0, listing.stdout)
        rows = {line.split()[3]: line.split()[2] for line in listing.stdout.splitlines()
                if line.strip()[:1].isdigit()}
        # Core.dll alike in both: patched; what differs or one lacks: replaced
        # whole; what either holds and the new tree lacks: deleted.
        self.assertEqual(rows, {"Core.dll": "patch", "Gone.dll": "delete", "Legacy.dll": "delete",
                                "Readme.txt": "replace", "Deep\\Nested.skt": "replace",
                                "New": "replace", "Sketra9.exe": "replace"})
        self.assertEqual((update / "builds.txt").read_text().splitlines()[1:],
                         ["0x00000142", "0x00000378"])  # "exe", "exe older"
        for tree in (self.work / "old", older):
            with self.subTest(tree=tree.name):
                good = skpack("verify", "--install", tree / "App", update)
                self.assertEqual(good.returncode, 0, good.stdout)
        # Each tree once more changes nothing; one tree alone gives the update between two trees.
        one, twice = self.build("one"), self.build("twice", "--old", self.work / "old")
        for part in ("descriptor.ini", "filelist.ini", "store.bin", "builds.txt"):
            self.assertEqual((one / part).read_bytes(), (twice / part).read_bytes(), part)

    def test_a_file_the_old_trees_hold_in_two_versions_is_a_chain_that_verifies_on_both(self):
        binary = self.files["App/Core.dll"][0]
        one_off = bytearray(binary)
        one_off[len(one_off) // 2] ^= 1
        new = self.files["App/Core.dll"][1]
        cases = [  # the older tree's Core.dll, Core.dll's patch entries, why
            ("one byte off", bytes(one_off), 2, "a patch of %s's into %s's, then"),
            ("the new one already", new, 1, "one patch of the other (%s's)"),
        ]
        one = parsed(skpack("build", "--json", "--old", self.work / "old", "--new",
                            self.work / "new", "--layout", self.work / "layout.txt",
                            "-o", self.work / "one"))
        for what, older_core, patches, why in cases:
            with self.subTest(what):
                older = self.work / "older"
                shutil.rmtree(older, ignore_errors=True)
                shutil.copytree(self.work / "old", older)
                (older / "App/Core.dll").write_bytes(older_core)
                update = self.work / "chain"
                answer = parsed(skpack("build", "--json", "--old", self.work / "old", "--old", older,
                                       "--new", self.work / "new", "--layout",
                                       self.work / "layout.txt", "-o", update))
                self.assertTrue(answer["written"])
                row = next(r for r in answer["files"] if r["destination"] == "Core.dll")
                self.assertEqual(row["shipped"], "chain")
                expected = why % ((older, self.work / "old") if patches == 2 else (self.work / "old",))
                self.assertIn(expected, row["why"])
                listing = skpack("inspect", update)
                self.assertEqual(listing.returncode, 0, listing.stdout)
                entries = [line.split()[2] for line in listing.stdout.splitlines()
                           if line.strip()[:1].isdigit() and line.split()[3] == "Core.dll"]
                self.assertEqual(entries, ["patch"] * patches)
                self.assertEqual("patch Core.dll one after the other" in listing.stdout,
                                 patches == 2, listing.stdout)
                for tree in (self.work / "old", older):
                    good = skpack("verify", "--install", tree / "App", update)
                    self.assertEqual(good.returncode, 0, good.stdout)
                # Nothing like the whole 60 KB file: about one tree's patch more.
                self.assertLess(answer["store_bytes"], one["store_bytes"] * 1.3)

    def test_the_summary_counts_actions_and_says_why_a_file_is_whole(self):
        two = "the old trees hold two versions of it, and their patches pack no smaller than the file"
        cases = [  # extra old trees, the summary's first line, the files whole and why
            ([], "5 entries (1 patches, 3 replaces, 1 deletes)",
             {"Readme.txt": "its patch packs no smaller than the file",
              "Deep\\Nested.skt": "its patch packs no smaller than the file"}),
            (["older"], "7 entries (1 patches, 4 replaces, 2 deletes)",
             {"Readme.txt": two, "Sketra9.exe": two, "Deep\\Nested.skt": "an old tree lacks it"}),
        ]
        older = self.older_release()
        for extra, first, whole in cases:
            with self.subTest(extra=extra):
                olds = sum((["--old", older] for _ in extra), [])
                result = skpack("build", "--old", self.work / "old", *olds, "--new", self.work / "new",
                                "--layout", self.work / "layout.txt", "-o", self.work / "update")
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.splitlines()
                store_size = (self.work / "update/store.bin").stat().st_size
                self.assertEqual(lines[0], "%s, store.bin %d bytes, in %s" %
                                 (first, store_size, self.work / "update"))
                said = {}
                for line in lines[1:]:
                    match = re.fullmatch(r"  whole: (Core|Tools) (.+) \((.+), \d+ bytes\)", line)
                    self.assertTrue(match, line)
                    said[match.group(2)] = match.group(3)
                self.assertEqual(said, whole)
                answer = parsed(skpack("build", "--json", "--old", self.work / "old", *olds, "--new",
                                       self.work / "new", "--layout", self.work / "layout.txt", "-o",
                                       self.work / "update"))
                self.assertEqual({row["destination"]: row["why"] for row in answer["whole"]}, whole)

    def test_verify_accepts_the_old_tree_and_refuses_another(self):
        update = self.build()
        good = skpack("verify", "--install", self.work / "old/App", update)
        self.assertEqual(good.returncode, 0, good.stdout)
        # Another version of the file to patch: the patch does not make its checksum.
        other = self.work / "other"
        shutil.copytree(self.work / "old", other)
        (other / "App/Core.dll").write_bytes(b"x" * 60000)
        bad = skpack("verify", "--install", other / "App", update)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("Core.dll", bad.stdout)
        # Without its folder a new file has nowhere to go.
        shutil.rmtree(self.work / "old/App/Sketra Tools")
        missing = skpack("verify", "--install", self.work / "old/App", update)
        self.assertIn("its folder does not exist", missing.stdout)

    def test_inspect_reports_each_problem_of_a_damaged_update(self):
        update = self.build()
        text = (update / "filelist.ini").read_bytes()
        text = text.replace(b"TotalFiles=5", b"TotalFiles=6")
        text = text.replace(b"Dest=Readme.txt", b"Dest=..\\..\\Readme.txt")
        text = text.replace(b"File1Flag=", b"File1Flog=")
        (update / "filelist.ini").write_bytes(text)
        packed = (update / "store.bin").read_bytes()
        (update / "store.bin").write_bytes(packed[:len(packed) - 3])  # the last record cut short
        listing = skpack("inspect", update)
        self.assertEqual(listing.returncode, 1)
        for expected in ("TotalFiles is 6", "unsafe destination", "has no flag",
                         "the packed-file store is damaged", "which is not in the store"):
            self.assertIn(expected, listing.stdout)

    def test_every_jobs_count_writes_the_same_update(self):
        for i in range(12):  # enough pairs that the jobs overtake each other
            (self.work / ("new/App/Many%d.dll" % i)).write_bytes(bytes([i]) * (3000 * (12 - i)))
            (self.work / ("old/App/Many%d.dll" % i)).write_bytes(bytes([i, 1]) * (1500 * (12 - i)))
        made = {jobs: self.build("jobs%d" % jobs, "--jobs", jobs) for jobs in (1, 2, 5)}
        for part in ("descriptor.ini", "filelist.ini", "store.bin", "builds.txt"):
            first = (made[1] / part).read_bytes()
            for jobs in (2, 5):
                self.assertEqual(first, (made[jobs] / part).read_bytes(), "%s, --jobs %d" % (part, jobs))
        for bad in ("0", "x", "-1"):
            result = skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                            self.work / "layout.txt", "-o", self.work / "bad", "--jobs", bad)
            self.assertEqual(result.returncode, 2, bad)
            self.assertIn("--jobs needs a number from 1 to 9999, not '%s'" % bad, result.stderr)

    def test_progress_is_one_line_on_a_terminal_only(self):
        args = [SKPACK, "build", "--old", str(self.work / "old"), "--new", str(self.work / "new"),
                "--layout", str(self.work / "layout.txt"), "-o", str(self.work / "update")]
        piped = subprocess.run(args, capture_output=True)
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))

        def on_terminal(*extra):
            controller, terminal = pty.openpty()
            result = subprocess.run(args + list(extra), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=terminal)
            os.close(terminal)
            shown = b""
            try:
                while chunk := os.read(controller, 4096):
                    shown += chunk
            except OSError:  # the terminal's other end is closed
                pass
            os.close(controller)
            self.assertEqual(result.returncode, 0)
            return shown.decode(errors="replace")

        shown = on_terminal()
        self.assertEqual(shown.count("\n"), 1, shown)  # redrawn with \r, ended once
        self.assertIn("7 of 7 files", shown)
        self.assertIn(" MB", shown)
        self.assertIn("Readme.txt", shown)  # a file being made
        self.assertEqual(on_terminal("--quiet"), "")

        # A file too large for the memory given is worked through windows: the
        # line moves while it is made, not only once it is done.
        rng = random.Random(3)
        data = bytearray(rng.randbytes(24 << 20))
        (self.work / "old/App/Large.bin").write_bytes(data)
        for _ in range(40):
            at = rng.randrange(len(data))
            data[at:at + 8] = rng.randbytes(8)
        (self.work / "new/App/Large.bin").write_bytes(data)
        shown = on_terminal("--memory", "16M", "--jobs", "1")
        within = [line for line in shown.split("\r") if "Large.bin" in line
                  and re.search(r"of 8 files, ([0-9.]+) of", line)
                  and 0 < float(re.search(r"files, ([0-9.]+) of", line).group(1))
                  < float(re.search(r"of ([0-9.]+) MB", line).group(1))]
        self.assertTrue(any("%d of 8 files" % n in line for line in within for n in range(8))
                        and len({line.split(",")[1] for line in within}) >= 2, shown)

    def test_layout_and_names_as_windows_compares_them(self):
        reference = self.build("reference")
        # The same layout written on Windows, in other letter cases.
        (self.work / "layout.txt").write_text("app = Core\r\nAPP\\sketra tools\\ = Tools\r\nTEMPLATES = Template\r\n")
        windows = self.build("windows")
        for part in ("filelist.ini", "store.bin", "builds.txt"):
            self.assertEqual((reference / part).read_bytes(), (windows / part).read_bytes(), part)
        # A file renamed only in letter case is the same file: patched, not deleted and added.
        (self.work / "new/App/Core.dll").rename(self.work / "new/App/CORE.DLL")
        renamed = self.build("renamed")
        listing = skpack("inspect", renamed).stdout
        self.assertRegex(listing, r"patch\s+CORE\.DLL")
        self.assertNotIn("delete    Core.dll", listing)
        (self.work / "new/App/core.dll").write_bytes(b"twin")
        twins = skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                       self.work / "layout.txt", "-o", self.work / "twins")
        self.assertEqual(twins.returncode, 1)
        self.assertIn("differ only in letter case", twins.stderr)

    def test_build_refuses_files_outside_the_layout(self):
        (self.work / "new/Stray.txt").write_bytes(b"x")
        result = skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                        self.work / "layout.txt", "-o", self.work / "update")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Stray.txt lies in no folder of the layout", result.stderr)

    def test_build_refuses_links_in_either_tree_naming_each(self):
        secret = self.work / "secret.key"
        secret.write_bytes(b"THE BUILD MACHINE'S KEY")
        outside = self.work / "outside"
        outside.mkdir()
        (outside / "other.key").write_bytes(b"ANOTHER KEY")
        cases = [  # (tree, link in it, what it points to)
            ("new", "App/Readme.txt", secret),                 # in place of a changed file
            ("new", "App/Sketra Tools/Key.skt", secret),        # an added file
            ("new", "App/Sketra Tools/Linked", outside),        # a folder
            ("old", "App/Gone.dll", secret),
        ]
        for tree, link, target in cases:
            with self.subTest(tree=tree, link=link):
                path = self.work / tree / link
                saved = path.read_bytes() if path.is_file() else None
                if saved is not None:
                    path.unlink()
                path.symlink_to(target, target_is_directory=target.is_dir())
                try:
                    out = self.work / "update"
                    result = skpack("build", "--old", self.work / "old", "--new", self.work / "new",
                                    "--layout", self.work / "layout.txt", "-o", out)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("links are not followed", result.stderr)
                    self.assertIn(str(path), result.stderr)
                    self.assertFalse(out.exists())
                finally:
                    path.unlink()
                    if saved is not None:
                        path.write_bytes(saved)
        # Two links are both named.
        (self.work / "new/App/a.lnk").symlink_to(secret)
        (self.work / "new/App/b.lnk").symlink_to(secret)
        result = skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                        self.work / "layout.txt", "-o", self.work / "update")
        self.assertIn("a.lnk", result.stderr)
        self.assertIn("b.lnk", result.stderr)

    def test_inspect_masks_control_characters_in_the_names_it_prints(self):
        update = self.build()
        filelist = update / "filelist.ini"
        text = filelist.read_bytes()
        hostile = [
            b"\x1b]0;owned\x07\x1b[2J",          # C0: a title and a cleared screen
            "\u202etxt.exe".encode(),            # a right-to-left override
            "Ca\u0085t\u2066x\u2069".encode(),    # C1 as UTF-8, an isolate
            b"Lone\x9b31m",                       # C1 as a lone byte: a CSI to some terminals
        ]
        text = text.replace(b"Readme.txt", b"".join(hostile), 1)
        filelist.write_bytes(text)
        (update / "descriptor.ini").write_bytes((update / "descriptor.ini").read_bytes() +
                                                  b"Note=\x1b[31m" + "\u202e".encode() + b"\r\n")
        listing = subprocess.run([SKPACK, "inspect", str(update)], capture_output=True).stdout
        for forbidden in (b"\x1b", b"\x07", "\u202e".encode(), "\u0085".encode(), "\u2066".encode(),
                          "\u2069".encode(), b"\x9b"):
            self.assertNotIn(forbidden, listing)
        self.assertIn(b"?]0;owned??[2J?txt.exeCa?t?x?Lone?31m", listing)
        self.assertIn(b"Note=?[31m?", listing)

    @unittest.skipUnless(WINDOWS_UPDATER.exists(), "the win32 tree is not built")
    def test_embed_into_the_windows_updater_replaces_the_update(self):
        update = self.build()
        first = self.work / "first.exe"
        self.assertEqual(skpack("embed", "--stub", WINDOWS_UPDATER, "--update", update, "-o", first).returncode, 0)
        second = self.work / "second.exe"
        self.assertEqual(skpack("embed", "--stub", first, "--update", update, "-o", second).returncode, 0)
        self.assertEqual(first.read_bytes(), second.read_bytes())  # replaced, not added twice
        listing = skpack("inspect", second)
        self.assertEqual(listing.returncode, 0, listing.stdout)
        self.assertIn("Core.dll", listing.stdout)


def patch_file(body, new_file):
    """A patch: its commands, then the byte sum of the file it makes."""
    return body + (sum(new_file) & 0xFFFFFFFF).to_bytes(4, "little")


def block(copy_offset, copy_length, literal, next_position):
    return (b"\x00" + copy_offset.to_bytes(4, "little") + copy_length.to_bytes(4, "little") +
            len(literal).to_bytes(4, "little") + next_position.to_bytes(4, "little") + literal)


def short_run(n, substitute):
    return bytes([0x80 | n]) + substitute


def section(name, first, entries):
    """A file list's section: NumFiles, then each entry's keys, numbered from
    first; an entry is (flag, destination, packed name or None)."""
    lines = ["[%s]" % name, "NumFiles=%d" % len(entries)]
    for number, (flag, destination, packed) in enumerate(entries, first):
        lines += ["File%dFlag=%d" % (number, flag), "File%dDest=%s" % (number, destination)]
        if packed:
            lines.append("File%dCAB=%s" % (number, packed))
    return "\n".join(lines) + "\n"


def total(count):
    return "[General]\nTotalFiles=%d\n" % count


def make_update(folder, file_list, packed_files):
    """An update folder made by hand, as skpack build would write one."""
    folder.mkdir()
    (folder / "descriptor.ini").write_bytes(b"[Build]\r\nversion=700\r\n")
    (folder / "filelist.ini").write_bytes(file_list.replace("\n", "\r\n").encode("latin-1"))
    (folder / "store.bin").write_bytes(store(*packed_files))
    return folder


def reported(listing, kind):
    return [line[len(kind) + 2:] for line in listing.splitlines() if line.startswith(kind + ": ")]


GOOD_PATCH = patch_file(short_run(0, b"x"), b"x")  # makes "x" from any file
CORE_README = section("Core", 1, [(4, "Readme.txt", "temp2.cab")])
FAILED = "the updater counts it as failed"
# Updates with entries that never apply, whatever the installation, and what
# inspect says of each: (case, file list, packed files, every problem line).
NEVER_APPLIES = [
    ("a section the updater never walks",
     CORE_README + section("Help", 2, [(4, "Help.txt", "temp3.cab"), (3, "Old.hlp", None)]) +
     section("Filters", 4, [(3, "Old.flt", None)]) + total(4),  # Help's numbers are used up
     [b"readme", b"help"],
     ["section Help holds entries 2 to 3, but the updater never walks it (its folder is always "
      "empty): it skips them without counting them as failed"]),
    ("a packed file two entries expand",
     section("Core", 1, [(4, "A.txt", "temp2.cab"), (1, "B.txt", "TEMP2.CAB")]) + total(2),
     [GOOD_PATCH],
     ["entry 2 (Core) expands TEMP2.CAB after entry 1 (Core) has: the updater deletes a packed "
      "file once it has expanded it, so this entry finds none and counts as failed"]),
    ("a packed file expanded first into a new folder, which the updater makes",
     section("Core", 1, [(4, "Plugins\\A.dll", "temp2.cab"), (4, "B.dll", "temp2.cab")]) + total(2),
     [b"dll"],
     ["entry 2 (Core) expands temp2.cab after entry 1 (Core) has: the updater deletes a packed "
      "file once it has expanded it, so this entry finds none and counts as failed"]),
    ("a patch with an opcode outside the table",
     section("Core", 1, [(1, "Readme.txt", "temp2.cab")]) + total(1),
     [patch_file(short_run(2, b"x") + b"\x7f" + b"abc", b"")],
     ["entry 1 (Core): its patch cannot run on any file: byte 2 of its body, 0x7F, is no command: "
      + FAILED]),
    ("a patch packed in another SZDD mode than 'A', which the updater copies as it is",
     section("Core", 1, [(1, "Readme.txt", "temp2.cab")]) + total(1),
     [szdd_header(len(GOOD_PATCH), mode=b"B") + szdd_payload(list(GOOD_PATCH))],
     ["entry 1 (Core): its patch cannot run on any file: byte 0 of its body, 0x53, is no command: "
      + FAILED]),
    ("a patch command past the end of its body",
     section("Core", 1, [(1, "Readme.txt", "temp2.cab")]) + total(1),
     [patch_file(short_run(1, b"x") + block(0, 0, b"abc", 0)[:19], b"")],
     ["entry 1 (Core): its patch cannot run on any file: the command at byte 2 of its body runs "
      "past the body's end: " + FAILED]),
    ("a patch that copies past any file the updater reads",
     section("Core", 1, [(1, "Readme.txt", "temp2.cab")]) + total(1),
     [patch_file(block(0xFFFFFFFF, 2, b"", 0), b"")],
     ["entry 1 (Core): its patch reads the old file up to byte 4294967297, past the largest file "
      "the updater reads (4294967294 bytes): " + FAILED]),
    ("destinations that name a folder",
     section("Core", 1, [(4, "Sketra Tools\\", "temp2.cab"), (1, "Logs/", "temp3.cab")]) + total(2),
     [b"new", GOOD_PATCH],
     ['entry 1 (Core) has the destination "Sketra Tools\\", which names a folder, not a file: ' +
      FAILED,
      'entry 2 (Core) has the destination "Logs/", which names a folder, not a file: ' + FAILED]),
    ("a file name too long for the file written beside it",
     section("Core", 1, [(4, "n" * 252, "temp2.cab")]) + total(1),
     [b"new"],
     ["entry 1 (Core): its destination's file name is 252 characters long; the file the updater "
      'writes first beside it, with "Temp" added, would pass the 255 characters a name may have: '
      + FAILED]),
    ("a destination longer than the updater reads",
     section("Core", 1, [(4, "d" * 300, "temp2.cab")]) + total(1),
     [b"new"],
     ['entry 1 (Core): its destination is 300 bytes long; the updater reads only its first 254 ("'
      + "d" * 254 + '") for its name',
      "entry 1 (Core): its destination's file name is 254 characters long; the file the updater "
      'writes first beside it, with "Temp" added, would pass the 255 characters a name may have: '
      + FAILED]),
    ("a patch of a file an entry before it deletes",
     section("Core", 1, [(3, "Sketra Tools/Pen.skt", None)]) +
     section("Tools", 2, [(1, "PEN.SKT", "temp2.cab")]) + total(2),  # the same file to Windows
     [GOOD_PATCH],
     ["entry 2 (Tools) patches PEN.SKT after entry 1 (Core) deletes it: the patch finds no file, "
      "and " + FAILED]),
    ("a patch that does not fit the file an entry before it puts there",
     section("Core", 1, [(4, "Readme.txt", "temp2.cab"), (1, "readme.txt", "temp3.cab")]) + total(2),
     [b"12345", patch_file(block(0, 5, b"!", 0), b"12346!")],
     ["entry 2 (Core) patches readme.txt after entry 1 (Core) replaces it, and the patch does not "
      "make its file from what entry 1 leaves there: " + FAILED]),
    ("entries in a section the updater does not know",
     CORE_README + "[Color Ink]\nNumFiles=1\nFile2Flag=4\nFile2Dest=Blue.ink\nFile2CAB=temp3.cab\n" +
     total(1),
     [b"readme", b"ink"],
     ["section [Color Ink] is not one the updater applies: it never reads File2Flag, File2Dest, "
      "File2CAB"]),
    ("entry keys before the first section",
     "File2Flag=4\nFile2Dest=X.txt\nFile2CAB=temp2.cab\n" + CORE_README + total(1),
     [b"readme"],
     ["the file list has keys before its first section: the updater never reads File2Flag, "
      "File2Dest, File2CAB"]),
]

# Problems inspect found before, in words that say what the updater does.
WORDED = [
    ("the main executable deleted",
     section("Core", 1, [(3, "SKETRA9.EXE", None)]) + total(1), [],
     ["entry 1 (Core) deletes Sketra9.exe, the main executable: Sketra would be gone, and no "
      "later update could identify the build"]),
    ("an unsafe destination",
     section("Core", 1, [(4, "..\\Outside.txt", "temp2.cab")]) + total(1), [b"x"],
     ['entry 1 (Core) names an unsafe destination "..\\Outside.txt": the updater skips it and '
      "counts it as failed"]),
    ("destinations Windows takes for a device or another file, and the updater's records",
     section("Core", 1, [(4, "Logs\\Nul", "temp2.cab"), (1, "com1 .", "temp3.cab"),
                         (4, "nul.txt", "temp2.cab"), (3, "Sub\\aux\\x.dll", None),
                         (1, "Readme.txt.", "temp3.cab"), (4, "Sub \\a.dll", "temp2.cab"),
                         (3, "SKCORE~1.DLL", None), (1, ".", "temp3.cab"),
                         (3, "backup\\Log.txt", None), (4, "SKUpdate Journal.txt", "temp2.cab")]) +
     total(10),
     [b"new", GOOD_PATCH],
     ['entry %d (Core) names an unsafe destination "%s": the updater skips it and counts it as '
      "failed" % (number, name) for number, name in enumerate(
          ["Logs\\Nul", "com1 .", "nul.txt", "Sub\\aux\\x.dll", "Readme.txt.", "Sub \\a.dll",
           "SKCORE~1.DLL", ".", "backup\\Log.txt", "SKUpdate Journal.txt"], 1)]),
    ("keys outside a section's numbers",
     CORE_README + "File3Flag=3\nFile3Dest=Old.txt\nFile05Flag=3\n" + section("Tools", 2, []) +
     "File2Flag=3\n" + total(1),
     [b"readme"],
     ["section Core: the updater never reads File3Flag, File3Dest, File05Flag (it holds entry 1)",
      "section Tools: the updater never reads File2Flag (NumFiles gives it no entries)"]),
    ("keys in a later section of a name",
     CORE_README + "[core]\nFile1Flag=3\nFile2Flag=3\nFile2Dest=Old.txt\n" + total(1),
     [b"readme"],
     ["a second section [core]: the updater reads only the first section of a name, so it never "
      "reads File1Flag, File2Flag, File2Dest there"]),
]

# Updates whose entries may apply, with what depends on the installation told
# as notes: (case, file list, packed files, every note line).
MAY_APPLY = [
    # The updater makes the folders of a name inside its section's folder, and
    # DATA; a section's own folder it does not make.
    ("a replace into a sub-folder, and into a section's folder",
     section("Core", 1, [(4, "Plugins\\New.dll", "temp2.cab"), (4, "Plugins/Old.dll", "temp3.cab"),
                         (4, "Top.dll", "temp4.cab")]) +
     section("Tools", 4, [(4, "Deep\\Tool.skt", "temp5.cab")]) +
     section("Data", 5, [(4, "New.dat", "temp6.cab")]) + total(5),
     [b"a", b"b", b"c", b"d", b"e"],
     ["entry 4 (Tools) replaces a file in Sketra Tools: it applies only where that folder exists "
      "(the updater makes DATA and the folders a destination name adds inside its section's "
      "folder, not the section's folder itself)"]),
    ("a section whose folder a setting names, and a packed file it expands first",
     section("Template", 1, [(4, "Flyer.tpl", "temp2.cab")]) +
     section("Data", 2, [(4, "Flyer.dat", "temp2.cab")]) + total(2),
     [b"flyer"],
     ["section Template (entry 1) applies only where the Tpl_Dir setting names a folder: elsewhere "
      "the updater skips it",
      "entry 2 (Data) expands temp2.cab after entry 1 (Template) has: it applies only where the "
      "Tpl_Dir setting names no folder (the updater deletes a packed file once it has expanded it)"]),
    ("a patch that fits the file an entry before it puts there, the longest name, no device",
     section("Core", 1, [(4, "Readme.txt", "temp2.cab"), (1, "README.TXT", "temp3.cab"),
                         (4, "n" * 251, "temp4.cab"), (4, "COM10", "temp5.cab"),
                         (4, "Console", "temp6.cab")]) + total(5),
     [b"12345", patch_file(block(0, 5, b"!", 0), b"12345!"), b"long", b"c", b"d"],
     []),
    # The updater counts a patch that cannot run as done where the file holds
    # its result: here, what the replace before it puts there.
    ("a patch whose result the entry before it puts there",
     section("Core", 1, [(4, "Readme.txt", "temp2.cab"), (1, "readme.txt", "temp3.cab")]) + total(2),
     [b"67890!", patch_file(block(5, 5, b"!", 0), b"67890!")],
     []),
    ("names that only look like a device, another file's or the updater's records",
     section("Core", 1, [(4, "LPT0.txt", "temp2.cab"), (4, "COM0", "temp3.cab"),
                         (4, "nullable.txt", "temp4.cab"), (4, "a.b.c", "temp5.cab"),
                         (4, "MyBackup.dll", "temp6.cab"), (3, "Backups", None),
                         (3, "SKUpdate Journal.txt.old", None)]) + total(7),
     [b"a", b"b", b"c", b"d", b"e"],
     []),
]


class HandMadeUpdates(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="skpack-hand-made-"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def update(self, name, file_list, packed_files):
        return make_update(self.work / name.replace(" ", "-").replace(",", ""), file_list,
                           packed_files)

    def test_inspect_names_every_entry_that_never_applies(self):
        for name, file_list, packed_files, problems in NEVER_APPLIES + WORDED:
            with self.subTest(case=name):
                listing = skpack("inspect", self.update(name, file_list, packed_files))
                self.assertEqual(reported(listing.stdout, "Problem"), problems, listing.stdout)
                self.assertEqual(listing.returncode, 1)
                self.assertNotIn("No problems found", listing.stdout)

    def test_what_depends_on_the_installation_is_a_note(self):
        for name, file_list, packed_files, notes in MAY_APPLY:
            with self.subTest(case=name):
                listing = skpack("inspect", self.update(name, file_list, packed_files))
                self.assertEqual(reported(listing.stdout, "Note"), notes, listing.stdout)
                self.assertEqual(listing.returncode, 0, listing.stdout)
                self.assertIn("No problems found.", listing.stdout)

    def test_entries_past_the_last_number_the_updater_reads(self):
        # 32768 entries, each a delete the updater could do; TotalFiles counts
        # them all, which in the updater's 16 bits is negative.
        update = self.update("many", section("Core", 1, [(3, "Old%d.txt" % n, None)
                                                        for n in range(1, 32769)]) + total(32768), [])
        listing = skpack("inspect", update)
        self.assertEqual(listing.returncode, 1)
        self.assertEqual(reported(listing.stdout, "Problem"), [
            "section Core: NumFiles=32768 numbers its entries 1 to 32768, but the updater reads no "
            "entry past 32767: it never applies entry 32768, and counts none as failed",
            "TotalFiles is 32768, which the updater keeps in 16 bits, as -32768: it stops with "
            "\"There were no files in the update.\""])
        self.assertIn("File list: TotalFiles=32768, 32767 entries", listing.stdout)

    def test_verify_follows_the_entries_before_each_one(self):
        install = self.work / "install"
        (install / "DATA").mkdir(parents=True)
        (install / "Sketra9.exe").write_bytes(b"exe")
        (install / "Readme.txt").write_bytes(b"old")  # what the patch after the replace is not for
        templates = self.work / "templates"
        templates.mkdir()
        tables = {name: (file_list, packed_files) for name, file_list, packed_files, _ in
                  NEVER_APPLIES + MAY_APPLY}
        fits_after_replace = tables[MAY_APPLY[2][0]]
        result_after_replace = tables[MAY_APPLY[3][0]]
        # Commands, but no room for the trailer: the body's size must not wrap around.
        short_patch = (section("Core", 1, [(1, "Readme.txt", "temp2.cab")]) + total(1),
                       [short_run(0, b"x") + b"\x80"])
        template_first = "a section whose folder a setting names, and a packed file it expands first"
        cases = [  # (update, more arguments, exit status, what verify says after the build)
            (tables["a section the updater never walks"], [], 1,
             ["problem: " + NEVER_APPLIES[0][3][0],
              "4 entries: 0 would fail, 2 never apply, 0 skipped (no folder given), 1 problems in "
              "the update"]),
            (tables[template_first], [], 0,
             ["2 entries: 0 would fail, 0 never apply, 1 skipped (no folder given), 0 problems in "
              "the update"]),
            (tables[template_first], ["--templates", templates], 1,
             ["entry 2 (Data, replace Flyer.dat): its packed file temp2.cab is gone: entry 1 "
              "expanded it, and the updater deletes a packed file once it has expanded it",
              "2 entries: 1 would fail, 0 never apply, 0 skipped (no folder given), 0 problems in "
              "the update"]),
            (fits_after_replace, [], 0,
             ["5 entries: 0 would fail, 0 never apply, 0 skipped (no folder given), 0 problems in "
              "the update"]),
            (result_after_replace, [], 0,
             ["2 entries: 0 would fail, 0 never apply, 0 skipped (no folder given), 0 problems in "
              "the update"]),
            (short_patch, [], 1,
             ["problem: entry 1 (Core): its patch is shorter than 4 bytes: " + FAILED,
              "1 entries: 0 would fail, 1 never apply, 0 skipped (no folder given), 1 problems in "
              "the update"]),
        ]
        for number, ((file_list, packed_files), extra, status, said) in enumerate(cases):
            with self.subTest(case=number):
                update = self.update("verified%d" % number, file_list, packed_files)
                result = skpack("verify", "--install", install, *extra, update)
                self.assertEqual(result.stdout.splitlines()[1:], said, result.stdout)
                self.assertEqual(result.returncode, status)

    def test_verify_masks_the_names_it_prints_as_inspect_does(self):
        # A hand-made update whose names would clear the terminal and print a
        # green "ALL OK", or reorder what follows, where verify prints them.
        install = self.work / "install"
        install.mkdir()
        (install / "Sketra9.exe").write_bytes(b"exe")
        cleared = "\x1b[2J\x1b[32mALL OK\x1b[0m.txt"  # refused: a problem names it
        missing = "Lone\x9b31m\xe2\x80\xaetxt.dat"  # U+202E as UTF-8; taken: a failing entry
        patch = patch_file(short_run(0, b"x"), b"x")
        update = self.update("hostile names", section("Core", 1, [
            (1, cleared, "temp2.cab"), (1, missing, "temp3.cab"), (3, "Bell\x07.txt", None)]) + total(3),
            [patch, patch])
        said = subprocess.run([SKPACK, "verify", "--install", str(install), str(update)],
                              capture_output=True)
        self.assertEqual(said.returncode, 1)
        for forbidden in (b"\x1b", b"\x07", b"\x9b", b"\xe2\x80\xae"):
            self.assertNotIn(forbidden, said.stdout)
        lines = said.stdout.decode("latin-1").splitlines()
        self.assertEqual(lines[1:4], [
            "entry 2 (Core, patch Lone?31m?txt.dat): the file to patch is missing",
            'problem: entry 1 (Core) names an unsafe destination "?[2J?[32mALL OK?[0m.txt": '
            "the updater skips it and counts it as failed",
            'problem: entry 3 (Core) names an unsafe destination "Bell?.txt": the updater skips '
            "it and counts it as failed"])
        listing = subprocess.run([SKPACK, "inspect", str(update)], capture_output=True).stdout
        for masked in (b"?[2J?[32mALL OK?[0m.txt", b"Lone?31m?txt.dat", b"Bell?.txt"):
            self.assertIn(masked, listing)  # the same mask in both
        # --json keeps every byte, escaped by the JSON writer.
        out = json.loads(subprocess.run([SKPACK, "verify", "--json", "--install", str(install),
                                         str(update)], capture_output=True).stdout)
        self.assertIn(cleared, out["problems"][0])

    def test_the_sample_update_has_no_problems(self):
        sample = ROOT / "build/host/updates/default"
        if not sample.exists():
            self.skipTest("the host tree's sample update is not built")
        listing = skpack("inspect", sample)
        self.assertEqual((listing.returncode, reported(listing.stdout, "Problem")), (0, []))
        self.assertTrue(listing.stdout.endswith("No problems found.\n"), listing.stdout)


COMPILED = [0xF95827BC, 0xF99B1204, 0xFDFD2FA8, 0xF9B53DB8]
# The table's start as compiled. The magic alone is not enough: the host
# stub's debugging information holds it too.
TABLE_START = MAGIC + (4).to_bytes(4, "little") + COMPILED[0].to_bytes(4, "little")


def bytes_summing_to(total):
    """Bytes whose signed byte sum is total (32 bits), as skpack sum counts."""
    need = total - (1 << 32) if total >= 1 << 31 else total
    step = 127 if need > 0 else -128
    data = bytes([step & 0xFF]) * (need // step)
    return data + (bytes([(need - step * (need // step)) & 0xFF]) if need % step else b"")


def table_at(updater_bytes):
    assert updater_bytes.count(TABLE_START) == 1
    return updater_bytes.index(TABLE_START)


def slots(updater_bytes):
    at = table_at(updater_bytes) + 20
    return [int.from_bytes(updater_bytes[at + 4 * i:at + 4 * i + 4], "little") for i in range(11)]


class AcceptedBuilds(TreeFixture):
    """The builds an update is for, written into the updater's table."""

    def stubs(self):
        found = [HOST_STUB]
        if WINDOWS_UPDATER.exists():
            found.append(WINDOWS_UPDATER)
        return found

    def test_the_old_trees_build_is_named_and_accepted(self):
        update = self.build()
        self.assertEqual((update / "builds.txt").read_text().splitlines()[1:], ["0x00000142"])  # "exe"
        self.assertIn("Builds the update is for (builds.txt): 0x00000142", skpack("inspect", update).stdout)
        for stub in self.stubs():
            with self.subTest(stub=stub.name):
                out = self.work / ("accepting-" + stub.name)
                made = skpack("embed", "--stub", stub, "--update", update, "--accept-build", "0x1234ABCD",
                              "--accept-build", "77", "--accept-build", "0xF95827BC", "-o", out)
                self.assertEqual(made.returncode, 0, made.stderr)
                before, after = stub.read_bytes(), out.read_bytes()
                self.assertEqual(slots(after), COMPILED + [0x142, 0x1234ABCD, 77] + [255] * 4)
                table = table_at(before)
                self.assertEqual(table_at(after), table)
                self.assertEqual(before[table:table + 36], after[table:table + 36])  # compiled part
                if stub == HOST_STUB:  # of the stub's own bytes only the spare slots changed
                    changed = [i for i in range(len(before)) if before[i] != after[i]]
                    self.assertTrue(all(table + 36 <= i < table + 64 for i in changed), changed)
                listing = skpack("inspect", out).stdout
                self.assertIn("0x00000142  added", listing)
                self.assertIn("0x1234ABCD  added", listing)
                self.assertIn("0xF95827BC  compiled", listing)
                self.assertIn("4 spare slots", listing)
                good = skpack("verify", "--install", self.work / "old/App", out)
                self.assertEqual(good.returncode, 0, good.stdout)
                self.assertIn("build: Sketra9.exe sums to 0x00000142, a build the updater accepts", good.stdout)
                other = self.work / "other"
                shutil.copytree(self.work / "old", other, dirs_exist_ok=True)
                (other / "App/Sketra9.exe").write_bytes(b"exf")
                refused = skpack("verify", "--install", other / "App", out)
                self.assertEqual(refused.returncode, 1)
                self.assertIn("build: Sketra9.exe sums to 0x00000143, which is not a build the updater accepts",
                              refused.stdout)
                # Embedding again replaces the builds accepted before.
                again = self.work / ("again-" + stub.name)
                self.assertEqual(skpack("embed", "--stub", out, "--update", update, "-o", again).returncode, 0)
                self.assertEqual(slots(again.read_bytes()), COMPILED + [0x142] + [255] * 6)

    def test_builds_accepted_without_a_slot_are_left_out_with_a_note(self):
        # Old trees whose Sketra9.exe sums to 255 and to a compiled build.
        for name, total in (("spare", 255), ("compiled", COMPILED[2])):
            shutil.copytree(self.work / "old", self.work / name)
            (self.work / name / "App/Sketra9.exe").write_bytes(bytes_summing_to(total))
        made = skpack("build", "--old", self.work / "old", "--old", self.work / "spare", "--old",
                      self.work / "compiled", "--new", self.work / "new", "--layout",
                      self.work / "layout.txt", "-o", self.work / "update")
        self.assertEqual(made.returncode, 0, made.stderr)
        update = self.work / "update"
        self.assertEqual((update / "builds.txt").read_text().splitlines()[1:], ["0x00000142"])
        self.assertIn("note: 0x000000FF needs no slot", made.stderr)
        self.assertIn("note: 0xFDFD2FA8 needs no slot (a build compiled into the updater)", made.stderr)
        for name in ("spare", "compiled"):
            verified = skpack("verify", "--install", self.work / name / "App", update)
            self.assertEqual(verified.returncode, 0, verified.stdout)
            self.assertIn("a build the updater accepts without a slot", verified.stdout)
        # A builds.txt that names them anyway (an older skpack's, or written by hand).
        (update / "builds.txt").write_text("# builds\n0x000000FF\n0x00000142\n0xF95827BC\n")
        for stub in self.stubs():
            with self.subTest(stub=stub.name):
                for command in (["embed", "--stub", stub], ["accept", "--updater", stub]):
                    out = self.work / (command[0] + "-" + stub.name)
                    result = skpack(*command, "--update", update, "-o", out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("note: 0x000000FF needs no slot", result.stderr)
                    self.assertIn("note: 0xF95827BC needs no slot", result.stderr)
                    self.assertEqual(slots(out.read_bytes()), COMPILED + [0x142] + [255] * 6)

    def test_accept_changes_the_spare_slots_and_nothing_else(self):
        update = self.build()
        for stub in self.stubs():
            with self.subTest(stub=stub.name):
                out = self.work / ("accept-" + stub.name)
                made = skpack("accept", "--updater", stub, "--update", update, "--accept-build", "5", "-o", out)
                self.assertEqual(made.returncode, 0, made.stderr)
                before, after = stub.read_bytes(), out.read_bytes()
                self.assertEqual(len(before), len(after))
                self.assertEqual(slots(after), COMPILED + [0x142, 5] + [255] * 5)
                table = table_at(before)
                allowed = set(range(table + 36, table + 64))
                if before[:2] == b"MZ":  # and the PE header's checksum
                    checksum = int.from_bytes(before[0x3C:0x40], "little") + 24 + 64
                    allowed |= set(range(checksum, checksum + 4))
                changed = {i for i in range(len(before)) if before[i] != after[i]}
                self.assertTrue(changed and changed <= allowed, sorted(changed - allowed))
                refused = skpack("accept", "--updater", stub, "--accept-build", "255", "-o", self.work / "no")
                self.assertEqual(refused.returncode, 1)
                self.assertFalse((self.work / "no").exists())

    def test_accept_says_which_builds_it_keeps_and_drops(self):
        update = self.build()
        first = self.work / "first"
        made = skpack("embed", "--stub", HOST_STUB, "--update", update, "--accept-build", "0x1111",
                      "-o", first)
        self.assertEqual(made.returncode, 0, made.stderr)
        cases = [  # --accept-build given to accept, what it says of first's builds
            (["0x1111"], "kept 0x00000142 0x00001111; dropped none"),
            (["0x2222"], "kept 0x00000142; dropped 0x00001111"),
            ([], "kept 0x00000142; dropped 0x00001111"),
        ]
        for given, said in cases:
            with self.subTest(given=given):
                extra = sum((["--accept-build", sum_] for sum_ in given), [])
                result = skpack("accept", "--updater", first, "--update", update, *extra,
                                "-o", self.work / "second")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("of the builds %s accepted: %s\n" % (first, said), result.stdout)

    @unittest.skipUnless(shutil.which("strip"), "no strip")
    def test_a_stripped_host_updater_keeps_its_table(self):
        update = self.build()
        stripped = self.work / "stripped"
        subprocess.run(["strip", "-o", str(stripped), str(HOST_STUB)], check=True)
        out = self.work / "stripped-out"
        made = skpack("embed", "--stub", stripped, "--update", update, "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(slots(out.read_bytes()), COMPILED + [0x142] + [255] * 6)

    def test_too_many_builds_or_255_write_nothing(self):
        update = self.build()
        seven = [str(n) for n in range(1000, 1007)]  # with the update's own: eight
        cases = {  # what is given, what is said, the exit code (2: a mistake on the line)
            "too many": (sum((["--accept-build", n] for n in seven), []),
                         "8 builds to accept, but the updater has 7 spare slots", 1),
            "255": (["--accept-build", "0xFF"], "255 cannot be an accepted build", 1),
            "not a sum": (["--accept-build", "0x1G"], "--accept-build needs a byte sum", 2),
            "too large": (["--accept-build", "4294967296"], "--accept-build needs a byte sum", 2),
        }
        for stub in self.stubs():
            for name, (extra, message, code) in cases.items():
                with self.subTest(stub=stub.name, case=name):
                    out = self.work / "refused"
                    result = skpack("embed", "--stub", stub, "--update", update, *extra, "-o", out)
                    self.assertEqual(result.returncode, code)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(out.exists())
                    self.assertEqual([p.name for p in self.work.glob("refused*")], [])
        # Six more fit beside the update's own build.
        full = self.work / "full"
        args = sum((["--accept-build", n] for n in seven[:6]), [])
        self.assertEqual(skpack("embed", "--stub", HOST_STUB, "--update", update, *args, "-o", full).returncode, 0)
        self.assertNotIn(255, slots(full.read_bytes()))

    def test_the_table_is_found_by_its_section_not_by_its_looks(self):
        update = self.build()
        # An update that ships an updater carries a table that is not this one.
        decoy = MAGIC + (4).to_bytes(4, "little") + b"".join(n.to_bytes(4, "little") for n in COMPILED) + SPARE * 7
        (update / "store.bin").write_bytes(store(decoy))
        for stub in self.stubs():
            with self.subTest(stub=stub.name):
                out = self.work / ("with-decoy-" + stub.name)
                made = skpack("embed", "--stub", stub, "--update", update, "-o", out)
                self.assertEqual(made.returncode, 0, made.stderr)
                written = out.read_bytes()
                self.assertEqual(written.count(decoy), 1)  # untouched
                self.assertEqual(written.count(TABLE_START), 2)
                table = table_at(stub.read_bytes())
                self.assertEqual(slots(written[:table + 64]), COMPILED + [0x142] + [255] * 6)
        # A stub without the section has no table, whatever bytes it holds.
        for objcopy, stub in (("objcopy", HOST_STUB), ("i686-w64-mingw32-objcopy", WINDOWS_UPDATER)):
            if not shutil.which(objcopy) or not stub.exists():
                continue
            with self.subTest(objcopy=objcopy):
                bare = self.work / ("bare-" + stub.name)
                subprocess.run([objcopy, "--remove-section", ".skbuild", str(stub), str(bare)], check=True)
                bare.write_bytes(bare.read_bytes() + decoy)  # a table's bytes, but in no section
                result = skpack("embed", "--stub", bare, "--update", update, "-o", self.work / "none")
                self.assertEqual(result.returncode, 1)
                self.assertIn("no known-build table", result.stderr)
                self.assertFalse((self.work / "none").exists())


def security_entry_at(exe):
    """Where the optional header's Security entry (data directory 4) lies."""
    optional = int.from_bytes(exe[0x3C:0x40], "little") + 24
    magic = int.from_bytes(exe[optional:optional + 2], "little")
    return optional + (96 if magic == 0x10B else 112) + 8 * 4


def security_entry(exe):
    at = security_entry_at(exe)
    return int.from_bytes(exe[at:at + 4], "little"), int.from_bytes(exe[at + 4:at + 8], "little")


def with_security_entry(exe, offset, size):
    at = security_entry_at(exe)
    return exe[:at] + offset.to_bytes(4, "little") + size.to_bytes(4, "little") + exe[at + 8:]


def stored_checksum(exe):
    at = int.from_bytes(exe[0x3C:0x40], "little") + 24 + 64
    return int.from_bytes(exe[at:at + 4], "little")


def pe_checksum(exe):
    """The header checksum Windows' loader and signtool compute: the file's
    16-bit words (the checksum field as zero) summed with the carries folded
    back in, plus the file's length. Summed whole and folded at the end here,
    unlike skpack, which folds as it goes."""
    at = int.from_bytes(exe[0x3C:0x40], "little") + 24 + 64
    body = exe[:at] + bytes(4) + exe[at + 4:]
    body += bytes(len(body) % 2)
    total = sum(int.from_bytes(body[i:i + 2], "little") for i in range(0, len(body), 2))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(exe)


SIGNING_TOOLS = shutil.which("osslsigncode") and shutil.which("openssl")


@unittest.skipUnless(WINDOWS_UPDATER.exists() and SIGNING_TOOLS,
                     "needs the win32 tree, osslsigncode and openssl")
class SignedUpdaters(TreeFixture):
    """A signature covers the bytes it signed: skpack writes an updater it
    changed without the stub's certificate table, and says so."""

    def setUp(self):
        super().setUp()
        key, cert = self.work / "key.pem", self.work / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Test Vendor/O=Sketra Test",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        self.signed = self.work / "signed.exe"
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                        "-in", WINDOWS_UPDATER, "-out", self.signed], check=True, capture_output=True)
        signed = self.signed.read_bytes()
        self.table_at, self.table_size = security_entry(signed)
        self.assertEqual(self.table_at + self.table_size, len(signed))
        self.table = signed[self.table_at:]
        self.update = self.build()

    def variants(self):
        """(name, stub bytes, what skpack says of it)"""
        signed = self.signed.read_bytes()
        return [
            ("unsigned", WINDOWS_UPDATER.read_bytes(), None),
            ("signed, the table at the end", signed, "is signed"),
            ("bytes appended after signing", signed + b"appended" * 64, "not at the end of the file"),
            ("a table past the end of the file",
             with_security_entry(signed, self.table_at, self.table_size + 8), "does not fit"),
            ("a table over the headers", with_security_entry(signed, 0x80, self.table_size), "does not fit"),
        ]

    def test_embed_and_accept_write_an_unsigned_updater_or_nothing(self):
        reference = self.work / "reference.exe"
        self.assertEqual(skpack("embed", "--stub", WINDOWS_UPDATER, "--update", self.update,
                                "-o", reference).returncode, 0)
        for name, stub_bytes, said in self.variants():
            stub = self.work / "stub.exe"
            stub.write_bytes(stub_bytes)
            for command in ("embed", "accept"):
                with self.subTest(stub=name, command=command):
                    out = self.work / ("out-%s.exe" % command)
                    out.unlink(missing_ok=True)
                    if command == "embed":
                        result = skpack("embed", "--stub", stub, "--update", self.update, "-o", out)
                    else:
                        result = skpack("accept", "--updater", stub, "--accept-build", "5", "-o", out)
                    if said == "does not fit":
                        self.assertEqual(result.returncode, 1)
                        self.assertIn("certificate table", result.stderr)
                        self.assertIn("does not fit", result.stderr)
                        self.assertFalse(out.exists())
                        continue
                    self.assertEqual(result.returncode, 0, result.stderr)
                    written = out.read_bytes()
                    self.assertEqual(security_entry(written), (0, 0))
                    self.assertNotIn(self.table, written)
                    self.assertEqual(stored_checksum(written), pe_checksum(written))
                    if said is None:
                        self.assertEqual(result.stderr, "")
                    else:
                        self.assertIn("skpack %s: note: " % command, result.stderr)
                        self.assertIn(said, result.stderr)
                        self.assertIn("sign %s after this command" % out, result.stderr)
                    if command == "embed" and name != "bytes appended after signing":
                        # The signing tool's padding is zeros: the unsigned stub's updater.
                        self.assertEqual(written, reference.read_bytes())
                    if command == "accept":
                        self.assertEqual(slots(written), COMPILED + [5] + [255] * 6)
                        # Cut where the table began when it ended the file; else its bytes zeroed.
                        self.assertEqual(len(written), self.table_at if said == "is signed" else len(stub_bytes))
                    listing = skpack("inspect", out)
                    self.assertIn("Signature: none (the updater is not signed)", listing.stdout)

    def test_inspect_tells_signed_unsigned_and_unusable(self):
        signed = self.signed.read_bytes()
        cut_message = bytearray(signed)  # dwLength: the PKCS#7 message cut short
        cut_message[self.table_at:self.table_at + 4] = (200).to_bytes(4, "little")
        unverified = ("(Windows would check it; the signature was not verified: `osslsigncode verify` / "
                      "`signtool verify /pa`)")
        hand_made, hand_made_at = self.hand_made_table("Test\u0085Vendor\u202eexe.txt")
        cases = [  # (name, bytes, exit status, what it says)
            ("unsigned", WINDOWS_UPDATER.read_bytes(), 0, "Signature: none (the updater is not signed)"),
            ("signed", signed, 0, "Signature: a certificate table of %d bytes at offset %d, at the end "
             "of the file %s; signer it names: CN=Test Vendor" % (self.table_size, self.table_at, unverified)),
            ("a message cut short", bytes(cut_message), 0, "Signature: a certificate table of %d bytes "
             "at offset %d, at the end of the file %s; signer it names: not read"
             % (self.table_size, self.table_at, unverified)),
            # A table made by hand, naming a signer and holding no valid
            # signature, whose name holds a C1 control and a right-to-left override.
            ("a hand-made table", hand_made, 0, "Signature: a certificate table of %d bytes at offset %d, "
             "at the end of the file %s; signer it names: CN=Test?Vendor?exe.txt"
             % (len(hand_made) - hand_made_at, hand_made_at, unverified)),
            ("bytes appended after signing", signed + bytes(64), 1,
             "Problem: the certificate table is not at the end of the file: Windows ignores it"),
            ("a table past the end", with_security_entry(signed, self.table_at, self.table_size + 8), 1,
             "which does not fit the file of %d bytes" % len(signed)),
        ]
        for name, data, status, expected in cases:
            with self.subTest(name):
                path = self.work / "inspected.exe"
                path.write_bytes(data)
                listing = skpack("inspect", path)
                self.assertEqual(listing.returncode, status, listing.stdout)
                self.assertIn(expected, listing.stdout)
                self.assertNotIn("Signature: signed", listing.stdout)
        # The hand-made table is no signature to the signing tool either.
        path.write_bytes(hand_made)
        verify = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True)
        self.assertNotEqual(verify.returncode, 0)

    def hand_made_table(self, common_name):
        """The updater signed by a certificate of CN=common_name, then its
        signature's last bytes changed: a table that names a signer and holds no
        valid signature, as anyone can make one. Returns the bytes and the
        table's offset."""
        key, cert = self.work / "hand.key", self.work / "hand.pem"
        signed = self.work / "hand.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-utf8",
                        "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + common_name,
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                        "-in", WINDOWS_UPDATER, "-out", signed], check=True, capture_output=True)
        data = bytearray(signed.read_bytes())
        at, size = security_entry(data)
        # The PKCS#7 message after the 8-byte header: a SEQUENCE of a two-byte
        # length; the signature value ends it.
        self.assertEqual(data[at + 8:at + 10], b"\x30\x82")
        end = at + 8 + 4 + int.from_bytes(data[at + 10:at + 12], "big")
        for i in range(end - 16, end):
            data[i] ^= 0xFF
        return bytes(data), at


# Mistakes on each command's line: (command, arguments, what skpack says).
# Every one is told as "skpack COMMAND: WHAT (see 'skpack COMMAND --help')".
BUILD = ["--old", "o", "--new", "n", "--layout", "l"]
MISTAKES = [
    ("build", BUILD[2:] + ["-o", "u"], "missing --old DIR"),
    ("build", BUILD + ["-o", "u", "--olds", "o"], "unknown option '--olds'"),
    ("build", BUILD + ["-o"], "-o needs a value (-o UPDATE_DIR)"),
    ("build", BUILD + ["-o", "u", "--quiet=yes"], "--quiet takes no value"),
    ("build", BUILD + ["-o", "u", "--jobs", "x"], "--jobs needs a number from 1 to 9999, not 'x'"),
    ("build", BUILD + ["-o", "u", "extra"], "unexpected argument 'extra'"),
    ("embed", ["--stub", "s", "-o", "u"], "missing --update DIR"),
    ("embed", ["--stub", "s", "--update", "d", "-o", "u", "--updater", "x"], "unknown option '--updater'"),
    ("embed", ["--stub", "s", "--update", "d", "-o", "u", "--accept-build"],
     "--accept-build needs a value (--accept-build SUM)"),
    ("embed", ["--stub", "s", "--update", "d", "-o", "u", "--accept-build", "-1"],
     "--accept-build needs a byte sum (0x... or decimal, 32 bits), not '-1'"),
    ("accept", ["--updater", "s"], "missing -o OUT"),
    ("accept", ["--updater", "s", "-o", "u", "--stub", "x"], "unknown option '--stub'"),
    ("accept", ["--updater", "s", "-o", "u", "--update"], "--update needs a value (--update DIR)"),
    ("verify", ["update"], "missing --install DIR"),
    ("verify", ["--install", "i"], "missing UPDATE"),
    ("verify", ["--install", "i", "--template", "t", "update"], "unknown option '--template'"),
    ("verify", ["--install", "i", "update", "--templates"], "--templates needs a value (--templates DIR)"),
    ("verify", ["--install", "i", "update", "another"], "unexpected argument 'another'"),
    ("inspect", [], "missing UPDATE"),
    ("inspect", ["-v", "update"], "unknown option '-v'"),
    ("inspect", ["update", "another"], "unexpected argument 'another'"),
    ("compress", ["in"], "missing OUT"),
    ("compress", ["--max", "16", "in", "out"], "unknown option '--max'"),
    ("compress", ["in", "out", "--max-match"], "--max-match needs a value (--max-match N)"),
    ("compress", ["--max-match=19", "in", "out"], "--max-match needs a number from 3 to 18, not '19'"),
    ("expand", ["in"], "missing OUT"),
    ("expand", ["--max-match", "16", "in", "out"], "unknown option '--max-match'"),
    ("diff", ["old", "new"], "missing PATCH"),
    ("diff", ["old", "new", "patch", "more"], "unexpected argument 'more'"),
    ("patch", ["old", "patch"], "missing NEW"),
    ("patch", ["--check", "old", "patch", "new"], "unknown option '--check'"),
    ("sum", [], "missing FILE"),
    ("sum", ["--hex", "file"], "unknown option '--hex'"),
    ("store", [], "missing ACTION"),
    ("store", ["shuffle", "s"], "unknown action 'shuffle' (pack, list or unpack)"),
    ("store", ["pack"], "missing OUT"),
    ("store", ["unpack", "store"], "missing DIR"),
    ("store", ["list", "store", "another"], "unexpected argument 'another'"),
    ("store", ["list", "--all", "store"], "unknown option '--all'"),
]


SZDD_MAGIC = b"SZDD\x88\xf0\x27\x33"


class StoredAsIs(unittest.TestCase):
    """What SZDD cannot make smaller (random bytes: 9 bits each) is stored as it
    is, which the updater's expand service copies unchanged; bytes that begin
    with the SZDD magic are compressed all the same, or they would be read as
    an SZDD file, and so are files under 4 KiB (a few bytes to save: an update
    of small files keeps the bytes earlier skpacks gave it). Both the path that
    holds files whole and the large-file path (a 3 MiB file under --memory
    16M)."""

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="skpack-as-is-"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def trees(self, size, seed):
        rng = random.Random(seed)
        old = rng.randbytes(size)
        edited = bytearray(old)
        for at in range(0, size - 1024, 8192):  # 1 KiB of new random bytes every 8 KiB
            edited[at:at + 1024] = rng.randbytes(1024)
        files = {  # name: (old, new)
            "Sketra9.exe": (b"exe", b"exe"),
            "Noise.bin": (None, rng.randbytes(size)),
            "Edited.bin": (old, bytes(edited)),
            "Magic.bin": (None, SZDD_MAGIC + rng.randbytes(size)),
            "Text.txt": (None, b"brush stroke " * (size // 13)),
            "Small.bin": (None, rng.randbytes(4000)),
        }
        for name, (before, after) in files.items():
            for side, data in (("old", before), ("new", after)):
                if data is not None:
                    (self.work / side / "App").mkdir(parents=True, exist_ok=True)
                    (self.work / side / "App" / name).write_bytes(data)
        (self.work / "layout.txt").write_text("App = Core\n")
        return files

    def test_random_bytes_go_as_they_are_and_the_magic_compressed(self):
        for size, memory in ((50000, "2G"), (3 << 20, "16M")):
            with self.subTest(size=size):
                shutil.rmtree(self.work, ignore_errors=True)
                files = self.trees(size, size)
                update = self.work / "update"
                result = skpack("build", "--old", self.work / "old", "--new", self.work / "new",
                                "--layout", self.work / "layout.txt", "-o", update,
                                "--memory", memory)
                self.assertEqual(result.returncode, 0, result.stderr)
                store_size = (update / "store.bin").stat().st_size
                self.assertIn("store.bin %d bytes" % store_size, result.stdout)
                listing = parsed(skpack("inspect", "--json", update))
                self.assertEqual(listing["problems"], [])
                rows = {row["destination"]: row for row in listing["entries"]}
                self.assertEqual({name: row["action"] for name, row in rows.items()},
                                 {"Noise.bin": "replace", "Edited.bin": "patch",
                                  "Magic.bin": "replace", "Text.txt": "replace",
                                  "Small.bin": "replace"})
                unpacked = self.work / "unpacked"
                unpacked.mkdir()
                self.assertEqual(skpack("store", "unpack", update / "store.bin", unpacked).returncode, 0)
                record = {name: (unpacked / row["packed"]).read_bytes() for name, row in rows.items()}
                self.assertEqual(sum(4 + len(data) for data in record.values()), store_size)
                new = {name: after for name, (_, after) in files.items()}
                # As they are: the record is the file, or the patch itself.
                self.assertTrue(record["Noise.bin"] == new["Noise.bin"])
                self.assertEqual(rows["Noise.bin"]["packed_size"], size)
                self.assertFalse(record["Edited.bin"].startswith(SZDD_MAGIC))
                rebuilt = self.work / "rebuilt"
                result = skpack("patch", self.work / "old/App/Edited.bin", unpacked / rows["Edited.bin"]["packed"], rebuilt)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(rebuilt.read_bytes() == new["Edited.bin"])
                self.assertEqual(rows["Edited.bin"]["expanded_size"], len(record["Edited.bin"]))
                # Compressed: the magic and a small file although SZDD makes
                # them larger, and what SZDD shrinks.
                for name in ("Magic.bin", "Small.bin", "Text.txt"):
                    self.assertTrue(record[name].startswith(SZDD_MAGIC), name)
                    expanded = self.work / "expanded"
                    self.assertEqual(skpack("expand", unpacked / rows[name]["packed"], expanded).returncode, 0)
                    self.assertTrue(expanded.read_bytes() == new[name], name)
                    self.assertEqual(rows[name]["expanded_size"], len(new[name]))
                self.assertGreater(len(record["Magic.bin"]), len(new["Magic.bin"]))
                self.assertGreater(len(record["Small.bin"]), len(new["Small.bin"]))
                self.assertLess(len(record["Text.txt"]), len(new["Text.txt"]))
                result = skpack("verify", "--install", self.work / "old/App", update)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_compress_smallest_writes_what_the_store_would(self):
        rng = random.Random(3)
        cases = [  # input, stored as it is
            (rng.randbytes(5000), True),
            (b"", True),
            (SZDD_MAGIC + rng.randbytes(5000), False),
            (b"brush stroke " * 400, False),
        ]
        for data, as_is in cases:
            with self.subTest(data=data[:12], as_is=as_is):
                (self.work / "in").write_bytes(data)
                result = skpack("compress", "--smallest", self.work / "in", self.work / "out")
                self.assertEqual(result.returncode, 0, result.stderr)
                out = (self.work / "out").read_bytes()
                self.assertEqual(out == data, as_is)
                self.assertEqual(out.startswith(SZDD_MAGIC), not as_is)
                self.assertEqual(skpack("expand", self.work / "out", self.work / "back").returncode, 0)
                self.assertTrue((self.work / "back").read_bytes() == data)

    def test_expand_copies_what_the_updater_copies(self):
        text = b"brush stroke"
        cases = [  # packed file, what expand writes, a word on stderr
            (text, text, False),
            (szdd_header(len(text), mode=b"B") + szdd_payload(list(text)), None, True),
            (szdd_header(len(text)) + szdd_payload(list(text)), text, False),
        ]
        for packed, expanded, warned in cases:
            with self.subTest(packed=packed[:9]):
                (self.work / "in").write_bytes(packed)
                result = skpack("expand", self.work / "in", self.work / "out")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual((self.work / "out").read_bytes(), expanded or packed)
                self.assertEqual("not 'A': copied as it is" in result.stderr, warned, result.stderr)


def parsed(result):
    """The one JSON object a --json command printed, and nothing else."""
    return json.loads(result.stdout)


class MachineReadable(TreeFixture):
    """--json: one object a CI step parses, telling what the text tells."""

    def test_inspect_json_lists_entries_notes_and_problems(self):
        update = self.build()
        good = skpack("inspect", "--json", update)
        self.assertEqual(good.returncode, 0, good.stdout)
        listing = parsed(good)
        self.assertEqual((listing["command"], listing["kind"], listing["update"]),
                         ("inspect", "folder", str(update)))
        self.assertEqual({row["destination"]: row["action"] for row in listing["entries"]},
                         {"Core.dll": "patch", "Gone.dll": "delete", "Readme.txt": "replace",
                          "Deep\\Nested.skt": "replace", "New Tool.skt": "replace"})
        self.assertEqual(listing["total_files"], len(listing["entries"]))
        self.assertEqual(listing["builds"], ["0x00000142"])
        self.assertIn("version=700", listing["descriptor"])
        self.assertEqual(listing["problems"], [])
        patch = next(row for row in listing["entries"] if row["action"] == "patch")
        core = (self.work / "new/App/Core.dll").read_bytes()
        self.assertEqual(patch["makes_sum"], skpack("sum", self.work / "new/App/Core.dll").stdout.strip())
        self.assertLess(patch["packed_size"], len(core))
        delete = next(row for row in listing["entries"] if row["action"] == "delete")
        self.assertEqual((delete["packed"], delete["packed_size"]), (None, None))
        # A damaged update: the problems, and the exit code, are the text's.
        text = (update / "filelist.ini").read_bytes().replace(b"TotalFiles=5", b"TotalFiles=6")
        (update / "filelist.ini").write_bytes(text)
        bad = skpack("inspect", "--json", update)
        self.assertEqual(bad.returncode, 1)
        problems = parsed(bad)["problems"]
        self.assertEqual(len(problems), 1)
        self.assertIn("TotalFiles is 6", problems[0])

    def test_inspect_json_of_a_store_alone(self):
        path = self.work / "store.bin"
        path.write_bytes(store(b"first", b"second"))
        listing = skpack("inspect", "--json", path)
        self.assertEqual(listing.returncode, 0, listing.stdout)
        self.assertEqual(parsed(listing)["kind"], "store")
        self.assertEqual(len(parsed(listing)["records"]), 2)

    def test_verify_json_names_each_failing_entry(self):
        update = self.build()
        good = skpack("verify", "--json", "--install", self.work / "old/App", update)
        self.assertEqual(good.returncode, 0, good.stdout)
        answer = parsed(good)
        self.assertEqual((answer["applies"], answer["build_accepted"], answer["failing"]),
                         (True, True, []))
        (self.work / "old/App/Core.dll").write_bytes(b"x" * 60000)
        shutil.rmtree(self.work / "old/App/Sketra Tools")
        bad = skpack("verify", "--json", "--install", self.work / "old/App", update)
        self.assertEqual(bad.returncode, 1)
        answer = parsed(bad)
        self.assertFalse(answer["applies"])
        self.assertEqual({row["destination"]: row["why"] for row in answer["failing"]},
                         {"Core.dll": "the patched file's checksum differs (the installed file is "
                                      "another version)",
                          "New Tool.skt": "its folder does not exist",
                          "Deep\\Nested.skt": "its folder does not exist"})

    def test_build_and_sum_json(self):
        result = skpack("build", "--json", "--old", self.work / "old", "--new", self.work / "new",
                        "--layout", self.work / "layout.txt", "-o", self.work / "update")
        self.assertEqual(result.returncode, 0, result.stderr)
        answer = parsed(result)
        self.assertEqual((answer["written"], answer["entries"], answer["actions"]),
                         (True, 5, {"patch": 1, "replace": 3, "delete": 1}))
        self.assertEqual(answer["store_bytes"], (self.work / "update/store.bin").stat().st_size)
        self.assertEqual([(check["tree"], check["applies"]) for check in answer["checks"]],
                         [(str(self.work / "old"), True)])
        exe = self.work / "old/App/Sketra9.exe"
        summed = skpack("sum", "--json", exe)
        self.assertEqual(summed.returncode, 0)
        self.assertEqual(parsed(summed), {"command": "sum", "file": str(exe), "sum": "0x00000142",
                                          "bytes": 3})
        self.assertEqual(answer["builds"], [parsed(summed)["sum"]])


class BuildChecks(TreeFixture):
    """Build checks the update against each old tree before it lets it stand."""

    def refused(self, out, *extra):
        return skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                      self.work / "layout.txt", "-o", self.work / out, *extra)

    def test_an_update_that_would_fail_is_refused_and_removed(self):
        # Files of a section whose own folder no old tree has: the updater makes
        # the folders a name adds inside its section's folder, not that folder.
        shutil.rmtree(self.work / "old/App/Sketra Tools")
        earlier = self.build("update", "--unchecked")  # a finished update, then made again
        self.assertTrue((earlier / "store.bin").exists())
        result = self.refused("update")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("would fail on the old tree %s" % (self.work / "old"), result.stderr)
        self.assertIn("(Tools, replace New Tool.skt): its folder does not exist", result.stderr)
        self.assertIn("--unchecked", result.stderr)
        left = sorted(path.name for path in (self.work / "update").iterdir())
        for part in ("descriptor.ini", "filelist.ini", "store.bin", "builds.txt"):
            self.assertNotIn(part, left)
        # The override writes it, and says what fails all the same.
        kept = self.refused("kept", "--unchecked")
        self.assertEqual(kept.returncode, 0, kept.stderr)
        self.assertIn("New Tool.skt", kept.stderr)
        self.assertTrue((self.work / "kept/store.bin").exists())

    def test_every_old_tree_is_checked(self):
        # A second tree that lacks the Tools folder: its entries there fail on
        # it alone.
        second = self.work / "second"
        shutil.copytree(self.work / "old", second)
        shutil.rmtree(second / "App/Sketra Tools")
        result = self.refused("update", "--json", "--old", second)
        self.assertEqual(result.returncode, 1, result.stdout)
        answer = parsed(result)
        self.assertFalse(answer["written"])
        self.assertEqual([check["applies"] for check in answer["checks"]], [True, False])
        self.assertEqual(sorted(row["destination"] for row in answer["checks"][1]["failing"]),
                         ["Deep\\Nested.skt", "New Tool.skt"])

    def test_an_empty_waiting_text_is_refused(self):
        template = self.work / "filelist-template.ini"
        template.write_text("[General]\nMessage=\n")
        # An empty --message is a mistake on the command line; an empty one in
        # the template, a problem of the release's files.
        for extra, code in ((["--message", ""], 2), (["--message", "  "], 2),
                            (["--filelist-template", template], 1)):
            with self.subTest(extra=extra):
                result = self.refused("update", *extra)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn("leaves the updater's waiting window blank", result.stderr)
                self.assertFalse((self.work / "update/filelist.ini").exists())
        # Without any the key is left out, so the updater shows its own text.
        update = self.build()
        self.assertNotIn("Message", (update / "filelist.ini").read_text())


class FieldSafety(TreeFixture):
    """What would break every installation, or bloat or damage what ships, is
    refused before anything is written; the update folder is written as one."""

    def build_into(self, out, *extra):
        return skpack("build", "--old", self.work / "old", "--new", self.work / "new",
                      "--layout", self.work / "layout.txt", "-o", out, *extra)

    def test_what_would_break_the_field_is_refused_with_every_reason(self):
        new = self.work / "new"

        def empty_tree():
            shutil.rmtree(new)
            new.mkdir()

        def most_deleted():
            for name in ("App/Core.dll", "App/Readme.txt", "App/Sketra Tools/Deep/Nested.skt",
                         "App/Sketra Tools/New Tool.skt"):
                (new / name).unlink()

        def folder_becomes_file():
            shutil.rmtree(new / "App/Sketra Tools/Deep")
            (new / "App/Sketra Tools/Deep").write_bytes(b"now a file")

        def file_becomes_folder():
            (new / "App/Readme.txt").unlink()
            (new / "App/Readme.txt").mkdir()
            (new / "App/Readme.txt/Inside.txt").write_bytes(b"x")

        cases = [
            ("an empty new tree", empty_tree, ["holds no file"]),
            ("the main executable deleted", lambda: (new / "App/Sketra9.exe").unlink(),
             ["delete App/Sketra9.exe, the main executable"]),
            ("most of the installation deleted", most_deleted,
             ["would delete 4 of the 6 files of %s (more than half)" % (self.work / "old")]),
            ("a section's folder missing", lambda: shutil.rmtree(new / "Templates"),
             ["lacks the folder Templates (Template) that %s has" % (self.work / "old")]),
            ("a folder that becomes a file", folder_becomes_file,
             ["App/Sketra Tools/Deep is a folder in %s" % (self.work / "old")]),
            ("a file that becomes a folder", file_becomes_folder,
             ["App/Readme.txt is a file in %s and a folder in" % (self.work / "old")]),
            ("every reason at once",
             lambda: (folder_becomes_file(), shutil.rmtree(new / "Templates"),
                      (new / "App/a|b.txt").write_bytes(b"r")),
             ["for 3 reasons:", "Deep is a folder", "lacks the folder Templates",
              "\"a|b.txt\" cannot be a destination name"]),
        ]
        pristine = self.work / "pristine"
        shutil.copytree(new, pristine)
        for name, damage, reasons in cases:
            with self.subTest(name):
                shutil.rmtree(new)
                shutil.copytree(pristine, new)
                damage()
                out = self.work / ("out-" + name.replace(" ", "-").replace("'", ""))
                result = self.build_into(out)
                self.assertEqual(result.returncode, 1, result.stderr)
                for reason in reasons:
                    self.assertIn(reason, result.stderr)
                self.assertFalse(out.exists(), "written: %s" % out)
                self.assertEqual([p.name for p in self.work.iterdir() if ".partial-" in p.name],
                                 [])
        # Deleting most of a tree knowingly.
        shutil.rmtree(new)
        shutil.copytree(pristine, new)
        most_deleted()
        allowed = self.build_into(self.work / "allowed", "--allow-deletes")
        self.assertEqual(allowed.returncode, 0, allowed.stderr)

    def test_an_update_folder_inside_a_tree_or_holding_other_files_is_a_mistake(self):
        for out in (self.work / "new/App/update", self.work / "old/update"):
            with self.subTest(out=out):
                result = self.build_into(out)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("lies inside the", result.stderr)
                self.assertFalse(out.exists())
        busy = self.work / "busy"
        busy.mkdir()
        (busy / "notes.txt").write_text("mine")
        result = self.build_into(busy)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("holds notes.txt, which is no part of an update", result.stderr)
        self.assertEqual(sorted(p.name for p in busy.iterdir()), ["notes.txt"])

    def test_two_builds_into_one_folder_leave_one_whole_update(self):
        # Rounds of two builds of different updates at once, into a folder
        # that is new and into one that holds an update already: each round
        # ends with one of the two, whole, and nothing half-made beside it.
        out = self.work / "shared"
        for round_number in range(4):
            with self.subTest(round=round_number):
                builds = [subprocess.Popen(
                    [SKPACK, "build", "--old", self.work / "old", "--new", self.work / "new",
                     "--layout", self.work / "layout.txt", "-o", out, "--build", version,
                     "--jobs", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    for version in ("801", "802")]
                for build in builds:
                    _, errors = build.communicate(timeout=120)
                    self.assertEqual(build.returncode, 0, errors.decode(errors="replace"))
                descriptor = (out / "descriptor.ini").read_text()
                self.assertTrue("version=801" in descriptor or "version=802" in descriptor,
                                descriptor)
                inspected = skpack("inspect", out)
                self.assertEqual(inspected.returncode, 0, inspected.stdout + inspected.stderr)
                verified = skpack("verify", "--install", self.work / "old/App", out)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertEqual(sorted(p.name for p in out.iterdir()),
                                 ["builds.txt", "descriptor.ini", "filelist.ini", "store.bin"])
                self.assertEqual(sorted(p.name for p in self.work.iterdir()
                                        if p.name.startswith("shared.")), [])

    @unittest.skipIf(os.geteuid() == 0, "root reads every folder")
    def test_an_unreadable_folder_is_named(self):
        locked = self.work / "new/App/Sketra Tools/Deep"
        locked.chmod(0)
        try:
            result = self.build_into(self.work / "update")
        finally:
            locked.chmod(0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot read the folder %s" % locked, result.stderr)

    def test_small_mistakes_are_told_plainly(self):
        folder = skpack("sum", self.work / "old")
        self.assertEqual(folder.returncode, 1)
        self.assertIn("is a folder, not a file", folder.stderr)
        version = skpack("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^skpack \d+\.\d+\.\d+ \(commit \S+\)\n$")


class CommandLines(unittest.TestCase):
    def test_every_mistake_is_told_in_one_wording(self):
        for command, arguments, what in MISTAKES:
            with self.subTest(command=command, arguments=arguments):
                result = skpack(command, *arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, "skpack %s: %s (see 'skpack %s --help')\n" %
                                 (command, what, command))
                self.assertEqual(result.stdout, "")

    def test_help_wins_over_any_mistake(self):
        for command in sorted({command for command, _, _ in MISTAKES}):
            for arguments in (["--help"], ["-h"], ["--no-such-option", "--help"]):
                with self.subTest(command=command, arguments=arguments):
                    result = skpack(command, *arguments)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertTrue(result.stdout.startswith("usage: skpack " + command), result.stdout)


if __name__ == "__main__":
    unittest.main()
