#!/usr/bin/env python3
"""scripts/check-layers against small made-up repositories: what each rule
refuses, what it lets pass, and how it reports."""
import contextlib
import importlib.machinery
import importlib.util
import io
import pathlib
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts/check-layers"


def load_script():
    loader = importlib.machinery.SourceFileLoader("check_layers", str(SCRIPT))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


check = load_script()


class Repository:
    """A folder of files (no git), given as {relative path: text}."""

    def __init__(self, files):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)
        for name, text in files.items():
            path = self.root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(text if isinstance(text, bytes) else text.encode())

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.folder.cleanup()

    def layer_problems(self):
        return check.layer_problems(self.root, check.repository_files(self.root))

class Isolated(unittest.TestCase):
    """The script's own list of pending offenders names the real repository."""

    def setUp(self):
        self.saved = check.PENDING_INCLUDES
        check.PENDING_INCLUDES = []

    def tearDown(self):
        check.PENDING_INCLUDES = self.saved


class SystemHeaders(Isolated):
    CASES = [
        # (file, header, allowed)
        ("control/run.cpp", "shellapi.h", False),
        ("control/run.cpp", "cstdio", True),
        ("format/szdd.h", "fnmatch.h", False),
        ("core/core.h", "sys/stat.h", False),
        ("apply/patch.cpp", "gtest/gtest.h", False),
        ("platform/platform.h", "windows.h", False),
        ("platform/win32/elevation.cpp", "shellapi.h", True),
        ("platform/win32/files.cpp", "unistd.h", False),
        ("platform/host/files.cpp", "fnmatch.h", True),
        ("platform/host/files.cpp", "sys/file.h", True),
        ("platform/host/files.cpp", "windows.h", False),
        ("tools/skpack/system_windows.cpp", "io.h", True),
        ("tools/skpack/system_posix.cpp", "unistd.h", True),
        ("tools/skpack/system_posix.cpp", "io.h", False),
        ("tools/skpack/verify_command.cpp", "io.h", False),
        ("tools/skpack/verify_command.cpp", "dirent.h", False),
        ("tools/skpack/verify_command.cpp", "filesystem", True),
        ("tools/differ/differ.cpp", "unistd.h", False),
        ("fuzz/szdd_fuzz.cpp", "unistd.h", False),
        ("bench/szdd_bench.cpp", "benchmark/benchmark.h", True),
        ("bench/szdd_bench.cpp", "gtest/gtest.h", False),
        ("tests/platform/host_mutex_test.cpp", "spawn.h", True),
        ("tests/platform/host_mutex_test.cpp", "windows.h", False),
        ("tests/helpers/mspack_expand.c", "mspack.h", True),
        ("tests/format/szdd_test.cpp", "mspack.h", False),
        ("tests/win32/contract.cpp", "windows.h", True),
        ("tests/wine/answer_boxes.c", "tlhelp32.h", True),
        ("tests/wine/answer_boxes.c", "unistd.h", False),
    ]

    def test_each_folder_includes_only_its_own_system_headers(self):
        for name, header, allowed in self.CASES:
            with self.subTest(file=name, header=header), \
                    Repository({name: "#include <%s>\n" % header}) as repo:
                problems = repo.layer_problems()
                if allowed:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith("%s:1: #include <%s> (" % (name, header)),
                                    problems[0])

    def test_a_test_source_built_for_windows_too_includes_no_posix_header(self):
        files = {
            "tests/win32/CMakeLists.txt":
                "set(test_sources\n    ${CMAKE_SOURCE_DIR}/tests/format/szdd_test.cpp)\n",
            "tests/format/szdd_test.cpp": "#include <gtest/gtest.h>\n#include <unistd.h>\n",
            "tests/format/other_test.cpp": "#include <gtest/gtest.h>\n#include <unistd.h>\n",
        }
        with Repository(files) as repo:
            problems = repo.layer_problems()
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("tests/format/szdd_test.cpp:2: #include <unistd.h>", problems[0])
        self.assertIn("tests/win32 builds it for Windows too", problems[0])


