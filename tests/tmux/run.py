#!/usr/bin/env python3
"""Real-terminal tests: the programs as built, in a detached tmux
session of exactly 80 x 50 with a UTF-8 locale. Keys go in with send-keys and
the screen comes back with capture-pane -e (glyphs and colours). Every wait
polls the pane for what it expects, with a bound; nothing asserts on time.

Usage: run.py --bin BUILD_DIR [--launcher CELLQUEST] [-k NAME_SUBSTRING]
The launcher cases run BUILD_DIR/cellquest unless --launcher names another
(an installed or unpacked one).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WAIT_SECONDS = 20

# Console colour numbers as tmux reports them back from the programs' SGR codes.
SGR_FG = {30 + i: c for i, c in enumerate([0, 4, 2, 6, 1, 5, 3, 7])}
SGR_FG.update({90 + i: c + 8 for i, c in enumerate([0, 4, 2, 6, 1, 5, 3, 7])})
SGR_BG = {40 + i: c for i, c in enumerate([0, 4, 2, 6, 1, 5, 3, 7])}
DEFAULT = None


class Cell:
    __slots__ = ("ch", "fg", "bg")

    def __init__(self, ch, fg, bg):
        self.ch, self.fg, self.bg = ch, fg, bg

    def __repr__(self):
        return f"{self.ch!r}/{self.fg}/{self.bg}"


def parse_sgr(params, fg, bg):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg = DEFAULT, DEFAULT
        elif c in SGR_FG:
            fg = SGR_FG[c]
        elif c == 39:
            fg = DEFAULT
        elif c in SGR_BG:
            bg = SGR_BG[c]
        elif c == 49:
            bg = DEFAULT
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            if c == 38:
                fg = n
            else:
                bg = n
            i += 2
        i += 1
    return fg, bg


def parse_capture(text, rows=50, cols=80):
    """capture-pane -p -e output into rows x cols Cells (1-based)."""
    screen = [[Cell(" ", DEFAULT, DEFAULT) for _ in range(cols + 1)] for _ in range(rows + 1)]
    fg = bg = DEFAULT
    for r, line in enumerate(text.split("\n")[:rows], start=1):
        col = 1
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if m:
                fg, bg = parse_sgr(m.group(1), fg, bg)
                i += m.end()
                continue
            if line[i] == "\x1b":
                m = re.match(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b.", line[i:])
                i += m.end() if m else 1
                continue
            if col <= cols:
                screen[r][col] = Cell(line[i], fg, bg)
            col += 1
            i += 1
    return screen


class Pane:
    """One program in its own tmux server, with a record folder."""

    count = 0

    def __init__(self, argv, cwd, width=80, height=50, env=None):
        Pane.count += 1
        self.socket = f"cq{os.getpid()}x{Pane.count}"
        self.record = tempfile.mkdtemp(prefix="tmux-record-")
        self.cwd = cwd
        environment = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm-256color"}
        if env:
            environment.update(env)
        command = " ".join(
            [f"{k}={shell_quote(v)}" for k, v in environment.items()]
            + ["python3", shell_quote(os.path.join(HERE, "wrapper.py")), shell_quote(self.record)]
            + [shell_quote(a) for a in argv]
        )
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                  "-c", cwd, command)
        self.tmux("set-option", "-g", "status", "off")
        self.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True,
                              check=check).stdout

    def type(self, text):
        """Types the characters of text literally."""
        self.tmux("send-keys", "-t", "t", "-l", text)

    def key(self, *names):
        """Presses named keys: Enter, Escape, BSpace, Up, C-c, F1 ..."""
        for name in names:
            self.tmux("send-keys", "-t", "t", name)

    def screen(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "t"))

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def row_text(self, row):
        s = self.screen()
        return "".join(s[row][c].ch for c in range(1, 81))

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            try:
                if predicate():
                    return
            except (IndexError, ValueError, FileNotFoundError):
                pass
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}\n--- screen ---\n{self.text()}")

    def wait_text(self, needle):
        self.wait_for(lambda: needle in self.text(), repr(needle))

    def recorded(self, name):
        path = os.path.join(self.record, name)
        return open(path).read() if os.path.exists(path) else None

    def wait_end(self):
        self.wait_for(lambda: self.recorded("finished") is not None, "the program to end")
        return int(self.recorded("code"))

    def pid(self):
        self.wait_for(lambda: self.recorded("pid") is not None, "the program to start")
        return int(self.recorded("pid"))

    def cursor_shown(self):
        return self.tmux("display-message", "-p", "-t", "t", "#{cursor_flag}").strip() == "1"

    def cursor_at(self):
        """The terminal cursor as (column, row), 1-based."""
        x, y = self.tmux("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def close(self):
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.record, ignore_errors=True)


def shell_quote(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


# ---------------------------------------------------------------- fixtures

class Workdir:
    def __init__(self, levels=True, options="0\r\n"):
        self.path = tempfile.mkdtemp(prefix="tmux-work-")
        if levels:
            os.mkdir(os.path.join(self.path, "LEVELS"))
            for name in os.listdir(os.path.join(ROOT, "levels")):
                if name.lower().endswith((".map", ".mst")):
                    shutil.copy(os.path.join(ROOT, "levels", name), os.path.join(self.path, "LEVELS"))
        if options is not None:
            with open(os.path.join(self.path, "OPTIONS.DAT"), "w", newline="") as f:
                f.write(options)

    def file(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def assert_restored(pane):
    before, after = pane.recorded("stty.before"), pane.recorded("stty.after")
    check(before == after, f"terminal modes not restored:\n before {before}\n after  {after}")
    check(pane.cursor_shown(), "the cursor is hidden after the program ended")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="build folder with game/, editor/, setup/, watch/")
    parser.add_argument("--launcher", help="the cellquest launcher to test (default BUILD_DIR/cellquest)")
    parser.add_argument("-k", default="", help="run only tests whose name contains this")
    args = parser.parse_args()
    build = os.path.abspath(args.bin)
    bins = {p: os.path.join(build, p, p) for p in ("game", "editor", "setup", "watch", "front")}
    bins["cellquest"] = os.path.abspath(args.launcher or os.path.join(build, "cellquest"))
    bins["terminal_bytes"] = os.path.join(build, "bench", "terminal_bytes")
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 1
    import tmux_cases  # noqa: F401  (registers the tests)
    passed = failed = 0
    for fn in TESTS:
        if args.k not in fn.__name__:
            continue
        try:
            fn(bins)
            passed += 1
            print(f"ok   {fn.__name__}")
        except Exception:
            failed += 1
            print(f"FAIL {fn.__name__}")
            traceback.print_exc()
    print(f"tmux: {passed} passed, {failed} failed")
    if passed + failed == 0:
        # A filter that selects nothing tests nothing: a renamed case must not
        # leave a stage passing empty.
        print(f"no case selected by -k {args.k!r}")
        return 1
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    sys.modules["run"] = sys.modules["__main__"]
    sys.exit(main())
