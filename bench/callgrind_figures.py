#!/usr/bin/env python3
"""The instruction counts of docs/PERFORMANCE.md, measured again (not a test): each figure
under callgrind, the whole program and the work of its `main` alone.

    bench/callgrind_figures.py --bin build/release/bin [--only NAME...] [--requests 500]

Needs valgrind (callgrind_annotate) and a release build (`cmake --preset release
-DDD_BENCH=ON && cmake --build --preset release`). ddhost runs with a registry of its own
in a temporary folder. The ddsim figures are per request: ddsim under callgrind answers
--requests requests of one command over one HART-IP TCP session, minus a run that answers
none, divided by --requests.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchkit import HartIp, start_ddsim  # noqa: E402

FIGURES = [
    ("dump --json", ["dump", "--json"]),
    ("dump --summary", ["dump", "--summary"]),
    ("run loop_test", ["run", "loop_test", "--respond", "40=4,0"]),
    ("trace", ["trace", "ComputeVarValidity", "totalizer_1", "--set", "assign_totalizer_1=4",
               "--set", "volume_measurement=3"]),
    ("menu --depth 10", ["menu", "--depth", "10"]),
]


def callgrind(argv, work, env, stdin=subprocess.DEVNULL):
    """Runs argv under callgrind; returns (total, main) instructions and the process."""
    out = os.path.join(work, "callgrind.out")
    proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv,
                          env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return counts(out, proc.stderr)


def counts(out, stderr):
    m = re.search(r"Collected : (\d+)", stderr)
    if not m:
        sys.exit("callgrind reported nothing:\n" + stderr)
    total = int(m.group(1))
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout
    main = None
    for line in annotated.splitlines():
        mm = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*:main \[", line)
        if mm:
            main = int(mm.group(1).replace(",", ""))
            break
    return total, main


def millions(n):
    return "-" if n is None else "%.1f M" % (n / 1e6)


def ddsim_per_request(bindir, work, command, requests):
    """ddsim's instructions per request of `command`: two runs under callgrind."""
    results = []
    for n in (0, requests):
        out = os.path.join(work, "ddsim.callgrind")
        proc, port = start_ddsim(bindir, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out],
                                 stderr=subprocess.PIPE, wait=300)
        link = HartIp(port, timeout=60)
        for _ in range(n):
            link.command(command)
        link.close()
        proc.terminate()
        _, stderr = proc.communicate(timeout=120)
        results.append(counts(out, stderr)[0])
    return (results[1] - results[0]) / requests


def online_read_all(bindir, work, env):
    listing = json.loads(subprocess.run([os.path.join(bindir, "ddhost"), "list", "--json"], env=env, check=True,
                                        stdout=subprocess.PIPE, text=True).stdout)
    names = [v["name"] for v in listing["variables"] if v["readBy"]]
    proc, port = start_ddsim(bindir)
    try:
        total, main = callgrind([os.path.join(bindir, "ddhost"), "online", "--hart-ip", "127.0.0.1:%d" % port,
                                 "read"] + names, work, env)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
    return "online read of all (%d)" % len(names), total, main


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the folder with ddhost and ddsim (a release build)")
    parser.add_argument("--only", nargs="*", help="figures whose name starts with one of these")
    parser.add_argument("--requests", type=int, default=500, help="requests per ddsim figure")
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is not installed")
    work = tempfile.mkdtemp(prefix="callgrind-figures.")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
    ddhost = os.path.join(args.bin, "ddhost")
    wanted = lambda name: not args.only or any(name.startswith(o) for o in args.only)  # noqa: E731
    try:
        subprocess.run([ddhost, "register"], env=env, check=True, stdout=subprocess.DEVNULL)
        print("%-32s %12s %12s" % ("figure", "whole run", "in main"))
        for name, argv in FIGURES:
            if wanted(name):
                total, main = callgrind([ddhost] + argv, work, env)
                print("%-32s %12s %12s" % (name, millions(total), millions(main)), flush=True)
        if wanted("online"):
            name, total, main = online_read_all(args.bin, work, env)
            print("%-32s %12s %12s" % (name, millions(total), millions(main)), flush=True)
        for command in (2, 15):
            name = "ddsim command %d, per request" % command
            if wanted(name):
                per = ddsim_per_request(args.bin, work, command, args.requests)
                print("%-32s %12s" % (name, "%.1f k" % (per / 1e3)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
