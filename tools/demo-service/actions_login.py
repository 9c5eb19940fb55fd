"""The service's entry page: "gameLogin.action", the live hall (the first page the client opens).

The hall says what it is, shows the login option it was opened with and links to the live rooms
("liveRoom.action", actions_liveroom.py) as cards with a picture each ("static/roomN.png|jpg",
served under "/static/"). Below them a script builds the list of every live room from the
service's JSON ("api/rooms", actions_rooms.py) into the "room-list" element.

Switch: hall_script — a script text run on the hall page once it has loaded (tests use it to
navigate, open windows or go full-screen from inside the page).
"""

import html
import os
from urllib.parse import quote

from actions_rooms import ROOM_LIST_SCRIPT
from demo_service import Response

LIVE_ROOMS = [(1001, "Arena finals", "room1001.png"), (1002, "Night raid", "room1002.png"),
              (1003, "Beginners' corner", "room1003.jpg")]
STATIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
STATIC_TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".css": "text/css"}



def register(service):
    def game_login(request):
        opt = request.query.get("opt", "")
        edition = 0 if request.local_address == "127.0.0.1" else 1
        rooms = "\n".join(
            f'<div class="card"><img src="static/{image}" alt="">'
            f'<p><a href="liveRoom.action?room={number}&amp;opt={html.escape(quote(opt))}">'
            f"Live room {number}: {html.escape(title)}</a></p><span class=\"tag\">LIVE</span></div>"
            for number, title, image in LIVE_ROOMS)
        script = service.switch("hall_script")
        script_tag = ""
        if script:
            script_tag = f"<script>setTimeout(function () {{ {script} }}, 300);</script>"
        return Response(f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Zarvik live hall</title>
<link rel="stylesheet" href="static/demo.css"></head>
<body>
<div class="band">
<h1>Welcome to the live hall</h1>
<p>This is the live hall of the demo service, edition {edition}: the page the client opens first.
Pick a live room to watch it; inside a room the title band offers the small view.</p>
<p class="login">Signed in with login option: {html.escape(opt)}</p>
</div>
<div class="rooms">
{rooms}
</div>
<div class="all-rooms">
<h2>All live rooms</h2>
<p id="room-status" class="login">Loading the room list...</p>
<ul id="room-list" class="rooms"></ul>
</div>
<script>{ROOM_LIST_SCRIPT}
buildRoomList('room-list', 'room-status');
</script>
{script_tag}
</body></html>
""")

    def static(request):
        name = request.path[len("/static/"):]
        path = os.path.join(STATIC, os.path.basename(name))
        kind = STATIC_TYPES.get(os.path.splitext(path)[1])
        if not kind or not os.path.isfile(path):
            return Response("not found", status=404, content_type="text/plain")
        with open(path, "rb") as f:
            return Response(f.read(), content_type=kind)

    service.route("/gameLogin.action", game_login)
    service.route_prefix("/static/", static)
