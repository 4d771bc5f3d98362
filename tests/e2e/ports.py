"""Loopback ports of a test's own.

Tests run side by side (ctest -j, two checkouts on one machine, Wine and
Linux suites at once), and a test that asks the kernel for "a free port"
can be handed one that another test's backend takes a moment later, or
that any outgoing connection on the machine takes as its source port. So
every test that starts a backend leases a block of ports:

- a block lies below the kernel's ephemeral range (10000-20991 here; the
  C++ tests look for free ports of their own in 21000-30000), so no outgoing
  connection is ever given one of its ports;
- it is claimed with an exclusive flock on a file named after its first port
  in a folder that every test process on the machine shares; the lock goes
  with the process, so a killed test frees its blocks, and flock locks
  conflict within one process too, so two sessions of one test never share
  a block;
- the shell tries 51 ports from the one in its configuration, so a block of
  64 holds the shell's whole choice.

The shell's default range (8710 and the 50 above it) is one more block,
leased by the tests that must start without a configured port; they take
turns in it, as tests take turns (Turn) at what the machine has only once."""

import errno
import fcntl
import os
import random
import socket
import time
from pathlib import Path

LEASES = Path(os.environ.get("CORVEL_PORT_LEASES", "/tmp/corvel-port-leases"))
BLOCK = 64
FIRST, LAST = 10000, 20991
DEFAULT_FIRST = 8710


class PortBlock:
    """Ports first .. first + BLOCK - 1, held by this process until released."""

    def __init__(self, first, fd):
        self.first = first
        self._fd = fd

    @property
    def ports(self):
        return range(self.first, self.first + BLOCK)

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def __repr__(self):
        return f"<PortBlock {self.first}-{self.first + BLOCK - 1}>"


def _try_lock(name):
    """The lock file's descriptor, held exclusively; None while another holds it."""
    LEASES.mkdir(mode=0o1777, parents=True, exist_ok=True)
    fd = os.open(LEASES / f"{name}.lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd
    except OSError as error:
        os.close(fd)
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return None
        raise


def _all_free(first):
    """Whether nothing else on the machine (a program outside the tests) holds a port of the block."""
    for port in range(first, first + BLOCK):
        with socket.socket() as s:
            # A port that a connection of an earlier test still lingers on
            # (TIME_WAIT) is free to listen on again.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                return False
    return True


def lease():
    """A block of this test's own, from a random place, so that parallel tests seldom try the same."""
    starts = list(range(FIRST, LAST - BLOCK + 2, BLOCK))
    random.shuffle(starts)
    for first in starts:
        fd = _try_lock(first)
        if fd is None:
            continue
        if _all_free(first):
            return PortBlock(first, fd)
        os.close(fd)
    raise AssertionError(f"no free block of {BLOCK} loopback ports in {FIRST}-{LAST}")


def _wait_for(name, timeout):
    deadline = time.monotonic() + timeout
    while True:
        fd = _try_lock(name)
        if fd is not None:
            return fd
        if time.monotonic() > deadline:
            raise AssertionError(f"{name} stayed taken by another test for {timeout} s")
        time.sleep(0.2)


def lease_default(timeout=900):
    """The shell's default range, 8710 and up, once no other test holds it (waits up to `timeout`)."""
    return PortBlock(DEFAULT_FIRST, _wait_for(DEFAULT_FIRST, timeout))


class Turn:
    """A turn at something the whole machine has once (the installed Debian
    package), held by this process until released."""

    def __init__(self, name, timeout=900):
        self._fd = _wait_for(f"turn-{name}", timeout)

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


_own_ports = iter(())


def free_port():
    """A loopback port of this process's own, for a test's own listener or
    address (not for a shell: a session leases a block for that)."""
    global _own_ports
    port = next(_own_ports, None)
    if port is None:
        _held.append(lease())
        _own_ports = iter(_held[-1].ports)
        port = next(_own_ports)
    return port


_held = []  # the blocks free_port() hands out, kept for the process's life
