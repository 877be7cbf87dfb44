#!/usr/bin/env python3
"""Real faults against a recording process: full and vanishing folders, kills, shared pids, odd
names and settings, and a soak with faults coming and going. Run through run-faults.sh."""

import argparse
import contextlib
import errno
import fcntl
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

import save_folder_check

MAX_DELAY_MS = 1000
# What a write may add to the loss bound: the writer's wake-up and one batch file written.
WRITE_ALLOWANCE_MS = 500
FOLDER = ("ProgramData", "tolVANE", "VekServer")


def now_ms():
    return int(time.monotonic() * 1000)


def wait_until(condition, seconds, step=0.01):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def save_folder(drive):
    return os.path.join(drive, *FOLDER)


def batch_names(folder):
    try:
        return {n for n in os.listdir(folder) if save_folder_check.BATCH_NAME.match(n)}
    except OSError:
        return set()


class Recorder:
    """One run of vek_fault_recorder; its stdout lines are kept, "key=value" fields parsed."""

    def __init__(self, ctx, name, proc, drive=None, threads=1, events=100, rate=0, extra=(), env=None,
                 wait=False, wrap=()):
        self.progress = os.path.join(ctx.work, f"{name}.progress")
        self.go = os.path.join(ctx.work, f"{name}.go") if wait else None
        command = list(wrap) + [ctx.recorder, "--proc", proc, "--threads", str(threads), "--events", str(events),
                                "--rate", str(rate), "--progress", self.progress, *extra]
        if drive is not None:
            command += ["--drive", drive]
        if self.go:
            command += ["--wait-file", self.go, "--wait-seconds", "90"]
        environment = dict(os.environ, VEKANALYTICS_MAX_DELAY_MS=str(MAX_DELAY_MS), VEKANALYTICS_DEBUG="1")
        environment.update(env or {})
        self.stderr = open(os.path.join(ctx.work, f"{name}.stderr"), "wb")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.stderr, text=True,
                                        env=environment)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def field(self, word, key):
        for line in self.lines:
            if line.split(" ", 1)[0] == word:
                for item in line.split()[1:]:
                    name, _, value = item.partition("=")
                    if name == key:
                        return int(value)
        return None

    def recorded(self):
        return any(line.startswith("recorded ") for line in self.lines)

    def release(self):
        if self.go:
            open(self.go, "w").close()

    def finish(self, seconds=60):
        """Waits for the exit; True when it exited with status 0 in time."""
        self.release()
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        self._reader.join(5)
        self.stderr.close()
        return status == 0

    def rss_kib(self):
        try:
            with open(f"/proc/{self.process.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None


class Filler:
    """Fills a file system with chunk files until it is full, and frees them again."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.chunks = []

    def fill(self, chunk=4096):
        block = b"f" * chunk
        while True:
            path = os.path.join(self.folder, f"chunk{len(self.chunks)}")
            try:
                with open(path, "wb") as stream:
                    stream.write(block)
                    stream.flush()
                    os.fsync(stream.fileno())
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                with contextlib.suppress(OSError):
                    os.remove(path)
                return
            self.chunks.append(path)

    def free(self, count=None):
        count = len(self.chunks) if count is None else min(count, len(self.chunks))
        for _ in range(count):
            os.remove(self.chunks.pop())


class Context:
    def __init__(self, recorder, work, root, rng):
        self.recorder = recorder
        self.slow_sync = os.path.join(os.path.dirname(recorder), "libvek_slow_sync.so")
        self.work = work
        self.root = root
        self.rng = rng
        self.mounts = []
        self.results = []

    def path(self, *parts):
        path = os.path.join(self.work, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def tmpfs(self, name, size):
        point = self.path(name)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", point], check=True)
        self.mounts.append(point)
        return point

    def bind_read_only(self, folder):
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        self.mounts.append(folder)
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)

    def unmount(self, point):
        # Lazily: the engine may still hold a file or the folder open through the mount.
        subprocess.run(["umount", "-l", point], check=True)
        self.mounts.remove(point)

    def unmount_all(self):
        for point in reversed(list(self.mounts)):
            subprocess.run(["umount", "-l", point], check=False)
        self.mounts.clear()

    def report(self, name, ok, figures, problems=(), recorders=(), counted=True):
        if counted:
            self.results.append((name, ok))
        shown = " ".join(f"{k}={v}" for k, v in figures.items())
        print(f"{'PASS' if ok else 'FAIL'} {name}: {shown}", flush=True)
        for problem in problems:
            print(f"    {problem}", flush=True)
        if not ok:
            for recorder in recorders:
                with open(recorder.stderr.name, "rb") as stream:
                    tail = stream.read()[-600:].decode("utf-8", "replace").strip()
                if tail:
                    print(f"    [{os.path.basename(recorder.stderr.name)}] {tail}", flush=True)

    def skip(self, name, reason):
        print(f"SKIP {name}: {reason}", flush=True)


def report_check(ctx, name, result, extra_figures=None, extra_problems=(), recorders=()):
    figures = dict(result.figures)
    figures.update(extra_figures or {})
    problems = list(result.problems) + list(extra_problems)
    ctx.report(name, not problems, figures, problems, recorders)


# ---- Scenarios --------------------------------------------------------------------------------


def disk_full_then_freed(ctx):
    """A full disk, then room for one 300-event file: writing resumes, nothing is lost."""
    mount = ctx.tmpfs("full", "1m")
    drive = os.path.join(mount, "drive")
    folder = save_folder(drive)
    recorder = Recorder(ctx, "full", "f", drive=drive, events=6000, rate=1500, wait=True)
    problems = []
    if not wait_until(lambda: batch_names(folder), 10):
        problems.append("no batch file before the disk was filled")
    filler = Filler(os.path.join(mount, "fill"))
    filler.fill()
    before = batch_names(folder)
    time.sleep(1.5)
    # 48 KiB: room for one file of 300 events (about 23 KB), not for the backlog (over 2,000).
    filler.free(12)
    freed = time.monotonic()
    resumed = wait_until(lambda: batch_names(folder) - before, 35)
    resumed_after = round(time.monotonic() - freed, 2)
    pieces = [save_folder_check.Batch(os.path.join(folder, n)) for n in batch_names(folder) - before]
    if not resumed:
        problems.append("no batch file written within 35 s of freeing room for one")
    big = [b.name for b in pieces if len(b.events) > 300]
    if big:
        problems.append(f"files of more than 300 events after a failed write: {big}")
    wait_until(recorder.recorded, 30)
    filler.free()
    exited = recorder.finish()
    if not exited:
        problems.append("the recorder did not exit with status 0")
    result = save_folder_check.check(folder, [recorder.progress], exact=True, no_half_written=True)
    report_check(ctx, "disk full, then room for one file", result,
                 {"resumed_after_s": resumed_after, "files_while_short": len(pieces),
                  "longest_call_us": recorder.field("recorded", "longest_call_us")}, problems, [recorder])
    ctx.unmount(mount)


def exit_while_full(ctx):
    """A process that exits while the disk is full leaves a count for the next one to report."""
    mount = ctx.tmpfs("exitfull", "1m")
    drive = os.path.join(mount, "drive")
    folder = save_folder(drive)
    problems = []
    first = Recorder(ctx, "exitfull-0", "a", drive=drive, events=300, rate=0)
    first.finish()
    filler = Filler(os.path.join(mount, "fill"))
    filler.fill()
    runs = [first]
    # One stops the engine, one returns from main without stopping it.
    # The first finds no byte left (its count file carries the counts in its name), the second
    # one page: room for a small file, none for a batch.
    for index, end, pages in ((1, "uninit", 0), (2, "return", 1)):
        filler.free(pages)
        full = Recorder(ctx, f"exitfull-{index}", f"b{index}", drive=drive, threads=2, events=1000, rate=0,
                        extra=["--end", end])
        runs.append(full)
        if not full.finish():
            problems.append(f"the process exiting ({end}) on a full disk did not exit with status 0")
    count_files = [n for n in os.listdir(folder) if save_folder_check.is_count_file(n)]
    if not count_files:
        problems.append("no .count file after two processes exited while the disk was full")
    filler.free()
    progress = [r.progress for r in runs]
    for index in (3, 4):
        # The second of these must not report the carried-over counts again.
        later = Recorder(ctx, f"exitfull-{index}", f"c{index}", drive=drive, events=10, rate=0)
        runs.append(later)
        progress.append(later.progress)
        if not later.finish():
            problems.append(f"a later process ({index}) did not exit with status 0")
    result = save_folder_check.check(folder, progress, accounting=True, no_half_written=True,
                                     must_save=("c3", "c4"))
    if result.figures.get("count_files"):
        problems.append("the .count file is still there after a later process reported it")
    report_check(ctx, "exit while the disk is full", result, {"count_files_after_exit": len(count_files)},
                 problems, runs)
    ctx.unmount(mount)


def folder_removed(ctx):
    """The save folder removed twice while recording: it is created again, nothing is lost."""
    drive = ctx.path("removed", "drive")
    taken = ctx.path("removed", "taken")
    folder = save_folder(drive)
    recorder = Recorder(ctx, "removed", "r", drive=drive, events=3000, rate=1000, wait=True)
    problems = []
    removals = 0
    for index in range(2):
        time.sleep(1.2 if index == 0 else 1.0)
        if not os.path.isdir(folder):
            problems.append(f"no save folder before removal {index + 1}")
            continue
        # Moved away in one step and then kept: what the engine had written counts as saved.
        os.rename(folder, os.path.join(taken, str(index)))
        removals += 1
    wait_until(recorder.recorded, 30)
    if not recorder.finish():
        problems.append("the recorder did not exit with status 0")
    result = save_folder_check.check(folder, [recorder.progress], taken=taken, exact=True, no_half_written=True)
    if not result.figures.get("files"):
        problems.append("the save folder was not created again")
    report_check(ctx, "save folder removed while recording", result, {"removals": removals}, problems,
                 [recorder])


def exit_without_uninitialize(ctx):
    """A return from main without UnInitialize, the engine's writer still running: the process
    exits at once and what it held is saved at that normal exit."""
    drive = ctx.path("noexit", "drive")
    run = Recorder(ctx, "noexit", "e", drive=drive, threads=2, events=5, rate=0, extra=["--end", "return"])
    begun = time.monotonic()
    problems = [] if run.finish(5) else ["did not exit with status 0 within 5 s"]
    took = round(time.monotonic() - begun, 2)
    result = save_folder_check.check(save_folder(drive), [run.progress], exact=True, no_half_written=True)
    report_check(ctx, "return from main without UnInitialize", result, {"exit_s": took}, problems, [run])


def kill_trials(ctx, trials=20):
    """SIGKILL at a random moment: everything older than the loss bound is saved. Half of the
    trials have the engine sync each batch file and make every fsync slow, so that kills land in
    the middle of writing one."""
    rates = [("low-rate", 1, 20), ("high-rate", 4, 500)]
    slow_sync_ms = 300
    worst, lost = {}, {}
    half_written_left = 0
    failed = []
    for trial in range(trials):
        name, threads, rate = rates[trial % len(rates)]
        slow = (trial // len(rates)) % 2 == 1
        env = ({"LD_PRELOAD": ctx.slow_sync, "VEK_SLOW_SYNC_MS": str(slow_sync_ms), "VEKANALYTICS_SYNC_EACH_FILE": "1"}
               if slow else {})
        # The batch being written may be lost too: with slow syncs its write takes that long.
        bound = MAX_DELAY_MS + WRITE_ALLOWANCE_MS + (slow_sync_ms if slow else 0)
        label = name + ("-slow-sync" if slow else "")
        drive = ctx.path(f"kill{trial}", "drive")
        folder = save_folder(drive)
        recorder = Recorder(ctx, f"kill{trial}", "k", drive=drive, threads=threads, events=100000, rate=rate,
                            env=env)
        wait_until(lambda: os.path.exists(recorder.progress) and os.path.getsize(recorder.progress) > 0, 10)
        time.sleep(ctx.rng.uniform(1.0, 3.0))
        killed_at = now_ms()
        recorder.process.kill()
        recorder.finish()
        half_written_left += save_folder_check.check(folder, [recorder.progress]).figures["half_written"]
        restart = Recorder(ctx, f"kill{trial}-restart", "n", drive=drive, events=1, rate=0)
        problems = [] if restart.finish() else ["the restart did not exit with status 0"]
        # The restart reads every batch file the kill left; only temporaries may change meanwhile.
        after = save_folder_check.check(folder, [recorder.progress, restart.progress], killed_at=killed_at,
                                        bound=bound, no_half_written=True, must_save=("n",))
        worst[label] = max(worst.get(label, 0), after.figures["loss_window_ms"])
        lost[label] = lost.get(label, 0) + after.figures["lost"]
        problems += after.problems
        if problems:
            failed.append(trial)
            ctx.report(f"kill trial {trial} ({label})", False, after.figures, problems, [recorder, restart],
                       counted=False)
    figures = {"trials": trials, "bound_ms": f"{MAX_DELAY_MS}+{WRITE_ALLOWANCE_MS}(+{slow_sync_ms})",
               "half_written_after_kill": half_written_left}
    for label in worst:
        figures[f"{label}_worst_loss_window_ms"] = worst[label]
        figures[f"{label}_lost"] = lost[label]
    ctx.report("SIGKILL at random moments", not failed, figures, [f"trials failed: {failed}"] if failed else [])


def leftovers_of_a_crash(ctx):
    """Temporaries a killed writer left: a complete one is finished, a cut one removed, a live
    writer's kept."""
    drive = ctx.path("leftovers", "drive")
    folder = save_folder(drive)
    os.makedirs(folder)
    gone = subprocess.Popen(["true"])
    gone.wait()
    progress = os.path.join(ctx.work, "leftovers-crafted.progress")
    t0 = now_ms()
    with open(progress, "w") as stream:
        for sequence in range(3):
            stream.write(f"L 0 {sequence} {t0}\n")
    live_pid = os.getpid()

    def temporary(pid, batch_id, proc, events, cut=False):
        header = ('{"appInfo":{"info1":"","info2":"","info3":""},"batchId":"%s","dropped":0,"removed":0,"events":%d}'
                  % (batch_id, events))
        lines = [header] + ['{"action":"evt-%s-0-%d","tags":["click","button"],"timestamp":1}' % (proc, s)
                            for s in range(events)]
        text = "\n".join(lines) + "\n"
        if cut:
            text = text[: len(text) - 20]
        name = f"20261224T000000000Z-{pid}-0000000001.jsonl.{batch_id}.tmp"
        with open(os.path.join(folder, name), "w") as stream:
            stream.write(text)
        return name

    complete = temporary(gone.pid, "0" * 31 + "1", "L", 3)
    cut = temporary(gone.pid, "0" * 31 + "2", "X", 3, cut=True)
    live = temporary(live_pid, "0" * 31 + "3", "Y", 3)
    # A live writer: its process runs and holds its temporary open and locked.
    with open(os.path.join(folder, live), "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        restart = Recorder(ctx, "leftovers", "n", drive=drive, events=1, rate=0)
        problems = [] if restart.finish() else ["the restart did not exit with status 0"]
    names = set(os.listdir(folder))
    if complete in names or complete.split(".jsonl.")[0] + ".jsonl" not in names:
        problems.append("the complete temporary of a gone writer was not renamed into place")
    if cut in names:
        problems.append("the cut temporary of a gone writer was not removed")
    if live not in names:
        problems.append("a live writer's temporary was touched")
    else:
        os.remove(os.path.join(folder, live))
    result = save_folder_check.check(folder, [progress, restart.progress], exact=True, no_half_written=True)
    report_check(ctx, "leftovers of a crash at the next start", result, {}, problems, [restart])


def same_pid(ctx):
    """Two processes with one pid (separate PID namespaces) in one folder."""
    drive = ctx.path("samepid", "drive")
    folder = save_folder(drive)
    wrap = ["unshare", "--pid", "--fork"]
    # One schedule for both, so that their names (time, pid, sequence) often meet.
    start = str(now_ms() + 500)
    runs = [Recorder(ctx, f"samepid-{p}", p, drive=drive, threads=3, events=10000, rate=5000, wrap=wrap,
                     extra=["--start-at", start]) for p in ("A", "B")]
    problems = [f"recorder {i} did not exit with status 0" for i, r in enumerate(runs) if not r.finish(120)]
    pids = {save_folder_check.Batch(os.path.join(folder, n)).pid for n in batch_names(folder)}
    result = save_folder_check.check(folder, [r.progress for r in runs], exact=True, no_half_written=True)
    report_check(ctx, "two processes with one pid in one folder", result, {"pids_in_names": sorted(pids)},
                 problems, runs)


def odd_names(ctx):
    """A 210-byte prefix, a 300-character folder level, a SYSTEMDRIVE naming a file."""
    prefix = "\u00e9" * 105
    drive = ctx.path("prefix", "drive")
    run = Recorder(ctx, "prefix", "p", drive=drive, events=1000, rate=0, extra=["--prefix", prefix])
    problems = [] if run.finish() else ["the recorder did not exit with status 0"]
    folder = save_folder(drive)
    names = batch_names(folder)
    longest = max((len(n.encode()) for n in names), default=0)
    if longest > 255:
        problems.append(f"a name of {longest} bytes")
    for name in names:
        kept = save_folder_check.BATCH_NAME.match(name)["prefix"]
        if not prefix.startswith(kept):
            problems.append(f"prefix {kept!r} is not a shortening of the one given")
            break
    result = save_folder_check.check(folder, [run.progress], exact=True, no_half_written=True)
    report_check(ctx, "prefix of 210 bytes", result, {"longest_name_bytes": longest}, problems, [run])

    drive = ctx.path("level", "drive")
    run = Recorder(ctx, "level", "l", drive=drive, events=1000, rate=0, extra=["--folder", "L" * 300])
    problems = [] if run.finish() else ["the recorder did not exit with status 0"]
    result = save_folder_check.check(save_folder(drive), [run.progress], exact=True, no_half_written=True)
    report_check(ctx, "folder level of 300 characters (default name)", result, {}, problems, [run])

    drive_file = os.path.join(ctx.path("drivefile"), "not-a-folder")
    open(drive_file, "w").close()
    state = ctx.path("drivefile", "state")
    run = Recorder(ctx, "drivefile", "d", drive=drive_file, events=1000, rate=0,
                   env={"XDG_STATE_HOME": state, "HOME": ctx.path("drivefile", "home")})
    problems = [] if run.finish() else ["the recorder did not exit with status 0"]
    result = save_folder_check.check(save_folder(state), [run.progress], exact=True, no_half_written=True)
    report_check(ctx, "SYSTEMDRIVE naming a file (as unset)", result, {}, problems, [run])


def big_strings(ctx):
    """Events of 1 MiB while writes fail: the held bytes' cap bounds memory, drops are counted."""
    cap = 16 << 20
    drive = ctx.path("big", "drive")
    folder = save_folder(drive)
    os.makedirs(os.path.dirname(folder))
    # A file where the folder should be: every write fails until it goes.
    open(folder, "w").close()
    run = Recorder(ctx, "big", "b", drive=drive, events=200, rate=0, extra=["--payload", str(1 << 20)],
                   env={"VEKANALYTICS_MAX_HELD_BYTES": str(cap)}, wait=True)
    wait_until(run.recorded, 60)
    os.remove(folder)
    problems = [] if run.finish() else ["the recorder did not exit with status 0"]
    start = run.field("start", "rss_kib") or 0
    peak = run.field("uninitialized", "peak_rss_kib") or 0
    growth_mib = round((peak - start) / 1024, 1)
    # The capped events (held ones a quarter of the cap, queued ones the rest), the batch being
    # written (a quarter) with its JSON text (as much again), and the recorder's own copies of the
    # event it records: near twice the cap, far below the 200 MiB recorded.
    limit_mib = 3 * cap >> 20
    if growth_mib > limit_mib:
        problems.append(f"peak memory grew by {growth_mib} MiB, over {limit_mib} MiB (held bytes capped at "
                        f"{cap >> 20} MiB)")
    result = save_folder_check.check(folder, [run.progress], accounting=True, no_half_written=True)
    if result.figures["dropped"] < 200 - (cap >> 20) - 1:
        problems.append(f"only {result.figures['dropped']} of 200 events of 1 MiB dropped under a "
                        f"{cap >> 20} MiB cap")
    report_check(ctx, "1 MiB strings while writes fail", result,
                 {"peak_growth_mib": growth_mib, "longest_call_us": run.field("recorded", "longest_call_us")},
                 problems, [run])


class Watcher:
    """Links every batch file that appears in the save folder into seen/ before the engine may
    remove it, and measures the folder's size against its quota."""

    def __init__(self, folder, seen, quota):
        self.folder = folder
        self.seen = seen
        self.quota = quota
        self.known = set()
        self.largest_file = 0
        self.largest_folder = 0
        self.over_quota = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def scan(self):
        total = 0
        try:
            entries = list(os.scandir(self.folder))
        except OSError:
            return
        for entry in entries:
            if not save_folder_check.BATCH_NAME.match(entry.name):
                continue
            try:
                size = entry.stat().st_size
                if (entry.name, entry.inode()) not in self.known:
                    self._link(entry)
                    self.known.add((entry.name, entry.inode()))
            except OSError:
                continue
            total += size
            self.largest_file = max(self.largest_file, size)
        self.largest_folder = max(self.largest_folder, total)
        if total > self.quota + self.largest_file:
            self.over_quota.append(total)

    def _link(self, entry):
        target = os.path.join(self.seen, entry.name)
        if os.path.exists(target):
            # Another file of the same name, after the first was removed.
            target = os.path.join(self.seen, f"again{len(self.known)}", entry.name)
            os.makedirs(os.path.dirname(target))
        os.link(entry.path, target)

    def _run(self):
        while not self.stop.is_set():
            self.scan()
            time.sleep(0.005)

    def finish(self):
        self.stop.set()
        self.thread.join()
        self.scan()


def soak(ctx, seconds):
    """Threads recording while faults come and go, under a small quota."""
    quota = 512 << 10
    threads, rate = 4, 200
    mount = ctx.tmpfs("soak", "64m")
    drive = os.path.join(mount, "drive")
    folder = save_folder(drive)
    taken = os.path.join(mount, "taken")
    seen = os.path.join(mount, "seen")
    os.makedirs(taken)
    os.makedirs(seen)
    recorder = Recorder(ctx, "soak", "s", drive=drive, threads=threads, events=int(rate * seconds), rate=rate,
                        env={"VEKANALYTICS_QUOTA_BYTES": str(quota)}, wait=True)
    watcher = Watcher(folder, seen, quota)
    filler = Filler(os.path.join(mount, "fill"))
    started = time.monotonic()
    rss = []
    faults = {"full": 0, "read-only": 0, "removed": 0}
    problems = []

    def elapsed():
        return time.monotonic() - started

    def pause(low, high):
        end = time.monotonic() + ctx.rng.uniform(low, high)
        while time.monotonic() < end and not recorder.recorded():
            value = recorder.rss_kib()
            if value:
                rss.append((elapsed(), value))
            time.sleep(0.25)

    def fault_full():
        filler.fill()
        pause(1, 3)
        filler.free(len(filler.chunks) // 2)
        pause(0.5, 1.5)
        filler.free()

    def fault_read_only():
        if os.path.isdir(folder):
            ctx.bind_read_only(folder)
            pause(1, 3)
            ctx.unmount(folder)

    def fault_removed():
        if os.path.isdir(folder):
            os.rename(folder, os.path.join(taken, str(faults["removed"])))

    cycle = [("full", fault_full), ("read-only", fault_read_only), ("removed", fault_removed)]
    # The last seconds are quiet, so that what the faults held back is written before the end.
    quiet = min(10.0, seconds / 4)
    while elapsed() < seconds - quiet:
        for name, fault in cycle:
            pause(1.5, 3.5)
            if elapsed() >= seconds - quiet:
                break
            faults[name] += 1
            fault()
    while not recorder.recorded() and elapsed() < seconds + 30:
        pause(0.25, 0.25)
    rss_end = recorder.rss_kib()
    recorder_ok = recorder.finish(120)
    watcher.finish()
    if not recorder_ok:
        problems.append("the recorder did not exit with status 0")

    quarter = [value for at, value in rss if at <= seconds / 4]
    first_peak = max(quarter, default=0)
    at_quarter = quarter[-1] if quarter else 0
    # Flat: the end within the first quarter's peak plus what one held backlog of the cap may take.
    margin_kib = 8 * 1024
    if rss_end is None or not quarter:
        problems.append("no memory samples")
    elif rss_end > first_peak + margin_kib:
        problems.append(f"resident memory {rss_end} KiB at the end, over {first_peak} KiB (peak of the first "
                        f"quarter) + {margin_kib} KiB")
    if watcher.over_quota:
        problems.append(f"{len(watcher.over_quota)} samples over the quota + one file, up to "
                        f"{max(watcher.over_quota)} bytes")
    result = save_folder_check.check(folder, [recorder.progress], taken=taken, seen=seen, accounting=True,
                                     no_half_written=True, quota=quota)
    if not result.figures["removed"]:
        problems.append("the quota was never reached: nothing was removed")
    problems += [f"no {name} fault in the run" for name, count in faults.items() if not count]
    figures = {"seconds": round(elapsed()), "rss_quarter_kib": at_quarter, "rss_first_quarter_peak_kib": first_peak,
               "rss_end_kib": rss_end,
               "rss_peak_kib": max((v for _, v in rss), default=0), "largest_folder_bytes": watcher.largest_folder,
               "quota_bytes": quota, "largest_file_bytes": watcher.largest_file,
               "longest_call_us": recorder.field("recorded", "longest_call_us")}
    figures.update({f"faults_{k}": v for k, v in faults.items()})
    report_check(ctx, "soak", result, figures, problems, [recorder])
    ctx.unmount(mount)


def unmount_leftovers(work):
    """Mounts a killed earlier run left under work, innermost first."""
    with open("/proc/mounts") as mounts:
        points = [line.split()[1] for line in mounts]
    for point in sorted((p for p in points if p.startswith(work + os.sep)), key=len, reverse=True):
        subprocess.run(["umount", "-l", point], check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--recorder", required=True, help="the vek_fault_recorder program")
    parser.add_argument("--work", required=True, help="a scratch folder, emptied first")
    parser.add_argument("--soak-seconds", type=float, default=120)
    parser.add_argument("--kill-trials", type=int, default=20)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--only", action="append", default=[], help="run only these scenarios")
    args = parser.parse_args()

    # A stopped run still unmounts what it mounted.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    unmount_leftovers(os.path.abspath(args.work))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    root = os.geteuid() == 0
    ctx = Context(os.path.abspath(args.recorder), os.path.abspath(args.work), root, random.Random(args.seed))
    print(f"faults: seed {args.seed}, loss bound {MAX_DELAY_MS} + {WRITE_ALLOWANCE_MS} ms", flush=True)
    scenarios = [
        ("full", True, disk_full_then_freed),
        ("exitfull", True, exit_while_full),
        ("removed", False, folder_removed),
        ("leftovers", False, leftovers_of_a_crash),
        ("noexit", False, exit_without_uninitialize),
        ("kill", False, lambda c: kill_trials(c, args.kill_trials)),
        ("samepid", True, same_pid),
        ("names", False, odd_names),
        ("big", False, big_strings),
        ("soak", True, lambda c: soak(c, args.soak_seconds)),
    ]
    skipped = 0
    try:
        for name, needs_root, scenario in scenarios:
            if args.only and name not in args.only:
                continue
            if needs_root and not root:
                ctx.skip(name, "needs root (mounts a tmpfs or makes PID namespaces); not run, not passed")
                skipped += 1
                continue
            begun = time.monotonic()
            scenario(ctx)
            print(f"    ({name}: {time.monotonic() - begun:.1f} s)", flush=True)
    finally:
        ctx.unmount_all()
    failed = [name for name, ok in ctx.results if not ok]
    print(f"faults: {len(ctx.results) - len(failed)} passed, {len(failed)} failed, {skipped} skipped", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
