#!/usr/bin/env python3
"""The fleet path on real servers: a 3-node JetStream cluster on 127.0.0.1, vekanalytics-ship on
save folders that the library's engine writes, vekanalytics-collect rebuilding them centrally.

- Kills: a backlog is shipped while more files appear; the shipper is killed twice with SIGKILL
  and the stream's leader is killed and restarted. Then the collected folder equals the batch
  files byte for byte, every replica holds the same count, the stream holds each line once, and
  the inspector reads the same from both folders.
- Permissions: a shipper with one machine's credentials and another machine's subject is refused
  by the server (status 2, a line naming it) and marks nothing shipped: with its own credentials
  it then ships every line.
- Duplicate window: a shipper killed mid-run whose positions are lost restarts after a wait
  longer than the stream's duplicate window (2 s) and repeats nothing.
- Quota: with the shipper stopped, the engine's quota removes files; the lines that reach the
  stream plus the "removed" counts equal the events recorded.
- Quota while shipping: a quota of a few files acts while the shipper ships; no file is both in
  the stream and counted as removed, so the lines in the stream plus the "removed" counts again
  equal the events recorded.

usage: tests/ship/fleet_scenario.py [--build build/debug] [--work DIR] [--only NAME]
Exits 0 when every part passed, 1 when one failed, 2 when a program is missing.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

# The harness beside this file, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nats_cluster import Cluster, die_with_parent, exit_on_sigterm, wait_until  # noqa: E402

SCENARIO_SECONDS = 170
STREAM = "VEKANALYTICS"
SHORT_STREAM = "VEKSHORT"
SAVE_FOLDER = ("ProgramData", "tolVANE", "VekServer")
QUOTA_BYTES = 200_000
BATCH_NAME = re.compile(r"^\d{8}T\d{9}Z-\d+-\d+\.jsonl$")
# Each machine and the stream it ships into. The servers' users and the credentials files come
# from the recipe in docs/shipping.md, which confines each machine to its own subject in STREAM;
# machine-c ships into a stream of its own and uses the collector's credentials.
MACHINES = {"machine-a": STREAM, "machine-b": STREAM, "machine-c": SHORT_STREAM, "machine-d": STREAM,
            "machine-e": STREAM}
DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "shipping.md")


def doc_block(name):
    """The fenced block of docs/shipping.md whose info string ends in " test=name"."""
    with open(DOC) as doc:
        blocks = re.findall(r"^```[A-Za-z]+ test=" + re.escape(name) + r"\n(.*?)^```$", doc.read(), re.M | re.S)
    if len(blocks) != 1:
        raise RuntimeError(f"{DOC}: {len(blocks)} blocks tagged test={name}, expected one")
    return blocks[0]


def subject_of(machine):
    return f"{MACHINES[machine].lower()}.{machine}"


class Failure(Exception):
    pass


class Scenario:
    def __init__(self, build, work):
        self.bin = os.path.join(os.path.abspath(build), "bin")
        self.work = os.path.abspath(work)
        self.processes = []

    def program(self, name):
        return os.path.join(self.bin, name)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def make_users(self):
        """Runs the documents' recipe for the users file and the machines' credentials files."""
        folder = self.path("users")
        os.makedirs(folder)
        machines = " ".join(machine for machine, stream in MACHINES.items() if stream == STREAM)
        subprocess.run(["bash", "-euo", "pipefail", "-c", doc_block("nats-users")], cwd=folder, check=True,
                       timeout=30, env=dict(os.environ, MACHINES=machines))
        with open(os.path.join(folder, "users.conf")) as users:
            return users.read()

    def credentials(self, user):
        if MACHINES.get(user) == SHORT_STREAM:
            user = "collector"
        return self.path("users", "credentials", user)

    def config(self, name, **keys):
        path = self.path(f"{name}.conf")
        with open(path, "w") as out:
            out.write(f"# {name}\nservers = {self.cluster.servers}\nconnect_timeout_ms = 10000\n")
            for key, value in keys.items():
                out.write(f"{key} = {value}\n")
        return path

    def ship_config(self, machine, user=None, subject=None, **keys):
        folder = self.save_folder(machine)
        state = self.path("ship-state", machine)
        os.makedirs(state, exist_ok=True)
        return self.config(f"ship-{machine}", credentials=self.credentials(user or machine),
                           stream=MACHINES[machine], machine=machine, subject=subject or subject_of(machine),
                           folder=folder, state_folder=state, **keys)

    def collect_config(self, stream, **keys):
        return self.config(f"collect-{stream}", credentials=self.credentials("collector"), stream=stream,
                           output=self.path("collected", stream), **keys)

    def start(self, name, command, env=None):
        log = open(self.path(f"{name}.log"), "ab")
        process = subprocess.Popen(command, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                   env=dict(os.environ, **(env or {})), preexec_fn=die_with_parent)
        log.close()
        process.log = self.path(f"{name}.log")
        self.processes.append(process)
        return process

    def run(self, name, command, seconds=60):
        """Runs command to its end (bounded); its exit status and its stderr."""
        try:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"{name} did not finish within {seconds} s")
        with open(self.path(f"{name}.log"), "ab") as log:
            log.write(done.stdout + done.stderr)
        return done.returncode, done.stderr.decode(errors="replace")

    def stop(self, process, sig=signal.SIGTERM):
        if process.poll() is None:
            process.send_signal(sig)
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self):
        for process in self.processes:
            self.stop(process, signal.SIGKILL)

    def save_folder(self, machine):
        return self.path("drives", machine, *SAVE_FOLDER)

    def record(self, machine, proc, threads, events, rate=0, env=None, wait=True):
        """A recording client writing into machine's save folder; waited for unless wait is False."""
        drive = self.path("drives", machine)
        os.makedirs(drive, exist_ok=True)
        command = [self.program("vek_fault_recorder"), "--drive", drive, "--proc", proc,
                   "--threads", str(threads), "--events", str(events), "--rate", str(rate),
                   "--progress", self.path(f"record-{machine}-{proc}.progress")]
        process = self.start(f"record-{machine}-{proc}", command,
                             dict({"VEKANALYTICS_MAX_DELAY_MS": "100"}, **(env or {})))
        if wait:
            self.finish_recording(process)
        return process

    def finish_recording(self, process):
        try:
            status = process.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("a recording client did not finish within 60 s")
        if status != 0:
            raise Failure(f"a recording client exited with status {status}; see {process.log}")

    def messages(self, stream=STREAM):
        """The stream's count on its leader (the nodes agree once it settles), or -1."""
        leader = self.cluster.stream_leader(stream)
        detail = leader.stream(stream) if leader else None
        return detail["state"]["messages"] if detail else -1

    def create_stream(self, stream, **keys):
        status, error = self.run(f"create-{stream}", [self.program("vekanalytics-collect"), "--config",
                                                       self.collect_config(stream, **keys), "--create-stream"])
        if status != 0:
            raise Failure(f"--create-stream {stream} exited with status {status}: {error.strip()}")
        if not wait_until(lambda: self.cluster.stream_leader(stream), 20):
            raise Failure(f"the stream {stream} has no leader")


