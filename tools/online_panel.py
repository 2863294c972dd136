"""The online lobby over the home screen: a modal panel with four pages (the choice between
creating and joining a room, the room code while the host waits, the code being typed on a
letter pad, and the fighter and arena picks). Its buttons bind to the object "OnlineLobby";
every control has a name of its own, so scripts reach them as Canvas/OnlinePanel/... or by
the name alone (tap CreateRoom, tap LetterK, tap ReadyButton).

Used by tools/make_home_scene.py.
"""

# Rectangles are laid out as on the settings screen.
from settings_panel import _fill, _image, _rect

WHITE = [1, 1, 1, 1]
GOLD = [1.0, 0.78, 0.2, 1]
PANEL = [0.1, 0.13, 0.24, 1]
KEY = [0.22, 0.3, 0.5, 1]
BLUE = [0.2, 0.5, 0.95, 1]
GREEN = [0.25, 0.75, 0.3, 1]
RED = [0.9, 0.25, 0.2, 1]
ORANGE = [0.95, 0.45, 0.1, 1]
BOLD = "DejaVuSans-Bold"
# The characters of a room code: no 0/O and no 1/I/L, which look alike.
CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTUVWXYZ"


def _text(t, size, color=WHITE, bold=True):
    d = {"type": "Text", "text": t, "fontSize": size, "color": color, "shrinkToFit": True}
    if bold:
        d["font"] = BOLD
    return d


def _label(name, t, r, size=28, color=WHITE, bold=True):
    return {"name": name, "components": [r, _text(t, size, color, bold)]}


def _button(name, r, op, caption, color=BLUE, size=30, argument=None, active=True, sprite="ui/rounded"):
    click = f"OnlineLobby.{op}"
    if argument is not None:
        click = {"target": "OnlineLobby", "operation": op, "argument": argument}
    b = {"name": name, "components": [r, _image(sprite, color), {"type": "Button", "onClick": click}],
         "children": [_label("Label", caption, _fill(12), size)]}
    if not active:
        b["active"] = False
    return b


def _page(name, children):
    return {"name": name, "active": False, "components": [_fill()], "children": children}


def _menu_page():
    return _page("Menu", [
        _button("CreateRoom", _rect([0.5, 0.5], (-220, -20), (380, 120)), "CreateRoom", "CREATE ROOM", GREEN, 38),
        _button("JoinRoom", _rect([0.5, 0.5], (220, -20), (380, 120)), "OpenJoin", "JOIN ROOM", BLUE, 38),
        _label("Relay", "", _rect([0.5, 0.5], (0, 90), (900, 36)), 20, [0.7, 0.76, 0.9, 1], False),
    ])


def _host_page():
    return _page("Host", [
        _label("Heading", "ROOM CODE", _rect([0.5, 0], (0, 90), (600, 50), pivot=[0.5, 0]), 34, GOLD),
        {"name": "CodeBox", "components": [_rect([0.5, 0], (0, 150), (620, 170), pivot=[0.5, 0]),
                                           _image("ui/rounded", [0.03, 0.04, 0.1, 1], raycast=False)],
         "children": [_label("Code", "......", _fill(16), 120, WHITE)]},
        _label("Hint", "Tell the other player this code", _rect([0.5, 0], (0, 334), (800, 40), pivot=[0.5, 0]),
               26, [0.85, 0.9, 1, 1], False),
        _button("CancelHost", _rect([0.5, 1], (0, -24), (300, 70), pivot=[0.5, 1]), "Leave", "CANCEL", RED, 30),
    ])


def _join_page():
    # The letter pad: the code's 31 characters in rows of 11, then the delete and join keys.
    keys = []
    per_row = 11
    for i, ch in enumerate(CODE_ALPHABET):
        row, col = divmod(i, per_row)
        x = (col - (per_row - 1) / 2) * 86
        keys.append(_button(f"Letter{ch}", _rect([0.5, 0], (x, row * 68), (78, 60), pivot=[0.5, 0]), "Type", ch,
                            KEY, 32, argument=ch))
    # The delete key takes the last two places of the last row.
    last = len(CODE_ALPHABET) % per_row
    x = (last + 0.5 - (per_row - 1) / 2) * 86
    keys.append(_button("DeleteLetter", _rect([0.5, 0], (x, 2 * 68), (164, 60), pivot=[0.5, 0]),
                        "Delete", "DELETE", RED, 24))
    return _page("Join", [
        _label("Heading", "TYPE THE ROOM CODE", _rect([0.5, 0], (0, 80), (700, 44), pivot=[0.5, 0]), 30, GOLD),
        {"name": "TypedBox", "components": [_rect([0.5, 0], (0, 130), (480, 100), pivot=[0.5, 0]),
                                            _image("ui/rounded", [0.03, 0.04, 0.1, 1], raycast=False)],
         "children": [_label("Typed", "______", _fill(12), 72, WHITE)]},
        {"name": "Letters", "components": [_rect([0.5, 0], (0, 244), (960, 200), pivot=[0.5, 0])], "children": keys},
        _button("CancelJoin", _rect([0, 1], (40, -24), (220, 64), pivot=[0, 1]), "Leave", "BACK", RED, 26),
        _button("JoinNow", _rect([1, 1], (-40, -24), (220, 64), pivot=[1, 1]), "Join", "JOIN", GREEN, 30,
                active=False),
    ])


