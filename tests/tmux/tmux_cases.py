"""The cases of the real-terminal suite (registered with @test)."""
import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from run import DEFAULT, HERE, ROOT, Pane, Workdir, assert_restored, check, parse_capture, shell_quote, test

FULL_BLOCK = "\u2588"
SMILE = "\u263a"
BODY = "\u256b"
LIGHT_SHADE = "\u2591"
GRILLE = "\u256c"
SUN = "\u263c"
HEART = "\u2665"
LOWER_HALF = "\u2584"
DEGREE = "\u00b0"


@contextlib.contextmanager
def running(bins, program, work, level=None, argv=(), **kw):
    """Starts the program in a pane on work (level: a fixture installed under
    a level name first; argv: its arguments) and removes both afterwards."""
    pane = None
    try:
        if level:
            install_level(work, *level)
        pane = Pane([bins[program]] + list(argv), work.path, **kw)
        yield work, pane
    finally:
        if pane:
            pane.close()
        work.close()


def find_glyph(screen, glyph, rows=range(1, 51)):
    return [(c, r) for r in rows for c in range(1, 81) if screen[r][c].ch == glyph]


def install_level(work, name, fixture):
    for ext in ("map", "mst"):
        shutil.copy(os.path.join(HERE, "fixtures", f"{fixture}.{ext}"),
                    os.path.join(work.path, "LEVELS", f"{name}.{ext}"))


def quit_cleanly(pane, key="x"):
    """Ends the program with its quit key: exit code 0, terminal restored."""
    pane.type(key)
    check(pane.wait_end() == 0, "exit code after the quit key")
    assert_restored(pane)


def quit_editor_with_unsaved_work(pane):
    """x with unsaved work asks on the bottom row first; x again leaves."""
    pane.type("x")
    pane.wait_for(lambda: pane.row_text(50).startswith("Not saved: x again leaves"), "the editor to ask")
    check(pane.recorded("finished") is None, "the editor left on the first x with work unsaved")
    quit_cleanly(pane)


def status_row_drawn(pane):
    row = pane.screen()[50]
    return all(row[c].ch == FULL_BLOCK for c in range(1, 80))


# ------------------------------------------------------------------ game

@test
def game_first_level_shows_walls_player_and_status_row(bins):
    with running(bins, "game", Workdir()) as (work, pane):
        pane.wait_for(lambda: status_row_drawn(pane), "the status row")
        s = pane.screen()
        walls = [(c, r) for (c, r) in find_glyph(s, FULL_BLOCK, range(1, 50)) if s[r][c].fg == 15]
        check(len(walls) > 20, f"expected white walls, found {len(walls)}")
        heads = find_glyph(s, SMILE)
        check(len(heads) == 1, f"one player head expected, found {heads}")
        c, r = heads[0]
        check(s[r][c].fg == 7, f"head colour {s[r][c].fg}")
        check(s[r + 1][c].ch == BODY and s[r + 1][c].fg == 7, f"body cell below the head: {s[r + 1][c]}")
        row = s[50]
        check(all(row[c].fg == 0 for c in range(1, 25)), "walk-left part black")
        check(all(row[c].fg == 10 for c in range(25, 56)), f"hand part light green: {row[30]}")
        check(all(row[c].fg == 0 for c in range(56, 80)), "walk-right part black")
        pane.type("d")
        pane.wait_for(lambda: all(pane.screen()[50][c].fg == 15 for c in range(56, 80)),
                      "the walk-right part of the status row to turn white")
        pane.type("x")
        check(pane.wait_end() == 0, "x ends with exit code 0")
        check(not find_glyph(pane.screen(), SMILE), "x clears the screen")
        assert_restored(pane)


@test
def game_draws_every_kind_of_cell_as_one_glyph(bins):
    with running(bins, "game", Workdir(), level=("1-1", "glyphs")) as (work, pane):
        # The cube falls from below its dispenser onto the floor.
        pane.wait_for(lambda: pane.screen()[5][6].ch == HEART, "the cube to land")
        s = pane.screen()
        expected = {
            (1, 1): (FULL_BLOCK, 15, None), (5, 5): (LIGHT_SHADE, 4, 6), (2, 6): (GRILLE, 15, None),
            (3, 6): (FULL_BLOCK, 4, None), (6, 2): (SUN, 7, None), (6, 5): (HEART, 4, 7),
            (7, 5): (LOWER_HALF, 7, None), (8, 4): ("*", 4, None), (9, 5): (FULL_BLOCK, 11, None),
            (2, 4): (SMILE, 7, None), (2, 5): (BODY, 7, None), (12, 6): (FULL_BLOCK, 15, None),
        }
        for (c, r), (glyph, fg, bg) in expected.items():
            cell = s[r][c]
            check(cell.ch == glyph and cell.fg == fg and (bg is None or cell.bg == bg),
                  f"cell ({c},{r}) is {cell}, expected {glyph!r} fg {fg} bg {bg}")
        check(s[5][11].bg == 2, f"green mark below the exit: {s[5][11]}")
        # Each glyph fills one cell: the right wall stands in column 12 on every row.
        for r in range(1, 7):
            check(s[r][12].ch == FULL_BLOCK, f"row {r} is shifted: {pane.row_text(r)!r}")
        pane.type("x")
        pane.wait_end()


SUSPEND_ROUNDS = 40


@contextlib.contextmanager
def game_in_a_shell(bins, work, command):
    """An interactive bash in the pane starts the game with `command` (the
    game's path is $GAME); the pane's record is the shell's."""
    pane = None
    try:
        # The shell's prompt and job reports go to the terminal, not the record.
        pane = Pane(["sh", "-c", "exec bash --norc --noprofile -i 2>&1"], work.path,
                    env={"PS1": "shell$ ", "GAME": bins["game"]})
        pane.wait_text("shell$")
        pane.type(command)
        pane.key("Enter")
        game_ready(pane)
        yield pane
    finally:
        if pane:
            pane.close()
        work.close()


def walk_quit_and_leave_the_shell(pane, after_quit):
    """One key without Enter moves the player (raw mode is back); x quits,
    the shell ends and the terminal is as it was found."""
    pane.type("d")
    pane.wait_for(lambda: all(pane.screen()[50][c].fg == 15 for c in range(56, 80)),
                  "the walk-right part of the status row to turn white")
    pane.type("x")
    pane.wait_text(after_quit)
    pane.type("exit")
    pane.key("Enter")
    check(pane.wait_end() == 0, "the shell's exit code")
    assert_restored(pane)


@test
def game_run_by_a_script_that_stays_comes_back_after_every_ctrl_z(bins):
    """An interactive shell runs a script that starts the game without exec.
    Ctrl-Z stops the script too, and the shell may take the terminal before
    the game has given its modes back; fg must bring the game back every
    time, in raw mode, and the end must leave the terminal as it was."""
    work = Workdir()
    with open(os.path.join(work.path, "play.sh"), "w") as f:
        f.write('"$GAME"\necho "game ended with $?"\n')
    with game_in_a_shell(bins, work, "sh play.sh") as pane:
        for round_number in range(1, SUSPEND_ROUNDS + 1):
            pane.key("C-z")
            pane.wait_for(lambda: "Stopped" in pane.text(), f"round {round_number}: the shell to report the stop")
            pane.type("fg")
            pane.key("Enter")
            pane.wait_for(lambda: "Stopped" not in pane.text() and status_row_drawn(pane),
                          f"round {round_number}: the game to come back")
        walk_quit_and_leave_the_shell(pane, "game ended with 0")


@test
def game_put_in_the_background_stops_until_brought_back(bins):
    """Ctrl-Z, then bg: the game must not draw over the shell; it stops as a
    job writing to the terminal does, and fg brings it back in raw mode."""
    with game_in_a_shell(bins, Workdir(), '"$GAME"') as pane:
        pane.key("C-z")
        pane.wait_for(lambda: "Stopped" in pane.text(), "the shell to report the stop")
        pane.type("clear; bg")
        pane.key("Enter")
        pane.type("sleep 1; jobs")
        pane.key("Enter")
        # After the clear: the prompt of bg's line, then jobs's report.
        pane.wait_for(lambda: pane.text().count("shell$") >= 2, "the report of jobs")
        check("Stopped" in pane.text() and "Running" not in pane.text(),
              f"the game must stop in the background:\n{pane.text()}")
        check(not find_glyph(pane.screen(), SMILE), "the game drew in the background")
        pane.type("fg")
        pane.key("Enter")
        pane.wait_for(lambda: status_row_drawn(pane), "the game to come back")
        walk_quit_and_leave_the_shell(pane, "shell$")


