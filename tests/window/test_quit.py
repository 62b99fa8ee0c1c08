#!/usr/bin/env python3
"""Ending the game as a desktop player does: the window's close button, the
window killed, the quit signals (also at the moment the window first
shows), and ESC during a topped-out game's end sequence. Every way ends the
process with status 0, quickly, on every screen.

The close button is the WM_DELETE_WINDOW message that a window manager sends
when the player clicks it; here it is sent straight to the game's window. The
managed-window cases run the game with --window under openbox.
"""

import ctypes
import os
import shutil
import signal
import sys
import tempfile
import time

from harness import Display, Game, GameTestCase, main, run_tool, send_close, xlib_connection
from window.test_screens import GAME_OVER, curtain_rows, piece_cells, play_shown, screen_black

CLOSE_LIMIT = 1.0   # s from the close button, a kill or a signal to the process's end
# s from ESC in an end sequence to the process's end: the game takes about
# 0.1 s; the bound leaves room for a loaded machine (the figures are printed).
ESC_LIMIT = 1.0
TITLE_READY = 4.5   # s until the title looks at Enter: start-up and the title tune's 3 s
TOP_ZONE = range(4)
STARTS_SIGNALLED = 20
PICTURE_LATE = 2.5  # s after the game-over picture was first seen: its 4 s are mostly past
WINDOW_TIMEOUT = 20  # s from the start to the game's first window