class LayerIncludes(Isolated):
    CASES = [
        ("package/file_list.cpp", "apply/apply.h", False),
        ("package/file_list.cpp", "install/install.h", False),
        ("package/file_list.cpp", "core/core.h", True),
        ("format/szdd.h", "platform/platform.h", False),
        ("core/messages.cpp", "tests/support/test_prefix.h", False),
        ("platform/win32/files.cpp", "platform/host/host.h", False),
        ("platform/host/files.cpp", "platform/host/host.h", True),
        ("tools/skpack/main.cpp", "control/control.h", False),
        ("tools/skpack/main.cpp", "apply/apply.h", True),
        ("fuzz/pe_resources_fuzz.cpp", "tools/skpack/pe_resources.h", True),
        ("bench/patch_bench.cpp", "tools/skpack/files.h", False),
        ("tests/control/run_test.cpp", "control/run.h", True),
    ]

    def test_includes_run_one_way(self):
        for name, header, allowed in self.CASES:
            with self.subTest(file=name, header=header), \
                    Repository({name: '#include "%s"\n' % header}) as repo:
                self.assertEqual(repo.layer_problems() == [], allowed)


class FolderIncludes(Isolated):
    """Inside a layer's folder the files include one another one way: a header
    and the file that implements it count as one."""

    def test_a_circle_inside_a_folder_is_refused_and_a_line_is_not(self):
        line = {
            "control/run_log.h": "",
            "control/run_log.cpp": '#include "control/run_log.h"\n',
            "control/startup.h": '#include "control/run_log.h"\n',
            "control/startup.cpp": '#include "control/startup.h"\n',
        }
        circle = dict(line)
        circle["control/run_log.cpp"] += '#include "control/startup.h"\n'
        beside = {  # tools/ stand beside the layers: their files are free
            "tools/skpack/a.cpp": '#include "tools/skpack/b.h"\n',
            "tools/skpack/b.cpp": '#include "tools/skpack/a.h"\n',
            "tools/skpack/a.h": "",
            "tools/skpack/b.h": "",
        }
        private = dict(line)  # a module's private header, which includes its public one
        private["control/run_log_record.h"] = '#include "control/run_log.h"\n'
        private["control/run_log.cpp"] += '#include "control/run_log_record.h"\n'
        upward = dict(private)  # a private header is still held to the folder's order
        upward["control/run_log_record.h"] += '#include "control/startup.h"\n'
        for files, want in ((line, []), (beside, []), (private, []),
                            (upward, ["control/run_log -> control/run_log_record -> "
                                      "control/startup -> control/run_log (the files of a folder "
                                      "include one another one way only)"]),
                            (circle, ["control/run_log -> control/startup -> control/run_log "
                                      "(the files of a folder include one another one way only)"])):
            with self.subTest(files=sorted(files)), Repository(files) as repo:
                self.assertEqual(repo.layer_problems(), want)


class SharedRecord(Isolated):
    CASES = [
        # (file, text, refused)
        ("apply/restore.cpp", "    g_state.entryNumber = 0;\n", True),
        ("package/unpack_store.cpp", '#include "control/update_state.h"\n', True),
        ("core/messages.cpp", "int x = g_state.silent;\n", True),
        ("tools/skpack/main.cpp", '#include "control/update_state.h"\n', True),
        ("control/update_state.cpp", "UpdateState g_state;\n", False),
        ("core/update_state.cpp", "UpdateState g_state;\n", True),
        ("control/run.cpp", "    g_state.entryNumber = 0;\n", False),
        ("tests/apply/restore_test.cpp", "    g_state.entryNumber = 0;\n", False),
        ("apply/restore.cpp", "// the counter control keeps in g_state\n", False),
        ("apply/restore.cpp", "int my_g_state_count = 0;\n", False),
    ]

    def test_only_control_reaches_the_runs_record(self):
        for name, text, refused in self.CASES:
            with self.subTest(file=name, text=text), Repository({name: text}) as repo:
                self.assertEqual(repo.layer_problems() != [], refused)


class MessageBoxes(Isolated):
    CASES = [
        # (file, text, refused)
        ("control/startup.cpp", '    OsMessageBox("Allocation Error.", "Error", kOsBoxOk);\n', True),
        ("package/unpack_store.cpp", "    OsMessageBox (text, caption, kOsBoxOk);\n", True),
        ("core/messages.cpp", "    return OsMessageBox(text, caption, buttons);\n", False),
        ("platform/host/ui.cpp", "int OsMessageBox(const char* text) {\n", False),
        ("tests/control/startup_test.cpp", "    OsMessageBox(\"a\", \"b\", kOsBoxOk);\n", False),
        ("control/startup.cpp", "    // never OsMessageBox(...) here\n", False),
    ]

    def test_only_the_messages_show_a_box(self):
        for name, text, refused in self.CASES:
            with self.subTest(file=name, text=text), Repository({name: text}) as repo:
                self.assertEqual(repo.layer_problems() != [], refused)


