"""The room list of the demo service as JSON, and a page that builds its list from it by script.

    api/rooms             GET: {"rooms": [{"id", "title", "host", "viewers", "image"}, ...]}
    api/rooms/N/cover.png  a small cover image of room N (a solid colour)
    rooms                  the page: fetches api/rooms with XMLHttpRequest and builds one card a
                           room; a click on a card's "Watch" link goes to the live room
"""

import json
import struct
import zlib

from demo_service import Response

ROOMS = [
    {"id": 1001, "title": "Arena finals", "host": "Kestrel", "viewers": 1523},
    {"id": 1002, "title": "Night raid", "host": "Moss", "viewers": 847},
    {"id": 1003, "title": "新手教学", "host": "Lin", "viewers": 96},
]
COLOURS = {1001: (0xE0, 0x5A, 0x47), 1002: (0x3D, 0x7E, 0xC4), 1003: (0x4C, 0xA8, 0x5B)}


def room_list():
    return [dict(room, image=f"/api/rooms/{room['id']}/cover.png") for room in ROOMS]


def png(width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


ROOM_LIST_SCRIPT = """
function roomCard(room) {
  var li = document.createElement('li');
  li.className = 'card';
  li.setAttribute('data-room', String(room.id));
  var img = document.createElement('img');
  img.setAttribute('src', room.image);
  img.setAttribute('alt', room.title);
  li.appendChild(img);
  var title = document.createElement('h3');
  title.textContent = room.title;
  li.appendChild(title);
  var host = document.createElement('p');
  host.innerHTML = 'Host: <b></b> <span class="viewers"></span>';
  host.querySelector('b').textContent = room.host;
  host.querySelector('.viewers').textContent = room.viewers + ' watching';
  li.appendChild(host);
  var link = document.createElement('a');
  link.setAttribute('href', '/liveRoom.action?room=' + room.id);
  link.textContent = 'Watch ' + room.title;
  li.appendChild(link);
  return li;
}
// Fills the list element listId with one card a room of api/rooms; statusId says how it went.
function buildRoomList(listId, statusId, done) {
  var xhr = new XMLHttpRequest();
  xhr.onload = function () {
    var list = document.getElementById(listId);
    var status = document.getElementById(statusId);
    if (xhr.status !== 200) {
      status.textContent = 'The room list is not available (' + xhr.status + ').';
      status.classList.add('empty');
      return;
    }
    var rooms = JSON.parse(xhr.responseText).rooms;
    for (var i = 0; i < rooms.length; i++)
      list.appendChild(roomCard(rooms[i]));
    status.textContent = rooms.length + ' rooms live';
    console.log('rooms built ' + list.children.length);
    if (done)
      done(rooms);
  };
  xhr.onerror = function () {
    document.getElementById(statusId).textContent = 'The room list could not be loaded.';
  };
  xhr.open('GET', '/api/rooms');
  xhr.send();
}
"""

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Rooms</title>
<style>
body { font-family: sans-serif; background: #f4f5f7; margin: 24px; }
.rooms { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 16px; }
.card { background: #fff; border-radius: 8px; width: 220px; padding: 12px; }
.card img { width: 196px; height: 110px; border-radius: 6px; }
.card .viewers { color: #888; }
.empty { color: #a33; }
</style></head>
<body>
<h1>Live rooms</h1>
<p id="status">Loading the room list...</p>
<ul id="rooms" class="rooms"></ul>
<script>
""" + ROOM_LIST_SCRIPT + """
buildRoomList('rooms', 'status', function (rooms) {
  document.title = 'Rooms (' + rooms.length + ')';
});
</script>
</body></html>
"""


def cover(request):
    try:
        room = int(request.path.split("/")[3])
    except (IndexError, ValueError):
        return Response("no such room", status=404, content_type="text/plain")
    if room not in COLOURS:
        return Response("no such room", status=404, content_type="text/plain")
    return Response(png(64, 36, COLOURS[room]), content_type="image/png")


def register(service):
    service.route("/api/rooms", lambda request: Response(
        json.dumps({"rooms": room_list()}, ensure_ascii=False),
        content_type="application/json; charset=utf-8"))
    service.route_prefix("/api/rooms/", cover)
    service.route("/rooms", lambda request: Response(PAGE))
