#!/usr/bin/env python3
"""Gathers the files the browser build packs into its download, into one folder laid out as
the game's file system in the page: /assets (the JSON data, without its indentation, which is
two thirds of its size) and the fonts at the path the game reads them from. Files are written beside their final name and renamed, and the folder is
rebuilt from scratch, so a stale or half-written file never reaches the package."""

import json
import os
import shutil
import subprocess
import sys


def without_layout(text):
    """The text without the spaces, tabs and line breaks between its tokens. Every token is
    kept exactly as written (a number is not rewritten as Python would print it), because the
    game digests the fight's files the same way and a replay recorded on the desktop must
    digest alike in the browser."""
    out = []
    in_string = False
    i = 0
    while i < len(text):
        c = text[i]
        if in_string:
            out.append(c)
            if c == "\\" and i + 1 < len(text):
                i += 1
                out.append(text[i])
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
            out.append(c)
        elif c not in " \t\n\r":
            out.append(c)
        i += 1
    return "".join(out)


def copy_minified_json(source, target):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    try:
        json.loads(text)
    except json.JSONDecodeError as e:
        sys.exit(f"web_pack: {source}: line {e.lineno}: not valid JSON: {e.msg}")
    temp = target + ".part"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(without_layout(text))
    os.replace(temp, target)


def copy_tree(source, target, minify):
    for folder, _, files in os.walk(source):
        relative = os.path.relpath(folder, source)
        out = os.path.normpath(os.path.join(target, relative))
        os.makedirs(out, exist_ok=True)
        for name in sorted(files):
            # Stamps and temporary files of the generators are not part of the game.
            if name.startswith(".") or name.endswith((".tmp", ".part")):
                continue
            src = os.path.join(folder, name)
            dst = os.path.join(out, name)
            if minify and name.endswith(".json"):
                copy_minified_json(src, dst)
            else:
                shutil.copyfile(src, dst)


# The characters the game can show: Latin scripts, punctuation, and the common symbols. The
# whole fonts cover hundreds of scripts and are six times the size of everything else that is
# drawn; the desktop build uses the system's full fonts.
FONT_CHARACTERS = ",".join([
    "U+0020-007E", "U+00A0-017F", "U+2010-205E", "U+20AC", "U+2122", "U+2190-2195",
    "U+2212", "U+25A0-25FF", "U+2600-266F", "U+2713-2717",
])


def copy_font_subset(source, target):
    tool = shutil.which("pyftsubset")
    if tool is None:
        sys.exit("web_pack: pyftsubset is missing (install fonttools)")
    temp = target + ".part"
    # The tool gets its arguments as a list, never through a shell.
    result = subprocess.run(
        [tool, source, f"--unicodes={FONT_CHARACTERS}", "--layout-features=*",
         f"--output-file={temp}"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"web_pack: cannot subset the font {source}:\n{result.stdout}")
    os.replace(temp, target)


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: web_pack.py OUTPUT ASSETS FONT_FOLDER FONT...")
    output, assets, font_folder = sys.argv[1:4]
    fonts = sys.argv[4:]
    staging = output + ".part"
    shutil.rmtree(staging, ignore_errors=True)
    copy_tree(assets, os.path.join(staging, "assets"), minify=True)
    # The pictures and sounds are not packed: the game in the browser makes them itself on its
    # first start and keeps them in the browser's storage (see web_generated_assets.cpp),
    # which costs a phone less than downloading them. Nor are the desktop's theme icons.
    font_target = os.path.join(staging, font_folder.lstrip("/"))
    os.makedirs(font_target, exist_ok=True)
    for font in fonts:
        if not os.path.isfile(font):
            sys.exit(f"web_pack: the font {font} is missing (install fonts-dejavu-core)")
        copy_font_subset(font, os.path.join(font_target, os.path.basename(font)))
    shutil.rmtree(output, ignore_errors=True)
    os.replace(staging, output)


if __name__ == "__main__":
    main()
