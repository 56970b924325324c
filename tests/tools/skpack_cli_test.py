#!/usr/bin/env python3
"""skpack's update commands end to end: build from two trees, inspect, verify,
and embed into a Windows updater (when the win32 tree has been built)."""
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SKPACK = os.environ.get("SKPACK", str(ROOT / "build/host/bin/skpack"))
WINDOWS_UPDATER = ROOT / "build/win32/bin/SkUpdate.exe"


def skpack(*args):
    return subprocess.run([SKPACK] + [str(a) for a in args], capture_output=True, text=True,
                          errors="replace")


class Trees(unittest.TestCase):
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
        store = (update / "store.bin").read_bytes()
        (update / "store.bin").write_bytes(store[:len(store) - 3])  # the last record cut short
        listing = skpack("inspect", update)
        self.assertEqual(listing.returncode, 1)
        for expected in ("TotalFiles is 6", "unsafe destination", "has no flag",
                         "the packed-file store is damaged", "which is not in the store"):
            self.assertIn(expected, listing.stdout)

    def test_build_refuses_files_outside_the_layout(self):
        (self.work / "new/Stray.txt").write_bytes(b"x")
        result = skpack("build", "--old", self.work / "old", "--new", self.work / "new", "--layout",
                        self.work / "layout.txt", "-o", self.work / "update")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Stray.txt lies in no folder of the layout", result.stderr)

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


if __name__ == "__main__":
    unittest.main()
