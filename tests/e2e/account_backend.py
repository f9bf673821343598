"""The local stand-in as the end-to-end tests see it: where it runs, the
sign-in codes in its development outbox, and its REST API, used the way a
second device would use it."""

import json
import os
import urllib.error
import urllib.parse
import urllib.request
import uuid

from harness import wait_until

SCHEMA = "shelf_mates"


def standin_settings():
    """SHELF_MATES_BACKEND_URL and SHELF_MATES_PUBLISHABLE_KEY from the env file
    the fixture's `standin start --test` wrote."""
    path = os.environ.get("SHELF_MATES_STANDIN_ENV", "")
    if not path or not os.path.exists(path):
        raise RuntimeError("SHELF_MATES_STANDIN_ENV does not name the stand-in's env file")
    settings = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name.startswith("SHELF_MATES_"):
                settings[name] = value
    return settings


def unique_email(label):
    return f"{label}-{uuid.uuid4().hex[:12]}@example.com"


class Backend:
    def __init__(self):
        s = standin_settings()
        self.url = s["SHELF_MATES_BACKEND_URL"]
        self.key = s["SHELF_MATES_PUBLISHABLE_KEY"]
        self.env = dict(s)

    def _request(self, method, path, body=None, token=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.url + path, data=data, method=method)
        request.add_header("apikey", self.key)
        request.add_header("Authorization", f"Bearer {token or self.key}")
        if data is not None:
            request.add_header("Content-Type", "application/json")
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                text = reply.read()
                return reply.status, json.loads(text) if text else None
        except urllib.error.HTTPError as e:
            text = e.read()
            return e.code, json.loads(text) if text else None

    def last_letter(self, email):
        """The latest code sent to the address, as {"code", "sent_at"}, or None.
        The stand-in puts a letter in its outbox before it answers the request."""
        status, body = self._request("GET", "/__dev/outbox?email=" + urllib.parse.quote(email))
        return body if status == 200 else None

    def wait_for_new_code(self, email, after=None, timeout=20):
        """A letter to the address other than `after` (an earlier letter, or None).
        Send times have whole seconds, so the code tells two letters apart too."""
        def fresh():
            letter = self.last_letter(email)
            return letter if letter and letter != after else None
        return wait_until(fresh, timeout, f"a sign-in code for {email}")

    def sign_in(self, email):
        """A session of our own for the address (another device's), by the same
        e-mailed code the program uses."""
        status, body = self._request("POST", "/auth/v1/otp",
                                     {"email": email, "create_user": True})
        assert status == 200, body
        letter = self.last_letter(email)  # in the outbox before the answer came
        status, body = self._request("POST", "/auth/v1/verify",
                                     {"type": "email", "email": email, "token": letter["code"]})
        assert status == 200, body
        return body  # access_token, user

    def rows(self, table, token, user_id):
        status, body = self._request(
            "GET", f"/rest/v1/{table}?select=*&user_id=eq.{user_id}", token=token,
            headers={"Accept-Profile": SCHEMA})
        assert status == 200, body
        return body

    def upsert(self, table, row, token):
        status, body = self._request(
            "POST", f"/rest/v1/{table}", row, token=token,
            headers={"Content-Profile": SCHEMA, "Prefer": "resolution=merge-duplicates"})
        assert status in (200, 201, 204), body
