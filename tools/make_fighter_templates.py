#!/usr/bin/env python3
"""Writes the nine fighter templates (assets/templates/Fighter0.json .. Fighter8.json) and the
four arena templates (Arena0.json .. Arena3.json).

The fighters share one ragdoll design and differ in the numbers at the top of this file: size,
build, mass, strength, starting health, arm speed and step force. Edit the tables here and run
the script again rather than editing the JSON by hand, so that the nine stay consistent:

    python3 tools/make_fighter_templates.py

Names. Fighter I is template "FighterI" (I = 0..8, the fighter index), arena A is "ArenaA"
(A = 0..3, the arena index); the game's rules for fighters and arenas are bound to exactly these
names. In a fighter the root holds the behaviours, its child 0 "Body" (inactive until the bout
starts) holds fourteen parts in this order: 0 Head, 1 LeftUpperArm, 2 LeftForeArm,
3 RightUpperArm, 4 RightForeArm, 5 LeftThigh, 6 LeftShin, 7 Pelvis (the looking part),
8 RightThigh, 9 RightShin, 10 Chest, 11 Spine, 12 LeftFoot, 13 RightFoot. The vital parts, tagged
"PlayerDead", are Head, Chest, Spine and Pelvis; every other part is tagged "player1Dead". In an
arena the floor is "Ring" (tag "Ground"), the death zones are "Zone..." (tag "MustGameOver") and
the ring's centre is "CenterObject".

Units: metres, kilograms, newtons, degrees. A fighter stands with its feet on y = 0 of its own
frame and faces +z; "Right" parts are on +x. Joint angles are those of a part relative to the
part it hangs from, right-handed about the joint's axis: the twist axis is the fighter's +x, so
bending a knee (foot going back) is a positive twist and lifting a thigh forward a negative one.
"""

import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "assets", "templates")

# Solver iterations of the joint that holds each part to the one it hangs from, where it is not
# the world's (assets/settings/physics.json solverIterations), for every fighter alike: e.g.
# {"LeftUpperArm": 10}. None today: every joint the lab tried below the world's count (arms at
# 7 to 10, with the rest at 14 to 20) changed the fight, blocks and the computer's wins, and
# joints above it made standing fighters fly apart at high health.
JOINT_SOLVER_ITERATIONS = {}


def with_iterations(part, joint):
    if part in JOINT_SOLVER_ITERATIONS:
        joint["solverIterations"] = JOINT_SOLVER_ITERATIONS[part]
    return joint


# Per fighter: height scale, width scale (build), mass scale, strength (balancing forces per
# kilogram), starting health, arm motor speed (degrees per second), step force (for the base
# fighter's mass and strength; scaled with both, since the feet are pressed down with the
# same scale), glove radius. Dearer fighters (higher index) are a little stronger.
FIGHTERS = [
    # height width mass  strength health arm  step glove
    (1.00, 1.00, 1.00, 1.00, 100, 500, 250, 0.070),
    (0.96, 1.06, 0.96, 1.01, 101, 510, 250, 0.075),
    (1.04, 0.95, 1.02, 1.02, 102, 520, 250, 0.068),
    (0.98, 1.12, 1.10, 1.03, 103, 530, 250, 0.080),
    (1.06, 0.98, 1.04, 1.04, 104, 540, 250, 0.072),
    (0.97, 1.08, 1.08, 1.05, 105, 550, 250, 0.078),
    (1.02, 1.00, 1.05, 1.06, 106, 560, 250, 0.074),
    (1.05, 1.10, 1.12, 1.07, 107, 570, 250, 0.082),
    (1.08, 1.04, 1.15, 1.08, 108, 580, 250, 0.076),
]

# The base fighter: 78 kg, 1.81 tall. Balancing forces at full health (world frame): the head,
# chest and pelvis are held up, the feet pressed down. Below about 94 % of the weight above the
# ankles the legs buckle; well above it the chain bobs.
BASE_FORCES = {"Head": 170.0, "Chest": 500.0, "Pelvis": 330.0, "LeftFoot": -650.0,
               "RightFoot": -650.0}

VITAL = {"Head", "Chest", "Spine", "Pelvis"}

