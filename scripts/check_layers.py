#!/usr/bin/env python3
"""Fails when a folder includes one its layer must not reach.

    check_layers.py SOURCE_DIR COMPILE_COMMANDS_JSON

The layers, bottom to top (docs/architecture.md draws them):
  platform/            winenv, its Qt part, its test support and its tools:
                       includes nothing of ours outside platform/
  components/<name>/   includes only itself, platform/ and the component
                       libraries that other components build on
                       (COMPONENT_LIBRARIES below), which themselves
                       include only platform/
  batch/ web/ rvputil/ suite/ (the families): platform/ and components/,
                       and inside the family its shared folders (FAMILIES
                       below); each other folder of a family is a program,
                       which includes its own folder and the family's
                       shared ones, never another program nor another family
  tests/ fuzz/         above everything: may include any layer
Test code (a *_test.* file or a file in a testing/ folder) may also include
tests/harness/, the harness that runs installed programs.

An include is resolved as the compiler resolves it, so a header is judged by
the file it really names: for every translation unit of the compile database
the script follows its includes with that unit's own -iquote, -I and
-isystem folders (a quoted include looks in the including file's folder
first). An include that names no file of the source tree (the system's, a
library's) is not ours and is left alone. A tracked C/C++ file that no
translation unit reaches (a target this build leaves out) is named as not
checked.

Exits 1 with one line per offending include (file, line, the file it names,
the rule it breaks), 0 when every include keeps to the layers.
"""

import json
import os
import re
import shlex
import subprocess
import sys

# Folders of a family that all its programs share. None: the family is one
# program, and every folder in it is one of its parts.
FAMILIES = {
    "batch": ["lib", "testing"],
    "web": ["lib"],
    "suite": [],
    "rvputil": None,
}
# Components that other components compile in: plain libraries below the
# other components (the configuration tree the web server core reads its
# configuration with). They include only platform/ themselves.
COMPONENT_LIBRARIES = ["conftree"]
TOP = ["tests", "fuzz"]
HARNESS = "tests/harness/"

# Includes that break the layers and are known, each with its way out. An
# allowance that no longer matches an include fails the check too, so it goes
# as soon as its reason does.
ALLOWED = set()

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx")


def search_folders(entry):
    """The entry's quote-only and general include folders, in search order."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    quote, general = [], []
    index = 0
    while index < len(arguments):
        argument = arguments[index]
        for flag, folders in (("-iquote", quote), ("-isystem", general), ("-I", general)):
            if argument.startswith(flag):
                value = argument[len(flag):]
                if not value and index + 1 < len(arguments):
                    index += 1
                    value = arguments[index]
                folders.append(os.path.realpath(os.path.join(entry["directory"], value)))
                break
        index += 1
    return quote, general


_includes = {}  # path -> includes_of(path): a header is read once, not once per unit


def includes_of(path):
    """(line number, kind, name) of every #include in the file."""
    if path not in _includes:
        with open(path, encoding="utf-8", errors="replace") as stream:
            text = stream.read()
        _includes[path] = [(text.count("\n", 0, match.start()) + 1, match.group(1), match.group(2))
                           for match in INCLUDE.finditer(text)]
    return _includes[path]


def resolve(including, kind, name, quote, general):
    folders = ([os.path.dirname(including)] + quote if kind == '"' else []) + general
    for folder in folders:
        candidate = os.path.realpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def collect_includes(source, database):
    """{(from, line, to)} of includes between files of the source tree, and
    the set of source files reached."""
    found, reached = set(), set()

    def ours(path):
        # Build folders (build/, build-sanitize/, ...) hold generated files.
        return path.startswith(source + os.sep) and not os.path.relpath(path, source).startswith("build")

    for entry in database:
        quote, general = search_folders(entry)
        unit = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        pending, seen = [unit], set()
        while pending:
            path = pending.pop()
            if path in seen or not ours(path):
                continue
            seen.add(path)
            reached.add(os.path.relpath(path, source))
            for line, kind, name in includes_of(path):
                target = resolve(path, kind, name, quote, general)
                if target and ours(target):
                    found.add((os.path.relpath(path, source), line, os.path.relpath(target, source)))
                    pending.append(target)
    return found, reached


def is_test_code(path):
    name = os.path.basename(path)
    return "/testing/" in "/" + path or re.search(r"_test\.[a-z]+$", name) is not None


def may_include(path):
    """The folder prefixes a file may include, and a short name for its rule."""
    parts = path.split("/")
    top = parts[0]
    if top in TOP:
        return [""], "tests and fuzz targets may include any layer"
    if top == "platform":
        return ["platform/"], "platform includes nothing of ours"
    if top == "components":
        own = "/".join(parts[:2]) + "/"
        if len(parts) > 2 and parts[1] in COMPONENT_LIBRARIES:
            return [own, "platform/"], "a component library includes only itself and platform"
        libraries = [f"components/{name}/" for name in COMPONENT_LIBRARIES]
        return [own, "platform/"] + libraries, "a component includes only itself, platform and the component libraries"
    if top in FAMILIES:
        shared = FAMILIES[top]
        lower = ["platform/", "components/"]
        if shared is None or len(parts) < 3:
            return [top + "/"] + lower, "a family includes platform and components"
        own = "/".join(parts[:2]) + "/"
        allowed = [own] + [f"{top}/{folder}/" for folder in shared] + lower
        if parts[1] in shared:
            return allowed, f"{top}'s shared folders include platform, components and themselves"
        return allowed, f"a program includes its own folder, {top}'s shared folders, components and platform"
    return None, f"{top}/ is in no layer: add it to scripts/check_layers.py"


def violations(found):
    broken, used = [], set()
    for path, line, target in sorted(found):
        allowed, rule = may_include(path)
        if allowed is not None and any(target.startswith(prefix) for prefix in allowed):
            continue
        if is_test_code(path) and target.startswith(HARNESS):
            continue
        if (path, target) in ALLOWED:
            used.add((path, target))
            print(f"{path}:{line}: includes {target} (allowed for now: {rule})")
            continue
        broken.append(f"{path}:{line}: includes {target}: {rule}")
    broken += [f"{path}: the allowance for its include of {target} is no longer needed: remove it from ALLOWED"
               for path, target in sorted(ALLOWED - used)]
    return broken


def tracked_sources(source):
    """The tracked C/C++ files; none outside a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, check=False)
    except OSError:
        return []
    if listed.returncode != 0:
        return []
    names = listed.stdout.decode("utf-8", errors="replace").split("\0")
    return [name for name in names if name.endswith(SOURCE_SUFFIXES)]


def main(arguments):
    if len(arguments) != 2:
        print("usage: check_layers.py SOURCE_DIR COMPILE_COMMANDS_JSON", file=sys.stderr)
        return 2
    source = os.path.realpath(arguments[0])
    with open(arguments[1], encoding="utf-8") as stream:
        database = json.load(stream)
    found, reached = collect_includes(source, database)
    broken = violations(found)
    for name in tracked_sources(source):
        if name not in reached:
            print(f"{name}: compiled by no target of this build, so its includes are not checked")
    for line in broken:
        print(line)
    print(f"check_layers.py: {len(found)} includes between {len(reached)} files, {len(broken)} against the layers")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
