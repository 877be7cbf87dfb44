#!/usr/bin/env python3
"""A JetStream cluster of nats-server nodes on 127.0.0.1, for the shipping scenario and benchmark.

Each node has its own store folder, server name, client port, monitor port and cluster port (all
chosen free), and routes to the others. Every wait is bounded; the nodes are stopped when the
cluster is left as a context manager, whatever happened inside it.

As a program it starts a cluster, runs a command with the servers in VEK_NATS_SERVERS (and the
monitor pages in VEK_NATS_MONITORS), then stops the cluster and exits with the command's status:
    tests/ship/nats_cluster.py --work DIR [--nodes 3] -- COMMAND...
"""

import argparse
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

SERVER = shutil.which("nats-server") or "/usr/sbin/nats-server"
HOST = "127.0.0.1"


def die_with_parent():
    """In a child, before exec: the kernel kills it when this process dies, even by SIGKILL."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def exit_on_sigterm():
    """Turns SIGTERM into SystemExit, so that the clean-up of with and finally blocks runs."""
    def leave(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, leave)


def wait_until(condition, seconds, step=0.05):
    """Polls condition until it holds (returns its value) or seconds pass (returns the last value)."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def free_ports(count):
    """Ports on 127.0.0.1 that nothing listens on now (held open together so they differ)."""
    sockets = []
    try:
        for _ in range(count):
            held = socket.socket()
            held.bind((HOST, 0))
            sockets.append(held)
        return [held.getsockname()[1] for held in sockets]
    finally:
        for held in sockets:
            held.close()


class Node:
    def __init__(self, cluster, index, client, monitor, route):
        self.cluster = cluster
        self.name = f"n{index + 1}"
        self.client, self.monitor, self.route = client, monitor, route
        self.store = os.path.join(cluster.work, self.name, "store")
        self.config = os.path.join(cluster.work, self.name, "server.conf")
        self.log = os.path.join(cluster.work, self.name, "server.log")
        self.process = None

    @property
    def url(self):
        return f"nats://{HOST}:{self.client}"

    def write_config(self, routes, extra):
        os.makedirs(self.store, exist_ok=True)
        lines = [
            f"server_name: {self.name}",
            f"listen: {HOST}:{self.client}",
            f"http: {HOST}:{self.monitor}",
            f'jetstream {{ store_dir: "{self.store}" }}',
            "cluster {",
            f"  name: {self.cluster.name}",
            f"  listen: {HOST}:{self.route}",
            "  routes: [" + ", ".join(f"nats-route://{HOST}:{port}" for port in routes) + "]",
            "}",
        ]
        with open(self.config, "w") as out:
            out.write("\n".join(lines) + "\n" + extra)

    def start(self):
        log = open(self.log, "ab")
        self.process = subprocess.Popen([SERVER, "-c", self.config], stdout=log, stderr=log,
                                        stdin=subprocess.DEVNULL,
                                        preexec_fn=die_with_parent)
        log.close()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self, sig=signal.SIGTERM, seconds=10):
        if not self.running():
            self.process = None
            return
        self.process.send_signal(sig)
        try:
            self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def page(self, path, seconds=2):
        """The monitor page at path as JSON, or None when the node does not answer."""
        try:
            with urllib.request.urlopen(f"http://{HOST}:{self.monitor}{path}", timeout=seconds) as answer:
                return json.load(answer)
        except (OSError, ValueError, urllib.error.URLError):
            return None

    def stream(self, name):
        """This node's view of stream name from /jsz?streams=true: its detail, or None."""
        page = self.page("/jsz?streams=true")
        for account in (page or {}).get("account_details") or []:
            for detail in account.get("stream_detail") or []:
                if detail.get("name") == name:
                    return detail
        return None


class Cluster:
    """nodes nats-server processes forming one JetStream cluster; extra is added to every config."""

    def __init__(self, work, nodes=3, extra="", name="vek"):
        self.work = os.path.abspath(work)
        self.name = name
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        ports = free_ports(3 * nodes)
        self.nodes = [Node(self, i, *ports[3 * i:3 * i + 3]) for i in range(nodes)]
        for node in self.nodes:
            node.write_config([other.route for other in self.nodes if other is not node], extra)

    @property
    def servers(self):
        return ",".join(node.url for node in self.nodes)

    def __enter__(self):
        try:
            for node in self.nodes:
                node.start()
            self.wait_ready()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        for node in self.nodes:
            node.stop()

    def meta_leader(self):
        """The server name of the JetStream meta leader, as a running node reports it, or None."""
        for node in self.nodes:
            if node.running():
                leader = ((node.page("/jsz") or {}).get("meta_cluster") or {}).get("leader")
                if leader:
                    return leader
        return None

    def wait_ready(self, seconds=30):
        """Waits until every running node answers its health page and a meta leader is elected."""
        def ready():
            for node in self.nodes:
                if node.process is not None and not node.running():
                    raise RuntimeError(f"nats-server {node.name} exited; see {node.log}")
            healthy = all((node.page("/healthz") or {}).get("status") == "ok"
                          for node in self.nodes if node.running())
            return healthy and self.meta_leader()
        if not wait_until(ready, seconds):
            raise RuntimeError(f"the cluster had no JetStream meta leader within {seconds} s")

    def node(self, name):
        return next(node for node in self.nodes if node.name == name)

    def stream_leader(self, stream):
        """The node leading stream, or None."""
        for node in self.nodes:
            if node.running():
                leader = ((node.stream(stream) or {}).get("cluster") or {}).get("leader")
                if leader:
                    return self.node(leader)
        return None

    def replica_counts(self, stream):
        """Each node's message count of stream, by node name (None where it does not answer)."""
        counts = {}
        for node in self.nodes:
            detail = node.stream(stream)
            counts[node.name] = None if detail is None else detail["state"]["messages"]
        return counts

    def wait_replicas_agree(self, stream, seconds=30):
        """Waits until every node holds the same count of stream; returns the counts by node."""
        counts = {}

        def agree():
            counts.update(self.replica_counts(stream))
            values = set(counts.values())
            return len(values) == 1 and None not in values
        wait_until(agree, seconds, step=0.2)
        return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True, help="folder for the nodes' configs, stores and logs (emptied)")
    parser.add_argument("--nodes", type=int, default=3)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command to run")
    exit_on_sigterm()
    with Cluster(options.work, options.nodes) as cluster:
        env = dict(os.environ, VEK_NATS_SERVERS=cluster.servers,
                   VEK_NATS_MONITORS=",".join(f"http://{HOST}:{node.monitor}" for node in cluster.nodes))
        status = subprocess.call(command, env=env)
    return status


if __name__ == "__main__":
    sys.exit(main())
