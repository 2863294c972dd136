#!/usr/bin/env python3
"""Writes assets/scenes/HomeScene.json: the home screen, the fighter and arena selection
screens, the dialogs and the cross-promotion panel. The fighter cards are drawn from the
fighter templates' own colours (skin, hair, shirt, shorts, gloves), so a change to a fighter's
look shows on its card the next time this script runs.

    python3 tools/make_home_scene.py
"""
import json
import os

from online_panel import online_button, online_object, online_panel
from settings_panel import frame_counter, gear_button, settings_object, settings_panel

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIGHTERS = 9
ARENAS = 4
FIGHTER_NAMES = ["ROCKY RED", "IRON MIKE", "GREEN GHOST", "GOLDEN BOY", "PURPLE RAIN",
                 "TIGER TEAL", "PINK PANTHER", "KING CRIMSON", "BLUE STORM"]
ARENAS_INFO = [("DOJO", "tex/tatami", [0.62, 0.42, 0.25, 1]),
               ("BEACH", "tex/sand", [0.2, 0.55, 0.85, 1]),
               ("ROOFTOP", "tex/tiles", [0.85, 0.2, 0.2, 1]),
               ("TEMPLE", "tex/stone", [0.95, 0.75, 0.2, 1])]
PRICES = [0, 500, 1000, 1500, 2000, 3000, 4000, 5500, 7000]
ARENA_PRICES = [0, 2000, 4000, 7000]

# Colours of the menu.
GOLD = [1.0, 0.78, 0.2, 1]
WHITE = [1, 1, 1, 1]
DARK = [0.07, 0.09, 0.16, 0.92]
PANEL = [0.13, 0.17, 0.3, 1]
BLUE = [0.2, 0.5, 0.95, 1]
RED = [0.9, 0.25, 0.2, 1]
GREEN = [0.25, 0.75, 0.3, 1]
BOLD = "DejaVuSans-Bold"


def rect(anchor=None, offset=(0, 0), size=(100, 100), pivot=None, amin=None, amax=None):
    r = {"type": "Rect"}
    if amin is not None:
        r["anchorMin"], r["anchorMax"] = amin, amax
    else:
        r["anchor"] = anchor or [0.5, 0.5]
    if pivot:
        r["pivot"] = pivot
    r["offset"] = list(offset)
    r["size"] = list(size)
    return r


def fill(inset=0):
    return rect(amin=[0, 0], amax=[1, 1], size=(-inset, -inset))


def image(sprite="", color=WHITE, rounded=False, raycast=None, aspect=False):
    i = {"type": "Image", "color": color}
    if sprite:
        i["sprite"] = sprite
    if rounded:
        i["border"] = [24, 24, 24, 24]
        i["borderScale"] = 0.5
    if raycast is not None:
        i["raycastTarget"] = raycast
    if aspect:
        i["preserveAspect"] = True
    return i


def text(t, size=28, color=WHITE, bold=True, shrink=True):
    d = {"type": "Text", "text": t, "fontSize": size, "color": color}
    if bold:
        d["font"] = BOLD
    if shrink:
        d["shrinkToFit"] = True
    return d


def node(name, components, children=None, active=True):
    n = {"name": name, "components": components}
    if not active:
        n["active"] = False
    if children:
        n["children"] = children
    return n


def label(name, t, r, size=28, color=WHITE, bold=True):
    return node(name, [r, text(t, size, color, bold)])


def button(name, r, click, sprite="ui/rounded", color=BLUE, children=None, active=True,
           argument=None, rounded=True):
    binding = click
    if argument is not None:
        target, op = click.split(".")
        binding = {"target": target, "operation": op, "argument": argument}
    comps = [r, image(sprite, color, rounded=rounded and sprite == "ui/rounded")]
    comps.append({"type": "Button", "onClick": binding})
    return node(name, comps, children, active)


def focus_first(n):
    # The button a pad player's focus starts on in its dialog: the harmless way out.
    next(c for c in n["components"] if c["type"] == "Button")["focusFirst"] = True
    return n


def text_button(name, r, click, caption, color=BLUE, size=30, argument=None, active=True):
    return button(name, r, click, color=color, argument=argument, active=active,
                  children=[label("Label", caption, fill(16), size)])


def icon_button(name, r, click, sprite, ring=BLUE, argument=None, children=None):
    # A round coloured button with a white pictogram on it.
    kids = [node("Icon", [fill(26), image(sprite, WHITE, raycast=False, aspect=True)])]
    return button(name, r, click, sprite="ui/circle", color=ring, argument=argument,
                  children=kids + (children or []))


