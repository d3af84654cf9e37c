#!/usr/bin/env python3
"""tools/replay with inkprobe, as a job of an interactive shell in a
pseudo-terminal of its own (tests/e2e/foreground_job.py stands in for the
shell), with TMPDIR a fresh folder: how the replay ends.

Every scenario ends with: the job's exit status as the shell sees it, no
process left in the terminal's session, nothing left in TMPDIR (the
replay's folder and umockdev's), and `stty -a` as before the run.

  unread-device  a second tablet that inkprobe does not trace, with more
                 of its events (52 KB) than the node holds: the replay
                 ends within a second of inkprobe's end
  int, term, hup the signal sent to the replay (umockdev-run blocked on
                 the unread tablet): the replay, inkprobe and all end, as
                 killed by that signal
  ctrl-z         Ctrl+Z stops the whole job (replay, umockdev-run, the
                 command side, inkprobe) with the terminal's modes put
                 back; `fg` continues it, and the stroke played after it
                 is traced; Escape ends the session
  record-fd      --record /dev/fd/N, a pipe this test opened: the
                 recording comes through it, the stroke's events
  clock-back     a recording whose clock is set back twice: one line on
                 standard error names the file, the line of the first
                 and how often; the stroke is traced all the same
  reading-signals  Ctrl+C, SIGTERM and SIGHUP while a long recording is
                 read (its progress on one updating line): the replay
                 ends by the signal with one line, no traceback
  umockdev-hangs an umockdev-run that hangs before it starts the command
                 (hanging-umockdev/, a test double), and SIGTERM: the
                 replay ends with one line, umockdev-run and its folder
                 with it

usage: replay_session_test.py --inkprobe BUILD/inkprobe [--replay SCRIPT] SCENARIO
       replay_session_test.py --list
"""

import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402
# INTUOS4 as the node hands it out is more than the node holds (about 20 KB).
from tree_files import FIXTURES, INTUOS4, PEN, ROOT, STYLUS_MOVE  # noqa: E402

STROKE = os.path.join(FIXTURES, "events", "pen-stroke.evemu")
FOREGROUND_JOB = os.path.join(HERE, "foreground_job.py")
LEAD = 1.5
ESCAPE = b"\x1b"


