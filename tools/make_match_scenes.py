"""Writes the layouts of the two match scenes, assets/scenes/SingleMode.json and VSMode.json.

Both scenes share one screen design (player 1's buttons on the left, player 2's on the right,
sized for thumbs on a shared touch screen), so they are made from one description here rather
than kept in step by hand. Run it from anywhere after changing the layout; do not hand-edit the
generated files.
"""

from settings_panel import frame_counter, settings_object, settings_panel
import json
import os

BG = [0.08, 0.09, 0.12, 1]
def rect(anchor, pivot, offset, size):
    return {"type": "Rect", "anchor": anchor, "pivot": pivot, "offset": offset, "size": size}
def fill(size=(0, 0)):
    return {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": list(size)}
def text(t, size, color=(1, 1, 1, 1), bold=True, **kw):
    c = {"type": "Text", "text": t, "fontSize": size, "color": list(color)}
    if bold: c["font"] = "DejaVuSans-Bold"
    c.update(kw)
    return c
def image(sprite=None, color=(1, 1, 1, 1), border=None, **kw):
    c = {"type": "Image", "color": list(color)}
    if sprite: c["sprite"] = sprite
    if border: c["border"] = border; c["borderScale"] = 0.5
    c.update(kw)
    return c
def label(name, t, size, r, **kw):
    return {"name": name, "components": [r, text(t, size, **kw)]}

def bind(op, target="ScriptManager"):
    return f"{target}.{op}" if "." not in op else op

def button(name, r, caption, sprite="ui/button_bg0", press=None, release=None, leave=None, click=None,
           icon=None, color=(1, 1, 1, 1), fontSize=28, active=True):
    b = {"type": "Button"}
    if press: b["onPress"] = press
    if release: b["onRelease"] = release
    if leave: b["onLeave"] = leave
    if click: b["onClick"] = click
    children = []
    if icon:
        children.append({"name": "Icon", "components": [
            {"type": "Rect", "anchor": [0.5, 0.4], "size": [64, 64]},
            image(icon, raycastTarget=False, preserveAspect=True)]})
    if caption:
        r2 = {"type": "Rect", "anchorMin": [0, 0.62 if icon else 0], "anchorMax": [1, 1], "size": [-12, 0]} if icon else fill((-12, 0))
        children.append({"name": "Label", "components": [r2, text(caption, fontSize, shrinkToFit=True, wrap=False)]})
    node = {"name": name, "components": [r, image(sprite, color, [24, 24, 24, 24]), b], "children": children}
    if not active: node["active"] = False
    return node

def fighter_buttons(p):
    left = p == 1
    ax = 0 if left else 1
    sx = 1 if left else -1
    E = "EnvironmentInitializer"
    pre = f"player{p}_"
    def R(ox, oy, w, h):
        return rect([ax, 1], [ax, 1], [sx * ox, -oy], [w, h])
    return [
        button(f"P{p}Punch", R(24, 24, 190, 160), "Punch", icon="ui/glove",
               press=f"{E}.{pre}Single_Punch_Down", release=f"{E}.{pre}Single_Punch_Up"),
        button(f"P{p}DoublePunch", R(24, 200, 190, 160), "Double", icon="ui/glove",
               press=f"{E}.{pre}Double_Punch_Down", release=f"{E}.{pre}Double_Punch_Up"),
        button(f"P{p}Move", R(230, 24, 190, 160), "Walk", icon="ui/forward" if left else "ui/forward_left",
               press=f"{E}.{pre}Move_Pointer_Down", release=f"{E}.{pre}Move_Pointer_Up",
               leave=f"{E}.{pre}Move_Pointer_Exit"),
        button(f"P{p}Crouch", R(24, 24, 396, 200), "Hold to crouch", fontSize=34,
               press=f"ScriptManager.Player{p}Down", release=f"ScriptManager.Player{p}Up"),
    ]

def dim_modal(name, children, active=False, alpha=0.55):
    # The shade covers the whole window, under the banner too; the panel on it keeps to the safe area.
    return {"name": name, "active": active, "components": [dict(fill(), fullBleed=True), image(None, (0, 0, 0, alpha)), {"type": "Modal"}],
            "children": children}

def panel(name, size, children, offset=(0, 0)):
    return {"name": name, "components": [{"type": "Rect", "anchor": [0.5, 0.5], "offset": list(offset), "size": size},
                                         image("ui/panel", (1, 1, 1, 1), [32, 32, 32, 32])],
            "children": children}

def add_settings(pause_panel):
    # A "Settings" button in the free cell of the pause menu's grid, beside "Motion", so the
    # panel keeps its size and stays clear of the banner on short screens.
    panel = pause_panel["children"][0]
    panel["children"].append(button("SettingsButton", rect([0.5, 0], [0.5, 0], [0, 388], [180, 84]), "Settings",
                                    sprite="ui/button_bg0", click="Settings.Open", fontSize=24))
    return pause_panel

def add_side_cues(buttons):
    # A shape on every fighter button says whose it is without colour: a circle for player 1,
    # a square for player 2, in the button's top inner corner.
    for b in buttons:
        p1 = b["name"].startswith("P1")
        b["children"].append({"name": "SideCue", "components": [
            {"type": "Rect", "anchor": [0 if p1 else 1, 0], "pivot": [0 if p1 else 1, 0],
             "offset": [12 if p1 else -12, 12], "size": [26, 26]},
            image("ui/circle" if p1 else "ui/white", (1, 1, 1, 0.9), raycastTarget=False)]})
    return buttons

DARK = (0.93, 0.95, 1, 1)  # text on the dark panel picture
BLUE = (0.35, 0.6, 1, 1)
RED = (0.9, 0.25, 0.2, 1)

def health_bar(p):
    left = p == 1
    fill_rect = {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}
    return {"name": f"P{p}Health", "components": [
                rect([0.5, 0], [1 if left else 0, 0], [-56 if left else 56, 22], [260, 38]),
                image("ui/rounded", (0.05, 0.06, 0.1, 0.8), [24, 24, 24, 24], raycastTarget=False)],
            "children": [
                {"name": "Fill", "components": [fill_rect, image("ui/rounded", BLUE if left else RED, [24, 24, 24, 24],
                                                                 raycastTarget=False)]},
                label("Name", "", 24, {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-24, 0]},
                      alignment="left" if left else "right")]}

