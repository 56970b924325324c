#!/usr/bin/env python3
"""Reliability suites for the host updater: no data lost under faults, kills
and hostile input.

  faults   every file operation of a full sample update (backup on) fails once,
           one run per operation: files stay old or new, nothing stray is left,
           only the messages the failing operation may bring appear, the updater
           exits normally (faults.py).
  kills    a realistic update is killed (SIGKILL) after every k-th file
           operation and at random times, its rerun sometimes too, with backup
           and without: every file stays old or new, and the next run finishes
           the update exactly as an uninterrupted one (kills.py).
  converge entries that fail while the run goes on (a file held by another
           process, a full disk) are applied by the next run; brief locks are
           waited out (converge.py).
  undo     "-undo" puts back what the kill suite's update changed, from its
           backup, byte for byte, also after kills (undo.py).
  hostile  damaged and malicious updates: no crash, nothing written outside the
           installation, the work folder and the backup folder (hostile.py).
  chains   one update for two builds, a file patched from one build's version
           into the other's and then to the new: uninterrupted, killed at each
           operation of that work, failed and put back, undone: each build ends
           new, or at its own bytes (chains.py).
  claims   the journal is a claim checked against the files: a rerun, another
           update and an undo act on what the files hold (claims.py).
  trust    the copy with administrator rights trusts nothing a standard user
           can change: swapped work files, links, a planted journal (trust.py).
  powerloss at chosen points of the kill suite's update, the states a power
           loss could leave (only flushed data kept, unflushed files cut short
           or emptied) are each run again: every file old or new, the update
           finished, whole originals in the backup, no "Temp" file (powerloss.py).

What the suites share is common.py. Each suite prints its failures and a
closing line "N passed, M failed".
"""
import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "support"))

from chains import suite_chains  # noqa: E402
from claims import suite_claims  # noqa: E402
from converge import suite_converge  # noqa: E402
from faults import suite_faults  # noqa: E402
from hostile import suite_hostile  # noqa: E402
from kills import suite_kills  # noqa: E402
from powerloss import suite_powerloss  # noqa: E402
from trust import suite_trust  # noqa: E402
from undo import suite_undo  # noqa: E402

SUITES = {"faults": suite_faults, "kills": suite_kills, "converge": suite_converge,
          "undo": suite_undo, "hostile": suite_hostile, "claims": suite_claims,
          "trust": suite_trust, "powerloss": suite_powerloss, "chains": suite_chains}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("suite", choices=list(SUITES))
    parser.add_argument("--updater", required=True)
    parser.add_argument("--skpack")
    parser.add_argument("--stub")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--kill-points", type=int, default=100)
    parser.add_argument("--timed-kills", type=int, default=15)
    parser.add_argument("--fault-stride", type=int, default=1,
                        help="faults: fail one operation in N of each kind in each phase")
    parser.add_argument("--power-points", type=int, default=28,
                        help="points of a first run per answer mode at which the power-loss "
                             "states are built (fewer under the sanitizers)")
    args = parser.parse_args()
    return SUITES[args.suite](args)


if __name__ == "__main__":
    sys.exit(main())