def stat_fields(pid):
    """The fields of /proc/PID/stat after the name, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def names(pids):
    shown = []
    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                shown.append("%d %s" % (pid, f.read().replace(b"\0", b" ").decode(errors="replace")[:120]))
        except OSError:
            shown.append("%d (gone)" % pid)
    return shown


def events(text):
    """(type, code, value) of evemu E: lines."""
    found = []
    for line in text.split("\n"):
        if line.startswith("E: "):
            _, ev_type, code, value = line[3:].split("#")[0].split()
            found.append((int(ev_type, 16), int(code, 16), int(value)))
    return found


class Job:
    """The replay, as the foreground job of foreground_job.py, which leads
    a session on a pseudo-terminal of its own."""

    def __init__(self, ctx, arguments, pass_fds=(), separate_stderr=False, path=None):
        self.ctx = ctx
        self.tmp = tempfile.mkdtemp(prefix="inkprobe-session-")
        self.master, slave = run_case.make_terminal()
        self.terminal = os.ttyname(slave)
        self.stty_before = run_case.stty(self.terminal)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY" and not k.startswith("UMOCKDEV")}
        env.update(LC_ALL="C.UTF-8", TMPDIR=self.tmp)
        if path:
            env["PATH"] = path + os.pathsep + env.get("PATH", "")
        command = [sys.executable, FOREGROUND_JOB, sys.executable, ctx.replay] + arguments

        def lead_a_session():
            os.setsid()
            fd = os.open(self.terminal, os.O_RDWR)
            fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
            os.close(fd)

        self.start = time.monotonic()
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave,
                                        stderr=subprocess.PIPE if separate_stderr else slave, env=env,
                                        pass_fds=pass_fds, preexec_fn=lead_a_session)
        os.close(slave)
        self.session = self.process.pid
        self.output = bytearray()
        self.seen = 0  # where the next wait_for looks from
        self.stderr = b""

    def pump(self, seconds):
        """Reads the terminal for up to `seconds`."""
        end = time.monotonic() + seconds
        while True:
            ready, _, _ = select.select([self.master], [], [], max(0, min(0.01, end - time.monotonic())))
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                self.output += data
            if time.monotonic() >= end:
                return

    def wait_for(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            found = self.output.find(text.encode(), self.seen)
            if found >= 0:
                self.seen = found + len(text)
                return
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("no %r in the terminal; it shows:\n%s" % (text, self.shown()))
            self.pump(0.05)

    def shown(self):
        return self.output.decode(errors="replace")[-3000:]

    def in_session(self):
        found = []
        for entry in os.listdir("/proc"):
            fields = stat_fields(int(entry)) if entry.isdigit() else None
            if fields is not None and int(fields[3]) == self.session and int(entry) != self.session:
                found.append(int(entry))
        return found

    def replay_pid(self):
        """The job's leader: the replay foreground_job.py started."""
        for pid in self.in_session():
            fields = stat_fields(pid)
            if fields is not None and int(fields[1]) == self.session:
                return pid
        raise AssertionError("no replay under foreground_job.py")

    def job(self):
        """The processes of the replay's job (its process group)."""
        group = self.replay_pid()
        return [pid for pid in self.in_session() if (stat_fields(pid) or [0, 0, 0])[2] == str(group)]

    def inkprobe(self):
        pids = run_case.descendants_named(self.session, "inkprobe")
        if not pids:
            raise AssertionError("no inkprobe; the terminal shows:\n%s" % self.shown())
        return pids[0]

    def until_gone(self, pid, seconds):
        """Reads the terminal until `pid` has ended (or is a zombie); when."""
        deadline = time.monotonic() + seconds
        while True:
            fields = stat_fields(pid)
            if fields is None or fields[0] == "Z":
                return time.monotonic()
            if time.monotonic() > deadline:
                raise AssertionError("%d still runs after %g s; the terminal shows:\n%s" % (pid, seconds, self.shown()))
            self.pump(0.01)

    def quit(self, seconds=10):
        """Types Escape until inkprobe ends; when it did."""
        pid = self.inkprobe()
        deadline = time.monotonic() + seconds
        while True:
            os.write(self.master, ESCAPE)
            try:
                return self.until_gone(pid, 0.5)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def end(self, seconds):
        """Waits for the job to end; (its status as the shell sees it,
        when it ended, what is wrong after it)."""
        deadline = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < deadline:
            self.pump(0.01)
        ended = time.monotonic()
        problems = []
        if self.process.poll() is None:
            problems.append("the job still runs %g s later: %s" % (seconds, "; ".join(names(self.in_session()))))
        else:
            # What the job left behind is the session's own now.
            time.sleep(0.1)
            left = self.in_session()
            if left:
                problems.append("processes left behind: %s" % "; ".join(names(left)))
        if self.process.stderr is not None and self.process.poll() is not None:
            self.stderr = self.process.stderr.read()
        left = []
        for folder, _, files in os.walk(self.tmp):
            left += [os.path.join(folder, name) for name in files] + ([] if folder == self.tmp else [folder])
        if left:
            problems.append("left in TMPDIR: %s" % ", ".join(sorted(left)[:10]))
        stty_after = run_case.stty(self.terminal)
        if stty_after != self.stty_before:
            problems.append("stty -a before and after the run:\n" + run_case.stty_diff(self.stty_before, stty_after))
        return self.process.poll(), ended, problems

    def close(self):
        """Ends whatever is left, the test's own processes."""
        for pid in self.in_session():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        if self.process.stderr is not None:
            self.process.stderr.close()
        os.close(self.master)
        subprocess.run(["rm", "-rf", self.tmp])