@test
def game_without_levels_folder_stops_with_error_3(bins):
    with running(bins, "game", Workdir(levels=False)) as (work, pane):
        code = pane.wait_end()
        check(code == 3, f"exit code {code}")
        check("Runtime error 3 at $" in pane.text(), "the run-time error line on the screen")
        err = pane.recorded("stderr")
        check("game:" in err and "LEVELS" in err, f"the explanation on standard error: {err!r}")
        assert_restored(pane)


@test
def game_without_options_stops_with_error_2(bins):
    with running(bins, "game", Workdir(options=None)) as (work, pane):
        code = pane.wait_end()
        check(code == 2, f"exit code {code}")
        check("Runtime error 2 at $" in pane.text(), "the run-time error line on the screen")
        check("OPTIONS.DAT" in pane.recorded("stderr"), "stderr names OPTIONS.DAT")
        assert_restored(pane)


def ended_by_signal(bins, program, how, ready):
    with running(bins, program, Workdir()) as (work, pane):
        ready(pane)
        if how == "ctrl-c":
            pane.key("C-c")
            expected = 130
        else:
            os.kill(pane.pid(), signal.SIGTERM)
            expected = 128 + signal.SIGTERM
        code = pane.wait_end()
        check(code == expected, f"{program} after {how}: exit code {code}, expected {expected}")
        assert_restored(pane)


def game_ready(pane):
    pane.wait_for(lambda: status_row_drawn(pane), "the game to draw")


def editor_ready(pane):
    pane.wait_for(lambda: pane.screen()[1][1].ch == "+", "the editor to draw")


def setup_ready(pane):
    pane.wait_text("Installation")


READY = {"game": game_ready, "editor": editor_ready, "setup": setup_ready}


@test
def every_program_restores_the_terminal_after_ctrl_c_and_sigterm(bins):
    for program in ("game", "editor", "setup"):
        for how in ("ctrl-c", "sigterm"):
            ended_by_signal(bins, program, how, READY[program])


PASTE_BYTES = 1 << 20
FLOOD_END_SECONDS = 2  # a bound on the wait for the end, far below what a full terminal buffer takes


def paste_a_flood(pane, work):
    """Pastes a mebibyte of stop keys (s) into the game, as a paste would."""
    flood = os.path.join(work.path, "flood.txt")
    with open(flood, "w") as f:
        f.write("s" * PASTE_BYTES)
    pane.tmux("load-buffer", flood)
    pane.tmux("paste-buffer", "-t", "t")


@test
def game_after_a_pasted_flood_takes_keys_again_and_ends_on_ctrl_c(bins):
    # The game reads everything the terminal has each frame and drops what its
    # key queue has no room for: the paste is gone within a few frames, a key
    # typed then waits its turn, and Ctrl-C gets through at once.
    with running(bins, "game", Workdir()) as (work, pane):
        game_ready(pane)
        paste_a_flood(pane, work)

        def walking_right():
            pane.type("d")
            time.sleep(0.1)
            return all(pane.screen()[50][c].fg == 15 for c in range(56, 80))

        pane.wait_for(walking_right, "a d after the paste to set the player walking")
        quit_cleanly(pane)
    with running(bins, "game", Workdir()) as (work, pane):
        game_ready(pane)
        paste_a_flood(pane, work)
        pane.key("C-c")
        deadline = time.monotonic() + FLOOD_END_SECONDS
        while pane.recorded("finished") is None and time.monotonic() < deadline:
            time.sleep(0.05)
        check(pane.recorded("finished") is not None, f"Ctrl-C after the paste did not end the game in {FLOOD_END_SECONDS} s")
        check(pane.wait_end() == 130, f"exit code after Ctrl-C: {pane.recorded('code')}")
        assert_restored(pane)


@test
def every_program_restores_the_terminal_after_its_quit(bins):
    # game and editor end on x; setup on any key at its closing screen.
    for program, ready, key in ((("game", READY["game"], "x")), ("editor", READY["editor"], "x"),
                                ("setup", lambda pane: pane.wait_text("Your step-time is "), " ")):
        with running(bins, program, Workdir()) as (work, pane):
            ready(pane)
            quit_cleanly(pane, key)


@test
def a_small_window_gets_the_size_message_and_nothing_of_it_stays_once_grown(bins):
    # Too short (the message wraps at column 80), and too short but wider
    # than the screen (the message's end stands beside it).
    for width, height in ((80, 24), (100, 30)):
        with running(bins, "game", Workdir(), width=width, height=height) as (work, pane):
            pane.wait_text("80 x 50")
            check(SMILE not in pane.text(), "the game must wait for a large enough window")
            pane.resize(width, 50)
            pane.wait_for(lambda: status_row_drawn(pane), "the game to start after the resize")
            # The first level holds no letters, digits or full stops (the
            # game's key reminder stands beside the picture, outside it).
            text = "\n".join(line[:80] for line in pane.text().split("\n"))
            left = [ch for ch in text if ch.isalnum() or ch == "."]
            check(not left, f"the size message left {''.join(left)!r} in a {width}-column window:\n{text}")
            quit_cleanly(pane)


@test
def a_grown_light_window_shows_the_level_on_black(bins):
    # Wiping the size message must not leave the window's own light colours
    # in the cells the game never writes.
    with running(bins, "game", Workdir(), width=80, height=24) as (work, pane):
        pane.tmux("set-option", "-g", "window-style", "fg=black,bg=white")
        pane.wait_text("80 x 50")
        pane.resize(80, 50)
        pane.wait_for(lambda: status_row_drawn(pane), "the game to start after the resize")

        def light_cells():
            s = pane.screen()
            return [(c, r) for r in range(1, 41) for c in range(1, 81) if s[r][c].bg is None]

        check(not light_cells(), f"cells left in the window's colours: {light_cells()[:10]}")
        # Shrunk and grown while it runs, the game repaints its whole picture.
        pane.resize(70, 40)
        pane.wait_text("80 x 50")
        pane.resize(80, 50)
        pane.wait_for(lambda: status_row_drawn(pane), "the game to go on after the second resize")
        check(not light_cells(), f"cells repainted in the window's colours: {light_cells()[:10]}")
        quit_cleanly(pane)


@test
def the_cursor_shows_only_while_a_line_is_typed(bins):
    with running(bins, "game", Workdir()) as (work, pane):
        game_ready(pane)
        check(not pane.cursor_shown(), "the cursor shows while the game runs")
        pane.type("m")
        pane.wait_for(pane.cursor_shown, "the cursor at the m prompt")
        pane.type("nosuch")
        pane.wait_for(lambda: pane.row_text(50).startswith("nosuch"), "the typed name on row 50")
        check(pane.cursor_at() == (7, 50), f"the cursor after the typed name: {pane.cursor_at()}")
        pane.key("Enter")
        pane.wait_text("Cannot load level")
        check(not pane.cursor_shown(), "the cursor shows while the failure waits for a key")
        pane.type(" ")
        pane.wait_for(lambda: status_row_drawn(pane), "the picture drawn again")
        check(not pane.cursor_shown(), "the cursor shows once the prompt is over")
        quit_cleanly(pane)
    with running(bins, "editor", Workdir()) as (work, pane):
        editor_ready(pane)
        check(not pane.cursor_shown(), "the cursor shows while the editor runs")
        pane.type("s")
        pane.wait_for(pane.cursor_shown, "the cursor at the size prompt")
        pane.type("12 12")
        pane.key("Enter")
        pane.wait_for(lambda: pane.screen()[1][11].ch == " ", "the new size")
        check(not pane.cursor_shown(), "the cursor shows once the size is typed")
        quit_editor_with_unsaved_work(pane)
    with running(bins, "setup", Workdir(options=None)) as (work, pane):
        setup_ready(pane)
        check(not pane.cursor_shown(), "the cursor shows while setup measures")
        pane.wait_text("Your step-time is ")
        check(not pane.cursor_shown(), "the cursor shows at setup's closing screen")
        quit_cleanly(pane, " ")


