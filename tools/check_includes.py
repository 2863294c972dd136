#!/usr/bin/env python3
"""Checks every #include of the sources against the folder rules in tools/include_rules.txt.

The build already refuses a third-party header in a domain that does not link its library, but
only where the library's headers are not on the include path anyway, and it cannot see a
layer including upwards at all. This check reads the includes as written, so a wrong one is
named with its file and line before anything is compiled.

    tools/check_includes.py [--root DIR] [--rules FILE]

Exit status 0 when every include keeps the rules, 1 with one line per offending include
("file:line: what rule") when some do not, 2 when the rules file itself is wrong.
"""

import argparse
import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".inl", ".c", ".cc", ".cpp", ".cxx", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


class RulesError(Exception):
    pass


class Rules:
    """The parsed rules file. Its format is described at the top of the file itself."""

    def __init__(self):
        self.roots = []  # include roots, in search order
        self.scan = []  # folders whose sources are checked
        self.skip = []  # folders left out of the scan
        self.units = {}  # unit name -> folder
        self.groups = {}  # group name -> unit names
        self.allow = {}  # unit name -> units it may include
        self.libraries = {}  # library name -> header patterns
        self.owners = {}  # library name -> units that may include it
        self.private = {}  # folder -> units that may include from it

    def expand(self, names, where):
        out = set()
        for name in names:
            if name in self.groups:
                out |= self.groups[name]
            elif name in self.units:
                out.add(name)
            else:
                raise RulesError(f"{where}: '{name}' is neither a unit nor a group")
        return out

    def unit_of(self, path):
        """The unit whose folder is the longest prefix of a path relative to the root."""
        best = None
        for name, folder in self.units.items():
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(self.units[best]):
                    best = name
        return best

    def describe(self, units):
        """Names a set of units briefly: whole groups by the group's name."""
        left = set(units)
        names = []
        for group, members in sorted(self.groups.items(), key=lambda g: -len(g[1])):
            if members and members <= left:
                names.append(group)
                left -= members
        return " ".join(names + sorted(left))

    def library_of(self, header):
        for name, patterns in self.libraries.items():
            if any(fnmatch.fnmatchcase(header, p) for p in patterns):
                return name
        return None


def read_rules(path):
    rules = Rules()
    pending = []  # lines naming units, resolved once every unit and group is known
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError as e:
        raise RulesError(f"{path}: cannot be read: {e.strerror}")
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        where = f"{path}:{number}"
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word in ("root", "scan", "skip"):
            if not rest or " " in rest:
                raise RulesError(f"{where}: {word} takes one folder")
            {"root": rules.roots, "scan": rules.scan, "skip": rules.skip}[word].append(
                rest.rstrip("/")
            )
        elif word == "unit":
            parts = rest.split()
            if len(parts) != 2:
                raise RulesError(f"{where}: unit takes a name and a folder")
            if parts[0] in rules.units:
                raise RulesError(f"{where}: unit '{parts[0]}' is named twice")
            rules.units[parts[0]] = parts[1].rstrip("/")
        elif word in ("group", "allow", "library", "owners", "private"):
            head, colon, tail = rest.partition(":")
            if not colon or not head.strip():
                raise RulesError(f"{where}: {word} takes 'NAMES: NAMES'")
            pending.append((where, word, head.split(), tail.split()))
        else:
            raise RulesError(f"{where}: unknown rule '{word}'")
    # Groups first, so that the other rules may name them.
    for where, word, head, tail in pending:
        if word == "group":
            if len(head) != 1:
                raise RulesError(f"{where}: group takes one name")
            rules.groups[head[0]] = rules.expand(tail, where)
    for where, word, head, tail in pending:
        if word == "allow":
            for unit in rules.expand(head, where):
                rules.allow.setdefault(unit, set()).update(rules.expand(tail, where))
        elif word == "library":
            if len(head) != 1 or not tail:
                raise RulesError(f"{where}: library takes one name and its header patterns")
            rules.libraries[head[0]] = tail
    for where, word, head, tail in pending:
        if word == "owners":
            for library in head:
                if library not in rules.libraries:
                    raise RulesError(f"{where}: unknown library '{library}'")
                rules.owners.setdefault(library, set()).update(rules.expand(tail, where))
        elif word == "private":
            if len(head) != 1:
                raise RulesError(f"{where}: private takes one folder")
            rules.private[head[0].rstrip("/")] = rules.expand(tail, where)
    if not rules.scan:
        raise RulesError(f"{path}: no folder to scan")
    cycle = find_cycle(rules.allow)
    if cycle:
        raise RulesError(f"{path}: the rules allow a cycle: {' -> '.join(cycle)}")
    return rules


