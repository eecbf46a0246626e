#!/usr/bin/env python3
"""Browser tests: the web folder served on the loopback address, driven in
headless Chromium through Selenium. The page's cells are read from its
terminal widget and compared with what the headless runner (replay) shows
for the same keys, cell by cell with colours. What the page stored is read
by the test's own IndexedDB reader, never through the page's code. Every
wait polls for what it expects, with a bound; the one figure checked is the
idle cost the page promises (the browser's own count of the renderer's
processor time). Screenshots go to --out.

Usage: run.py --site SITE_DIR --replay REPLAY_BINARY --out OUTPUT_DIR [-k NAME]...
A run in which no case ran fails.
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WAIT_SECONDS = 20
WINDOW = "1280,1000"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
BUILT_IN = ["1-1", "1-2", "1-3", "1-4", "1-5", "2-1", "2-2", "2-3", "2-4"]
# The console colour of each ANSI colour number (the table is its own inverse).
CONSOLE_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
WINDOW_FG = 7  # the headless screen starts as light grey on black
MENU_TITLE = "C E L L   Q U E S T"
KEYS_PAGE_PROMPT = "Press any key to start level"
WINDOW_BG = 0

# Keys of the editor case: load 1-1, move the cursor down 5 and right 5,
# raise the brush code to 5, paint, save as MYLEVEL.
EDITOR_KEYS = "wLEVELS\\1-1\r" + "22222" + "66666" + "77777" + "5" + "qMYLEVEL\r"
PAINT_KEYS = "wLEVELS\\1-1\r" + "22222" + "66666" + "77777" + "5"
IDLE_CPU_LIMIT = 1.5  # per cent of one core, standing still in the game
CPU_SECONDS = 5
IDLE_WINDOWS = 3
PHONE = {"deviceMetrics": {"width": 412, "height": 915, "pixelRatio": 2.625, "touch": True},
         "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Mobile Safari/537.36"}

# The test's own reader of the page's storage: every record of the file
# store as [path, bytes], without creating the database when it is missing.
READ_STORAGE = """
const done = arguments[arguments.length - 1];
indexedDB.databases().then(list => {
  if (!list.some(entry => entry.name === 'cellquest')) return done([]);
  const open = indexedDB.open('cellquest');
  open.onerror = () => done('cannot open: ' + open.error);
  open.onsuccess = () => {
    const db = open.result;
    const store = db.transaction('files', 'readonly').objectStore('files');
    const keys = store.getAllKeys();
    const values = store.getAll();
    store.transaction.oncomplete = () => {
      db.close();
      done(keys.result.map((key, i) => [key, values.result[i].bytes ? Array.from(values.result[i].bytes) : null,
                                        values.result[i].time]));
    };
  };
});
"""


class Failure(Exception):
    pass


def wait_for(what, predicate, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last is True:
            return
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}" + (f": {last}" if isinstance(last, str) else ""))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def script_escape(keys):
    return "".join({"\r": "\\r", "\\": "\\\\", " ": "\\s"}.get(ch, ch) for ch in keys)


class Replay:
    """The expected screens: replay runs the same keys in a folder laid out
    as the page lays out its working folder."""

    def __init__(self, binary, folder):
        self.binary = binary
        self.folder = folder
        os.makedirs(os.path.join(folder, "LEVELS"))
        # Every pair shipped, the bonus levels too, as the page lays them out.
        for name in sorted(os.listdir(os.path.join(ROOT, "levels"))):
            if name.endswith((".map", ".mst")):
                shutil.copy(os.path.join(ROOT, "levels", name), os.path.join(folder, "LEVELS"))
        with open(os.path.join(folder, "OPTIONS.DAT"), "wb") as options:
            options.write(b"4\r\n")

    def screen_of_script(self, path, frames, options=()):
        """The screen after `frames` frames of the game on a key script file."""
        command = [self.binary, "game", path, "--screen", "--frames", str(frames)]
        if options:
            command += ["--"] + list(options)
        run = subprocess.run(command, cwd=self.folder, capture_output=True, text=True, timeout=60)
        shown = json.loads(run.stdout.strip().splitlines()[-1])
        return shown["text"], shown["fg"], shown["bg"]

    def screen(self, program, lines, frames=None, options=()):
        """lines: (frame, keys) pairs; options: the program's own. Returns
        (text rows, fg rows, bg rows)."""
        script = os.path.join(self.folder, "keys.txt")
        with open(script, "w", encoding="utf-8") as out:
            for frame, keys in lines:
                out.write(f"{frame} {script_escape(keys)}\n")
        command = [self.binary, program, script, "--screen"]
        if frames is not None:
            command += ["--frames", str(frames)]
        if options:
            command += ["--", *options]
        run = subprocess.run(command, cwd=self.folder, capture_output=True, text=True, timeout=60)
        shown = json.loads(run.stdout.strip().splitlines()[-1])
        return shown["text"], shown["fg"], shown["bg"]


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        self.url = url
        self.errors = []

    def collect_log(self):
        for entry in self.driver.get_log("browser"):
            if entry["level"] in ("SEVERE", "ERROR"):
                self.errors.append(entry["message"])

    def open(self):
        self.driver.get(self.url)
        wait_for("the page to be ready", lambda: self.js("return window.cellQuest && cellQuest.isReady()") is True)
        wait_for("the menu", lambda: self.menu_shown() is True)
        self.collect_log()

    def menu_shown(self):
        """True when the title menu stands waiting, drawn, with nothing in front of it."""
        return self.js("return cellQuest.menuShown()") is True and MENU_TITLE in self.text()[1]

    def js(self, code, *args):
        return self.driver.execute_script(code, *args)

    def type(self, keys):
        ActionChains(self.driver).send_keys(keys.replace("\r", Keys.ENTER)).perform()

    def screen(self):
        rows = self.js("return cellQuest.cells()")
        text = [row[0] for row in rows]
        fg = ["".join("%x" % console_colour(c, WINDOW_FG) for c in row[1]) for row in rows]
        bg = ["".join("%x" % (console_colour(c, WINDOW_BG) & 7) for c in row[2]) for row in rows]
        return text, fg, bg

    def text(self):
        return self.screen()[0]

    def running(self):
        return self.js("return cellQuest.isRunning()")

    def stored(self, times=False):
        """What the browser's storage holds: {path: bytes}, or {path: time
        stored} with times, read by the test itself."""
        records = self.driver.execute_async_script(READ_STORAGE)
        if isinstance(records, str):
            raise Failure("the page's storage: " + records)
        return {path: (stamp if times else bytes(data)) for path, data, stamp in records
                if data is not None and not path.startswith("#")}

    def wait_stored(self, what, predicate):
        """Waits until predicate(stored files) holds."""
        def check():
            files = self.stored()
            return predicate(files) or f"stored: {sorted(files)}"
        wait_for(what, check)

    def status(self):
        return self.js("const s = document.getElementById('status'); return [s.textContent, s.classList.contains('trouble')]")

    def answer_question(self, accept):
        """Answers the page's question (a confirm dialog); returns its text."""
        WebDriverWait(self.driver, WAIT_SECONDS).until(expected_conditions.alert_is_present())
        alert = self.driver.switch_to.alert
        text = alert.text
        if accept:
            alert.accept()
        else:
            alert.dismiss()
        return text

    def upload(self, paths):
        self.driver.find_element(By.ID, "upload").send_keys("\n".join(paths))

    def level_button(self, name, label):
        self.js("document.body.classList.add('levels-open')")
        wait_for(f"{name} in My levels", lambda: self.js(
            "return [...document.querySelectorAll('#level-list .level')].some(r => r.dataset.name === arguments[0])", name) is True)
        self.js("""const row = [...document.querySelectorAll('#level-list .level')].find(r => r.dataset.name === arguments[0]);
                   [...row.querySelectorAll('button')].find(b => b.textContent === arguments[1]).click();""", name, label)

    def process_time(self):
        metrics = self.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return next(m["value"] for m in metrics if m["name"] == "ProcessTime")

    def shows(self, expected, rows=range(1, 51)):
        """True when the page shows the expected screen in these rows, else
        a description of the first row that differs."""
        actual = self.screen()
        for layer, name in enumerate(("text", "fg", "bg")):
            for row in rows:
                seen, wanted = actual[layer][row - 1], expected[layer][row - 1]
                if name == "fg":
                    # A blank's text colour does not show, and the terminal
                    # output does not set it.
                    blanks = [i for i, ch in enumerate(expected[0][row - 1]) if ch == " "]
                    seen, wanted = (blank_fg_ignored(line, blanks) for line in (seen, wanted))
                if seen != wanted:
                    return (f"row {row} {name} differs:\n  page:     {actual[layer][row - 1]}\n"
                            f"  expected: {expected[layer][row - 1]}")
        return True

    def wait_shows(self, what, expected, rows=range(1, 51)):
        wait_for(what, lambda: self.shows(expected, rows))

    def screenshot(self, path):
        self.driver.save_screenshot(path)


