#!/usr/bin/env python3
"""The page's game measured in headless Chromium: the size of its module
(game.wasm, game.js), the time from asking for a game to its first picture
(a fresh page each run, nothing cached: the module is fetched, compiled and
started), and what the page costs standing still and walking: the share of
a core its renderer takes, and the time the renderer spends running script
(the game's frames and the terminal widget's drawing) per frame.

Usage: measure.py --site SITE_DIR [--runs N] [--seconds S]
Prints one line per figure; the figures vary with the machine's load, so
compare runs made one after the other.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "web"))
import run  # noqa: E402  the browser tests' driver and helpers

# Starts the game from the page and answers when its first frame has drawn:
# [ms from the request, ms from the page's navigation].
FIRST_PICTURE = """
const done = arguments[arguments.length - 1];
const asked = performance.now();
const writes = cellQuest.writes();
cellQuest.start('game', []);
const look = () => {
  if (cellQuest.frames() > 0 && cellQuest.writes() > writes) done([performance.now() - asked, performance.now()]);
  else setTimeout(look, 1);
};
look();
"""


def metrics(page):
    values = page.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return {m["name"]: m["value"] for m in values}


def cost(page, seconds, keys):
    """(per cent of a core, ms of script per frame, frames a second) over
    `seconds`, walking to and fro with the keys if given."""
    page.driver.execute_cdp_cmd("Performance.enable", {})
    frames, before, start = page.js("return cellQuest.frames()"), metrics(page), run.time.monotonic()
    turn = 0
    while run.time.monotonic() - start < seconds:
        if keys:
            page.type(keys[turn % len(keys)])
            turn += 1
        run.time.sleep(0.3 if keys else seconds)
    frames_after, after, end = page.js("return cellQuest.frames()"), metrics(page), run.time.monotonic()
    ran = max(1, frames_after - frames)
    return (100 * (after["ProcessTime"] - before["ProcessTime"]) / (end - start),
            1000 * (after["ScriptDuration"] - before["ScriptDuration"]) / ran, ran / (end - start))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args()
    site = os.path.abspath(args.site)
    for name in ("game.wasm", "game.js"):
        print(f"{name}: {os.path.getsize(os.path.join(site, name))} bytes")
    port = run.free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1", "-d", site],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None
    try:
        run.wait_for("the file server", lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 10)
        options = run.Options()
        options.binary_location = run.CHROMIUM
        profile = tempfile.mkdtemp(prefix="measure-profile-")
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         f"--window-size={run.WINDOW}", f"--user-data-dir={profile}"):
            options.add_argument(argument)
        driver = run.webdriver.Chrome(service=run.Service(run.CHROMEDRIVER), options=options)
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        driver.set_script_timeout(run.WAIT_SECONDS)
        page = run.Page(driver, f"http://127.0.0.1:{port}/")
        asked, navigated = [], []
        for _ in range(args.runs):
            page.open()
            since_asked, since_navigation = driver.execute_async_script(FIRST_PICTURE)
            asked.append(since_asked)
            navigated.append(since_navigation)
        describe = lambda values: (f"median {statistics.median(values):.1f} ms "
                                   f"(min {min(values):.1f}, max {max(values):.1f}, {len(values)} runs)")
        print("first game picture after the request: " + describe(asked))
        print("first game picture after the page's navigation: " + describe(navigated))
        run.wait_for("the game", lambda: page.running() is True)
        page.js("cellQuest.focus()")
        for what, keys in (("standing still", ""), ("walking", "ad")):
            figures = [cost(page, args.seconds, keys) for _ in range(3)]
            cpu, script, fps = ([figure[i] for figure in figures] for i in range(3))
            print(f"{what}: {min(cpu):.2f} % of a core at best (median {statistics.median(cpu):.2f}), "
                  f"script {min(script):.3f} ms a frame at best (median {statistics.median(script):.3f}), "
                  f"{statistics.median(fps):.1f} frames a second")
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
