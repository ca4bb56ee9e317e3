#!/usr/bin/env python3
"""Resident memory of the long-running tools under load (not a test): a memory that
grows with requests or rounds is a leak, whatever the machine.

    bench/rss_soak.py --bin build/release/bin ddsim [--requests 100000]
    bench/rss_soak.py --bin build/release/bin watch [--rounds 10000] [--log]

ddsim: one HART-IP TCP session sends requests the simulator must refuse or answer with
an error (command 144 and 145 with indexes that resolve to nothing, commands it does not
implement, data too short, a write with a value out of range), round robin, and samples
ddsim's VmRSS after the first tenth (the warm-up) and at the end.

watch: `ddhost online watch mass_flow --interval 0.001 --count N [--log]` against ddsim
(with --log, every round recorded in a history store of its own), sampling
ddhost's VmRSS after the first tenth of the rounds and just before the end.
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_ddsim(bindir):
    proc = subprocess.Popen([os.path.join(bindir, "ddsim"), "--port", "0", "--noise", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = proc.stdout.readline()
        m = re.match(r"hart-ip: .*:(\d+)$", line.strip())
        if m:
            return proc, int(m.group(1))
    proc.kill()
    sys.exit("ddsim printed no HART-IP port within 30 s")


class HartIp:
    """A HART-IP TCP session of a primary master."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.seq = 0
        self.exchange(0, bytes([1]) + struct.pack(">I", 60000))  # session initiate
        reply = self.pass_through(bytes([0x02, 0x80, 0, 0]))     # command 0, polling address 0
        data = reply[6:]  # delimiter, address, command, byte count, two status bytes
        # Long address: manufacturer's device type (2 bytes, high bits of the first from the
        # manufacturer's master bits cleared) and the device id.
        self.address = bytes([data[1] & 0x3F, data[2]]) + data[9:12]

    def exchange(self, message_id, body):
        self.seq = (self.seq + 1) & 0xFFFF
        self.sock.sendall(struct.pack(">BBBBHH", 1, 0, message_id, 0, self.seq, 8 + len(body)) + body)
        header = self.read(8)
        length = struct.unpack(">H", header[6:8])[0]
        return self.read(length - 8)

    def read(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                sys.exit("ddsim closed the session")
            out += chunk
        return out

    def pass_through(self, frame):
        checksum = 0
        for b in frame:
            checksum ^= b
        return self.exchange(3, frame + bytes([checksum]))

    def command(self, number, data=b""):
        address = bytes([self.address[0] | 0x80]) + self.address[1:]
        return self.pass_through(bytes([0x82]) + address + bytes([number, len(data)]) + data)


def soak_ddsim(bindir, requests):
    proc, port = start_ddsim(bindir)
    try:
        link = HartIp(port)
        bad = [
            (144, bytes([250])),         # an index that resolves to nothing
            (145, bytes([250, 7])),      # the same, to write
            (144, b""),                  # too few data bytes
            (150, b""),                  # a command the simulator does not implement
            (6, bytes([200])),           # a polling address out of range
            (145, bytes([0, 255])),      # a selection out of range
        ]
        first = None
        started = time.time()
        for i in range(requests):
            number, data = bad[i % len(bad)]
            link.command(number, data)
            if i + 1 == requests // 10:
                first = rss_kib(proc.pid)
        last = rss_kib(proc.pid)
        seconds = time.time() - started
        print("ddsim: %d bad requests in %.1f s; VmRSS after %d: %d KiB, at the end: %d KiB (%+d KiB)"
              % (requests, seconds, requests // 10, first, last, last - first))
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def soak_watch(bindir, rounds, log):
    proc, port = start_ddsim(bindir)
    home = tempfile.mkdtemp(prefix="rss-soak.")
    try:
        env = dict(os.environ, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home)
        ddhost = os.path.join(bindir, "ddhost")
        subprocess.run([ddhost, "register"], env=env, check=True, stdout=subprocess.DEVNULL)
        watch = subprocess.Popen([ddhost, "online", "--hart-ip", "127.0.0.1:%d" % port, "watch", "mass_flow",
                                  "--interval", "0.001", "--count", str(rounds)] + (["--log"] if log else []),
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        seen, first, last = 0, None, None
        started = time.time()
        for line in watch.stdout:
            seen += 1
            if seen == rounds // 10:
                first = rss_kib(watch.pid)
            if seen == rounds - 10:
                last = rss_kib(watch.pid)
        watch.wait(timeout=60)
        if watch.returncode != 0 or seen < rounds:
            sys.exit("watch ended with status %d after %d lines" % (watch.returncode, seen))
        seconds = time.time() - started
        print("watch%s: %d lines in %.1f s; VmRSS after %d: %s KiB, near the end: %s KiB (%+d KiB)"
              % (" --log" if log else "", seen, seconds, rounds // 10, first, last, (last or 0) - (first or 0)))
    finally:
        proc.terminate()
        proc.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the folder with ddsim and ddhost")
    parser.add_argument("what", choices=["ddsim", "watch"])
    parser.add_argument("--requests", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=10000)
    parser.add_argument("--log", action="store_true", help="watch: record every round in the history too")
    args = parser.parse_args()
    if args.what == "ddsim":
        soak_ddsim(args.bin, args.requests)
    else:
        soak_watch(args.bin, args.rounds, args.log)


if __name__ == "__main__":
    main()