def blank_fg_ignored(fg_row, blanks):
    """An fg row with the text colour of each blank cell masked."""
    row = list(fg_row)
    for i in blanks:
        row[i] = "."
    return "".join(row)


def console_colour(number, window):
    if number < 0:
        return window
    return CONSOLE_OF_ANSI[number & 7] + (8 if number >= 8 else 0)


def find_player(text):
    for row, line in enumerate(text, 1):
        column = line.find("☺")
        if column >= 0:
            return column + 1, row
    return None


def start(page, key, what):
    """Chooses a menu item by its key and waits for its program; the keys
    page that comes before the first game of a folder is passed with a key."""
    wait_for("the menu", page.menu_shown)
    page.js("cellQuest.focus()")
    page.type(key)
    wait_for(f"the {what} to start", lambda: page.running() is True or any(KEYS_PAGE_PROMPT in row for row in page.text()))
    if not page.running():
        page.type(" ")
        wait_for(f"the {what} to start after the keys page", lambda: page.running() is True)


def start_game(page):
    start(page, "n", "game")


def start_editor(page):
    start(page, "e", "editor")


def quit_program(page):
    page.type("x")
    wait_for("the program to end", lambda: page.running() is False)
    wait_for("the menu", page.menu_shown)


def level_files(name):
    """The bytes of a built-in level's .map and .mst."""
    with open(os.path.join(ROOT, "levels", name + ".map"), "rb") as m, open(os.path.join(ROOT, "levels", name + ".mst"), "rb") as s:
        return m.read(), s.read()


def write_files(folder, files):
    """files: {name: bytes}; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for name, data in files.items():
        paths.append(os.path.join(folder, name))
        with open(paths[-1], "wb") as out:
            out.write(data)
    return paths


def put_in_replay(replay, name, level):
    for ext, data in zip((".map", ".mst"), level_files(level)):
        with open(os.path.join(replay.folder, name + ext), "wb") as out:
            out.write(data)


def link_part(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return base64.urlsafe_b64encode(packer.compress(data) + packer.flush()).decode().rstrip("=")


def unpack_container(data):
    """The README's one-file level: head line, name line, then each half as
    "map N" / "mst N", N bytes and a line end."""
    lines = data.split(b"\r\n", 3)
    if lines[0] != b"cellquest-level 1" or not lines[1].startswith(b"name "):
        raise Failure(f"not a one-file level: {data[:40]!r}")
    rest = data[len(lines[0]) + len(lines[1]) + 4:]
    halves = {}
    for kind in (b"map", b"mst"):
        head, rest = rest.split(b"\r\n", 1)
        label, length = head.split(b" ")
        if label != kind:
            raise Failure(f"expected the {kind} part, found {head!r}")
        halves[kind.decode()], rest = rest[:int(length)], rest[int(length) + 2:]
    return lines[1][5:].decode(), halves["map"], halves["mst"]


def larger_cell_fits(page):
    """Whether cells one device pixel wider and taller than the page's would
    still fit the picture's area: then the page did not pick the largest."""
    ratio = page.js("return window.devicePixelRatio")
    cell = page.js("return cellQuest.cellPixels()")
    area = page.js("const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height]")
    wider = (round(cell["width"] * ratio) + 1) / ratio
    taller = (round(cell["height"] * ratio) + 1) / ratio
    return wider * 80 <= area[0] and taller * 50 <= area[1]


def case_game(page, replay, out):
    """The menu starts the game on level 1-1, drawn as the terminal draws it;
    d walks the player right; [ saves; the m prompt loads a level by name."""
    if not page.menu_shown():
        raise Failure("the menu is not shown: " + page.text()[1])
    page.screenshot(os.path.join(out, "menu.png"))
    start_game(page)
    level_1_1 = replay.screen("game", [(1, "")], frames=3)
    page.wait_shows("level 1-1", level_1_1)
    column, row = find_player(page.text())
    page.type("d")
    wait_for("the player to walk right", lambda: (find_player(page.text()) or (0, 0))[0] > column + 3)
    page.type("s")
    page.screenshot(os.path.join(out, "game.png"))
    page.type("[")
    page.wait_stored("SAVE.DAT stored", lambda files: files.get("SAVE.DAT") == b"1\r\n")
    level_2_1 = replay.screen("game", [(1, "mLEVELS\\2-1\r")], frames=5)
    page.type("mLEVELS\\2-1\r")
    page.wait_shows("level 2-1 after m", level_2_1)


def case_reload(page, replay, out):
    """After a reload in the middle of a game, its ] brings back the level
    [ saved before."""
    page.open()
    start_game(page)
    page.type("mLEVELS\\2-1\r")
    page.wait_shows("level 2-1 after m", replay.screen("game", [(1, "mLEVELS\\2-1\r")], frames=5))
    page.type("]")
    saved = replay.screen("game", [(1, "["), (2, "mLEVELS\\2-1\r"), (10, "]")], frames=20)
    page.wait_shows("the saved level 1-1 after ]", saved)
    quit_program(page)


