"""Pages for the end-to-end tests of the engine's DOM, under /engine/dom/. Each page writes what
its script saw with console.log ("NAME => VALUE"), which the tests read from the probe's record.

    engine/dom/api      tree, selectors, markup, attributes, classList, style, values
    engine/dom/events   listeners on a link and its ancestors; the link's default is prevented
                        until the button was clicked twice
    engine/dom/xhr      XMLHttpRequest to the page's origin and to ?other=ORIGIN
    engine/dom/loop     100,000 innerHTML writes, then an interval that appends for ever
"""

from demo_service import Response

API = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>DOM api</title></head>
<body>
<div id="top" class="card big"><p id="p1" class="card">one <b id="b1">bold</b></p>
<section id="sec"><p id="p2"><span id="s2" lang="zh">y</span></p></section></div>
<ul id="list"><li id="l1" class="item" data-on>1</li><li id="l2" class="item hot">2</li></ul>
<input id="name" type="text" value="start">
<div id="out"></div>
<script>
function ids(list) {
  var o = [];
  for (var i = 0; i < list.length; i++) o.push(list[i].id || list[i].nodeName);
  return o.join(' ');
}
function log(name, value) { console.log(name + ' => ' + value); }
['p', '#s2', '.card', '.item.hot', 'li.item#l1', '[data-on]', '[lang=zh]', 'div > p',
 'div span', 'ul li, #sec span'].forEach(function (s) {
  log('select ' + s, ids(document.querySelectorAll(s)));
});
try { document.querySelector('p ~ span'); log('bad selector', 'accepted'); }
catch (e) { log('bad selector', /not a valid selector/.test(e.message) ? 'refused' : e.message); }
log('identity', document.getElementById('p1') === document.querySelector('#p1') &&
    document.getElementById('b1').parentNode === document.getElementById('p1'));
document.getElementById('l2').mark = 'kept';
Duktape.gc();
log('expando after gc', document.getElementById('l2').mark);
var out = document.getElementById('out');
out.innerHTML = '<p class="x">a &amp; <i>b</i></p><p>c';
log('innerHTML', out.innerHTML);
log('textContent', out.textContent);
var li = document.createElement('li');
li.id = 'l0';
li.textContent = 'zero';
var list = document.getElementById('list');
list.insertBefore(li, list.firstChild);
list.appendChild(document.createTextNode('tail'));
list.removeChild(document.getElementById('l1'));
log('list', list.innerHTML);
log('children', ids(list.children) + ' / ' + list.childNodes.length);
try { li.appendChild(list); log('cycle', 'accepted'); } catch (e) { log('cycle', 'refused'); }
li.classList.add('a', 'b');
li.classList.remove('a');
li.classList.toggle('c');
log('classList', li.className + ' ' + li.classList.contains('b') + ' ' + li.classList.contains('a'));
li.style.backgroundColor = 'red';
li.style.marginTop = '4px';
li.style.marginTop = '';
log('style', li.getAttribute('style') + ' | ' + li.style.backgroundColor);
li.setAttribute('data-x', '1');
li.removeAttribute('id');
log('attributes', li.getAttribute('data-x') + ' ' + li.getAttribute('id') + ' ' +
    li.hasAttribute('data-x'));
var input = document.getElementById('name');
input.value = 'typed';
log('value', input.value + ' ' + input.getAttribute('value'));
log('document', document.body.nodeName + ' ' + document.documentElement.nodeName + ' ' +
    document.body.parentNode.parentNode.nodeType);
document.title = 'DOM done';
</script>
</body></html>
"""

EVENTS = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>DOM events</title></head>
<body>
<div id="outer"><a id="go" href="/engine/second">Go to the second page</a></div>
<p><button id="btn">Count</button></p>
<script>
var seen = [];
function note(e) {
  seen.push(e.type + ':' + (e.currentTarget.id || e.currentTarget.nodeName) + ':' + e.target.id);
}
document.getElementById('outer').addEventListener('click', note);
document.addEventListener('click', function (e) {
  note(e);
  console.log('clicks ' + seen.join(' ') + ' prevented=' + e.defaultPrevented);
  seen = [];
});
var go = document.getElementById('go');
function stop(e) { e.preventDefault(); }
go.addEventListener('click', stop);
go.addEventListener('click', note);
go.addEventListener('click', note);  // the same listener twice is one
var n = 0;
document.getElementById('btn').addEventListener('click', function () {
  n++;
  this.textContent = 'Count ' + n;
  if (n == 2) go.removeEventListener('click', stop);
  console.log('button ' + n);
});
</script>
</body></html>
"""

XHR = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>DOM xhr</title></head>
<body><p>Requests</p>
<script>
function get(url, label) {
  var x = new XMLHttpRequest();
  x.onreadystatechange = function () {
    if (x.readyState === 4) console.log(label + ' state ' + x.status);
  };
  x.onload = function () {
    var rooms = x.status == 200 ? JSON.parse(x.responseText).rooms.length : '-';
    console.log(label + ' load ' + x.status + ' rooms ' + rooms);
  };
  x.onerror = function () { console.log(label + ' error ' + x.status); };
  x.open('GET', url);
  x.send();
  console.log(label + ' sent');
}
get('/api/rooms', 'same');
get('/engine/dom/no-such-thing', 'missing');
get(%(other)s + '/api/rooms', 'other');
</script>
</body></html>
"""

LOOP = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>DOM loop</title></head>
<body><div id="box"></div>
<script>
var box = document.getElementById('box');
for (var i = 0; i < 100000; i++)
  box.innerHTML = '<p>line ' + i + '</p>';
console.log('rewrites done ' + box.innerHTML);
var made = 0, refused = false;
setInterval(function () {
  try {
    for (var k = 0; k < 2000; k++) {
      box.appendChild(document.createElement('p'));
      made++;
    }
  } catch (e) {
    if (!refused) console.log('appends refused after ' + made + ': ' + e.message);
    refused = true;
  }
}, 5);
</script>
</body></html>
"""


TYPING = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>DOM typing</title>
<style>
body { margin: 0; }
#name { position: absolute; left: 20px; top: 20px; width: 200px; height: 24px; }
#panel { position: absolute; left: 20px; top: 80px; width: 200px; height: 60px;
         background: #3b5bdb; }
</style></head>
<body>
<input id="name" type="text" value="">
<div id="panel"><span id="inner">panel</span></div>
<script>
var name = document.getElementById('name');
name.addEventListener('input', function () { console.log('typed ' + name.value); });
document.getElementById('panel').addEventListener('click', function (e) {
  console.log('panel click ' + e.target.id + ' ' + e.currentTarget.id);
});
document.addEventListener('keydown', function (e) {
  if (e.target === document.body && e.key === 'Escape') {
    e.preventDefault();
    console.log('page key ' + e.key);
  }
});
</script>
</body></html>
"""


def register(service):
    service.route("/engine/dom/api", lambda request: Response(API))
    service.route("/engine/dom/events", lambda request: Response(EVENTS))
    service.route("/engine/dom/xhr", lambda request: Response(
        XHR % {"other": repr(request.query.get("other", "http://127.0.0.2"))}))
    service.route("/engine/dom/loop", lambda request: Response(LOOP))
    service.route("/engine/dom/typing", lambda request: Response(TYPING))
