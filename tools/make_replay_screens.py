"""Writes the replay screen's templates: assets/templates/ReplayControls.json, the on-screen
controls over a replayed match, and ReplayList.json, the home screen's list of saved replays.

The controls lie over a replayed match on a canvas of their own, drawn above the match's: a
row of transport buttons at the bottom centre (previous round, play or pause, one step, speed,
next round), a row above it (camera, keep, share, close), and a line saying where the replay
is. The match's own buttons keep the corners, where the recorded taps still reach them. A
clear backdrop under the controls takes the viewer's own presses, so a drag turns the orbit
camera instead of pressing a fighter's button. Run it from anywhere after changing the layout.
"""

import json
import os

# Bindings inside a template name their target by its path from the template's root; an empty
# path is the root itself, which carries the behaviour.
OP = "."


def rect(anchor, pivot, offset, size):
    return {"type": "Rect", "anchor": anchor, "pivot": pivot, "offset": offset, "size": size}


def button(name, x, y, w, caption, op, colour):
    return {"name": name, "components": [
        rect([0.5, 1], [0.5, 1], [x, y], [w, 56]),
        {"type": "Image", "sprite": "ui/rounded", "color": colour, "border": [24, 24, 24, 24], "borderScale": 0.5},
        {"type": "Button", "onClick": OP + op}],
        "children": [{"name": "Label", "components": [
            {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-12, 0]},
            {"type": "Text", "text": caption, "fontSize": 24, "font": "DejaVuSans-Bold", "color": [1, 1, 1, 1],
             "shrinkToFit": True, "wrap": False}]}]}


def controls():
    blue = [0.16, 0.36, 0.72, 0.92]
    grey = [0.2, 0.22, 0.3, 0.92]
    green = [0.16, 0.55, 0.33, 0.92]
    red = [0.62, 0.2, 0.2, 0.92]
    w, gap = 148, 10
    row1 = [("ReplayPrevious", "< Round", "PreviousRound", grey), ("ReplayPlay", "Pause", "PlayPause", blue),
            ("ReplayStep", "Step", "Step", grey), ("ReplaySpeed", "1x", "Speed", grey),
            ("ReplayNext", "Round >", "NextRound", grey)]
    row2 = [("ReplayCamera", "Match camera", "Camera", grey, 232), ("ReplayKeep", "Keep", "Keep", green, w),
            ("ReplayShare", "Share", "Share", grey, w), ("ReplayClose", "Close", "Close", red, w)]
    children = []
    total = len(row1) * w + (len(row1) - 1) * gap
    for i, (name, caption, op, colour) in enumerate(row1):
        children.append(button(name, -total / 2 + w / 2 + i * (w + gap), -12, w, caption, op, colour))
    total = sum(r[4] for r in row2) + (len(row2) - 1) * gap
    x = -total / 2
    for name, caption, op, colour, width in row2:
        children.append(button(name, x + width / 2, -76, width, caption, op, colour))
        x += width + gap
    children.append({"name": "ReplayStatus", "components": [
        rect([0.5, 1], [0.5, 1], [0, -140], [820, 40]),
        {"type": "Text", "text": "", "fontSize": 26, "font": "DejaVuSans-Bold", "color": [1, 1, 1, 0.95],
         "shrinkToFit": True, "wrap": False}]})
    # The backdrop is a modal panel over the whole screen, drawn above the match's own panels
    # (the score and the end of the match are modal too), so the viewer's buttons stay usable
    # whatever the replayed match shows; it steps aside while the recording's taps are given.
    backdrop = {"name": "Backdrop", "components": [
        {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
        {"type": "Image", "color": [0, 0, 0, 0]}, {"type": "Modal"}], "children": children}
    return {
        "comment": "The replay screen's controls over a replayed match. Written by tools/make_replay_screens.py.",
        "name": "ReplayControls",
        "survivesLoads": True,
        "components": [{"type": "Canvas", "referenceResolution": [1280, 720], "match": 0.5, "sortOrder": 100},
                       {"type": "ReplayControls"}],
        "children": [backdrop]}


ROWS = 6


def replay_list():
    """The list of saved replays, newest first, a page of rows at a time; a row opens its replay."""
    panel = [0.1, 0.12, 0.19, 0.98]
    rows = []
    for i in range(ROWS):
        b = button(f"ReplayRow{i}", 0, 0, 900, "", f"Open{i}", [0.18, 0.24, 0.4, 0.95])
        b["components"][0] = rect([0.5, 0], [0.5, 0], [0, 96 + i * 66], [920, 58])
        b["children"][0]["components"][1]["fontSize"] = 24
        b["children"][0]["components"][1]["font"] = "DejaVuSans"
        rows.append(b)
    def small(name, x, caption, op, colour):
        b = button(name, 0, 0, 180, caption, op, colour)
        b["components"][0] = rect([0.5, 1], [0.5, 1], [x, -20], [180, 64])
        return b
    children = [
        {"name": "Dim", "components": [dict(rect([0.5, 0.5], [0.5, 0.5], [0, 0], [4000, 4000]), fullBleed=True),
                                       {"type": "Image", "color": [0, 0, 0, 0.6], "raycastTarget": False}]},
        {"name": "Panel", "components": [{"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                                         {"type": "Image", "sprite": "ui/rounded", "color": panel, "border": [24, 24, 24, 24],
                                          "borderScale": 0.5}],
         "children": [
             {"name": "Title", "components": [rect([0.5, 0], [0.5, 0], [0, 20], [900, 60]),
                                              {"type": "Text", "text": "REPLAYS", "fontSize": 44, "font": "DejaVuSans-Bold",
                                               "color": [1, 0.85, 0.3, 1]}]},
             {"name": "Empty", "components": [rect([0.5, 0], [0.5, 0], [0, 200], [900, 60]),
                                              {"type": "Text", "text": "No replays yet: every match you play is kept here.",
                                               "fontSize": 28, "color": [0.85, 0.9, 1, 1], "shrinkToFit": True}]},
             *rows,
             small("ReplayPagePrevious", -300, "< Newer", "PreviousPage", [0.2, 0.22, 0.3, 0.95]),
             {"name": "ReplayPage", "components": [rect([0.5, 1], [0.5, 1], [0, -20], [200, 64]),
                                                   {"type": "Text", "text": "", "fontSize": 26, "color": [0.85, 0.9, 1, 1]}]},
             small("ReplayPageNext", 300, "Older >", "NextPage", [0.2, 0.22, 0.3, 0.95]),
             small("ReplayListClose", 0, "Close", "Close", [0.62, 0.2, 0.2, 0.95]),
         ]}]
    # Close sits between the page buttons; the page number goes above it.
    children[1]["children"][-4]["components"][0] = rect([0.5, 1], [0.5, 1], [0, -92], [300, 40])
    return {
        "comment": "The home screen's list of saved replays. Written by tools/make_replay_screens.py.",
        "name": "ReplayList",
        "components": [rect([0.5, 0.5], [0.5, 0.5], [0, 0], [1000, 640]), {"type": "Modal"}, {"type": "ReplayList"}],
        "children": children}


for name, make in (("ReplayControls", controls), ("ReplayList", replay_list)):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "templates", name + ".json")
    with open(path, "w") as f:
        json.dump(make(), f, indent=1)
        f.write("\n")
