"""yarvel-serve over real HTTP: statuses, bounds, tokens, workers and signals."""
import json
import os
import re
import signal
import socket
import sys
import tempfile
import threading
import time
import unittest

import jsonschema

sys.path.insert(0, os.path.dirname(__file__))
from serve_support import SERVE, Server  # noqa: E402

import subprocess  # noqa: E402

JSON = "application/json; charset=utf-8"


class ServerTestCase(unittest.TestCase):
    """One server of one worker for the class's cases, with SERVER_ARGS."""

    SERVER_ARGS = ()

    @classmethod
    def setUpClass(cls):
        cls.server = Server(*cls.SERVER_ARGS, workers=1)

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0


class HttpTest(ServerTestCase):
    SERVER_ARGS = ("--idle-timeout", "1", "--max-connections", "8")

    def tearDown(self):
        # Whatever a case did, the server goes on answering.
        self.assertEqual(self.server.get("/v1/health")[0], 200)

    def test_statuses(self):
        cases = [
            ("GET", "/v1/health", None, 200),
            ("GET", "/v1/data", None, 200),
            ("GET", "/v1/nope", None, 404),
            ("GET", "/", None, 404),
            ("GET", "/v1/../etc/passwd", None, 404),
            ("POST", "/v1/health", None, 405),
            ("DELETE", "/v1/data", None, 405),
        ]
        for method, path, body, status in cases:
            with self.subTest(method=method, path=path):
                got, response, data = self.server.request(method, path, body=body)
                self.assertEqual(got, status)
                self.assertEqual(response.getheader("Content-Type"), JSON)
                if status >= 400:
                    self.assertTrue(data["message"])
                if status == 405:
                    self.assertEqual(response.getheader("Allow"), "GET")

    def test_health_and_data(self):
        _, _, health = self.server.get("/v1/health")
        self.assertEqual(health["status"], "ready")
        _, _, data = self.server.get("/v1/data")
        tables = {t["table"]: t for t in data["tables"]}
        self.assertEqual(set(tables), {"Yarvel.dbf", "VinTrans.dbf", "AutoMake.dbf"})
        for t in tables.values():
            self.assertTrue(t["present"])
            self.assertGreater(t["records"], 0)

    def test_keep_alive(self):
        conn = self.server.connection()
        for _ in range(3):
            status, response, _ = self.server.get("/v1/health", conn=conn)
            self.assertEqual(status, 200)
            self.assertNotEqual(response.getheader("Connection"), "close")
        conn.close()

    def test_oversized_headers(self):
        # Up to 8 KiB of request line and headers is served (8100 is just
        # within: the connection's memory must hold it and the answer's
        # headers); past it, 431 as JSON, or (far past it) the connection
        # closed.
        for size, status in [(7000, 200), (8100, 200), (9000, 431), (40000, None)]:
            with self.subTest(size=size):
                answer = self.server.raw(
                    b"GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * size +
                    b"\r\nConnection: close\r\n\r\n")
                if status:
                    self.assertTrue(answer.startswith(b"HTTP/1.1 %d" % status), answer[:80])
                    self.assertIn(b"\r\n\r\n{", answer)
                else:
                    self.assertFalse(answer.startswith(b"HTTP/1.1 200"))

    def test_malformed_requests(self):
        for request in [b"GARBAGE\r\n\r\n", b"GET /v1/health HTTP/9.9\r\n\r\n",
                        b"\x00\x01\x02\r\n\r\n"]:
            with self.subTest(request=request):
                answer = self.server.raw(request)
                self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:80])

    def test_slow_and_idle_clients_are_closed(self):
        for first in [b"", b"GET /v1/health HTTP/1.1\r\nHo"]:
            with self.subTest(first=first):
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
                    s.sendall(first)
                    started = time.monotonic()
                    self.assertEqual(s.recv(100), b"")  # closed, nothing answered
                    self.assertLess(time.monotonic() - started, 4)

    def test_connection_cap(self):
        # Past the cap the worker takes no more connections until one of its
        # own closes; the one waiting is served then.
        held = [socket.create_connection(("127.0.0.1", self.server.port)) for _ in range(8)]
        time.sleep(0.3)
        extra = socket.create_connection(("127.0.0.1", self.server.port), timeout=0.5)
        try:
            extra.sendall(b"GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            with self.assertRaises(socket.timeout):
                extra.recv(100)
            for s in held:
                s.close()
            extra.settimeout(5)
            self.assertTrue(extra.recv(100).startswith(b"HTTP/1.1 200"))
        finally:
            extra.close()


class LookupTest(ServerTestCase):
    """The lookup objects are yarvel-lookup --json's, byte for byte."""

    def raw_get(self, path):
        conn = self.server.connection()
        conn.request("GET", path)
        response = conn.getresponse()
        body = response.read().decode("utf-8")
        conn.close()
        return response.status, response.getheader("Content-Type"), body

    def test_same_objects_as_the_command_line(self):
        lookup = os.environ["YARVEL_LOOKUP"]
        cases = [
            # path, yarvel-lookup arguments, status
            ("/v1/vin/1HGCM56635A123456?date=2006-07-01",
             ["--date", "2006-07-01", "1HGCM56635A123456"], 200),
            ("/v1/vin/1hgcm56635a123456?date=2006-07-01",
             ["--date", "2006-07-01", "1hgcm56635a123456"], 200),
            ("/v1/vin/ZZZZZZZZZZZZZZZZZ?date=2006-07-01",
             ["--date", "2006-07-01", "ZZZZZZZZZZZZZZZZZ"], 200),
            ("/v1/vin/1HG?date=2006-07-01", ["--date", "2006-07-01", "1HG"], 400),
            ("/v1/vin/4T1BE32K16U123456?date=2006-07-01&explain=1",
             ["--date", "2006-07-01", "--explain", "4T1BE32K16U123456"], 200),
            ("/v1/vin/1HGCM56635A123456?date=2006-07-01&explain=1",
             ["--date", "2006-07-01", "--explain", "1HGCM56635A123456"], 200),
            ("/v1/vehicles?year=2005&make=Honda&model=Accord&date=2006-07-01",
             ["--date", "2006-07-01", "--year", "2005", "--make", "Honda", "--model", "Accord"],
             200),
            ("/v1/vehicles?year=2005&make=Nope&model=Accord&date=2006-07-01",
             ["--date", "2006-07-01", "--year", "2005", "--make", "Nope", "--model", "Accord"],
             200),
            ("/v1/makes?year=2005", ["--list-makes", "--year", "2005"], 200),
            ("/v1/makes", ["--list-makes"], 200),
            ("/v1/models?year=2005&make=Honda",
             ["--list-models", "--year", "2005", "--make", "Honda"], 200),
        ]
        for path, args, status in cases:
            with self.subTest(path=path):
                got, content, body = self.raw_get(path)
                self.assertEqual(got, status)
                self.assertEqual(content, JSON)
                cli = subprocess.run([lookup, "--json", *args], capture_output=True,
                                     text=True, env=dict(os.environ, WINDIR=self.server.windir.name))
                self.assertEqual(body, cli.stdout.rstrip("\n"))

    def test_bad_parameters(self):
        cases = [
            "/v1/vin/1HGCM56635A123456?date=2006-13-01",
            "/v1/vin/1HGCM56635A123456?date=7/1/2006",
            "/v1/vin/1HGCM56635A123456?file=/etc/passwd",
            "/v1/vin/1HGCM56635A123456?explain=yes",
            "/v1/vehicles?year=2005&make=Honda",
            "/v1/vehicles?year=abc&make=Honda&model=Accord",
            "/v1/models?make=Honda",
        ]
        for path in cases:
            with self.subTest(path=path):
                status, _, data = self.server.get(path)
                self.assertEqual(status, 400)
                self.assertTrue(data["message"])
        # A VIN holding a separator is no resource.
        self.assertEqual(self.server.get("/v1/vin/1HG/CM56635A123456")[0], 404)


class BatchTest(ServerTestCase):
    """POST /v1/batch streams yarvel-lookup --batch --json's lines."""

    def post(self, body, query=""):
        conn = self.server.connection(timeout=60)
        try:
            conn.request("POST", "/v1/batch" + query, body=body)
            response = conn.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            conn.close()

    def cli_batch(self, body, *args):
        with tempfile.NamedTemporaryFile("wb", suffix=".txt") as f:
            f.write(body)
            f.flush()
            run = subprocess.run([os.environ["YARVEL_LOOKUP"], "--json", "--batch", f.name, *args],
                                 capture_output=True, env=dict(os.environ, WINDIR=self.server.windir.name))
            return run.stdout

    def test_same_lines_as_the_command_line(self):
        body = ("\ufeff1HGCM56635A123456\r\n"
                "# a comment\n"
                "\n"
                "1hgcm56635a123456, 2006-07-01\n"
                "ZZZZZZZZZZZZZZZZZ\t2006-07-01\n"
                "1HGCM56635A123456   2001-01-01\n"
                "1HG\n"
                "1HGCM56635A123456,2006-13-45\n"
                "  1HGCM56635A123456  \n"
                "1HGCM5663\u00e95A12345").encode("utf-8")
        for query, args in [("?date=2006-07-01", ["--date", "2006-07-01"]), ("", [])]:
            with self.subTest(query=query):
                status, content, answer = self.post(body, query)
                self.assertEqual(status, 200)
                self.assertEqual(content, "application/x-ndjson; charset=utf-8")
                self.assertEqual(answer, self.cli_batch(body, *args))
                self.assertEqual(len(answer.splitlines()), 8)

    def test_refused(self):
        cases = [
            # body, query, status
            (b"1HGCM56635A123456\n" + b"x" * 4097 + b"\n", "", 413),
            (b"1HGCM56635A123456", "?date=2006-13-01", 400),
            (b"1HGCM56635A123456", "?year=2005", 400),
        ]
        for body, query, status in cases:
            with self.subTest(query=query, size=len(body)):
                got, content, answer = self.post(body, query)
                self.assertEqual(got, status)
                self.assertEqual(content, JSON)
                self.assertTrue(json.loads(answer)["message"])
        self.assertEqual(self.server.get("/v1/batch")[0], 405)
        # At the bound exactly, the line is looked up (and is no VIN).
        status, _, answer = self.post(b"A" * 4096)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(answer)["result"], "invalid")
        # No lines, no answers.
        self.assertEqual(self.post(b"")[0:3:2], (200, b""))
        self.assertEqual(self.post(b"# nothing\n\n")[0:3:2], (200, b""))

    def test_large_batch_streams_in_order_in_bounded_memory(self):
        vins = ["1HGCM56635A123456", "ZZZZZZZZZZZZZZZZZ", "1HG"]
        count = 40000
        body = "".join(vins[i % 3] + ",2006-07-01\n" for i in range(count)).encode()
        worker = self.server.workers()[0]
        self.post(b"1HGCM56635A123456\n")
        before = peak_memory(worker)
        status, _, answer = self.post(body)
        self.assertEqual(status, 200)
        lines = answer.splitlines()
        self.assertEqual(len(lines), count)
        # Long enough to be shared with helper processes: every line in its
        # place, wherever the parts meet.
        for i, line in enumerate(lines):
            self.assertIn(b'"vin":"%s"' % vins[i % 3].encode(), line[:120], i)
        self.assertEqual(answer, self.cli_batch(body))
        # The whole answer is many megabytes; the worker holds a piece of it.
        self.assertGreater(len(answer), 20 << 20)
        if os.environ.get("SERVE_MEMORY_BOUNDS", "1") == "1":
            self.assertLess(peak_memory(worker) - before, 8 << 20)


