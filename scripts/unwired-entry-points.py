#!/usr/bin/env python3
"""Lists the public entry points of the product code that only tests call.

A finished piece that nothing in the application reaches passes its own tests
and still does nothing for users. This walks the headers of core/, platform/,
realtime/, app/ and mcp/ with Universal Ctags, takes every public function,
signal, class and struct they declare, and looks for the name as a word in
the product sources (its own declaration and out-of-line definitions left
out) and in tests/ and bench/. Names the product never mentions but a test
or benchmark does are printed, grouped by header.

The match is by name, so a name shared with anything the product uses counts
as used: the list can miss entry points, but what it prints is worth a look.

Plain getters (const, no arguments) and seams named "...ForTesting" are how
tests observe state and are left out unless asked for.

  scripts/unwired-entry-points.py [--all] [--getters] [source root]
    --all      also list entry points that nothing mentions at all
    --getters  also list plain getters and test seams
"""

import collections
import json
import os
import re
import subprocess
import sys

PRODUCT = ["core", "platform", "realtime", "app", "mcp"]
CALLERS_OUTSIDE = ["tests", "bench"]
SOURCE_SUFFIXES = (".h", ".cpp", ".hpp", ".cc", ".js", ".html", ".ui", ".qml")
KINDS = {"prototype", "function", "class", "struct"}
COROUTINE_PROTOCOL = {"await_ready", "await_suspend", "await_resume", "get_return_object", "initial_suspend",
                      "final_suspend", "return_value", "return_void", "unhandled_exception", "yield_value"}
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def sources(root, folders):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(base, name), root)


def word_lines(root, files):
    """name -> list of (file, line number, line text)."""
    index = collections.defaultdict(list)
    for path in files:
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    for word in set(WORD.findall(text)):
                        index[word].append((path, number, text))
        except OSError:
            pass
    return index


def tags(root):
    files = [p for p in sources(root, PRODUCT) if p.endswith((".h", ".hpp", ".cpp", ".cc"))]
    out = subprocess.run(
        ["ctags", "--languages=C++", "--map-C++=+.h", "--kinds-C++=+p", "--fields=+KZanSte",
         "--fields-C++=+{properties}", "--extras=-q", "--output-format=json", "-f", "-"] + files,
        cwd=root, capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            yield tag


def bodies(all_tags):
    """file -> [(first line, last line, function name)]"""
    spans = collections.defaultdict(list)
    for tag in all_tags:
        if tag.get("kind") == "function" and "end" in tag:
            spans[tag["path"]].append((int(tag["line"]), int(tag["end"]), tag["name"]))
    return spans


def enclosing(spans, path, line):
    inside = [s for s in spans.get(path, ()) if s[0] <= line <= s[1]]
    return min(inside, key=lambda s: s[1] - s[0])[2] if inside else None


def is_observer(tag):
    """A plain getter (no arguments, const) or a seam named for tests."""
    name = tag["name"]
    if name.endswith(("ForTesting", "ForTests")):
        return True
    return tag.get("signature", "").replace(" ", "") == "()const"


def declarations(all_tags, with_observers):
    for tag in all_tags:
        if not tag["path"].endswith((".h", ".hpp")) or tag.get("kind") not in KINDS:
            continue
        if not with_observers and tag.get("kind") in ("prototype", "function") and is_observer(tag):
            continue
        if tag.get("access") in ("private", "protected"):
            continue
        name = tag["name"]
        scope = tag.get("scope", "")
        owner = scope.split("::")[-1] if tag.get("scopeKind") in ("class", "struct") else ""
        # Constructors, destructors and operators are reached through their
        # type, the coroutine protocol through co_await.
        if name == owner or name.startswith("~") or name.startswith("operator") or name in COROUTINE_PROTOCOL:
            continue
        # Anything inside an unnamed namespace or a detail namespace is not an entry point.
        if "__anon" in scope or "detail" in scope.split("::"):
            continue
        # An override is called through its base, by the framework or a driver.
        if re.search(r"\boverride\b", tag.get("pattern", "")):
            continue
        yield name, scope, tag["path"], int(tag.get("line", 0))


def main(argv):
    show_all = "--all" in argv
    rest = [a for a in argv if not a.startswith("--")]
    root = os.path.abspath(rest[0] if rest else os.path.join(os.path.dirname(__file__), ".."))
    product = word_lines(root, sources(root, PRODUCT))
    outside = word_lines(root, sources(root, CALLERS_OUTSIDE))
    all_tags = list(tags(root))
    spans = bodies(all_tags)

    # Where each name is declared or defined: those lines call nothing.
    own_lines = collections.defaultdict(set)
    for tag in all_tags:
        if tag.get("kind") in KINDS:
            own_lines[tag["name"]].add((tag["path"], int(tag.get("line", 0))))

    declared = collections.defaultdict(list)
    for name, scope, path, line in declarations(all_tags, "--getters" in argv):
        declared[name].append((scope, path, line))

    found = collections.defaultdict(list)
    for name, places in sorted(declared.items()):
        own = own_lines[name]
        callers = [(p, n) for p, n, _ in product[name]
                   if (p, n) not in own
                   # an overload that forwards to another is no caller
                   and enclosing(spans, p, n) != name]
        if callers:
            continue
        tested = sorted({p for p, _, _ in outside[name]})
        if not tested and not show_all:
            continue
        for scope, path, line in places:
            found[path].append((line, (scope + "::" if scope else "") + name, tested))

    for path in sorted(found):
        print(path)
        seen = set()
        for line, qualified, tested in sorted(found[path]):
            if qualified in seen:
                continue
            seen.add(qualified)
            where = ", ".join(os.path.basename(t) for t in tested[:3]) + (" ..." if len(tested) > 3 else "")
            print(f"  {line:5d}  {qualified}  <- {where or 'nothing'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
