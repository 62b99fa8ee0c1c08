"""What the game plays, captured at the pace of a sound card through ALSA."""

import contextlib
import fcntl
import os
import struct
import threading
import time

from .common import STOP_GRACE


CAPTURE_RATE = 44100  # the captured stream: 44.1 kHz, stereo, signed 16-bit
CAPTURE_CHANNELS = 2
CAPTURE_FRAME = 4  # bytes per frame
CAPTURE_PIPE = 8192  # bytes the game may run ahead of the reader (46 ms)
F_SETPIPE_SZ = 1031


class SoundCapture:
    """What the game plays, taken the way a sound card takes it.

    ALSA's default device converts the game's output to CAPTURE_RATE stereo
    S16_LE and writes it into a FIFO. ALSA's file and null devices do not pace
    playback, so a reader thread takes the stream at exactly its byte rate;
    the FIFO holds CAPTURE_PIPE bytes, so the game's mixer runs at most that
    far ahead, like a card's buffer. Each block read is logged with its
    time.monotonic(), so stream positions map to wall-clock time. When the
    game falls behind (an underrun), the clock waits for it, as a card would
    play silence. stop() writes the stream to `path` (.wav with a header,
    anything else raw).
        .frames()                  frames taken so far
        .time_at(frame), .frame_at(t)  stream position <-> monotonic time
        .levels(start, end, window_ms) RMS (0..32768) per window of stream time
        .rms(t0, t1)               RMS over a span of wall-clock time
    """

    def __init__(self, dirpath, path):
        self.path = path
        self.fifo = os.path.join(dirpath, "sound.fifo")
        self.data = bytearray()
        self.log = []  # (frame, monotonic time) of each block read
        self.underruns = 0
        self._stop = threading.Event()
        self._thread = None
        self._fd = None

    def alsa_config(self):
        return ('pcm.!default {\n  type plug\n  slave {\n    pcm "kubiral_capture"\n'
                '    format S16_LE\n    rate %d\n    channels %d\n  }\n}\n'
                'pcm.kubiral_capture {\n  type file\n  slave.pcm "null"\n'
                '  file "%s"\n  format "raw"\n}\n' % (CAPTURE_RATE, CAPTURE_CHANNELS, self.fifo))

    def start(self):
        os.mkfifo(self.fifo)
        # Opened without waiting for a writer, so the game never blocks on it.
        self._fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        with contextlib.suppress(OSError):
            fcntl.fcntl(self._fd, F_SETPIPE_SZ, CAPTURE_PIPE)
        self._thread = threading.Thread(target=self._run, name="sound-capture", daemon=True)
        self._thread.start()
        return self

    def _take(self, limit):
        try:
            block = os.read(self._fd, limit)
        except BlockingIOError:
            return b""
        return block

    def _run(self):
        byterate = CAPTURE_RATE * CAPTURE_FRAME
        start = None  # monotonic time of stream position 0
        while not self._stop.is_set():
            now = time.monotonic()
            if start is None:
                block = self._take(CAPTURE_FRAME * 256)
                if block:
                    start = now - len(self.data) / byterate
                    self._keep(block, now)
                else:
                    time.sleep(0.002)
                continue
            due = int((now - start) * byterate) - len(self.data)
            due -= due % CAPTURE_FRAME
            if due > 0:
                block = self._take(due)
                self._keep(block, now)
                if len(block) < due:
                    # Underrun: the stream resumes where it stopped.
                    self.underruns += 1
                    start = now - len(self.data) / byterate
            time.sleep(0.002)

    def _keep(self, block, now):
        if block:
            self.log.append((len(self.data) // CAPTURE_FRAME, now))
            self.data += block

    def stop(self):
        if self._thread is not None:
            self._stop.set()
            self._thread.join(timeout=STOP_GRACE)
            self._thread = None
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
            self._write()

    def _write(self):
        body = bytes(self.data[:len(self.data) - len(self.data) % CAPTURE_FRAME])
        with open(self.path, "wb") as f:
            if self.path.endswith(".wav"):
                f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE")
                f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, CAPTURE_CHANNELS, CAPTURE_RATE,
                                              CAPTURE_RATE * CAPTURE_FRAME, CAPTURE_FRAME, 16))
                f.write(b"data" + struct.pack("<I", len(body)))
            f.write(body)

    # stream time and wall-clock time ---------------------------------------
    def frames(self):
        return len(self.data) // CAPTURE_FRAME

    def time_at(self, frame):
        """When the frame left the FIFO (monotonic seconds), or None before the stream."""
        log = list(self.log)
        best = None
        for pos, t in log:
            if pos > frame:
                break
            best = (pos, t)
        if best is None:
            return None
        return best[1] + (frame - best[0]) / CAPTURE_RATE

    def frame_at(self, when):
        """The stream position taken at monotonic time `when` (clamped)."""
        log = list(self.log)
        best = None
        for pos, t in log:
            if t > when:
                break
            best = (pos, t)
        if best is None:
            return 0
        return min(self.frames(), best[0] + int((when - best[1]) * CAPTURE_RATE))

    # levels ---------------------------------------------------------------
    def _rms_frames(self, start, end):
        start, end = max(0, start), min(self.frames(), end)
        if end <= start:
            return 0.0
        count = (end - start) * CAPTURE_CHANNELS
        values = struct.unpack_from("<%dh" % count, self.data, start * CAPTURE_FRAME)
        return (sum(v * v for v in values) / count) ** 0.5

    def levels(self, start, end, window_ms=10):
        """RMS per window of window_ms from frame start to frame end."""
        step = max(1, CAPTURE_RATE * window_ms // 1000)
        return [self._rms_frames(f, f + step) for f in range(start, end, step)]

    def rms(self, t0, t1):
        return self._rms_frames(self.frame_at(t0), self.frame_at(t1))

    def first_above(self, t0, t1, level, window_ms=5):
        """Monotonic time of the first window in [t0, t1] louder than level, or None."""
        step = CAPTURE_RATE * window_ms // 1000
        start = self.frame_at(t0)
        for i, rms in enumerate(self.levels(start, self.frame_at(t1), window_ms)):
            if rms > level:
                return self.time_at(start + i * step)
        return None


def alsa_env(dirpath, sound, capture=None):
    """Environment entries that point ALSA's default device at nothing or a capture."""
    if sound is None:
        return {}
    conf = os.path.join(dirpath, "asound.conf")
    if sound == "null":
        body = 'pcm.!default { type null }\n'
    else:
        body = capture.alsa_config()
    with open(conf, "w") as f:
        f.write(body)
    base = "/usr/share/alsa/alsa.conf"
    return {"ALSA_CONFIG_PATH": base + ":" + conf if os.path.exists(base) else conf}