# --------------------------------------------------- the encoder's bytes

SOLUTIONS = ("1-1", "1-2", "1-3", "1-4", "1-5", "2-1", "2-2", "2-3", "2-4", "all")


def colour_of(digit):
    return DEFAULT if digit in "w-" else int(digit, 16)


def screen_differences(seen, expected):
    """Cells of a captured screen that differ from the model's (a blank's
    text colour does not show)."""
    wrong = []
    for r in range(1, 51):
        glyphs = expected["glyphs"][r - 1]
        for c in range(1, 81):
            at = (r - 1) * 80 + c - 1
            glyph, fg, bg = glyphs[c - 1], colour_of(expected["fg"][at]), colour_of(expected["bg"][at])
            cell = seen[r][c]
            if cell.ch != glyph or cell.bg != bg or (glyph != " " and cell.fg != fg):
                wrong.append(f"({c},{r}) {cell} expected {glyph!r}/{fg}/{bg}")
    return wrong


@test
def the_encoders_bytes_of_every_solution_show_the_model_in_a_real_terminal(bins):
    """The game's frames of every solution, as the encoder sends them, played
    into tmux: every few frames every cell is compared with the model."""
    check(os.path.exists(bins["terminal_bytes"]), "build the benchmarks (terminal_bytes) first")
    for name in SOLUTIONS:
        folder = tempfile.mkdtemp(prefix="tmux-stream-")
        pane = None
        try:
            subprocess.run([bins["terminal_bytes"], "--stream", name, folder], check=True)
            screens = [json.loads(line) for line in open(os.path.join(folder, "screens"))]
            with open(os.path.join(folder, "offsets"), "w") as f:
                f.writelines(f"{s['offset']}\n" for s in screens)
            pane = Pane(["python3", os.path.join(HERE, "feed.py"), os.path.join(folder, "stream"), folder],
                        folder)
            for n, expected in enumerate(screens):
                pane.wait_for(lambda: os.path.exists(os.path.join(folder, f"at.{n}")), f"{name} mark {n}")
                wrong = screen_differences(pane.screen(), expected)
                check(not wrong, f"{name}.keys at byte {expected['offset']}: {len(wrong)} cells differ, "
                                 f"first {wrong[:5]}")
                open(os.path.join(folder, f"go.{n}"), "w").close()
        finally:
            if pane:
                pane.close()
            shutil.rmtree(folder, ignore_errors=True)


# ---------------------------------------------------------------- editor

@test
def editor_default_screen(bins):
    with running(bins, "editor", Workdir()) as (work, pane):
        editor_ready(pane)
        s = pane.screen()
        check(s[1][1].ch == "+" and s[1][1].fg == 4, f"red cursor at (1,1): {s[1][1]}")
        for r in range(1, 11):
            for c in range(1, 11):
                if (c, r) != (1, 1):
                    check(s[r][c].ch == " ", f"blank level cell ({c},{r}): {s[r][c]}")
        for (c, r) in ((11, 1), (79, 40), (5, 11), (50, 20)):
            check(s[r][c].ch == FULL_BLOCK and s[r][c].fg == 8, f"dark grey outside cell ({c},{r}): {s[r][c]}")
        counters = ["".join(s[r][c].ch for c in range(1, 4)) for r in range(41, 45)]
        check(counters == ["000", "001", "001", "000"], f"counters {counters}")
        # One cell per glyph: column 79 holds the last shown glyph of each grid row.
        check(pane.row_text(20)[78] == FULL_BLOCK, f"row 20 is shifted: {pane.row_text(20)!r}")
        # A wall painted inside the level is the game's full block, light grey.
        pane.type("756")
        pane.wait_for(lambda: pane.screen()[1][2].ch == "+", "the cursor to move")
        s = pane.screen()
        check(s[1][1].ch == FULL_BLOCK and s[1][1].fg == 7, f"light grey wall at (1,1): {s[1][1]}")
        check(s[1][80].ch == FULL_BLOCK and s[1][80].fg == 8, f"the grid's 80th column shows: {s[1][80]}")
        quit_editor_with_unsaved_work(pane)


@test
def editor_paints_places_and_saves_a_byte_exact_pair(bins):
    with running(bins, "editor", Workdir()) as (work, pane):
        editor_ready(pane)
        # Brush 3 (hazard), paint at (2,1); a switch at (3,1); start at (4,1).
        pane.type("777")
        pane.wait_for(lambda: pane.screen()[41][3].ch == "3", "the brush counter")
        pane.type("65")
        pane.type("6b1")
        pane.type("6p")
        pane.wait_for(lambda: pane.screen()[1][4].ch == "+", "the cursor to move")
        s = pane.screen()
        check(s[1][2].ch == DEGREE and s[1][2].bg == 6, f"hazard at (2,1): {s[1][2]}")
        check(s[1][3].bg == 6, f"button on brown at (3,1): {s[1][3]}")
        check(s[1][4].bg == 2, f"green start at (4,1): {s[1][4]}")
        pane.type("q")
        pane.type("mylevel")
        pane.key("Enter")
        pane.wait_for(lambda: os.path.exists(os.path.join(work.path, "mylevel.mst")), "the saved pair")
        expected_map = b"1 0 10 10\r\n" + b"0 3 0 0 0 0 0 0 0 0 \r\n" + b"0 0 0 0 0 0 0 0 0 0 \r\n" * 9
        check(work.file("mylevel.map") == expected_map, f"map bytes {work.file('mylevel.map')!r}")
        check(work.file("mylevel.mst") == b"4 1\r\n1\r\n3 1 0\r\n0\r\n0\r\n", f"mst {work.file('mylevel.mst')!r}")
        # Said over the bottom row of an 80 x 50 window, with what the game will miss.
        pane.wait_for(lambda: pane.row_text(50).startswith("Saved mylevel. Warning: no exit (tile code 2)."),
                      "the save's notice")
        pane.type("x")  # saved: x leaves at once
        check(pane.wait_end() == 0, "exit code")


@test
def editor_survives_a_bad_number_and_a_failed_save(bins):
    with running(bins, "editor", Workdir()) as (work, pane):
        editor_ready(pane)
        pane.type("5")  # paint brush 0: nothing visible, the document is what it was
        pane.type("s")
        pane.type("abc 5")
        pane.key("Enter")
        editor_ready(pane)
        pane.wait_for(lambda: pane.row_text(50).startswith("Size: what was typed is no number; nothing changed."),
                      "the bad number said")
        s = pane.screen()
        check(s[1][11].ch == FULL_BLOCK and s[10][10].ch == " ", "the size stays 10 x 10 after a bad number")
        pane.type("6b2")  # a floor plate at (2,1): part of the document
        pane.type("q")
        pane.type("no-such-folder/level")
        pane.key("Enter")
        pane.wait_text("no-such-folder")
        pane.type(" ")
        pane.wait_for(lambda: pane.screen()[1][2].ch == "+" and pane.screen()[1][2].bg == 6,
                      "the editor to go on with the plate kept")
        pane.type("q")
        pane.type("kept")
        pane.key("Enter")
        pane.wait_for(lambda: os.path.exists(os.path.join(work.path, "kept.mst")), "the second save")
        check(work.file("kept.mst") == b"0 0\r\n1\r\n2 1 1\r\n0\r\n0\r\n", f"mst {work.file('kept.mst')!r}")
        quit_cleanly(pane)


# ----------------------------------------------------------------- watch

@contextlib.contextmanager
def watching(bins, level_name, level_number, step_time):
    """watch playing a solution in a working folder saved at its level."""
    work = Workdir(options=f"{step_time}\r\n")
    with open(os.path.join(work.path, "SAVE.DAT"), "w", newline="") as f:
        f.write(f"{level_number}\r\n")
    script = os.path.join(ROOT, "levels", "solutions", f"{level_name}.keys")
    with running(bins, "watch", work, argv=[script]) as (work, pane):
        pane.wait_text("space pauses and resumes")
        yield pane


def hazards_shown(pane):
    s = pane.screen()
    return any(s[r][c].ch == LIGHT_SHADE and s[r][c].fg == 4 and s[r][c].bg == 6
               for r in range(1, 50) for c in range(1, 81))