def case_editor(page, replay, out):
    """A level saved in the browser's editor is stored as its two files, and
    nothing else of the folder is written again; the page says so; it plays in the game with
    m; My levels downloads it as one file holding both. Walls show as the
    game's full block."""
    start_editor(page)
    before = page.stored(times=True)
    replay.screen("editor", [(0, EDITOR_KEYS)])  # saves MYLEVEL in the replay folder too
    editing = replay.screen("editor", [(0, PAINT_KEYS)])
    page.type(PAINT_KEYS)
    page.wait_shows("the edited level", editing)
    if page.text()[0][1] != "\u2588":
        raise Failure("the editor's wall at (2,1) is not a full block: " + page.text()[0][:10])
    page.screenshot(os.path.join(out, "editor.png"))
    page.type("qMYLEVEL\r")
    made = {}
    for name in ("MYLEVEL.map", "MYLEVEL.mst"):
        with open(os.path.join(replay.folder, name), "rb") as saved:
            made[name] = saved.read()
    page.wait_stored("MYLEVEL stored", lambda files: all(files.get(n) == made[n] for n in made))
    wait_for("the word of the save", lambda: page.status()[0] == "Saved the level MYLEVEL in this browser." or page.status()[0])
    quit_program(page)
    time.sleep(0.5)  # whatever else the page would store has been stored by now
    after = page.stored(times=True)
    written = {path for path in set(before) | set(after) if before.get(path) != after.get(path)}
    if written != set(made):
        raise Failure(f"the save stored {sorted(written)}, not just {sorted(made)}")

    start_game(page)
    page.type("mMYLEVEL\r")
    page.wait_shows("MYLEVEL in the game", replay.screen("game", [(1, "mMYLEVEL\r")], frames=5))
    page.screenshot(os.path.join(out, "game-mylevel.png"))
    quit_program(page)

    page.level_button("MYLEVEL", "Download")
    target = os.path.join(page.downloads, "MYLEVEL.cqlevel")
    wait_for("the level downloaded", lambda: os.path.exists(target) or str(os.listdir(page.downloads)))
    time.sleep(0.5)  # the download is renamed into place when complete; let it settle
    with open(target, "rb") as got:
        name, map_bytes, mst_bytes = unpack_container(got.read())
    if (name, map_bytes, mst_bytes) != ("MYLEVEL", made["MYLEVEL.map"], made["MYLEVEL.mst"]):
        raise Failure("the downloaded level differs from the one the editor saved")
    page.screenshot(os.path.join(out, "my-levels.png"))


def case_editor_asks_before_losing_work(page, replay, out):
    """In the page's 80 x 50 picture the editor's question stands over the
    bottom row: x with unsaved work asks, another key cancels and is a
    command, x twice leaves."""
    start(page, "e", "editor")
    page.type("75x")
    wait_for("the question over the bottom row", lambda: page.text()[49].startswith("Not saved: x again leaves"))
    page.type("6")
    wait_for("the question gone, the cursor moved", lambda: page.text()[0][1] == "+" and
             not page.text()[49].startswith("Not saved"))
    if page.running() is not True:
        raise Failure("the editor left on the first x")
    page.type("x")
    wait_for("the question again", lambda: page.text()[49].startswith("Not saved: x again leaves"))
    quit_program(page)


def case_upload(page, replay, out):
    """A level pair loaded from the player's disk while the game runs plays
    with m (a name with a p in it: p is the game's pause only in its frame
    loop, never inside the typed name); a one-file level uploads too, and
    one of LEVELS shows at once in the idle menu's level list."""
    start_game(page)
    folder = tempfile.mkdtemp(dir=out)
    level = level_files("2-2")
    page.upload(write_files(folder, {"Uploaded.map": level[0], "Uploaded.mst": level[1]}))
    put_in_replay(replay, "Uploaded", "2-2")
    wait_for("the upload reported", lambda: "Stored the level Uploaded" in page.status()[0] or page.status()[0])
    page.wait_stored("Uploaded stored", lambda files: (files.get("Uploaded.map"), files.get("Uploaded.mst")) == level)
    page.js("cellQuest.focus()")
    page.type("muploaded\r")
    page.wait_shows("the uploaded level", replay.screen("game", [(1, "muploaded\r")], frames=5))
    quit_program(page)
    level = level_files("1-4")
    packed = b"cellquest-level 1\r\nname Boxed\r\nmap %d\r\n%s\r\nmst %d\r\n%s\r\n" % (
        len(level[0]), level[0], len(level[1]), level[1])
    page.upload(write_files(folder, {"Boxed.cqlevel": packed}))
    page.wait_stored("the one-file level stored", lambda files: (files.get("Boxed.map"), files.get("Boxed.mst")) == level)
    # A level of LEVELS loaded while the menu stands idle is in its list.
    packed = packed.replace(b"name Boxed", b"name LEVELS\\Listed")
    page.upload(write_files(folder, {"Listed.cqlevel": packed}))
    page.wait_stored("LEVELS\\Listed stored", lambda files: files.get("LEVELS/Listed.map") == level[0])
    wait_for("the menu again", page.menu_shown)
    page.js("cellQuest.focus()")
    page.type("l")
    wait_for("Listed in the menu's level list", lambda: any("Listed" in row for row in page.text()) or page.text()[1])
    page.type("q")
    wait_for("the menu's first page", lambda: any("New game" in row for row in page.text()))


def case_refused_uploads(page, replay, out):
    """Garbage, empty, huge, half and mismatched uploads are refused with a
    message and store nothing; a level whose name is taken asks first, and a
    no keeps the old one."""
    folder = tempfile.mkdtemp(dir=out)
    good = level_files("2-1")
    other = level_files("1-2")
    noise = bytes(range(256)) * 8
    bad = [
        ("garbage", {"junk.map": noise, "junk.mst": noise[::-1]}, "refused"),
        ("empty", {"void.map": b"", "void.mst": b""}, "is empty"),
        ("5 MB", {"huge.map": b"1 " * (5 << 19), "huge.mst": good[1]}, "far more than a level"),
        ("half a pair", {"half.map": good[0]}, "one half of a level"),
        ("halves of two levels", {"one.map": good[0], "two.mst": good[1]}, "same name"),
        ("no cells", {"flat.map": b"0 0 0 0\r\n", "flat.mst": good[1]}, "no cells"),
        ("broken one-file level", {"cut.cqlevel": b"cellquest-level 1\r\nname cut\r\nmap 900\r\n1 0"}, "cut short"),
        ("a name of no letters", {"\u00bf\u00bf.map": good[0], "\u00bf\u00bf.mst": good[1]}, "nothing the game can type"),
    ]
    before = page.stored()
    for what, files, reason in bad:
        page.js("document.getElementById('status').textContent = ''")
        page.upload(write_files(os.path.join(folder, what.replace(" ", "-")), files))
        wait_for(f"the {what} upload refused", lambda: (page.status()[1] and reason in page.status()[0]) or page.status()[0])
        if page.stored() != before:
            raise Failure(f"the {what} upload changed the storage")
    page.upload(write_files(os.path.join(folder, "keep1"), {"keep.map": good[0], "keep.mst": good[1]}))
    page.wait_stored("keep stored", lambda files: files.get("keep.map") == good[0])
    page.upload(write_files(os.path.join(folder, "keep2"), {"KEEP.map": other[0], "KEEP.mst": other[1]}))
    if "already a level named KEEP" not in page.answer_question(False):
        raise Failure("the replace question does not name the level")
    wait_for("the refusal said", lambda: "kept as it was" in page.status()[0] or page.status()[0])
    if (page.stored().get("keep.map"), page.stored().get("keep.mst")) != good:
        raise Failure("a no to the replace question still changed keep")
    page.upload(write_files(os.path.join(folder, "keep3"), {"KEEP.map": other[0], "KEEP.mst": other[1]}))
    page.answer_question(True)
    page.wait_stored("keep replaced under its stored name",
                     lambda files: (files.get("keep.map"), files.get("keep.mst")) == other and "KEEP.map" not in files)
    page.upload(write_files(os.path.join(folder, "odd"), {"Ünï cöde!.map": good[0], "Ünï cöde!.mst": good[1]}))
    page.wait_stored("the odd name mapped", lambda files: files.get("Uni_code_.map") == good[0])
    if "as Uni_code_" not in page.status()[0]:
        raise Failure("the mapped name is not said: " + page.status()[0])