def _chooser(prefix, heading, names, y, prev_op, next_op):
    choices = [_label(f"{prefix}{i}", n, _fill(8), 40, WHITE) for i, n in enumerate(names)]
    for c in choices[1:]:
        c["active"] = False
    return [
        _label(f"{prefix}Heading", heading, _rect([0.5, 0], (0, y), (700, 40), pivot=[0.5, 0]), 26, GOLD),
        {"name": f"{prefix}s", "components": [_rect([0.5, 0], (0, y + 44), (460, 70), pivot=[0.5, 0]),
                                              _image("ui/rounded", [0.03, 0.04, 0.1, 1], raycast=False)],
         "children": choices},
        _button(f"{prefix}Prev", _rect([0.5, 0], (-300, y + 44), (90, 70), pivot=[0.5, 0]), prev_op, "<", KEY, 40),
        _button(f"{prefix}Next", _rect([0.5, 0], (300, y + 44), (90, 70), pivot=[0.5, 0]), next_op, ">", KEY, 40),
    ]


def _pick_page(fighter_names, arena_names):
    return _page("Pick", [
        *_chooser("Fighter", "YOUR FIGHTER", fighter_names, 80, "PrevFighter", "NextFighter"),
        *_chooser("Arena", "ARENA", arena_names, 210, "PrevArena", "NextArena"),
        _label("Opponent", "", _rect([0.5, 0], (0, 340), (800, 40), pivot=[0.5, 0]), 26, [0.85, 0.9, 1, 1], False),
        _button("LeaveRoom", _rect([0, 1], (40, -24), (220, 70), pivot=[0, 1]), "Leave", "LEAVE", RED, 28),
        _button("ReadyButton", _rect([0.5, 1], (0, -24), (320, 84), pivot=[0.5, 1]), "Ready", "READY", ORANGE, 34),
    ])


def online_panel(fighter_names, arena_names):
    """The lobby's panel, a child of the canvas, hidden until the lobby opens it."""
    dim = {"name": "Dim", "components": [_rect(None, (0, 0), (4000, 4000), amin=[0, 0], amax=[1, 1]),
                                         _image("", [0, 0, 0, 0.6], raycast=False)]}
    close = {"name": "OnlineClose", "components": [_rect([1, 0], (-10, 10), (72, 72), pivot=[1, 0]),
                                                   _image("ui/circle", RED),
                                                   {"type": "Button", "onClick": "OnlineLobby.Close"}],
             "children": [{"name": "Icon", "components": [_fill(22), {"type": "Image", "sprite": "ui/close",
                                                                     "color": WHITE, "raycastTarget": False,
                                                                     "preserveAspect": True}]}]}
    panel = {"name": "Panel", "components": [_rect([0.5, 0.5], (0, 0), (1100, 600)), _image("ui/rounded", PANEL)],
             "children": [
                 _label("Title", "ONLINE", _rect([0.5, 0], (0, 14), (600, 56), pivot=[0.5, 0]), 42, GOLD),
                 _menu_page(), _host_page(), _join_page(), _pick_page(fighter_names, arena_names),
                 _label("Status", "", _rect([0.5, 1], (0, -112), (1000, 36), pivot=[0.5, 1]), 24, WHITE, False),
                 close,
             ]}
    return {"name": "OnlinePanel", "active": False, "components": [_fill(), {"type": "Modal"}],
            "children": [dim, panel]}


def online_object():
    """The object that runs the lobby; the panel's buttons bind to it as "OnlineLobby"."""
    return {"name": "OnlineLobby", "components": [{"type": "OnlineLobby", "panel": "Canvas/OnlinePanel"}]}


def online_button(rect):
    """The home screen's "Online" button, which opens the lobby."""
    return {"name": "Online", "components": [rect, _image("ui/rounded", [0.55, 0.3, 0.85, 1]),
                                             {"type": "Button", "onClick": "OnlineLobby.Open"}],
            "children": [_label("Label", "ONLINE", _fill(10), 30)]}
