#!/usr/bin/env python3
"""The signed release of docs/vendor-guide.md ("A signed release") as a vendor runs it,
then the signed updater under Wine. Each command is printed with its output,
as in a terminal:

  openssl      a self-signed code-signing certificate and its key (the test
               stand-in for the vendor's certificate)
  skpack       build of the sample's trees (their Sketra9.exe the Windows
               stand-in, as the scenarios make it), embed into SkUpdate.exe
  osslsigncode sign the updater, then verify it against the test certificate
  skpack       inspect: a certificate table at the end of the file, not verified, the
               signer it names
  the wrong order: a signed stub given to skpack embed gives an unsigned
               updater and a note to sign it after embedding

Then under Wine the signed updater applies the update silently (-s) to an
installation of the old trees, run as a standard user runs it (answer_boxes.exe
--limited: the limited token): the new trees and "CurStat=3" alone.

What this cannot show: whether Windows trusts the signature. Wine does not
check Authenticode when it starts a program, and osslsigncode verify checks
the chain against the certificate it is given, not against Windows' trusted
roots, its revocation lists or SmartScreen's reputation of the signer.

usage: signed_release.py --stub SkUpdate.exe --skpack skpack --fake-sketra EXE
       --answer-boxes EXE [--transcript FILE]
Prints "N passed, M failed"; exit status 1 when any failed.
"""
import argparse
import re
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "reliability"))
sys.path.insert(0, str(HERE))
from kill_rerun import finished_problems, reset_installation  # noqa: E402
from machine import ROOT, for_windows, registry_text  # noqa: E402
from wine_machine import WinePrefix, windows_path  # noqa: E402