# ---------------------------------------------------------------- fighter portraits

def fighter_colours(index):
    path = os.path.join(ROOT, "assets", "templates", f"Fighter{index}.json")
    with open(path) as f:
        tree = json.load(f)
    found = {}

    def walk(n):
        for c in n.get("components", []):
            if c.get("type") == "MeshRenderer" and "color" in c:
                found.setdefault((n.get("name"), c.get("material")), c["color"])
                found.setdefault((n.get("name"), None), c["color"])
        for ch in n.get("children", []):
            walk(ch)

    walk(tree)

    def pick(*keys, default=(0.5, 0.5, 0.5)):
        for k in keys:
            if k in found:
                return list(found[k]) + [1]
        return list(default) + [1]

    skin = pick(("Head", "skin"))
    return {
        "skin": skin,
        "hair": pick(("Head", "hair"), default=tuple(skin[:3])),
        "chest": pick(("Chest", None)),
        "shorts": pick(("Pelvis", "shorts")),
        "glove": pick(("LeftForeArm", "glove")),
        "wrap": pick(("LeftForeArm", "cloth")),
    }


def portrait(index):
    c = fighter_colours(index)
    shade = [0, 0, 0, 0.28]
    return node("Portrait", [rect([0.5, 0], (0, 40), (240, 270), pivot=[0.5, 0])], [
        node("Shadow", [rect([0.5, 1], (0, 0), (200, 30), pivot=[0.5, 1]),
                        image("ui/circle", shade, raycast=False)]),
        node("Legs", [rect([0.5, 1], (0, -10), (92, 44), pivot=[0.5, 1]),
                      image("ui/rounded", c["skin"], rounded=True, raycast=False)]),
        node("Trunks", [rect([0.5, 1], (0, -42), (124, 56), pivot=[0.5, 1]),
                        image("ui/rounded", c["shorts"], rounded=True, raycast=False)]),
        node("Torso", [rect([0.5, 1], (0, -92), (120, 100), pivot=[0.5, 1]),
                       image("ui/rounded", c["chest"], rounded=True, raycast=False)]),
        node("Belt", [rect([0.5, 1], (0, -90), (128, 14), pivot=[0.5, 1]),
                      image("ui/rounded", [0.96, 0.96, 0.96, 1], rounded=True, raycast=False)]),
        node("Neck", [rect([0.5, 0], (0, 70), (44, 20), pivot=[0.5, 0]),
                      image("ui/rounded", c["skin"], rounded=True, raycast=False)]),
        node("Hair", [rect([0.5, 0], (0, -4), (92, 92), pivot=[0.5, 0]),
                      image("ui/circle", c["hair"], raycast=False)]),
        node("Head", [rect([0.5, 0], (0, 4), (86, 86), pivot=[0.5, 0]),
                      image("ui/circle", c["skin"], raycast=False)]),
        node("EyeL", [rect([0.5, 0], (-16, 44), (11, 13)), image("ui/circle", [0.06, 0.06, 0.08, 1], raycast=False)]),
        node("EyeR", [rect([0.5, 0], (16, 44), (11, 13)), image("ui/circle", [0.06, 0.06, 0.08, 1], raycast=False)]),
        node("Mouth", [rect([0.5, 0], (0, 66), (22, 5)), image("ui/rounded", [0.45, 0.15, 0.12, 1], rounded=True, raycast=False)]),
        node("WrapL", [rect([0.5, 0], (-74, 160), (30, 26)), image("ui/rounded", c["wrap"], rounded=True, raycast=False)]),
        node("WrapR", [rect([0.5, 0], (74, 160), (30, 26)), image("ui/rounded", c["wrap"], rounded=True, raycast=False)]),
        node("GloveL", [rect([0.5, 0], (-80, 128), (80, 80)), image("ui/glove", c["glove"], raycast=False, aspect=True)]),
        node("GloveR", [rect([0.5, 0], (80, 128), (80, 80)), image("ui/glove", c["glove"], raycast=False, aspect=True)]),
    ])


def lock_icon():
    # Child 1 of every card: the lock, shown until the item is unlocked.
    return node("Lock", [fill(), image("ui/rounded", [0.02, 0.03, 0.08, 0.45], rounded=True, raycast=False)], [
        node("Padlock", [rect([1, 0], (-40, 40), (56, 56)), image("ui/lock", WHITE, raycast=False, aspect=True)]),
    ])


