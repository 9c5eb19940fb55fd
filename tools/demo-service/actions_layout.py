"""A layout-heavy page of the demo service: "layout.action", for looking at what the client's
browser lays out and paints (flex rows, floats, a table, lists, rounded borders, gradients,
positioned boxes, images, Chinese text). Nothing of the client depends on it.
"""

from demo_service import Response

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Layout test page</title>
<style>
body { margin: 0; font-family: Arial, sans-serif; font-size: 14px; color: #222;
       background: #fafafa; }
header { background: linear-gradient(to right, #283c86, #45a247); color: #fff; padding: 12px 20px; }
header h1 { margin: 0; font-size: 22px; }
.row { display: flex; padding: 10px 14px; }
.row > div { flex: 1; margin: 0 6px; padding: 10px; border-radius: 8px; color: #fff;
             text-align: center; }
.a { background: #e76f51; } .b { background: #2a9d8f; flex: 2 !important; } .c { background: #264653; }
.float { float: right; width: 170px; margin: 0 20px 10px 10px; padding: 8px;
         border: 3px solid #f4a261; border-radius: 14px; background: #fff7ec; }
.text { margin: 0 20px; line-height: 1.5; }
table { border-collapse: collapse; margin: 10px 20px; background: #fff; }
th, td { border: 1px solid #bbb; padding: 4px 10px; }
th { background: #e9ecef; text-align: left; }
ul { margin: 6px 20px; } ol { margin: 6px 20px; }
.box { position: relative; height: 90px; margin: 10px 20px; background:
       radial-gradient(circle, #ffffff 0%, #c9d6ff 100%); border: 1px dashed #7b8ab8; }
.pin { position: absolute; right: 10px; bottom: 10px; width: 60px; height: 30px;
       background: #ffd166; border-radius: 15px; text-align: center; line-height: 30px; }
.cjk { margin: 10px 20px; font-size: 18px; color: #8d2d2d; }
img { border-radius: 6px; margin: 0 4px; }
</style></head>
<body>
<header><h1>Layout test page</h1>flex, floats, tables, lists, gradients and positioned boxes</header>
<div class="row"><div class="a">flex: 1</div><div class="b">flex: 2</div><div class="c">flex: 1</div></div>
<div class="float"><b>Floated box</b><br>with a rounded border, floated to the right of the text
beside it.</div>
<p class="text">This paragraph flows around the floated box. Lorem ipsum dolor sit amet,
consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.
Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo
consequat. <a href="gameLogin.action">A link back to the hall</a>.</p>
<table><tr><th>Room</th><th>Title</th><th>Viewers</th></tr>
<tr><td>1001</td><td>Arena finals</td><td>1,204</td></tr>
<tr><td>1002</td><td>Night raid</td><td>318</td></tr>
<tr><td>1003</td><td>Beginners' corner</td><td>57</td></tr></table>
<ul><li>An unordered list item</li><li>Another one</li></ul>
<ol><li>First</li><li>Second</li></ol>
<p class="text"><img src="static/room1001.png" width="80" height="45">
<img src="static/room1002.png" width="80" height="45">
<img src="static/room1003.jpg" width="80" height="45"></p>
<div class="box">A box with a radial gradient<div class="pin">pinned</div></div>
<p class="cjk">中文文本：欢迎来到直播大厅</p>
</body></html>
"""


def register(service):
    service.route("/layout.action", lambda request: Response(PAGE))
