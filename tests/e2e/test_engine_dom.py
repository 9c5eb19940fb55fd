"""Page scripts on the engine's DOM, run by the real renderer process under cef-probe.exe: what a
script reads and changes, events from real clicks, XMLHttpRequest, and a script that rewrites the
DOM without end. Pages: tools/demo-service/actions_engine_dom.py and actions_rooms.py."""

import re
import unittest

from harness import ClientTestCase, ProbeRunner


class DomTestCase(ClientTestCase):
    def setUp(self):
        super().setUp()
        self.probe = ProbeRunner(self.workdir, "cef-probe.exe", "probe-record.txt", timeout=240)

    def run_ok(self, commands, *flags):
        code, lines = self.probe.run(commands, *flags)
        self.assertEqual(code, 0, self.probe.explain(lines))
        return lines

    @staticmethod
    def console(lines):
        return [l.split(" message=", 1)[1] for l in lines if l.startswith("OnConsoleMessage")]


class Api(DomTestCase):
    def test_scripts_read_and_change_the_document(self):
        page = self.service.url("engine/dom/api")
        lines = self.run_ok([f"browser {page}", "wait OnTitleChange title=DOM done"])
        seen = dict(m.split(" => ", 1) for m in self.console(lines) if " => " in m)
        expected = {
            "select p": "p1 p2",
            "select #s2": "s2",
            "select .card": "top p1",
            "select .item.hot": "l2",
            "select li.item#l1": "l1",
            "select [data-on]": "l1",
            "select [lang=zh]": "s2",
            "select div > p": "p1",
            "select div span": "s2",
            "select ul li, #sec span": "s2 l1 l2",
            "bad selector": "refused",
            "identity": "true",
            "expando after gc": "kept",
            "innerHTML": '<p class="x">a &amp; <i>b</i></p><p>c</p>',
            "textContent": "a & bc",
            "list": '<li id="l0">zero</li><li id="l2" class="item hot">2</li>tail',
            "children": "l0 l2 / 3",
            "cycle": "refused",
            "classList": "b c true false",
            "style": "background-color: red; | red",
            "attributes": "1 null true",
            "value": "typed start",
            "document": "BODY HTML 9",
        }
        for name, value in expected.items():
            with self.subTest(name=name):
                self.assertEqual(seen.get(name), value)
        self.assertEqual([m for m in self.console(lines) if m.startswith("Uncaught")], [])


class Events(DomTestCase):
    def test_clicks_bubble_to_the_document_and_a_prevented_link_stays(self):
        page, second = self.service.url("engine/dom/events"), self.service.url("engine/second")
        lines = self.run_ok([
            f"browser {page}", f"wait OnLoadEnd url={page}", "sleep 300",
            "click-link", "wait message=clicks",
            "js document.getElementById('btn').click()",
            "js document.getElementById('btn').click()", "wait message=button 2",
            "sleep 300", "click-link", f"wait OnLoadEnd url={second}"])
        clicks = [m for m in self.console(lines) if m.startswith("clicks ")]
        self.assertEqual(clicks[0], "clicks click:go:go click:outer:go click:#document:go "
                                    "prevented=true")
        # The button's clicks bubble too; the link's second click is no longer prevented.
        self.assertEqual(clicks[1:], [
            "clicks click:#document:btn prevented=false",
            "clicks click:#document:btn prevented=false",
            "clicks click:go:go click:outer:go click:#document:go prevented=false",
        ])
        browses = [l for l in lines if l.startswith("OnBeforeBrowse")]
        self.assertEqual(len(browses), 2, browses)  # the page, then the second click only
        self.assertIn(f"url={second}", browses[1])


class Input(DomTestCase):
    def test_clicks_on_plain_elements_and_typing_reach_the_page(self):
        # The page: a text field at (20,20)-(220,44) and a panel at (20,80)-(220,140).
        page = self.service.url("engine/dom/typing")
        lines = self.run_ok([
            f"browser {page}", f"wait OnLoadEnd url={page}", "sleep 300",
            "click 150 120", "wait message=panel click",
            "click 60 32", "sleep 200", "type ab", "wait message=typed ab",
            "key 8", "wait message=typed a", "type é游", "wait message=typed aé游",
            "click 300 300", "sleep 200", "key 27", "wait message=page key Escape"])
        console = self.console(lines)
        self.assertEqual(console[0], "panel click panel panel")
        self.assertEqual([m for m in console if m.startswith("typed ")],
                         ["typed a", "typed ab", "typed a", "typed aé", "typed aé游"])
        self.assertEqual([m for m in console if m.startswith("Uncaught")], [])


class Requests(DomTestCase):
    def test_requests_reach_the_pages_origin_only(self):
        other = self.service.url("", edition=1).rstrip("/")  # the same service, another origin
        page = self.service.url("engine/dom/xhr") + "?other=" + other
        lines = self.run_ok([f"browser {page}", "wait message=same load", "wait message=other error",
                             "wait message=missing load"])
        console = self.console(lines)
        self.assertEqual(console[:3], ["same sent", "missing sent",
                                       f"XMLHttpRequest cannot load {other}/api/rooms: only the "
                                       f"page's own origin {self.service.url('').rstrip('/')} "
                                       "is allowed"])
        self.assertIn("other sent", console)
        self.assertLess(console.index("other sent"), console.index("other error 0"))
        self.assertIn("same load 200 rooms 3", console)
        self.assertIn("missing load 404 rooms -", console)
        for label, status in (("same", 200), ("missing", 404), ("other", 0)):
            self.assertEqual(console.count(f"{label} state {status}"), 1)
        hosts = [(r["host"], r["path"]) for r in self.service.requests()]
        self.assertNotIn("/api/rooms", [p for h, p in hosts if h.startswith("127.0.0.2")])
        self.assertIn("/api/rooms", [p for h, p in hosts if h.startswith("127.0.0.1")])

    def test_the_room_list_is_built_from_the_json_endpoint(self):
        page = self.service.url("rooms")
        lines = self.run_ok([f"browser {page}", "wait OnTitleChange title=Rooms (3)"])
        self.assertIn("rooms built 3", self.console(lines))
        self.assertIn("/api/rooms", [r["path"] for r in self.service.requests()])


class Limits(DomTestCase):
    def test_a_script_rewriting_the_dom_without_end_leaves_the_renderer_answering(self):
        page = self.service.url("engine/dom/loop")
        lines = self.run_ok([
            f"browser {page}", "wait message=rewrites done @120000",
            "wait message=appends refused @120000",
            "js document.title = 'still answering'", "wait OnTitleChange title=still answering",
            "close"])
        console = self.console(lines)
        self.assertIn("rewrites done <p>line 99999</p>", console)
        refused = next(m for m in console if m.startswith("appends refused after "))
        made = int(re.match(r"appends refused after (\d+)", refused).group(1))
        self.assertTrue(49000 < made < 50000, refused)  # the node limit, less the page's own
        self.assertIn("OnBeforeClose id=1", lines)
        log = self.probe.log_text()
        self.assertEqual(log.count("nodes, its limit: no more are made"), 1, log[-2000:])


if __name__ == "__main__":
    unittest.main()
