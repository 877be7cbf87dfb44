#!/usr/bin/env python3
"""Checks a save folder against what recorders announced in their progress files.

Every batch file must be strict JSON Lines with the batch header; every event the recorders
announced may be saved at most once and in order per recording thread; depending on the
scenario, every event must be saved (--exact), or saved + dropped + removed must equal
recorded (--accounting; dropped and removed from the headers and from count files not yet
reported by a batch in the folder), or every event announced a given time before a kill must be saved
(--killed-at with --bound).

Files that left the save folder can be given too: --taken (taken away by the scenario, like a
shipper would; they count as saved) and --seen (links to every file seen in the folder while it
ran; a seen file that is neither in the folder nor taken was removed by the engine).
"""

import argparse
import json
import os
import re
import sys
from collections import defaultdict

BATCH_NAME = re.compile(r"^(?P<prefix>.*)(?P<time>\d{8}T\d{9})Z-(?P<pid>\d+)-(?P<sequence>\d{10,})\.jsonl$")
EVENT_ACTION = re.compile(r"^evt-(?P<proc>[^-]+)-(?P<thread>\d+)-(?P<sequence>\d+)$")
HEADER_MEMBERS = ["format", "engine", "appInfo", "batchId", "dropped", "removed"]
# Members that may follow them, in this order; "events" always comes last.
OPTIONAL_MEMBERS = ["settings", "ignored"]
BATCH_ID = re.compile(r"^[0-9a-f]{32}$")


def is_half_written(name):
    return name.endswith(".tmp") and ".jsonl." in name


CLAIM = re.compile(r"-in-(?P<batch_id>[0-9a-f]{32})\.count$")


def is_count_file(name):
    return name.startswith("vekanalytics-") and name.endswith(".count") and ".jsonl" not in name


def claimed_batch_id(name):
    """The batch id a claimed count file names: the batch whose header reports its counts."""
    match = CLAIM.search(name)
    return match["batch_id"] if match else None


class Batch:
    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)
        match = BATCH_NAME.match(self.name)
        self.pid = int(match["pid"]) if match else -1
        self.sequence = int(match["sequence"]) if match else -1
        self.header = {}
        self.events = []
        self.problems = []
        self.size = os.path.getsize(path)
        self._read()

    @property
    def key(self):
        """Identity of a batch across folders: the same file may be seen in several of them."""
        return (self.name, self.header.get("batchId"))

    def count(self, member):
        value = self.header.get(member, 0)
        return value if isinstance(value, int) else 0

    def _problem(self, line, message):
        self.problems.append((line, message))

    def _read(self):
        with open(self.path, "rb") as stream:
            data = stream.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            self._problem(0, f"not UTF-8 ({error})")
            return
        if not text.endswith("\n"):
            self._problem(0, "does not end with a line feed")
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        if not lines:
            self._problem(1, "empty file")
            return
        for number, line in enumerate(lines, start=1):
            try:
                value = strict_loads(line)
            except ValueError as error:
                self._problem(number, f"not strict JSON: {error}")
                continue
            if number == 1:
                self._check_header(value)
            else:
                self.events.append(value)
        events = self.header.get("events")
        if isinstance(events, int) and events != len(self.events):
            self._problem(1, f"header says {events} events, the file holds {len(self.events)}")
        if not self.events:
            self._problem(1, "a batch without events")

    def _check_header(self, header):
        if not isinstance(header, dict):
            self._problem(1, "the header is not an object")
            return
        self.header = header
        members = list(header)
        optional = [m for m in OPTIONAL_MEMBERS if m in header]
        # A header without "format" is an older writer's (a leftover that a start finished).
        first = HEADER_MEMBERS if "format" in header else HEADER_MEMBERS[2:]
        expected = first + optional + ["events"]
        if members != expected:
            self._problem(1, f"header members {members}, expected {expected}")
        if "format" in header and (header["format"] != 2 or not (
                isinstance(header.get("engine"), str) and re.match(r"^\d+\.\d+\.\d+$", header["engine"]))):
            self._problem(1, f"format {header.get('format')!r}, engine {header.get('engine')!r}")
        info = header.get("appInfo")
        if not (isinstance(info, dict) and list(info) == ["info1", "info2", "info3"]
                and all(isinstance(v, str) for v in info.values())):
            self._problem(1, f"appInfo {info!r}")
        if not (isinstance(header.get("batchId"), str) and BATCH_ID.match(header["batchId"])):
            self._problem(1, f"batchId {header.get('batchId')!r}")
        for member in ("dropped", "removed", "events"):
            value = header.get(member)
            if not (isinstance(value, int) and not isinstance(value, bool) and value >= 0):
                self._problem(1, f"{member} {value!r}")


