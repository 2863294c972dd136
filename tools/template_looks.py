#!/usr/bin/env python3
"""The looks of the fighters, their animated twins and the arenas.

tools/make_fighter_templates.py builds the physical templates and calls dress_fighter and
dress_arena here before it writes them, so a regeneration keeps the looks. Run this file on its
own to write the nine twin templates (Twin0.json .. Twin8.json) and to dress the fighter and
arena templates already on disk:

    python3 tools/template_looks.py

Looks are MeshRenderer components sized from each part's own collider, and an arena's scenery
under a child named "Scenery", its sun (a DirectionalLight) and its air (RenderSettings). Colours
are linear RGB from 0 to 1; materials are named in assets/settings/materials.json.
"""

import json
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATES = os.path.join(HERE, "..", "assets", "templates")

# Each fighter's colours: skin, gloves, shorts, shoes, an optional top, hair or headgear.
LOOKS = [
  # skin, gloves, shorts, shoes, top (None = bare), hair (None = bald), headgear
  dict(skin=[0.96,0.80,0.66], glove=[0.85,0.10,0.10], shorts=[0.15,0.30,0.80], shoe=[0.95,0.95,0.95], top=None, hair=[0.35,0.22,0.12], headgear=None),
  dict(skin=[0.45,0.30,0.20], glove=[0.12,0.35,0.90], shorts=[0.80,0.12,0.12], shoe=[0.10,0.10,0.10], top=None, hair=[0.08,0.06,0.05], headgear=None),
  dict(skin=[0.78,0.58,0.42], glove=[0.10,0.65,0.25], shorts=[0.10,0.10,0.12], shoe=[0.10,0.55,0.22], top=None, hair=None, headgear=[0.10,0.65,0.25]),
  dict(skin=[0.98,0.86,0.74], glove=[0.08,0.08,0.09], shorts=[0.95,0.75,0.15], shoe=[0.08,0.08,0.09], top=[0.95,0.95,0.95], hair=[0.85,0.65,0.30], headgear=None),
  dict(skin=[0.86,0.66,0.48], glove=[0.96,0.96,0.96], shorts=[0.50,0.20,0.70], shoe=[0.96,0.96,0.96], top=None, hair=[0.10,0.08,0.07], headgear=None),
  dict(skin=[0.36,0.24,0.16], glove=[0.98,0.50,0.10], shorts=[0.05,0.55,0.55], shoe=[0.98,0.50,0.10], top=None, hair=None, headgear=[0.98,0.50,0.10]),
  dict(skin=[0.99,0.88,0.80], glove=[0.95,0.40,0.65], shorts=[0.50,0.50,0.52], shoe=[0.20,0.20,0.22], top=[0.12,0.12,0.14], hair=[0.75,0.25,0.10], headgear=None),
  dict(skin=[0.70,0.50,0.34], glove=[0.98,0.85,0.10], shorts=[0.50,0.08,0.15], shoe=[0.98,0.85,0.10], top=None, hair=[0.05,0.05,0.05], headgear=None),
  dict(skin=[0.92,0.74,0.60], glove=[0.10,0.80,0.90], shorts=[0.08,0.10,0.30], shoe=[0.95,0.95,0.95], top=[0.95,0.45,0.10], hair=[0.55,0.55,0.58], headgear=None),
]
NAMES = ["Red Rocket", "Iron Fist", "Green Guard", "Golden Jab", "Purple Reign", "Orange Crush", "Pink Panther", "Yellow Jacket", "Cyan Storm"]


def mr(shape, size, color, material, **kw):
    d = {"type": "MeshRenderer", "shape": shape, "size": [round(x, 4) for x in size], "color": color,
         "material": material}
    d.update(kw)
    return d


WHITE = [0.95, 0.95, 0.95]

def collider(part, kind):
    for c in part.get('components', []):
        if c.get('type') == kind:
            return c
    return None

