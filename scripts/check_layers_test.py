#!/usr/bin/env python3
"""Tests of check_layers.py on small trees made in a temporary folder: each
case lays out a few files and one translation unit with its include folders,
and says whether the check passes and which include it names."""

import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing may be written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402 (after the path it is found by)

# (case, files {path: text}, unit, its -I folders, passes, named include or None)
CASES = [
    ("platform includes a component",
     {"platform/src/a.cpp": '#include "c.h"\n', "components/x/c.h": ""},
     "platform/src/a.cpp", ["components/x"], False, "platform/src/a.cpp:1: includes components/x/c.h"),
    ("a component includes platform",
     {"components/x/a.cpp": '#include "winenv/e.h"\n', "platform/include/winenv/e.h": ""},
     "components/x/a.cpp", ["platform/include"], True, None),
    ("a component includes another component",
     {"components/x/a.cpp": '#include <y.h>\n', "components/y/include/y.h": ""},
     "components/x/a.cpp", ["components/y/include"], False, "components/x/a.cpp:1: includes components/y/include/y.h"),
    ("a component includes a component library",
     {"components/x/a.cpp": '#include "conftree/t.h"\n', "components/conftree/include/conftree/t.h": ""},
     "components/x/a.cpp", ["components/conftree/include"], True, None),
    ("a component library includes another component",
     {"components/conftree/src/a.cpp": '#include <y.h>\n', "components/y/include/y.h": ""},
     "components/conftree/src/a.cpp", ["components/y/include"], False,
     "components/conftree/src/a.cpp:1: includes components/y/include/y.h"),
    ("a component includes a family",
     {"components/x/a.cpp": '\n#include "t.h"\n', "web/lib/t.h": ""},
     "components/x/a.cpp", ["web/lib"], False, "components/x/a.cpp:2: includes web/lib/t.h"),
    ("a program includes its family's library, a component and platform",
     {"batch/btexecjob/a.cpp": '#include "m.h"\n#include "q.h"\n#include "winenv/e.h"\n', "batch/lib/m.h": "",
      "components/q/include/q.h": "", "platform/include/winenv/e.h": ""},
     "batch/btexecjob/a.cpp", ["batch/lib", "components/q/include", "platform/include"], True, None),
    ("a program includes another program of its family",
     {"batch/btexecjob/a.cpp": '#include "btkilljob.h"\n', "batch/btkilljob/btkilljob.h": ""},
     "batch/btexecjob/a.cpp", ["batch/btkilljob"], False, "batch/btexecjob/a.cpp:1: includes batch/btkilljob/btkilljob.h"),
    ("a program includes another family",
     {"batch/btexecjob/a.cpp": '#include "conf.h"\n', "web/lib/conf.h": ""},
     "batch/btexecjob/a.cpp", ["web/lib"], False, "batch/btexecjob/a.cpp:1: includes web/lib/conf.h"),
    ("the family library includes a program",
     {"web/lib/a.cpp": '#include "p.h"\n', "web/pmxadmind/p.h": ""},
     "web/lib/a.cpp", ["web/pmxadmind"], False, "web/lib/a.cpp:1: includes web/pmxadmind/p.h"),
    ("a header reached through another is judged by the folder it is in",
     {"web/lib/a.cpp": '#include "b.h"\n', "web/lib/b.h": '#include "p.h"\n', "web/pmxadmind/p.h": ""},
     "web/lib/a.cpp", ["web/pmxadmind"], False, "web/lib/b.h:1: includes web/pmxadmind/p.h"),
    ("the same name resolves through the unit's own folders: the family's",
     {"web/pmxconfigedit/a.cpp": '#include "conf.h"\n', "web/lib/conf.h": "", "batch/lib/conf.h": ""},
     "web/pmxconfigedit/a.cpp", ["web/lib", "batch/lib"], True, None),
    ("the same name resolves through the unit's own folders: another family's",
     {"web/pmxconfigedit/a.cpp": '#include "conf.h"\n', "web/lib/conf.h": "", "batch/lib/conf.h": ""},
     "web/pmxconfigedit/a.cpp", ["batch/lib", "web/lib"], False, "web/pmxconfigedit/a.cpp:1: includes batch/lib/conf.h"),
    ("a quoted include looks beside the including file first",
     {"web/lib/a.cpp": '#include "conf.h"\n', "web/lib/conf.h": "", "batch/lib/conf.h": ""},
     "web/lib/a.cpp", ["batch/lib"], True, None),
    ("an angle include does not look beside the including file",
     {"web/lib/a.cpp": '#include <conf.h>\n', "web/lib/conf.h": "", "batch/lib/conf.h": ""},
     "web/lib/a.cpp", ["batch/lib"], False, "web/lib/a.cpp:1: includes batch/lib/conf.h"),
    ("a relative path is followed",
     {"platform/src/a.cpp": '#include "../../web/lib/t.h"\n', "web/lib/t.h": ""},
     "platform/src/a.cpp", [], False, "platform/src/a.cpp:1: includes web/lib/t.h"),
    ("an include naming no file of the tree is not ours",
     {"platform/src/a.cpp": '#include "gtest/gtest.h"\n#include <vector>\n'},
     "platform/src/a.cpp", [], True, None),
    ("rvputil is one program: its folders include each other",
     {"rvputil/engine/a.cpp": '#include "b.h"\n', "rvputil/metadata/b.h": ""},
     "rvputil/engine/a.cpp", ["rvputil/metadata"], True, None),
    ("a test includes the end-to-end harness",
     {"suite/mergelog/a_test.cpp": '#include "sandbox.h"\n', "tests/harness/sandbox.h": ""},
     "suite/mergelog/a_test.cpp", ["tests/harness"], True, None),
    ("program code includes the end-to-end harness",
     {"suite/mergelog/a.cpp": '#include "sandbox.h"\n', "tests/harness/sandbox.h": ""},
     "suite/mergelog/a.cpp", ["tests/harness"], False, "suite/mergelog/a.cpp:1: includes tests/harness/sandbox.h"),
    ("tests and fuzz targets include any layer",
     {"fuzz/a_fuzz.cpp": '#include "p.h"\n', "web/pmxadmind/p.h": '#include "winenv/e.h"\n',
      "platform/include/winenv/e.h": ""},
     "fuzz/a_fuzz.cpp", ["web/pmxadmind", "platform/include"], True, None),
    ("a folder in no layer is named",
     {"extras/a.cpp": '#include "e.h"\n', "platform/include/e.h": ""},
     "extras/a.cpp", ["platform/include"], False, "extras/ is in no layer"),
]