def hud():
    # The score and round under the pause button, a health bar on each fighter's side of it,
    # and the round clock's slot below the round.
    H = "Canvas/UI/HUD"
    return {"name": "HUD", "components": [fill(), {"type": "MatchHud",
                "scoreText": f"{H}/Score", "roundText": f"{H}/Round", "clockText": f"{H}/Clock",
                "p1Name": f"{H}/P1Health/Name", "p2Name": f"{H}/P2Health/Name",
                "p1Fill": f"{H}/P1Health/Fill", "p2Fill": f"{H}/P2Health/Fill"}],
            "children": [
                health_bar(1), health_bar(2),
                label("Score", "0 - 0", 44, rect([0.5, 0], [0.5, 0], [0, 104], [300, 54])),
                label("Round", "ROUND 1", 22, rect([0.5, 0], [0.5, 0], [0, 158], [420, 30]), color=(0.85, 0.9, 1, 1)),
                label("Clock", "", 34, rect([0.5, 0], [0.5, 0], [0, 190], [220, 44]), color=(1, 0.86, 0.3, 1)),
            ]}

def tag(p, caption, colour):
    return {"name": f"P{p}Tag", "active": False,
            "components": [rect([0, 0], [0.5, 1], [0, 0], [96, 44]),
                           image("ui/rounded", colour, [24, 24, 24, 24], raycastTarget=False)],
            "children": [label("Label", caption, 26, fill((-12, 0)))]}

def tags():
    # Over the fighters' heads through the crouch and the first seconds of each bout.
    return {"name": "Tags", "components": [fill(), {"type": "FighterTags", "p1Tag": "Canvas/UI/Tags/P1Tag",
                                                    "p2Tag": "Canvas/UI/Tags/P2Tag", "showSeconds": 3}],
            "children": [tag(1, "P1", BLUE), tag(2, "P2", RED)]}

