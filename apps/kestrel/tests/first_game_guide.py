#!/usr/bin/env python3
"""Runs docs/first-game.md as a reader would, so the guide cannot rot.

usage: first_game_guide.py GUIDE SOURCE_DIR BUILD_DIR WORK_DIR

The guide is read as a sequence of fenced blocks and the line before each:
  - a block after a line "File `PATH`:" is written to PATH in the game folder;
  - an `sh` block is run with bash in the game folder, with the first `sh`
    block (the Tools block) before it, its KESTREL and KESTREL_BUILD set to
    SOURCE_DIR and BUILD_DIR; it must exit with 0;
  - the `sh` block after a paragraph that mentions "a second terminal" is started
    in the background instead, and stopped with SIGTERM at the end (it must
    then exit with 0);
  - a `text` block lists lines that the output of the `sh` block before it
    holds, in that order; "..." in a line stands for any text;
  - other blocks are for reading only.
The game folder is WORK_DIR/game, made afresh, so a run needs nothing but
the build folder and the checkout. Prints each step; exits 1 on the first
failure, with the output that failed.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

COMMAND_TIME_LIMIT = 180  # seconds; only a broken build reaches it
SERVER_READY_LIMIT = 60

FENCE = re.compile(r"^```(\S*)\s*$")
FILE_LEAD = re.compile(r"^File `([^`]+)`:\s*$")


class Block:
    def __init__(self, info, text, lead):
        self.info = info  # the fence's info string: "sh", "text", "lua", ...
        self.text = text
        self.lead = lead  # the lines of the paragraph just before the block

    def last_lead_line(self):
        return self.lead[-1] if self.lead else ""


def read_blocks(guide):
    blocks = []
    lead = []
    ended = False  # a blank line ended the paragraph in `lead`
    lines = open(guide, encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            if not lines[i].strip():
                ended = True
            else:
                if ended:
                    lead = []
                    ended = False
                lead.append(lines[i].strip())
            i += 1
            continue
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            sys.exit("first_game_guide: %s: a code block is not closed" % guide)
        blocks.append(Block(opening.group(1), "\n".join(body) + "\n", lead))
        lead = []
        ended = False
        i += 1
    return blocks


def with_folders(tools, source_dir, build_dir):
    """The Tools block with its two folders set to this checkout and build."""
    tools, kestrel = re.subn(r"^export KESTREL=.*$", "export KESTREL='%s'" % source_dir, tools, flags=re.M)
    tools, build = re.subn(r"^export KESTREL_BUILD=.*$", "export KESTREL_BUILD='%s'" % build_dir, tools,
                           flags=re.M)
    if kestrel != 1 or build != 1:
        sys.exit("first_game_guide: the Tools block sets no KESTREL or no KESTREL_BUILD")
    return tools


def pattern_of(line):
    """A regular expression for one expected line: '...' is any text."""
    return re.compile(".*".join(re.escape(part) for part in line.strip().split("...")))


def missing_lines(expected, output):
    """The first expected line not found after the ones before it, or None."""
    lines = output.splitlines()
    at = 0
    for wanted in expected.splitlines():
        if not wanted.strip():
            continue
        pattern = pattern_of(wanted)
        while at < len(lines) and not pattern.search(lines[at]):
            at += 1
        if at == len(lines):
            return wanted
        at += 1
    return None


def fail(step, why, output=""):
    print("FAILED: %s: %s" % (step, why))
    if output:
        print("----- its output\n" + output.rstrip())
    sys.exit(1)


class Command:
    """An sh block that ran (its output) or runs in the background (its log)."""

    def __init__(self, step, output=None, process=None, log_path=None):
        self.step = step
        self.output = output
        self.process = process
        self.log_path = log_path

    def printed(self):
        if self.process is None:
            return self.output
        return open(self.log_path, encoding="utf-8", errors="replace").read()


def run_command(step, tools, command, game):
    print("$ " + command.strip().replace("\n", "\n$ "))
    try:
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", tools + command], cwd=game, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=COMMAND_TIME_LIMIT)
    except subprocess.TimeoutExpired as expired:
        fail(step, "still running after %d s" % COMMAND_TIME_LIMIT, (expired.stdout or b"").decode("utf-8", "replace"))
    output = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0:
        fail(step, "exit status %d" % run.returncode, output)
    return Command(step, output=output)


def start_in_background(step, tools, command, game, log_path):
    if len([line for line in command.splitlines() if line.strip()]) != 1:
        fail(step, "a block for a second terminal must be one command")
    # exec, so that the signal at the end reaches the command itself.
    process = subprocess.Popen(["bash", "-euo", "pipefail", "-c", tools + "exec " + command], cwd=game,
                               stdin=subprocess.DEVNULL, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    print("started in the background: " + command.strip())
    return Command(step, process=process, log_path=log_path)


def check_printed(step, expected, command):
    """The command printed the expected lines; a background one is given time."""
    deadline = time.monotonic() + SERVER_READY_LIMIT
    while True:
        printed = command.printed()
        missing = missing_lines(expected, printed)
        if missing is None:
            break
        if command.process is None or command.process.poll() is not None or time.monotonic() > deadline:
            fail(command.step, "no line \"%s\" (in order)" % missing, printed)
        time.sleep(0.1)
    print("  printed the %d lines the guide shows" % len([line for line in expected.splitlines() if line.strip()]))


def stop(command):
    if command.process.poll() is None:
        command.process.send_signal(signal.SIGTERM)
    try:
        return command.process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        command.process.kill()
        return command.process.wait()


def main():
    guide, source_dir, build_dir, work_dir = sys.argv[1:5]
    game = os.path.join(work_dir, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    blocks = read_blocks(guide)
    shells = [b for b in blocks if b.info == "sh"]
    if not shells:
        fail(guide, "no sh block")
    tools = with_folders(shells[0].text, source_dir, build_dir)

    background = []
    last = None
    finished = False
    try:
        for number, block in enumerate(blocks, 1):
            step = "block %d (after \"%s\")" % (number, block.last_lead_line())
            file_lead = FILE_LEAD.match(block.last_lead_line())
            if file_lead:
                path = os.path.join(game, file_lead.group(1))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(block.text)
                print("wrote " + file_lead.group(1))
            elif block.info == "sh" and "second terminal" in " ".join(block.lead):
                last = start_in_background(step, tools, block.text, game,
                                           os.path.join(work_dir, "background-%d.log" % number))
                background.append(last)
            elif block.info == "sh":
                last = run_command(step, tools, block.text, game)
            elif block.info == "text":
                if last is None:
                    fail(step, "a text block before any command")
                check_printed(step, block.text, last)
        finished = True
    finally:
        for command in background:
            status = stop(command)
            if finished and status != 0:
                fail(command.step, "exit status %d when stopped with SIGTERM" % status, command.printed())
    shutil.rmtree(game, ignore_errors=True)
    print("first_game_guide: every file, command and line of %s as the guide shows" % os.path.basename(guide))


if __name__ == "__main__":
    main()