def visuals(part, L):
    # Every shape is sized from the part's own collider, so a bigger fighter looks bigger.
    name = part['name']
    top = L['top'] or L['skin']
    topmat = "cloth" if L['top'] else "skin"
    cuff = WHITE if L['glove'] != [0.96, 0.96, 0.96] else [0.8, 0.1, 0.1]
    box = collider(part, 'BoxCollider')
    sph = collider(part, 'SphereCollider')
    cap = collider(part, 'CapsuleCollider')
    r2 = lambda v: [round(x, 4) for x in v]
    if name == "Head":
        r = sph['radius']
        v = [mr("sphere", r2([2 * r * 0.96, 2 * r * 1.08, 2 * r]), L['skin'], "skin"),
             mr("cylinder", r2([r * 0.8, r * 0.7, r * 0.8]), L['skin'], "skin", offset=r2([0, -r, 0]), castShadows=False),
             mr("sphere", r2([r / 3, r / 3, r / 5]), [0.06, 0.06, 0.08], "eye", offset=r2([-0.37 * r, 0.2 * r, 0.9 * r]), castShadows=False),
             mr("sphere", r2([r / 3, r / 3, r / 5]), [0.06, 0.06, 0.08], "eye", offset=r2([0.37 * r, 0.2 * r, 0.9 * r]), castShadows=False),
             mr("sphere", r2([r / 3, r * 0.42, r * 0.42]), L['skin'], "skin", offset=r2([0, -0.12 * r, 0.98 * r]), castShadows=False)]
        if L['hair']:
            v.append(mr("sphere", r2([2.04 * r, 1.66 * r, 2.08 * r]), L['hair'], "hair", offset=r2([0, 0.37 * r, -0.12 * r])))
        if L['headgear']:
            v.append(mr("sphere", r2([2.12 * r, 1.8 * r, 2.2 * r]), L['headgear'], "glove", offset=r2([0, 0.33 * r, -0.08 * r])))
            v.append(mr("box", r2([1.66 * r, 0.42 * r, 0.42 * r]), L['headgear'], "glove", offset=r2([0, 0.58 * r, 0.87 * r])))
        return v
    if name.endswith("UpperArm"):
        return [mr("capsule", r2([2 * cap['radius'], cap['height'], 2 * cap['radius']]), L['skin'], "skin")]
    if name.endswith("ForeArm"):
        gr = sph['radius']
        c = sph.get('center', [0, 0, 0])
        return [mr("capsule", r2([2 * cap['radius'], cap['height'], 2 * cap['radius']]), L['skin'], "skin"),
                mr("cylinder", r2([2.5 * cap['radius'], 1.0 * gr, 2.5 * cap['radius']]), cuff, "cloth", offset=r2([c[0], c[1] - 1.1 * gr, c[2]]), castShadows=False),
                mr("sphere", r2([2.1 * gr, 2.3 * gr, 2.4 * gr]), L['glove'], "glove", offset=r2(c))]
    if name.endswith("Thigh"):
        rr, h = cap['radius'], cap['height']
        return [mr("capsule", r2([2 * rr, h, 2 * rr]), L['skin'], "skin"),
                mr("cylinder", r2([2.3 * rr, 0.46 * h, 2.3 * rr]), L['shorts'], "shorts", offset=r2([0, 0.26 * h, 0]), castShadows=False)]
    if name.endswith("Shin"):
        rr, h = cap['radius'], cap['height']
        return [mr("capsule", r2([2 * rr, h, 2 * rr]), L['skin'], "skin"),
                mr("cylinder", r2([2.3 * rr, 0.36 * h, 2.3 * rr]), L['shoe'], "shoe", offset=r2([0, -0.29 * h, 0]), castShadows=False)]
    if name.endswith("Foot"):
        return [mr("box", r2(box['size']), L['shoe'], "shoe")]
    if name == "Pelvis":
        s = box['size']
        return [mr("box", r2([s[0] * 1.03, s[1] * 1.05, s[2] * 1.05]), L['shorts'], "shorts"),
                mr("box", r2([s[0] * 1.05, s[1] * 0.25, s[2] * 1.08]), WHITE, "cloth", offset=r2([0, s[1] * 0.42, 0]), castShadows=False)]
    if name == "Spine":
        return [mr("box", r2(box['size']), top, topmat)]
    if name == "Chest":
        s = box['size']
        return [mr("box", r2(s), top, topmat),
                mr("sphere", r2([s[1] * 0.43] * 3), top, topmat, offset=r2([-s[0] * 0.53, s[1] * 0.32, 0]), castShadows=False),
                mr("sphere", r2([s[1] * 0.43] * 3), top, topmat, offset=r2([s[0] * 0.53, s[1] * 0.32, 0]), castShadows=False)]
    return None


