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
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchkit import HartIp, rss_kib, start_ddsim  # noqa: E402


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
        seen, first, last, samples = 0, None, None, []
        started = time.time()
        for line in watch.stdout:
            seen += 1
            if seen % (rounds // 10) == 0 and seen < rounds:
                samples.append(rss_kib(watch.pid))
            if seen == rounds // 10:
                first = samples[-1]
            if seen == rounds - 10:
                last = rss_kib(watch.pid)
        watch.wait(timeout=60)
        if watch.returncode != 0 or seen < rounds:
            sys.exit("watch ended with status %d after %d lines" % (watch.returncode, seen))
        seconds = time.time() - started
        print("watch%s: %d lines in %.1f s; VmRSS after %d: %s KiB, near the end: %s KiB (%+d KiB)"
              % (" --log" if log else "", seen, seconds, rounds // 10, first, last, (last or 0) - (first or 0)))
        print("  VmRSS at each tenth (KiB): " + " ".join(str(k) for k in samples))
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