def case_two_tabs(page, replay, out):
    """Two tabs of one profile saving different levels keep both, also
    after reloads; a [ in one tab after a save in the other keeps the save;
    the other tab's running program sees the new level."""
    first = page.driver.current_window_handle
    page.driver.switch_to.new_window("tab")
    second = page.driver.current_window_handle
    other = Page(page.driver, page.url)
    other.open()

    def save_in_editor(tab, handle, name):
        page.driver.switch_to.window(handle)
        start_editor(tab)
        tab.type(f"wLEVELS\\2-1\rq{name}\r")
        tab.wait_stored(f"{name} stored", lambda files: f"{name}.map" in files)

    page.driver.switch_to.window(first)
    page.open()
    start_editor(page)
    page.type("wLEVELS\\1-2\r")
    save_in_editor(other, second, "BETA")
    page.driver.switch_to.window(first)
    page.type("qALPHA\r")
    page.wait_stored("ALPHA stored", lambda files: "ALPHA.map" in files)
    for tab, handle in ((page, first), (other, second)):
        page.driver.switch_to.window(handle)
        tab.open()
    page.driver.switch_to.window(first)
    for name in ("ALPHA.map", "ALPHA.mst", "BETA.map", "BETA.mst"):
        if name not in page.stored():
            raise Failure(f"{name} was lost by the other tab: {sorted(page.stored())}")

    start_game(page)
    page.wait_shows("level 1-1", replay.screen("game", [(1, "")], frames=3))
    save_in_editor(other, second, "GAMMA")
    quit_program(other)
    page.driver.switch_to.window(first)
    saved_before = page.stored(times=True).get("SAVE.DAT", 0)
    page.type("[")
    page.wait_stored("the save of the first tab", lambda files: page.stored(times=True)["SAVE.DAT"] > saved_before)
    for name in ("ALPHA.map", "BETA.map", "GAMMA.map", "GAMMA.mst"):
        if name not in page.stored():
            raise Failure(f"{name} was lost by a [ in the other tab")
    put_in_replay(replay, "GAMMA", "2-1")
    page.type("mGAMMA\r")
    page.wait_shows("the other tab's level in the running game", replay.screen("game", [(1, "mGAMMA\r")], frames=5))
    quit_program(page)
    page.driver.switch_to.window(second)
    page.driver.close()
    page.driver.switch_to.window(first)
    page.errors += other.errors


def case_edited_built_in(page, replay, out):
    """LEVELS\\1-1 edited and saved in the editor is the 1-1 the game plays,
    after Play and a reload; Reset built-in levels asks, then brings back
    the built-in one."""
    edited = Replay(replay.binary, os.path.join(out, "replay-edited"))
    edited.screen("editor", [(0, PAINT_KEYS + "qLEVELS\\1-1\r")])
    with open(os.path.join(edited.folder, "LEVELS", "1-1.map"), "rb") as saved:
        edited_map = saved.read()
    if edited_map == level_files("1-1")[0]:
        raise Failure("the editor keys did not change 1-1")
    start_editor(page)
    page.type(PAINT_KEYS + "qLEVELS\\1-1\r")
    page.wait_stored("the edited 1-1 stored", lambda files: files.get("LEVELS/1-1.map") == edited_map)
    quit_program(page)
    page.open()
    start_game(page)
    page.wait_shows("the edited 1-1 in the game", edited.screen("game", [(1, "")], frames=3))
    # Deleted while the game runs, the stored copy gives way to the built-in
    # level at once: a restart plays it.
    page.level_button("LEVELS\\1-1", "Delete")
    page.answer_question(True)
    page.wait_stored("the edited 1-1 deleted", lambda files: "LEVELS/1-1.map" not in files)
    page.js("document.body.classList.remove('levels-open'); cellQuest.focus()")
    page.type("r")
    page.wait_shows("the built-in 1-1 after the delete", replay.screen("game", [(1, "")], frames=3))
    quit_program(page)
    start_editor(page)
    page.type(PAINT_KEYS + "qLEVELS\\1-1\r")
    page.wait_stored("the edited 1-1 stored again", lambda files: files.get("LEVELS/1-1.map") == edited_map)
    quit_program(page)
    page.open()
    if page.stored().get("LEVELS/1-1.map") != edited_map:
        raise Failure("Play wrote the built-in 1-1 over the edited one")
    page.driver.find_element(By.ID, "reset-levels").click()
    page.answer_question(False)
    if page.stored().get("LEVELS/1-1.map") != edited_map:
        raise Failure("a no to Reset built-in levels still reset them")
    page.driver.find_element(By.ID, "reset-levels").click()
    page.answer_question(True)
    page.wait_stored("the edited 1-1 gone", lambda files: "LEVELS/1-1.map" not in files)
    start_game(page)
    page.wait_shows("the built-in 1-1 again", replay.screen("game", [(1, "")], frames=3))
    quit_program(page)


def case_share(page, replay, out):
    """The page's Share link and a link made here from the README's format
    both store their level and start the game on it; a link to a different
    level of a stored name asks first."""
    mine = level_files("1-3")
    folder = tempfile.mkdtemp(dir=out)
    page.upload(write_files(folder, {"sharedone.map": mine[0], "sharedone.mst": mine[1]}))
    page.wait_stored("sharedone stored", lambda files: files.get("sharedone.map") == mine[0])
    page.level_button("sharedone", "Share")
    wait_for("the link shown", lambda: "#level=" in page.js("return document.getElementById('share-link').value"))
    link = page.js("return document.getElementById('share-link').value")
    said = page.status()[0]
    if said not in ("Copied the link to sharedone; it is also below the list: whoever opens it gets the level.",
                    "The link to sharedone is below the list: whoever opens it gets the level."):
        raise Failure("the Share message reads: " + said)
    page.level_button("sharedone", "Delete")
    page.answer_question(True)
    page.wait_stored("sharedone deleted", lambda files: "sharedone.map" not in files)
    put_in_replay(replay, "sharedone", "1-3")
    page.driver.get(link)
    wait_for("the game on the shared level", lambda: page.js("return !!window.cellQuest && cellQuest.isRunning()") is True)
    page.wait_shows("the shared level", replay.screen("game", [(1, "msharedone\r")], frames=5))
    if "Stored the level sharedone from the link" not in page.status()[0]:
        raise Failure("the word of the stored level is gone before any key: " + page.status()[0])
    if (page.stored().get("sharedone.map"), page.stored().get("sharedone.mst")) != mine:
        raise Failure("the link did not store its level")
    quit_program(page)

    theirs = level_files("2-1")  # a level that stands still at its start, as the frame-5 picture
    name = "LEVELS\\Gift"
    made = (f"{page.url}#level={urllib.parse.quote(name, safe='')}&map={link_part(theirs[0])}"
            f"&mst={link_part(theirs[1])}")
    page.driver.get(made)
    wait_for("the game on the test's link", lambda: page.js("return !!window.cellQuest && cellQuest.isRunning()") is True)
    os.makedirs(os.path.join(replay.folder, "LEVELS"), exist_ok=True)
    for ext, data in zip((".map", ".mst"), theirs):
        with open(os.path.join(replay.folder, "LEVELS", "Gift" + ext), "wb") as saved:
            saved.write(data)
    page.wait_shows("the level of the test's link", replay.screen("game", [(1, "mLEVELS\\Gift\r")], frames=5))
    if page.stored().get("LEVELS/Gift.map") != theirs[0]:
        raise Failure("the test's link did not store its level under LEVELS")
    quit_program(page)

    page.driver.get(f"{page.url}#level=Gift2&map={link_part(mine[0])}&mst={link_part(mine[1])}")
    page.open()
    page.driver.get(f"{page.url}#level=gift2&map={link_part(theirs[0])}&mst={link_part(theirs[1])}")
    if "already a level named gift2" not in page.answer_question(False):
        raise Failure("a link to a different level of a stored name did not ask")
    if page.stored().get("Gift2.map") != mine[0]:
        raise Failure("a no to the link's question still replaced the level")
    page.driver.get(f"{page.url}#level=broken&map=%%%%&mst=AAAA")
    wait_for("the damaged link said", lambda: "damaged" in (page.js("return document.getElementById('status').textContent") or ""))
    page.open()