# The colours a second outfit is chosen from: strong, plain kit colours that read at a glance.
KIT = [[0.90, 0.10, 0.10], [0.12, 0.30, 0.90], [0.95, 0.95, 0.95], [0.08, 0.08, 0.09],
       [0.10, 0.70, 0.25], [0.98, 0.80, 0.10], [0.55, 0.15, 0.75], [0.98, 0.45, 0.05]]


def _far(colour, others):
    return min(sum((a - b) ** 2 for a, b in zip(colour, o)) for o in others)


def second_outfit(L):
    """The shorts and gloves a fighter wears when its opponent is itself or the computer: each
    the kit colour farthest from the fighter's own gloves and shorts (and from each other), so
    the two corners never look alike."""
    glove = max(KIT, key=lambda c: _far(c, [L['glove'], L['shorts']]))
    shorts = max(KIT, key=lambda c: _far(c, [L['glove'], L['shorts'], glove]))
    return {"type": "Outfit", "glove": glove, "shorts": shorts}


def with_outfit(components, L):
    return [c for c in components if c.get("type") != "Outfit"] + [second_outfit(L)]


def dress_fighter(index, doc):
    """Adds fighter `index`'s look to its template tree (the parts under child 0, the body)."""
    for part in doc["children"][0]["children"]:
        v = visuals(part, LOOKS[index])
        if v is None:
            raise ValueError(f"no look for fighter part {part['name']}")
        part["components"] = [c for c in part.get("components", []) if c.get("type") != "MeshRenderer"] + v
    doc["components"] = with_outfit(doc.get("components", []), LOOKS[index])
    return doc


def obj(name, pos, comps, rot=None, children=None):
    n = {"name": name, "position": [round(x, 4) for x in pos]}
    if rot: n["rotation"] = rot
    n["components"] = comps
    if children: n["children"] = children
    return n

def find(doc, name):
    for c in doc['children']:
        if c.get('name') == name:
            return c
    raise KeyError(name)

def add(part, comps):
    part['components'] = [c for c in part.get('components', []) if c.get('type') != 'MeshRenderer'] + comps

def ropes(cx, cz, hx, hz, floor_y, heights, colors, post_r):
    # Three ropes on each side of a square ring, from post to post.
    out = []
    for k, (h, col) in enumerate(zip(heights, colors)):
        y = floor_y + h
        out.append(obj(f"RopeN{k}", [cx, y, cz + hz], [mr("cylinder", [0.05, 2 * hx, 0.05], col, "rope", axis="x", castShadows=True)]))
        out.append(obj(f"RopeS{k}", [cx, y, cz - hz], [mr("cylinder", [0.05, 2 * hx, 0.05], col, "rope", axis="x")]))
        out.append(obj(f"RopeE{k}", [cx + hx, y, cz], [mr("cylinder", [0.05, 2 * hz, 0.05], col, "rope", axis="z")]))
        out.append(obj(f"RopeW{k}", [cx - hx, y, cz], [mr("cylinder", [0.05, 2 * hz, 0.05], col, "rope", axis="z")]))
    return out

def finish(doc, settings, sun_rot, sun_color, intensity, scenery, shadow=9.0):
    doc['components'] = [c for c in doc.get('components', []) if c.get('type') != 'RenderSettings'] + [dict({"type": "RenderSettings", "priority": 1}, **settings)]
    doc['children'] = [c for c in doc['children'] if c.get('name') not in ('Sun', 'Scenery')]
    doc['children'].append(obj("Sun", [0, -150, 0], [{"type": "DirectionalLight", "color": sun_color, "intensity": intensity, "shadowDistance": shadow, "shadowStrength": 0.7}], rot=sun_rot))
    doc['children'].append({"name": "Scenery", "children": scenery})

