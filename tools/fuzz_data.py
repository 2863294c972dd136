#!/usr/bin/env python3
"""Mutation fuzzing of the game's data files.

Makes mutated copies of the JSON data under assets/ (templates, scene layouts, settings and
animation controllers), runs the game headless on each one in a temporary copy of the asset
folder (the game is pointed at it with --assets), and sorts every run by what it did:

  abort            the process died on a signal, or a sanitizer reported (the run must never)
  hang             the run outlived its bounds and was killed (it must never)
  exit0-refused    the run refused data that it needs and still exited 0 (it must never)
  refused          the run refused the file, named it, and exited non-zero (the sound answer)
  refused-unnamed  the run exited non-zero without naming the file
  fallback         an optional settings file was refused, named, and the run went on with
                   the built-in values (by design: physics, materials, advert units, promos)
  accepted         the mutation left the file usable and the run played on
  accepted-errors  the same, with error lines in the log that name no data file

Run it on the sanitizer build to find undefined behaviour as well as crashes:

  cmake --preset asan-ubsan && cmake --build --preset asan-ubsan -j 4
  python3 tools/fuzz_data.py --binary build/asan-ubsan/ragbox --count 2000 --jobs 4

It exits 1 when any run aborted, hung, or exited 0 on refused required data, and keeps each
such input (with the command and the output) in the --keep folder for a second look. The
same --seed makes the same mutations.
"""

import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

# Files whose refusal must stop the run. The others are read with built-in values to fall back
# on, and a refused one is reported while the run goes on.
OPTIONAL_SETTINGS = {"ads.json", "promos.json", "physics.json", "materials.json", "ai.json"}

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                   "runtime error:", "ThreadSanitizer")

# Stand-ins that json.dumps cannot write; they are put into the text after it.
RAW = {
    "__FUZZ_BIG__": "1e400",
    "__FUZZ_NEG_BIG__": "-1e400",
    "__FUZZ_NAN__": "NaN",
    "__FUZZ_INF__": "Infinity",
    "__FUZZ_HUGE_INT__": "123456789012345678901234567890",
}

HOSTILE_VALUES = [
    "__FUZZ_BIG__", "__FUZZ_NEG_BIG__", "__FUZZ_NAN__", "__FUZZ_INF__", "__FUZZ_HUGE_INT__",
    1e308, -1e308, 3.5e38, -3.5e38, 1e-320, 0, -1, -0.0, 2147483648, -2147483649,
    9223372036854775807, 18446744073709551615, 1e30, -1e30, 0.5,
    "", "x" * 5000, "../../../../etc/passwd", "-rf", "\u0000", "\u00ff\u20ac", "%s%n",
    None, True, False, [], {}, [1, 2, 3], {"type": "Nothing"}, [[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]],
]

JUNK = ["{", "}", "[", "]", ",", ":", "\"", "\\", "\x00", "\udcff", "1e400", "-", "nul", "0x1F",
        "//", "\n", "\ufeff", "\"a\":"]


def nodes(value, path=()):
    """Every node of a JSON tree with its path, the root first."""
    yield path, value
    if isinstance(value, dict):
        for key, child in value.items():
            yield from nodes(child, path + (key,))
    elif isinstance(value, list):
        for index, child in enumerate(value):
            yield from nodes(child, path + (index,))


def get(tree, path):
    for step in path:
        tree = tree[step]
    return tree


def put(tree, path, value):
    if not path:
        return value
    get(tree, path[:-1])[path[-1]] = value
    return tree


def structural(rng, tree):
    """One change of the parsed tree; returns the new tree and a description."""
    everything = list(nodes(tree))
    path, node = rng.choice(everything)
    containers = [(p, n) for p, n in everything if isinstance(n, (dict, list)) and n]
    kind = rng.randrange(8)
    if kind == 0 or not containers:
        value = rng.choice(HOSTILE_VALUES)
        return put(tree, path, value), f"set {list(path)} to {str(value)[:40]!r}"
    cpath, container = rng.choice(containers)
    if kind == 1:
        if isinstance(container, dict):
            key = rng.choice(list(container))
            del container[key]
            return tree, f"removed {list(cpath) + [key]}"
        del container[rng.randrange(len(container))]
        return tree, f"removed an entry of {list(cpath)}"
    if kind == 2 and isinstance(container, dict):
        key = rng.choice(list(container))
        container[key + rng.choice(["x", "_", "s"])] = container.pop(key)
        return tree, f"renamed {list(cpath) + [key]}"
    if kind == 3 and isinstance(container, dict):
        container["fuzzUnknown"] = 1
        return tree, f"added an unknown field to {list(cpath)}"
    if kind == 4 and isinstance(container, list):
        container.extend(container[:rng.randint(1, 40)] * rng.randint(1, 5))
        return tree, f"repeated entries of {list(cpath)}"
    if kind == 5:
        _, other = rng.choice(everything)
        return put(tree, path, json.loads(json.dumps(other))), f"swapped {list(path)}"
    if kind == 6 and isinstance(node, (int, float)) and not isinstance(node, bool):
        factor = rng.choice([-1, 0, 1e6, -1e6, 1e-6, 1e20])
        return put(tree, path, node * factor), f"scaled {list(path)} by {factor}"
    if kind == 7 and isinstance(node, str):
        strings = [n for _, n in everything if isinstance(n, str)]
        return put(tree, path, rng.choice(strings)), f"replaced the text at {list(path)}"
    value = rng.choice(HOSTILE_VALUES)
    return put(tree, path, value), f"set {list(path)} to {str(value)[:40]!r}"