def find_cycle(allow):
    """A cycle in the allowed includes, as a list of units that ends where it starts, or None.
    Layers and domains that include each other could not be built or understood one at a
    time, so the rules themselves must form a graph without cycles."""
    state = {}  # unit -> "open" while on the path, "done" once every way out is explored
    path = []

    def visit(unit):
        state[unit] = "open"
        path.append(unit)
        for nxt in sorted(allow.get(unit, ())):
            if nxt == unit:
                continue
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[unit] = "done"
        return None

    for unit in sorted(allow):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def sources(root, rules):
    for top in rules.scan:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
            dirs[:] = sorted(
                d
                for d in dirs
                if not d.startswith(".")
                and d != "node_modules"
                and not d.startswith("build")
                and f"{rel_folder}/{d}" not in rules.skip
            )
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield f"{rel_folder}/{name}"


def resolve(root, rules, including, header):
    """Where a quoted include lands, relative to the root: next to the including file first,
    then under each include root. A header that exists nowhere is placed by its path under the
    first root whose unit claims it, so rules hold for headers the tree does not have yet."""
    candidates = [os.path.normpath(os.path.join(os.path.dirname(including), header))]
    candidates += [os.path.normpath(os.path.join(r, header)) for r in rules.roots]
    candidates = [c.replace(os.sep, "/") for c in candidates]
    for c in candidates:
        if os.path.isfile(os.path.join(root, c)):
            return c
    for c in candidates[1:]:
        if rules.unit_of(c) is not None:
            return c
    return None


def check(root, rules):
    problems = []
    for path in sources(root, rules):
        unit = rules.unit_of(path)
        if unit is None:
            # A new folder must say where it stands before its includes can be checked.
            problems.append(f"{path}:1: belongs to no unit of the rules; add its folder there")
            continue
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError as e:
            problems.append(f"{path}:0: cannot be read: {e.strerror}")
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, header = m.group(1), m.group(2).strip()
            where = f"{path}:{number}"
            library = rules.library_of(header)
            if library is not None:
                owners = rules.owners.get(library, set())
                if unit not in owners:
                    allowed = rules.describe(owners) or "nobody"
                    problems.append(
                        f"{where}: {unit} may not include {library} headers (<{header}>); "
                        f"only {allowed} may"
                    )
                continue
            if quote == "<":
                continue
            target = resolve(root, rules, path, header)
            if target is None:
                continue
            target_unit = rules.unit_of(target)
            for folder, readers in rules.private.items():
                if (target == folder or target.startswith(folder + "/")) and unit not in readers:
                    problems.append(
                        f"{where}: {folder} is private to {rules.describe(readers)}, "
                        f"not for {unit} (\"{header}\")"
                    )
            if target_unit is None or target_unit == unit:
                continue
            allowed = rules.allow.get(unit, set())
            if target_unit not in allowed:
                listed = rules.describe(allowed) or "nothing else"
                problems.append(
                    f"{where}: {unit} may not include {target_unit} (\"{header}\"); "
                    f"{unit} may include {listed}"
                )
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here), help="the tree to check")
    parser.add_argument("--rules", help="the rules file (default: ROOT/tools/include_rules.txt)")
    args = parser.parse_args(argv)
    rules_path = args.rules or os.path.join(args.root, "tools", "include_rules.txt")
    try:
        rules = read_rules(rules_path)
    except RulesError as e:
        print(f"include check: {e}", file=sys.stderr)
        return 2
    if not any(os.path.isdir(os.path.join(args.root, top)) for top in rules.scan):
        print(f"include check: none of the folders to scan is under {args.root}", file=sys.stderr)
        return 2
    problems = check(args.root, rules)
    for p in problems:
        print(p)
    if problems:
        print(f"include check: {len(problems)} include(s) break the rules in {rules_path}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
