"""The settings screen, shared by the home scene and the two match scenes: a modal panel of
rows, each a name and either a pair of - and + buttons around the value or one button that
shows the value and changes it. The panel's controls are named so that scripts reach them as
Canvas/SettingsPanel/Panel/<Row>/<Down|Up|Value>.

Used by tools/make_home_scene.py and tools/make_match_scenes.py.
"""

WHITE = [1, 1, 1, 1]
GOLD = [1.0, 0.78, 0.2, 1]
PANEL = [0.1, 0.13, 0.24, 0.98]
ROW = [0.16, 0.2, 0.34, 1]
BUTTON = [0.2, 0.5, 0.95, 1]
CLOSE = [0.9, 0.25, 0.2, 1]
BOLD = "DejaVuSans-Bold"

# (section, [(row name, caption, kind, operation(s))]); kind "steps" has Down and Up.
SECTIONS = [
    ("AUDIO", [("Music", "Music volume", "steps", ("MusicDown", "MusicUp")),
               ("Effects", "Effects volume", "steps", ("EffectsDown", "EffectsUp"))]),
    ("DISPLAY", [("Quality", "Quality", "cycle", "Quality"),
                 ("FullScreen", "Full screen (F11)", "cycle", "FullScreen"),
                 ("Vsync", "Vsync", "cycle", "Vsync"),
                 ("FrameCounter", "Frame counter", "cycle", "FrameCounter")]),
    ("ACCESSIBILITY", [("TextSize", "Text size", "cycle", "TextSize"),
                       ("HighContrast", "High contrast", "cycle", "HighContrast"),
                       ("ReducedMotion", "Reduced motion", "cycle", "ReducedMotion"),
                       ("HoldToToggle", "Tap to hold buttons", "cycle", "HoldToToggle")]),
    ("GAME", [("Keys", "Keys of both players", "cycle", "OpenControls"),
              ("Language", "Language", "cycle", "Language")]),
]

# The actions a player's keys drive, in the order the store keeps them.
ACTIONS = [("Forwards", "Walk forwards"), ("Backwards", "Walk backwards"), ("Punch", "Punch"),
           ("DoublePunch", "Double punch"), ("Crouch", "Crouch")]


def _rect(anchor, offset, size, pivot=None, amin=None, amax=None):
    r = {"type": "Rect"}
    if amin is not None:
        r["anchorMin"], r["anchorMax"] = amin, amax
    else:
        r["anchor"] = anchor
    if pivot:
        r["pivot"] = pivot
    r["offset"] = list(offset)
    r["size"] = list(size)
    return r


def _fill(inset=0):
    return _rect(None, (0, 0), (-inset, -inset), amin=[0, 0], amax=[1, 1])


def _text(t, size, color=WHITE, align=None):
    d = {"type": "Text", "text": t, "fontSize": size, "color": color, "font": BOLD,
         "shrinkToFit": True, "wrap": False}
    if align:
        d["alignment"] = align
    return d


def _image(sprite, color, raycast=None):
    i = {"type": "Image", "color": color}
    if sprite:
        i["sprite"] = sprite
        if sprite == "ui/rounded":
            i["border"] = [24, 24, 24, 24]
            i["borderScale"] = 0.5
    if raycast is not None:
        i["raycastTarget"] = raycast
    return i


def _button(name, r, op, caption, color=BUTTON, size=26, argument=None, steps=None, first=False):
    click = f"Settings.{op}"
    if argument is not None:
        click = {"target": "Settings", "operation": op, "argument": argument}
    button = {"type": "Button", "onClick": click}
    if first:
        # A pad player's focus starts here when the page opens.
        button["focusFirst"] = True
    if steps:
        # Left and right on a pad or the arrow keys step the value while either button has the focus.
        button["onLeft"], button["onRight"] = f"Settings.{steps[0]}", f"Settings.{steps[1]}"
    return {"name": name, "components": [r, _image("ui/rounded", color), button],
            "children": [{"name": "Label", "components": [_fill(10), _text(caption, size)]}]}


def _row(name, caption, kind, ops, x, y):
    # A row is 560 x 52 units; its name on the left, its control on the right.
    children = [{"name": "Name", "components": [_rect([0, 0.5], (16, 0), (300, 44), pivot=[0, 0.5]),
                                                _text(caption, 24, align="left")]}]
    if kind == "steps":
        children += [
            _button("Down", _rect([1, 0.5], (-180, 0), (52, 44)), ops[0], "-", size=30, steps=ops,
                    first=name == "Music"),
            {"name": "Value", "components": [_rect([1, 0.5], (-112, 0), (80, 44)), _text("100%", 24, GOLD)]},
            _button("Up", _rect([1, 0.5], (-44, 0), (52, 44)), ops[1], "+", size=30, steps=ops),
        ]
    else:
        children.append(_button("Value", _rect([1, 0.5], (-112, 0), (200, 44)), ops, "", size=24))
    return {"name": name, "components": [_rect([0, 0], (x, y), (560, 52), pivot=[0, 0]),
                                         _image("ui/rounded", ROW, raycast=False)],
            "children": children}