def scene(single):
    mode = "SingleMode" if single else "VSMode"
    G = "GameManager"
    ui_children = [
        {"name": "Buttons", "components": [fill()], "children": add_side_cues(fighter_buttons(1) + fighter_buttons(2))},
        button("Pause", rect([0.5, 0], [0.5, 0], [0, 16], [84, 84]), None, sprite="ui/button", icon="ui/pause",
               click=f"{G}.Pause"),
        button("ZoomIn", rect([1, 0], [1, 0], [-16, 16], [84, 84]), None, sprite="ui/button", icon="ui/zoom_in",
               press=f"{G}.ZoomInDown", release=f"{G}.ZoomInUp"),
        button("ZoomOut", rect([1, 0], [1, 0], [-112, 16], [84, 84]), None, sprite="ui/button", icon="ui/zoom_out",
               press=f"{G}.ZoomOutDown", release=f"{G}.ZoomOutUp"),
    ]
    ui_children.insert(0, tags())
    ui_children.append(hud())
    if single:
        ui_children.append({"name": "CoinBox", "components": [rect([0, 0], [0, 0], [16, 16], [220, 64]),
                                                             image("ui/panel", (0.15, 0.17, 0.24, 0.85), [32, 32, 32, 32])],
                            "children": [
                                {"name": "CoinIcon", "components": [rect([0, 0.5], [0, 0.5], [10, 0], [44, 44]), image("ui/coin", raycastTarget=False)]},
                                label("Coins", "0", 30, {"type": "Rect", "anchorMin": [0, 0], "anchorMax": [1, 1], "offset": [28, 0], "size": [-64, 0]},
                                      color=(1, 0.86, 0.3, 1), alignment="left")]})
    # Player 2's buttons do nothing for the computer: the single-player screen leaves them out.
    buttons = next(c for c in ui_children if c["name"] == "Buttons")["children"]
    if single:
        for b in buttons:
            if b["name"].startswith("P2"): b["active"] = False
    # The round's score sits high on the screen, so the knock-down below it stays in sight.
    score_panel = dim_modal("ScorePanel", [{"name": "Board", "components": [
        rect([0.5, 0], [0.5, 0], [0, 100], [560, 190]), image("ui/panel", (1, 1, 1, 1), [32, 32, 32, 32])], "children": [
        label("BlueScore", "0", 80, rect([0.5, 0], [0.5, 0], [-110, 14], [150, 100]), color=BLUE),
        label("Dash", "-", 64, rect([0.5, 0], [0.5, 0], [0, 14], [60, 100]), color=DARK),
        label("RedScore", "0", 80, rect([0.5, 0], [0.5, 0], [110, 14], [150, 100]), color=RED),
        label("Scored", "", 34, rect([0.5, 1], [0.5, 1], [0, -18], [520, 48]), color=DARK),
        # Watches the round just played; the next round waits until the replay is closed.
        button("ReplayRound", rect([1, 0.5], [0, 0.5], [16, 0], [150, 72]), "Replay", sprite="ui/button_bg1",
               click="ReplayScreen.ReplayRound", fontSize=26),
    ]}], alpha=0.15)
    # Shown when the clock ends a round: "Time!" and who the round went to, below the score board
    # (which sits high on the screen, under the HUD's score).
    time_banner = {"name": "TimeBanner", "active": False,
                   "components": [rect([0.5, 0], [0.5, 0], [0, 300], [760, 164]),
                                  image("ui/panel", (0.12, 0.13, 0.19, 0.97), [32, 32, 32, 32], raycastTarget=False)],
                   "children": [
                       label("Title", "Time!", 80, rect([0.5, 0], [0.5, 0], [0, 6], [700, 92]), color=(1, 0.85, 0.25, 1)),
                       label("Decision", "", 40, rect([0.5, 1], [0.5, 1], [0, -12], [700, 52]), color=DARK)]}
    game_over = dim_modal("GameOverPanel", [panel("Panel", [680, 470], [
        label("WinStatus", "", 56, rect([0.5, 0], [0.5, 0], [0, 28], [620, 70]), color=DARK),
        {"name": "Result", "components": [rect([0.5, 0], [0.5, 0], [0, 110], [620, 200])], "children": [
            {"name": "Score", "components": [rect([0.5, 0], [0.5, 0], [0, 0], [620, 120])], "children": [
                label("BlueScore1", "0", 88, rect([0.5, 0.5], [0.5, 0.5], [-120, 0], [160, 110]), color=BLUE),
                label("Dash", "-", 72, rect([0.5, 0.5], [0.5, 0.5], [0, 0], [60, 110]), color=DARK),
                label("RedScore1", "0", 88, rect([0.5, 0.5], [0.5, 0.5], [120, 0], [160, 110]), color=RED)]},
            label("Scorer", "", 30, rect([0.5, 0], [0.5, 0], [0, 130], [620, 44]), color=(0.75, 0.8, 0.9, 1), bold=False)]},
        button("PlayAgain", rect([0.5, 1], [0.5, 1], [-150, -28], [260, 96]), "Play again", sprite="ui/button_bg2",
               click=f"{G}.PlayAgain"),
        button("GameOverHome", rect([0.5, 1], [0.5, 1], [150, -28], [260, 96]), "Home", sprite="ui/button_bg0",
               click=f"{G}.Home"),
        # Watches the whole match just played; it sits beside the panel, clear of the result.
        button("ReplayMatch", rect([1, 0.5], [0, 0.5], [16, 0], [150, 72]), "Replay", sprite="ui/button_bg1",
               click="ReplayScreen.ReplayMatch", fontSize=26),
    ])])
    pause_buttons = [("Resume", "Resume", "Resume", "ui/button_bg2"), ("Restart", "Restart round", "Restart", "ui/button_bg0"),
                     ("RestartMatch", "Restart match", "RestartGame", "ui/button_bg0"), ("Home", "Home", "Home", "ui/button_bg0"),
                     ("RateUs", "Rate us", "RateUs", "ui/button_bg1"), ("LikeUs", "Like us", "LikeUs", "ui/button_bg1"),
                     ("Leaderboard", "Leaderboard", "ShowLeaderboard", "ui/button_bg1"),
                     ("Motion", "Motion: full", "ToggleReducedMotion", "ui/button_bg1")]
    pbs = []
    for i, (n, cap, op, spr) in enumerate(pause_buttons):
        if i == 0:
            r = rect([0.5, 0], [0.5, 0], [0, 96], [560, 84])
        else:
            col = (i - 1) % 3; row = (i - 1) // 3
            r = rect([0.5, 0], [0.5, 0], [-190 + 190 * col, 196 + 96 * row], [180, 84])
        pbs.append(button(n, r, cap, sprite=spr, click=f"{G}.{op}", fontSize=24))
    pause_panel = dim_modal("PausePanel", [panel("Panel", [640, 520], [
        label("Title", "Paused", 48, rect([0.5, 0], [0.5, 0], [0, 24], [560, 60]), color=DARK)] + pbs)], alpha=0.6)
    objects = [
        # At the ring side, looking across both fighters from the side that puts player 1 on the
        # left of the picture, as their buttons are; the fight camera keeps it so.
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, -156.3, 10.6], "rotation": [7, 180, 0],
         "components": [{"type": "Camera", "fieldOfView": 71, "far": 300},
                        {"type": "CameraScript", "pitch": 12, "preferredDistance": 9, "maxDistance": 40,
                         "follow": 3, "turnSpeed": 45, "margin": 0.3, "minHeight": 1.2}]},
        {"name": "CenterObject", "position": [0, -157.82, 1.23]},
        {"name": "ScriptManager", "components": [
            {"type": "Punch",
             "p1b1": "Canvas/UI/Buttons/P1Punch", "p1b2": "Canvas/UI/Buttons/P1DoublePunch", "p1b3": "Canvas/UI/Buttons/P1Move",
             "p1b4": "Canvas/UI/Buttons/P1Crouch",
             "p2b1": "Canvas/UI/Buttons/P2Punch", "p2b2": "Canvas/UI/Buttons/P2DoublePunch", "p2b3": "Canvas/UI/Buttons/P2Move",
             "p2b4": "Canvas/UI/Buttons/P2Crouch",
             "scorePanel": "Canvas/ScorePanel", "redScore": "Canvas/ScorePanel/Board/RedScore",
             "blueScore": "Canvas/ScorePanel/Board/BlueScore", "scored": "Canvas/ScorePanel/Board/Scored",
             "GameOverPanel": "Canvas/GameOverPanel",
             "redScore1": "Canvas/GameOverPanel/Panel/Result/Score/RedScore1",
             "blueScore1": "Canvas/GameOverPanel/Panel/Result/Score/BlueScore1",
             "winStatus": "Canvas/GameOverPanel/Panel/WinStatus",
             "congratsMessage": "Canvas/CongratsMessage",
             "watchVidePanel": "Canvas/WatchVideoPanel",
             "finalScore": "Canvas/WatchVideoPanel/Panel/FinalScore",
             "player1m1": "player1m1", "player1m2": "player1m2", "player2m1": "player2m1", "player2m2": "player2m2",
             "tlist": ["tex/stripes_plain", "tex/stripes_blue", "tex/stripes_red"],
             "roundTime": 90, "roundClock": "Canvas/UI/HUD/Clock",
             "timeBanner": "Canvas/TimeBanner", "decision": "Canvas/TimeBanner/Decision",
             **({"coins": "Canvas/UI/CoinBox/Coins"} if single else {})},
            {"type": "ArenaVolume"},
            {"type": "MatchKeys",
             "p1Punch": "Canvas/UI/Buttons/P1Punch", "p1DoublePunch": "Canvas/UI/Buttons/P1DoublePunch",
             "p1Move": "Canvas/UI/Buttons/P1Move", "p1Crouch": "Canvas/UI/Buttons/P1Crouch",
             "p2Punch": "Canvas/UI/Buttons/P2Punch", "p2DoublePunch": "Canvas/UI/Buttons/P2DoublePunch",
             "p2Move": "Canvas/UI/Buttons/P2Move", "p2Crouch": "Canvas/UI/Buttons/P2Crouch",
             "p1CrouchKey": "S", "p2CrouchKey": "Down"}]},
        {"name": "GameManager", "components": [
            {"type": "GamePlay", "ui_Objects": "Canvas/UI", "gameOverPanel": "Canvas/GameOverPanel",
             "pausePanel": "Canvas/PausePanel", "leaderboardButton": "Canvas/PausePanel/Panel/Leaderboard",
             "motionLabel": "Canvas/PausePanel/Panel/Motion/Label"}]},
        settings_object(),
        {"name": "ReplayScreen", "components": [{"type": "ReplayLauncher"}]},
        {"name": "EnvironmentInitializer", "components": [
            {"type": "EnvironmentInitializer",
             "players": [f"Fighter{i}" for i in range(9)], "animSumos": [f"Twin{i}" for i in range(9)],
             "arenas": [f"Arena{i}" for i in range(4)], "deadNames": ["Chest", "Head", "Pelvis", "Spine"],
             "uiButtonBackgrounds": ["ui/button_bg0", "ui/button_bg1", "ui/button_bg2"],
             "uiButtons": [f"Canvas/UI/Buttons/P{p}{b}" for p in (1, 2) for b in ("Punch", "DoublePunch", "Move", "Crouch")]}]},
        {"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [1280, 720], "match": 0.5}], "children": [
            {"name": "UI", "components": [fill()], "children": ui_children},
            {"name": "CongratsMessage", "active": False, "components": [rect([0.5, 0], [0.5, 0], [0, 120], [900, 110]),
                                                                          text("", 84, (1, 0.85, 0.25, 1))]},
            score_panel,
            time_banner,
            dim_modal("WatchVideoPanel", [panel("Panel", [660, 360], [
                label("Title", "Continue the match?", 44, rect([0.5, 0], [0.5, 0], [0, 24], [600, 58]), color=DARK),
                # The final score of the lost match, so the player knows what a continue keeps.
                label("FinalScore", "", 48, rect([0.5, 0], [0.5, 0], [0, 86], [600, 60]), color=(1, 0.86, 0.3, 1)),
                label("Body", "Watch a video and play on to 5 rounds with your score.", 26,
                      rect([0.5, 0], [0.5, 0], [0, 150], [580, 70]), color=(0.78, 0.82, 0.92, 1), bold=False),
                button("WatchVideo", rect([0.5, 1], [0.5, 1], [-150, -28], [260, 96]), "Watch video", sprite="ui/button_bg2",
                       click="ScriptManager.WatchVideo"),
                button("CancelVideo", rect([0.5, 1], [0.5, 1], [150, -28], [260, 96]), "No thanks", sprite="ui/button_bg1",
                       click="ScriptManager.cancelAd")])]),
            game_over,
            add_settings(pause_panel),
            settings_panel(),
            frame_counter(),
            {"name": "Toast", "components": [rect([0.5, 0], [0.5, 0], [0, 120], [640, 64]), {"type": "Group"},
                                             image("ui/rounded", (0.24, 0.27, 0.37, 0.97), [24, 24, 24, 24], raycastTarget=False),
                                             {"type": "Toast"}],
             "children": [{"name": "Message", "components": [fill((-32, 0)), text("", 26, bold=False)]}]},
        ]},
    ]
    comment = ("The match against the computer: player 1's buttons on the left, the computer's fighter on the right."
               if single else "The two-player match on one screen: player 1's buttons on the left, player 2's on the right.")
    return {"comment": comment + " Written by tools/make_match_scenes.py; see the README for keyboard and pad play.", "objects": objects}

for single, name in ((True, "SingleMode"), (False, "VSMode")):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "scenes", name + ".json")
    with open(path, "w") as f:
        json.dump(scene(single), f, indent=1)
        f.write("\n")