# The arms at rest, in degrees from hanging straight down (negative: forward), and how far a
# punch bends the elbow.
UPPER_REST = -25.0
FORE_REST = -95.0
ELBOW_BEND = 75


def rot_x(deg, v):
    """Rotates v about +x by deg degrees (right-handed)."""
    r = math.radians(deg)
    c, s = math.cos(r), math.sin(r)
    x, y, z = v
    return (x, y * c - z * s, y * s + z * c)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def mul(a, k):
    return tuple(x * k for x in a)


def r4(v):
    # Rounded, and without negative zeros.
    if isinstance(v, (list, tuple)):
        return [round(x, 4) + 0.0 for x in v]
    return round(v, 4) + 0.0


class Part:
    def __init__(self, name, pos, mass, collider, rot_x_deg=0.0):
        self.name = name
        self.pos = pos
        self.mass = mass
        self.collider = collider
        self.rot_x = rot_x_deg
        self.components = []

    def local(self, world_point):
        """A world point (fighter frame) in this part's own frame."""
        return rot_x(-self.rot_x, sub(world_point, self.pos))

    def local_dir(self, world_dir):
        return rot_x(-self.rot_x, world_dir)


def build_fighter(index):
    hs, ws, ms, strength, health, arm_speed, step, glove = FIGHTERS[index]
    tag_other = "player1Dead"

    def y(v):
        return v * hs

    def x(v):
        return v * ws

    parts = {}

    def part(name, pos, mass, collider, rot=0.0):
        parts[name] = Part(name, pos, mass * ms, collider, rot)
        return parts[name]

    def box(size):
        return {"type": "BoxCollider", "size": r4(size)}

    def capsule(radius, height):
        return {"type": "CapsuleCollider", "radius": r4(radius), "height": r4(height),
                "direction": 1}

    foot_x = x(0.11)
    ankle_y, knee_y, hip_y = y(0.08), y(0.50), y(0.93)
    pelvis_top, spine_top, chest_top = y(1.08), y(1.28), y(1.56)
    head_r = 0.12 * hs
    shoulder = (x(0.23), y(1.50), 0.0)

    for side, sx in (("Left", -1.0), ("Right", 1.0)):
        fx = sx * foot_x
        part(side + "Foot", (fx, y(0.04), 0.04 * hs), 5.0, box((x(0.11), y(0.08), 0.26 * hs)))
        part(side + "Shin", (fx, (ankle_y + knee_y) / 2, 0.0), 3.5,
             capsule(x(0.055), knee_y - ankle_y))
        part(side + "Thigh", (fx, (knee_y + hip_y) / 2, 0.0), 7.5,
             capsule(x(0.075), hip_y - knee_y))
    part("Pelvis", (0.0, (y(0.90) + pelvis_top) / 2, 0.0), 10.0,
         box((x(0.32), pelvis_top - y(0.90), 0.20 * ws)))
    part("Spine", (0.0, (pelvis_top + spine_top) / 2, 0.0), 8.0,
         box((x(0.28), spine_top - pelvis_top, 0.17 * ws)))
    part("Chest", (0.0, (spine_top + chest_top) / 2, 0.0), 14.0,
         box((x(0.36), chest_top - spine_top, 0.21 * ws)))
    part("Head", (0.0, chest_top + head_r + 0.01 * hs, 0.0), 5.0,
         {"type": "SphereCollider", "radius": r4(head_r)})

    # Arms in a low guard: the upper arm hangs 25 degrees forward and the forearm points ahead,
    # the glove at the height of the belly. Each part's own +y runs along its bone.
    upper_len, fore_len = 0.28 * hs, 0.26 * hs
    upper_dir = rot_x(UPPER_REST, (0.0, -1.0, 0.0))
    fore_dir = rot_x(FORE_REST, (0.0, -1.0, 0.0))
    for side, sx in (("Left", -1.0), ("Right", 1.0)):
        sh = (sx * shoulder[0], shoulder[1], shoulder[2])
        elbow = add(sh, mul(upper_dir, upper_len))
        part(side + "UpperArm", add(sh, mul(upper_dir, upper_len / 2)), 2.5,
             capsule(0.045 * ws, upper_len + 0.04 * hs), rot=180.0 + UPPER_REST)
        fore = part(side + "ForeArm", add(elbow, mul(fore_dir, fore_len / 2)), 2.0,
                    capsule(0.04 * ws, fore_len), rot=180.0 + FORE_REST)
        # The glove is part of the forearm's body, at the end of the bone.
        fore.extra_colliders = [{"type": "SphereCollider", "radius": r4(glove),
                                 "center": [0.0, r4(fore_len / 2 + glove * 0.6), 0.0]}]
        fore.elbow = elbow
        parts[side + "UpperArm"].shoulder = sh

    def character_joint(child, parent, anchor_world, twist, swing1, swing2):
        c = parts[child]
        c.components.append(with_iterations(child, {
            "type": "CharacterJoint",
            "connectedBody": "Body/" + parent,
            "anchor": r4(c.local(anchor_world)),
            "axis": r4(c.local_dir((1.0, 0.0, 0.0))),
            "swingAxis": r4(c.local_dir((0.0, 1.0, 0.0))),
            "lowTwistLimit": twist[0],
            "highTwistLimit": twist[1],
            "swing1Limit": swing1,
            "swing2Limit": swing2,
        }))

    character_joint("Spine", "Pelvis", (0.0, pelvis_top, 0.0), (-20, 30), 20, 20)
    character_joint("Chest", "Spine", (0.0, spine_top, 0.0), (-20, 30), 20, 20)
    character_joint("Head", "Chest", (0.0, chest_top, 0.0), (-40, 40), 40, 30)
    for side, sx in (("Left", -1.0), ("Right", 1.0)):
        fx = sx * foot_x
        character_joint(side + "Thigh", "Pelvis", (fx, hip_y, 0.0), (-90, 30), 30, 40)
        character_joint(side + "Shin", side + "Thigh", (fx, knee_y, 0.0), (0, 130), 10, 10)
        character_joint(side + "Foot", side + "Shin", (fx, ankle_y, 0.0), (-30, 45), 15, 20)

    # Arm hinges. A punch swings the upper arm forward and up (negative about the fighter's +x)
    # and bends the elbow the same way, so the two turns add up and the glove whips up in an
    # arc: the hit rule counts only a glove that spins. The right drive bends its elbow with a
    # positive speed and the left with a negative one, so the right elbow turns about -x and
    # the left about +x.
    def hinge(child, parent, anchor_world, axis, lo, hi):
        c = parts[child]
        c.components.append(with_iterations(child, {
            "type": "HingeJoint",
            "connectedBody": "Body/" + parent,
            "anchor": r4(c.local(anchor_world)),
            "axis": r4(c.local_dir(axis)),
            "useMotor": False,
            "motor": {"targetVelocity": 0, "force": 300, "freeSpin": False},
            "useLimits": True,
            "limits": {"min": lo, "max": hi},
        }))

    for side, elbow_axis, lo, hi in (("Left", (1.0, 0.0, 0.0), -ELBOW_BEND, 5),
                                     ("Right", (-1.0, 0.0, 0.0), -5, ELBOW_BEND)):
        hinge(side + "UpperArm", "Chest", parts[side + "UpperArm"].shoulder, (1.0, 0.0, 0.0),
              -85, 5)
        hinge(side + "ForeArm", side + "UpperArm", parts[side + "ForeArm"].elbow, elbow_axis,
              lo, hi)
    parts["LeftUpperArm"].components.append({
        "type": "LeftPlayer", "shoulderHJ": "Body/LeftUpperArm", "handHJ": "Body/LeftForeArm",
        "force": arm_speed})
    parts["RightUpperArm"].components.append({
        "type": "RightPlayer", "shoulderHJ": "Body/RightUpperArm", "handHJ": "Body/RightForeArm",
        "force": arm_speed})

    # Balancing forces: the template's own values are the full-health ones, which Balance
    # refreshes every step from its Forces.
    force_scale = ms * strength
    forces = []
    for name in ("Head", "Chest", "Pelvis", "LeftFoot", "RightFoot"):
        f = [0.0, r4(BASE_FORCES[name] * force_scale), 0.0]
        forces.append(f)
        parts[name].components.append({"type": "ConstantForce", "force": f})
    parts["Pelvis"].components.append({"type": "Lookat"})
    for side in ("Left", "Right"):
        parts[side + "Foot"].components.append({"type": "GroundCheck", "groundTag": "Ground"})

    order = ["Head", "LeftUpperArm", "LeftForeArm", "RightUpperArm", "RightForeArm",
             "LeftThigh", "LeftShin", "Pelvis", "RightThigh", "RightShin", "Chest", "Spine",
             "LeftFoot", "RightFoot"]
    assert order[7] == "Pelvis" and order[10] == "Chest"
    children = []
    for name in order:
        p = parts[name]
        body = {"type": "RigidBody", "mass": r4(p.mass)}
        if name.endswith("ForeArm"):
            # Reversing the arm motors whips the forearm; the cap keeps a punch's spin, and so
            # the damage it does, within reason.
            body["maxAngularVelocity"] = 10
        components = [p.collider] + getattr(p, "extra_colliders", []) + [body] + p.components
        node = {"name": name, "tag": "PlayerDead" if name in VITAL else tag_other, "layer": 8,
                "position": r4(p.pos), "components": components}
        if p.rot_x:
            node["rotation"] = [r4(p.rot_x), 0, 0]
        children.append(node)

    total_mass = sum(p.mass for p in parts.values())
    return {
        "comment": (f"Fighter {index}: {total_mass:.1f} kg, {1.81 * hs:.2f} tall. Generated by "
                    "tools/make_fighter_templates.py; edit the tables there."),
        "tag": tag_other,
        "layer": 8,
        "components": [
            {"type": "Balance",
             "Forced": ["Body/Head", "Body/Chest", "Body/Pelvis", "Body/LeftFoot",
                        "Body/RightFoot"],
             "Forces": forces, "IsStanding": True, "playerHealth": health},
            {"type": "moveTowards", "rbLeft": "Body/LeftFoot", "rbRight": "Body/RightFoot",
             "value": r4(step * force_scale), "BodyBalance": "."},
        ],
        "children": [{"name": "Body", "tag": tag_other, "layer": 8, "active": False,
                      "children": children}],
    }


