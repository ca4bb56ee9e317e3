#!/usr/bin/env python3
"""ddhost serve as its users meet it: the HTTP routes with their security checks, and the
page in a real browser (headless Chromium through chromedriver) against ddsim.

    serve_test.py --bin BUILD/bin --out OUTPUT_DIR http|browser

The browser group exits with 77 (skipped) when chromium, chromedriver or Python's selenium
are missing; everything else they need is in the build. A failing browser test leaves a
screenshot in OUTPUT_DIR.
"""
import argparse
import http.client
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

ARGS = None
SKIP = 77


def wait_line(proc, pattern, seconds):
    """The first line of proc's output matching pattern, waiting at most `seconds`."""
    deadline = time.monotonic() + seconds
    seen = []
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        line = proc.stdout.readline()
        if not line:
            break
        seen.append(line)
        m = re.search(pattern, line)
        if m:
            return m
    raise AssertionError("no line matching %r within %s s; got %r" % (pattern, seconds, seen))


def stop(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Rig:
    """ddsim, a registry with the component registered, and ddhost serve against them."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="ddhost_serve_")
        self.registry = os.path.join(self.tmp, "registry")
        self.ddhost = os.path.join(ARGS.bin, "ddhost")
        subprocess.run([self.ddhost, "--registry", self.registry, "register"], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        self.sim = subprocess.Popen([os.path.join(ARGS.bin, "ddsim"), "--port", "0"], stdout=subprocess.PIPE,
                                    text=True)
        self.hart_ip = wait_line(self.sim, r"hart-ip: (\S+)", 30).group(1)
        self.servers = []

    def serve(self, *extra):
        """Starts ddhost serve; returns (process, url)."""
        proc = subprocess.Popen([self.ddhost, "--registry", self.registry, "serve", "--hart-ip", self.hart_ip,
                                 "--timeout", "5000", "--listen", "127.0.0.1:0",
                                 "--history", os.path.join(self.tmp, "history.sqlite"), *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.servers.append(proc)
        url = wait_line(proc, r"serving: (\S+)", 60).group(1)
        return proc, url

    def online(self, *args):
        r = subprocess.run([self.ddhost, "online", "--hart-ip", self.hart_ip, "--timeout", "5000", *args],
                           capture_output=True, text=True, timeout=60)
        return r.stdout + r.stderr

    def close(self):
        for s in self.servers:
            stop(s)
        stop(self.sim)
        shutil.rmtree(self.tmp, ignore_errors=True)


class Client:
    """Plain HTTP against the server, with the headers a test chooses."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.host, self.port = parts.hostname, parts.port
        self.hostport = "%s:%d" % (self.host, self.port)
        self.cookie = ""
        self.csrf = ""

    def request(self, method, path, body=None, headers=None, raw=None):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
        h = {"Host": self.hostport}
        if self.cookie:
            h["Cookie"] = self.cookie
        if body is not None:
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        data = raw if raw is not None else (json.dumps(body) if body is not None else None)
        conn.request(method, path, body=data, headers=h)
        res = conn.getresponse()
        text = res.read().decode("utf-8", "replace")
        cookie = res.getheader("Set-Cookie")
        if cookie and cookie.startswith("ddsession="):
            self.cookie = cookie.split(";")[0]
        conn.close()
        try:
            payload = json.loads(text)
        except ValueError:
            payload = text
        return res.status, payload

    def open_session(self):
        status, body = self.request("GET", "/api/session")
        assert status == 200, body
        self.csrf = body["csrf"]

    def post(self, path, body, origin=True, csrf=True, raw=None):
        h = {}
        if origin:
            h["Origin"] = "http://" + self.hostport
        if csrf:
            h["X-CSRF-Token"] = self.csrf
        return self.request("POST", path, body=body if raw is None else {}, headers=h, raw=raw)


class HttpTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = Rig()
        cls.proc, cls.url = cls.rig.serve()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def test_prints_the_loopback_url(self):
        self.assertRegex(self.url, r"^http://127\.0\.0\.1:[0-9]+/$")

    def test_other_address_without_token_refuses_to_start(self):
        r = subprocess.run([self.rig.ddhost, "--registry", self.rig.registry, "serve", "--hart-ip", self.rig.hart_ip,
                            "--listen", "0.0.0.0:0"], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("--token", r.stderr)
        self.assertNotIn("serving:", r.stdout)

    def test_token_is_required_when_given(self):
        proc, url = self.rig.serve("--token", "auto")
        m = re.match(r"^http://127\.0\.0\.1:[0-9]+/\?token=([0-9a-f]{32})$", url)
        self.assertTrue(m, url)
        c = Client(url)
        cases = [
            ("no token", {}, "/api/stats", 401),
            ("wrong token", {}, "/api/stats?token=" + "0" * 32, 401),
            ("token in the query", {}, "/api/stats?token=" + m.group(1), 200),
            ("bearer token", {"Authorization": "Bearer " + m.group(1)}, "/api/stats", 200),
            ("page without token", {}, "/", 401),
        ]
        for what, headers, path, expected in cases:
            with self.subTest(what):
                status, body = c.request("GET", path, headers=headers)
                self.assertEqual(status, expected, body)
                if expected == 401:
                    self.assertIn("token", body["error"])
        stop(proc)

    def test_posts_need_origin_and_csrf_token(self):
        c = Client(self.url)
        c.open_session()
        write = {"name": "descriptor", "value": "WEBHOST TEST"}
        cases = [
            ("no Origin", dict(origin=False), 403, "Origin"),
            ("no CSRF token", dict(csrf=False), 403, "CSRF"),
        ]
        for what, kw, expected, word in cases:
            with self.subTest(what):
                status, body = c.post("/api/write", write, **kw)
                self.assertEqual(status, expected, body)
                self.assertIn(word, body["error"])
        with self.subTest("foreign Origin"):
            status, body = c.request("POST", "/api/write", body=write,
                                     headers={"Origin": "http://evil.example", "X-CSRF-Token": c.csrf})
            self.assertEqual(status, 403, body)
        with self.subTest("no session"):
            other = Client(self.url)
            other.csrf = c.csrf
            status, body = other.post("/api/write", write)
            self.assertEqual(status, 403, body)
        with self.subTest("a GET changes nothing"):
            status, _ = c.request("GET", "/api/write")
            self.assertEqual(status, 404)
        status, body = c.post("/api/write", write)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["value"].rstrip(), "WEBHOST TEST")
        self.assertIn('"WEBHOST TEST"', self.rig.online("read", "descriptor"))
        # The write is in the history with the value before and after.
        status, body = c.request("GET", "/api/history?kind=write")
        rows = [r for r in body["rows"] if r["item"] == "descriptor" and r["new"] == "WEBHOST TEST"]
        self.assertTrue(rows, body)
        self.assertIn("command", rows[0]["detail"])
        # What the refresh relations name after the write is read again and sent back.
        status, body = c.post("/api/write", {"name": "units_massflow_local", "value": "kg/min"})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["shown"], "kg/min")
        self.assertIn("mass_flow", [r["name"] for r in body["refreshed"]])

    def test_bad_requests_get_a_4xx_and_the_server_keeps_serving(self):
        c = Client(self.url)
        c.open_session()
        cases = [
            ("unknown menu", "GET", "/api/menu?name=no_such_menu", None, None, 404),
            ("menu without name", "GET", "/api/menu", None, None, 400),
            ("unknown language", "GET", "/api/device?lang=xx", None, None, 400),
            ("unknown variable", "POST", "/api/write", {"name": "no_such_variable", "value": "1"}, None, 404),
            ("malformed value", "POST", "/api/write", {"name": "polling_address", "value": "seven"}, None, 400),
            ("value out of range", "POST", "/api/write", {"name": "polling_address", "value": "99"}, None, 400),
            ("malformed JSON", "POST", "/api/write", None, "{not json", 400),
            ("not an object", "POST", "/api/write", None, "[1, 2]", 400),
            ("nested 300,000 deep", "POST", "/api/write", None, "[" * 300000 + "]" * 300000, 400),
            ("a key twice", "POST", "/api/write", None, '{"name": "tag", "value": "A", "name": "descriptor"}', 400),
            ("oversize body", "POST", "/api/write", None, '{"name": "tag", "value": "' + "x" * 2000000 + '"}', 413),
            ("answer out of turn", "POST", "/api/method/answer", {"seq": 12345, "ok": True}, None, 409),
            ("answer without seq", "POST", "/api/method/answer", {"ok": True}, None, 400),
            ("unknown method", "POST", "/api/method/start", {"name": "no_such_method"}, None, 404),
            ("abort without a run", "POST", "/api/method/abort", {}, None, 409),
            ("unknown page", "GET", "/nowhere", None, None, 404),
        ]
        for what, method, path, body, raw, expected in cases:
            with self.subTest(what):
                if method == "POST":
                    status, answer = c.post(path, body, raw=raw)
                else:
                    status, answer = c.request(method, path)
                self.assertEqual(status, expected, answer)
                self.assertIsInstance(answer, dict, answer)
                self.assertTrue(answer.get("error"), answer)
        with self.subTest("a foreign Host name"):
            status, answer = c.request("GET", "/api/stats", headers={"Host": "evil.example:%d" % c.port})
            self.assertEqual(status, 421, answer)
        status, answer = c.request("GET", "/api/stats")
        self.assertEqual(status, 200, answer)
        self.assertIsNone(self.proc.poll(), "the server ended")

    def test_configuration_upload_compare_download_and_history(self):
        c = Client(self.url)
        c.open_session()
        status, body = c.post("/api/config/upload", {})
        self.assertEqual(status, 200, body)
        self.assertGreater(body["values"], 100)
        config = body["file"]
        self.assertNotIn("code_entry", config["values"])
        config["values"]["message"]["value"] = "FROM THE PAGE"
        status, body = c.post("/api/config/compare", {"file": json.dumps(config)})
        self.assertEqual(status, 200, body)
        self.assertEqual([d["name"] for d in body["differences"]], ["message"])
        status, body = c.post("/api/config/download", {"file": json.dumps(config), "dryRun": True})
        self.assertEqual(status, 200, body)
        self.assertNotIn('"FROM THE PAGE"', self.rig.online("read", "message"))
        status, body = c.post("/api/config/download", {"file": json.dumps(config), "dryRun": False})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["report"]["written"], 1, body["lines"])
        self.assertIn('"FROM THE PAGE"', self.rig.online("read", "message"))
        status, body = c.post("/api/config/compare", {"file": json.dumps(config)})
        self.assertEqual(body["differences"], [])
        status, body = c.post("/api/config/compare", {"file": "{damaged"})
        self.assertEqual(status, 400, body)
        # Hostile files: refused with what is wrong and where, and the server keeps serving.
        deep = dict(config)
        deep["values"] = dict(config["values"], message={"value": "@DEEP@"})
        deep = json.dumps(deep).replace('"@DEEP@"', "[" * 300000 + "]" * 300000)
        twice = json.dumps(config)[:-1] + ', "values": {}}'
        huge = dict(config)
        huge["values"] = dict(config["values"], polling_address={"value": "@HUGE@"})
        huge = json.dumps(huge).replace('"@HUGE@"', "1e300")
        for what, text, words in [("nested 300,000 deep", deep, "the page's file nests arrays and objects deeper than 64"),
                                  ("values twice", twice, "the page's file has the key \"values\" twice"),
                                  ("an integer beyond", huge, "polling_address: 1e+300 is beyond the integers held")]:
            with self.subTest(what):
                for route in ("/api/config/compare", "/api/config/download"):
                    status, body = c.post(route, {"file": text, "dryRun": True})
                    self.assertEqual(status, 400, body)
                    self.assertIn(words, body["error"])
        self.assertIsNone(self.proc.poll(), "the server ended")
        status, body = c.request("GET", "/api/history?kind=write")
        self.assertEqual(status, 200, body)
        writes = [(r["item"], r["new"]) for r in body["rows"]]
        self.assertIn(("message", "FROM THE PAGE"), writes)
        status, body = c.request("GET", "/api/history?kind=upload")
        self.assertTrue(body["rows"], body)
        status, body = c.request("GET", "/api/history?kind=nonsense")
        self.assertEqual(status, 400, body)

    def test_port_80_answers_the_host_a_browser_sends(self):
        # A browser leaves out http's port 80 in the Host (and the Origin) it sends.
        proc = subprocess.Popen([self.rig.ddhost, "--registry", self.rig.registry, "serve", "--hart-ip",
                                 self.rig.hart_ip, "--timeout", "5000", "--listen", "127.0.0.1:80",
                                 "--history", os.path.join(self.rig.tmp, "history.sqlite")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.rig.servers.append(proc)
        try:
            wait_line(proc, r"serving: (\S+)", 60)
        except AssertionError:
            stop(proc)
            self.skipTest("cannot listen on 127.0.0.1:80 here: " + proc.stderr.read())
        c = Client("http://127.0.0.1:80/")
        c.hostport = "127.0.0.1"
        for host, expected in [("127.0.0.1", 200), ("localhost", 200), ("127.0.0.1:80", 200),
                               ("evil.example", 421), ("127.0.0.1:8080", 421)]:
            with self.subTest(host):
                status, body = c.request("GET", "/api/stats", headers={"Host": host})
                self.assertEqual(status, expected, body)
        c.open_session()
        status, body = c.post("/api/access", {"code": ""})
        self.assertEqual(status, 200, body)
        stop(proc)

    def test_access_code_is_held_but_never_echoed(self):
        c = Client(self.url)
        c.open_session()
        status, body = c.post("/api/access", {"code": "7391"})
        self.assertEqual(status, 200, body)
        self.assertNotIn("7391", json.dumps(body))
        status, body = c.request("GET", "/api/session")
        self.assertTrue(body["accessCodeHeld"])
        self.assertNotIn("7391", json.dumps(body))
        status, body = c.post("/api/access", {"code": "12ab"})
        self.assertEqual(status, 400, body)

    def test_live_values_arrive_as_server_sent_events(self):
        conn = http.client.HTTPConnection("127.0.0.1", Client(self.url).port, timeout=20)
        conn.request("GET", "/api/events", headers={"Host": Client(self.url).hostport})
        res = conn.getresponse()
        self.assertEqual(res.status, 200)
        self.assertIn("text/event-stream", res.getheader("Content-Type"))
        text = b""
        while b"\n\n" not in text:
            text += res.read1(4096)
        conn.close()
        head, data = text.decode().split("\n", 1)
        self.assertEqual(head, "event: values")
        event = json.loads(data.split("data: ", 1)[1].split("\n", 1)[0])
        self.assertTrue(event["link"]["up"], event)
        self.assertIn("mass_flow", event["values"])


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def next_event(res, kind="values", seconds=20):
    """The next event of `kind` on an open event stream (bounded by the socket's timeout)."""
    buf = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while b"\n\n" in buf:
            event, buf = buf.split(b"\n\n", 1)
            if event.startswith(b"event: " + kind.encode()):
                return json.loads(event.split(b"data: ", 1)[1])
        chunk = res.read1(65536)
        if not chunk:
            break
        buf += chunk
    raise AssertionError("no %s event within %s s" % (kind, seconds))


class MoreHttpTests(unittest.TestCase):
    """Offline use, languages and a lost link, each with a server of its own."""

    @classmethod
    def setUpClass(cls):
        cls.rig = Rig()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def test_languages_of_the_menus(self):
        proc, url = self.rig.serve()
        c = Client(url)
        for lang, label in [("en", "Online"), ("fr", "Exploitation"), ("de", "Online"), ("ja", "onnrainn")]:
            with self.subTest(lang):
                status, body = c.request("GET", "/api/menu?name=root_menu&lang=" + lang)
                self.assertEqual(status, 200, body)
                self.assertEqual(body["menu"]["label"], label)
        stop(proc)

    def test_offline_configuration_file(self):
        path = os.path.join(self.rig.tmp, "config.json")
        # The file as `ddhost online upload` writes one; a variable of another revision is
        # left out.
        with open(path, "w") as f:
            json.dump({"format": "ddhost-configuration", "version": 1,
                       "values": {"tag": {"value": "OFF-1"}, "polling_address": {"value": 3},
                                  "no_such_variable": {"value": 1}}}, f)
        proc = subprocess.Popen([self.rig.ddhost, "--registry", self.rig.registry, "serve", "--offline", path,
                                 "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.rig.servers.append(proc)
        c = Client(wait_line(proc, r"serving: (\S+)", 60).group(1))
        status, body = c.request("GET", "/api/device")
        self.assertEqual(status, 200, body)
        self.assertTrue(body["link"]["offline"])
        shown = {v["name"]: v for v in body["identity"]}
        self.assertEqual(shown["tag"]["value"], "OFF-1")
        c.open_session()
        status, body = c.post("/api/write", {"name": "tag", "value": "OFF-2"})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["value"], "OFF-2")
        status, body = c.post("/api/write", {"name": "polling_address", "value": "99"})
        self.assertEqual(status, 400, body)
        stop(proc)
        # A damaged file, and a file that is no configuration, are refused as the command
        # line refuses them.
        head = '{"format": "ddhost-configuration", "version": 1, '
        for text, words in [("{damaged", "is not valid JSON"),
                            (json.dumps({"format": "any", "values": {"tag": "X"}}), "is not a configuration file"),
                            (head + '"values": {"message": {"value": ' + "[" * 300000 + "]" * 300000 + "}}}",
                             "nests arrays and objects deeper than 64 levels"),
                            (head + '"values": {"tag": {"value": "X"}}, "values": {}}', 'has the key "values" twice'),
                            (head + '"values": {"polling_address": {"value": 1e300}}}',
                             "polling_address: 1e+300 is beyond the integers held"),
                            (head + '"values": {"tag": {"value": "X", "label": true}}}',
                             'tag: "label" must be a text, not true')]:
            with open(path, "w") as f:
                f.write(text)
            r = subprocess.run([self.rig.ddhost, "--registry", self.rig.registry, "serve", "--offline", path,
                                "--listen", "127.0.0.1:0"], capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(words, r.stderr)
            self.assertIn(path, r.stderr)
            r = subprocess.run([self.rig.ddhost, "online", "compare", path, path], capture_output=True, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(words, r.stderr)

    def test_the_command_line_and_the_page_say_the_same(self):
        """Status classes, nearest names and the access-code rule, asked of one faulted
        device through `ddhost online` and through the page."""
        sim = subprocess.Popen([os.path.join(ARGS.bin, "ddsim"), "--port", "0", "--noise", "0", "--fault",
                                "amplifier"], stdout=subprocess.PIPE, text=True)
        try:
            hart_ip = wait_line(sim, r"hart-ip: (\S+)", 30).group(1)

            def online(*args):
                return subprocess.run([self.rig.ddhost, "online", "--hart-ip", hart_ip, "--no-history", *args],
                                      capture_output=True, text=True, timeout=60)

            proc = subprocess.Popen([self.rig.ddhost, "--registry", self.rig.registry, "serve", "--hart-ip", hart_ip,
                                     "--listen", "127.0.0.1:0", "--no-history"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            self.rig.servers.append(proc)
            c = Client(wait_line(proc, r"serving: (\S+)", 60).group(1))

            r = online("status", "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            cli = {(b["name"], bit["mask"]): bit["classes"] for b in json.loads(r.stdout)["bytes"] for bit in b["set"]}
            self.assertTrue(cli)
            status, body = c.request("GET", "/api/device")
            self.assertEqual(status, 200, body)
            page = {}
            for byte in body["status"]:
                value = byte["value"] or 0
                for bit in byte["bits"]:
                    if value & bit["mask"] == bit["mask"]:
                        page[(byte["name"], bit["mask"])] = bit["classes"]
            self.assertEqual(page, cli)

            c.open_session()
            for name, value, cli_code, http_code, words in [
                    ("tga", "X", 1, 404, "did you mean tag"),
                    ("K_factor", "1.5", 1, 409, "only under the service access code")]:
                r = online("write", "%s=%s" % (name, value))
                self.assertEqual(r.returncode, cli_code, r.stderr)
                self.assertIn(words, r.stderr)
                status, body = c.post("/api/write", {"name": name, "value": value})
                self.assertEqual(status, http_code, body)
                self.assertIn(words, body["error"])
            stop(proc)
        finally:
            stop(sim)

    def test_a_lost_link_is_shown_and_retried(self):
        port = free_port()
        sim = subprocess.Popen([os.path.join(ARGS.bin, "ddsim"), "--port", str(port)], stdout=subprocess.PIPE, text=True)
        try:
            wait_line(sim, r"hart-ip: ", 30)
            proc = subprocess.Popen([self.rig.ddhost, "--registry", self.rig.registry, "serve", "--hart-ip",
                                     "127.0.0.1:%d" % port, "--timeout", "300", "--retries", "0", "--interval", "0.2",
                                     "--listen", "127.0.0.1:0", "--no-history"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            self.rig.servers.append(proc)
            c = Client(wait_line(proc, r"serving: (\S+)", 60).group(1))
            conn = http.client.HTTPConnection(c.host, c.port, timeout=20)
            conn.request("GET", "/api/events", headers={"Host": c.hostport})
            res = conn.getresponse()
            self.assertTrue(next_event(res)["link"]["up"])
            stop(sim)
            event = next_event(res)
            while event["link"]["up"]:
                event = next_event(res)
            self.assertIn("values", event)
            # The page still shows what was read last, with the link marked lost; a write
            # cannot reach the device.
            status, body = c.request("GET", "/api/device")
            self.assertEqual(status, 200, body)
            self.assertFalse(body["link"]["up"])
            c.open_session()
            status, body = c.post("/api/write", {"name": "tag", "value": "LOST"})
            self.assertEqual(status, 502, body)
            self.assertIn("lost", body["error"])
            sim = subprocess.Popen([os.path.join(ARGS.bin, "ddsim"), "--port", str(port)], stdout=subprocess.PIPE,
                                   text=True)
            wait_line(sim, r"hart-ip: ", 30)
            while not event["link"]["up"]:
                event = next_event(res)
            conn.close()
            stop(proc)
        finally:
            stop(sim)


class BrowserTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        cls.rig = Rig()
        cls.proc, cls.url = cls.rig.serve("--interval", "0.5")
        cls.profile = tempfile.mkdtemp(prefix="ddhost_chromium_")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1280,900", "--user-data-dir=" + cls.profile]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        cls.driver.set_page_load_timeout(30)
        cls.driver.set_script_timeout(30)
        cls.driver.get(cls.url)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            shutil.rmtree(cls.profile, ignore_errors=True)
            cls.rig.close()

    def run(self, result=None):
        # A failing test leaves a screenshot of the page.
        failures = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failures:
            os.makedirs(ARGS.out, exist_ok=True)
            path = os.path.join(ARGS.out, "serve_browser_%s.png" % self._testMethodName)
            try:
                self.driver.save_screenshot(path)
                print("screenshot: " + path, file=sys.stderr)
            except Exception as e:  # the browser itself may be gone
                print("no screenshot: %s" % e, file=sys.stderr)
        return outcome

    def wait(self, condition, seconds=15, what="condition"):
        deadline = time.monotonic() + seconds
        last = None
        while time.monotonic() < deadline:
            try:
                last = condition()
                if last:
                    return last
            except Exception as e:  # the element is not there yet
                last = e
            time.sleep(0.1)
        raise AssertionError("%s not met within %s s (last: %r)" % (what, seconds, last))

    def css(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def test_1_device_page_shows_the_tag_the_simulator_holds(self):
        tag = re.search(r'tag\s+"([^"]*)"', self.rig.online("read", "tag")).group(1)
        self.driver.get(self.url.split("#")[0] + "#device")
        self.wait(lambda: self.css("#device-tag").text.strip() == tag, what="the tag " + tag)
        self.wait(lambda: self.css("#link").get_attribute("data-up") == "1", what="the link shown up")
        self.wait(lambda: self.css("#status .bit"), what="the status bits")

    def test_2_change_the_tag_in_a_menu(self):
        self.driver.get(self.url.split("?")[0] + "#menus")
        # The device data are a menu of the online print menu.
        self.wait(lambda: self.css('#menu-index a[data-menu="menu_Print_Online"]'), what="the menu index").click()
        self.wait(lambda: self.css('#menu-page[data-menu="menu_Print_Online"] a[data-menu="norrat_device"]'),
                  what="the print menu").click()
        self.wait(lambda: self.css('#menu-page[data-menu="norrat_device"] button[data-edit="tag"]'),
                  what="the device data's tag").click()
        field = self.wait(lambda: self.css("#edit-tag"), what="the tag's field")
        field.clear()
        field.send_keys("WEB-42")
        self.css("#save-tag").click()
        self.wait(lambda: self.css("#value-tag").text.strip() == "WEB-42", what="the tag read back")
        self.assertIn('"WEB-42"', self.rig.online("read", "tag"))

    def test_3_loop_test_runs_through_its_dialog(self):
        self.driver.get(self.url.split("?")[0] + "#methods")
        self.wait(lambda: self.css('button[data-method="loop_test"]'), what="the method list").click()
        choices = [0, 3]  # 4 mA, then End
        answered = set()
        deadline = time.monotonic() + 40
        kind = ""
        while time.monotonic() < deadline:
            dialog = self.css("#dialog")
            kind, seq = dialog.get_attribute("data-kind"), dialog.get_attribute("data-seq")
            if kind == "ended":
                break
            if kind in ("acknowledge", "select") and seq not in answered:
                if kind == "select":
                    self.driver.find_elements("css selector", "#dialog-options input")[choices.pop(0)].click()
                self.css("#dialog-ok").click()
                answered.add(seq)
            time.sleep(0.1)
        self.assertEqual(kind, "ended")
        self.assertTrue(self.css("#dialog-outcome").text)
        self.assertEqual(choices, [])
        self.css("#dialog-close").click()

    def test_4_trend_draws_mass_flow(self):
        self.driver.get(self.url.split("?")[0] + "#trend")
        self.wait(lambda: self.driver.execute_script("return window.ddhost.trendPoints('mass_flow')") >= 3,
                  seconds=10, what="three points of mass_flow")
        # The export's texts never open as spreadsheet formulas; numbers stay numbers.
        cases = [("@SUM(1)", "'@SUM(1)"), ('=HYPERLINK("x")', '\'=HYPERLINK("x")'), ("+A1", "'+A1"), ("-A1", "'-A1"),
                 ("-3.5", "-3.5"), ("+1e3", "+1e3"), ("-INF", "-INF"), ("Mass flow", "Mass flow")]
        shown = self.driver.execute_script("return arguments[0].map(window.ddhost.csvText)", [c[0] for c in cases])
        self.assertEqual(shown, [c[1] for c in cases])
        self.assertTrue(self.driver.execute_script("return window.ddhost.trendCsv()").startswith("time,"))

    def test_5_configuration_upload_and_history(self):
        self.driver.get(self.url.split("?")[0] + "#config")
        self.wait(lambda: self.css("#config-upload"), what="the configuration view").click()
        self.wait(lambda: self.css("#config-uploaded").text, seconds=30, what="the upload")
        self.driver.get(self.url.split("?")[0] + "#history")
        # The tag written in the menu test is in the history.
        self.wait(lambda: "WEB-42" in self.css("#history-table").text, what="the write in the history")

    def test_6_no_javascript_errors(self):
        severe = [e for e in self.driver.get_log("browser") if e.get("level") == "SEVERE"]
        self.assertEqual(severe, [])


class Screenshots(BrowserTests):
    """Not a test: the README's pictures of the menu page and the trend (group screenshots)."""

    def test_pictures(self):
        os.makedirs(ARGS.out, exist_ok=True)
        self.driver.set_window_size(1200, 820)
        self.driver.get(self.url.split("?")[0] + "#menu/flow_root_process_variables")
        self.wait(lambda: self.css('#menu-page[data-menu="flow_root_process_variables"]'), what="the menu")
        time.sleep(2)
        self.driver.save_screenshot(os.path.join(ARGS.out, "serve-menu.png"))
        self.driver.get(self.url.split("?")[0] + "#trend")
        self.wait(lambda: self.driver.execute_script("return window.ddhost.trendPoints('mass_flow')") >= 40,
                  seconds=60, what="a minute of trend")
        self.driver.save_screenshot(os.path.join(ARGS.out, "serve-trend.png"))


CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("group", choices=["http", "browser", "screenshots"])
    ARGS, rest = parser.parse_known_args()
    if ARGS.group != "http":
        missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
        try:
            import selenium  # noqa: F401
        except ImportError:
            missing.append("python3-selenium")
        if missing:
            print("SKIPPED: the browser tests need chromium, chromium-driver and python3-selenium "
                  "(scripts/install-deps.sh installs them); missing: " + ", ".join(missing))
            return SKIP
    if ARGS.group == "screenshots":
        suite = unittest.TestSuite([Screenshots("test_pictures")])
    else:
        loader = unittest.defaultTestLoader
        suite = (unittest.TestSuite([loader.loadTestsFromTestCase(HttpTests), loader.loadTestsFromTestCase(MoreHttpTests)])
                 if ARGS.group == "http" else loader.loadTestsFromTestCase(BrowserTests))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