def fighter_card(i):
    top = [0.22 + 0.05 * (i % 3), 0.3, 0.55 + 0.04 * (i % 2), 1]
    return node(f"Fighter{i}", [fill(24), image("ui/rounded", top, rounded=True, raycast=False)], [
        portrait(i),
        lock_icon(),
        node("Name", [rect([0.5, 1], (0, -16), (260, 44), pivot=[0.5, 1]), text(FIGHTER_NAMES[i], 30, WHITE)]),
    ])


def arena_card(i):
    name, tex, accent = ARENAS_INFO[i]
    return node(f"Arena{i}", [fill(24), image("ui/rounded", [0.12, 0.14, 0.22, 1], rounded=True, raycast=False)], [
        node("Floor", [rect([0.5, 0], (0, 24), (420, 250), pivot=[0.5, 0]), image(tex, WHITE, raycast=False)], [
            node("Ring", [fill(40), image("ui/rounded-line", accent, rounded=True, raycast=False)]),
            node("Corner1", [rect([0, 0], (40, 40), (18, 18)), image("ui/circle", accent, raycast=False)]),
            node("Corner2", [rect([1, 0], (-40, 40), (18, 18)), image("ui/circle", accent, raycast=False)]),
            node("Corner3", [rect([0, 1], (40, -40), (18, 18)), image("ui/circle", accent, raycast=False)]),
            node("Corner4", [rect([1, 1], (-40, -40), (18, 18)), image("ui/circle", accent, raycast=False)]),
        ]),
        lock_icon(),
        node("Name", [rect([0.5, 1], (0, -18), (400, 48), pivot=[0.5, 1]), text(name, 34, WHITE)]),
    ])


def scroller(name, cards, on_changed, r, start=0):
    return node(name, [r, {"type": "PagedScroller", "onPageChanged": on_changed, "startPage": start}],
                [node("Pages", [], cards)])


def price_badge(name="PriceBadge", price="500", r=None, active=True):
    # Child 0: the coin, child 1: the price label (the label must stay at index 1).
    return node(name, [r or fill(), image("ui/rounded", GOLD, rounded=True, raycast=False)], [
        node("Coin", [rect([0, 0.5], (30, 0), (40, 40)), image("ui/coin", WHITE, raycast=False, aspect=True)]),
        node("Price", [rect(amin=[0, 0], amax=[1, 1], offset=(20, 0), size=(-60, -8)), text(price, 30, [0.2, 0.12, 0.02, 1])]),
    ], active)


def select_button(name, click, ready, alt, argument=None, r=None, ready_color=GREEN, locked=False, price="500"):
    # Child 0 the price badge, 1 the ready marker, 2 the alternative-unlock badge.
    return button(name, r, click, color=[0, 0, 0, 0.01], argument=argument, children=[
        price_badge(price=price, active=locked),
        node("Ready", [fill(), image("ui/rounded", ready_color, rounded=True, raycast=False)],
             [label("Label", ready, fill(16), 32)], active=not locked),
        node("AltBadge", [fill(), image("ui/rounded", [0.85, 0.3, 0.75, 1], rounded=True, raycast=False)],
             [label("Label", alt, fill(16), 24)], active=False),
    ])


def overlay(name, r, locked=False, price=""):
    # Child 0 a price badge with its label at child 1, child 1 the alternative-unlock badge.
    return node(name, [r], [
        node("PriceBadge", [fill(), image("ui/rounded", [0, 0, 0, 0.55], rounded=True, raycast=False)], [
            node("Coin", [rect([0, 0.5], (34, 0), (40, 40)), image("ui/coin", WHITE, raycast=False, aspect=True)]),
            node("Price", [rect(amin=[0, 0], amax=[1, 1], offset=(22, 0), size=(-64, -8)), text(price, 26, GOLD)]),
        ], active=locked),
        node("AltBadge", [fill(), image("ui/rounded", [0, 0, 0, 0.55], rounded=True, raycast=False)], [
            label("Label", "RATE US TO UNLOCK", fill(12), 22, GOLD)], active=False),
    ])


def title_bar(t):
    # The title stretches between the back button and the coin counter, so it never runs under
    # either in a narrow window; its text shrinks to fit.
    return node("Title", [rect(amin=[0, 0], amax=[1, 0], pivot=[0.5, 0], offset=(-85, 22), size=(-430, 70)),
                          image("ui/rounded", DARK, rounded=True, raycast=False)],
                [label("Label", t, fill(20), 40, GOLD)])


def back_button(name, click, argument=None):
    return icon_button(name, rect([0, 0], (70, 60), (84, 84)), click, "ui/arrow_left", RED, argument)