def case_keys_and_focus(page, replay, out):
    """The key legend stands beside the picture on a wide window and behind
    the Keys button on a narrow one; a click on a button takes the keyboard
    and the page says "click to play"; a click on the picture's margin gives
    it back."""
    legend = lambda: page.driver.find_element(By.ID, "keys")
    if not legend().is_displayed() or "jump" not in legend().text or "pause" not in legend().text:
        raise Failure("no key legend on a wide window")
    start_game(page)
    page.driver.find_element(By.ID, "show-levels").click()
    wait_for("click to play", lambda: page.driver.find_element(By.ID, "focus-note").is_displayed())
    page.screenshot(os.path.join(out, "unfocused.png"))
    ActionChains(page.driver).move_to_element_with_offset(page.driver.find_element(By.ID, "screen"), 0, 0).click().perform()
    wait_for("the focus back", lambda: not page.driver.find_element(By.ID, "focus-note").is_displayed())
    page.driver.find_element(By.ID, "show-levels").click()
    page.js("cellQuest.focus()")
    try:
        for width, height in ((800, 600), (640, 900)):
            page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            time.sleep(0.5)  # the page refits after its resize settles
            cell = page.js("return cellQuest.cellPixels()")
            area = page.js("const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height]")
            fits = cell["width"] * 80 <= area[0] and cell["height"] * 50 <= area[1]
            if not fits or larger_cell_fits(page):
                raise Failure(f"at {width} x {height} cells of {cell} are not the largest that fit {area}")
            page.screenshot(os.path.join(out, f"window-{width}x{height}.png"))
        wait_for("the legend hidden on a narrow window", lambda: not legend().is_displayed())
        page.driver.find_element(By.ID, "show-keys").click()
        wait_for("the legend behind Keys", lambda: legend().is_displayed())
        page.screenshot(os.path.join(out, "narrow-keys.png"))
    finally:
        page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    page.js("cellQuest.focus()")
    quit_program(page)


def case_fullscreen_and_legend(page, replay, out):
    """The legend shows the editor's keys while the editor runs, else the
    game's. Fullscreen shows the picture alone, in the largest whole cells
    that fit, and the keys go to the game at once, without a click."""
    legend = lambda: page.driver.find_element(By.ID, "keys").text
    # The legend's things are the keys page's, in the game's glyphs and colours.
    cells = page.js("return [...document.querySelectorAll('#things span')]"
                    ".map(s => s.textContent + ' ' + s.style.color + ' ' + s.style.backgroundColor)")
    for cell in ("\u263a rgb(170, 170, 170) rgb(0, 0, 0)", "\u2591 rgb(170, 0, 0) rgb(170, 85, 0)",
                 "\u2665 rgb(170, 0, 0) rgb(170, 170, 170)", "/ rgb(255, 255, 85) rgb(0, 0, 0)"):
        if cell not in cells:
            raise Failure(f"the legend lacks the cell {cell}: {cells}")
    for words in ("portals", "cube on plate", "The bottom row of the game", "A jump lifts you two rows",
                  "put the carried cube down"):
        if words not in legend():
            raise Failure(f"the legend lacks {words!r}: {legend()}")
    start_editor(page)
    if "brush" not in legend() or "jump" in legend():
        raise Failure("the legend does not show the editor's keys in the editor: " + legend())
    quit_program(page)
    if "jump" not in legend() or "brush" in legend():
        raise Failure("the legend does not show the game's keys after the editor: " + legend())
    start_game(page)
    page.wait_shows("level 1-1", replay.screen("game", [(1, "")], frames=3))
    page.driver.find_element(By.ID, "fullscreen").click()
    wait_for("fullscreen", lambda: page.js("return !!document.fullscreenElement") is True)
    try:
        time.sleep(0.5)  # the page refits after its resize settles
        for part in ("bar", "side"):
            if page.driver.find_element(By.ID, part).is_displayed():
                raise Failure(f"#{part} shows in fullscreen")
        if larger_cell_fits(page):
            raise Failure(f"the cells {page.js('return cellQuest.cellPixels()')} are not the largest that fit the screen")
        column, row = find_player(page.text())
        page.type("d")
        wait_for("the player to walk in fullscreen", lambda: (find_player(page.text()) or (0, 0))[0] > column + 3)
        page.type("s")
        page.screenshot(os.path.join(out, "fullscreen.png"))
    finally:
        page.js("if (document.fullscreenElement) document.exitFullscreen()")
    wait_for("the window again", lambda: page.js("return !document.fullscreenElement") is True)
    quit_program(page)


def case_pause_and_idle(page, replay, out):
    """p pauses the game (no frame runs) and p again resumes it; standing
    still costs no more than the promised share of a core."""
    start_game(page)
    page.wait_shows("level 1-1", replay.screen("game", [(1, "")], frames=3))
    page.type("p")
    wait_for("the pause shown", lambda: page.driver.find_element(By.ID, "pause-note").is_displayed())
    frames = page.js("return cellQuest.frames()")
    time.sleep(1)
    if page.js("return cellQuest.frames()") > frames + 1:
        raise Failure("frames ran during the pause")
    page.type("p")
    wait_for("the game going on", lambda: page.js("return cellQuest.frames()") > frames + 20)
    if page.driver.find_element(By.ID, "pause-note").is_displayed():
        raise Failure("the pause note stays after p")
    page.wait_shows("the same 1-1 after the pause", replay.screen("game", [(1, "")], frames=3))
    page.js("""Object.defineProperty(document, 'hidden', { value: true, configurable: true });
               document.dispatchEvent(new Event('visibilitychange'));""")
    frames = page.js("return cellQuest.frames()")
    time.sleep(1)
    hidden_frames = page.js("return cellQuest.frames()") - frames
    page.js("""Object.defineProperty(document, 'hidden', { value: false, configurable: true });
               document.dispatchEvent(new Event('visibilitychange'));""")
    if hidden_frames > 1:
        raise Failure(f"{hidden_frames} frames ran while the page was hidden")
    wait_for("the game going on when shown", lambda: page.js("return cellQuest.frames()") > frames + 20)
    time.sleep(1)
    # A busy machine can only add to what the page costs: the cheapest of up
    # to three windows is the page's own figure.
    idle = [measure(page, CPU_SECONDS)]
    while idle[-1][0] > IDLE_CPU_LIMIT and len(idle) < IDLE_WINDOWS:
        idle.append(measure(page, CPU_SECONDS))
    figures = {"idle": min(idle)}
    figures["walking"] = measure(page, CPU_SECONDS, keys="ad")
    print("     " + "; ".join(f"{what}: {cpu:.2f} % of a core, {fps:.1f} frames and {shown:.1f} changed pictures a second"
                             for what, (cpu, fps, shown) in figures.items()))
    if figures["idle"][0] > IDLE_CPU_LIMIT:
        raise Failure(f"standing still costs {figures['idle'][0]:.2f} % of a core, more than {IDLE_CPU_LIMIT} %")
    quit_program(page)