FLOOR_Y = -157.82
CENTRE = (0.0, FLOOR_Y, 1.23)


def static_box(name, tag, centre, size, rotation_y=0.0, trigger=False, friction=None):
    collider = {"type": "BoxCollider", "size": r4(size)}
    if trigger:
        collider["isTrigger"] = True
    if friction is not None:
        collider["friction"] = friction
    node = {"name": name, "tag": tag, "position": r4(centre), "components": [collider]}
    if rotation_y:
        node["rotation"] = [0, rotation_y, 0]
    return node


def ring_zones(half_x, half_z, gap=0.3, diagonal=None):
    """Trigger walls just beyond the ring's edges and a slab far below it. With `diagonal`, four
    more walls turned 45 degrees cut the corners at that distance from the centre."""
    cx, cz = CENTRE[0], CENTRE[2]
    height, thick = 8.0, 2.0
    mid_y = FLOOR_Y + 1.0
    span_x = 2 * (half_x + gap + thick)
    span_z = 2 * (half_z + gap + thick)
    corners = []
    if diagonal:
        d = (diagonal + gap + thick / 2) / math.sqrt(2.0)
        for name, sx, sz in (("ZoneNE", 1, 1), ("ZoneNW", -1, 1), ("ZoneSE", 1, -1),
                             ("ZoneSW", -1, -1)):
            corners.append(static_box(name, "MustGameOver", (cx + sx * d, mid_y, cz + sz * d),
                                      (2 * diagonal, height, thick),
                                      rotation_y=45 * sx * sz, trigger=True))
    return corners + [
        static_box("ZoneNorth", "MustGameOver", (cx, mid_y, cz + half_z + gap + thick / 2),
                   (span_x, height, thick), trigger=True),
        static_box("ZoneSouth", "MustGameOver", (cx, mid_y, cz - half_z - gap - thick / 2),
                   (span_x, height, thick), trigger=True),
        static_box("ZoneEast", "MustGameOver", (cx + half_x + gap + thick / 2, mid_y, cz),
                   (thick, height, span_z), trigger=True),
        static_box("ZoneWest", "MustGameOver", (cx - half_x - gap - thick / 2, mid_y, cz),
                   (thick, height, span_z), trigger=True),
        static_box("ZoneBelow", "MustGameOver", (cx, FLOOR_Y - 12.0, cz),
                   (span_x + 20, 2.0, span_z + 20), trigger=True),
    ]