def arrow(name, r, click, sprite):
    return icon_button(name, r, click, sprite, [0.1, 0.14, 0.25, 0.9])


def home_panel():
    icons = [
        icon_button("Rate", rect([0.5, 0.5], (-240, 0), (96, 96)), "Home.RateUs", "ui/rate_star", [0.95, 0.6, 0.1, 1]),
        icon_button("Like", rect([0.5, 0.5], (-120, 0), (96, 96)), "Home.LikeUs", "ui/forward", [0.23, 0.35, 0.6, 1],
                    children=[label("F", "f", fill(20), 54)]),
        icon_button("Share", rect([0.5, 0.5], (0, 0), (96, 96)), "Home.ShareUs", "ui/share", [0.2, 0.65, 0.45, 1]),
        icon_button("Leaderboard", rect([0.5, 0.5], (120, 0), (96, 96)), "Home.ShowLeaderboard", "ui/leaderboard", [0.55, 0.3, 0.85, 1]),
        button("SoundToggle", rect([0.5, 0.5], (240, 0), (96, 96)), "Home.Soundchanger", sprite="ui/circle",
               color=[0.15, 0.55, 0.85, 1], children=[
                   node("SoundOn", [fill(26), image("ui/sound_on", WHITE, raycast=False, aspect=True)]),
                   node("SoundOff", [fill(26), image("ui/sound_off", WHITE, raycast=False, aspect=True)], active=False)]),
    ]
    for ic in icons:
        # The Like icon shows the social network's letter instead of a pictogram.
        if ic["name"] == "Like":
            ic["children"] = [ic["children"][1]]
    return node("HomePanel", [fill()], [
        node("Logo", [rect([0.5, 0], (0, 100), (640, 140), pivot=[0.5, 0])], [
            node("Glove", [rect([0, 0.5], (60, 0), (140, 140)), image("icon", WHITE, raycast=False, aspect=True)]),
            node("Name", [rect(amin=[0, 0], amax=[1, 1], offset=(80, 0), size=(-160, 0)), text("RAGBOX", 110, GOLD)]),
        ]),
        label("Tagline", "RAGDOLL BOXING", rect([0.5, 0], (80, 238), (520, 40), pivot=[0.5, 0]), 30, [0.85, 0.9, 1, 1]),
        node("Modes", [rect([0.5, 0.5], (0, 56), (900, 140))], [
            focus_first(button("SinglePlayer", rect([0.5, 0.5], (-230, 0), (400, 120)), "Home.SingleMode", color=BLUE, children=[
                node("Glove", [rect([0, 0.5], (56, 0), (76, 76)), image("ui/glove", [0.95, 0.3, 0.25, 1], raycast=False, aspect=True)]),
                label("Label", "1 PLAYER", rect(amin=[0, 0], amax=[1, 1], offset=(50, 0), size=(-140, -20)), 44),
            ])),
            button("TwoPlayers", rect([0.5, 0.5], (230, 0), (400, 120)), "Home.VsMode", color=RED, children=[
                node("Glove1", [rect([0, 0.5], (44, -8), (64, 64)), image("ui/glove", [0.3, 0.55, 1, 1], raycast=False, aspect=True)]),
                node("Glove2", [rect([0, 0.5], (78, 10), (64, 64)), image("ui/glove", [1, 0.85, 0.3, 1], raycast=False, aspect=True)]),
                label("Label", "2 PLAYERS", rect(amin=[0, 0], amax=[1, 1], offset=(60, 0), size=(-150, -20)), 44),
            ]),
        ]),
        node("Icons", [rect([0.5, 1], (0, -130), (620, 110))], icons),
    ])


LEVELS = [("easy", "EASY", GREEN), ("normal", "NORMAL", BLUE), ("hard", "HARD", RED)]


def difficulty_picker():
    # The computer's level, beside the fighter: three buttons, the chosen one ringed in gold.
    # The ring is child 1 of each button (child 0 is its caption). The column keeps to the
    # screen's right edge, between the next-fighter arrow and the edge even at 4:3.
    buttons = []
    for i, (level, caption, colour) in enumerate(LEVELS):
        buttons.append(button(f"Level{caption.title()}", rect([0.5, 0], (0, 52 + 76 * i), (136, 64), pivot=[0.5, 0]),
                              "Home.SetDifficulty", color=colour, argument=level, children=[
                                  label("Label", caption, fill(12), 24),
                                  node("Chosen", [rect(amin=[0, 0], amax=[1, 1], size=(14, 14)),
                                                  image("ui/rounded-line", GOLD, rounded=True, raycast=False)],
                                       active=False)]))
    return node("Difficulty", [rect([1, 0.5], (-78, 10), (136, 290))], [
        label("Heading", "COMPUTER", rect([0.5, 0], (0, 0), (136, 44), pivot=[0.5, 0]), 22, GOLD),
        *buttons,
    ])


