#!/usr/bin/env python3
"""Browser tests: the web folder served on the loopback address, driven in
headless Chromium through Selenium. The page's cells are read from its
terminal widget and compared with what the headless runner (replay) shows
for the same keys, cell by cell with colours. Every wait polls for what it
expects, with a bound; nothing asserts on time. Screenshots go to --out.

Usage: run.py --site SITE_DIR --replay REPLAY_BINARY --out OUTPUT_DIR
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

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
WINDOW_BG = 0

# Keys of the editor case: load 1-1, move the cursor down 5 and right 5,
# raise the brush code to 5, paint, save as MYLEVEL.
EDITOR_KEYS = "wLEVELS\\1-1\r" + "22222" + "66666" + "77777" + "5" + "qMYLEVEL\r"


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
        for name in BUILT_IN:
            for ext in (".map", ".mst"):
                shutil.copy(os.path.join(ROOT, "levels", name + ext), os.path.join(folder, "LEVELS"))
        with open(os.path.join(folder, "OPTIONS.DAT"), "wb") as options:
            options.write(b"4\r\n")

    def screen(self, program, lines, frames=None):
        """lines: (frame, keys) pairs. Returns (text rows, fg rows, bg rows)."""
        script = os.path.join(self.folder, "keys.txt")
        with open(script, "w", encoding="utf-8") as out:
            for frame, keys in lines:
                out.write(f"{frame} {script_escape(keys)}\n")
        command = [self.binary, program, script, "--screen"]
        if frames is not None:
            command += ["--frames", str(frames)]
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
        self.collect_log()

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

    def store_count(self):
        return self.js("return cellQuest.storeCount()")

    def wait_stored(self, what, count_before):
        """Waits until the program's changes since count_before are in the
        browser's storage."""
        wait_for(what, lambda: self.js("return cellQuest.storeCount() > arguments[0] && cellQuest.isStored()",
                                       count_before) is True)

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
    wait_for("the menu", lambda: page.running() is False)
    page.js("cellQuest.focus()")
    page.type(key)
    wait_for(f"the {what} to start", lambda: page.running() is True)


def quit_program(page):
    page.type("x")
    wait_for("the program to end", lambda: page.running() is False)
    wait_for("the menu", lambda: "Cell Quest" in page.text()[1])


def case_game(page, replay, out):
    """The menu starts the game on level 1-1, drawn as the terminal draws it;
    d walks the player right; [ saves; the m prompt loads a level by name."""
    if "Cell Quest" not in page.text()[1]:
        raise Failure("the menu is not shown: " + page.text()[1])
    page.screenshot(os.path.join(out, "menu.png"))
    start(page, "g", "game")
    level_1_1 = replay.screen("game", [(1, "")], frames=3)
    page.wait_shows("level 1-1", level_1_1)
    column, row = find_player(page.text())
    page.type("d")
    wait_for("the player to walk right", lambda: (find_player(page.text()) or (0, 0))[0] > column + 3)
    page.type("s")
    page.screenshot(os.path.join(out, "game.png"))
    stores = page.store_count()
    page.type("[")
    level_2_1 = replay.screen("game", [(1, "mLEVELS\\2-1\r")], frames=5)
    page.type("mLEVELS\\2-1\r")
    page.wait_shows("level 2-1 after m", level_2_1)
    page.wait_stored("SAVE.DAT stored", stores)


def case_reload(page, replay, out):
    """After a reload in the middle of a game, its ] brings back the level
    [ saved before."""
    page.open()
    start(page, "g", "game")
    page.type("mLEVELS\\2-1\r")
    page.wait_shows("level 2-1 after m", replay.screen("game", [(1, "mLEVELS\\2-1\r")], frames=5))
    page.type("]")
    saved = replay.screen("game", [(1, "["), (2, "mLEVELS\\2-1\r"), (10, "]")], frames=20)
    page.wait_shows("the saved level 1-1 after ]", saved)
    quit_program(page)


def case_editor(page, replay, out):
    """A level saved in the browser's editor plays in the game with m; the
    page downloads its file pair. Walls show as the game's full block."""
    start(page, "e", "editor")
    replay.screen("editor", [(0, EDITOR_KEYS)])  # saves MYLEVEL in the replay folder too
    editing = replay.screen("editor", [(0, EDITOR_KEYS[:-len("qMYLEVEL\r")])])
    page.type(EDITOR_KEYS[:-len("qMYLEVEL\r")])
    page.wait_shows("the edited level", editing)
    if page.text()[0][1] != "\u2588":
        raise Failure("the editor's wall at (2,1) is not a full block: " + page.text()[0][:10])
    page.screenshot(os.path.join(out, "editor.png"))
    stores = page.store_count()
    page.type("qMYLEVEL\r")
    page.wait_stored("MYLEVEL stored", stores)
    quit_program(page)

    start(page, "g", "game")
    page.type("mMYLEVEL\r")
    page.wait_shows("MYLEVEL in the game", replay.screen("game", [(1, "mMYLEVEL\r")], frames=5))
    page.screenshot(os.path.join(out, "game-mylevel.png"))
    quit_program(page)

    downloads = page.downloads
    field = page.driver.find_element(By.ID, "level-name")
    field.clear()
    field.send_keys("mylevel")
    page.driver.find_element(By.ID, "download").click()
    names = ["MYLEVEL.map", "MYLEVEL.mst"]
    wait_for("the level pair downloaded",
             lambda: all(os.path.exists(os.path.join(downloads, n)) for n in names) or str(os.listdir(downloads)))
    for name in names:
        with open(os.path.join(downloads, name), "rb") as got, open(os.path.join(replay.folder, name), "rb") as made:
            if got.read() != made.read():
                raise Failure(f"downloaded {name} differs from the one the editor saves")


def case_upload(page, replay, out):
    """A level pair loaded from the player's disk, while the game runs,
    plays with m."""
    start(page, "g", "game")
    folder = tempfile.mkdtemp(dir=out)
    paths = []
    for ext in (".map", ".mst"):
        paths.append(os.path.join(folder, "Uploaded" + ext))
        shutil.copy(os.path.join(ROOT, "levels", "2-2" + ext), paths[-1])
        shutil.copy(os.path.join(ROOT, "levels", "2-2" + ext), os.path.join(replay.folder, "Uploaded" + ext))
    page.driver.find_element(By.ID, "upload").send_keys("\n".join(paths))
    wait_for("the upload reported", lambda: "Loaded" in page.js("return document.getElementById('status').textContent"))
    page.js("cellQuest.focus()")
    page.type("muploaded\r")
    page.wait_shows("the uploaded level", replay.screen("game", [(1, "muploaded\r")], frames=5))
    quit_program(page)


CASES = [case_game, case_reload, case_editor, case_upload]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--replay", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    site = os.path.abspath(args.site)
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    downloads = os.path.join(out, "downloads")
    os.makedirs(downloads)
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1", "-d", site],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    options = Options()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={WINDOW}", f"--user-data-dir={os.path.join(out, 'profile')}"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads, "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = None
    passed = failed = 0
    try:
        wait_for("the file server", lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 10)
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        page = Page(driver, f"http://127.0.0.1:{port}/")
        page.downloads = downloads
        page.open()
        replay = Replay(os.path.abspath(args.replay), os.path.join(out, "replay"))
        for case in CASES:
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
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
