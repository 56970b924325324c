#!/usr/bin/env python3
"""scripts/check-layers against small made-up repositories: what each rule
refuses, what it lets pass, and how it reports.

The forbidden words are written here with an "@" inside ("sp@ec"), which the
fixtures take out, so that this file passes the check it tests."""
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


def words(text):
    return text.replace("@", "")


class Repository:
    """A folder of files (no git), given as {relative path: text}."""

    def __init__(self, files):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)
        for name, text in files.items():
            path = self.root / words(name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(text if isinstance(text, bytes) else words(text).encode())

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.folder.cleanup()

    def layer_problems(self):
        return check.layer_problems(self.root, check.repository_files(self.root))

    def word_problems(self):
        return check.word_problems(self.root, check.repository_files(self.root))


class Isolated(unittest.TestCase):
    """The script's own lists of pending offenders name the real repository."""

    def setUp(self):
        self.saved = check.PENDING_WORDS, check.PENDING_INCLUDES
        check.PENDING_WORDS, check.PENDING_INCLUDES = [], []

    def tearDown(self):
        check.PENDING_WORDS, check.PENDING_INCLUDES = self.saved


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


class Words(Isolated):
    CASES = [
        # (text, the words found)
        ("// the rule of Pa@rt 4.1 holds", ["Pa@rt"]),
        ("# as every Pa@rt does", ["Pa@rt"]),
        ("the Pa@rts agree.", ["Pa@rts"]),
        ("(Pa@rt 2)", ["Pa@rt"]),
        ("Pa@rt of the file is read.", []),
        ("Done. Pa@rts of it stay.", []),
        ("// Said in every\n// Pa@rt of the file", ["Pa@rt"]),
        ("// One sentence ends.\n// Pa@rt of the next", []),
        ("Partial reads, PartOne, Part01.dll, Part%02d.dll", []),
        ("a sp@ec says", ["sp@ec"]),
        ("sp@ecs: {...}", ["sp@ecs"]),
        ("see sp@ec.md", ["sp@ec"]),
        ("file_spec, timespec, Spec, spectrum", []),
        ("works as sp@ecified", ["sp@ecified"]),
        ("Sp@ecified by the caller", ["Sp@ecified"]),
        ("unspecified, RunSpecifiedBenchmarks()", []),
        ("the text as sh@ipped", ["as sh@ipped"]),
        ("As sh@ipped, it stays", ["As sh@ipped"]),
        ("// kept as\n    // sh@ipped", ["as sh@ipped"]),
        ("it was sh@ipped as is", []),
    ]

    def test_words_that_do_not_belong_are_found_and_ordinary_ones_pass(self):
        for text, found in self.CASES:
            with self.subTest(text=text):
                self.assertEqual([word for _, word in check.forbidden_words(words(text))],
                                 [words(word) for word in found])

    def test_each_word_is_named_with_its_file_and_line(self):
        files = {"docs/notes.md": "First line.\nIt works as sp@ecified.\n",
                 "docs/sp@ec.md": "nothing here\n"}
        with Repository(files) as repo:
            problems = repo.word_problems()
        self.assertEqual(problems, [
            words('docs/notes.md:2: It works as sp@ecified. (the word "sp@ecified")'),
            words('docs/sp@ec.md: the file name holds "sp@ec"'),
        ])

    def test_binary_files_and_sample_inputs_are_left_out(self):
        files = {"resources/sample/old/Readme.txt": "sp@ec",
                 "fuzz/corpus/ini/seed.ini": "sp@ec",
                 "docs/picture.png": b"\x89PNG\x00 " + words("sp@ec").encode(),
                 ".ci/run": "sp@ec"}
        with Repository(files) as repo:
            self.assertEqual(repo.word_problems(), [])

    def test_a_pending_entry_silences_its_line_until_the_line_is_mended(self):
        line = words("// the message as sh@ipped")
        check.PENDING_WORDS = ["core/a.cpp:1: " + line]
        with Repository({"core/a.cpp": "int a;\n" + line + "\n"}) as repo:
            self.assertEqual(repo.word_problems(), [])  # matched by text, not by number
        with Repository({"core/a.cpp": "// mended\n"}) as repo:
            problems = repo.word_problems()
        self.assertEqual(len(problems), 1)
        self.assertIn("listed in PENDING_WORDS", problems[0])


class CommandLine(Isolated):
    def run_script(self, files, *options):
        """The exit code and what the script printed on stderr."""
        with Repository(files) as repo:
            printed = io.StringIO()
            with contextlib.redirect_stderr(printed):
                code = check.main([*options, str(repo.root)])
        return code, printed.getvalue()

    def test_it_fails_naming_each_problem_and_passes_silently(self):
        code, printed = self.run_script({"core/a.cpp": "#include <windows.h>\n// as sp@ecified\n"})
        self.assertEqual(code, 1)
        self.assertEqual(printed.splitlines(), [
            "core/a.cpp:1: #include <windows.h> (core/ may include the C and C++ standard "
            "headers only)",
            words('core/a.cpp:2: // as sp@ecified (the word "sp@ecified")'),
            "check-layers: 2 problem(s)",
        ])
        self.assertEqual(self.run_script({"core/a.cpp": "#include <cstdio>\n"}), (0, ""))

    def test_each_option_runs_its_check_only(self):
        files = {"core/a.cpp": "#include <windows.h>\n// as sp@ecified\n"}
        code, layers = self.run_script(files, "--layers")
        self.assertEqual((code, len(layers.splitlines())), (1, 2), layers)
        self.assertIn("<windows.h>", layers)
        code, words_only = self.run_script(files, "--words")
        self.assertEqual((code, len(words_only.splitlines())), (1, 2), words_only)
        self.assertIn("(the word", words_only)
        self.assertEqual(self.run_script(files, "--bogus")[0], 2)


if __name__ == "__main__":
    unittest.main()