def _reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def _unique_members(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"repeated key in {keys}")
    return dict(pairs)


def strict_loads(line):
    """RFC 8259 JSON, with each key once per object (the engine writes every key once)."""
    return json.loads(line, parse_constant=_reject_constant, object_pairs_hook=_unique_members)


def write_order(batches):
    return sorted(batches, key=lambda b: (b.pid, b.sequence, b.name))


def read_folder(folder):
    """The batch files of folder, and the names of its other files."""
    batches, others = [], []
    if folder and os.path.isdir(folder):
        for entry in os.scandir(folder):
            if entry.is_file() and BATCH_NAME.match(entry.name):
                batches.append(Batch(entry.path))
            else:
                others.append(entry.name)
    return batches, others


def read_count_file(path):
    """The counts a process left for the next one, or None: from the name
    (vekanalytics-<id>-dropped-N-removed-M.count), else from "dropped N" and "removed N" lines."""
    named = re.search(r"-dropped-([0-9]+)-removed-([0-9]+)\.count$", os.path.basename(path))
    if named:
        return {"dropped": int(named.group(1)), "removed": int(named.group(2))}
    counts = {}
    with open(path, encoding="utf-8", errors="replace") as stream:
        for line in stream:
            name, _, value = line.strip().partition(" ")
            if name in ("dropped", "removed") and value.isdigit():
                counts[name] = int(value)
    return counts if len(counts) == 2 else None


def read_tree(root):
    """Batch files anywhere under root (a folder of taken-away folders)."""
    batches = []
    if root and os.path.isdir(root):
        for top, _, names in os.walk(root):
            batches.extend(Batch(os.path.join(top, n)) for n in names if BATCH_NAME.match(n))
    return batches


def read_progress(paths):
    """(proc, thread, sequence) -> monotonic milliseconds at which the recorder announced it."""
    recorded = {}
    for path in paths:
        with open(path, encoding="utf-8") as stream:
            for line in stream:
                fields = line.split()
                # A line cut short by a kill has no time; its event was never recorded.
                if len(fields) == 4 and line.endswith("\n"):
                    recorded[(fields[0], int(fields[1]), int(fields[2]))] = int(fields[3])
    return recorded


class Result:
    def __init__(self):
        self.problems = []
        self.figures = {}

    def fail(self, message):
        self.problems.append(message)

    @property
    def ok(self):
        return not self.problems