@test
def watching_1_1_plays_on_its_own_into_1_2_and_x_leaves(bins):
    # 1-1 has no hazards; 1-2, which its exit loads, has red lava on brown.
    with watching(bins, "1-1", 1, step_time=1) as pane:
        pane.wait_for(lambda: status_row_drawn(pane) and hazards_shown(pane), "level 1-2's picture")
        quit_cleanly(pane)
        check(not find_glyph(pane.screen(), FULL_BLOCK), "x clears the window")


@test
def watching_pauses_on_space_and_resumes(bins):
    with watching(bins, "1-2", 2, step_time=4) as pane:
        pane.wait_for(lambda: find_glyph(pane.screen(), SMILE), "the player")
        start = find_glyph(pane.screen(), SMILE)
        pane.wait_for(lambda: find_glyph(pane.screen(), SMILE) not in ([], start), "the player to move")
        pane.type(" ")
        # The pause takes hold at the next frame (and its notice is drawn);
        # from then on nothing changes. On a loaded machine two shots in a
        # row can be equal between two slow frames, so the picture must stand
        # for half a second first.
        shots = [pane.text()]

        def still_for_a_while():
            shots.append(pane.text())
            if shots[-1] != shots[-2]:
                return False
            time.sleep(0.5)
            return pane.text() == shots[-1]

        pane.wait_for(still_for_a_while, "a still picture")
        still = shots[-1]
        for _ in range(10):
            time.sleep(0.1)
            check(pane.text() == still, "the picture changed while paused")
        pane.type(" ")
        pane.wait_for(lambda: pane.text() != still, "the picture to move again")
        quit_cleanly(pane)



@test
def setup_shows_progress_then_closing_screen_and_writes_options(bins):
    with running(bins, "setup", Workdir(options=None)) as (work, pane):
        seen_progress = []

        def progress_or_done():
            # One capture for both the text and the colours: the program may
            # draw its next screen between two captures.
            s = pane.screen()
            rows = ["".join(s[r][c].ch for c in range(1, 81)) for r in range(1, 7)]
            if "Calculating delay time. It may take few minutes." in rows[1] and s[5][54].ch == "]":
                seen_progress.append(rows[2].startswith(" " * 19 + "Installation progress: ")
                                     and s[5][3].ch == "[" and s[5][3].fg == 11 and s[2][11].fg == 2)
            return any("Your step-time is " in row for row in rows)

        pane.wait_for(progress_or_done, "the calibration to finish")
        check(seen_progress and all(seen_progress), f"progress screens seen: {seen_progress}")
        s = pane.screen()
        check(pane.row_text(1).startswith("Installation completed succesfully!"), pane.row_text(1))
        check(pane.row_text(2).startswith("Start game by running game."), pane.row_text(2))
        check(pane.row_text(5).strip() == "", f"no note under the closing screen: {pane.row_text(5)!r}")
        check(s[1][1].fg == 14, f"closing screen in yellow: {s[1][1]}")
        data = work.file("OPTIONS.DAT")
        check(data.endswith(b"\r\n") and data[:-2].decode().lstrip("-").isdigit(), f"OPTIONS.DAT {data!r}")
        quit_cleanly(pane, " ")


# -------------------------------------------------------------- launcher

BUILTIN_LEVELS = os.path.join(ROOT, "levels")
BUILTIN_FILES = sorted(n for n in os.listdir(BUILTIN_LEVELS) if n.endswith((".map", ".mst")))