CX, CZ = 0.0, 1.23
FLOOR = -157.82

# Arena 0: the classic ring in a dark hall, blue and red corners, a crowd all around.
# Arena 0: the dojo: tatami on a wooden stage, paper walls, warm lanterns, a 12 by 12 ring.
def arena0(doc):
    add(find(doc, 'Ring'), [mr("box", [12, 1, 12], [1, 1, 1], "tatami", tiling=[0.75, 0.75]),
                            mr("box", [12.6, 3, 12.6], [0.45, 0.28, 0.15], "wood", offset=[0, -2.0, 0], castShadows=False)])
    sc = []
    # A red boundary line painted round the mats, and a blue and a red start mark.
    for name, x, z, w, d in (("LineN", 0, 5.7, 11.6, 0.12), ("LineS", 0, -5.7, 11.6, 0.12),
                             ("LineE", 5.7, 0, 0.12, 11.6), ("LineW", -5.7, 0, 0.12, 11.6)):
        sc.append(obj(name, [CX + x, FLOOR + 0.004, CZ + z], [mr("box", [w, 0.01, d], [0.75, 0.1, 0.1], "paint", castShadows=False)]))
    sc.append(obj("MarkBlue", [CX - 3.14, FLOOR + 0.005, CZ], [mr("box", [0.5, 0.01, 0.9], [1, 1, 1], "player1m1", castShadows=False)]))
    sc.append(obj("MarkRed", [CX + 3.14, FLOOR + 0.005, CZ], [mr("box", [0.5, 0.01, 0.9], [1, 1, 1], "player2m1", castShadows=False)]))
    for k, (x, z, w, d) in enumerate(((0, 12.5, 28, 0.3), (0, -11, 28, 0.3), (13, 0.75, 0.3, 24), (-13, 0.75, 0.3, 24))):
        sc.append(obj(f"Wall{k}", [CX + x, FLOOR + 1.0, CZ + z - 0.75 * (w > 1) * 0],
                      [mr("box", [w, 7, d], [0.96, 0.93, 0.84], "cloth", tiling=[10, 3], castShadows=False),
                       mr("box", [w + 0.04, 0.3, d + 0.1], [0.35, 0.22, 0.12], "wood", offset=[0, 0.6, 0], castShadows=False),
                       mr("box", [w + 0.04, 0.3, d + 0.1], [0.35, 0.22, 0.12], "wood", offset=[0, 3.2, 0], castShadows=False)]))
    sc.append(obj("Floor", [CX, FLOOR - 3.6, CZ], [mr("box", [28, 0.5, 26], [0.6, 0.42, 0.28], "wood", tiling=[6, 6], castShadows=False)]))
    for k, (x, z) in enumerate(((-4, 10), (4, 10), (-10, -5), (10, -5), (-10, 5), (10, 5))):
        sc.append(obj(f"Lantern{k}", [CX + x, FLOOR + 3.4, CZ + z], [mr("sphere", [0.55, 0.75, 0.55], [1.0, 0.62, 0.3], "cloth", castShadows=False),
                                                                    mr("cylinder", [0.02, 2.0, 0.02], [0.1, 0.1, 0.1], "paint", offset=[0, 1.4, 0], castShadows=False)]))
    finish(doc, {"ambientSky": [0.55, 0.48, 0.42], "ambientGround": [0.35, 0.25, 0.18], "skyTop": [0.3, 0.22, 0.18],
                 "skyHorizon": [0.62, 0.48, 0.36], "skyBottom": [0.25, 0.18, 0.12], "fogColor": [0.5, 0.4, 0.32],
                 "fogStart": 22, "fogEnd": 80}, [62, 145, 0], [1.0, 0.87, 0.7], 0.95, sc, shadow=8.0)
    return doc