def peak_memory(pid):
    """The process's peak resident memory in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


class OpenApiTest(ServerTestCase):
    """Real answers of every resource against the OpenAPI document it serves."""

    DOCUMENT = os.path.join(os.path.dirname(__file__), "..", "..", "program", "serve",
                            "openapi.json")

    def operation(self, doc, method, path):
        """The document's operation of a request path (templates matched)."""
        path = path.split("?")[0]
        for template, item in doc["paths"].items():
            pattern = "^" + re.sub(r"\\{[^/]+\\}", "[^/]+", re.escape(template)) + "$"
            if re.match(pattern, path) and method.lower() in item:
                return template, item[method.lower()]
        self.fail(f"{method} {path} is not in the document")

    def response_schema(self, doc, operation, status, content_type):
        response = operation["responses"].get(str(status), operation["responses"].get("default"))
        self.assertIsNotNone(response, status)
        if "$ref" in response:
            response = doc["components"]["responses"][response["$ref"].split("/")[-1]]
        media = content_type.split(";")[0]
        self.assertIn(media, response["content"])
        # The document as the root, so that its references resolve.
        return {**doc, **response["content"][media]["schema"]}

    def test_answers_match_the_document(self):
        status, response, doc = self.server.get("/v1/openapi.json")
        self.assertEqual(status, 200)
        self.assertEqual(response.getheader("Content-Type"), JSON)
        with open(self.DOCUMENT, encoding="utf-8") as f:
            self.assertEqual(doc, json.load(f))
        self.assertTrue(doc["openapi"].startswith("3."))
        for name, schema in doc["components"]["schemas"].items():
            with self.subTest(schema=name):
                jsonschema.Draft202012Validator.check_schema(schema)
        batch = (b"1C3LA36A16N123456\n1HGCM56635A123456\n1FAKE00000A000000\n1HG\n"
                 b"1C3LA36A16N123456,2006-13-45\n")
        cases = [
            # method, path, body, status
            ("GET", "/v1/vin/1C3LA36A16N123456?date=2006-07-01", None, 200),  # found
            ("GET", "/v1/vin/1HGCM56635A123456?date=2006-07-01", None, 200),  # several
            ("GET", "/v1/vin/1FAKE00000A000000?date=2006-07-01", None, 200),  # not found
            ("GET", "/v1/vin/4T1BE32K16U123456?date=2006-07-01&explain=1", None, 200),
            ("GET", "/v1/vin/JHMES96643S123456?date=2006-07-01&explain=1", None, 200),
            ("GET", "/v1/vin/1HG", None, 400),  # invalid
            ("GET", "/v1/vin/1HGCM56635A123456?date=2006-13-01", None, 400),
            ("GET", "/v1/vehicles?year=2005&make=Honda&model=Accord&date=2006-07-01", None, 200),
            ("GET", "/v1/vehicles?year=2006&make=Chrysler&model=300", None, 200),
            ("GET", "/v1/vehicles?year=2005&make=Nope&model=Accord", None, 200),
            ("GET", "/v1/vehicles?year=2005", None, 400),
            ("GET", "/v1/makes", None, 200),
            ("GET", "/v1/makes?year=2005", None, 200),
            ("GET", "/v1/models?year=2005&make=Honda", None, 200),
            ("GET", "/v1/models?year=2005&make=Nope", None, 200),
            ("GET", "/v1/models?make=Honda", None, 400),
            ("GET", "/v1/health", None, 200),
            ("GET", "/v1/data", None, 200),
            ("POST", "/v1/batch?date=2006-07-01", batch, 200),
            ("POST", "/v1/batch", b"x" * 5000, 413),
            ("POST", "/v1/batch?date=tomorrow", b"1HG", 400),
            ("POST", "/v1/health", None, 405),
            ("GET", "/v1/vin/1HG/x", None, 404),
        ]
        covered = set()
        checker = jsonschema.FormatChecker()
        for method, path, body, status in cases:
            with self.subTest(method=method, path=path):
                conn = self.server.connection()
                conn.request(method, path, body=body)
                response = conn.getresponse()
                text = response.read().decode("utf-8")
                conn.close()
                self.assertEqual(response.status, status)
                # No such resource or method: the document's error answer.
                template, operation = self.operation(doc, method, path) \
                    if status not in (404, 405) else \
                    ("", {"responses": {"default": {"$ref": "#/components/responses/Error"}}})
                covered.add(template)
                content_type = response.getheader("Content-Type")
                validator = jsonschema.Draft202012Validator(
                    self.response_schema(doc, operation, status, content_type),
                    format_checker=checker)
                objects = [json.loads(line) for line in text.splitlines()] \
                    if content_type.startswith("application/x-ndjson") else [json.loads(text)]
                self.assertTrue(objects)
                for answer in objects:
                    validator.validate(answer)
        self.assertEqual(covered - {""}, set(doc["paths"]) - {"/v1/openapi.json"})

    def test_the_document_rejects_drift(self):
        # The schemas are strict enough to catch a member renamed or lost.
        _, _, doc = self.server.get("/v1/openapi.json")
        _, _, found = self.server.get("/v1/vin/1C3LA36A16N123456?date=2006-07-01")
        schema = {**doc, "$ref": "#/components/schemas/VinLookup"}
        jsonschema.validate(found, schema, cls=jsonschema.Draft202012Validator)
        for broken in [{**found, "extra": 1}, {k: v for k, v in found.items() if k != "properties"},
                       {**found, "result": "maybe"}]:
            with self.assertRaises(jsonschema.ValidationError):
                jsonschema.validate(broken, schema, cls=jsonschema.Draft202012Validator)