def unread_device_arguments(ctx):
    return ["--lead", str(LEAD), PEN + "=" + STROKE, INTUOS4 + "=" + STYLUS_MOVE, "--", ctx.inkprobe]


def played_out(job):
    """Waits until every event of the unread tablet is due: umockdev-run
    is then blocked on its node for good."""
    with open(STYLUS_MOVE) as f:
        times = [float(line.split()[1]) for line in f if line.startswith("E: ")]
    job.pump(max(0, job.start + LEAD + (times[-1] - times[0]) + 1 - time.monotonic()))


def unread_device(ctx):
    job = Job(ctx, unread_device_arguments(ctx))
    try:
        job.wait_for("TO QUIT")
        job.wait_for("MyPlugin::StylusOutOfRange")
        played_out(job)
        quit_at = job.quit()
        status, ended, problems = job.end(10)
        if ended - quit_at > 1:
            problems.append("the replay ended %.2f s after inkprobe" % (ended - quit_at))
        if status != 0:
            problems.append("exit status %r, not inkprobe's 0" % status)
        return problems
    finally:
        job.close()


def ending_signal(number):
    def scenario(ctx):
        job = Job(ctx, unread_device_arguments(ctx))
        try:
            job.wait_for("TO QUIT")
            played_out(job)
            sent = time.monotonic()
            os.kill(job.replay_pid(), number)
            status, ended, problems = job.end(10)
            # inkprobe puts its terminal back and ends by the signal, and
            # so does the replay.
            if status != 128 + number:
                problems.append("exit status %r, not %d (killed by signal %d)" % (status, 128 + number, number))
            if "closing..." in job.output.decode(errors="replace"):
                problems.append("inkprobe ended as if a key had been read")
            if ended - sent > 2:
                problems.append("the replay ended %.2f s after the signal" % (ended - sent))
            return problems
        finally:
            job.close()
    return scenario


def ctrl_z(ctx):
    job = Job(ctx, ["--lead", "3", PEN + "=" + STROKE, "--", ctx.inkprobe])
    try:
        job.wait_for("TO QUIT")
        job.pump(0.3)
        os.write(job.master, b"\x1a")
        problems = []
        deadline = time.monotonic() + 5
        while True:
            members = job.job()
            running = [pid for pid in members if stat_fields(pid)[0] not in ("T", "Z")]
            if not running and run_case.stty(job.terminal) == job.stty_before:
                break
            if time.monotonic() > deadline:
                return ["after Ctrl+Z, of the job %s these are not stopped: %s; stty -a before and now:\n%s"
                        % (names(members), names(running),
                           run_case.stty_diff(job.stty_before, run_case.stty(job.terminal)))]
            job.pump(0.05)
        if len(members) < 4:
            problems.append("the job is %s, not the replay, umockdev-run, the command side and inkprobe"
                            % names(members))
        job.pump(0.5)
        resumed = len(job.output)
        # fg: the shell continues the job's process group.
        os.killpg(job.replay_pid(), signal.SIGCONT)
        problem = run_case.expect_modes("raw", job.inkprobe(), job.terminal, job.stty_before)
        if problem:
            problems.append("after fg: " + problem)
        stopped = [pid for pid in job.job() if stat_fields(pid)[0] == "T"]
        if stopped:
            problems.append("still stopped after fg: %s" % names(stopped))
        job.seen = resumed
        job.wait_for("MyPlugin::StylusOutOfRange")
        if "\nD " not in job.output[resumed:].decode(errors="replace"):
            problems.append("no packet of the stroke traced after fg")
        job.quit()
        status, _, more = job.end(10)
        if status != 0:
            problems.append("exit status %r" % status)
        return problems + more
    finally:
        job.close()