def case_prompt_reads(page, replay, out):
    """The reads a key's command makes inside its frame: the m prompt's name
    echoed and edited (Backspace, a lone Escape that clears it), a refused
    name's message on row 50 until a key (one without a character here), then
    the picture back whole, and a name that loads."""
    start_game(page)
    page.wait_shows("level 1-1", replay.screen("game", [(1, "")], frames=3))
    page.type("mAB" + Keys.BACKSPACE + "C")
    wait_for("the name echoed on row 50", lambda: page.text()[49][:3] == "AC\u2588" or page.text()[49][:3])
    page.type(Keys.ESCAPE)
    wait_for("the name cleared by Escape", lambda: page.text()[49][:3] == "  \u2588" or page.text()[49][:3])
    page.type("NOPE\r")
    page.wait_shows("the refusal", replay.screen("game", [(1, "mNOPE\r")], frames=3))
    page.type(Keys.ARROW_LEFT)
    page.wait_shows("1-1 after the refusal", replay.screen("game", [(1, "mNOPE\r"), (2, "z")], frames=5))
    page.type("mLEVELS\\2-2x" + Keys.BACKSPACE + "\r")
    page.wait_shows("level 2-2 by name", replay.screen("game", [(1, "mLEVELS\\2-2\r")], frames=5))
    quit_program(page)


def case_put_down_side(page, replay, out):
    """A put-down's side is read key by key within its frame until a or d: the
    start of 1-4's solution, whose put-down reads the keys of the lines after
    it, plays to the picture replay shows."""
    with open(os.path.join(ROOT, "levels", "solutions", "1-4.keys"), encoding="utf-8") as keys:
        lines = [line for line in keys.read().splitlines()[1:] if int(line.split(" ")[0]) <= 810]
    path = os.path.join(out, "put-down.keys")
    with open(path, "w", encoding="utf-8") as keys:
        keys.write("\n".join(lines) + "\n")
    expected = replay.screen_of_script(path, 400, options=["--level", "4"])
    wait_for("the menu", page.menu_shown)
    page.js("cellQuest.scriptNextGame(arguments[0])", "\n".join(lines) + "\n")
    if page.js("return cellQuest.start('game', ['--level', '4'])") is not True:
        raise Failure("the game did not start")
    page.wait_shows("1-4 after the put-down", expected)
    page.type("x")
    wait_for("the menu after x", page.menu_shown)


def case_hint(page, replay, out):
    """h shows the next seconds of a way to the exit with a notice, then the
    same picture as before it, paused until p; the game then goes on."""
    start_game(page)
    start_screen = replay.screen("game", [(1, "")], frames=3)
    page.wait_shows("level 1-1", start_screen)
    before = page.text()
    page.type("h")
    wait_for("the hint's notice", lambda: "Hint: the next 3 s" in "\n".join(page.text()))
    wait_for("the way played", lambda: find_player(page.text()) != find_player(before))
    wait_for("the pause after the hint", lambda: page.driver.find_element(By.ID, "pause-note").is_displayed())
    page.wait_shows("the picture as before the hint", start_screen, rows=range(1, 50))
    frames = page.js("return cellQuest.frames()")
    time.sleep(0.5)
    if page.js("return cellQuest.frames()") > frames + 1:
        raise Failure("frames ran during the pause after the hint")
    page.type("p")
    page.wait_shows("1-1 as it was after the pause", start_screen)
    column, row = find_player(page.text())
    page.type("d")
    wait_for("the player to walk on", lambda: (find_player(page.text()) or (0, 0))[0] > column + 3)
    quit_program(page)


def measure(page, seconds, keys=""):
    """(the renderer's processor time in per cent of a core, frames a second,
    changed pictures a second) over `seconds`, walking to and fro with the
    keys if given."""
    page.driver.execute_cdp_cmd("Performance.enable", {})
    counts = lambda: page.js("return [cellQuest.frames(), cellQuest.writes()]")
    (frames, writes), cpu, start = counts(), page.process_time(), time.monotonic()
    turn = 0
    while time.monotonic() - start < seconds:
        if keys:
            page.type(keys[turn % len(keys)])
            turn += 1
        time.sleep(0.3 if keys else seconds)
    (frames_after, writes_after), cpu_after, end = counts(), page.process_time(), time.monotonic()
    return (100 * (cpu_after - cpu) / (end - start), (frames_after - frames) / (end - start),
            (writes_after - writes) / (end - start))


def case_phone(page, replay, out):
    """Under phone emulation the touch keys are there: the menu's pad starts
    the game and the game's pads move the player; the picture fills the
    width in whole device pixels."""
    driver = page.make_driver(PHONE)
    try:
        phone = Page(driver, page.url)
        phone.open()
        if not driver.find_element(By.ID, "touch").is_displayed():
            raise Failure("no touch keys on a phone")
        for key in "adswe84625rxp":
            if not driver.find_elements(By.CSS_SELECTOR, f'#touch button[data-key="{key}"]'):
                raise Failure(f"no touch key for {key}")
        # The menu's touch pad: Enter on New game, and again past the keys page.
        enter = driver.find_element(By.CSS_SELECTOR, '#touch button[data-key="enter"]')
        if not enter.is_displayed() or driver.find_element(By.CSS_SELECTOR, '#touch button[data-key="d"]').is_displayed():
            raise Failure("the menu's touch pad is not the one shown with the menu in front")
        enter.click()
        wait_for("the keys page on the phone", lambda: any(KEYS_PAGE_PROMPT in row for row in phone.text()))
        enter.click()
        wait_for("the game on the phone", lambda: phone.running() is True)
        phone.wait_shows("level 1-1 on the phone", replay.screen("game", [(1, "")], frames=3))
        column, row = find_player(phone.text())
        driver.find_element(By.CSS_SELECTOR, '#touch button[data-key="d"]').click()
        wait_for("the player to walk on a touch", lambda: (find_player(phone.text()) or (0, 0))[0] > column + 3)
        phone.screenshot(os.path.join(out, "phone.png"))
        ratio = phone.js("return window.devicePixelRatio")
        cell = phone.js("return cellQuest.cellPixels()")
        width = phone.js("return document.getElementById('screen').getBoundingClientRect().width")
        device_cell = cell["width"] * ratio
        drawn = phone.js("const c = document.querySelector('#screen canvas'); return [c.width, c.getBoundingClientRect().width]")
        if abs(drawn[0] - drawn[1] * ratio) > 2:
            raise Failure(f"the picture is drawn {drawn[0]} pixels wide for {drawn[1] * ratio} device pixels")
        if ratio < 2 or abs(device_cell - round(device_cell)) > 0.05 or larger_cell_fits(phone):
            raise Failure(f"the picture's cells {cell} at density {ratio} are not the largest whole-pixel cells in {width}")
        phone.collect_log()
        page.errors += phone.errors
    finally:
        driver.quit()


def summary_best_frames(folder, level):
    """BEST_FRAMES of a level in the records' summary the game kept in folder."""
    with open(os.path.join(folder, "RECORDS", "SUMMARY.TXT"), encoding="ascii") as summary:
        for line in summary.read().splitlines()[1:]:
            fields = line.split(" ")
            if fields[-1] == level:
                return int(fields[3])
    raise Failure(f"no record of {level} in the replay's summary")