class TokenTest(unittest.TestCase):
    def test_beyond_loopback_needs_a_token(self):
        run = subprocess.run([SERVE, "--listen", "0.0.0.0:0", "--workers", "1"],
                             capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--token-file", run.stderr)

    def test_bearer_token(self):
        with tempfile.NamedTemporaryFile("w", suffix=".token") as token:
            token.write("s3cret-token-of-the-service\n")
            token.flush()
            server = Server("--token-file", token.name, listen="0.0.0.0:0", workers=1)
            try:
                cases = [
                    ({}, 401),
                    ({"Authorization": "Bearer wrong"}, 401),
                    ({"Authorization": "Bearer s3cret-token-of-the-servicE"}, 401),
                    ({"Authorization": "Basic s3cret-token-of-the-service"}, 401),
                    ({"Authorization": "Bearer s3cret-token-of-the-service"}, 200),
                ]
                for headers, status in cases:
                    with self.subTest(headers=headers):
                        got, response, data = server.get("/v1/health", headers=headers)
                        self.assertEqual(got, status)
                        if status == 401:
                            self.assertTrue(data["message"])
                            self.assertEqual(response.getheader("WWW-Authenticate"), "Bearer")
            finally:
                self.assertEqual(server.stop(), 0)


class ProcessTest(unittest.TestCase):
    def test_killed_worker_is_replaced(self):
        server = Server(workers=2)
        try:
            before = server.workers()
            os.kill(before[0], signal.SIGKILL)
            started = time.monotonic()
            self.assertEqual(server.get("/v1/health")[0], 200)
            self.assertLess(time.monotonic() - started, 1)
            deadline = time.monotonic() + 5
            while len(server.workers()) != 2 or before[0] in server.workers():
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_reload_under_load_fails_no_request(self):
        server = Server(workers=2)
        failures, done, stop = [], [0], threading.Event()

        def hammer():
            conn = server.connection()
            while not stop.is_set():
                try:
                    status, response, _ = server.get("/v1/data", conn=conn)
                    if status != 200:
                        failures.append(status)
                    done[0] += 1
                    if response.getheader("Connection") == "close":
                        conn.close()
                        conn = server.connection()
                except (OSError, http_errors()) as e:
                    failures.append(repr(e))
                    conn.close()
                    conn = server.connection()
            conn.close()

        threads = [threading.Thread(target=hammer) for _ in range(4)]
        try:
            for t in threads:
                t.start()
            time.sleep(0.3)
            before = server.workers()
            server.proc.send_signal(signal.SIGHUP)
            deadline = time.monotonic() + 20
            while set(server.workers()) & set(before) or len(server.workers()) != 2:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.1)
            time.sleep(0.3)
        finally:
            stop.set()
            for t in threads:
                t.join()
            self.assertEqual(server.stop(), 0)
        self.assertEqual(failures, [])
        self.assertGreater(done[0], 50)


def http_errors():
    import http.client
    return http.client.HTTPException


if __name__ == "__main__":
    unittest.main()
