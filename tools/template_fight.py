"""The fight's behaviours on the fighter and arena templates: input and the computer opponent on
the fighter's root, the hit rule on both gloves, and the knock-down rules on the arena's floor
and game-ending zones. make_fighter_templates.py puts them on before writing."""

# The striking parts: each forearm ends in its glove, so the forearm carries the hit rule.
STRIKING = ("LeftForeArm", "RightForeArm")


def arm_fighter(index, tree):
    del index  # every fighter is wired the same way
    root = tree["components"]
    root[:] = [c for c in root if c["type"] not in ("Controls", "AI")]
    root.insert(0, {
        "type": "Controls", "Chest": "Body/Chest", "Primary": "Body/RightForeArm",
        "LegsBalance": ".", "left": "Body/LeftUpperArm", "right": "Body/RightUpperArm",
        "move": ".", "leftLegGround": "Body/LeftFoot", "rightLegGround": "Body/RightFoot",
        "sumo": "Body"})
    # Disabled: the match set-up enables it for the computer's fighter only. Walking in from
    # the first moment makes the opening second look like a fighter that means it.
    root.append({"type": "AI", "enabled": False, "Control": ".", "Chest": "Body/Chest",
                 "HoldingDistance": 0})
    for part in tree["children"][0]["children"]:
        if part["name"] in STRIKING:
            comps = [c for c in part["components"] if c["type"] != "MainCharController"]
            comps.append({"type": "MainCharController", "effect": "HitEffect"})
            part["components"] = comps
    return tree


def arm_arena(index, tree):
    del index
    for node in tree["children"]:
        if "components" not in node:
            continue
        comps = [c for c in node["components"] if c["type"] not in ("CheckDead", "dead")]
        tag = node.get("tag")
        if tag == "Ground":
            comps.append({"type": "CheckDead"})
        elif tag == "MustGameOver":
            trigger = any(c.get("isTrigger") for c in comps)
            comps.append({"type": "dead" if trigger else "CheckDead"})
        node["components"] = comps
    return tree