# Arena 1: a sand ring by the sea with rocks and palms, bright noon.
def arena1(doc):
    add(find(doc, 'Ring'), [mr("box", [14, 1, 10], [1, 1, 1], "sand", tiling=[1, 1]),
                            mr("box", [14.4, 5, 10.4], [0.75, 0.62, 0.45], "concrete", offset=[0, -3.0, 0], castShadows=False)])
    for rock, size in (("RockEast", [1.5, 1.6, 1.2]), ("RockWest", [1.2, 1.2, 1.8])):
        add(find(doc, rock), [mr("sphere", [size[0] * 1.1, size[1] * 1.05, size[2] * 1.1], [0.55, 0.5, 0.46], "concrete")])
    sc = [obj("Sea", [CX, -171.5, CZ], [mr("plane", [400, 1, 400], [0.1, 0.45, 0.65], "paint", castShadows=False)]),
          obj("Shore", [CX, -171.4, CZ + 40], [mr("box", [160, 1, 30], [0.95, 0.85, 0.6], "sand", tiling=[20, 4], castShadows=False)])]
    for k, (x, z, lean) in enumerate(((-6.2, 5.8, -12), (6.4, 5.6, 10), (-6.6, -3.6, -8))):
        trunk = [mr("cylinder", [0.22, 3.2, 0.22], [0.55, 0.38, 0.22], "wood", offset=[0, 1.6, 0])]
        leaves = [mr("sphere", [2.2, 0.35, 0.9], [0.2, 0.6, 0.22], "paint", offset=[0.7, 3.2, 0], rotation=[0, 0, -15]),
                  mr("sphere", [2.2, 0.35, 0.9], [0.18, 0.55, 0.2], "paint", offset=[-0.7, 3.2, 0], rotation=[0, 0, 15]),
                  mr("sphere", [0.9, 0.35, 2.2], [0.22, 0.62, 0.24], "paint", offset=[0, 3.25, 0.7], rotation=[15, 0, 0]),
                  mr("sphere", [0.9, 0.35, 2.2], [0.2, 0.58, 0.22], "paint", offset=[0, 3.25, -0.7], rotation=[-15, 0, 0])]
        sc.append(obj(f"Palm{k}", [CX + x, FLOOR, CZ + z], trunk + leaves, rot=[0, k * 40, lean]))
    finish(doc, {"ambientSky": [0.55, 0.62, 0.72], "ambientGround": [0.42, 0.36, 0.26], "skyTop": [0.18, 0.42, 0.85],
                 "skyHorizon": [0.72, 0.86, 0.95], "skyBottom": [0.12, 0.4, 0.55], "fogStart": 40, "fogEnd": 220},
           [55, -35, 0], [1.0, 0.96, 0.86], 1.0, sc, shadow=10.0)
    return doc


