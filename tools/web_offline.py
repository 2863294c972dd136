#!/usr/bin/env python3
"""Finishes the browser build's folder for installing and for small downloads.

    tools/web_offline.py SITE_DIR SW_TEMPLATE

1. Writes SITE_DIR/sw.js from the service worker template, with the digest of the build (every
   file the page needs, by name and content) and the list of those files, so that a new build
   gets a cache of its own and an unchanged build keeps its cache.
2. Writes FILE.gz and FILE.br beside each file that compresses, so a server can send the
   compressed bytes to a browser that accepts them (tools/web_serve.mjs does).

Every file is written under a temporary name and renamed, so an interrupted build never leaves
half a file for a browser to cache.
"""
import gzip
import hashlib
import json
import os
import subprocess
import sys

# The files a browser downloads compressed; pictures are compressed already.
COMPRESSED_SUFFIXES = (".js", ".wasm", ".data", ".html", ".webmanifest")
# Below this size compression gains less than the header it costs.
MIN_COMPRESSED_SIZE = 1024


def write_whole(path, data):
    temp = path + ".part"
    with open(temp, "wb") as out:
        out.write(data)
    os.replace(temp, path)


def site_files(site):
    """The files the page needs, relative to the site, sorted: everything but the service
    worker itself and the compressed copies."""
    names = []
    for folder, _, files in os.walk(site):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), site).replace(os.sep, "/")
            if rel == "sw.js" or rel.endswith((".gz", ".br", ".part")):
                continue
            names.append(rel)
    return sorted(names)


def build_digest(site, names):
    digest = hashlib.sha256()
    for name in names:
        digest.update(name.encode() + b"\0")
        with open(os.path.join(site, name), "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()[:16]


def compress(path):
    with open(path, "rb") as f:
        data = f.read()
    # mtime=0 keeps the bytes the same from build to build.
    write_whole(path + ".gz", gzip.compress(data, compresslevel=9, mtime=0))
    temp = path + ".br.part"
    subprocess.run(["brotli", "--quality=11", "--force", "--output=" + temp, path], check=True)
    os.replace(temp, path + ".br")


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    site, template = argv[1], argv[2]
    names = site_files(site)
    for required in ("index.html", "ragbox.js", "ragbox.wasm", "ragbox.data", "manifest.webmanifest"):
        if required not in names:
            print(f"web_offline: {site} has no {required}", file=sys.stderr)
            return 1
    digest = build_digest(site, names)
    with open(template, encoding="utf-8") as f:
        worker = f.read()
    # The page is cached under its folder's address, which is what a player opens.
    listed = ["./"] + [n for n in names if n != "index.html"]
    worker = worker.replace("'__RAGBOX_BUILD__'", json.dumps(digest).replace('"', "'"))
    worker = worker.replace("__RAGBOX_FILES__", json.dumps(listed))
    write_whole(os.path.join(site, "sw.js"), worker.encode())
    for name in names + ["sw.js"]:
        path = os.path.join(site, name)
        if name.endswith(COMPRESSED_SUFFIXES) and os.path.getsize(path) >= MIN_COMPRESSED_SIZE:
            compress(path)
    print(f"web_offline: build {digest}, {len(listed)} files cached by the service worker")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