def run_check(root, files, unit, folders, allowed=frozenset()):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as stream:
            stream.write(text)
    command = ["c++", *[f"-I{os.path.join(root, folder)}" for folder in folders], "-c", unit]
    database = os.path.join(root, "build", "compile_commands.json")
    os.makedirs(os.path.dirname(database), exist_ok=True)
    with open(database, "w", encoding="utf-8") as stream:
        json.dump([{"directory": root, "file": unit, "arguments": command}], stream)
    saved, check_layers.ALLOWED = check_layers.ALLOWED, set(allowed)
    output = io.StringIO()
    try:
        with contextlib.redirect_stdout(output):
            status = check_layers.main([root, database])
    finally:
        check_layers.ALLOWED = saved
    return status, output.getvalue()


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for case, files, unit, folders, passes, named in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as root:
                status, output = run_check(root, files, unit, folders)
                self.assertEqual(status, 0 if passes else 1, output)
                if named:
                    self.assertIn(named, output)

    def test_an_allowed_include_passes_and_is_still_named(self):
        files = {"components/x/a.cpp": '#include "t.h"\n', "web/lib/t.h": ""}
        with tempfile.TemporaryDirectory() as root:
            status, output = run_check(root, files, "components/x/a.cpp", ["web/lib"],
                                       {("components/x/a.cpp", "web/lib/t.h")})
        self.assertEqual(status, 0, output)
        self.assertIn("components/x/a.cpp:1: includes web/lib/t.h (allowed for now", output)

    def test_an_allowance_that_matches_nothing_fails(self):
        files = {"components/x/a.cpp": '#include "winenv/e.h"\n', "platform/include/winenv/e.h": ""}
        with tempfile.TemporaryDirectory() as root:
            status, output = run_check(root, files, "components/x/a.cpp", ["platform/include"],
                                       {("components/x/a.cpp", "web/lib/t.h")})
        self.assertEqual(status, 1, output)
        self.assertIn("components/x/a.cpp: the allowance for its include of web/lib/t.h is no longer needed", output)


if __name__ == "__main__":
    unittest.main()
