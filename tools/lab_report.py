#!/usr/bin/python3
"""A designer's report of many computer-driven bouts, as an HTML page with pictures.

    /usr/bin/python3 tools/lab_report.py --bouts 60 --out /tmp/report [--ragbox build/release/ragbox]

It runs `ragbox lab bout` over random fighter pairs and arenas (a few at a time), then draws
the win matrix as a heat map, the histogram of bout lengths, and the punches landed and
blocked per fighter, with matplotlib. The longest, the shortest and every bad bout (no
knock-down in time, a body that stopped being finite, a body flung far too fast) get a
replay: a recorded match of the same fighters, arena and seed, which `ragbox replay FILE`
plays and `--verify` checks. (A lab bout is not a match scene, so it has no replay of its
own.) Writes DIR/index.html, its pictures and DIR/replays/.
"""

import argparse
import concurrent.futures
import html
import json
import os
import random
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FIGHTERS = 9
ARENAS = 4
# Faster than this (units per second) a body has been flung, not punched.
FLUNG_SPEED = 40.0


def run_json(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if done.returncode not in (0, 1) or not done.stdout.strip():
        raise RuntimeError(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
    return json.loads(done.stdout)


def run_bout(ragbox, p1, p2, arena, seed, max_seconds):
    result = run_json([ragbox, "lab", "bout", "--p1", str(p1), "--p2", str(p2), "--arena",
                       str(arena), "--seed", str(seed), "--max-seconds", str(max_seconds)])
    result.update({"p1_id": p1, "p2_id": p2, "arena": arena, "seed": seed})
    reasons = []
    if result.get("down") is None:
        reasons.append("no knock-down in time")
    if result.get("nan"):
        reasons.append("a body stopped being finite")
    speed = result.get("max_speed")
    if speed is None or speed > FLUNG_SPEED:
        reasons.append("a body was flung")
    result["bad"] = reasons
    return result


def winner(bout):
    if bout["down"] == "p1":
        return bout["p2_id"]
    if bout["down"] == "p2":
        return bout["p1_id"]
    return None


def draw_matrix(bouts, path):
    wins = [[0] * FIGHTERS for _ in range(FIGHTERS)]
    games = [[0] * FIGHTERS for _ in range(FIGHTERS)]
    for b in bouts:
        a, c = b["p1_id"], b["p2_id"]
        w = winner(b)
        # A fighter against itself says nothing of who beats whom.
        if w is None or a == c:
            continue
        games[a][c] += 1
        games[c][a] += 1
        loser = c if w == a else a
        wins[w][loser] += 1
    share = [[(wins[i][j] / games[i][j]) if games[i][j] else float("nan") for j in range(FIGHTERS)]
             for i in range(FIGHTERS)]
    fig, ax = plt.subplots(figsize=(6.5, 5.5))
    image = ax.imshow(share, cmap="RdYlGn", vmin=0.0, vmax=1.0)
    for i in range(FIGHTERS):
        for j in range(FIGHTERS):
            if games[i][j]:
                ax.text(j, i, f"{wins[i][j]}/{games[i][j]}", ha="center", va="center", fontsize=7)
    ax.set_xticks(range(FIGHTERS))
    ax.set_yticks(range(FIGHTERS))
    ax.set_xlabel("opponent")
    ax.set_ylabel("fighter")
    ax.set_title("Bouts won by the row's fighter against the column's")
    fig.colorbar(image, ax=ax, label="share won")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_lengths(bouts, path):
    seconds = [b["seconds"] for b in bouts]
    fig, ax = plt.subplots(figsize=(6.5, 3.5))
    ax.hist(seconds, bins=min(30, max(5, len(seconds) // 3)), color="#4477aa")
    ax.set_xlabel("bout length (game seconds)")
    ax.set_ylabel("bouts")
    ax.set_title("How long bouts last")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_punches(bouts, path):
    landed = [0] * FIGHTERS
    blocked = [0] * FIGHTERS
    appearances = [0] * FIGHTERS
    for b in bouts:
        for side, fighter in (("p1", b["p1_id"]), ("p2", b["p2_id"])):
            landed[fighter] += b[side]["landed"]
            blocked[fighter] += b[side]["blocked"]
            appearances[fighter] += 1
    per = lambda values: [v / n if n else 0.0 for v, n in zip(values, appearances)]  # noqa: E731
    xs = range(FIGHTERS)
    fig, ax = plt.subplots(figsize=(6.5, 3.5))
    ax.bar([x - 0.2 for x in xs], per(landed), width=0.4, label="landed", color="#228833")
    ax.bar([x + 0.2 for x in xs], per(blocked), width=0.4, label="blocked", color="#ee6677")
    ax.set_xticks(list(xs))
    ax.set_xlabel("fighter")
    ax.set_ylabel("punches per bout")
    ax.set_title("Punches landed and blocked by an arm, per bout")
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def record_replay(ragbox, bout, folder, name):
    file = os.path.join(folder, name + ".rbr")
    try:
        run_json([ragbox, "lab", "match", "--p1", str(bout["p1_id"]), "--p2", str(bout["p2_id"]),
                  "--arena", str(bout["arena"]), "--seed", str(bout["seed"]), "--replay", file])
    except RuntimeError as error:
        print(f"lab_report: no replay for {name}: {error}", file=sys.stderr)
        return None
    return file if os.path.exists(file) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bouts", type=int, default=60)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-seconds", type=float, default=60.0)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--ragbox", default=os.path.join("build", "release", "ragbox"))
    args = parser.parse_args()
    if args.bouts < 1:
        parser.error("--bouts must be at least 1")
    if not os.access(args.ragbox, os.X_OK):
        parser.error(f"no ragbox program at {args.ragbox} (build it, or pass --ragbox)")
    os.makedirs(os.path.join(args.out, "replays"), exist_ok=True)

    draw = random.Random(args.seed)
    plans = [(draw.randrange(FIGHTERS), draw.randrange(FIGHTERS), draw.randrange(ARENAS),
              args.seed * 1000 + i) for i in range(args.bouts)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        bouts = list(pool.map(lambda p: run_bout(args.ragbox, *p, args.max_seconds), plans))

    draw_matrix(bouts, os.path.join(args.out, "matrix.png"))
    draw_lengths(bouts, os.path.join(args.out, "lengths.png"))
    draw_punches(bouts, os.path.join(args.out, "punches.png"))

    picks = [("longest", max(bouts, key=lambda b: b["seconds"])),
             ("shortest", min(bouts, key=lambda b: b["seconds"]))]
    picks += [(f"bad-{i}", b) for i, b in enumerate(b for b in bouts if b["bad"])]
    rows = []
    for name, bout in picks:
        file = record_replay(args.ragbox, bout, os.path.join(args.out, "replays"), name)
        link = (f'<a href="replays/{html.escape(os.path.basename(file))}">{html.escape(name)}.rbr</a>'
                if file else "not recorded")
        why = "; ".join(bout["bad"]) if bout["bad"] else f"{bout['seconds']:.1f} s"
        rows.append(f"<tr><td>{html.escape(name)}</td><td>{bout['p1_id']} v {bout['p2_id']}</td>"
                    f"<td>{bout['arena']}</td><td>{bout['seed']}</td><td>{html.escape(why)}</td>"
                    f"<td>{link}</td></tr>")

    bad = sum(1 for b in bouts if b["bad"])
    page = f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>ragbox bouts report</title>
<style>body{{font-family:sans-serif;max-width:60em;margin:2em auto}}img{{max-width:100%}}
td,th{{padding:.2em .8em;text-align:left}}</style></head><body>
<h1>{len(bouts)} bouts</h1>
<p>Random fighter pairs and arenas, seed {args.seed}, at most {args.max_seconds:g} s each;
{bad} bad.</p>
<h2>Who beats whom</h2><img src="matrix.png" alt="win matrix">
<h2>Bout lengths</h2><img src="lengths.png" alt="histogram of bout lengths">
<h2>Punches</h2><img src="punches.png" alt="punches landed and blocked per fighter">
<h2>Replays</h2>
<p>A match of the same fighters, arena and seed: <code>ragbox replay FILE</code> plays it,
<code>--verify</code> checks it.</p>
<table><tr><th>bout</th><th>fighters</th><th>arena</th><th>seed</th><th>why</th><th>replay</th></tr>
{''.join(rows)}</table>
</body></html>
"""
    with open(os.path.join(args.out, "index.html"), "w", encoding="utf-8") as out:
        out.write(page)
    print(os.path.join(args.out, "index.html"))


if __name__ == "__main__":
    main()