def top_windows(x11, dpy):
    """The top-level windows of the display, mapped or not."""
    window = ctypes.c_ulong
    x11.XQueryTree.argtypes = [ctypes.c_void_p, window, ctypes.POINTER(window), ctypes.POINTER(window),
                               ctypes.POINTER(ctypes.POINTER(window)), ctypes.POINTER(ctypes.c_uint)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    root, parent, children, count = window(), window(), ctypes.POINTER(window)(), ctypes.c_uint()
    if not x11.XQueryTree(dpy, x11.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
        return []
    found = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    return found


def game_over_picture(shot):
    return not screen_black(shot, GAME_OVER) and screen_black(shot, (0, 0, 1024, 300))


class Quitting(GameTestCase):

    def windowed(self):
        """A display with a window manager, and the game's options for a
        managed window."""
        # Room for the window and its frame.
        display = Display(size=(1280, 1024), window_manager=True).start()
        self.addCleanup(display.stop)
        return display, ("--window",)

    def managed_window(self, game):
        """The game's managed window, and where it lies on the screen."""
        wid = game.managed_window(timeout=20)
        info = run_tool(["xwininfo", "-id", wid], env=game.display.env).stdout.decode()
        game.origin = tuple(int(line.split(":")[1]) for line in info.splitlines()
                            if "Absolute upper-left" in line)
        return wid

    @staticmethod
    def menu_shown(game, shot):
        x, y = getattr(game, "origin", (0, 0))
        return shot.has_color((420 + x, 200 + y, 200, 16), (255, 255, 0))

    def to_menu(self, game):
        time.sleep(TITLE_READY)
        deadline = time.monotonic() + 20
        while not self.menu_shown(game, game.screenshot()):
            self.assertLess(time.monotonic(), deadline, "no risk-level menu")
            game.hold("Return", 250)
            time.sleep(0.3)

    def to_play(self, game):
        self.to_menu(game)
        game.hold("1", 150)
        if hasattr(game, "origin"):
            game.wait_for(lambda s: not self.menu_shown(game, s), 10, "the menu to go")
            time.sleep(1.0)  # the curtain
        else:
            game.wait_for(play_shown, 10, "the play screen")

    def ends_within(self, game, limit, what, act):
        """act() at once, then the game must end with status 0 within limit."""
        started = time.monotonic()
        act()
        status = game.wait_exit(10)
        took = time.monotonic() - started
        sys.stderr.write("%s: status %s after %.0f ms\n" % (what, status, took * 1000))
        self.assertEqual(status, 0, what)
        self.assertLess(took, limit, what)
        return took

    def go_to(self, game, where):
        """From the start to the title, the menu, play or a paused game."""
        if where == "title":
            time.sleep(TITLE_READY)
        elif where == "menu":
            self.to_menu(game)
        else:
            self.to_play(game)
            if where == "pause":
                game.hold("p", 150)
                time.sleep(0.5)

    def test_close_button_quits_on_every_screen(self):
        for where in ("title", "menu", "play", "pause"):
            with self.subTest(where=where):
                display, args = self.windowed()
                game = self.start_game(display=display, args=args, window=False, name="close-" + where)
                wid = self.managed_window(game)
                self.go_to(game, where)
                self.ends_within(game, CLOSE_LIMIT, "close button on the " + where,
                                 lambda: send_close(display, wid))

    def test_killed_window_ends_the_game_in_both_modes(self):
        for mode in ("window", "fullscreen"):
            with self.subTest(mode=mode):
                if mode == "window":
                    display, args = self.windowed()
                    game = self.start_game(display=display, args=args, window=False, name="kill-" + mode)
                    wid = self.managed_window(game)
                else:
                    game = self.start_game(args=("--fullscreen",), name="kill-" + mode)
                    wid = game.wid
                self.to_play(game)
                self.ends_within(game, CLOSE_LIMIT, "window killed (%s)" % mode,
                                 lambda: game.xdotool("windowkill", wid))

    def test_quit_signals_end_the_game_on_every_screen(self):
        cases = [("title", signal.SIGTERM), ("menu", signal.SIGINT), ("play", signal.SIGHUP),
                 ("pause", signal.SIGTERM)]
        for where, sig in cases:
            with self.subTest(where=where, signal=sig.name):
                game = self.start_game(name="signal-" + where)
                self.go_to(game, where)
                self.ends_within(game, CLOSE_LIMIT, "%s on the %s" % (sig.name, where),
                                 lambda: game.proc.send_signal(sig))
                self.assertNotIn("Shutting down Allegro", game.stderr())

    def test_sigterm_as_the_window_appears_ends_the_game_with_status_0(self):
        # The library's window is made as it starts and installs quit
        # handlers of its own, which abort; the signal is sent the moment a
        # new window shows on the display, or a few ms after it, 20 times.
        display = Display().start()
        self.addCleanup(display.stop)
        for start in range(STARTS_SIGNALLED):
            with self.subTest(start=start):
                game = Game(display=display, name="sigterm-%d" % start)
                self.addCleanup(game.stop)
                with xlib_connection(display.name) as (x11, dpy):
                    before = set(top_windows(x11, dpy))
                    game.start()
                    deadline = time.monotonic() + WINDOW_TIMEOUT
                    while not set(top_windows(x11, dpy)) - before:
                        self.assertTrue(game.alive(), "the game ended before its window came: " + game.stderr())
                        self.assertLess(time.monotonic(), deadline, "no window")
                        time.sleep(0.001)
                time.sleep((start % 5) * 0.005)
                game.proc.send_signal(signal.SIGTERM)
                self.assertEqual(game.wait_exit(10), 0, game.stderr())
                self.assertNotIn("Shutting down Allegro", game.stderr())
                game.stop()

    # ---- ESC in a topped-out game's end sequence

    def top_out(self, game):
        """Drop every piece straight down until the screen freezes with the
        stack in the top rows: the game-over sequence has begun (its bangs)."""
        self.to_play(game)
        game.press("Down")
        try:
            deadline = time.monotonic() + 40
            last = None
            while True:
                shot = game.screenshot()
                key = shot.crop_key((250, 100, 312, 624), 3)
                if key == last and any(r in TOP_ZONE for _, r in piece_cells(shot, TOP_ZONE)):
                    return
                last = key
                self.assertLess(time.monotonic(), deadline, "the stack never reached the top")
                time.sleep(0.12)
        finally:
            game.release("Down")

    def test_title_tune_starts_under_the_game_over_picture(self):
        work = tempfile.mkdtemp(prefix="kubiral-tune-")
        self.addCleanup(shutil.rmtree, work, True)
        game = self.start_game(sound=os.path.join(work, "sound.wav"), name="title-tune")
        self.top_out(game)
        game.wait_for(game_over_picture, 8, "the game-over picture", interval=0.02)
        shown = time.monotonic()
        time.sleep(3.5)
        self.assertTrue(game_over_picture(game.screenshot()), "the picture stays up its 4 s")
        # The music is silent from the top-out (its player waits for the
        # timer thread, busy with the sequence) until the title tune starts
        # under the picture.
        tune = game.capture.rms(shown + 1.0, shown + 3.5)
        sys.stderr.write("under the game-over picture: RMS %.0f\n" % tune)
        self.assertGreater(tune, 200, "no title tune under the picture")

    def late_in_the_picture(self, game):
        """Into the picture's last 1.5 s, confirmed on the screen just before
        the key: on a busy machine the picture may be seen late."""
        game.wait_for(game_over_picture, 8, "the picture", interval=0.02)
        seen = time.monotonic()
        game.wait_until(lambda: time.monotonic() > seen + PICTURE_LATE, 5, "late in the picture")
        self.assertTrue(game_over_picture(game.screenshot()), "the picture is still up")

    def test_escape_ends_the_game_at_once_during_the_game_over_sequence(self):
        moments = [
            ("the bangs", lambda game: None),
            ("the silence", lambda game: time.sleep(0.9)),
            ("the curtain", lambda game: game.wait_for(curtain_rows, 5, "the curtain", interval=0.003)),
            ("the picture's first second", lambda game: game.wait_for(game_over_picture, 8, "the picture")),
            ("the picture's last second", self.late_in_the_picture),
        ]
        timings = []
        for what, wait in moments:
            with self.subTest(moment=what):
                game = self.start_game(name="escape-" + what.split()[-1])
                self.top_out(game)
                wait(game)
                timings.append(self.ends_within(game, ESC_LIMIT, "ESC during " + what,
                                                lambda: game.press("Escape")))
        sys.stderr.write("ESC in the game-over sequence: %s ms\n" % [round(t * 1000) for t in timings])


if __name__ == "__main__":
    main()
