#!/usr/bin/python3
"""Plays the computer against a player who only crouches, over arenas, fighters and seeds.

    /usr/bin/python3 tools/passive_sweep.py [--ragbox build/release/ragbox] [--jobs 4]
        [--arenas 0,1,2,3] [--fighters 0-8] [--seeds 1-12] [--p1 same|N] [--level normal]
        [--max-seconds 600] [--out FILE]

Each match is one `ragbox lab match` (SingleMode, player 1 holding crouch, the computer at its
default level), at most --jobs at a time and each bounded in game and real time. Against a
player who does nothing the computer must take every round, so a match that ends other than
0-3 means the computer fell or left the ring by itself; those are listed with the command that
replays them. The swept fighter is the computer's; the player's is the same fighter
(--p1 same) or a fixed one. Prints a JSON summary; exits 1 when any match was not won 0-3.
"""

import argparse
import concurrent.futures
import json
import subprocess
import sys


def index_list(text, name):
    """'0,2,5' or '1-12' (or a mix: '0,3-5') as a list of whole numbers."""
    out = []
    try:
        for part in text.split(","):
            if "-" in part:
                lo, hi = part.split("-", 1)
                out.extend(range(int(lo), int(hi) + 1))
            else:
                out.append(int(part))
    except ValueError:
        raise SystemExit(f"passive_sweep: {name} needs numbers like 0,2 or 1-12, got '{text}'")
    if not out:
        raise SystemExit(f"passive_sweep: {name} is empty")
    return out


def play(ragbox, arena, p1, p2, seed, max_seconds):
    command = [ragbox, "lab", "match", "--arena", str(arena), "--p1", str(p1), "--p2", str(p2),
               "--seed", str(seed), "--max-seconds", str(max_seconds)]
    entry = {"arena": arena, "p1": p1, "p2": p2, "seed": seed}
    try:
        # A match plays about a hundred times faster than real time; ten minutes of real time
        # means something hung.
        done = subprocess.run(command, capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        entry["error"] = "no answer within 600 s"
        return entry
    try:
        report = json.loads(done.stdout)
    except json.JSONDecodeError:
        entry["error"] = f"exit {done.returncode}: {done.stderr.strip()[-300:]}"
        return entry
    entry["score"] = report.get("score", "")
    entry["result"] = report.get("result", "")
    entry["game_seconds"] = round(report.get("game_seconds", 0.0), 1)
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ragbox", default="build/release/ragbox")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--arenas", default="0-3")
    parser.add_argument("--fighters", default="0-8")
    parser.add_argument("--seeds", default="1-12")
    parser.add_argument("--p1", default="0", help="the player's fighter: a number, or 'same'")
    parser.add_argument("--max-seconds", type=float, default=600.0)
    parser.add_argument("--out", help="also write every match's entry to this JSON file")
    args = parser.parse_args()
    if args.jobs < 1:
        raise SystemExit("passive_sweep: --jobs needs a whole number above 0")
    if args.p1 != "same":
        index_list(args.p1, "--p1")
    arenas = index_list(args.arenas, "--arenas")
    fighters = index_list(args.fighters, "--fighters")
    seeds = index_list(args.seeds, "--seeds")
    plan = [(a, f if args.p1 == "same" else int(args.p1), f, s)
            for a in arenas for f in fighters for s in seeds]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        entries = list(pool.map(lambda m: play(args.ragbox, *m, args.max_seconds), plan))
    clean = [e for e in entries if e.get("score") == "0-3"]
    bad = [e for e in entries if e.get("score") != "0-3"]
    for e in bad:
        e["replay"] = (f"{args.ragbox} lab match --arena {e['arena']} --p1 {e['p1']} "
                       f"--p2 {e['p2']} --seed {e['seed']} --replay /tmp/passive.replay")
    summary = {"matches": len(entries), "won_0_3": len(clean), "not_0_3": bad}
    if args.out:
        with open(args.out, "w") as f:
            json.dump(entries, f, indent=1)
    json.dump(summary, sys.stdout, indent=1)
    print()
    return 0 if not bad else 1


if __name__ == "__main__":
    sys.exit(main())