def menu_row(page, level):
    return next((row for row in page.text() if row.strip().startswith(level + " ")), "")


def case_menu(page, replay, out):
    """The title menu on the page, as in the terminal, in a new player's
    folder: the keys page comes once, before the first game (and not again
    after a reload); a finished 1-1 shows its best time in the menu's table,
    the game's own count; Continue starts the level saved with [, also after
    a reload."""
    driver = page.make_driver(fresh="profile-menu")
    try:
        menu = Page(driver, page.url)
        menu.open()
        menu.js("cellQuest.focus()")
        menu.type("n")
        wait_for("the keys page before the first game", lambda: any(KEYS_PAGE_PROMPT in row for row in menu.text()))
        menu.type(" ")
        wait_for("the game after the keys page", lambda: menu.running() is True)
        quit_program(menu)
        menu.open()
        menu.js("cellQuest.focus()")
        menu.type("n")
        wait_for("the game without the keys page", lambda: menu.running() is True or (
            any(KEYS_PAGE_PROMPT in row for row in menu.text()) and "the keys page came again"))
        quit_program(menu)

        # 1-1 finished by its solution's keys (the game starts on 1-1, so
        # the solution's load of the saved level is left out), then [ on 1-2.
        with open(os.path.join(ROOT, "levels", "solutions", "1-1.keys"), encoding="utf-8") as keys:
            lines = [line for line in keys.read().splitlines() if line and line != "1 ]"]
        last = max(int(line.split(" ")[0]) for line in lines if not line.startswith("#"))
        script = "\n".join(lines + [f"{last + 40} ["]) + "\n"
        recorded = Replay(replay.binary, os.path.join(out, "replay-menu"))
        script_path = os.path.join(recorded.folder, "finish.keys")
        with open(script_path, "w", encoding="utf-8") as keys:
            keys.write(script)
        subprocess.run([replay.binary, "game", script_path, "--", "--record", "--level", "1"], cwd=recorded.folder,
                       capture_output=True, timeout=60, check=True)
        best = summary_best_frames(recorded.folder, "1-1")
        seconds = "%d.%d" % divmod((best * 4 + 12) // 25, 10)
        menu.js("cellQuest.scriptNextGame(arguments[0])", script)
        menu.type("n")
        wait_for("the scripted game", lambda: menu.running() is True)
        menu.wait_stored("the [ on 1-2 stored", lambda files: files.get("SAVE.DAT") == b"2\r\n")
        menu.type("x")
        wait_for("the menu after the game", menu.menu_shown)
        for when in ("after the game", "after a reload"):
            row = menu_row(menu, "1-1")
            if seconds not in row.split():
                raise Failure(f"the best time {seconds} s of 1-1 is not in the menu {when}: {row!r}")
            menu.open()
        menu.screenshot(os.path.join(out, "menu.png"))
        menu.js("cellQuest.focus()")
        menu.type("c")
        wait_for("Continue to start the game", lambda: menu.running() is True)
        menu.wait_shows("the saved level 1-2 after Continue", replay.screen("game", [(1, "")], frames=3, options=["--level", "2"]))
        quit_program(menu)
        # The recording of that run plays from Watch your best run; Speed
        # keeps its choice in the player's folder.
        menu.type("o\r")
        wait_for("the best run to play", lambda: menu.running() is True)
        quit_program(menu)
        menu.type("s" + Keys.ARROW_DOWN + "\r")  # from the 4 ms entry, the one after
        menu.wait_stored("the chosen step time stored", lambda files: files.get("OPTIONS.DAT") == b"5\r\n")
        menu.collect_log()
        page.errors += menu.errors
    finally:
        driver.quit()


WRITE_RECORD = """
const [path, text, done] = arguments;
const open = indexedDB.open('cellquest');
open.onsuccess = () => {
  const db = open.result;
  const transaction = db.transaction('files', 'readwrite');
  transaction.objectStore('files').put({ bytes: new TextEncoder().encode(text), time: Date.now() }, path);
  transaction.oncomplete = () => { db.close(); done(true); };
  transaction.onerror = () => done(String(transaction.error));
};
"""


def case_watch(page, replay, out):
    """The menu's Watch a solution plays a built-in solution, and its Watch
    your best run the player's best run kept in RECORDS, to the same picture
    as replay; watching stores nothing; a recording the key-script reader
    refuses is said in the menu and not played."""
    solution = os.path.join(ROOT, "levels", "solutions", "1-1.keys")
    with open(solution, encoding="utf-8") as keys:
        text = keys.read()
    last = max(int(line.split(" ")[0]) for line in text.splitlines() if line and not line.startswith("#"))
    watched = Replay(replay.binary, os.path.join(out, "replay-watch"))
    with open(os.path.join(watched.folder, "SAVE.DAT"), "wb") as save:
        save.write(b"1\r\n")
    end = watched.screen_of_script(solution, last + 200)
    if page.driver.execute_async_script(WRITE_RECORD, "RECORDS/1-1.keys",
                                        "# level 1-1\r\n# frames %d\r\n" % last + text) is not True:
        raise Failure("the test could not store a recording")
    # The run of 2-3 in the whole game, entered by the exit of 2-2 in motion:
    # the page starts the game with the options of its first line (options
    # the game refused would end it at once).
    recorded = Replay(replay.binary, os.path.join(out, "replay-recorded"))
    subprocess.run([replay.binary, "game", os.path.join(ROOT, "levels", "solutions", "all.keys"), "--", "--record"],
                   cwd=recorded.folder, capture_output=True, timeout=120)
    with open(os.path.join(recorded.folder, "RECORDS", "2-3.keys"), encoding="latin-1", newline="") as keys:
        moving = keys.read()
    options = moving.split("\r\n", 1)[0].split(" ")[2:]
    moving_path = os.path.join(out, "2-3.recording.keys")
    with open(moving_path, "w", encoding="latin-1", newline="") as keys:
        keys.write(moving)
    moving_last = int(moving.rstrip("\r\n").split("\r\n")[-1])
    with open(os.path.join(watched.folder, "SAVE.DAT"), "wb") as save:
        save.write(b"8\r\n")
    moving_end = watched.screen_of_script(moving_path, moving_last + 200, options)
    if page.driver.execute_async_script(WRITE_RECORD, "RECORDS/2-3.keys", moving) is not True:
        raise Failure("the test could not store a recording")
    page.open()
    before = page.stored(times=True)
    # The best run of 2-3, entered in motion, is second in the list, after 1-1.
    for keys, what, shown in (("w\r", "the solution of 1-1", end), ("o\r", "the best run of 1-1", end),
                              ("o" + Keys.ARROW_DOWN + "\r", "the best run of 2-3", moving_end)):
        page.js("cellQuest.focus()")
        page.type(keys)
        wait_for(f"{what} to play", lambda: page.running() is True)
        page.wait_shows(f"the end of {what}", shown)
        page.screenshot(os.path.join(out, "watch.png"))
        page.type("d")  # the watcher's keys do not play
        time.sleep(0.3)
        page.wait_shows(f"{what} untouched by the watcher's keys", shown)
        quit_program(page)
    # A bonus level's solution, the last of the list, starts on its level as
    # the game's --load starts it.
    bonus = os.path.join(ROOT, "levels", "solutions", "stepdrop.keys")
    with open(bonus, encoding="utf-8") as keys:
        bonus_last = max(int(line.split(" ")[0]) for line in keys.read().splitlines()
                         if line and not line.startswith("#"))
    bonus_end = watched.screen_of_script(bonus, bonus_last + 200, ["--load", "LEVELS\\stepdrop"])
    page.js("cellQuest.focus()")
    page.type("w" + Keys.ARROW_UP + "\r")
    wait_for("the bonus solution to play", lambda: page.running() is True)
    page.wait_shows("the end of the bonus level's solution", bonus_end)
    page.screenshot(os.path.join(out, "watch-bonus.png"))
    quit_program(page)
    if page.stored(times=True) != before:
        raise Failure("watching changed the stored files")
    # The page's game reads a recording with the reader replay and watch
    # use, which refuses what they refuse.
    for what, line, number in (("a bad escape", "5 a\\q", 3), ("a frame that goes back", "9 d\r\n5 a", 4)):
        if page.driver.execute_async_script(WRITE_RECORD, "RECORDS/1-1.keys", "# level 1-1\r\n1 ]\r\n" + line) is not True:
            raise Failure("the test could not store a recording")
        page.open()
        page.js("cellQuest.focus()")
        page.type("o\r")
        refusal = f"watch: script line {number} is not FRAME KEYS"
        wait_for(f"the recording with {what} refused", lambda: any(refusal in row for row in page.text()) or page.text()[45])
        wait_for("the menu", page.menu_shown)


MAKE_OLD_STORE = """
const [path, text, done] = arguments;
const open = indexedDB.open('/play', 21);
open.onupgradeneeded = () => open.result.createObjectStore('FILE_DATA');
open.onsuccess = () => {
  const db = open.result;
  const transaction = db.transaction('FILE_DATA', 'readwrite');
  transaction.objectStore('FILE_DATA').put(
    { timestamp: new Date(), mode: 0o100644, contents: new TextEncoder().encode(text) }, path);
  transaction.oncomplete = () => { db.close(); done(true); };
};
"""


def case_old_storage(page, replay, out):
    """The files an earlier version of the page kept (the folder as a whole,
    in its own database) are taken over on the first visit."""
    driver = page.make_driver(fresh="profile-old")
    try:
        old = Page(driver, page.url)
        driver.get(page.url + "levels/list.txt")  # the site's origin, before the page ever ran
        if driver.execute_async_script(MAKE_OLD_STORE, "/play/OLDLEVEL.map", "old map\r\n") is not True:
            raise Failure("the test could not lay out the old store")
        driver.get_log("browser")  # a text file's missing icon is no fault of the page
        old.open()
        old.wait_stored("the old file taken over", lambda files: files.get("OLDLEVEL.map") == b"old map\r\n")
        old.collect_log()
        page.errors += old.errors
    finally:
        driver.quit()


def case_no_storage(page, replay, out):
    """Where the browser lets the page keep nothing, the page says so in
    plain words when it opens, and the game still plays."""
    driver = page.make_driver(blocked=True)
    try:
        blocked = Page(driver, page.url)
        blocked.open()
        notice = driver.find_element(By.ID, "notice")
        if not notice.is_displayed() or "does not let the page keep files" not in notice.text:
            raise Failure("no word of the missing storage: " + notice.text)
        blocked.screenshot(os.path.join(out, "no-storage.png"))
        start_game(blocked)
        blocked.wait_shows("level 1-1 without storage", replay.screen("game", [(1, "")], frames=3))
        blocked.type("[")
        blocked.type("mLEVELS\\2-1\r")
        blocked.wait_shows("level 2-1 without storage", replay.screen("game", [(1, "mLEVELS\\2-1\r")], frames=5))
        quit_program(blocked)
        blocked.collect_log()
        page.errors += blocked.errors
    finally:
        driver.quit()


def case_offline(page, replay, out):
    """A page once visited opens, plays and plays a solution without the
    network."""
    wait_for("the offline copy", lambda: page.js("return !!navigator.serviceWorker.controller") is True or
             (page.open() and False))
    page.driver.execute_cdp_cmd("Network.enable", {})
    page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    try:
        page.open()
        start_game(page)
        page.wait_shows("level 1-1 offline", replay.screen("game", [(1, "")], frames=3))
        quit_program(page)
        page.type("w" + Keys.ARROW_DOWN * 5 + "\r")  # the sixth solution: 2-1
        wait_for("a solution to play offline", lambda: page.running() is True or page.status()[0])
        quit_program(page)
    finally:
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})


