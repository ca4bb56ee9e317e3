"""What the benchmark scripts share: a process's resident memory, ddsim started on a free
port, and a primary master's HART-IP TCP session that sends long-frame commands to it."""
import os
import re
import socket
import struct
import subprocess
import sys
import time


def rss_kib(pid):
    """The resident memory of process `pid` (VmRSS), in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_ddsim(bindir, prefix=(), stderr=subprocess.STDOUT, wait=30):
    """ddsim on a free port, without noise (`prefix`: e.g. valgrind and its options);
    returns the process and its HART-IP port."""
    proc = subprocess.Popen(list(prefix) + [os.path.join(bindir, "ddsim"), "--port", "0", "--noise", "0"],
                            stdout=subprocess.PIPE, stderr=stderr, text=True)
    deadline = time.time() + wait
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        m = re.match(r"hart-ip: .*:(\d+)$", line.strip())
        if m:
            return proc, int(m.group(1))
    proc.kill()
    sys.exit("ddsim printed no HART-IP port within %d s" % wait)


class HartIp:
    """A HART-IP TCP session of a primary master, addressing the device at polling
    address 0 by its long address."""

    def __init__(self, port, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.seq = 0
        self.exchange(0, bytes([1]) + struct.pack(">I", 60000))  # session initiate
        reply = self.pass_through(bytes([0x02, 0x80, 0, 0]))     # command 0, polling address 0
        data = reply[6:]  # delimiter, address, command, byte count, two status bytes
        # Long address: the expanded device type (without the top two bits) and the
        # device id.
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
        """A long-frame request from the primary master; returns the reply frame."""
        address = bytes([self.address[0] | 0x80]) + self.address[1:]
        return self.pass_through(bytes([0x82]) + address + bytes([number, len(data)]) + data)

    def close(self):
        self.exchange(1, b"")  # session close
        self.sock.close()