def single_panel():
    cards = [fighter_card(i) for i in range(FIGHTERS)]
    return node("SinglePanel", [fill()], [
        title_bar("CHOOSE YOUR FIGHTER"),
        back_button("SelectionBack", "Home.selectionBackClicked", "single"),
        scroller("SingleScroller", cards, "Home.pageChanged", rect([0.5, 0.5], (0, 10), (420, 430))),
        overlay("SingleOverlay", rect([0.5, 0.5], (0, -170), (260, 56))),
        arrow("SinglePrev", rect([0.5, 0.5], (-290, 10), (90, 90)), "Canvas/Background/SinglePanel/SingleScroller.PreviousPage", "ui/arrow_left"),
        arrow("SingleNext", rect([0.5, 0.5], (290, 10), (90, 90)), "Canvas/Background/SinglePanel/SingleScroller.NextPage", "ui/arrow_right"),
        select_button("SingleSelect", "Home.selectArena", "SELECT", "RATE TO UNLOCK",
                      r=rect([0.5, 1], (0, -40), (320, 90), pivot=[0.5, 1])),
        difficulty_picker(),
    ], active=False)


def player_side(p, x):
    P = f"P{p}"
    cards = [fighter_card(i) for i in range(FIGHTERS)]
    base = f"Canvas/Background/DoublePanel/{P}Side/{P}Area/{P}Scroller"
    start = 0
    return node(f"{P}Side", [rect([0.5, 0.5], (x, 40), (600, 600))], [
        label(f"{P}Text", f"PLAYER {p}", rect([0.5, 0], (0, 0), (300, 44), pivot=[0.5, 0]), 34,
              [0.4, 0.65, 1, 1] if p == 1 else [1, 0.45, 0.4, 1]),
        node(f"{P}Area", [rect([0.5, 0], (0, 46), (340, 370), pivot=[0.5, 0])], [
            scroller(f"{P}Scroller", cards, "Home.pageChanged" if p == 1 else "Home.p2Changed", fill(), start),
        ]),
        overlay(f"{P}Overlay", rect([0.5, 0], (-20, 70), (200, 50), pivot=[0.5, 0]), locked=(start != 0), price=str(PRICES[start])),
        # The arrows sit close beside the cards, so that both sides fit a 4:3 window.
        arrow(f"{P}Prev", rect([0.5, 0], (-212, 230), (80, 80)), base + ".PreviousPage", "ui/arrow_left"),
        arrow(f"{P}Next", rect([0.5, 0], (212, 230), (80, 80)), base + ".NextPage", "ui/arrow_right"),
        select_button(f"{P}Select", "Home.on_p_SelectClick", "SELECT", "RATE TO UNLOCK", argument=f"p{p}",
                      r=rect([0.5, 0], (0, 426), (280, 80), pivot=[0.5, 0]), locked=(start != 0),
                      price=str(PRICES[start])),
        button(f"{P}Tick", rect([0.5, 0], (0, 230), (140, 140)), "Home.OnDeselectPlayer" + str(p),
               sprite="ui/circle", color=[0.2, 0.75, 0.3, 0.95], active=False, children=[
                   node("Icon", [fill(40), image("ui/tick", WHITE, raycast=False, aspect=True)])]),
    ])


def double_panel():
    return node("DoublePanel", [fill()], [
        title_bar("CHOOSE YOUR FIGHTERS"),
        back_button("DoubleBack", "Home.selectionBackClicked", "double"),
        player_side(1, -300),
        player_side(2, 300),
        node("Versus", [rect([0.5, 0.5], (0, 0), (120, 120)), image("ui/circle", [0.95, 0.75, 0.15, 1], raycast=False)],
             [label("Label", "VS", fill(20), 48, [0.25, 0.1, 0.05, 1])]),
    ], active=False)


