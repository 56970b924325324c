"""The emulated Windows machine of the host updater: a prefix folder with
drive_c, registry.reg and windows.txt, filled from a description. Shared by the
end-to-end scenarios and the demo, on the host and under Wine.

A "program" is the application's executable. On the host it is a shell script;
under Wine a Windows program stands in for it (tests/wine/fake_sketra.c): the
functions here take its bytes as windows_program, and then put it wherever the
description or a tree of the repository has a script named *.exe, padded with
trailing bytes to the script's byte sum, so that the build is identified alike."""
import pathlib
import shutil
import subprocess

from old_releases import release_files

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent


def reg_escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def registry_text(registry):
    lines = ["REGEDIT4", ""]
    for key, values in registry.items():
        lines.append("[" + key + "]")
        for name, value in values.items():
            label = "@" if name == "@" else '"' + reg_escape(name) + '"'
            lines.append(label + '="' + reg_escape(value) + '"')
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def signed_sum(data):
    return sum(b - 256 if b > 127 else b for b in data)


def pad_to_sum(data, total):
    """data followed by bytes that bring its signed-byte sum to total (32-bit)."""
    target = total - (1 << 32) if total >= 1 << 31 else total
    out = bytearray(data)
    need = target - signed_sum(out)
    while need != 0:
        step = max(-128, min(127, need))
        if step in (10, 13, 0):  # keep a script's comment on one line
            step = 9 if step > 0 else -1
        out.append(step & 0xFF)
        need -= step
    return bytes(out)


def is_script_program(name, data):
    return name.lower().endswith(".exe") and data.startswith(b"#!")


def for_windows(name, data, windows_program):
    """The file that stands for data under Wine: a script named *.exe becomes
    the Windows program with the script's byte sum (trailing bytes after a PE
    image, an overlay, do not change what it does); anything else stays."""
    if windows_program is None or not is_script_program(name, data):
        return data
    return pad_to_sum(windows_program, signed_sum(data) & 0xFFFFFFFF)


def file_bytes(recipe, windows_program=None, name=""):
    """The bytes of a file recipe; with windows_program, as they stand under Wine
    (name is the file's name or path)."""
    if "program" in recipe:
        if windows_program is not None:
            return pad_to_sum(windows_program, int(recipe["sum"], 0))
        return pad_to_sum(recipe["program"].encode("latin-1") + b"\n# ", int(recipe["sum"], 0))
    if "sum" in recipe:
        data = pad_to_sum(b"", int(recipe["sum"], 0))
    elif "hex" in recipe:
        data = bytes.fromhex(recipe["hex"])
    else:
        data = recipe["text"].encode("latin-1")
    return for_windows(name, data, windows_program)


def host_path(prefix, windows_path):
    drive, rest = windows_path.split(":", 1)
    parts = [p for p in rest.split("\\") if p]
    return prefix.joinpath("drive_" + drive.lower(), *parts)


def tree_bytes(folder, windows_program=None):
    """Relative path -> bytes of every file in folder; with windows_program, as
    they stand under Wine."""
    found = {}
    for path in sorted(folder.rglob("*")):
        if path.is_file():
            found[str(path.relative_to(folder))] = for_windows(path.name, path.read_bytes(),
                                                               windows_program)
    return found


def install_files(prefix, files, windows_program=None):
    """Writes the description's files under the prefix's drive folders."""
    for path, recipe in files.items():
        target = host_path(prefix, path)
        if "tree" in recipe and windows_program is None:
            shutil.copytree(ROOT / recipe["tree"], target, dirs_exist_ok=True)
            continue
        if "release" in recipe:  # a folder of an earlier release (old_releases.py)
            inside = recipe["folder"] + "/"
            for name, data in release_files(recipe["release"]).items():
                if name.startswith(inside):
                    path = target / name[len(inside):]
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(for_windows(path.name, data, windows_program))
            continue
        if "tree" in recipe:
            for name, data in tree_bytes(ROOT / recipe["tree"], windows_program).items():
                (target / name).parent.mkdir(parents=True, exist_ok=True)
                (target / name).write_bytes(data)
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(file_bytes(recipe, windows_program, path))


def lock_folders(prefix, folders):
    """Folders in which nothing may be created, renamed or deleted, as in a
    folder the user may not write. The immutable attribute holds for root and
    under Wine alike (a permission would not: root and Wine as root ignore it);
    unlock_folders must follow, or the folder cannot be removed."""
    for folder in folders:
        subprocess.run(["chattr", "+i", str(host_path(prefix, folder))], check=True,
                       capture_output=True)


def unlock_folders(prefix, folders):
    for folder in folders:
        target = host_path(prefix, folder)
        if target.exists():
            subprocess.run(["chattr", "-i", str(target)], check=False, capture_output=True)


def install(prefix, machine):
    (prefix / "drive_c").mkdir()
    (prefix / "registry.reg").write_text(registry_text(machine["registry"]), encoding="latin-1")
    install_files(prefix, machine["files"])
    if machine["windows"]:
        (prefix / "windows.txt").write_text("\n".join(machine["windows"]) + "\n")