class Links(Isolated):
    CASES = [
        ("core/CMakeLists.txt", "skcore PUBLIC skformat skplatform", []),
        ("package/CMakeLists.txt", "skpackage PUBLIC skcore skinstall", ["skinstall"]),
        ("format/CMakeLists.txt", "skformat PUBLIC Threads::Threads", ["Threads::Threads"]),
        ("CMakeLists.txt", "skplatform PUBLIC comctl32 kernel32 Threads::Threads", []),
        ("resources/CMakeLists.txt", "skplatform PUBLIC skstrings", []),
        ("tools/CMakeLists.txt", "skpack PRIVATE skcontrol Threads::Threads", ["skcontrol"]),
        ("tools/CMakeLists.txt", "skdiff PUBLIC skformat", []),
        ("fuzz/CMakeLists.txt", "fuzz_${name} PRIVATE skinstall", ["skinstall"]),
        ("bench/CMakeLists.txt", "bench_${name} PRIVATE skformat benchmark::benchmark", []),
        ("fuzz/CMakeLists.txt", "fuzz_${name} PRIVATE benchmark::benchmark", ["benchmark::benchmark"]),
        ("tests/CMakeLists.txt", "unit_tests PRIVATE skcontrol GTest::gtest", []),
    ]

    def test_libraries_link_only_what_they_may_include(self):
        for name, arguments, refused in self.CASES:
            text = "# target_link_libraries(skformat PUBLIC skcontrol) in a comment\n" \
                   "target_link_libraries(%s)\n" % arguments.replace(" PRIVATE", "\n  PRIVATE")
            with self.subTest(arguments=arguments), Repository({name: text}) as repo:
                problems = repo.layer_problems()
                self.assertEqual(len(problems), len(refused), problems)
                for problem, library in zip(problems, refused):
                    self.assertTrue(problem.startswith(name + ":2: target_link_libraries("), problem)
                    self.assertIn("may not link " + library, problem)


class Pending(Isolated):
    def test_a_pending_entry_silences_its_line_until_the_line_is_mended(self):
        line = "#include <windows.h>"
        check.PENDING_INCLUDES = ["core/a.cpp:1: " + line]
        with Repository({"core/a.cpp": "int a;\n" + line + "\n"}) as repo:
            self.assertEqual(repo.layer_problems(), [])  # matched by text, not by number
        with Repository({"core/a.cpp": "#include <cstdio>\n"}) as repo:
            problems = repo.layer_problems()
        self.assertEqual(len(problems), 1)
        self.assertIn("listed in PENDING_INCLUDES", problems[0])


class CommandLine(Isolated):
    def run_script(self, files, *options):
        """The exit code and what the script printed on stderr."""
        with Repository(files) as repo:
            printed = io.StringIO()
            with contextlib.redirect_stderr(printed):
                code = check.main([*options, str(repo.root)])
        return code, printed.getvalue()

    def test_it_fails_naming_each_problem_and_passes_silently(self):
        code, printed = self.run_script({"core/a.cpp": "#include <windows.h>\n",
                                         "core/b.cpp": "int n = g_state.count;\n"})
        self.assertEqual(code, 1)
        self.assertEqual(printed.splitlines(), [
            "core/a.cpp:1: #include <windows.h> (core/ may include the C and C++ standard "
            "headers only)",
            "core/b.cpp:1: int n = g_state.count; (only control/ uses the run's record, "
            "g_state: pass what is needed)",
            "check-layers: 2 problem(s)",
        ])
        self.assertEqual(self.run_script({"core/a.cpp": "#include <cstdio>\n"}), (0, ""))

    def test_an_option_is_a_usage_error_not_a_folder_to_check(self):
        # A caller still passing the old --words or --layers alone must fail,
        # not pass having checked an empty folder of that name.
        for option in ("--words", "--layers"):
            with self.subTest(option=option):
                printed = io.StringIO()
                with contextlib.redirect_stderr(printed):
                    code = check.main([option])
                self.assertEqual(code, 2)
                self.assertIn("usage: scripts/check-layers [REPO]", printed.getvalue())

if __name__ == "__main__":
    unittest.main()