def arena_panel():
    cards = [arena_card(i) for i in range(ARENAS)]
    base = "Canvas/Background/ArenaPanel/ArenaScroller"
    return node("ArenaPanel", [fill()], [
        title_bar("CHOOSE THE ARENA"),
        back_button("ArenaBack", "Home.arenaBackClicked"),
        scroller("ArenaScroller", cards, "Home.arenaPageChanged", rect([0.5, 0.5], (0, 0), (560, 420))),
        overlay("ArenaOverlay", rect([0.5, 0.5], (0, -150), (280, 56))),
        arrow("ArenaPrev", rect([0.5, 0.5], (-360, 0), (90, 90)), base + ".PreviousPage", "ui/arrow_left"),
        arrow("ArenaNext", rect([0.5, 0.5], (360, 0), (90, 90)), base + ".NextPage", "ui/arrow_right"),
        select_button("Play", "Home.startGame", "PLAY", "LIKE US TO UNLOCK",
                      r=rect([0.5, 1], (0, -36), (320, 90), pivot=[0.5, 1]), ready_color=[0.95, 0.45, 0.1, 1]),
    ], active=False)


def dim():
    return node("Dim", [dict(rect(amin=[0, 0], amax=[1, 1], size=(4000, 4000)), fullBleed=True), image("", [0, 0, 0, 0.6], raycast=False)])


def dialog(name, size, children, active=False, modal=True):
    comps = [rect([0.5, 0.5], (0, 0), size)]
    if modal:
        comps.append({"type": "Modal"})
    return node(name, comps, [dim(), node("Panel", [fill(), image("ui/rounded", PANEL, rounded=True)], children)], active)


def overlays():
    confirm = dialog("ConfirmPanel", (700, 360), [
        label("Heading", "UNLOCK", rect([0.5, 0], (0, 20), (600, 56), pivot=[0.5, 0]), 40, GOLD),
        node("ConfirmText", [rect([0.5, 0], (0, 86), (600, 130), pivot=[0.5, 0]),
                             text("Do you want to Unlock this player for 500 Coins???", 30, WHITE, bold=False)]),
        text_button("ConfirmYes", rect([0.5, 1], (-150, -30), (240, 84), pivot=[0.5, 1]), "Home.processConfirmation", "YES", GREEN),
        text_button("ConfirmNo", rect([0.5, 1], (150, -30), (240, 84), pivot=[0.5, 1]), "Home.hideConfirmation", "NO", RED),
    ])
    watch = dialog("WatchAdPanel", (700, 380), [
        label("Heading", "NOT ENOUGH COINS", rect([0.5, 0], (0, 20), (600, 56), pivot=[0.5, 0]), 40, GOLD),
        node("Coins", [rect([0.5, 0], (0, 130), (90, 90)), image("ui/coin", WHITE, raycast=False, aspect=True)]),
        label("Offer", "Watch a video and get 50 free coins!", rect([0.5, 0], (0, 184), (600, 56), pivot=[0.5, 0]), 30, WHITE, False),
        button("WatchAd", rect([0.5, 1], (0, -30), (340, 90), pivot=[0.5, 1]), "Home.get_free_coins", color=GREEN, children=[
            node("Icon", [rect([0, 0.5], (50, 0), (56, 56)), image("ui/play", WHITE, raycast=False, aspect=True)]),
            label("Label", "WATCH VIDEO", rect(amin=[0, 0], amax=[1, 1], offset=(36, 0), size=(-100, -16)), 32)]),
        icon_button("CloseWatchAd", rect([1, 0], (-10, 10), (76, 76)), "Home.onCancelWatchAds", "ui/close", RED),
    ])
    rating = dialog("RatingPanel", (700, 380), [
        label("Heading", "ENJOYING RAGBOX?", rect([0.5, 0], (0, 20), (600, 56), pivot=[0.5, 0]), 40, GOLD),
        node("Stars", [rect([0.5, 0], (0, 96), (420, 80), pivot=[0.5, 0])], [
            node(f"Star{i}", [rect([0, 0.5], (42 + 84 * i, 0), (76, 76)), image("ui/rate_star", GOLD, raycast=False, aspect=True)])
            for i in range(5)]),
        label("Ask", "Tell us with a rating on the store!", rect([0.5, 0], (0, 186), (600, 50), pivot=[0.5, 0]), 28, WHITE, False),
        text_button("RateNow", rect([0.5, 1], (0, -30), (320, 88), pivot=[0.5, 1]), "Home.RateUs", "RATE NOW", GREEN),
        icon_button("RatingClose", rect([1, 0], (-10, 10), (76, 76)), "Home.closePanel", "ui/close", RED),
    ])
    holders = []
    for i in range(4):
        x = -300 + 200 * i
        holders.append(node(f"Holder{i + 1}", [rect([0.5, 0.5], (x, 20), (190, 95)),
                                                image("", WHITE, rounded=False), {"type": "Button"}]))
    promo = node("CustomAdsPanel", [dict(fill(), fullBleed=True), {"type": "Modal"}, {"type": "CustomAds",
                                                              "Ad_Holder1": "Canvas/CustomAdsPanel/Panel/Holder1",
                                                              "Ad_Holder2": "Canvas/CustomAdsPanel/Panel/Holder2",
                                                              "Ad_Holder3": "Canvas/CustomAdsPanel/Panel/Holder3",
                                                              "Ad_Holder4": "Canvas/CustomAdsPanel/Panel/Holder4"}], [
        dim(),
        node("Panel", [rect([0.5, 0.5], (0, 0), (860, 330)), image("ui/rounded", PANEL, rounded=True)], [
            label("Heading", "MORE GAMES", rect([0.5, 0], (0, 20), (600, 56), pivot=[0.5, 0]), 40, GOLD),
            label("Hint", "Tap a game to get it free on the store", rect([0.5, 1], (0, -24), (700, 40), pivot=[0.5, 1]), 26, [0.8, 0.85, 1, 1], False),
            *holders,
            focus_first(icon_button("CloseMoreGames", rect([1, 0], (-10, 10), (76, 76)), "Home.closeCustomAdsPanel", "ui/close", RED)),
        ]),
    ], active=False)
    quit = dialog("QuitPanel", (560, 300), [
        label("Heading", "Quit?", rect([0.5, 0], (0, 30), (480, 70), pivot=[0.5, 0]), 52, GOLD),
        text_button("QuitYes", rect([0.5, 1], (-120, -34), (200, 84), pivot=[0.5, 1]), "Home.quitGame", "YES", RED),
        focus_first(text_button("QuitNo", rect([0.5, 1], (120, -34), (200, 84), pivot=[0.5, 1]), "Home.closeQuitPanel", "NO", GREEN)),
    ])
    toast = node("Toast", [rect([0.5, 1], (0, -40), (640, 70), pivot=[0.5, 1]), {"type": "Group"},
                           image("ui/rounded", [0.05, 0.06, 0.12, 0.92], rounded=True, raycast=False), {"type": "Toast"}],
                 [label("Message", "", fill(30), 30, WHITE, False)])
    return [confirm, watch, rating, promo, quit, toast]