# Arena 2: a rooftop ring at dusk: corner posts in the players' colours joined by ropes, the
# city far below.
def arena2(doc):
    add(find(doc, 'Ring'), [mr("box", [10, 1, 10], [1, 1, 1], "canvas", tiling=[1, 1]),
                            mr("box", [10.3, 1.4, 10.3], [0.12, 0.2, 0.5], "apron", offset=[0, -0.9, 0], castShadows=False)])
    for post in ("PostNE", "PostNW", "PostSE", "PostSW"):
        mat = "player1m2" if "W" in post else "player2m2"
        add(find(doc, post), [mr("box", [0.3, 1.2, 0.3], [1, 1, 1], mat),
                              mr("cylinder", [0.12, 0.1, 0.12], [0.85, 0.85, 0.88], "metal", offset=[0, 0.65, 0])])
    sc = ropes(CX, CZ, 4.8, 4.8, FLOOR, [0.4, 0.75, 1.1], [[0.95, 0.95, 0.95], [0.85, 0.12, 0.12], [0.15, 0.3, 0.85]], 0.1)
    sc.append(obj("Roof", [CX, FLOOR - 2.4, CZ], [mr("box", [24, 0.6, 24], [0.32, 0.33, 0.36], "concrete", tiling=[5, 5], castShadows=False)]))
    rnd = random.Random(7)
    for k in range(18):
        a = 2 * math.pi * k / 18 + rnd.uniform(-0.1, 0.1)
        d = rnd.uniform(22, 40)
        h = rnd.uniform(10, 26)
        col = rnd.choice([[0.22, 0.24, 0.32], [0.3, 0.26, 0.3], [0.2, 0.28, 0.3]])
        sc.append(obj(f"Tower{k}", [CX + d * math.cos(a), FLOOR - 14 + h / 2, CZ + d * math.sin(a)],
                      [mr("box", [rnd.uniform(5, 9), h, rnd.uniform(5, 9)], col, "tiles", tiling=[2, 4], castShadows=False)],
                      rot=[0, round(rnd.uniform(0, 90), 1), 0]))
    for k, (x, z) in enumerate(((-7, -7), (7, -7), (-7, 9.5), (7, 9.5))):
        sc.append(obj(f"Floodlight{k}", [CX + x, FLOOR - 0.5, CZ + z], [mr("cylinder", [0.12, 6, 0.12], [0.3, 0.3, 0.32], "metal", castShadows=False),
                                                                    mr("box", [0.9, 0.5, 0.3], [1.0, 0.95, 0.8], "paint", offset=[0, 3.1, 0], castShadows=False)]))
    finish(doc, {"ambientSky": [0.45, 0.42, 0.58], "ambientGround": [0.28, 0.22, 0.25], "skyTop": [0.1, 0.1, 0.3],
                 "skyHorizon": [0.95, 0.55, 0.4], "skyBottom": [0.15, 0.12, 0.2], "fogColor": [0.55, 0.38, 0.42],
                 "fogStart": 25, "fogEnd": 110}, [40, -60, 0], [1.0, 0.8, 0.62], 1.0, sc, shadow=8.0)
    return doc