def settings_panel():
    """The settings screen's panel, a child of the canvas, hidden until opened."""
    rows = [{"name": "Title", "components": [_rect([0.5, 0], (0, 14), (600, 56), pivot=[0.5, 0]),
                                             _text("SETTINGS", 40, GOLD)]}]
    # Two columns: audio and display on the left, accessibility on the right.
    columns = [[SECTIONS[0], SECTIONS[1]], [SECTIONS[2], SECTIONS[3]]]
    for c, sections in enumerate(columns):
        x = 30 + 590 * c
        y = 84
        for title, entries in sections:
            rows.append({"name": title.capitalize() + "Heading",
                         "components": [_rect([0, 0], (x, y), (560, 40), pivot=[0, 0]), _text(title, 26, GOLD, "left")]})
            y += 44
            for name, caption, kind, ops in entries:
                rows.append(_row(name, caption, kind, ops, x, y))
                y += 58
            y += 10
    rows.append({"name": "Close", "components": [_rect([1, 0], (-10, 10), (72, 72), pivot=[1, 0]),
                                                 _image("ui/circle", CLOSE),
                                                 {"type": "Button", "onClick": "Settings.Close"}],
                 "children": [{"name": "Icon", "components": [_fill(22), {"type": "Image", "sprite": "ui/close",
                                                                         "color": WHITE, "raycastTarget": False,
                                                                         "preserveAspect": True}]}]})
    dim = {"name": "Dim", "components": [_rect(None, (0, 0), (4000, 4000), amin=[0, 0], amax=[1, 1]),
                                         _image("", [0, 0, 0, 0.6], raycast=False)]}
    # The panel and the key page shrink to fit a short or narrow screen's room beside the banners.
    panel = {"name": "Panel", "components": [dict(_rect([0.5, 0.5], (0, 0), (1210, 560)), fitParent=True),
                                             _image("ui/rounded", PANEL)],
             "children": rows}
    return {"name": "SettingsPanel", "active": False,
            "components": [_fill(), {"type": "Modal"}], "children": [dim, panel, controls_panel()]}


def controls_panel():
    """The key page of the settings: a column of keys per player; a tap on one waits for the
    new key (Escape cancels)."""
    kids = [{"name": "Title", "components": [_rect([0.5, 0], (0, 14), (600, 56), pivot=[0.5, 0]),
                                             _text("KEYS", 40, GOLD)]},
            {"name": "Hint", "components": [_rect([0.5, 0], (0, 74), (1000, 40), pivot=[0.5, 0]),
                                            _text("Tap a key to change it", 24)]}]
    for p in (1, 2):
        x = 30 + 590 * (p - 1)
        y = 124
        # Side cues that do not rely on colour: a circle marks player 1, a square player 2.
        shape = "ui/circle" if p == 1 else "ui/white"
        kids.append({"name": f"P{p}Heading", "components": [_rect([0, 0], (x, y), (560, 40), pivot=[0, 0])],
                     "children": [
                         {"name": "Shape", "components": [_rect([0, 0.5], (16, 0), (30, 30), pivot=[0, 0.5]),
                                                          _image(shape, WHITE, raycast=False)]},
                         {"name": "Label", "components": [_rect([0, 0.5], (60, 0), (480, 40), pivot=[0, 0.5]),
                                                          _text(f"PLAYER {p}", 26, GOLD, "left")]}]})
        y += 44
        rows = []
        for name, caption in ACTIONS:
            row = _row(name, caption, "cycle", "Rebind", x, y)
            row["children"][1] = _button("Value", _rect([1, 0.5], (-112, 0), (200, 44)), "Rebind", "", size=24,
                                         argument=f"{p}:{name}", first=p == 1 and not rows)
            if name != "Backwards":
                # The pad button of the action, beside its key; the name makes room for it.
                row["children"][0]["components"][0]["size"] = [176, 44]
                row["children"].append(_button("Pad", _rect([1, 0.5], (-290, 0), (140, 44)), "RebindPad", "",
                                               size=20, color=[0.3, 0.42, 0.62, 1], argument=f"{p}:{name}"))
            rows.append(row)
            y += 58
        kids.append({"name": f"P{p}", "components": [_fill()], "children": rows})
    kids.append(_button("Reset", _rect([0.5, 1], (0, -20), (360, 64), pivot=[0.5, 1]), "ResetControls",
                        "RESET TO DEFAULTS", color=[0.55, 0.3, 0.85, 1]))
    kids.append({"name": "Back", "components": [_rect([0, 0], (10, 10), (72, 72), pivot=[0, 0]),
                                                _image("ui/circle", CLOSE),
                                                {"type": "Button", "onClick": "Settings.CloseControls"}],
                 "children": [{"name": "Icon", "components": [_fill(22), {"type": "Image", "sprite": "ui/arrow_left",
                                                                         "color": WHITE, "raycastTarget": False,
                                                                         "preserveAspect": True}]}]})
    return {"name": "Controls", "active": False,
            "components": [dict(_rect([0.5, 0.5], (0, 0), (1210, 560)), fitParent=True), _image("ui/rounded", PANEL)],
            "children": kids}


def frame_counter():
    """The frame-rate counter, top left; the settings object shows it when the setting is on."""
    return {"name": "FrameCounter", "active": False,
            "components": [_rect([0, 0], (8, 8), (150, 36), pivot=[0, 0]), _image("", [0, 0, 0, 0.6], raycast=False),
                           _text("", 22, [0.6, 1, 0.6, 1])]}


def settings_object():
    """The object that runs the settings screen; buttons bind to it as "Settings"."""
    return {"name": "Settings", "components": [{"type": "SettingsMenu", "panel": "Canvas/SettingsPanel",
                                                "frameCounter": "Canvas/FrameCounter"}]}


def gear_button(rect, op="Settings.Open"):
    """A round button with a gear pictogram that opens the screen."""
    return {"name": "SettingsButton", "components": [rect, _image("ui/circle", [0.35, 0.4, 0.5, 1]),
                                                     {"type": "Button", "onClick": op}],
            "children": [
                {"name": "Gear", "components": [_fill(22), _image("ui/gear", WHITE, raycast=False)]}]}