def coin_counter():
    return node("CoinCounter", [rect([1, 0], (-30, 30), (250, 70), pivot=[1, 0]),
                                image("ui/rounded", DARK, rounded=True, raycast=False)], [
        node("Coin", [rect([0, 0.5], (38, 0), (56, 56)), image("ui/coin", WHITE, raycast=False, aspect=True)]),
        node("Coins", [rect(amin=[0, 0], amax=[1, 1], offset=(30, 0), size=(-90, -10)), text("500", 38, GOLD)]),
    ])


def add_settings(home_panel_node):
    # The gear button sits beside the sound button at the end of the row of icons.
    icons = next(c for c in home_panel_node["children"] if c["name"] == "Icons")
    icons["components"][0]["size"][0] += 240
    icons["children"].append(gear_button(rect([0.5, 0.5], (360, 0), (96, 96))))
    for ic in icons["children"]:
        ic["components"][0]["offset"][0] -= 60
    return home_panel_node


def add_replays(home_panel_node):
    """The saved replays and the exhibition of computer fighters, in the home screen's top left corner."""
    # The column beside the logo holds the ways to play and watch that are not a match on this
    # screen: the replays, the exhibition and online play (which opens the lobby over the home
    # screen). Under the two local modes the online button ran into the row of round buttons on
    # short windows, whose row keeps to the bottom edge while the modes keep to the middle.
    home_panel_node["children"].append(node("SideButtons", [rect([0, 0], (24, 110), (220, 226), pivot=[0, 0])], [
        text_button("Replays", rect([0.5, 0], (0, 0), (220, 66), pivot=[0.5, 0]), "ReplayScreen.ShowReplays", "REPLAYS",
                    [0.2, 0.3, 0.5, 1], size=26),
        text_button("Watch", rect([0.5, 0], (0, 80), (220, 66), pivot=[0.5, 0]), "ReplayScreen.Watch", "WATCH",
                    [0.2, 0.3, 0.5, 1], size=26),
        online_button(rect([0.5, 0], (0, 160), (220, 66), pivot=[0.5, 0])),
    ]))
    return home_panel_node