# Arena 3: the temple: an eight-sided stone ring with a pillar at each corner, lanterns and
# green hills. The richest arena.
def arena3(doc):
    add(find(doc, 'Ring'), [mr("box", [11, 1, 11], [1, 1, 1], "stone", tiling=[0.75, 0.75]),
                            mr("box", [11.4, 2.5, 11.4], [0.55, 0.5, 0.45], "concrete", offset=[0, -1.75, 0], castShadows=False)])
    sc = []
    R = 5.35
    pts = []
    for k in range(8):
        a = math.radians(22.5 + 45 * k)
        pts.append((CX + R * math.cos(a), CZ + R * math.sin(a)))
    for k, (x, z) in enumerate(pts):
        mat = "player1m2" if x < CX else "player2m2"
        sc.append(obj(f"Pillar{k}", [x, FLOOR + 1.0, z], [mr("cylinder", [0.3, 2.0, 0.3], [0.78, 0.72, 0.64], "concrete"),
                                                         mr("box", [0.42, 0.16, 0.42], [0.6, 0.55, 0.5], "concrete", offset=[0, 1.05, 0]),
                                                         mr("box", [0.32, 0.5, 0.32], [1, 1, 1], mat, offset=[0, -0.55, 0])]))
    for k in range(8):
        (x0, z0), (x1, z1) = pts[k], pts[(k + 1) % 8]
        mx, mz = (x0 + x1) / 2, (z0 + z1) / 2
        length = math.hypot(x1 - x0, z1 - z0)
        yaw = -math.degrees(math.atan2(z1 - z0, x1 - x0))
        sc.append(obj(f"Rope{k}", [mx, FLOOR + 0.9, mz], [mr("cylinder", [0.06, length, 0.06], [0.85, 0.15, 0.1], "rope", axis="x")], rot=[0, round(yaw, 3), 0]))
    for k in range(8):
        a = math.radians(45 * k)
        sc.append(obj(f"Lantern{k}", [CX + 8.5 * math.cos(a), FLOOR + 0.8, CZ + 8.5 * math.sin(a)],
                      [mr("box", [0.4, 1.8, 0.4], [0.5, 0.46, 0.42], "concrete", offset=[0, -0.9, 0], castShadows=False),
                       mr("box", [0.6, 0.5, 0.6], [1.0, 0.72, 0.35], "cloth", offset=[0, 0.2, 0], castShadows=False),
                       mr("box", [0.8, 0.12, 0.8], [0.3, 0.22, 0.18], "wood", offset=[0, 0.52, 0], castShadows=False)]))
    sc.append(obj("Terrace", [CX, FLOOR - 3.4, CZ], [mr("box", [22, 0.8, 22], [0.6, 0.56, 0.5], "concrete", tiling=[4, 4], castShadows=False)]))
    for k in range(6):
        a = 2 * math.pi * k / 6 + 0.4
        sc.append(obj(f"Hill{k}", [CX + 60 * math.cos(a), FLOOR - 20, CZ + 60 * math.sin(a)],
                      [mr("sphere", [50, 28, 40], [0.3, 0.5, 0.28], "paint", castShadows=False)]))
    sc.append(obj("Gate", [CX, FLOOR - 0.4, CZ + 15], [mr("box", [0.6, 7, 0.6], [0.7, 0.15, 0.1], "paint", offset=[-3, 0, 0], castShadows=False),
                                                    mr("box", [0.6, 7, 0.6], [0.7, 0.15, 0.1], "paint", offset=[3, 0, 0], castShadows=False),
                                                    mr("box", [9, 0.7, 0.9], [0.7, 0.15, 0.1], "paint", offset=[0, 3.4, 0], castShadows=False),
                                                    mr("box", [7.5, 0.4, 0.6], [0.2, 0.15, 0.12], "paint", offset=[0, 2.5, 0], castShadows=False)]))
    finish(doc, {"ambientSky": [0.5, 0.56, 0.66], "ambientGround": [0.34, 0.32, 0.26], "skyTop": [0.25, 0.45, 0.8],
                 "skyHorizon": [0.85, 0.82, 0.75], "skyBottom": [0.3, 0.4, 0.28], "fogColor": [0.75, 0.78, 0.78],
                 "fogStart": 30, "fogEnd": 160}, [50, 30, 0], [1.0, 0.93, 0.82], 1.0, sc, shadow=8.5)
    return doc


def dress_arena(index, doc):
    return (arena0, arena1, arena2, arena3)[index](doc)


def node(name, pos, comps, children=(), rot=None):
    n = {"name": name, "position": pos}
    if rot: n["rotation"] = rot
    n["components"] = comps
    if children: n["children"] = list(children)
    return n

def arm(side, L):
    s = -1 if side == 'L' else 1
    glove = node("Glove" + side, [0, -0.27, 0.0], [mr("sphere", [0.15, 0.17, 0.19], L['glove'], "glove"),
                                                     mr("cylinder", [0.1, 0.08, 0.1], [0.95,0.95,0.95] if L['glove'] != [0.96,0.96,0.96] else [0.8,0.1,0.1], "cloth", offset=[0, 0.08, 0])])
    fore = node("ForeArm" + side, [0, -0.28, 0], [mr("capsule", [0.085, 0.28, 0.085], L['skin'], "skin", offset=[0, -0.13, 0])], [glove], rot=[-100, 0, 0])
    upper_comps = [mr("capsule", [0.1, 0.3, 0.1], L['top'] if L['top'] and False else L['skin'], "skin", offset=[0, -0.14, 0])]
    upper = node("UpperArm" + side, [0.25 * s, 0.08, 0.0], upper_comps, [fore], rot=[-58, 0, 12 * s])
    return upper

