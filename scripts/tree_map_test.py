#!/usr/bin/env python3
"""Tests of scripts/tree_map.py, the part of check-tree that reads the build's
link graph, on files planted in a scratch tree and on the tree itself.

  tree_map_test.py GRAPH SOURCE_DIR [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest

GRAPH = SOURCE_DIR = None
TREE_MAP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tree_map.py")


def run(*arguments):
    done = subprocess.run([sys.executable, TREE_MAP, *arguments], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as planted:
            planted.write(text)


# A header planted at a real library's path, including a real header: what the
# check makes of it. None: it passes; otherwise the text its failure names.
PLANTED_INCLUDES = [
    ("the socket does not link the launch state", "shell/net/socket/planted.h", "shell/launch/state/global.h",
     " (kestrel_launch_state), which kestrel_net_socket does not link"),
    ("the HTTP side links the launch state", "shell/net/planted.h", "shell/launch/state/global.h", None),
    ("the launch page reaches the socket through the HTTP side", "shell/launch/page/planted.h",
     "shell/net/socket/byte_buffer.h", None),
    ("core includes nothing above it", "shell/core/planted.h", "shell/net/http_manager.h",
     " (kestrel_net), which kestrel_core does not link"),
    ("the engine knows nothing of the shell", "engine/ui/planted.h", "shell/core/base.h",
     " (kestrel_core), which kestrel_engine_ui does not link"),
    ("the update starts the script host, so it sits above it", "shell/update/planted.h", "shell/script/lua_manager.h",
     None),
    ("and the script host cannot reach back up", "shell/script/planted.h", "shell/update/game_manager.h",
     " (kestrel_update), which kestrel_script does not link"),
    ("a subfolder's library links its parent's", "engine/ui/window/planted.h", "engine/ui/widget.h", None),
    ("but not the other way round", "engine/ui/planted.h", "engine/ui/window/window_host.h",
     " (kestrel_engine_ui_window), which kestrel_engine_ui does not link"),
    ("a test helper belongs to its folder's testing library", "shell/core/planted.h", "engine/http/testing/pump.h",
     " (kestrel_engine_http_testing), which kestrel_core does not link"),
    ("a program's files are its own", "shell/ui/planted.h", "apps/kestrel/game_scene.h",
     ", a file of the program in apps/kestrel"),
    ("header-only helpers of no library are free to all", "shell/core/planted.h", "engine/testing/test_folder.h",
     None),
    ("a file from outside the tree is not the check's", "shell/core/planted.h", "nlohmann/json.hpp", None),
]


class PlantedIncludeTest(unittest.TestCase):
    def test_an_include_passes_only_where_the_including_library_links_the_header(self):
        for why, path, include, failure in PLANTED_INCLUDES:
            with self.subTest(why), tempfile.TemporaryDirectory() as root:
                plant(root, {path: f'#pragma once\n\n#include <string>\n\n#include "{include}"\n'})
                status, output = run("check", "--graph", GRAPH, "--root", root)
                if failure is None:
                    self.assertEqual((status, output), (0, ""))
                else:
                    self.assertEqual(status, 1, output)
                    self.assertIn(f"{path} includes {include}{failure}", output)

    def test_a_header_is_held_to_the_library_that_compiles_its_source(self):
        # A header goes with its .cpp, not only with its folder.
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"engine/activity/activity_bridge.h": '#include "engine/activity/jni/jni_activity_bridge.h"\n',
                         "engine/activity/jni/jni_activity_bridge.h": '#include "engine/activity/activity_bridge.h"\n'})
            status, output = run("check", "--graph", GRAPH, "--root", root)
            self.assertEqual(status, 1, output)
            self.assertIn("engine/activity/activity_bridge.h includes engine/activity/jni/jni_activity_bridge.h "
                          "(kestrel_engine_activity_jni), which kestrel_engine_activity does not link", output)
            self.assertNotIn("jni_activity_bridge.h includes", output)


class FolderTest(unittest.TestCase):
    def test_a_folder_that_holds_two_libraries_fails(self):
        with open(GRAPH, encoding="utf-8") as graph:
            lines = graph.read().split("\n")
        socket = [i for i, line in enumerate(lines) if line.startswith("kestrel_net_socket\t")]
        self.assertEqual(len(socket), 1)
        lines[socket[0]] = lines[socket[0]].replace("shell/net/socket/", "shell/net/")
        with tempfile.TemporaryDirectory() as scratch:
            moved = os.path.join(scratch, "graph.tsv")
            with open(moved, "w", encoding="utf-8") as graph:
                graph.write("\n".join(lines))
            status, output = run("check", "--graph", moved, "--root", os.path.join(scratch, "empty"))
        self.assertEqual(status, 1, output)
        self.assertIn("shell/net holds the sources of 2 libraries (kestrel_net, kestrel_net_socket)", output)


class LayerMapTest(unittest.TestCase):
    def test_the_map_is_drawn_top_first_with_the_update_above_the_script_host(self):
        status, drawn = run("draw", "--graph", GRAPH)
        self.assertEqual(status, 0, drawn)
        folders = [line.split()[0] for line in drawn.splitlines() if line]
        self.assertLess(folders.index("apps/kestrel"), folders.index("shell/launch/page"))
        self.assertLess(folders.index("shell/update"), folders.index("shell/script"))
        self.assertLess(folders.index("shell/launch/page"), folders.index("shell/launch/state"))
        self.assertLess(folders.index("shell/core"), folders.index("engine/runtime"))
        self.assertNotIn("engine/http/testing", folders)
        update = [line for line in drawn.splitlines() if line.startswith("shell/update ")]
        self.assertIn("shell/script", update[0])

    def test_a_stale_map_fails_until_it_is_redrawn(self):
        with tempfile.TemporaryDirectory() as root:
            page = os.path.join(root, "architecture.md")
            with open(page, "w", encoding="utf-8") as doc:
                doc.write("# Layers\n\n<!-- layer map: drawn by scripts/check-tree -->\n```\nshell/core\n```\n\nAfter.\n")
            status, output = run("check", "--graph", GRAPH, "--root", root, "--doc", page)
            self.assertEqual(status, 1, output)
            self.assertIn("the layer map is not the build's", output)
            self.assertEqual(run("write-map", "--graph", GRAPH, "--doc", page)[0], 0)
            self.assertEqual(run("check", "--graph", GRAPH, "--root", root, "--doc", page), (0, ""))
            with open(page, encoding="utf-8") as doc:
                text = doc.read()
            self.assertTrue(text.startswith("# Layers\n\n<!-- layer map:"))
            self.assertTrue(text.endswith("```\n\nAfter.\n"))


class TreeTest(unittest.TestCase):
    def test_the_tree_itself_follows_its_link_graph(self):
        self.assertEqual(run("check", "--graph", GRAPH, "--root", SOURCE_DIR), (0, ""))


if __name__ == "__main__":
    GRAPH, SOURCE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
