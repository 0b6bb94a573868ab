#!/usr/bin/env python3
"""The tree's layers as the build links them, for scripts/check-tree.

The link graph is the file the configure step writes (kestrel_link_graph.tsv,
see cmake/KestrelLinkGraph.cmake): every target with its sources and what it
links. From it:

- a folder is one library: no folder holds the sources of two libraries;
- an include runs only along a link: a file may include a header of the tree
  only when each target that compiles the file links that header's library,
  directly or through others;
- the layer map of docs/architecture.md is drawn from the same graph.

A header belongs to the library that compiles its .cpp, or else to the library
of its folder (the nearest folder above it that holds one). A file is held to
every target that compiles it, directly or through the headers that include it;
a header nobody includes is held to the library it belongs to.

  tree_map.py check --graph FILE [--root DIR] [--doc FILE]
  tree_map.py draw --graph FILE
  tree_map.py write-map --graph FILE --doc FILE
"""

import argparse
import difflib
import os
import posixpath
import re
import subprocess
import sys
from collections import defaultdict

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
CHECKED_SUFFIXES = SOURCE_SUFFIXES + (".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
MAP_MARKER = "<!-- layer map:"
MAP_ROOTS = ("engine", "shell", "apps")

# Folders that still hold two libraries, each with the reason; their headers
# belong to the library that compiles their .cpp.
SHARED_FOLDERS = {}


class Target:
    def __init__(self, name, kind, role, sources, links):
        self.name, self.kind, self.role = name, kind, role
        self.sources, self.links = sources, links

    @property
    def is_library(self):
        return self.kind in LIBRARY_TYPES

    @property
    def is_layer(self):
        # What the map draws: libraries and the programs, not tests or benchmarks.
        return self.is_library or self.role == "program"


def read_graph(path):
    targets = {}
    with open(path, encoding="utf-8") as graph:
        for line in graph:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                raise SystemExit(f"tree_map: {path}: a line without its five fields: {line!r}")
            name, kind, role, sources, links = fields
            inside = [source for source in sources.split(";") if source]
            # Items linked from another folder carry CMake's "::@(...)" markers.
            named = [link for link in links.split(";") if link and not link.startswith("::@")]
            targets[name] = Target(name, kind, role, inside, named)
    return targets


class Tree:
    def __init__(self, targets, root, files):
        self.targets, self.root, self.files = targets, root, set(files)
        self.top_folders = {source.split("/")[0] for t in targets.values() for source in t.sources}
        self.compiled_by = defaultdict(set)  # file -> targets that compile it
        self.folder_libraries = defaultdict(set)  # folder -> libraries with a source there
        self.folder_programs = defaultdict(set)
        for target in targets.values():
            for source in target.sources:
                self.compiled_by[source].add(target.name)
                folder = parent(source)
                if target.is_library:
                    self.folder_libraries[folder].add(target.name)
                elif target.role == "program":
                    self.folder_programs[folder].add(target.name)
        self._closure = {}
        self.includes = {f: self._read_includes(f) for f in sorted(self.files)}

    def _read_includes(self, file):
        try:
            with open(os.path.join(self.root, file), encoding="utf-8", errors="replace") as source:
                text = source.read()
        except OSError as error:
            raise SystemExit(f"tree_map: cannot read {file}: {error.strerror}")
        found = []
        for include in INCLUDE.findall(text):
            resolved = self.resolve(include, file)
            if resolved:
                found.append(resolved)
        return found

    def resolve(self, include, file):
        """The tree path an include names, or None for a file from outside the tree."""
        if include.split("/")[0] in self.top_folders:
            return include
        beside = os.path.normpath(os.path.join(parent(file), include))
        return beside if beside in self.files else None

    def closure(self, name):
        """The target and everything it links, directly or through others."""
        if name not in self._closure:
            seen, stack = {name}, [name]
            while stack:
                current = self.targets.get(stack.pop())
                for link in current.links if current else []:
                    if link in self.targets and link not in seen:
                        seen.add(link)
                        stack.append(link)
            self._closure[name] = seen
        return self._closure[name]

    def owners(self, path):
        """The libraries a tree file belongs to (empty for one of no library)."""
        stem = os.path.splitext(path)[0]
        by_source = {
            library
            for suffix in SOURCE_SUFFIXES
            for library in self.compiled_by.get(stem + suffix, ())
            if self.targets[library].is_library
        }
        if by_source:
            return by_source
        folder = parent(path)
        while True:
            if self.folder_libraries.get(folder):
                return set(self.folder_libraries[folder])
            if not folder:
                return set()
            folder = parent(folder)

    def may_include(self, target, path):
        owners = self.owners(path)
        return not owners or bool(owners & self.closure(target))

    def program_folder(self, path):
        """The folder of the program a file belongs to, when it belongs to no library."""
        folder = parent(path)
        while folder:
            if self.folder_programs.get(folder) and not self.folder_libraries.get(folder):
                return folder
            folder = parent(folder)
        return None

    def holders(self):
        """For each file, the targets that compile it, directly or through its includers."""
        held = defaultdict(set)
        for file in self.files:
            for target in self.compiled_by.get(file, ()):
                stack, seen = [file], {file}
                while stack:
                    current = stack.pop()
                    held[current].add(target)
                    for included in self.includes.get(current, ()):
                        # Past an include the target may not make, the fault is
                        # reported once, at that include.
                        if included in self.files and included not in seen and self.may_include(target, included):
                            seen.add(included)
                            stack.append(included)
        for file in self.files:
            stem = os.path.splitext(file)[0]
            for suffix in SOURCE_SUFFIXES:
                held[file] |= {t for t in self.compiled_by.get(stem + suffix, ()) if self.targets[t].is_library}
            if not held[file]:
                held[file] = self.owners(file)
        return held


def parent(path):
    """The folder of a tree path ("" at the top)."""
    return posixpath.dirname(path)


def check_folders(tree):
    problems = []
    for folder, libraries in sorted(tree.folder_libraries.items()):
        if len(libraries) > 1 and folder not in SHARED_FOLDERS:
            problems.append(
                f"{folder} holds the sources of {len(libraries)} libraries ({', '.join(sorted(libraries))}): "
                "give each library a folder of its own, so a file's path says its layer"
            )
    for target in sorted(tree.targets.values(), key=lambda t: t.name):
        folders = {parent(source) for source in target.sources}
        if target.is_library and len(folders) > 1:
            problems.append(f"{target.name} has sources in {len(folders)} folders ({', '.join(sorted(folders))})")
    return problems


def check_includes(tree):
    problems = []
    held = tree.holders()
    for file in sorted(tree.files):
        for included in tree.includes[file]:
            owners = tree.owners(included)
            if not owners:
                program = tree.program_folder(included)
                if program and not (file + "/").startswith(program + "/") and parent(file) != program:
                    problems.append(f"{file} includes {included}, a file of the program in {program}")
                continue
            unlinked = sorted(t for t in held[file] if not owners & tree.closure(t))
            if unlinked:
                problems.append(
                    f"{file} includes {included} ({' or '.join(sorted(owners))}), "
                    f"which {', '.join(unlinked)} {'does' if len(unlinked) == 1 else 'do'} not link"
                )
    return problems


def layer_of(tree, target):
    folders = {parent(source) for source in target.sources}
    if not folders:
        return None
    folder = min(folders, key=len)
    if folder.split("/")[0] not in MAP_ROOTS or "testing" in folder.split("/"):
        return None
    return folder


def draw(tree):
    """The layer map: each folder with the folders it links directly, top first."""
    layers = {}
    for target in tree.targets.values():
        if target.is_layer:
            folder = layer_of(tree, target)
            if folder:
                layers[target.name] = folder

    arrows = defaultdict(set)
    for name, folder in layers.items():
        stack, seen = list(tree.targets[name].links), set()
        while stack:
            link = stack.pop()
            if link in seen or link not in tree.targets:
                continue
            seen.add(link)
            if link in layers:
                if layers[link] != folder:
                    arrows[folder].add(layers[link])
            elif not tree.targets[link].sources:
                stack.extend(tree.targets[link].links)  # an interface target passes its links on
        arrows.setdefault(folder, set())

    def reach(start):
        seen, stack = set(), list(arrows[start])
        while stack:
            folder = stack.pop()
            if folder not in seen:
                seen.add(folder)
                stack.extend(arrows[folder])
        return seen

    below = {folder: reach(folder) for folder in arrows}
    if any(folder in below[folder] for folder in arrows):
        cycle = sorted(folder for folder in arrows if folder in below[folder])
        raise SystemExit(f"tree_map: the folders link in a circle: {', '.join(cycle)}")
    direct = {
        folder: sorted(b for b in links if not any(b in below[other] for other in links if other != b))
        for folder, links in arrows.items()
    }
    level = {}

    def level_of(folder):
        if folder not in level:
            level[folder] = 1 + max((level_of(b) for b in arrows[folder]), default=-1)
        return level[folder]

    order = sorted(arrows, key=lambda f: (-level_of(f), f))
    width = max(len(folder) for folder in order) + 2
    lines, previous = [], None
    for folder in order:
        if previous is not None and level[folder] != previous:
            lines.append("")
        previous = level[folder]
        links = direct[folder]
        lines.append((folder.ljust(width) + ("-> " + ", ".join(sorted(links, key=lambda f: (-level[f], f))) if links else "")).rstrip())
    return "\n".join(lines) + "\n"


def map_in(doc_text):
    """(start, end) of the map block's lines in the page, after its marker."""
    lines = doc_text.split("\n")
    for number, line in enumerate(lines):
        if line.startswith(MAP_MARKER):
            if number + 1 < len(lines) and lines[number + 1].startswith("```"):
                for end in range(number + 2, len(lines)):
                    if lines[end].startswith("```"):
                        return number + 2, end
            break
    return None


def check_map(tree, doc):
    with open(doc, encoding="utf-8") as page:
        text = page.read()
    span = map_in(text)
    if not span:
        return [f"{doc}: no layer map (a line starting {MAP_MARKER!r} followed by a ``` block)"]
    lines = text.split("\n")
    written = "\n".join(lines[span[0] : span[1]]) + "\n"
    drawn = draw(tree)
    if written == drawn:
        return []
    difference = "".join(
        "    " + line
        for line in difflib.unified_diff(
            written.splitlines(True), drawn.splitlines(True), "in the page", "from the build", n=0
        )
    )
    return [f"{doc}: the layer map is not the build's (scripts/check-tree --write-map redraws it):\n{difference}"]


def write_map(tree, doc):
    with open(doc, encoding="utf-8") as page:
        text = page.read()
    span = map_in(text)
    if not span:
        raise SystemExit(f"tree_map: {doc}: no layer map to redraw (a line starting {MAP_MARKER!r}, then a ``` block)")
    lines = text.split("\n")
    lines[span[0] : span[1]] = draw(tree).rstrip("\n").split("\n")
    with open(doc, "w", encoding="utf-8") as page:
        page.write("\n".join(lines))


def tree_files(root):
    if os.path.exists(os.path.join(root, ".git")):
        listed = subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True, text=True).stdout
        names = listed.splitlines()
    else:
        names = [
            os.path.relpath(os.path.join(folder, name), root)
            for folder, _, files in os.walk(root)
            for name in files
        ]
    return [n for n in names if n.endswith(CHECKED_SUFFIXES) and os.path.isfile(os.path.join(root, n))]


def main():
    parser = argparse.ArgumentParser(description="The tree's layers as the build links them.")
    parser.add_argument("command", choices=["check", "draw", "write-map"])
    parser.add_argument("--graph", required=True, help="the link graph the configure step writes")
    parser.add_argument("--root", default=".", help="the tree to check (default: the working directory)")
    parser.add_argument("--doc", help="the page whose layer map is checked or redrawn")
    arguments = parser.parse_args()

    root = arguments.root
    targets = read_graph(arguments.graph)
    tree = Tree(targets, root, tree_files(root) if arguments.command == "check" else [])
    if arguments.command == "draw":
        sys.stdout.write(draw(tree))
        return 0
    if arguments.command == "write-map":
        if not arguments.doc:
            parser.error("write-map needs --doc")
        write_map(tree, arguments.doc)
        return 0
    problems = check_folders(tree) + check_includes(tree)
    if arguments.doc:
        problems += check_map(tree, arguments.doc)
    for problem in problems:
        print(f"check-tree: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
