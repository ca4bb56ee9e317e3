#!/usr/bin/env python3
"""Benchmark of ddhost serve's poller (not a test): N pages receive the live values of
one device. Reports, for 1 page and then for N pages, the device's exchanges per second
(the simulator's request rate), the poll rounds per second, the delay from a round's
publication to its arrival at each page, and ddhost's resident memory over the run.

    bench/serve_pages.py --bin build/release/bin [--pages 10] [--seconds 600]
"""
import argparse
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "serve"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchkit import rss_kib  # noqa: E402


def stats(port):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", "/api/stats", headers={"Host": "127.0.0.1:%d" % port})
    body = json.loads(c.getresponse().read())
    c.close()
    return body


class Page(threading.Thread):
    """One page's event stream: counts rounds and the delay of each."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop, self.delays = port, stop, []

    def run(self):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        c.request("GET", "/api/events", headers={"Host": "127.0.0.1:%d" % self.port})
        res = c.getresponse()
        buf = b""
        while not self.stop.is_set():
            chunk = res.read1(65536)
            if not chunk:
                break
            buf += chunk
            while b"\n\n" in buf:
                event, buf = buf.split(b"\n\n", 1)
                if event.startswith(b"event: values"):
                    data = json.loads(event.split(b"data: ", 1)[1])
                    self.delays.append(time.time() * 1000 - data["time"])
        c.close()


def measure(port, pid, pages, seconds, label):
    stop = threading.Event()
    threads = [Page(port, stop) for _ in range(pages)]
    for t in threads:
        t.start()
    time.sleep(2)
    first = stats(port)
    start = time.monotonic()
    rss = []
    while time.monotonic() - start < seconds:
        rss.append(rss_kib(pid))
        time.sleep(min(10, seconds / 10))
    last = stats(port)
    elapsed = time.monotonic() - start
    stop.set()
    delays = sorted(d for t in threads for d in t.delays)
    print("%-9s pages=%-3d exchanges/s=%.2f rounds/s=%.2f delay ms: median %.1f, max %.1f  RSS KiB: first %d, last %d, max %d"
          % (label, pages, (last["exchanges"] - first["exchanges"]) / elapsed, (last["rounds"] - first["rounds"]) / elapsed,
             delays[len(delays) // 2] if delays else -1, delays[-1] if delays else -1, rss[0], rss[-1], max(rss)))
    for t in threads:
        t.join(timeout=20)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--pages", type=int, default=10)
    p.add_argument("--seconds", type=float, default=600)
    a = p.parse_args()
    tmp = tempfile.mkdtemp(prefix="ddhost_serve_bench_")
    reg = os.path.join(tmp, "registry")
    ddhost = os.path.join(a.bin, "ddhost")
    subprocess.run([ddhost, "--registry", reg, "register"], check=True, stdout=subprocess.DEVNULL)
    sim = subprocess.Popen([os.path.join(a.bin, "ddsim"), "--port", "0"], stdout=subprocess.PIPE, text=True)
    hart_ip = re.search(r"hart-ip: (\S+)", sim.stdout.readline()).group(1)
    srv = subprocess.Popen([ddhost, "--registry", reg, "serve", "--hart-ip", hart_ip, "--listen", "127.0.0.1:0"],
                           stdout=subprocess.PIPE, text=True)
    port = int(re.search(r":(\d+)/", srv.stdout.readline()).group(1))
    try:
        measure(port, srv.pid, 1, a.seconds / 4, "one page")
        measure(port, srv.pid, a.pages, a.seconds, "N pages")
    finally:
        for proc in (srv, sim):
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=20)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