class Transcript:
    def __init__(self, folder, skpack, stub):
        self.folder, self.lines, self.failures, self.passed = folder, [], [], 0
        self.names = {str(skpack): "skpack", str(stub): "SkUpdate.exe"}

    def say(self, text):
        print(text)
        self.lines.append(text)

    def run(self, command, expect_status=0, grep=None):
        """Runs a command in the release folder; its output. grep: show only
        the lines matching this (as the walkthrough pipes it to grep -E)."""
        shown = [self.names.get(str(part), str(part)) for part in command]
        self.say("$ " + shlex.join(shown) + (" | grep -E %s" % shlex.quote(grep) if grep else ""))
        result = subprocess.run([str(part) for part in command], cwd=self.folder, timeout=120,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        for line in result.stdout.rstrip("\n").splitlines():
            # openssl's progress dots are left out
            if (not grep or re.search(grep, line)) and line.strip(".+*-\n"):
                self.say(line)
        if expect_status == "nonzero":
            self.expect(result.returncode != 0, "%s fails" % shown[0])
        else:
            self.expect(result.returncode == expect_status,
                        "%s exits %d (%d)" % (shown[0], expect_status, result.returncode))
        return result.stdout

    def expect(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failures.append(what)
            self.say("FAIL  " + what)


def sample_source(folder, program):
    """resources/sample with its Sketra9.exe scripts as Windows programs."""
    shutil.copytree(ROOT / "resources" / "sample", folder)
    for path in folder.rglob("*"):
        if path.is_file():
            path.write_bytes(for_windows(path.name, path.read_bytes(), program))
    return folder


def walkthrough(t, skpack, stub, source):
    t.run(["openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-days", "30",
           "-subj", "/CN=Sketra Test Vendor/O=Sketra Test", "-addext", "keyUsage=digitalSignature",
           "-addext", "extendedKeyUsage=codeSigning", "-keyout", "vendor-key.pem",
           "-out", "vendor-cert.pem"])
    t.run([skpack, "build", "--old", source / "old", "--new", source / "new",
           "--layout", source / "layout.txt", "--build", "689",
           "--descriptor-template", source / "descriptor.ini",
           "--filelist-template", source / "filelist-template.ini", "-o", "release"])
    t.run([skpack, "embed", "--stub", stub, "--update", "release", "-o", "SkUpdate-689.exe"])
    t.run(["osslsigncode", "sign", "-certs", "vendor-cert.pem", "-key", "vendor-key.pem",
           "-n", "Sketra 9 update 689", "-h", "sha256",
           "-in", "SkUpdate-689.exe", "-out", "SkUpdate-689-signed.exe"])
    verified = t.run(["osslsigncode", "verify", "-CAfile", "vendor-cert.pem",
                      "-in", "SkUpdate-689-signed.exe"])
    t.expect("Signature verification: ok" in verified and not re.search("invalid PE checksum|MISMATCH", verified),
             "osslsigncode verify: the signature is ok, and so is the checksum")
    listing = t.run([skpack, "inspect", "SkUpdate-689-signed.exe"], grep="^(Signature|Problem)")
    t.expect("Signature: a certificate table of " in listing and ", at the end of the file (Windows "
             "would check it; the signature was not verified: `osslsigncode verify` / `signtool "
             "verify /pa`); signer it names: CN=Sketra Test Vendor" in listing,
             "skpack inspect: a certificate table at the end, not verified, the signer it names")
    # The wrong order: sign the stub, then embed.
    t.run(["osslsigncode", "sign", "-certs", "vendor-cert.pem", "-key", "vendor-key.pem",
           "-h", "sha256", "-in", stub, "-out", "SkUpdate-stub-signed.exe"])
    said = t.run([skpack, "embed", "--stub", "SkUpdate-stub-signed.exe", "--update", "release",
                  "-o", "SkUpdate-689-wrong-order.exe"])
    t.expect("note: SkUpdate-stub-signed.exe is signed" in said and
             "sign SkUpdate-689-wrong-order.exe after this command" in said,
             "skpack embed of a signed stub says to sign after embedding")
    unsigned = t.run([skpack, "inspect", "SkUpdate-689-wrong-order.exe"],
                     grep="^(Signature|Problem)")
    t.expect("Signature: none (the updater is not signed)" in unsigned,
             "the updater embedded from a signed stub is unsigned")
    checked = t.run(["osslsigncode", "verify", "-CAfile", "vendor-cert.pem",
                     "-in", "SkUpdate-689-wrong-order.exe"], expect_status="nonzero")
    t.expect("No signature found" in checked and not re.search("invalid PE checksum|MISMATCH", checked),
             "osslsigncode finds no signature in it, and its checksum right")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stub", required=True, help="SkUpdate.exe")
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--fake-sketra", required=True)
    parser.add_argument("--answer-boxes", required=True)
    parser.add_argument("--transcript", help="also write the commands and their output here")
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-signed-"))
    wine = None
    skpack, stub = pathlib.Path(args.skpack).resolve(), pathlib.Path(args.stub).resolve()
    release = work / "release-folder"
    release.mkdir()
    t = Transcript(release, skpack, stub)
    try:
        program = pathlib.Path(args.fake_sketra).read_bytes()
        source = sample_source(work / "sample", program)
        walkthrough(t, skpack, stub, source)

        wine = WinePrefix(work / "wine")
        wine.import_registry(registry_text({
            "HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command":
                {"@": "\"C:\\Program Files\\Sketra 9\\Sketra9.exe\" \"%1\""},
            "HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template":
                {"Tpl_Dir": "C:\\Templates"}}))
        reset_installation(wine, source / "old")
        signed = release / "SkUpdate-689-signed.exe"
        t.say("$ wine SkUpdate-689-signed.exe -s   (Wine, as a standard user: the limited "
              "token; the old trees installed)")
        log = work / "boxes.log"
        code = wine.run(["wine", windows_path(args.answer_boxes), "--log", windows_path(log),
                         "--timeout", "90", "--limited", "--", windows_path(signed), "-s"],
                        timeout=120, name="signed")
        problems = finished_problems(wine, source / "new", code)
        for problem in problems:
            t.say("  " + problem)
        t.expect(not problems, "the signed updater applies the update under Wine (CurStat=3, "
                               "the new trees)")
        if not problems:
            t.say("the new trees are installed; SKUpdate.ini: CurStat=3")
    finally:
        if wine:
            wine.close()
        if args.transcript:
            pathlib.Path(args.transcript).write_text("\n".join(t.lines) + "\n")
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (t.passed, len(t.failures)))
    for failure in t.failures:
        print("FAILED: " + failure)
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
