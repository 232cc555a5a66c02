"""What a feed server says that reaches log.txt, and feed URLs with a user name and
password, through the real Quillo: a status line with terminal escapes and a fake entry
stays inside its own entry, escaped; the credentials of a feed URL appear in no log
entry and no message, while the feed is still fetched with them."""

import base64
import email
import email.policy
import re
import unittest

from http_server import HttpServer
from quillo_harness import AppDir, Quillo, free_port, open_mailbox, settings_xml

HOSTILE_REASON = "Bad\x1b]0;owned\x07\x1b[2J\x9b2J [2099/01/01 00:00:00] fake entry"
STAMP = re.compile(r"^\[(\d{4})/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] ")

PRIVATE = """<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>private</title><link>/</link>
<item><title>relative</title><link>/post/1</link>
<description><![CDATA[<p><a href="/more">more</a> <img src="/i.png" alt="i"></p>]]></description>
<enclosure url="/a.mp3" type="audio/mpeg" length="10"/></item>
</channel></rss>
"""


class HostileFeedServer(unittest.TestCase):
    def setUp(self):
        self.http = HttpServer()
        self.http.route("/escape.xml", status=500, reason=HOSTILE_REASON)
        self.http.route("/private.xml", body=PRIVATE)
        self.app = AppDir()
        self.port = free_port()
        with_credentials = "http://reader:s3cret-pw@127.0.0.1:%d" % self.http.port
        self.feeds = [self.http.url("/escape.xml"), with_credentials + "/private.xml",
                      with_credentials + "/missing.xml", with_credentials + "/escape.xml"]
        self.app.write("Quillo.xml", settings_xml(port=self.port, enable_html=True, feeds=self.feeds))

    def tearDown(self):
        self.http.stop()
        self.app.cleanup()

    def read_everything(self):
        """The log and every message after one session."""
        with Quillo(self.app, port=self.port):
            box = open_mailbox(self.port)
            count = int(box.single("STAT").split()[1])
            messages = [box.multi("RETR %d" % n) for n in range(1, count + 1)]
            self.assertEqual(box.single("QUIT"), b"+OK\r\n")
            box.close()
        return self.app.read("log.txt", binary=True), messages

    def test_log_entries_and_messages_hold_no_escape_and_no_credentials(self):
        log, messages = self.read_everything()
        text = log.decode("utf-8")
        # The feed was fetched with its credentials.
        auth = [r["headers"].get("authorization") for r in self.http.requests_for("/private.xml")]
        self.assertEqual(auth, ["Basic " + base64.b64encode(b"reader:s3cret-pw").decode()])

        # Every control character but the entries' own line ends is escaped.
        self.assertIsNone(re.search("[\x00-\x08\x0b-\x1f\x7f\x80-\x9f]", text.replace("\r\n", "\n")), text)
        self.assertIn("Bad\\x1b]0;owned\\x07\\x1b[2J\\x9b2J [2099/01/01 00:00:00] fake entry", text)
        # Each entry starts a line with the time of writing; the fake one never does.
        starts = [STAMP.match(line) for line in text.split("\n") if STAMP.match(line)]
        self.assertGreaterEqual(len(starts), 3, text)
        self.assertTrue(all(m.group(1) != "2099" for m in starts), text)

        # No user name or password in the log...
        self.assertNotIn("s3cret", text)
        self.assertNotIn("reader", text)
        self.assertIn("URL: http://127.0.0.1:%d/missing.xml" % self.http.port, text)
        # ...or in any message, whose links were resolved against the feed's URL.
        self.assertEqual(len(messages), 1)
        raw = messages[0]
        self.assertNotIn(b"s3cret", raw)
        self.assertNotIn(b"reader", raw)
        message = email.message_from_bytes(b"\r\n".join(raw.split(b"\r\n")[1:-2]), policy=email.policy.default)
        bodies = "".join(part.get_content() for part in message.walk() if part.get_content_maintype() == "text")
        self.assertNotIn("s3cret", bodies)
        base = "http://127.0.0.1:%d" % self.http.port
        for url in ("/post/1", "/more", "/i.png", "/a.mp3"):
            self.assertIn(base + url, bodies)


if __name__ == "__main__":
    unittest.main()