def check(folder, progress, taken=None, seen=None, exact=False, accounting=False, killed_at=None,
          bound=None, no_half_written=False, quota=None, must_save=(), max_problems=20):
    result = Result()
    recorded = read_progress(progress)
    present, others = read_folder(folder)
    taken_batches = read_tree(taken)
    seen_batches = read_tree(seen)

    delivered = {b.key: b for b in present + taken_batches}
    every = dict(delivered)
    for batch in seen_batches:
        every.setdefault(batch.key, batch)
    removed_by_engine = [b for k, b in every.items() if k not in delivered]

    # A fault repeated in many files is told once, with one of them.
    by_message = defaultdict(list)
    for batch in every.values():
        for line, message in batch.problems:
            by_message[message].append(f"{batch.name}:{line}")
    for message, places in by_message.items():
        more = f" (and {len(places) - 1} more files)" if len(places) > 1 else ""
        result.fail(f"{places[0]}: {message}{more}")
    batch_ids = defaultdict(list)
    for batch in every.values():
        batch_ids[batch.header.get("batchId")].append(batch.name)
    for batch_id, names in batch_ids.items():
        if isinstance(batch_id, str) and len(names) > 1:
            result.fail(f"batchId {batch_id} in {len(names)} files: {names[:3]}")

    half_written = [n for n in others if is_half_written(n)]
    unknown = [n for n in others if not is_half_written(n) and not is_count_file(n)]
    if no_half_written and half_written:
        result.fail(f"half-written files left: {half_written}")
    if unknown:
        result.fail(f"files the engine does not write: {unknown}")

    # Every event of every file, in write order: at most once, in order per thread.
    saved_at = {}
    last_sequence = {}
    foreign = 0
    for batch in write_order(every.values()):
        for line, event in enumerate(batch.events, start=2):
            action = event.get("action") if isinstance(event, dict) else None
            match = EVENT_ACTION.match(action) if isinstance(action, str) else None
            if not match:
                foreign += 1
                continue
            ident = (match["proc"], int(match["thread"]), int(match["sequence"]))
            where = f"{batch.name}:{line}"
            if ident not in recorded:
                result.fail(f"{where}: {action} was never recorded")
            if ident in saved_at:
                result.fail(f"{where}: {action} saved again (first at {saved_at[ident]})")
                continue
            saved_at[ident] = where
            thread = ident[:2]
            # The file that holds the later event is named, so that a fault in the order can be told
            # from a file of another process or folder.
            if thread in last_sequence and ident[2] < last_sequence[thread][0]:
                later, place = last_sequence[thread]
                result.fail(f"{where}: {action} saved after sequence {later} of its thread (at {place})")
            if ident[2] > last_sequence.get(thread, (-1, ""))[0]:
                last_sequence[thread] = (ident[2], batch.path)
    if foreign:
        result.fail(f"{foreign} saved events not made by a recorder")

    # Counts left for the next process to report belong to the sums until it does; a count file
    # claimed for a batch in the folder is reported by that batch's header. A folder may hold count
    # files alone: every batch file taken away or removed, their counts carried.
    present_ids = {b.header["batchId"] for b in present if isinstance(b.header.get("batchId"), str)}
    carried = {"dropped": 0, "removed": 0}
    for name in others:
        if is_count_file(name) and claimed_batch_id(name) not in present_ids:
            counts = read_count_file(os.path.join(folder, name))
            if counts is None:
                result.fail(f"{name}: not a count file")
                continue
            for member in carried:
                carried[member] += counts[member]
    delivered_events = sum(len(b.events) for b in delivered.values())
    # The engine passes the counts in the header of a file it removes on to a count file claimed for
    # it, then to the next file it writes, so the headers of the files still there (or taken away)
    # and the count files hold every count once.
    dropped = sum(b.count("dropped") for b in delivered.values()) + carried["dropped"]
    removed = sum(b.count("removed") for b in delivered.values()) + carried["removed"]
    removed_events = sum(len(b.events) for b in removed_by_engine)
    missing = [ident for ident in recorded if ident not in saved_at]
    result.figures.update(recorded=len(recorded), saved=delivered_events, dropped=dropped, removed=removed,
                          files=len(present), files_seen=len(every), half_written=len(half_written),
                          count_files=len([n for n in others if is_count_file(n)]),
                          counted_in_count_files=carried["dropped"] + carried["removed"])

    if exact:
        if dropped or removed:
            result.fail(f"dropped {dropped}, removed {removed}: expected none")
        if missing:
            result.fail(f"{len(missing)} of {len(recorded)} recorded events not saved, e.g. {sorted(missing)[:3]}")
    unsaved = [ident for ident in missing if ident[0] in must_save]
    if unsaved:
        result.fail(f"{len(unsaved)} events of {sorted(must_save)} not saved, e.g. {sorted(unsaved)[:3]}")
    if accounting:
        if delivered_events + dropped + removed != len(recorded):
            result.fail(f"saved {delivered_events} + dropped {dropped} + removed {removed} = "
                        f"{delivered_events + dropped + removed}, recorded {len(recorded)}")
        if seen is not None and removed != removed_events:
            result.fail(f"headers count {removed} removed events, the files that went held {removed_events}")
    if killed_at is not None:
        due = killed_at - bound
        lost = sorted((recorded[ident], ident) for ident in missing)
        late = [ident for at, ident in lost if at <= due]
        if late:
            result.fail(f"{len(late)} events recorded more than {bound} ms before the kill not saved, "
                        f"e.g. {late[:3]}")
        # How long before the kill the oldest lost event was recorded: the loss window seen.
        result.figures["loss_window_ms"] = killed_at - lost[0][0] if lost else 0
        result.figures["lost"] = len(lost)
    if quota is not None:
        size = sum(b.size for b in present)
        largest = max((b.size for b in every.values()), default=0)
        result.figures["folder_bytes"] = size
        if size > quota + largest:
            result.fail(f"the folder holds {size} bytes, over its quota {quota} + one file {largest}")

    del result.problems[max_problems:]
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--progress", action="append", default=[], required=True)
    parser.add_argument("--taken")
    parser.add_argument("--seen")
    parser.add_argument("--exact", action="store_true")
    parser.add_argument("--accounting", action="store_true")
    parser.add_argument("--killed-at", type=int, help="monotonic milliseconds of the kill")
    parser.add_argument("--bound", type=int, default=0, help="milliseconds before the kill")
    parser.add_argument("--no-half-written", action="store_true")
    parser.add_argument("--quota", type=int)
    parser.add_argument("--must-save", action="append", default=[], metavar="PROC",
                        help="every event of this recorder must be saved")
    args = parser.parse_args()
    result = check(args.folder, args.progress, taken=args.taken, seen=args.seen, exact=args.exact,
                   accounting=args.accounting, killed_at=args.killed_at, bound=args.bound,
                   no_half_written=args.no_half_written, quota=args.quota, must_save=args.must_save)
    print(json.dumps(result.figures))
    for problem in result.problems:
        print(problem)
    return 0 if result.ok else 1


if __name__ == "__main__":
    sys.exit(main())
