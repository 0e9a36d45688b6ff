#!/usr/bin/env python3
"""Asks a running machine's QEMU, through its QMP socket, for monitor command
lines (as typed at QEMU's monitor: "info registers -a", "stop") and prints
each one's answer after "(qemu) LINE". Waits up to 10 s for the socket to
accept; exits non-zero if it never does or a command is refused.
   qmp.py SOCKET LINE..."""
import json
import socket
import sys
import time

sock_path, lines = sys.argv[1], sys.argv[2:]
for _ in range(100):
    try:
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(15)
        s.connect(sock_path)
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("qmp: no answer on " + sock_path)
f = s.makefile("rwb")
f.readline()  # the greeting


def ask(request):
    f.write(json.dumps(request).encode() + b"\n")
    f.flush()
    while True:  # events may come before the answer
        m = json.loads(f.readline())
        if "error" in m:
            sys.exit("qmp: %s" % m["error"].get("desc"))
        if "return" in m:
            return m["return"]


ask({"execute": "qmp_capabilities"})
for line in lines:
    out = ask({"execute": "human-monitor-command", "arguments": {"command-line": line}})
    print("(qemu) " + line)
    print(out.replace("\r", ""))
