#!/usr/bin/env python3
"""The test gamepad (harness/pad.py) as the game's joystick driver meets it;
the window tests that play with a pad rely on all of this.

- The driver's questions: the joystick API's version, 8 axes, 11 buttons;
  any other ioctl is refused.
- An open reads the whole state first (each button, then each axis, marked
  as such), then only what happens after it; an empty queue answers EAGAIN
  at once, and select() says readable, as the driver asks before reading.
- Unplugged: open finds nothing and a handle still open reads ENODEV, also
  after the pad is plugged in again.
- Stopped by stdin's end, SIGTERM or SIGKILL, no mount is left behind.
"""

import contextlib
import errno
import fcntl
import os
import select
import signal
import struct
import unittest

from harness import main
from harness.pad import A, AXES, B, BUTTONS, DPAD_X, LEFT_Y, START, TestPad, pad_folder
from harness.pad import _mounted

# <linux/joystick.h>
JSIOCGVERSION = 0x80046a01
JSIOCGAXES = 0x80016a11
JSIOCGBUTTONS = 0x80016a12
JSIOCGNAME_128 = 0x80806a13
JS_EVENT_BUTTON, JS_EVENT_AXIS, JS_EVENT_INIT = 0x01, 0x02, 0x80
EVENT = struct.Struct("=IhBB")  # time (ms), value, type, number


def close_quietly(fd):
    # Closed all the same; once the pad has gone, close() reports ENOTCONN.
    with contextlib.suppress(OSError):
        os.close(fd)


class PadCase(unittest.TestCase):

    def setUp(self):
        self.folder = pad_folder(self, "kubiral-pad-test-")

    def start_pad(self, plugged=True):
        pad = TestPad(self.folder, plugged=plugged)
        self.addCleanup(pad.stop)
        return pad

    def open(self, pad):
        fd = os.open(pad.device, os.O_RDONLY | os.O_NONBLOCK)  # as the driver opens it
        self.addCleanup(close_quietly, fd)
        return fd

    def read_events(self, fd, size=64 * EVENT.size):
        """What one read returns: (type, number, value, time) each."""
        data = os.read(fd, size)
        self.assertEqual(len(data) % EVENT.size, 0, "a torn event")
        return [(t, n, v, ms) for ms, v, t, n in EVENT.iter_unpack(data)]

    def assert_errno(self, code, call, *args):
        with self.assertRaises(OSError) as raised:
            call(*args)
        self.assertEqual(raised.exception.errno, code, "%s, not %s" % (
            errno.errorcode.get(raised.exception.errno), errno.errorcode[code]))

    def ioctl(self, fd, request, size):
        buf = bytearray(size)
        self.assertEqual(fcntl.ioctl(fd, request, buf, True), 0)
        return int.from_bytes(buf, "little")


class Device(PadCase):

    def test_the_driver_s_questions_are_answered(self):
        fd = self.open(self.start_pad())
        self.assertEqual(self.ioctl(fd, JSIOCGVERSION, 4), 0x020100)
        self.assertEqual(self.ioctl(fd, JSIOCGAXES, 1), AXES)
        self.assertEqual(self.ioctl(fd, JSIOCGBUTTONS, 1), BUTTONS)
        self.assert_errno(errno.ENOTTY, fcntl.ioctl, fd, JSIOCGNAME_128, bytearray(128), True)

    def test_an_open_reads_the_whole_state_first(self):
        pad = self.start_pad()
        # With no handle open these only change the state.
        pad.button(B, True)
        pad.axis(DPAD_X, -32767)
        fd = self.open(pad)
        events = self.read_events(fd)
        expected = ([(JS_EVENT_BUTTON | JS_EVENT_INIT, n, int(n == B)) for n in range(BUTTONS)]
                    + [(JS_EVENT_AXIS | JS_EVENT_INIT, n, -32767 if n == DPAD_X else 0) for n in range(AXES)])
        self.assertEqual([e[:3] for e in events], expected)
        self.assert_errno(errno.EAGAIN, os.read, fd, 64 * EVENT.size)
        # A second open starts again from the state; a short read takes whole events only.
        fd = self.open(pad)
        self.assertEqual(len(self.read_events(fd, 2 * EVENT.size + 4)), 2)
        self.assert_errno(errno.EINVAL, os.read, fd, EVENT.size - 1)

    def test_what_happens_after_the_open_is_read_once_in_order(self):
        pad = self.start_pad()
        fd = self.open(pad)
        init = self.read_events(fd)
        pad.button(START, True)
        # The driver reads only when a zero-timeout select() says so.
        self.assertEqual(select.select([fd], [], [], 0)[0], [fd])
        pad.axis(LEFT_Y, -32767)
        pad.tap(A, hold=0.02)
        events = self.read_events(fd)
        self.assertEqual([e[:3] for e in events], [(JS_EVENT_BUTTON, START, 1), (JS_EVENT_AXIS, LEFT_Y, -32767),
                                                   (JS_EVENT_BUTTON, A, 1), (JS_EVENT_BUTTON, A, 0)])
        times = [e[3] for e in init + events]
        self.assertEqual(times, sorted(times), "event times go back")
        self.assertGreaterEqual(events[-1][3] - events[-2][3], 20, "the tap's hold")
        self.assert_errno(errno.EAGAIN, os.read, fd, 64 * EVENT.size)
        # FUSE says readable when nothing is queued; the read then answers EAGAIN.
        self.assertEqual(select.select([fd], [], [], 0)[0], [fd])


class Plugging(PadCase):

    def test_unplugged_it_is_gone_and_open_handles_read_enodev(self):
        pad = self.start_pad()
        fd = self.open(pad)
        pad.unplug()
        self.assert_errno(errno.ENODEV, os.read, fd, 64 * EVENT.size)
        self.assert_errno(errno.ENOENT, os.open, pad.device, os.O_RDONLY | os.O_NONBLOCK)
        self.assertEqual(os.listdir(os.path.dirname(pad.device)), [])
        pad.plug()
        self.assertEqual(len(self.read_events(self.open(pad))), BUTTONS + AXES)
        self.assert_errno(errno.ENODEV, os.read, fd, 64 * EVENT.size)

    def test_a_pad_started_unplugged_comes_when_plugged(self):
        pad = self.start_pad(plugged=False)
        self.assert_errno(errno.ENOENT, os.open, pad.device, os.O_RDONLY | os.O_NONBLOCK)
        pad.plug()
        self.assertEqual(len(self.read_events(self.open(pad))), BUTTONS + AXES)


class Stopping(PadCase):

    def test_no_mount_is_left_behind_even_with_the_device_open(self):
        for how in ("stdin", "SIGTERM", "SIGKILL"):
            with self.subTest(how=how):
                pad = self.start_pad()
                fd = self.open(pad)
                self.assertTrue(_mounted(pad.mountpoint))
                if how != "stdin":
                    os.kill(pad.pid, getattr(signal, how))
                status = pad.stop()
                self.assertFalse(_mounted(pad.mountpoint))
                if how == "SIGKILL":
                    self.assertTrue(pad.left_mount, "a killed pad's dead mount is the harness's to remove")
                else:
                    self.assertEqual(status, 0)
                    self.assertFalse(pad.left_mount, "the pad did not unmount itself")
                with self.assertRaises(OSError):
                    os.read(fd, 64 * EVENT.size)

if __name__ == "__main__":
    main()