def leg(side, L):
    s = -1 if side == 'L' else 1
    foot = node("Foot" + side, [0, -0.42, 0.04], [mr("box", [0.12, 0.08, 0.26], L['shoe'], "shoe", offset=[0, -0.03, 0.03])], rot=[-6, 0, 0])
    shin = node("Shin" + side, [0, -0.44, 0], [mr("capsule", [0.11, 0.44, 0.11], L['skin'], "skin", offset=[0, -0.21, 0]),
                                               mr("cylinder", [0.125, 0.14, 0.125], L['shoe'], "shoe", offset=[0, -0.36, 0])], [foot], rot=[14, 0, 0])
    thigh = node("Thigh" + side, [0.1 * s, -0.06, 0], [mr("capsule", [0.15, 0.46, 0.15], L['skin'], "skin", offset=[0, -0.22, 0]),
                                                        mr("cylinder", [0.17, 0.2, 0.17], L['shorts'], "shorts", offset=[0, -0.07, 0])], [shin], rot=[-8, 0, 4 * s])
    return thigh

def head(L):
    comps = [mr("sphere", [0.23, 0.27, 0.25], L['skin'], "skin")]
    kids = [node("EyeL", [-0.05, 0.03, 0.115], [mr("sphere", [0.04, 0.04, 0.025], [0.06,0.06,0.08], "eye", castShadows=False)]),
            node("EyeR", [0.05, 0.03, 0.115], [mr("sphere", [0.04, 0.04, 0.025], [0.06,0.06,0.08], "eye", castShadows=False)]),
            node("Nose", [0, -0.01, 0.125], [mr("sphere", [0.04, 0.05, 0.05], [min(1,c*0.95) for c in L['skin']], "skin", castShadows=False)])]
    if L['hair']:
        kids.append(node("Hair", [0, 0.05, -0.015], [mr("sphere", [0.245, 0.2, 0.25], L['hair'], "hair")]))
    if L['headgear']:
        kids.append(node("Headgear", [0, 0.045, -0.01], [mr("sphere", [0.26, 0.22, 0.27], L['headgear'], "glove"),
                                                         mr("box", [0.2, 0.05, 0.05], L['headgear'], "glove", offset=[0, 0.03, 0.11])]))
    return node("Head", [0, 0.3, 0], comps, kids)

def twin(i):
    L = LOOKS[i]
    top = L['top'] or L['skin']
    topmat = "cloth" if L['top'] else "skin"
    chest = node("Chest", [0, 0.2, 0], [mr("box", [0.4, 0.26, 0.24], top, topmat, offset=[0, 0.04, 0])],
                 [head(L), arm('L', L), arm('R', L)], rot=[4, 0, 0])
    spine = node("Spine", [0, 0.12, 0], [mr("box", [0.32, 0.2, 0.2], top, topmat, offset=[0, 0.04, 0])], [chest])
    hips = node("Hips", [0, 0.95, 0], [mr("box", [0.36, 0.2, 0.24], L['shorts'], "shorts"),
                                     mr("box", [0.37, 0.05, 0.25], [0.95,0.95,0.95], "cloth", offset=[0, 0.1, 0])],
                [spine, leg('L', L), leg('R', L)])
    body = {"name": "Body", "position": [0, -0.42, 0], "children": [hips]}
    return {
        "comment": f"The animated twin of fighter {i} ({NAMES[i]}): the same look, no physics. Its crouch calls down1 (Sumo) as it settles. The root stands 0.42 above the floor, where the match places twins.",
        "name": f"Twin{i}",
        "components": with_outfit([{"type": "Sumo"}, {"type": "Animator", "controller": "Twin"}], LOOKS[i]),
        "children": [body],
    }



def main():
    from make_fighter_templates import compact
    for i in range(9):
        path = os.path.join(TEMPLATES, f"Fighter{i}.json")
        with open(path) as f:
            doc = json.load(f)
        with open(path, "w") as f:
            f.write(compact(dress_fighter(i, doc)) + "\n")
    for i in range(4):
        path = os.path.join(TEMPLATES, f"Arena{i}.json")
        with open(path) as f:
            doc = json.load(f)
        with open(path, "w") as f:
            f.write(compact(dress_arena(i, doc)) + "\n")
    for i in range(9):
        with open(os.path.join(TEMPLATES, f"Twin{i}.json"), "w") as f:
            f.write(compact(twin(i)) + "\n")


if __name__ == "__main__":
    main()