def ring_floor(half_x, half_z, thickness=1.0, friction=None):
    return static_box("Ring", "Ground", (CENTRE[0], FLOOR_Y - thickness / 2, CENTRE[2]),
                      (2 * half_x, thickness, 2 * half_z), friction=friction)


def arena(index):
    centre = {"name": "CenterObject", "position": r4(CENTRE)}
    if index == 0:
        # A plain square dojo ring.
        children = [ring_floor(6.0, 6.0), centre] + ring_zones(6.0, 6.0)
        title = "Dojo: a 12 by 12 square ring"
    elif index == 1:
        # A long beach ring of sand: a little less grip, with rocks beyond the zones.
        children = [ring_floor(7.0, 5.0, friction=0.9), centre] + ring_zones(7.0, 5.0)
        children += [
            static_box("RockEast", "Untagged", (10.5, FLOOR_Y + 0.4, 4.0), (1.5, 1.6, 1.2), 20),
            static_box("RockWest", "Untagged", (-10.8, FLOOR_Y + 0.3, -2.0), (1.2, 1.2, 1.8), -35),
        ]
        title = "Beach: a 14 by 10 sand ring with rocks beyond it"
    elif index == 2:
        # A small rooftop ring with a post at each corner.
        half = 5.0
        children = [ring_floor(half, half), centre] + ring_zones(half, half)
        for name, sx, sz in (("PostNE", 1, 1), ("PostNW", -1, 1), ("PostSE", 1, -1),
                             ("PostSW", -1, -1)):
            children.append(static_box(name, "Untagged",
                                       (sx * (half - 0.2), FLOOR_Y + 0.6, CENTRE[2] + sz * (half - 0.2)),
                                       (0.3, 1.2, 0.3)))
        title = "Rooftop: a 10 by 10 ring with corner posts"
    else:
        # An eight-sided temple ring: one square floor whose corners lie in death zones. One
        # floor collider only, so a foot never stands on two ground pieces at once.
        half = 5.5
        children = [ring_floor(half, half), centre] + ring_zones(half, half, diagonal=half)
        title = "Temple: an eight-sided ring"
    return {"comment": f"Arena {index}. {title}. Generated by tools/make_fighter_templates.py.",
            "tag": "Untagged", "children": children}