def record_fd(ctx):
    read_end, write_end = os.pipe()
    job = Job(ctx, ["--lead", str(LEAD), PEN + "=" + STROKE, "--", ctx.inkprobe, "--record", "/dev/fd/%d" % write_end],
              pass_fds=[write_end])
    os.close(write_end)
    recorded = bytearray()
    try:
        job.wait_for("TO QUIT")
        job.wait_for("MyPlugin::StylusOutOfRange")
        job.quit()
        status, _, problems = job.end(10)
        while True:
            ready, _, _ = select.select([read_end], [], [], 1)
            data = os.read(read_end, 65536) if ready else b""
            if not data:
                break
            recorded += data
        if status != 0:
            problems.append("exit status %r; the terminal shows:\n%s" % (status, job.shown()))
        with open(STROKE) as f:
            stroke = [e for e in events(f.read())]
        made = events(recorded.decode(errors="replace"))
        # The recording leaves out lone frames before the first event, as
        # the replay's lead does.
        while stroke and stroke[0] == (0, 0, 0):
            stroke.pop(0)
        while made and made[0] == (0, 0, 0):
            made.pop(0)
        if made != stroke:
            problems.append("%d events came through /dev/fd/N, the stroke has %d" % (len(made), len(stroke)))
        return problems
    finally:
        os.close(read_end)
        job.close()


