"""The table of view batches (tests/page/view_batches.json) on the real page
script in WebKit: each case's batches go through window.shelfMates.apply and
its elements must show what the table says, as on the virtual page."""

import json
import os
import unittest

from harness import DesktopTest, PROGRAM
from webdriver import Session

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "page", "view_batches.json")

# Applies one batch as the host does; a batch the page throws on stops there.
APPLY = """
try { window.shelfMates.apply(arguments[0]); return null; }
catch (error) { return String(error); }
"""

# What the page shows of an element, in the shape of the expectation.
SHOWN = """
const [id, want] = arguments;
const e = document.getElementById(id);
const got = {};
for (const [key, value] of Object.entries(want)) {
  if (key === 'exists') { got.exists = e !== null; continue; }
  if (!e) continue;
  if (key === 'text') got.text = e.textContent;
  if (key === 'hidden') got.hidden = e.hidden;
  if (key === 'value') got.value = e.value;
  if (key === 'checked') got.checked = e.checked;
  if (key === 'disabled') got.disabled = e.disabled;
  if (key === 'hasClass') got.hasClass = value.filter((n) => e.classList.contains(n));
  if (key === 'lacksClass') got.lacksClass = value.filter((n) => !e.classList.contains(n));
  if (key === 'attrs') {
    got.attrs = {};
    for (const name of Object.keys(value)) got.attrs[name] = e.getAttribute(name);
  }
  if (key === 'css') {
    got.css = {};
    for (const name of Object.keys(value)) got.css[name] = e.style.getPropertyValue(name).trim();
  }
}
return got;
"""


class ViewBatchesTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.page = Session(self.start_driver(), PROGRAM, ["--automation"])
        self.addCleanup(self.page.close)

    def test_the_page_script_applies_the_table_as_the_virtual_page_does(self):
        # Once the gate shows, the core has drawn it and leaves the page alone.
        self.page.wait_for(lambda: self.page.displayed(self.page.find("#gateEmail")),
                           what="the e-mail pane")
        with open(TABLE, encoding="utf-8") as f:
            table = json.load(f)
        for case in table["cases"]:
            with self.subTest(case["name"]):
                for batch in case["batches"]:
                    self.page.execute(APPLY, batch)
                for element, want in case["expect"].items():
                    self.assertEqual(self.page.execute(SHOWN, element, want), want, element)


if __name__ == "__main__":
    unittest.main()
