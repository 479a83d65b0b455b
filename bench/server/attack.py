#!/usr/bin/env python3
"""Attacks for bench/server/run.sh, against 127.0.0.1 only, bounded in count and time.

  attack.py ranges PORT PID        peak memory while 8 clients ask for 1000 ranges each
  attack.py slow PORT PID [N]      N (100) slow clients hold connections, each sending one
                                   header line a second; meanwhile /version.txt is asked
                                   for 50 times: its latency and the peak memory
Prints one line of "key=value" figures.
"""
import socket
import statistics
import sys
import threading
import time


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Sampler(threading.Thread):
    """Samples the service's resident memory every 5 ms; keeps the peak."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop = pid, rss_kb(pid), False

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, rss_kb(self.pid))
            time.sleep(0.005)


def exchange(port, request, limit=30):
    s = socket.create_connection(("127.0.0.1", port), timeout=limit)
    s.sendall(request)
    got = 0
    try:
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                break
            got += len(chunk)
    except OSError:
        pass
    s.close()
    return got


def ranges(port, pid):
    base = rss_kb(pid)
    header = "bytes=" + ",".join(["0-"] * 1000)
    request = (f"GET /listupdate.txt HTTP/1.1\r\nHost: x\r\nRange: {header}\r\n"
               "Connection: close\r\n\r\n").encode()
    sampler = Sampler(pid)
    sampler.start()
    sizes = []
    threads = [threading.Thread(target=lambda: sizes.append(exchange(port, request)))
               for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(0.1)
    sampler.stop = True
    sampler.join()
    print(f"base_kb={base} peak_kb={sampler.peak} growth_kb={sampler.peak - base} "
          f"largest_answer={max(sizes)}")


def timed_get(port):
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET /version.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    answer = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
    s.close()
    return time.monotonic() - start, answer.startswith(b"HTTP/1.1 200")


def slow(port, pid, count):
    base = rss_kb(pid)
    sampler = Sampler(pid)
    sampler.start()
    held = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.sendall(b"GET /version.txt HTTP/1.1\r\nHost: x\r\n")
        held.append(s)
    stop = threading.Event()

    def trickle():
        while not stop.is_set():
            for s in held:
                try:
                    s.send(b"X-Slow: 1\r\n")
                except OSError:
                    pass
            stop.wait(1.0)

    t = threading.Thread(target=trickle, daemon=True)
    t.start()
    times, failed = [], 0
    for _ in range(50):
        took, ok = timed_get(port)
        times.append(took * 1000)
        failed += 0 if ok else 1
        time.sleep(0.05)
    # Are the slow ones still held, or cut off by the request deadline?
    time.sleep(12)
    cut = 0
    for s in held:
        try:
            s.setblocking(False)
            if s.recv(1) == b"":
                cut += 1
        except BlockingIOError:
            pass
        except OSError:
            cut += 1
    stop.set()
    for s in held:
        s.close()
    sampler.stop = True
    sampler.join()
    times.sort()
    print(f"base_kb={base} peak_kb={sampler.peak} growth_kb={sampler.peak - base} "
          f"median_ms={statistics.median(times):.2f} max_ms={times[-1]:.2f} failed={failed} "
          f"cut_after_12s={cut}/{count}")


if __name__ == "__main__":
    kind, port, pid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if kind == "ranges":
        ranges(port, pid)
    else:
        slow(port, pid, int(sys.argv[4]) if len(sys.argv) > 4 else 100)
