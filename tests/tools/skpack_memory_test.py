#!/usr/bin/env python3
"""skpack diff and skpack build of a pair larger than a tenth of the address
space they are given: with --memory well under it they keep to it, and the
patch they make rebuilds the new file with 'skpack patch'.

The pair (48 MiB of random 1 MiB blocks, every 16th edited) is made at run
time. Held whole, its diff needs about 10 bytes per byte, far above the limit.
"""
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SKPACK = os.environ.get("SKPACK", str(ROOT / "build/host/bin/skpack"))
MEGABYTES = 48
LIMIT = 320 << 20  # address space of the limited process
MEMORY = "48M"


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def skpack(*args, limit=False):
    return subprocess.run([SKPACK] + [str(a) for a in args], capture_output=True, text=True,
                          errors="replace", preexec_fn=limited if limit else None)


class BoundedMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="skpack-memory-"))
        for side in ("old", "new"):
            (cls.work / side / "App").mkdir(parents=True)
        subprocess.run([sys.executable, str(ROOT / "tests/tools/make_block_pair.py"),
                        cls.work / "old/App/Content.dat", cls.work / "new/App/Content.dat",
                        str(MEGABYTES), "16"], check=True)
        cls.old = cls.work / "old/App/Content.dat"
        cls.new = cls.work / "new/App/Content.dat"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def assertRebuilds(self, patch):
        rebuilt = self.work / "rebuilt"
        result = skpack("patch", self.old, patch, rebuilt)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(rebuilt.read_bytes() == self.new.read_bytes(), "the rebuilt file differs")
        # Every 97th block's edit, not the whole file.
        self.assertLess(patch.stat().st_size, 64 * 1024)

    def test_diff_keeps_to_the_budget(self):
        patch = self.work / "patch"
        result = skpack("diff", "--memory", MEMORY, self.old, self.new, patch, limit=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRebuilds(patch)

    def test_build_keeps_to_the_budget(self):
        (self.work / "layout.txt").write_text("App = Core\n")
        out = self.work / "update"
        result = skpack("build", "--old", self.work / "old", "--new", self.work / "new",
                        "--layout", self.work / "layout.txt", "-o", out, "--memory", MEMORY,
                        "--jobs", "2", "--quiet", limit=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         ["descriptor.ini", "filelist.ini", "store.bin"])  # no work file left
        self.assertIn("File1Flag=1", (out / "filelist.ini").read_text())  # a patch
        unpacked = self.work / "unpacked"
        unpacked.mkdir()
        result = skpack("store", "unpack", out / "store.bin", unpacked)
        self.assertEqual(result.returncode, 0, result.stderr)
        [packed] = list(unpacked.iterdir())
        patch = self.work / "expanded"
        result = skpack("expand", packed, patch)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRebuilds(patch)

    def test_a_chain_keeps_to_the_budget(self):
        # A second old build whose copy is one byte off: a patch of it into the
        # first build's, then the first's patch to the new, both made within
        # the budget.
        older = self.work / "older/App/Content.dat"
        older.parent.mkdir(parents=True)
        data = bytearray(self.old.read_bytes())
        data[len(data) // 2] ^= 1
        older.write_bytes(bytes(data))
        (self.work / "layout.txt").write_text("App = Core\n")
        out = self.work / "chain"
        result = skpack("build", "--old", self.work / "old", "--old", self.work / "older",
                        "--new", self.work / "new", "--layout", self.work / "layout.txt", "-o", out,
                        "--memory", MEMORY, "--jobs", "2", "--quiet", limit=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         ["descriptor.ini", "filelist.ini", "store.bin"])  # no work file left
        filelist = (out / "filelist.ini").read_text()
        self.assertIn("File1Flag=1", filelist)
        self.assertIn("File2Flag=1", filelist)
        unpacked = self.work / "chain-unpacked"
        unpacked.mkdir()
        result = skpack("store", "unpack", out / "store.bin", unpacked)
        self.assertEqual(result.returncode, 0, result.stderr)
        step, final = sorted(unpacked.iterdir())
        for packed, source, made in ((step, older, self.old), (final, self.old, self.new)):
            patch, rebuilt = self.work / (packed.name + "_"), self.work / (packed.name + "-made")
            self.assertEqual(skpack("expand", packed, patch).returncode, 0)
            result = skpack("patch", source, patch, rebuilt)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(rebuilt.read_bytes() == made.read_bytes(), packed.name)
            self.assertLess(patch.stat().st_size, 64 * 1024)


if __name__ == "__main__":
    unittest.main()
