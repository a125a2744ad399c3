"""Starts the real yarvel-serve on a free loopback port and talks HTTP to it."""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import time

SERVE = os.environ["YARVEL_SERVE"]


class Server:
    """yarvel-serve with the given options; the port is the one it chose."""

    def __init__(self, *options, listen="127.0.0.1:0", workers=2):
        self.windir = tempfile.TemporaryDirectory()
        env = dict(os.environ, WINDIR=self.windir.name, TMPDIR=self.windir.name)
        self.proc = subprocess.Popen(
            [SERVE, "--listen", listen, "--workers", str(workers), *options],
            stderr=subprocess.PIPE, env=env, text=True)
        line = self.proc.stderr.readline()
        match = re.search(r"listening on (\S+):(\d+),", line)
        if not match:
            self.proc.kill()
            raise AssertionError("server did not start: " + line + self.proc.stderr.read())
        self.port = int(match.group(2))
        self.wait_ready()

    def wait_ready(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                # A server with a token answers 401 until asked with it.
                if self.get("/v1/health")[0] in (200, 401):
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("server not ready")

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, conn=None):
        """(status, headers, decoded JSON or text)."""
        own = conn is None
        conn = conn or self.connection()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            data = response.read().decode("utf-8")
            content = response.getheader("Content-Type", "")
            if content.startswith("application/json"):
                data = json.loads(data)
            return response.status, response, data
        finally:
            if own:
                conn.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def raw(self, data, timeout=5):
        """Sends bytes on a fresh connection; answers what came back until close."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            received = b""
            try:
                while chunk := s.recv(65536):
                    received += chunk
            except (ConnectionResetError, socket.timeout):
                pass
            return received

    def workers(self):
        with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
            return sorted(int(p) for p in f.read().split())

    def stop(self):
        """SIGTERM; answers the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=30)
        finally:
            self.proc.stderr.close()
            self.windir.cleanup()