def compact(value, indent=0):
    """JSON with one component or short list per line, so the files stay readable."""
    pad = "  " * indent
    if isinstance(value, dict):
        flat = json.dumps(value)
        if len(flat) + len(pad) <= 96 and not any(isinstance(v, (dict, list)) and
                                                   len(json.dumps(v)) > 40 for v in value.values()):
            return flat
        items = [f'{pad}  {json.dumps(k)}: {compact(v, indent + 1)}' for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        flat = json.dumps(value)
        if len(flat) + len(pad) <= 96:
            return flat
        items = [f"{pad}  {compact(v, indent + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(value)


def write(name, tree):
    path = os.path.join(OUT, name + ".json")
    with open(path, "w") as f:
        f.write(compact(tree))
        f.write("\n")


def main():
    # The looks (renderers, scenery, light) live in template_looks.py and are put on before
    # writing, so regenerating the physics keeps them.
    # The fight's behaviours (input, computer opponent, hit and knock-down rules) come from
    # template_fight.py the same way.
    import template_fight
    import template_looks
    for i in range(len(FIGHTERS)):
        fighter = template_fight.arm_fighter(i, build_fighter(i))
        write(f"Fighter{i}", template_looks.dress_fighter(i, fighter))
    for i in range(4):
        write(f"Arena{i}", template_looks.dress_arena(i, template_fight.arm_arena(i, arena(i))))


if __name__ == "__main__":
    main()
