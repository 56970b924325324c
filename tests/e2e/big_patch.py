#!/usr/bin/env python3
"""A content file larger than the updater may hold in memory, patched by the
updater as a process: the host updater under an address-space limit, or
SkUpdate.exe under Wine (a 32-bit process: a file over 2 GB cannot be held
whole there, whatever the limit).

The old file is made at run time: blocks of 1 MB, each a random megabyte
stamped with its number. The patch, written here in the patch format, copies
the blocks in order or shuffled; every 97th block gets a literal and a run from
elsewhere. The update (one patch entry, made by hand as the hostile updates
are) is embedded into the stub and run silently. The run must record
"CurStat=3" and leave exactly the new file, within --max-resident-mb when
given. Prints the run's time and its peak resident memory (of the updater's
process, Wine's included); nonzero on failure. Under Wine the updater runs as a
standard user runs it, under answer_boxes.exe with the limited token; Wine
starts it detached from answer_boxes.exe, so its memory and processor time are
read from /proc while it runs.

With --replace-mb, the update also replaces a file whose expansion is larger
than the address-space limit: a packed file of literals, then matches 4095
bytes back (its expansion repeats the literals), expanded by the updater's
expand service a piece at a time.

Also the benchmark's driver (bench/big_patch_bench.sh): --stub may be any
build's stub, and --work keeps the old file for the next run of its size.
"""
import argparse
import hashlib
import os
import pathlib
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "support"))
sys.path.insert(0, str(HERE.parent / "reliability"))
from common import INSTALL, WORK, environment, sample_machine, status  # noqa: E402
from machine import host_path, install, install_files, registry_text  # noqa: E402
from packed_bytes import literal_szdd, store, szdd_header, szdd_payload  # noqa: E402

MB = 1 << 20
TARGET = INSTALL + "\\Brushes.skc"
REPLACED = INSTALL + "\\Textures.skc"
PERIOD = 4095  # the replaced file's bytes repeat with this period
EDIT_EVERY = 97
RUN = 100  # old bytes a run of an edited block takes from elsewhere


def signed_sum(data):
    return sum(data) - 256 * sum(1 for byte in data if byte >= 128)


def block_header(number):
    return struct.pack("<QQ", number, number ^ 0xFFFFFFFFFFFFFFFF)


class OldFile:
    """The old file: block i is the base megabyte with i stamped on its first
    16 bytes, so a block copied from the wrong place shows."""

    def __init__(self, size_mb, seed):
        self.blocks = size_mb
        self.base = random.Random(seed).randbytes(MB)
        self.base_sum = signed_sum(self.base[16:])

    def block(self, number):
        return block_header(number) + self.base[16:]

    def write(self, path):
        with open(path, "wb") as out:
            for number in range(self.blocks):
                out.write(self.block(number))


