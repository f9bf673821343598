"""A small W3C WebDriver client over the standard library's HTTP client."""

import base64
import json
import http.client
import time


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, port, binary, args, timeout=30):
        self.port = port
        self.id = None
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": args},
                }
            }
        }
        value = self._call("POST", "/session", caps, timeout=timeout)
        self.id = value["sessionId"]

    def _call(self, method, path, body=None, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = json.dumps(body).encode() if body is not None else None
            headers = {"Content-Type": "application/json"} if data else {}
            conn.request(method, path, body=data, headers=headers)
            reply = json.loads(conn.getresponse().read() or b"{}")
        finally:
            conn.close()
        value = reply.get("value")
        if isinstance(value, dict) and "error" in value:
            raise WebDriverError(f"{value['error']}: {value.get('message', '')}")
        return value

    def _s(self, path):
        return f"/session/{self.id}{path}"

    def url(self):
        return self._call("GET", self._s("/url"))

    def execute(self, script, *args):
        return self._call("POST", self._s("/execute/sync"), {"script": script, "args": list(args)})

    def find(self, css):
        value = self._call("POST", self._s("/element"), {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def text(self, element):
        return self._call("GET", self._s(f"/element/{element}/text"))

    def displayed(self, element):
        return self._call("GET", self._s(f"/element/{element}/displayed"))

    def screenshot(self, path):
        png = base64.b64decode(self._call("GET", self._s("/screenshot")))
        with open(path, "wb") as f:
            f.write(png)

    def screenshot_to(self, test, name):
        """The page as the driver sees it, among the test artifacts."""
        import os
        from harness import ARTIFACTS
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"{test.id().split('.')[-1]}-{name}.png")
        self.screenshot(path)
        return path

    def wait_for(self, condition, timeout=20, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            try:
                result = condition()
                if result:
                    return result
            except WebDriverError:
                pass
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for {what}")
            time.sleep(0.1)

    def close(self):
        if self.id:
            try:
                self._call("DELETE", self._s(""), timeout=10)
            except (WebDriverError, OSError):
                pass
            self.id = None