def clock_back(ctx):
    """pen-stroke.evemu with the clock set back by 20 ms at two frames."""
    with open(STROKE) as f:
        lines = f.read().split("\n")
    frame, back, out, first, count = 0, 0, [], None, 0
    previous = None
    for number, line in enumerate(lines, 1):
        if line.startswith("E: "):
            seconds, rest = line[3:].split(" ", 1)
            whole, micro = seconds.split(".")
            us = int(whole) * 1000000 + int(micro.ljust(6, "0"))
            if frame in (20, 40) and (out and out[-1].startswith("E: ") and " 0000 0000 " in out[-1]):
                back += 20000
            us -= back
            if previous is not None and us < previous:
                count += 1
                if first is None:
                    first = (number, previous, us)
            previous = us
            line = "E: %d.%06d %s" % (us // 1000000, us % 1000000, rest)
            if rest.startswith("0000 0000 "):
                frame += 1
        out.append(line)
    workdir = tempfile.mkdtemp(prefix="inkprobe-clock-")
    path = os.path.join(workdir, "set-back.evemu")
    with open(path, "w") as f:
        f.write("\n".join(out))
    job = Job(ctx, ["--lead", str(LEAD), PEN + "=" + path, "--", ctx.inkprobe], separate_stderr=True)
    try:
        job.wait_for("TO QUIT")
        job.wait_for("MyPlugin::StylusOutOfRange")
        job.quit()
        status, _, problems = job.end(10)
        line, before, after = first
        expected = ("replay: %s:%d: the time goes back here, from %d.%06d s to %d.%06d s (%d times in the recording); "
                    "such events are played right after the ones before them\n"
                    % (path, line, before // 1000000, before % 1000000, after // 1000000, after % 1000000, count))
        if count != 2 or job.stderr.decode(errors="replace") != expected:
            problems.append("standard error is %r, not %r" % (job.stderr.decode(errors="replace"), expected))
        if status != 0:
            problems.append("exit status %r" % status)
        if not re.search(r"MyPlugin::StylusDown.*MyPlugin::StylusUp", job.output.decode(errors="replace"), re.S):
            problems.append("the stroke was not traced:\n%s" % job.shown())
        return problems
    finally:
        job.close()
        subprocess.run(["rm", "-rf", workdir])


def long_recording(path, frames):
    """The pen's description and `frames` frames 5 ms apart (a few us of
    jitter), as evemu-record writes them."""
    with open(PEN) as f:
        lines = [f.read()]
    for i in range(frames):
        us = i * 5000 + (i * 7919) % 23
        stamp = "%d.%06d" % divmod(us, 1000000)
        x = 1000 + i % 40000
        lines.append("E: %s 0003 0000 %04d\t# EV_ABS / ABS_X %d\nE: %s 0000 0000 0000\t# SYN_REPORT\n"
                     % (stamp, x, x, stamp))
    with open(path, "w") as f:
        f.write("".join(lines))


def reading_signals(ctx):
    """About 3 s of reading for each signal; the progress shows from 1 s."""
    workdir = tempfile.mkdtemp(prefix="inkprobe-long-")
    path = os.path.join(workdir, "long.evemu")
    long_recording(path, 80000)
    problems = []
    try:
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = signal.Signals(number).name
            job = Job(ctx, [path, "--", ctx.inkprobe])
            try:
                job.wait_for("replay: reading ")
                if number == signal.SIGINT:
                    os.write(job.master, b"\x03")  # Ctrl+C: the terminal's foreground job gets SIGINT
                else:
                    os.kill(job.replay_pid(), number)
                status, _, more = job.end(10)
                problems += ["%s: %s" % (name, problem) for problem in more]
                said = job.output.decode(errors="replace")
                line = "replay: %s: ended while reading %s, before the command started\r\n" % (name, path)
                if status != 128 + number:
                    problems.append("%s: exit status %r, not %d" % (name, status, 128 + number))
                # The progress updates one line (\r), which is cleared before the last.
                if not re.fullmatch(r"(\rreplay: reading %s: \d+ %% \(\d+ of \d+ MB\)\x1b\[K)+\r\x1b\[K%s"
                                    % (re.escape(path), re.escape(line)), said):
                    problems.append("%s: the terminal shows %r, not the progress and then %r" % (name, said, line))
            finally:
                job.close()
    finally:
        subprocess.run(["rm", "-rf", workdir])
    return problems


def umockdev_hangs(ctx):
    job = Job(ctx, ["--lead", "0", PEN, "--", ctx.inkprobe], path=os.path.join(HERE, "hanging-umockdev"))
    try:
        deadline = time.monotonic() + 10
        while not any(name.startswith("umockdev.") for _, folders, _ in os.walk(job.tmp) for name in folders):
            if time.monotonic() > deadline:
                return ["umockdev-run's folder did not come; the terminal shows:\n%s" % job.shown()]
            job.pump(0.05)
        sent = time.monotonic()
        os.kill(job.replay_pid(), signal.SIGTERM)
        status, ended, problems = job.end(10)
        if status != 128 + signal.SIGTERM:
            problems.append("exit status %r, not %d" % (status, 128 + signal.SIGTERM))
        if ended - sent > 2:
            problems.append("the replay ended %.2f s after the signal" % (ended - sent))
        line = "replay: SIGTERM: ended before the command started\r\n"
        if job.output.decode(errors="replace") != line:
            problems.append("the terminal shows %r, not %r" % (job.output.decode(errors="replace"), line))
        return problems
    finally:
        job.close()


SCENARIOS = {
    "unread-device": unread_device,
    "int": ending_signal(signal.SIGINT),
    "term": ending_signal(signal.SIGTERM),
    "hup": ending_signal(signal.SIGHUP),
    "ctrl-z": ctrl_z,
    "record-fd": record_fd,
    "clock-back": clock_back,
    "reading-signals": reading_signals,
    "umockdev-hangs": umockdev_hangs,
}


class Context:
    def __init__(self, inkprobe, replay):
        self.inkprobe = inkprobe
        self.replay = replay


def main(argv):
    args = run_case.scenario_arguments(__doc__, SCENARIOS, argv,
                                       ("--replay", "the replay script to test (default: this checkout's)"))
    replay = args.replay or os.path.join(ROOT, "tools", "replay")
    started = time.monotonic()
    try:
        problems = SCENARIOS[args.scenario](Context(os.path.abspath(args.inkprobe), replay))
    except AssertionError as e:
        problems = [str(e)]
    for problem in problems:
        print(problem)
    print("%s: %s in %.1f s" % (args.scenario, "FAILED" if problems else "passed", time.monotonic() - started))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
