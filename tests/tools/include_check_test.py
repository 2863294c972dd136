#!/usr/bin/env python3
"""The include check: it names each include that breaks the rules with its file and line, and
finds none in the real tree."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(REPO, "tools", "check_includes.py")
RULES = os.path.join(REPO, "tools", "include_rules.txt")


def lib(header):
    # Written out at run time, so the repository itself holds no third-party include outside
    # the folders that own the library.
    return "#" + f"include <{header}>"


# A small tree shaped like the real one, with a few includes that break the rules.
FIXTURE = {
    "src/platform/core/engine.h": '#pragma once\n\n#include "platform/input/input.h"\n',
    "src/platform/input/input.h": "#pragma once\n\n#include <vector>\n",
    "src/platform/input/pads.cpp": '#include "platform/input/input.h"\n\n'
    "// The wrong way round: input is the bottom of the engine.\n"
    '#include "platform/core/engine.h"\n\n' + lib("SDL.h") + "\n",
    "src/platform/physics/detail/bridge.h": "#pragma once\n\n"
    + lib("btBulletDynamicsCommon.h")
    + "\n",
    "src/platform/physics/world.cpp": '#include "platform/physics/detail/bridge.h"\n',
    "src/platform/storage/store.cpp": lib("sqlite3.h") + "\n",
    "src/match/fight.h": '#pragma once\n\n#include "platform/core/engine.h"\n'
    '#include "platform/physics/detail/bridge.h"\n',
    "src/match/fight.cpp": '#include "match/fight.h"\n\n'
    + lib("BulletDynamics/btRigidBody.h")
    + "\n"
    + lib("epoxy/gl.h")
    + "\n",
    "src/services/ads.cpp": "// Services are called by the match, never the other way.\n"
    '#include "match/fight.h"\n#include "platform/core/engine.h"\n',
    "tests/platform/storage/store_test.cpp": lib("sqlite3.h")
    + '\n\n#include "platform/storage/store.h"\n',
    "tests/match/fight_test.cpp": '#include "match/fight.h"\n' + lib("sqlite3.h") + "\n",
    # Headers the tree does not have are placed by their path; odd spacing is still an include.
    "bench/bench.cpp": '#include "platform/physics/bullet_reference.h"\n  #  include "app/game.h"\n',
    "tools/gen.cpp": "#include <cstdio>\n",
    # A folder the rules do not know yet.
    "src/platform/network/socket.cpp": '#include "platform/core/engine.h"\n',
}


def run(*args):
    return subprocess.run(
        [sys.executable, CHECK, *args], capture_output=True, text=True, timeout=120
    )


class IncludeCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="include_fixture_")
        for path, text in FIXTURE.items():
            full = os.path.join(self.tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)

    def tearDown(self):
        shutil.rmtree(self.tree, ignore_errors=True)

    def test_fixture_breaks_are_named_by_file_and_line(self):
        # The fixture is checked with the real rules, so it also shows they say what we mean.
        result = run("--root", self.tree, "--rules", RULES)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        found = sorted(line.split(": ", 1)[0] for line in result.stdout.splitlines())
        self.assertEqual(
            found,
            [
                "src/match/fight.cpp:3",  # Bullet outside physics
                "src/match/fight.cpp:4",  # GL outside render
                "src/match/fight.h:4",  # physics/detail from outside physics
                "src/platform/input/pads.cpp:4",  # input reaching up into core
                "src/platform/network/socket.cpp:1",  # a folder in no unit
                "src/services/ads.cpp:2",  # services calling the match
                "tests/match/fight_test.cpp:2",  # SQLite outside the store and its tests
            ],
            result.stdout,
        )
        self.assertIn(
            'src/platform/input/pads.cpp:4: input may not include core ("platform/core/engine.h")',
            result.stdout,
        )
        self.assertIn("only physics may", result.stdout)

    def test_real_tree_keeps_the_rules(self):
        result = run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_wrong_rules_file_is_refused_with_its_line(self):
        bad = os.path.join(self.tree, "rules.txt")
        with open(bad, "w", encoding="utf-8") as f:
            f.write("scan src\nunit core src/platform/core\nallow core: nowhere\n")
        result = run("--root", self.tree, "--rules", bad)
        self.assertEqual(result.returncode, 2)
        self.assertIn(f"{bad}:3: 'nowhere' is neither a unit nor a group", result.stderr)
        # Two domains that may include each other are refused, however far round the loop.
        with open(bad, "w", encoding="utf-8") as f:
            f.write(
                "scan src\nunit core src/platform/core\nunit input src/platform/input\n"
                "unit ui src/platform/ui\nallow core: input\nallow ui: core\nallow input: ui\n"
            )
        result = run("--root", self.tree, "--rules", bad)
        self.assertEqual(result.returncode, 2)
        self.assertIn("the rules allow a cycle: core -> input -> ui -> core", result.stderr)


if __name__ == "__main__":
    unittest.main()
