#!/usr/bin/env python3
"""scripts/check-layers on this tree, and on scratch trees that hold this tree's CMake files and one file more."""
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
CHECK_LAYERS = ROOT / "scripts" / "check-layers"
# The CMake files that state the layers, and those of the programs beside them.
CMAKE_FILES = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "*CMakeLists.txt"],
                             cwd=ROOT, check=True, capture_output=True, text=True).stdout.split()
CMAKE_FILES = [path for path in CMAKE_FILES if (ROOT / path).is_file()]


def check_layers(root=None):
    arguments = [str(CHECK_LAYERS)] + (["--root", str(root)] if root else [])
    return subprocess.run(arguments, capture_output=True, text=True)


class ScratchTree:
    """This tree's CMake files in a folder of their own, with `files` (path: text) beside them."""

    def __init__(self, files, cmake_lines=None):
        self.files = files
        self.cmake_lines = cmake_lines or {}

    def __enter__(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="check-layers-"))
        for cmake_file in CMAKE_FILES:
            (self.folder / cmake_file).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(ROOT / cmake_file, self.folder / cmake_file)
        for cmake_file, line in self.cmake_lines.items():
            with open(self.folder / cmake_file, "a", encoding="utf-8") as out:
                out.write(line + "\n")
        for path, text in self.files.items():
            (self.folder / path).parent.mkdir(parents=True, exist_ok=True)
            (self.folder / path).write_text(text, encoding="utf-8")
        subprocess.run(["git", "init", "-q", str(self.folder)], check=True)
        return self.folder

    def __exit__(self, *_):
        shutil.rmtree(self.folder)


def including(included):
    return f'#include "{included}"\n'


class CheckLayers(unittest.TestCase):
    def test_this_tree_includes_only_the_way_its_libraries_link(self):
        result = check_layers()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_each_include_against_the_link_lines(self):
        # (file, what it includes, whether that points the way the links do)
        rows = [
            ("core/x.cpp", "core/settings.h", True),
            ("core/x.cpp", "runner/job_run.h", False),
            ("core/x.h", "platform/paths.h", False),
            ("prefs/x.cpp", "platform/paths.h", True),  # linked PRIVATE: for its own sources
            ("prefs/x.cpp", "runner/job_run.h", False),
            ("runner/x.cpp", "platform/paths.h", True),
            ("runner/x.h", "platform/paths.h", False),  # a header needs a PUBLIC link
            ("runner/x.h", "core/passes.h", True),
            ("runner/x.cpp", "ui/main_window.h", False),
            ("runner/pty/x.cpp", "runner/job_run.h", False),  # a folder inside another is a library of its own
            ("ui/console/x.h", "runner/console.h", True),
            ("ui/console/x.cpp", "ui/main_window.h", False),
            ("ui/x.cpp", "runner/pty/pty.h", True),  # handed on PUBLIC by the console it links
            ("ui/x.cpp", "prefs/settings_file.h", True),
            ("ui/x.h", "prefs/settings_file.h", False),
            ("cli/x.cpp", "ui/main_window.h", False),
            ("cli/x.cpp", "runner/job_run.h", True),
            ("tests/core/x.cpp", "ui/main_window.h", True),
            ("tests/core/x.cpp", "tests/support/files.h", True),
            ("tests/core/x.cpp", "tests/ui/window_fixture.h", False),
            ("bench/console/x.cpp", "tests/ui/console/hang_guard.h", False),
            ("fuzz/x.cpp", "fuzz/shell_words.h", True),
        ]
        for source, included, allowed in rows:
            with self.subTest(source=source, included=included), ScratchTree({source: including(included)}) as tree:
                result = check_layers(tree)
                self.assertEqual(result.returncode, 0 if allowed else 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout.startswith(f"{source}: includes {included}"), not allowed,
                                 result.stdout)

    def test_a_link_line_is_what_lets_an_include_through(self):
        files = {"core/x.cpp": including("platform/paths.h")}
        with ScratchTree(files) as tree:
            self.assertEqual(check_layers(tree).returncode, 1)
        with ScratchTree(files, {"core/CMakeLists.txt": "target_link_libraries(kovrel_core PRIVATE kovrel_platform)"}) \
                as tree:
            result = check_layers(tree)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_an_include_inside_a_comment_of_cmake_is_no_link(self):
        files = {"core/x.cpp": including("platform/paths.h")}
        with ScratchTree(files, {"core/CMakeLists.txt": "# target_link_libraries(kovrel_core PRIVATE kovrel_platform)"}) \
                as tree:
            self.assertEqual(check_layers(tree).returncode, 1)


if __name__ == "__main__":
    unittest.main()