def batch_files(folder):
    """Every batch file in folder, by name, with its bytes."""
    files = {}
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if BATCH_NAME.match(name):
                try:
                    with open(os.path.join(folder, name), "rb") as batch:
                        files[name] = batch.read()
                except FileNotFoundError:
                    pass  # removed by a running shipper since the listing
    return files


def line_count(files):
    return sum(content.count(b"\n") for content in files.values())


def headers(files):
    return [json.loads(content.split(b"\n", 1)[0]) for content in files.values()]


def inspect(scenario, folder):
    done = subprocess.run([scenario.program("vekanalytics-inspect"), "--json", folder], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    report = json.loads(done.stdout or b"{}")
    report.pop("folder", None)
    return done.returncode, report


def same_files(expected, folder, seconds):
    """Waits until folder holds exactly the expected batch files; a description of the difference."""
    if wait_until(lambda: batch_files(folder) == expected, seconds, step=0.2):
        return None
    got = batch_files(folder)
    missing = sorted(set(expected) - set(got))
    extra = sorted(set(got) - set(expected))
    differ = sorted(name for name in set(got) & set(expected) if got[name] != expected[name])
    return f"{len(missing)} files missing {missing[:3]}, {len(extra)} extra {extra[:3]}, {len(differ)} differ {differ[:3]}"


def kill_when(scenario, shipper, lines, within, stream=STREAM):
    """SIGKILLs the shipper once the stream holds lines messages, which must be before it holds within."""
    if not wait_until(lambda: scenario.messages(stream) >= lines, 30, step=0.005):
        raise Failure(f"the shipper did not get to {lines} lines; see {shipper.log}")
    scenario.stop(shipper, signal.SIGKILL)
    got = scenario.messages(stream)
    print(f"  shipper killed with SIGKILL at {got} of {within} lines", flush=True)
    if got >= within:
        raise Failure("the shipper was done before the kill: the kill tested nothing")


def kills_and_leader(scenario):
    """Backlog, two SIGKILLs, a leader killed and restarted, files appearing throughout."""
    machine = "machine-a"
    collected = os.path.join(scenario.path("collected", STREAM), machine)
    collector = scenario.start("collector", [scenario.program("vekanalytics-collect"), "--config",
                                             scenario.path(f"collect-{STREAM}.conf")])
    scenario.record(machine, "backlog", threads=4, events=20000)
    backlog = line_count(batch_files(scenario.save_folder(machine)))
    config = scenario.ship_config(machine, delete_shipped="false")
    ship = [scenario.program("vekanalytics-ship"), "--config", config]
    shipper = scenario.start("ship-a", ship)
    kill_when(scenario, shipper, backlog // 4, backlog)
    # The engine keeps writing from here on, while the shipper restarts and the leader changes.
    trickle = scenario.record(machine, "trickle", threads=2, events=4000, rate=800, wait=False)
    shipper = scenario.start("ship-a", ship)
    kill_when(scenario, shipper, backlog // 2, backlog)
    shipper = scenario.start("ship-a", ship)
    wait_until(lambda: scenario.messages() >= backlog * 3 // 4, 30, step=0.005)
    leader = scenario.cluster.stream_leader(STREAM)
    at = scenario.messages()
    leader.stop(signal.SIGKILL)
    print(f"  stream leader {leader.name} killed with SIGKILL at {at} of {backlog}+ lines", flush=True)
    time.sleep(2)
    leader.start()
    scenario.cluster.wait_ready()
    scenario.finish_recording(trickle)
    expected = batch_files(scenario.save_folder(machine))
    total = line_count(expected)
    problems = []
    if not wait_until(lambda: scenario.messages() >= total, 60, step=0.2):
        problems.append(f"the stream holds {scenario.messages()} of {total} lines after 60 s")
    difference = same_files(expected, collected, 30)
    if difference:
        problems.append(f"the collected folder differs from the batch files: {difference}")
    scenario.stop(shipper)
    scenario.stop(collector)
    counts = scenario.cluster.wait_replicas_agree(STREAM)
    if set(counts.values()) != {total}:
        problems.append(f"replica counts {counts}, expected {total} on each (one message a line)")
    status_here, here = inspect(scenario, scenario.save_folder(machine))
    status_there, there = inspect(scenario, collected)
    if status_here != 0 or here != there or here.get("events", 0) == 0:
        problems.append(f"the inspector reads the two folders differently (status {status_here}, {status_there})")
    print(f"  {total} lines in {len(expected)} files; replicas {counts}", flush=True)
    return problems


def wrong_subject(scenario):
    """One machine's credentials with another machine's subject: refused, nothing marked shipped."""
    machine = "machine-b"
    scenario.record(machine, "b", threads=1, events=1500)
    expected = batch_files(scenario.save_folder(machine))
    before = scenario.messages()
    status, error = scenario.run("ship-b-refused", [scenario.program("vekanalytics-ship"), "--config",
                                                    scenario.ship_config(machine, user="machine-a"), "--once"])
    problems = []
    if status != 2:
        problems.append(f"the refused shipper exited with status {status}, not 2")
    if "permission" not in error.lower():
        problems.append(f"the refused shipper did not name the refusal: {error.strip()[:200]!r}")
    if batch_files(scenario.save_folder(machine)) != expected:
        problems.append("the refused shipper changed or deleted batch files")
    if scenario.messages() != before:
        problems.append("the stream gained messages from a refused shipper")
    # Positions marked shipped by the refused run would leave their lines out now.
    status, error = scenario.run("ship-b", [scenario.program("vekanalytics-ship"), "--config",
                                            scenario.ship_config(machine, delete_shipped="false"), "--once"])
    if status != 0:
        problems.append(f"the shipper with its own credentials exited with status {status}: {error.strip()[:200]}")
    gained = scenario.messages() - before
    if gained != line_count(expected):
        problems.append(f"with its own credentials the stream gained {gained} of {line_count(expected)} lines")
    print(f"  refused with status 2, then {gained} lines shipped with the machine's own credentials", flush=True)
    return problems


def past_duplicate_window(scenario):
    """Killed mid-run, its positions lost, restarted after the duplicate window: no repeat."""
    machine = "machine-c"
    scenario.create_stream(SHORT_STREAM, subjects="vekshort.>", duplicate_window_s="2", replicas="3")
    scenario.record(machine, "c", threads=4, events=15000)
    expected = batch_files(scenario.save_folder(machine))
    total = line_count(expected)
    config = scenario.ship_config(machine, delete_shipped="false")
    shipper = scenario.start("ship-c", [scenario.program("vekanalytics-ship"), "--config", config])
    kill_when(scenario, shipper, total // 3, total, SHORT_STREAM)
    # The worst a kill can leave: positions that lag the stream by everything it acknowledged.
    state = scenario.path("ship-state", machine)
    for name in os.listdir(state):
        os.remove(os.path.join(state, name))
    time.sleep(3)
    status, error = scenario.run("ship-c-again", [scenario.program("vekanalytics-ship"), "--config", config,
                                                  "--once"])
    problems = []
    if status != 0:
        problems.append(f"the restarted shipper exited with status {status}: {error.strip()[:200]}")
    held = scenario.messages(SHORT_STREAM)
    if held != total:
        problems.append(f"the stream holds {held} messages for {total} lines (repeated or lost)")
    print(f"  {held} messages for {total} lines after a wait past the duplicate window", flush=True)
    return problems


def quota_while_stopped(scenario):
    """The shipper stopped, the quota removes files: stream lines plus "removed" equal events recorded."""
    machine = "machine-d"
    collected = os.path.join(scenario.path("collected", STREAM), machine)
    collector = scenario.start("collector-d", [scenario.program("vekanalytics-collect"), "--config",
                                               scenario.path(f"collect-{STREAM}.conf")])
    config = scenario.ship_config(machine)
    folder = scenario.save_folder(machine)
    before = scenario.messages()
    quota = {"VEKANALYTICS_QUOTA_BYTES": str(QUOTA_BYTES)}
    shipper = scenario.start("ship-d", [scenario.program("vekanalytics-ship"), "--config", config])
    recorded = 2 * 1500
    scenario.record(machine, "d1", threads=2, events=1500, rate=1500, env=quota)
    problems = []
    if not wait_until(lambda: not batch_files(folder), 30, step=0.1):
        problems.append("the running shipper left shipped batch files in the folder")
    scenario.stop(shipper, signal.SIGKILL)
    # About 1.4 quotas while nobody ships: the quota acts, yet stays below twice the quota, past
    # which a file whose header carries a "removed" count is itself removed with that count.
    events = int(1.4 * QUOTA_BYTES / 75 / 2)
    scenario.record(machine, "d2", threads=2, events=events, rate=3000, env=quota)
    # A last client takes the count left by the one before into its first header.
    scenario.record(machine, "d3", threads=1, events=1, env=quota)
    recorded += 2 * events + 1
    status, error = scenario.run("ship-d-once", [scenario.program("vekanalytics-ship"), "--config", config, "--once"])
    if status != 0:
        problems.append(f"the shipper exited with status {status}: {error.strip()[:200]}")
    if batch_files(folder):
        problems.append(f"{len(batch_files(folder))} batch files left after shipping with delete_shipped")
    leftovers = [name for name in os.listdir(folder) if name.endswith(".count")]
    in_stream = scenario.messages() - before
    if not wait_until(lambda: line_count(batch_files(collected)) >= in_stream, 30, step=0.2):
        problems.append(f"the collector wrote {line_count(batch_files(collected))} of {in_stream} lines")
    scenario.stop(collector)
    files = batch_files(collected)
    events_shipped = in_stream - len(files)
    removed = sum(header["removed"] for header in headers(files))
    dropped = sum(header["dropped"] for header in headers(files))
    if line_count(files) != in_stream:
        problems.append(f"the collected files hold {line_count(files)} lines, the stream {in_stream}")
    if leftovers:
        problems.append(f"count files left in the folder: {leftovers}")
    if removed == 0:
        problems.append("the quota removed nothing: the part tested nothing")
    if dropped or events_shipped + removed != recorded:
        problems.append(f"{events_shipped} events shipped + {removed} removed (+ {dropped} dropped) "
                        f"for {recorded} recorded")
    print(f"  {events_shipped} events shipped + {removed} removed by the quota = {events_shipped + removed} "
          f"of {recorded} recorded", flush=True)
    return problems


def quota_while_shipping(scenario):
    """A small quota acting while the shipper ships: no event is both in the stream and removed."""
    machine = "machine-e"
    collected = os.path.join(scenario.path("collected", STREAM), machine)
    collector = scenario.start("collector-e", [scenario.program("vekanalytics-collect"), "--config",
                                               scenario.path(f"collect-{STREAM}.conf")])
    folder = scenario.save_folder(machine)
    before = scenario.messages()
    # About three files of 300 events: the files whose lines are on their way, waiting for their
    # removal, are beyond it most of the time.
    quota = {"VEKANALYTICS_QUOTA_BYTES": "60000"}
    shipper = scenario.start("ship-e", [scenario.program("vekanalytics-ship"), "--config",
                                        scenario.ship_config(machine)])
    scenario.record(machine, "e1", threads=2, events=4000, rate=4000, env=quota)
    # A last client takes any count left by the one before into its first header.
    scenario.record(machine, "e2", threads=1, events=1, env=quota)
    recorded = 2 * 4000 + 1
    problems = []
    if not wait_until(lambda: not batch_files(folder), 30, step=0.1):
        problems.append("the running shipper left shipped batch files in the folder")
    scenario.stop(shipper)
    in_stream = scenario.messages() - before
    if not wait_until(lambda: line_count(batch_files(collected)) >= in_stream, 30, step=0.2):
        problems.append(f"the collector wrote {line_count(batch_files(collected))} of {in_stream} lines")
    scenario.stop(collector)
    files = batch_files(collected)
    events_shipped = in_stream - len(files)
    removed = sum(header["removed"] for header in headers(files))
    dropped = sum(header["dropped"] for header in headers(files))
    leftovers = [name for name in os.listdir(folder) if name.endswith(".count")]
    if leftovers:
        problems.append(f"count files left in the folder: {leftovers}")
    if dropped or events_shipped + removed != recorded:
        problems.append(f"{events_shipped} events shipped + {removed} removed (+ {dropped} dropped) "
                        f"for {recorded} recorded")
    print(f"  {events_shipped} events shipped + {removed} removed by the quota = {events_shipped + removed} "
          f"of {recorded} recorded", flush=True)
    return problems


PARTS = {"kills": kills_and_leader, "permissions": wrong_subject, "duplicate-window": past_duplicate_window,
         "quota": quota_while_stopped, "quota-while-shipping": quota_while_shipping}


def on_alarm(signum, frame):
    raise Failure(f"the scenario ran out of its {SCENARIO_SECONDS} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/debug")
    parser.add_argument("--work", default=None, help="scratch folder (default BUILD/ship-scenario; emptied)")
    parser.add_argument("--only", choices=sorted(PARTS), action="append")
    options = parser.parse_args()
    scenario = Scenario(options.build, options.work or os.path.join(options.build, "ship-scenario"))
    for name in ("vekanalytics-ship", "vekanalytics-collect", "vekanalytics-inspect", "vek_fault_recorder"):
        if not os.access(scenario.program(name), os.X_OK):
            print(f"fleet scenario: {scenario.program(name)} is not built", file=sys.stderr)
            return 2
    shutil.rmtree(scenario.work, ignore_errors=True)
    os.makedirs(scenario.work)
    started = time.monotonic()
    exit_on_sigterm()
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(SCENARIO_SECONDS)
    failed = []
    try:
        with Cluster(scenario.path("cluster"), extra=scenario.make_users()) as cluster:
            scenario.cluster = cluster
            scenario.create_stream(STREAM, subjects="vekanalytics.>", duplicate_window_s="120", replicas="3")
            for name, part in PARTS.items():
                if options.only and name not in options.only:
                    continue
                print(f"{name}:", flush=True)
                try:
                    problems = part(scenario)
                except Failure as failure:
                    problems = [str(failure)]
                for problem in problems:
                    print(f"  FAILED: {problem}", flush=True)
                print(f"{name}: {'FAILED' if problems else 'ok'}", flush=True)
                if problems:
                    failed.append(name)
                if any("ran out" in problem for problem in problems):
                    break
    except Failure as failure:
        print(f"FAILED: {failure}", flush=True)
        failed.append("setup")
    finally:
        signal.alarm(0)
        scenario.stop_all()
    print(f"fleet scenario: {'FAILED ' + ', '.join(failed) if failed else 'ok'} "
          f"({time.monotonic() - started:.0f} s; logs in {scenario.work})", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
