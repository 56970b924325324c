"""A Windows machine under Wine, for the Windows updater: a throwaway 32-bit
prefix (the same drive_c shape as the host backend's prefix, and a registry
imported from the same REGEDIT4 text). Shared by the scenario runner, the demo
and the screenshots. A 64-bit prefix (arch "win64") runs the updater under WoW64.

Headless by default: Wine's null graphics driver gives windows, dialogs, timers
and message boxes without any X server. With a display (under Xvfb) it uses
Wine's virtual desktop instead, for screenshots.

Every wine run has a time-out and writes to files, never to pipes: Wine's
services would inherit a pipe and hold it open. One wineserver is kept for the
prefix's life, so each run costs a fraction of a second; close() ends it.
"""
import os
import pathlib
import shutil
import subprocess
import time

from machine import ROOT, for_windows

# What a test's processes see of the Windows machine.
TEMP_FOLDER = "C:\\Temp"


def windows_path(path):
    """The name of a host file or folder in a Wine process (drive Z: is /)."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


class WinePrefix:
    def __init__(self, folder, display=None, desktop="1024x768", user=None, arch="win32"):
        """A new prefix in folder (which must not exist, or be empty and
        writable by user). display: an X display to draw on (then with a
        virtual desktop of the given size), or None for the null graphics
        driver. user: the account every wine run runs as (with its home as
        HOME), for a process without the rights of root. arch: "win32", or
        "win64" for a 64-bit Windows, where 32-bit programs run under WoW64 and
        import_registry writes as a 32-bit installer does."""
        self.arch = arch
        self.folder = pathlib.Path(folder).resolve()
        self.logs = self.folder / "logs"
        self.logs.mkdir(parents=True)
        self.runs = 0
        self.as_user = dict(user=user, group=user, extra_groups=[]) if user else {}
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "TEMP", "TMP", "WINELOADER", "WINESERVER")}
        if user:
            self.env["HOME"] = os.path.expanduser("~" + user)
        self.env.update(WINEDEBUG="-all", WINEARCH=arch, WINEDLLOVERRIDES="mscoree=;mshtml=",
                        WINEPREFIX=str(self.folder / "prefix"))
        if display:
            self.env["DISPLAY"] = display
        self.prefix = self.folder / "prefix"
        started = time.monotonic()
        self.run(["wineboot", "--init"], timeout=180)
        if arch == "win64" and not (self.drive() / "windows" / "syswow64").is_dir():
            # An old 32-bit prefix, or no 64-bit Wine: nothing would run under WoW64.
            raise RuntimeError("wineboot made no 64-bit prefix: " + self.last_output())
        settings = [
            "REGEDIT4", "",
            "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]", '"ShowCrashDialog"=dword:00000000', "",
            # GetTempPathA gives C:\Temp\, as on the host.
            "[HKEY_CURRENT_USER\\Environment]",
            '"TEMP"="%s"' % TEMP_FOLDER.replace("\\", "\\\\"),
            '"TMP"="%s"' % TEMP_FOLDER.replace("\\", "\\\\"), "",
        ]
        if display:
            settings += ["[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]", '"Desktop"="Default"', "",
                         "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]",
                         '"Default"="%s"' % desktop, ""]
            fonts = self.drive() / "windows" / "Fonts"
            marlett = pathlib.Path("/usr/share/wine/fonts/marlett.ttf")
            if marlett.exists():  # the glyphs of the title bar's buttons
                shutil.copy(marlett, fonts / "marlett.ttf")
        else:
            settings += ["[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]", '"Graphics"="null"', ""]
        self.import_registry("\r\n".join(settings) + "\r\n")
        # The settings take effect in a new server; then keep that one running.
        self.server("-w")
        self.server("-p")
        self.run(["wine", "cmd", "/c", "exit", "0"], timeout=60)
        self.setup_seconds = time.monotonic() - started

    def drive(self):
        return self.prefix / "drive_c"

    def server(self, option):
        subprocess.run(["wineserver", option], env=self.env, timeout=60, check=False,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, **self.as_user)

    def _output(self, name):
        """A new file for a run's output; it is also last_log."""
        self.runs += 1
        self.last_log = self.logs / ("%03d-%s.log" % (self.runs, name))
        return self.last_log

    def run(self, command, timeout=60, env=None, name=None):
        """Runs a command in the prefix; its exit code (124 on the time-out)."""
        with open(self._output(name or pathlib.Path(command[0]).name), "wb") as output:
            result = subprocess.run(["timeout", "-k", "5", str(timeout)] + command,
                                    env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                    stdout=output, stderr=subprocess.STDOUT, check=False,
                                    **self.as_user)
        return result.returncode

    def start(self, command, timeout=60, env=None, name=None):
        """Starts a command in the prefix without waiting: a Popen, with the
        path of the file that takes its output as output_path."""
        path = self._output(name or pathlib.Path(command[0]).name)
        with open(path, "wb") as output:
            process = subprocess.Popen(["timeout", "-k", "5", str(timeout)] + command,
                                       env=dict(self.env, **(env or {})),
                                       stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT, **self.as_user)
        process.output_path = path
        return process

    def processes(self, program):
        """The Unix process ids of the Windows program named program (e.g.
        "SkUpdate.exe") running in this prefix; others may be running Wine
        beside us. A Wine process's command line is the program's: its first
        argument names the executable (a program that started it, such as
        answer_boxes.exe, has it among its arguments only). Wine starts a
        process detached from the one that started it: no one here waits for
        it, which is why it is looked for by name."""
        mine = ("WINEPREFIX=%s" % self.prefix).encode()
        suffix = program.lower().encode()
        found = []
        for proc in pathlib.Path("/proc").iterdir():
            try:
                first = (proc / "cmdline").read_bytes().split(b"\0")[0].lower()
                if (proc.name.isdigit() and first.replace(b"/", b"\\").split(b"\\")[-1] == suffix
                        and mine in (proc / "environ").read_bytes().split(b"\0")):
                    found.append(int(proc.name))
            except OSError:
                pass
        return found

    def last_output(self):
        return self.last_log.read_text(errors="replace") if self.runs else ""

    def import_registry(self, text, view="32"):
        """Writes REGEDIT4 text as a 32-bit installer does: in a 64-bit prefix
        through the 32-bit view, so HKLM\\Software lands in its WOW6432Node.
        view "64" writes through the 64-bit view, where a 32-bit program does
        not look (Software\\Classes and HKCU\\Software are the same in both)."""
        reg = self.folder / "import.reg"
        reg.write_bytes(text.encode("latin-1"))
        if self.arch == "win64":
            command = ["wine", "reg", "import", windows_path(reg), "/reg:" + view]
        elif view == "32":
            command = ["wine", "regedit", "/S", windows_path(reg)]
        else:
            raise ValueError("a 32-bit prefix has no %s-bit registry view" % view)
        code = self.run(command, name="regedit")
        if code != 0:
            raise RuntimeError("regedit failed (%d): %s" % (code, self.last_output()))

    def close(self, remove=True):
        self.server("-k")
        if remove:
            shutil.rmtree(self.folder, ignore_errors=True)


def make_windows_sample(skpack, program, folder):
    """The sample update as it stands under Wine: an update folder made from
    resources/sample as the build makes the default one, its scripts named *.exe
    (old and new Sketra9.exe) replaced as machine.for_windows does."""
    source = folder / "source"
    shutil.copytree(ROOT / "resources" / "sample", source)
    for path in source.rglob("*"):
        if path.is_file():
            path.write_bytes(for_windows(path.name, path.read_bytes(), program))
    update = folder / "update"
    subprocess.run(["cmake", "-DSKPACK=%s" % skpack, "-DSOURCE=%s" % source, "-DOUTPUT=%s" % update,
                    "-P", str(ROOT / "cmake" / "make_update.cmake")],
                   check=True, stdout=subprocess.DEVNULL)
    return update


def embed(skpack, stub, update, output):
    subprocess.run([str(skpack), "embed", "--stub", str(stub), "--update", str(update), "-o",
                    str(output)], check=True, stdout=subprocess.DEVNULL)
    return output