def textual(rng, text):
    """One change of the raw text; returns the new text and a description."""
    kind = rng.randrange(5)
    at = rng.randrange(len(text) + 1)
    if kind == 0:
        return text[:at], f"cut at {at}"
    if kind == 1:
        span = rng.randint(1, 60)
        return text[:at] + text[at + span:], f"deleted {span} characters at {at}"
    if kind == 2:
        junk = rng.choice(JUNK)
        return text[:at] + junk + text[at:], f"inserted {junk!r} at {at}"
    if kind == 3 and text:
        at = min(at, len(text) - 1)
        flipped = chr(ord(text[at]) ^ (1 << rng.randrange(7)))
        return text[:at] + flipped + text[at + 1:], f"flipped a bit at {at}"
    span = rng.randint(1, 200)
    return text[:at] + text[at:at + span] + text[at:], f"doubled {span} characters at {at}"


def mutate(rng, text):
    """The mutated text and what was done to it; structural changes are the more common."""
    changes = []
    if rng.random() < 0.7:
        tree = json.loads(text)
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            tree, what = structural(rng, tree)
            changes.append(what)
        out = json.dumps(tree, indent=1, ensure_ascii=rng.random() < 0.5)
        for stand_in, raw in RAW.items():
            out = out.replace(json.dumps(stand_in), raw)
    else:
        out = text
        for _ in range(rng.choice([1, 1, 2])):
            out, what = textual(rng, out)
            changes.append(what)
    return out, "; ".join(changes)


def strictly_valid(text):
    """Whether the text is JSON that a strict reader takes: no NaN, no infinities."""
    def refuse_constant(name):
        raise ValueError(name)

    def finite(number):
        value = float(number)
        if math.isinf(value):
            raise ValueError(number)
        return value
    try:
        json.loads(text, parse_constant=refuse_constant, parse_float=finite)
        return True
    except (ValueError, RecursionError):
        return False


def data_files(assets):
    out = []
    for folder in ("templates", "scenes", "settings", "animations"):
        for name in sorted(os.listdir(os.path.join(assets, folder))):
            if name.endswith(".json"):
                out.append(f"{folder}/{name}")
    return out


def scene_args(rng, relative):
    """The scene to start in: the mutated one, or a match with the mutated fighter or arena."""
    folder, name = relative.split("/")
    stem = name[:-5]
    if folder == "scenes":
        return ["--scene", stem]
    digit = stem[-1] if stem[-1:].isdigit() else None
    if folder == "templates" and digit and stem.startswith(("Fighter", "Twin")):
        return ["--scene", "SingleMode", "--p1", digit]
    if folder == "templates" and digit and stem.startswith("Arena"):
        return ["--scene", "VSMode", "--arena", digit]
    if folder == "animations":
        return ["--scene", rng.choice(["SingleMode", "VSMode"])]
    return ["--scene", rng.choice(["HomeScene", "SingleMode", "VSMode"])]