def make_patch(old, order):
    """The patch body and the new file's sha1, size and byte sum (the new file
    is never held whole either)."""
    body = bytearray()
    digest, size, total = hashlib.sha1(), 0, 0
    for position, number in enumerate(order):
        start = number * MB
        literal = b""
        cursor = start
        if position % EDIT_EVERY == 0:
            literal = b"edited block %d " % position
            cursor = ((number * 7919) % old.blocks) * MB + 1000
        body += b"\x00" + struct.pack("<IIII", start, MB, len(literal), cursor) + literal
        pieces = [old.block(number), literal]
        sums = [signed_sum(block_header(number)) + old.base_sum, signed_sum(literal)]
        if literal:
            body += bytes([0x80 | RUN]) + b"#"
            taken = old.block(cursor // MB)[cursor % MB:cursor % MB + RUN] + b"#"
            pieces.append(taken)
            sums.append(signed_sum(taken))
        for piece in pieces:
            digest.update(piece)
            size += len(piece)
        total += sum(sums)
    return bytes(body) + struct.pack("<I", total & 0xFFFFFFFF), digest.hexdigest(), size


def replaced_file(size_mb):
    """The packed replaced file, and the sha1 and size of its expansion."""
    literals = random.Random(3).randbytes(PERIOD)
    # One item a match 18 bytes long reading 4095 bytes back; the output offset
    # o's write position is 4080 + o, so the match names ring position 4081 + o.
    def match(offset):
        position = (4081 + offset) & 4095
        return bytes([position & 0xFF, (position >> 4 & 0xF0) | 15])
    head = szdd_payload(list(literals) + [((4081 + PERIOD) & 4095, 18)])
    offset = PERIOD + 18
    cycle = bytearray()  # 2048 matches bring the write position back round
    for group in range(256):
        cycle += b"\x00" + b"".join(match(offset + 18 * (8 * group + k)) for k in range(8))
    repeats = max(1, (size_mb * MB - offset) // (2048 * 18))
    size = offset + repeats * 2048 * 18
    packed = szdd_header(size) + head + bytes(cycle) * repeats
    digest = hashlib.sha1()
    chunk = literals * 256
    for start in range(0, size, len(chunk)):
        digest.update(chunk[:size - start])
    return packed, digest.hexdigest(), size


def file_digest(path):
    digest = hashlib.sha1()
    with open(path, "rb") as data:
        while True:
            piece = data.read(8 * MB)
            if not piece:
                return digest.hexdigest()
            digest.update(piece)


def make_update(args, folder, patch, replaced=None):
    update = folder / "update"
    shutil.rmtree(update, ignore_errors=True)
    update.mkdir()
    (update / "descriptor.ini").write_bytes(b"[Build]\r\nversion=689\r\n")
    entries = b"File1Flag=1\r\nFile1Dest=Brushes.skc\r\nFile1CAB=temp2.cab\r\n"
    records = [literal_szdd(patch)]
    if replaced:
        entries += b"File2Flag=4\r\nFile2Dest=Textures.skc\r\nFile2CAB=temp3.cab\r\n"
        records.append(replaced)
    (update / "filelist.ini").write_bytes(
        b"[Core]\r\nNumFiles=%d\r\n%s[General]\r\nTotalFiles=%d\r\n"
        % (len(records), entries, len(records)))
    (update / "store.bin").write_bytes(store(*records))
    sample_exe = HERE.parent.parent / "resources/sample/old/Sketra 9/Sketra9.exe"
    build = subprocess.run([args.skpack, "sum", str(sample_exe)], check=True,
                           capture_output=True).stdout.strip()
    (update / "builds.txt").write_bytes(build + b"\r\n")
    updater = folder / ("SkUpdate.exe" if args.wine else "skupdate")
    subprocess.run([args.skpack, "embed", "--stub", args.stub, "--update", str(update), "-o",
                    str(updater)], check=True, stdout=subprocess.DEVNULL)
    return updater


def process_sample(pid):
    """(peak resident MB, processor seconds) of a running process, or None."""
    try:
        status = pathlib.Path("/proc/%d/status" % pid).read_text()
        fields = pathlib.Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None
    peak = [line.split()[1] for line in status.splitlines() if line.startswith("VmHWM:")]
    if not peak:  # a process that has ended and not been reaped yet
        return None
    ticks = os.sysconf("SC_CLK_TCK")
    return int(peak[0]) / 1024.0, (int(fields[11]) + int(fields[12])) / ticks


def run_measured(command, env, limit_mb, timeout, detached=None):
    """Runs command; its exit code, seconds (wall clock, and of the processor:
    user and system), peak resident MB (the largest of its process tree) and
    its error output. detached: a function giving the process ids of a
    process the command starts outside its tree (the updater under Wine),
    sampled every 20 ms while it runs; None when no sample was taken of one."""
    def limit():
        if limit_mb:
            resource.setrlimit(resource.RLIMIT_AS, (limit_mb * MB, limit_mb * MB))
    started = time.monotonic()
    process = subprocess.Popen(["timeout", "-k", "5", str(timeout)] + command, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=limit)
    samples = {}
    while True:
        pid, code, usage = os.wait4(process.pid, os.WNOHANG if detached else 0)
        if pid:
            break
        for other in detached():
            samples[other] = process_sample(other) or samples.get(other)
        time.sleep(0.02)
    process.returncode = os.waitstatus_to_exitcode(code)
    seconds = time.monotonic() - started
    taken = [sample for sample in samples.values() if sample]
    if detached and not taken:
        return process.returncode, seconds, None, None, process.stderr.read()
    peak = max([usage.ru_maxrss / 1024.0] + [mb for mb, _ in taken])
    cpu = usage.ru_utime + usage.ru_stime + sum(cpu for _, cpu in taken)
    return process.returncode, seconds, cpu, peak, process.stderr.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", required=True, help="skupdate_stub, or SkUpdate.exe with --wine")
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--fake-sketra", help="the Windows program that stands for Sketra9.exe")
    parser.add_argument("--answer-boxes", help="with --wine: answer_boxes.exe, which runs the "
                        "updater with the limited token")
    parser.add_argument("--size-mb", type=int, default=2200)
    parser.add_argument("--order", choices=("in-order", "random"), default="random")
    parser.add_argument("--limit-mb", type=int, default=0,
                        help="the host updater's address space (not with --wine)")
    parser.add_argument("--max-resident-mb", type=int, default=0,
                        help="fail when the run's peak resident memory is more")
    parser.add_argument("--replace-mb", type=int, default=0,
                        help="also replace a file expanding to about this many MB")
    parser.add_argument("--timeout", type=int, default=300)
    parser.add_argument("--work", help="a folder to work in (kept; the old file is reused)")
    args = parser.parse_args()
    # A time-out's TERM ends the run through the clean-up below: the files are big.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if args.size_mb > 4095:
        parser.error("the formats hold sizes below 4 GB")
    if args.wine and not (args.fake_sketra and args.answer_boxes):
        parser.error("--wine needs --fake-sketra and --answer-boxes")

    folder = pathlib.Path(args.work or tempfile.mkdtemp(prefix="skupdate-big-"))
    folder.mkdir(parents=True, exist_ok=True)
    wine = None
    try:
        old = OldFile(args.size_mb, seed=1)
        order = list(range(old.blocks))
        if args.order == "random":
            random.Random(2).shuffle(order)
        patch, want, want_size = make_patch(old, order)
        replaced = replaced_file(args.replace_mb) if args.replace_mb else None
        updater = make_update(args, folder, patch, replaced and replaced[0])
        machine = sample_machine()
        if args.wine:
            from wine_machine import WinePrefix, windows_path
            shutil.rmtree(folder / "wine", ignore_errors=True)
            wine = WinePrefix(folder / "wine")
            prefix = wine.prefix
            program = pathlib.Path(args.fake_sketra).read_bytes()
            install_files(prefix, machine["files"], program)
            (prefix / "drive_c/Temp").mkdir(exist_ok=True)
            wine.import_registry(registry_text(machine["registry"]))
            # answer_boxes.exe ends the updater on its time-out (exit status
            # 124) before the time-out of the whole command.
            command = ["wine", windows_path(args.answer_boxes), "--log",
                       windows_path(folder / "boxes.log"), "--timeout", str(args.timeout),
                       "--limited", "--", windows_path(updater), "-s"]
            env, detached = wine.env, lambda: wine.processes("SkUpdate.exe")
        else:
            prefix = folder / "prefix"
            shutil.rmtree(prefix, ignore_errors=True)
            prefix.mkdir()
            install(prefix, machine)
            command, env, detached = [str(updater), "-s"], environment(prefix), None
        target = host_path(prefix, TARGET)
        kept = folder / ("old-%d.skc" % args.size_mb)
        if not kept.exists():
            old.write(kept)
        shutil.copyfile(kept, target) if args.wine or not args.work else os.link(kept, target)
        code, seconds, cpu, peak, stderr = run_measured(command, env, args.limit_mb,
                                                        args.timeout + (30 if args.wine else 0),
                                                        detached)
        problems = []
        if code != 0:
            problems.append("exit code %d: %s" % (code, stderr[-400:]))
        if peak is None:
            problems.append("the updater's process was never seen: nothing measured")
            cpu = peak = 0.0
        if status(prefix) != "CurStat=3":
            problems.append("recorded %r, not 'CurStat=3'" % status(prefix))
        if args.max_resident_mb and peak > args.max_resident_mb:
            problems.append("peak resident %.0f MB, more than %d MB" % (peak, args.max_resident_mb))
        if target.stat().st_size != want_size or file_digest(target) != want:
            problems.append("the patched file is not the new one (%d bytes, %d wanted)"
                            % (target.stat().st_size, want_size))
        if replaced:
            path = host_path(prefix, REPLACED)
            if not path.exists() or path.stat().st_size != replaced[2] or \
                    file_digest(path) != replaced[1]:
                problems.append("the replaced file is not its expansion (%d bytes wanted)"
                                % replaced[2])
        print("%s %d MB old file, %s blocks, %s: %.1f s (processor %.2f s), peak resident %.0f MB"
              % ("FAIL" if problems else "PASS", args.size_mb, args.order,
                 "Wine" if args.wine else
                 "host, address space %s" % ("%d MB" % args.limit_mb if args.limit_mb else "unlimited"), seconds, cpu, peak)
              + (", a %d MB file replaced" % (replaced[2] // MB) if replaced else ""))
        for problem in problems:
            print("  " + problem)
        return 1 if problems else 0
    finally:
        if wine:
            wine.close(remove=False)
        if not args.work:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            shutil.rmtree(folder / "wine", ignore_errors=True)
            shutil.rmtree(folder / "prefix", ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