class PlayerHome:
    """A temporary HOME; the launcher keeps the player's folder in it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tmux-home-")
        self.folder = os.path.join(self.path, ".local", "share", "cellquest")

    def env(self):
        # Empty values count as unset: the default folder under HOME is used.
        return {"HOME": self.path, "XDG_DATA_HOME": "", "CELLQUEST_DIR": ""}

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def listing(self, name=""):
        return sorted(os.listdir(os.path.join(self.folder, name)))


@contextlib.contextmanager
def player_home():
    home = PlayerHome()
    try:
        yield home
    finally:
        shutil.rmtree(home.path, ignore_errors=True)


@contextlib.contextmanager
def launched(bins, home, *args, **kw):
    pane = Pane([bins["cellquest"], *args], home.path, env=home.env(), **kw)
    try:
        yield pane
    finally:
        pane.close()


def fixture_bytes(fixture, ext):
    with open(os.path.join(HERE, "fixtures", f"{fixture}.{ext}"), "rb") as f:
        return f.read()


def builtin_bytes(name):
    with open(os.path.join(BUILTIN_LEVELS, name), "rb") as f:
        return f.read()


def wall_cells(map_bytes):
    """The (column, row) of every wall tile of a level file."""
    rows = map_bytes.decode().split("\r\n")[1:]
    return [(x, y) for y, row in enumerate(rows, start=1) if y < 50
            for x, tile in enumerate(row.split(), start=1) if tile == "1"]


def shows_builtin_level(pane, name):
    s = pane.screen()
    walls = wall_cells(builtin_bytes(f"{name}.map"))
    return status_row_drawn(pane) and all(s[r][c].ch == FULL_BLOCK and s[r][c].fg == 15 for c, r in walls)


def shows_glyphs_fixture(pane):
    return pane.screen()[5][6].ch == HEART and status_row_drawn(pane)


MENU_TITLE = "C E L L   Q U E S T"
MENU_ITEMS = ("c   Continue", "n   New game", "l   Play a level", "w   Watch a solution", "o   Watch your best run",
              "e   Editor", "s   Speed", "k   Keys", "q   Quit")


def start_first_game(pane):
    """In the menu of a folder that never had a game: Enter (New game is
    highlighted while nothing is saved), the keys page, then a key."""
    pane.wait_text(MENU_TITLE)
    pane.key("Enter")
    pane.wait_text("The keys of the game")
    pane.type(" ")


def leave_the_menu(pane):
    """x ends the game and the menu comes back; then q ends the menu."""
    pane.type("x")
    pane.wait_text(MENU_TITLE)
    quit_the_menu(pane)


def quit_the_menu(pane):
    """q ends the menu: exit code 0, the terminal's modes as found, the window
    cleared in its own colours and the cursor shown at the bottom left."""
    pane.type("q")
    check(pane.wait_end() == 0, "exit code of the menu")
    assert_restored(pane)
    s = pane.screen()
    coloured = [(c, r) for r in range(1, 51) for c in range(1, 81)
                if s[r][c].ch != " " or s[r][c].fg is not None or s[r][c].bg is not None]
    check(not coloured, f"cells left after the menu: {[s[r][c] for c, r in coloured[:5]]}\n{pane.text()}")
    check(pane.cursor_at() == (1, 50), f"the cursor after the menu: {pane.cursor_at()}")


@test
def launcher_first_start_calibrates_then_the_menu_and_its_keys_page_start_1_1(bins):
    with player_home() as home:
        with launched(bins, home) as pane:
            pane.wait_text("Your step-time is ")
            check(pane.row_text(5).startswith("Press any key to open the menu."), f"row 5: {pane.row_text(5)!r}")
            check(home.listing("LEVELS") == BUILTIN_FILES, f"first start copies the levels: {home.listing('LEVELS')}")
            check("OPTIONS.DAT" in home.listing(), "setup wrote OPTIONS.DAT in the player's folder")
            pane.type(" ")
            pane.wait_text(MENU_TITLE)
            text = pane.text()
            for shown in MENU_ITEMS + ("1-1     yes", "1-2     not yet", "2-4     not yet", "Best time   Tries"):
                check(shown in text, f"the menu shows {shown!r}:\n{text}")
            pane.key("Enter")
            pane.wait_text("The keys of the game")
            text = pane.text()
            for shown in ("a / d", "8 4 6 2", "restart the level", "load the saved level", "quit the game",
                          "Press any key to start level 1-1"):
                check(shown in text, f"the keys page shows {shown!r}:\n{text}")
            pane.type(" ")
            pane.wait_for(lambda: shows_builtin_level(pane, "1-1"), "level 1-1 after the keys page")
            pane.type("x")
            pane.wait_text("You left the game on level 1-1")
            quit_the_menu(pane)
        # The player saves over the built-in 1-1 (as the editor does): the next
        # start plays the player's level and leaves both files as saved; the
        # keys page was seen, so Enter starts the game at once.
        for ext in ("map", "mst"):
            home.write(f"LEVELS/1-1.{ext}", fixture_bytes("glyphs", ext))
        with launched(bins, home) as pane:
            pane.wait_text(MENU_TITLE)
            pane.key("Enter")
            pane.wait_for(lambda: shows_glyphs_fixture(pane), "the player's own 1-1, without setup or keys page")
            leave_the_menu(pane)
        for ext in ("map", "mst"):
            check(home.read(f"LEVELS/1-1.{ext}") == fixture_bytes("glyphs", ext), f"the saved 1-1.{ext} is kept")


@test
def launcher_matches_the_players_names_in_any_letter_case(bins):
    with player_home() as home:
        home.write("options.dat", b"0\r\n")
        home.write("levels/1-1.MAP", fixture_bytes("glyphs", "map"))
        home.write("levels/1-1.MST", fixture_bytes("glyphs", "mst"))
        with launched(bins, home) as pane:
            start_first_game(pane)
            pane.wait_for(lambda: shows_glyphs_fixture(pane), "the player's 1-1 (no setup: options.dat is there)")
            leave_the_menu(pane)
        # Besides the menu's and the game's own files.
        listing = [n for n in home.listing() if n not in ("MENU.DAT", "RECORDS")]
        check(listing == ["levels", "options.dat"], f"no second folder or options file: {home.listing()}")
        expected = sorted(["1-1.MAP", "1-1.MST"] + [n for n in BUILTIN_FILES if not n.startswith("1-1.")])
        check(home.listing("levels") == expected, f"only the missing levels copied: {home.listing('levels')}")


def answer_reset(bins, home, answer, outcome):
    with launched(bins, home, "--reset-levels") as pane:
        pane.wait_text("[y/N]")
        pane.type(answer)
        pane.key("Enter")
        pane.wait_text(outcome)
        check(pane.wait_end() == 0, "exit code of --reset-levels")


@test
def launcher_edit_then_reset_levels_after_asking(bins):
    with player_home() as home:
        with launched(bins, home, "edit") as pane:
            editor_ready(pane)
            check(home.listing("LEVELS") == BUILTIN_FILES, f"edit prepares the folder: {home.listing('LEVELS')}")
            check(home.listing() == ["LEVELS"], "edit does not calibrate")
            quit_cleanly(pane)
        home.write("LEVELS/1-1.map", fixture_bytes("glyphs", "map"))
        home.write("LEVELS/2-1.MST", fixture_bytes("glyphs", "mst"))
        home.write("LEVELS/mine.map", fixture_bytes("glyphs", "map"))
        home.write("LEVELS/1-3.JNL", b"an unfinished save of 1-3\r\n")
        answer_reset(bins, home, "n", "Nothing changed.")
        check(home.read("LEVELS/1-1.map") == fixture_bytes("glyphs", "map"), "n keeps the player's 1-1")
        check("2-1.MST" in home.listing("LEVELS"), "n keeps the player's 2-1.MST")
        answer_reset(bins, home, "y", "The built-in levels are back.")
        check(home.listing("LEVELS") == sorted(BUILTIN_FILES + ["mine.map"]),
              f"y leaves one file per built-in name and the player's others, no unfinished save: {home.listing('LEVELS')}")
        for name in BUILTIN_FILES:
            check(home.read(f"LEVELS/{name}") == builtin_bytes(name), f"{name} is the built-in one again")


@test
def launcher_shows_the_game_in_black_on_a_light_window(bins):
    with player_home() as home:
        home.write("OPTIONS.DAT", b"0\r\n")
        with launched(bins, home) as pane:
            pane.tmux("set-option", "-g", "window-style", "fg=black,bg=white")
            start_first_game(pane)
            pane.wait_for(lambda: shows_builtin_level(pane, "1-1"), "level 1-1")
            s = pane.screen()
            # The level's rows and the status row: tmux does not report the
            # cleared cells at the end of a row (below the level, and the
            # bottom right cell, which the console never writes).
            height = int(builtin_bytes("1-1.map").split()[3])
            cells = [(c, r) for r in range(1, height + 1) for c in range(1, 81)] + [(c, 50) for c in range(1, 80)]
            window_coloured = [(c, r) for c, r in cells if s[r][c].bg is None]
            check(not window_coloured, f"cells left in the window's colours: {window_coloured[:10]}")
            walls = wall_cells(builtin_bytes("1-1.map"))
            check(all(s[r][c].bg == 0 for c, r in walls), "white walls on black")
            (c, r), = find_glyph(s, SMILE)
            beside = [(c + d, r) for d in (-1, 1) if s[r][c + d].ch == " "]
            check(beside, f"an empty cell beside the player's head: {s[r][c - 1]} {s[r][c + 1]}")
            check(all(s[y][x].bg == 0 for x, y in beside), f"empty cells beside the player are black: {beside}")
            leave_the_menu(pane)


@test
def launcher_watch_plays_a_solution_and_leaves_the_players_folder_alone(bins):
    with player_home() as home:
        home.write("OPTIONS.DAT", b"1\r\n")
        home.write("SAVE.DAT", b"7\r\n")
        scratch = os.path.join(home.path, "tmp")
        os.makedirs(scratch)
        env = dict(home.env(), TMPDIR=scratch)
        pane = Pane([bins["cellquest"], "watch", "1-1"], home.path, env=env)
        try:
            pane.wait_text("space pauses and resumes")
            pane.wait_for(lambda: status_row_drawn(pane) and hazards_shown(pane), "level 1-2's picture")
            quit_cleanly(pane)
        finally:
            pane.close()
        check(home.listing() == ["OPTIONS.DAT", "SAVE.DAT"], f"the player's folder is only read: {home.listing()}")
        check(home.read("SAVE.DAT") == b"7\r\n", "the player's SAVE.DAT is kept")
        check(os.listdir(scratch) == [], f"the temporary folder is removed: {os.listdir(scratch)}")


# ------------------------------------- pause and the keys beside the picture

PAUSE_NOTICE = "Paused: p resumes"
MEDIUM_SHADE = "\u2592"


def portal_glow(pane):
    return find_glyph(pane.screen(), LIGHT_SHADE) + find_glyph(pane.screen(), MEDIUM_SHADE)


@test
def p_stops_the_picture_until_p_and_is_a_character_in_a_typed_line(bins):
    # Level 2-1 with the gun: a portal's glow changes its shade every frame,
    # so a picture that stays the same is a game that stands still.
    with running(bins, "game", Workdir(options="4\r\n"), argv=["--level", "6"]) as (work, pane):
        game_ready(pane)
        pane.type("8")
        shots = [pane.text()]
        pane.wait_for(lambda: shots.append(pane.text()) or shots[-1] != shots[-2], "a flickering portal")
        pane.type("p")
        pane.wait_for(lambda: pane.row_text(50).startswith(PAUSE_NOTICE), "the pause notice over row 50")
        still = pane.text()
        for _ in range(10):
            time.sleep(0.1)
            check(pane.text() == still, "the picture changed while paused")
        pane.type("p")
        pane.wait_for(lambda: status_row_drawn(pane), "row 50 drawn again")
        pane.wait_for(lambda: pane.text() != pane.text(), "the portal to flicker again")
        # At the m prompt p is a letter of the name, and the game does not pause.
        pane.type("mp")
        pane.wait_for(lambda: pane.row_text(50)[0] == "p", "the typed p")
        check(PAUSE_NOTICE not in pane.text(), "a typed p paused the game")
        pane.key("BSpace")
        pane.type("LEVELS\\1-1")
        pane.key("Enter")
        pane.wait_for(lambda: status_row_drawn(pane) and not portal_glow(pane), "level 1-1 loaded by name")
        quit_cleanly(pane)


HINT_SHOWING = "Hint: the next 3 s of a way to the exit"
HINT_SHOWN = "Hint shown: you are back where you were, paused."


def picture_rows(pane):
    return [pane.row_text(r)[:80] for r in range(1, 51)]


@test
def h_plays_the_way_ahead_then_gives_the_picture_back_paused_until_p(bins):
    # Level 1-1 standing still at its start, in a pane with room below the picture.
    with running(bins, "game", Workdir(options="4\r\n"), width=100, height=56) as (work, pane):
        game_ready(pane)
        time.sleep(0.3)
        before = picture_rows(pane)
        pane.type("h")
        pane.wait_for(lambda: HINT_SHOWING in pane.text(), "the hint's notice below the picture")
        pane.wait_for(lambda: picture_rows(pane) != before, "the way played in the picture")
        pane.wait_for(lambda: HINT_SHOWN in pane.text() and PAUSE_NOTICE in pane.text(), "the game paused after it")
        check(picture_rows(pane) == before, "the picture after the hint is not the one before it")
        check(len(find_glyph(pane.screen(), SMILE)) == 1, "one player after the hint")
        pane.type("p")
        pane.wait_for(lambda: HINT_SHOWN not in pane.text() and PAUSE_NOTICE not in pane.text(), "the pause to end")
        pane.type("d")
        pane.wait_for(lambda: picture_rows(pane) != before, "the player to walk on")
        quit_cleanly(pane)


def captured(pane, width, height):
    return parse_capture(pane.tmux("capture-pane", "-p", "-e", "-N", "-t", "t"), rows=height, cols=width)


def picture_of(screen):
    return [[(screen[r][c].ch, screen[r][c].fg, screen[r][c].bg) for c in range(1, 81)] for r in range(1, 51)]


def text_at(screen, row, column, length):
    """The characters of `length` cells from (column, row); column 0 reads
    as a blank (the column before the window's first)."""
    return "".join(screen[row][c].ch if c >= 1 else " " for c in range(column, column + length))


def outside_text(screen, width, height):
    beside = "".join(screen[r][c].ch for r in range(1, 51) for c in range(81, width + 1))
    below = "\n".join("".join(screen[r][c].ch for c in range(1, width + 1)) for r in range(51, height + 1))
    return beside, below


@test
def a_100_x_52_pane_shows_the_keys_below_and_a_92_x_50_beside_the_same_picture_as_80_x_50(bins):
    pictures = {}
    for width, height in ((80, 50), (100, 52), (92, 50)):
        with running(bins, "game", Workdir(), width=width, height=height) as (work, pane):
            game_ready(pane)
            if width > 80:
                pane.wait_text("x quit")
            pictures[width] = picture_of(captured(pane, width, height))
            beside, below = outside_text(captured(pane, width, height), width, height)
            if width > 80:
                keys, elsewhere = (below, beside) if height > 50 else (beside, below)
                check(not elsewhere.strip(), f"text outside the room for the keys: {elsewhere.strip()!r}")
                check("a/d walk" in keys and "p pause" in keys and "x quit" in keys, f"the keys: {keys!r}")
                # Exactly where the room begins: the first row below, or one
                # blank column right of the picture.
                row, column = (51, 1) if height > 50 else (1, 82)
                check(text_at(captured(pane, width, height), row, column - 1, 9) == " a/d walk",
                      f"the keys' first item at ({column}, {row})")
                notice = PAUSE_NOTICE if height > 50 else "Paused"
                pane.type("p")
                pane.wait_text(notice)
                # The notice takes the room's first row, the keys the rows after.
                check(text_at(captured(pane, width, height), row, column, len(notice)) == notice,
                      f"the pause notice at ({column}, {row})")
                check(text_at(captured(pane, width, height), row + 1, column, 8) == "a/d walk",
                      f"the keys below the notice at ({column}, {row + 1})")
                check(picture_of(captured(pane, width, height)) == pictures[80], "the pause changed the picture")
                pane.type("p")
                pane.wait_for(lambda: notice not in pane.text(), "the notice to go")
                pane.wait_text("x quit")
            quit_cleanly(pane)
            if width > 80:
                check(not "".join(outside_text(captured(pane, width, height), width, height)).strip(),
                      "the keys are left outside the picture after the game")
    for width in (100, 92):
        differ = [(c + 1, r + 1) for r in range(50) for c in range(80) if pictures[80][r][c] != pictures[width][r][c]]
        check(not differ, f"cells of the picture differ in {width} columns: {differ[:10]}")


@test
def menu_lists_the_players_level_pairs_and_starts_one_by_name(bins):
    with player_home() as home:
        home.write("OPTIONS.DAT", b"0\r\n")
        home.write("MENU.DAT", b"1\r\n")
        for ext in ("map", "mst"):
            home.write(f"LEVELS/zmine.{ext}", fixture_bytes("glyphs", ext))
        home.write("LEVELS/broken.map", fixture_bytes("glyphs", "map"))
        with launched(bins, home) as pane:
            pane.wait_text(MENU_TITLE)
            pane.type("l")
            pane.wait_text("LEVELS\\zmine")
            broken = [line for line in pane.text().split("\n") if "LEVELS\\broken" in line]
            check(broken and "does not load" in broken[0] and "broken.MST" in broken[0], f"the broken pair: {broken}")
            # From the first entry round to the last: LEVELS\zmine, after the bonus
            # levels the launcher copies in beside the nine.
            pane.key("Up")
            pane.key("Enter")
            pane.wait_for(lambda: shows_glyphs_fixture(pane), "the player's level, loaded by name")
            pane.type("d")
            pane.wait_for(lambda: all(pane.screen()[50][c].fg == 15 for c in range(56, 80)),
                          "the game to take the player's keys")
            leave_the_menu(pane)


@test
def menu_lists_the_bonus_levels_after_the_nine_and_plays_and_watches_them_by_name(bins):
    with player_home() as home:
        home.write("OPTIONS.DAT", b"0\r\n")
        home.write("MENU.DAT", b"1\r\n")
        home.write("RECORDS/SUMMARY.TXT", b"cellquest-records 1\r\n1 0 1 625 LEVELS\\platehall\r\n")
        with launched(bins, home) as pane:
            pane.wait_text(MENU_TITLE)
            check("Your own levels in LEVELS: 0 " in pane.text(), f"the bonus levels are not the player's:\n{pane.text()}")
            pane.type("l")
            pane.wait_text("LEVELS\\lavalock")
            rows = pane.text().split("\n")
            at = {name: next((i for i, line in enumerate(rows) if name in line), -1)
                  for name in ("2-4", "LEVELS\\lavalock", "LEVELS\\stepdrop")}
            check(-1 < at["2-4"] < at["LEVELS\\lavalock"] < at["LEVELS\\stepdrop"], f"the order: {at}")
            check(any("LEVELS\\platehall" in line and "best 10.0 s, 1 try" in line for line in rows),
                  f"platehall's record:\n{pane.text()}")
            for _ in range(9):
                pane.key("Down")
            pane.key("Enter")  # lavalock, by name
            pane.wait_for(lambda: status_row_drawn(pane), "the bonus level's picture")
            pane.type("x")
            pane.wait_text("You left the game on level LEVELS\\lavalock")
            pane.type("w")
            pane.wait_text("a bonus level")
            pane.key("Up")  # the last: stepdrop's solution
            pane.key("Enter")
            pane.wait_text("space pauses and resumes")
            pane.wait_for(lambda: status_row_drawn(pane), "the bonus solution's picture")
            pane.type("x")
            pane.wait_text("Watching the solution of stepdrop ended.")
            quit_the_menu(pane)


@test
def launcher_watch_plays_the_players_recording_and_any_key_script(bins):
    with player_home() as home:
        home.write("OPTIONS.DAT", b"1\r\n")
        with open(os.path.join(ROOT, "levels", "solutions", "1-1.keys"), "rb") as f:
            home.write("RECORDS/1-1.keys", b"# level 1-1\r\n# frames 1\r\n" + f.read())
        with launched(bins, home, "watch", "1-1", "--mine") as pane:
            pane.wait_text("space pauses and resumes")
            pane.wait_for(lambda: status_row_drawn(pane) and hazards_shown(pane), "level 1-2's picture")
            quit_cleanly(pane)
        # A script loading the player's own level by name plays against the
        # player's levels.
        for ext in ("map", "mst"):
            home.write(f"LEVELS/mine.{ext}", fixture_bytes("glyphs", ext))
        script = os.path.join(home.path, "mine.keys")
        with open(script, "wb") as f:
            f.write(b"1 mLEVELS\\\\mine\\r\n")
        with launched(bins, home, "watch", script) as pane:
            pane.wait_for(lambda: shows_glyphs_fixture(pane), "the player's level played by the script")
            quit_cleanly(pane)
        with launched(bins, home, "watch", "2-1", "--mine") as pane:
            check(pane.wait_end() == 1, "exit code without a recording")
            check("no recording" in pane.recorded("stderr"), f"stderr: {pane.recorded('stderr')!r}")
        check(sorted(home.listing()) == ["LEVELS", "OPTIONS.DAT", "RECORDS"], f"the folder is only read: {home.listing()}")


@test
def menu_survives_a_game_ended_by_ctrl_c_and_leaves_the_window_cleared_after_its_own_signals(bins):
    for how, expected in (("ctrl-c", 130), ("sigterm", 128 + signal.SIGTERM)):
        work = Workdir()
        with running(bins, "front", work, argv=["--game", bins["game"]]) as (work, pane):
            pane.wait_text(MENU_TITLE)
            pane.type("n")
            pane.wait_text("The keys of the game")
            pane.type(" ")
            game_ready(pane)
            pane.key("C-c")  # the game's alone: it ends, the menu stays
            pane.wait_text("The game was stopped by Ctrl-C.")
            check(pane.recorded("finished") is None, "the menu ended with the game")
            if how == "ctrl-c":
                pane.key("C-c")
            else:
                os.kill(pane.pid(), signal.SIGTERM)
            code = pane.wait_end()
            check(code == expected, f"the menu after {how}: exit code {code}, expected {expected}")
            assert_restored(pane)
            check(pane.text().strip() == "", f"the window after {how}:\n{pane.text()}")
            check(pane.cursor_at() == (1, 50), f"the cursor after {how}: {pane.cursor_at()}")


def prepare_folder_once(bins, folder, **kw):
    """The launcher's --reset-levels answered no: it prepares the player's
    folder and changes nothing else. Returns the finished process."""
    env = dict(os.environ, CELLQUEST_DIR=folder, LC_ALL="C.UTF-8")
    return subprocess.Popen([bins["cellquest"], "--reset-levels"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **kw)


def check_builtin_levels_whole(levels):
    names = sorted(os.listdir(levels))
    check(names == BUILTIN_FILES, f"exactly the built-in files, no temporaries: {names}")
    for name in names:
        with open(os.path.join(levels, name), "rb") as f:
            check(f.read() == builtin_bytes(name), f"{name} is copied whole")


RACE_ROUNDS, RACE_LAUNCHERS = 10, 20


@test
def launcher_many_started_together_on_a_new_folder_all_succeed(bins):
    for round_number in range(1, RACE_ROUNDS + 1):
        root = tempfile.mkdtemp(prefix="launcher-race-")
        try:
            folder = os.path.join(root, "new", "cellquest")
            launchers = [prepare_folder_once(bins, folder) for _ in range(RACE_LAUNCHERS)]
            for launcher in launchers:
                err = launcher.communicate()[1]
                check(launcher.returncode == 0, f"round {round_number}: exit {launcher.returncode}: {err}")
            check_builtin_levels_whole(os.path.join(folder, "LEVELS"))
        finally:
            shutil.rmtree(root, ignore_errors=True)


# What the launcher says when the player's folder or its LEVELS is not a
# folder: (what is put in place, the words expected).
NOT_A_FOLDER = (
    (lambda f: open(f, "w").close(), "your folder {f} is a file, not a folder"),
    (lambda f: os.symlink(f + "-gone", f), "your folder {f} is a link to {f}-gone, which does not exist"),
    (lambda f: (os.mkdir(f), open(f + "/LEVELS", "w").close()), "the LEVELS folder {f}/LEVELS is a file"),
    (lambda f: (os.mkdir(f), os.symlink(f + "/gone", f + "/levels")),
     "the LEVELS folder {f}/levels is a link to {f}/gone, which does not exist"),
)


@test
def launcher_says_in_its_own_words_when_a_folder_is_not_one(bins):
    for make, words in NOT_A_FOLDER:
        root = tempfile.mkdtemp(prefix="launcher-folder-")
        try:
            folder = os.path.join(root, "cellquest")
            make(folder)
            launcher = prepare_folder_once(bins, folder)
            err = launcher.communicate()[1]
            check(launcher.returncode == 1, f"exit {launcher.returncode} for {words}")
            check(err.startswith(f"cellquest: {words.format(f=folder)}") and "mkdir" not in err,
                  f"expected {words!r}, got {err!r}")
        finally:
            shutil.rmtree(root, ignore_errors=True)


# A small disk of its own (a tmpfs, in a mount namespace that ends with the
# command) on which the built-in levels do not fit: four .map files do.
SMALL_DISK = "36k"


def on_a_small_disk(disk, script):
    """Runs the shell script with a small tmpfs mounted on the folder disk,
    as root or, where the system lets users, in a user namespace."""
    mount = f"mount -t tmpfs -o size={SMALL_DISK} tmpfs {shell_quote(disk)} && {script}"
    prefix = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        prefix.insert(1, "--map-root-user")
    return subprocess.run(prefix + ["sh", "-c", mount], capture_output=True, text=True)


@test
def launcher_on_a_full_disk_leaves_no_cut_level_and_says_so(bins):
    disk = tempfile.mkdtemp(prefix="launcher-disk-")
    try:
        folder = os.path.join(disk, "cellquest")
        env = f"CELLQUEST_DIR={shell_quote(folder)} LC_ALL=C.UTF-8"
        launch = f"{env} {shell_quote(bins['cellquest'])} --reset-levels </dev/null >/dev/null"
        # The first start fills the disk; the disk is grown and the next one
        # copies the rest. The listing and bytes are taken inside the namespace.
        listing = f"python3 -c 'import json, os, sys; d = sys.argv[1]; " \
                  f"print(json.dumps({{n: open(os.path.join(d, n), \"rb\").read().hex() for n in os.listdir(d)}}))' " \
                  f"{shell_quote(folder + '/LEVELS')}"
        script = (f"{launch}; echo \"exit $?\" >&2; {listing}; mount -o remount,size=1m {shell_quote(disk)} && "
                  f"{launch} && {listing}")
        run = on_a_small_disk(disk, script)
        check(run.returncode == 0, f"the namespace with a small disk: {run.returncode} {run.stderr}")
        first, second = (json.loads(line) for line in run.stdout.splitlines())
        check("exit 1\n" in run.stderr and "the disk of" in run.stderr and "is full" in run.stderr,
              f"the full disk is said: {run.stderr!r}")
        check(first and len(first) < len(BUILTIN_FILES), f"the small disk holds some levels: {sorted(first)}")
        for name, data in first.items():
            check(name in BUILTIN_FILES and bytes.fromhex(data) == builtin_bytes(name),
                  f"after the full disk, {name} is a whole built-in level (no cut file, no temporary)")
        check(sorted(second) == BUILTIN_FILES and all(bytes.fromhex(d) == builtin_bytes(n) for n, d in second.items()),
              f"the next start on a grown disk copies the rest: {sorted(second)}")
    finally:
        shutil.rmtree(disk, ignore_errors=True)


# ------------------------------------- a clean window after every ending

RUNTIME_ERROR = re.compile(r"Runtime error [0-9]+ at \$[0-9A-F]{8}$")


def assert_left_clean(pane, error_line=False):
    """The shell goes on on a clean window: every cell blank in the window's
    own colours and the cursor at the bottom left; after a run-time error
    only its line stands, just above."""
    assert_restored(pane)
    s = pane.screen()
    for r in range(1, 51):
        text = "".join(s[r][c].ch for c in range(1, 81)).rstrip()
        if error_line and r == 49:
            check(RUNTIME_ERROR.match(text), f"the run-time error's line on the cleared window: {text!r}\n{pane.text()}")
            continue
        coloured = [c for c in range(1, 81) if s[r][c].fg is not None or s[r][c].bg is not None]
        check(not text and not coloured, f"row {r} left after the end: {text!r} {coloured[:5]}\n{pane.text()}")
    check(pane.cursor_at() == (1, 50), f"the cursor after the end: {pane.cursor_at()}")


def level_9_on_its_exit(work):
    """Level 2-4 replaced by a level whose start is its exit: the game's
    last exit, the natural end, comes in the first frame."""
    for ext in ("map", "mst"):
        shutil.copy(os.path.join(ROOT, "tests", "fixtures", "game", f"exit.{ext}"),
                    os.path.join(work.path, "LEVELS", f"2-4.{ext}"))
    return work


def load_level_9_script(work):
    """A key script that loads the level SAVE.DAT names (9, on its exit)."""
    level_9_on_its_exit(work)
    with open(os.path.join(work.path, "SAVE.DAT"), "w", newline="") as f:
        f.write("9\r\n")
    path = os.path.join(work.path, "load9.keys")
    with open(path, "w") as f:
        f.write("1 ]\n")
    return path


def options_as_a_folder(work):
    os.mkdir(os.path.join(work.path, "OPTIONS.DAT"))
    return work


def watch_ready(pane):
    pane.wait_for(lambda: status_row_drawn(pane), "the watched game to draw")


def end_by(how):
    """What ends the program once it is ready: a key typed, Ctrl-C, or
    nothing (it ends by itself)."""
    def act(pane):
        if how == "ctrl-c":
            pane.key("C-c")
        elif how:
            pane.type(how)
    return act


# program, the working folder, argv (a function of the folder), ready, ending, exit code, error line
ENDINGS = [
    ("game", Workdir, lambda w: [], game_ready, "x", 0, False),
    ("game", lambda: level_9_on_its_exit(Workdir()), lambda w: ["--level", "9"], None, "", 0, False),
    ("game", lambda: Workdir(levels=False), lambda w: [], None, "", 3, True),
    ("game", Workdir, lambda w: [], game_ready, "ctrl-c", 130, False),
    ("editor", Workdir, lambda w: [], editor_ready, "x", 0, False),
    ("editor", Workdir, lambda w: [], editor_ready, "75xx", 0, False),
    ("editor", Workdir, lambda w: [], editor_ready, "ctrl-c", 130, False),
    ("setup", lambda: Workdir(options=None), lambda w: [], lambda p: p.wait_text("Your step-time is "), " ", 0,
     False),
    ("setup", lambda: options_as_a_folder(Workdir(options=None)), lambda w: [], None, "", None, True),
    ("setup", Workdir, lambda w: [], setup_ready, "ctrl-c", 130, False),
    ("watch", lambda: Workdir(options="4\r\n"), lambda w: [os.path.join(ROOT, "levels", "solutions", "1-1.keys")],
     watch_ready, "x", 0, False),
    ("watch", Workdir, lambda w: [load_level_9_script(w)], None, "", 0, False),
    ("watch", lambda: Workdir(levels=False), lambda w: [os.path.join(ROOT, "levels", "solutions", "1-1.keys")],
     None, "", 3, True),
    ("watch", lambda: Workdir(options="4\r\n"), lambda w: [os.path.join(ROOT, "levels", "solutions", "1-1.keys")],
     watch_ready, "ctrl-c", 130, False),
]


@test
def every_program_leaves_a_clean_window_at_every_ending(bins):
    for program, make_work, argv, ready, how, code, error_line in ENDINGS:
        work = make_work()
        with running(bins, program, work, argv=argv(work)) as (work, pane):
            if ready:
                ready(pane)
            end_by(how)(pane)
            ended = pane.wait_end()
            what = f"{program} {argv(work)} ended by {how or 'itself'}"
            check(ended == code if code is not None else ended != 0, f"{what}: exit code {ended}")
            try:
                assert_left_clean(pane, error_line)
            except AssertionError as failure:
                raise AssertionError(f"{what}: {failure}") from None


@test
def launcher_started_programs_leave_a_clean_window(bins):
    with player_home() as home:
        home.write("OPTIONS.DAT", b"4\r\n")
        with launched(bins, home, "edit") as pane:
            editor_ready(pane)
            pane.type("x")
            check(pane.wait_end() == 0, "cellquest edit, x")
            assert_left_clean(pane)
        with launched(bins, home, "watch", "1-1") as pane:
            watch_ready(pane)
            pane.type("x")
            check(pane.wait_end() == 0, "cellquest watch 1-1, x")
            assert_left_clean(pane)
        # A script played to the game's last exit: the natural end.
        for ext in ("map", "mst"):
            with open(os.path.join(ROOT, "tests", "fixtures", "game", f"exit.{ext}"), "rb") as f:
                home.write(f"LEVELS/2-4.{ext}", f.read())
        script = os.path.join(home.path, "last.keys")
        with open(script, "w") as f:
            f.write("# level 2-4\n1 ]\n")
        with launched(bins, home, "watch", script) as pane:
            check(pane.wait_end() == 0, f"cellquest watch last.keys: {pane.recorded('stderr')}")
            assert_left_clean(pane)


@test
def the_editors_help_and_answers_stand_below_its_picture_in_a_taller_window(bins):
    with running(bins, "editor", Workdir(), width=110, height=56) as (work, pane):
        editor_ready(pane)

        def below(row):
            return text_at(captured(pane, 110, 56), row, 1, 109).rstrip()

        pane.wait_for(lambda: below(51).startswith("Brush 0 (empty)  Next button 1  Next door 1"),
                      "the counters named below the picture")
        keys = " ".join(below(r) for r in range(51, 57))
        check("q save" in keys and "x quit" in keys and "Rows 41-44" in keys, f"the keys below: {keys!r}")
        pane.type("s")
        pane.wait_for(lambda: below(51).startswith("Size: width and height"), "the prompt named")
        pane.type("100 60")
        pane.key("Enter")
        pane.wait_for(lambda: below(51) == "Size 100 x 60 is beyond 80 x 40 (or below 1): the level is 80 x 40.",
                      "the size said")
        check(below(52).startswith("Brush 0 (empty)"), f"the counters after the notice: {below(52)!r}")
        picture = picture_of(captured(pane, 110, 56))
        pane.type("x")
        pane.wait_for(lambda: below(51) == "Not saved: x again leaves", "the question")
        check(picture_of(captured(pane, 110, 56)) == picture, "the question changed the picture")
        quit_cleanly(pane)
        check(not "".join(outside_text(captured(pane, 110, 56), 110, 56)).strip(), "text left below the picture")


def as_seen(picture):
    """A picture's cells as they look on a black window: a blank shows only its background."""
    return [[(ch, None, bg or 0) if ch == " " else (ch, fg, bg or 0) for ch, fg, bg in row] for row in picture]


@test
def the_games_notices_stand_below_its_picture_in_a_taller_window(bins):
    with running(bins, "game", Workdir(options="4\r\n"), width=100, height=56) as (work, pane):
        game_ready(pane)

        def below(row):
            return text_at(captured(pane, 100, 56), row, 1, 99).rstrip()

        pane.wait_for(lambda: below(51).startswith("a/d walk"), "the keys below the picture")
        picture = picture_of(captured(pane, 100, 56))
        pane.type("m")
        pane.wait_for(lambda: below(51).startswith("Load a level: type its name with its folder, as LEVELS\\1-3"),
                      "the m prompt named")
        check(picture_of(captured(pane, 100, 56)) == picture, "the prompt's name changed the picture")
        pane.type("1-5")
        pane.key("Enter")
        pane.wait_for(lambda: below(51) == "No level 1-5 here: type LEVELS\\1-5 for the game's level.",
                      "the folder form suggested")
        check(pane.row_text(50).startswith("Cannot load level: 1-5.MAP"), f"row 50: {pane.row_text(50)!r}")
        check(below(52).startswith("a/d walk"), f"the keys after the notice: {below(52)!r}")
        pane.type(" ")
        # The whole picture is sent again after the prompt: a blank then
        # comes with the colours the first frame left as the window's own.
        pane.wait_for(lambda: as_seen(picture_of(captured(pane, 100, 56))) == as_seen(picture),
                      "the picture back after the key")
        pane.type("[")
        pane.wait_for(lambda: below(51) == "Saved: ] loads 1-1.", "the save said")
        check(as_seen(picture_of(captured(pane, 100, 56))) == as_seen(picture), "the save's notice changed the picture")
        check(work.file("SAVE.DAT") == b"1\r\n", "SAVE.DAT")
        pane.wait_for(lambda: below(51).startswith("a/d walk"), "the notice to go by itself")
        quit_cleanly(pane)
        check(not "".join(outside_text(captured(pane, 100, 56), 100, 56)).strip(), "text left below the picture")