def classify(relative, text, returncode, err, timed_out):
    name = os.path.basename(relative)
    named = name in err or relative in err
    if timed_out:
        return "hang"
    if returncode < 0 or returncode in (134, 139) or any(m in err for m in SANITIZER_MARKS):
        return "abort"
    required = not (relative.startswith("settings/") and name in OPTIONAL_SETTINGS)
    refused = named or not strictly_valid(text)
    if returncode == 0:
        if refused and required:
            return "exit0-refused"
        if refused:
            return "fallback"
        # Errors that name no file: the data was taken, and something it led to went wrong.
        return "accepted-errors" if "[error]" in err else "accepted"
    return "refused" if named else "refused-unnamed"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the game to run (the asan-ubsan build)")
    parser.add_argument("--assets", default=os.path.join(here, "..", "assets"),
                        help="the asset folder to mutate copies of (default: the repo's)")
    parser.add_argument("--count", type=int, default=2000, help="mutated files to run")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4, help="runs at the same time")
    parser.add_argument("--game-seconds", type=float, default=2.0,
                        help="game seconds of each run (--max-seconds)")
    parser.add_argument("--real-seconds", type=float, default=30.0,
                        help="real seconds of each run (--max-real-seconds; 0 leaves the flag "
                             "out, for builds older than it)")
    parser.add_argument("--kill-after", type=float, default=120.0,
                        help="seconds after which a run that has not ended is killed as a hang")
    parser.add_argument("--keep", default=None,
                        help="folder for the inputs of bad runs (default: a new temporary one)")
    parser.add_argument("--json", default=None, help="also write the figures to this file")
    parser.add_argument("--keep-all", action="store_true",
                        help="keep every input that was not refused, not only the bad ones")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    assets = os.path.abspath(args.assets)
    files = data_files(assets)
    originals = {f: open(os.path.join(assets, f), encoding="utf-8").read() for f in files}
    rng = random.Random(args.seed)
    cases = []
    for index in range(args.count):
        relative = rng.choice(files)
        text, what = mutate(rng, originals[relative])
        cases.append((index, relative, text, what, scene_args(rng, relative)))

    work = tempfile.mkdtemp(prefix="ragbox_fuzz_")
    keep = args.keep or os.path.join(work, "kept")
    os.makedirs(keep, exist_ok=True)
    env = dict(os.environ)
    # A sanitizer report must end the run at once, so the report is the last thing it says.
    env.setdefault("ASAN_OPTIONS", "abort_on_error=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    env.pop("DISPLAY", None)

    # Every worker has its own copy of the asset folder and restores each file after its run.
    free = []
    lock = threading.Lock()
    for worker in range(args.jobs):
        copy = os.path.join(work, f"assets{worker}")
        shutil.copytree(assets, copy)
        free.append(copy)

    def run(case):
        index, relative, text, what, scene = case
        with lock:
            copy = free.pop()
        try:
            target = os.path.join(copy, relative)
            with open(target, "w", encoding="utf-8", errors="surrogateescape") as out:
                out.write(text)
            data = tempfile.mkdtemp(prefix="data", dir=work)
            command = [binary, "--headless", "--assets", copy, "--data-dir", data,
                       "--max-seconds", str(args.game_seconds), "--log-level", "error"]
            if args.real_seconds > 0:
                command += ["--max-real-seconds", str(args.real_seconds)]
            command += scene
            started = time.monotonic()
            timed_out = False
            try:
                done = subprocess.run(command, capture_output=True, env=env,
                                      timeout=args.kill_after)
                returncode, err = done.returncode, done.stderr.decode("utf-8", "replace")
            except subprocess.TimeoutExpired as expired:
                timed_out = True
                returncode = -9
                err = (expired.stderr or b"").decode("utf-8", "replace")
            seconds = time.monotonic() - started
            shutil.rmtree(data, ignore_errors=True)
            with open(target, "w", encoding="utf-8") as out:
                out.write(originals[relative])
        finally:
            with lock:
                free.append(copy)
        outcome = classify(relative, text, returncode, err, timed_out)
        if outcome in ("abort", "hang", "exit0-refused") or (args.keep_all and outcome != "refused"):
            stem = os.path.join(keep, f"{index:05d}_{outcome}_{os.path.basename(relative)}")
            with open(stem, "w", encoding="utf-8", errors="surrogateescape") as out:
                out.write(text)
            with open(stem + ".txt", "w", encoding="utf-8") as out:
                out.write(f"file: {relative}\nmutation: {what}\nexit: {returncode}\n"
                          f"command: {' '.join(command)}\n\n{err[-20000:]}")
        return outcome, relative, seconds, returncode

    counts = {}
    by_folder = {}
    codes = {}
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for outcome, relative, seconds, returncode in pool.map(run, cases):
            counts[outcome] = counts.get(outcome, 0) + 1
            folder = relative.split("/")[0]
            by_folder.setdefault(folder, {}).setdefault(outcome, 0)
            by_folder[folder][outcome] += 1
            codes[str(returncode)] = codes.get(str(returncode), 0) + 1
    wall = time.monotonic() - started

    bad = counts.get("abort", 0) + counts.get("hang", 0) + counts.get("exit0-refused", 0)
    figures = {"files": args.count, "seed": args.seed, "binary": binary,
               "wall_seconds": round(wall, 1), "outcomes": counts, "by_folder": by_folder,
               "exit_codes": codes, "kept": keep if bad else None}
    print(json.dumps(figures, indent=2, sort_keys=True))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(figures, out, indent=2, sort_keys=True)
    for copy in free:
        shutil.rmtree(copy, ignore_errors=True)
    # The work folder goes unless it holds the kept inputs of bad runs.
    if args.keep or not bad:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