CASES = [case_game, case_menu, case_reload, case_editor, case_editor_asks_before_losing_work, case_upload,
         case_refused_uploads, case_two_tabs, case_edited_built_in, case_share, case_keys_and_focus,
         case_fullscreen_and_legend, case_pause_and_idle, case_prompt_reads, case_put_down_side, case_hint,
         case_phone, case_watch, case_old_storage, case_no_storage,
         case_offline]


def recover(page):
    """After a failed case: no question left open, one tab, a normal window."""
    try:
        page.driver.switch_to.alert.dismiss()
    except Exception:
        pass
    handles = page.driver.window_handles
    for handle in handles[1:]:
        page.driver.switch_to.window(handle)
        page.driver.close()
    page.driver.switch_to.window(handles[0])
    page.driver.set_window_size(*map(int, WINDOW.split(",")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--replay", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("-k", dest="only", action="append", default=[],
                        help="run only the cases whose name holds this (may be given again)")
    args = parser.parse_args()
    cases = [case for case in CASES if not args.only or any(part in case.__name__ for part in args.only)]
    site = os.path.abspath(args.site)
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    downloads = os.path.join(out, "downloads")
    os.makedirs(downloads)
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1", "-d", site],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def make_driver(mobile=None, blocked=False, fresh=None):
        options = Options()
        options.binary_location = CHROMIUM
        profile = os.path.join(out, fresh or ("profile-phone" if mobile else "profile-blocked" if blocked else "profile"))
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         f"--window-size={WINDOW}", f"--user-data-dir={profile}"):
            options.add_argument(argument)
        # Chromium's own default for a page's downloads: a second one in a
        # row would be blocked, so a level must come as one file.
        prefs = {"download.default_directory": downloads, "download.prompt_for_download": False}
        if blocked:  # the site may keep nothing, as when a player blocks its storage
            prefs["profile.default_content_setting_values.cookies"] = 2
        options.add_experimental_option("prefs", prefs)
        if mobile:
            options.add_experimental_option("mobileEmulation", mobile)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        made = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        made.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        return made

    driver = None
    passed = failed = 0
    try:
        wait_for("the file server", lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 10)
        driver = make_driver()
        page = Page(driver, f"http://127.0.0.1:{port}/")
        page.downloads = downloads
        page.make_driver = make_driver
        page.open()
        replay = Replay(os.path.abspath(args.replay), os.path.join(out, "replay"))
        for case in cases:
            name = case.__name__[len("case_"):]
            try:
                case(page, replay, out)
                page.collect_log()
                if page.errors:
                    raise Failure("console errors: " + "; ".join(page.errors))
                print(f"ok   {name}")
                passed += 1
            except Exception as error:  # one case's failure must not hide the others
                failed += 1
                print(f"FAIL {name}: {error}")
                if not isinstance(error, Failure):
                    traceback.print_exc()
                recover(page)
                page.screenshot(os.path.join(out, f"failed-{name}.png"))
                page.errors = []
                page.open()
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait()
    print(f"browser: {passed} passed, {failed} failed")
    print(f"screenshots in {out}")
    if passed + failed == 0:
        print("FAIL: no case ran")
        return 1
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