def scene():
    home = {
        "name": "Home",
        "components": [
            {"type": "HomeScript",
             "bg_sound": "SoundManager", "Ads": "Ads",
             "homePanel": "Canvas/Background/HomePanel",
             "singlePanel": "Canvas/Background/SinglePanel",
             "doublePanel": "Canvas/Background/DoublePanel",
             "arenaPanel": "Canvas/Background/ArenaPanel",
             "ratingPanel": "Canvas/RatingPanel",
             "customAdsPanel": "Canvas/CustomAdsPanel",
             "music_on": "Canvas/Background/HomePanel/Icons/SoundToggle/SoundOn",
             "music_off": "Canvas/Background/HomePanel/Icons/SoundToggle/SoundOff",
             "coins": "Canvas/CoinCounter/Coins",
             "icon": "icon",
             "backgroundSprites": ["ui/home_bg0"], "ChangedSprites": ["ui/home_bg1"],
             "sContent": "Canvas/Background/SinglePanel/SingleScroller",
             "dsContent": "Canvas/Background/DoublePanel/P1Side/P1Area/P1Scroller",
             "ddContent": "Canvas/Background/DoublePanel/P2Side/P2Area/P2Scroller",
             "arContent": "Canvas/Background/ArenaPanel/ArenaScroller",
             "sBtn": "Canvas/Background/SinglePanel/SingleSelect",
             "dsBtn": "Canvas/Background/DoublePanel/P1Side/P1Select",
             "ddBtn": "Canvas/Background/DoublePanel/P2Side/P2Select",
             "arBtn": "Canvas/Background/ArenaPanel/Play",
             "sOverlay": "Canvas/Background/SinglePanel/SingleOverlay",
             "ssOverlay": "Canvas/Background/DoublePanel/P1Side/P1Overlay",
             "dsOverlay": "Canvas/Background/DoublePanel/P2Side/P2Overlay",
             "arOverlay": "Canvas/Background/ArenaPanel/ArenaOverlay",
             "p1Tx": "Canvas/Background/DoublePanel/P1Side/P1Text",
             "p2Tx": "Canvas/Background/DoublePanel/P2Side/P2Text",
             "p1nBtn": "Canvas/Background/DoublePanel/P1Side/P1Next",
             "p1pBtn": "Canvas/Background/DoublePanel/P1Side/P1Prev",
             "p2nBtn": "Canvas/Background/DoublePanel/P2Side/P2Next",
             "p2pBtn": "Canvas/Background/DoublePanel/P2Side/P2Prev",
             "p1scroll": "Canvas/Background/DoublePanel/P1Side/P1Area",
             "p2scroll": "Canvas/Background/DoublePanel/P2Side/P2Area",
             "p1tick": "Canvas/Background/DoublePanel/P1Side/P1Tick",
             "p2tick": "Canvas/Background/DoublePanel/P2Side/P2Tick",
             "confirmPanel": "Canvas/ConfirmPanel",
             "confirmationTx": "Canvas/ConfirmPanel/Panel/ConfirmText",
             "watchAdspanel": "Canvas/WatchAdPanel",
             "quitPanel": "Canvas/QuitPanel",
             "easyBtn": "Canvas/Background/SinglePanel/Difficulty/LevelEasy",
             "normalBtn": "Canvas/Background/SinglePanel/Difficulty/LevelNormal",
             "hardBtn": "Canvas/Background/SinglePanel/Difficulty/LevelHard"},
            {"type": "Sharing"},
            {"type": "GameCenter"},
        ],
    }
    canvas = node("Canvas", [{"type": "Canvas", "referenceResolution": [1280, 720], "match": 0.5}], [
        # The background picture fills the whole window, under the banner too.
        node("Background", [dict(rect(amin=[0, 0], amax=[1, 1], size=(0, 0)), fullBleed=True), image("ui/home_bg0", WHITE, raycast=False)],
             [add_replays(add_settings(home_panel())), single_panel(), double_panel(), arena_panel()]),
        coin_counter(),
        *overlays(),
        settings_panel(),
        online_panel(FIGHTER_NAMES, [a[0] for a in ARENAS_INFO]),
        frame_counter(),
    ])
    return {
        "comment": "Layout of the home scene: the home screen, the fighter and arena selection screens, the "
                   "dialogs and the cross-promotion panel. Generated by tools/make_home_scene.py; edit it there.",
        "objects": [{"name": "Main Camera", "tag": "MainCamera", "position": [0, 1.6, -8]}, home, canvas,
                    settings_object(), {"name": "ReplayScreen", "components": [{"type": "ReplayLauncher"}]},
                    online_object()],
    }


def main():
    out = os.path.join(ROOT, "assets", "scenes", "HomeScene.json")
    with open(out, "w") as f:
        json.dump(scene(), f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
