// The renderer's DOM without a script engine: the tree from markup, markup back, selectors,
// events through a recording host, typing into a text field, and the limits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/renderer/dom/dom.h"
#include "src/renderer/dom/selector.h"

namespace {

using cefimpl::dom::Document;
using cefimpl::dom::Event;
using cefimpl::dom::Node;
using cefimpl::dom::NodeRef;

// Runs listeners as recorded actions: each handle names what the listener does.
class RecordingHost : public cefimpl::dom::EventHost {
 public:
  // Each field drives Invoke: name is logged, prevent sets defaultPrevented, stop sets
  // propagationStopped, and removeSelf erases this listener's entry from the current target while
  // the event is being dispatched.
  struct Action {
    std::string name;
    bool prevent = false;
    bool stop = false;
    bool removeSelf = false;
  };
  // The handle is 1-based because it is read after the push: the first Add returns 1, and Invoke
  // reads actions[handle - 1]. The node only gets the type, capture flag and handle, so the
  // Document decides when to call Invoke and the action stays here.
  int Add(Node* node, const std::string& type, Action action, bool capture = false) {
    actions.push_back(action);
    int handle = static_cast<int>(actions.size());
    node->listeners.push_back({type, capture, handle});
    return handle;
  }
  void Invoke(int handle, Event& event) override {
    const Action& a = actions[handle - 1];
    // A trailing "!" means the default was already prevented before this listener ran, so the log
    // shows which later listeners saw an earlier prevention.
    log.push_back(a.name + "@" + Id(event.currentTarget) + (event.defaultPrevented ? "!" : ""));
    // Both flags are OR'd in, so a listener can set prevent or stop but never clears a flag an
    // earlier listener set.
    event.defaultPrevented |= a.prevent;
    event.propagationStopped |= a.stop;
    // Only the first entry with this handle is erased. The action stays in actions, so the other
    // handles keep pointing at the right entries.
    if (a.removeSelf) {
      auto& list = event.currentTarget->listeners;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->handle == handle) {
          list.erase(it);
          break;
        }
      }
    }
  }
  // Logs only when the node carries an attribute named "on" plus the event type. For a click this
  // is onclick, which the link in the event test has.
  void InvokeInlineHandler(Node* node, Event& event) override {
    if (node->GetAttribute("on" + event.type))
      log.push_back("inline@" + Id(node));
  }
  // Collects the handles the Document releases; the freed-nodes test checks exactly which handles
  // appear here.
  void Drop(int handle) override { dropped.push_back(handle); }
  void BeginEvent(Event& event) override { log.push_back("begin " + event.type); }
  void EndEvent(Event& event) override { log.push_back("end " + event.type); }

  // Gives a readable name: "?" for null, "document" for the document node, otherwise the id
  // attribute, falling back to the tag name.
  static std::string Id(const Node* node) {
    if (!node)
      return "?";
    if (node->type() == cefimpl::dom::NodeType::kDocument)
      return "document";
    const std::string* id = node->GetAttribute("id");
    return id ? *id : node->tag();
  }

  std::vector<Action> actions;
  std::vector<std::string> log;
  std::vector<int> dropped;
};

// Joins the names with single spaces and gives "" for an empty list, so results compare directly
// with strings such as "p1 p2".
std::string Ids(const std::vector<Node*>& nodes) {
  std::string out;
  for (const Node* node : nodes)
    out += (out.empty() ? "" : " ") + RecordingHost::Id(node);
  return out;
}

TEST(DomTest, BuildsTheTreeAndSerialisesItBack) {
  Document doc;
  doc.Parse(
      "<!DOCTYPE html><html><head><title>T &amp; t</title></head><body>"
      "<p id=a class='x y'>one &lt;two&gt; &nbsp;<br><img src=\"i.png\" alt='a\"b'></p>"
      "<!-- note --><script>if (a < b && c) {}</script><ul><li>1<li>2</ul></body></html>");
  ASSERT_NE(doc.body(), nullptr);
  EXPECT_EQ(doc.head()->children()[0]->tag(), "title");
  // Entities are decoded in the text: &lt; and &gt; become angle brackets and &nbsp; becomes the
  // two UTF-8 bytes of U+00A0.
  EXPECT_EQ(Document::TextContent(doc.ElementById("a")), "one <two> \xC2\xA0");
  // The output writes bare and single-quoted attribute values in double quotes and escapes a quote
  // inside a value as &quot;. It keeps script text raw and writes the li end tags that the source
  // omitted.
  EXPECT_EQ(doc.Serialize(),
            "<!DOCTYPE html><html><head><title>T &amp; t</title></head><body>"
            "<p id=\"a\" class=\"x y\">one &lt;two&gt; &nbsp;<br><img src=\"i.png\" "
            "alt=\"a&quot;b\"></p><!-- note --><script>if (a < b && c) {}</script>"
            "<ul><li>1</li><li>2</li></ul></body></html>");
}

TEST(DomTest, InnerHtmlRoundTripsThroughTheFragmentParser) {
  struct Case {
    const char* context;
    const char* in;
    const char* out;
  } cases[] = {
      {"div", "<b>bold</b> and <i>it</i>", "<b>bold</b> and <i>it</i>"},
      {"div", "<p>open<p>next", "<p>open</p><p>next</p>"},
      {"div", "a &amp; b &lt;c&gt;", "a &amp; b &lt;c&gt;"},
      {"div", "<span title='x&quot;y'>t</span>", "<span title=\"x&quot;y\">t</span>"},
      {"ul", "<li>a<li>b", "<li>a</li><li>b</li>"},
      {"table", "<tr><td>1</td></tr>", "<tbody><tr><td>1</td></tr></tbody>"},
      {"div", "<my-card data-x=1>c</my-card>", "<my-card data-x=\"1\">c</my-card>"},
      {"div", "</div>stray<div>", "stray<div></div>"},
      {"div", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"div", "", ""},
  };
  // Each case is parsed with the host element as context. So table context gains a tbody, ul takes
  // bare li items, and a stray end tag is dropped while its text is kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Document doc;
    doc.Parse("<body></body>");
    // The host is appended to the body before its inner HTML is set, so the fragment is parsed
    // inside a live tree.
    NodeRef host = doc.CreateElement(c.context);
    std::string error;
    ASSERT_TRUE(doc.AppendChild(doc.body(), host.get(), &error));
    EXPECT_TRUE(doc.SetInnerHtml(host.get(), c.in, &error));
    EXPECT_EQ(doc.InnerHtml(host.get()), c.out);
    // What comes out parses to the same again.
    std::string again = doc.InnerHtml(host.get());
    // Feeding the serialised output back in must give the same markup, so a second round trip
    // changes nothing.
    EXPECT_TRUE(doc.SetInnerHtml(host.get(), again, &error));
    EXPECT_EQ(doc.InnerHtml(host.get()), c.out);
  }
}

TEST(DomTest, SelectorsMatchAsABrowserDoes) {
  Document doc;
  doc.Parse(
      "<body><div id=top class='card big'><p id=p1 class=card>a<span id=s1 lang=en>x</span></p>"
      "<section id=sec><p id=p2><span id=s2 lang=zh>y</span></p></section></div>"
      "<ul id=list><li id=l1 class=item data-on>1</li><li id=l2 class='item hot'>2</li></ul>"
      "<input id=i1 type=text name=q></body>");
  struct Case {
    const char* selector;
    const char* ids;
  } cases[] = {
      {"p", "p1 p2"},
      {"#s2", "s2"},
      {".card", "top p1"},
      {".item.hot", "l2"},
      {"li.item#l1", "l1"},
      {"[data-on]", "l1"},
      {"[lang=zh]", "s2"},
      {"[lang='en']", "s1"},
      {"input[type=\"text\"][name=q]", "i1"},
      {"div span", "s1 s2"},
      {"div > p", "p1"},
      {"div > p > span", "s1"},
      {"#top section span", "s2"},
      {"section > span", ""},
      {"ul li, p > span", "s1 s2 l1 l2"},  // document order, each once
      {"*.big", "top"},
      {"  li.hot  ", "l2"},
      {"DIV > P", "p1"},
      {"table", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    cefimpl::dom::Selector selector;
    std::string error;
    ASSERT_TRUE(selector.Parse(c.selector, &error)) << error;
    // With false, Select returns every match in document order; with true it returns only the
    // first. The expected first match is the id list cut at its first space, so "p1 p2" gives "p1"
    // and "" stays "" because find returns npos.
    EXPECT_EQ(Ids(selector.Select(doc.root(), false)), c.ids);
    std::vector<Node*> first = selector.Select(doc.root(), true);
    EXPECT_EQ(Ids(first), std::string(c.ids).substr(0, std::string(c.ids).find(' ')));
  }
  // The refused inputs include empty text, dangling combinators and commas, unclosed brackets or
  // quotes, bare # and ., a pseudo-class and the sibling combinator. Each refusal must explain
  // itself with the same phrase.
  for (const char* bad : {"", "  ", "div >", "> p", "p,", "[x", "[=v]", "#", ".", "a:hover",
                          "p ~ span", "[a=\"v]"}) {
    SCOPED_TRACE(bad);
    cefimpl::dom::Selector selector;
    std::string error;
    EXPECT_FALSE(selector.Parse(bad, &error));
    EXPECT_NE(error.find("not a valid selector"), std::string::npos);
  }
}

TEST(DomTest, TreeChangesKeepTheTreeSoundAndRefuseCycles) {
  Document doc;
  doc.Parse("<body><div id=a><div id=b></div></div><div id=c></div></body>");
  Node* a = doc.ElementById("a");
  Node* b = doc.ElementById("b");
  Node* c = doc.ElementById("c");
  std::string error;
  // a cannot go under b because a is b's ancestor, and the error text has to say so.
  EXPECT_FALSE(doc.AppendChild(b, a, &error));  // a holds b
  EXPECT_NE(error.find("ancestor"), std::string::npos);
  EXPECT_FALSE(doc.AppendChild(a, a, &error));
  // The argument order is parent, new node, reference, as the successful call below shows. Here
  // the reference c is not a child of a, so the call fails.
  EXPECT_FALSE(doc.InsertBefore(a, c, c, &error));  // c is not a's child
  EXPECT_FALSE(doc.RemoveChild(a, c, &error));
  // Moving a node takes it from where it was.
  EXPECT_TRUE(doc.InsertBefore(a, c, b, &error));
  EXPECT_EQ(doc.InnerHtml(doc.body()), "<div id=\"a\"><div id=\"c\"></div><div id=\"b\"></div></div>");
  NodeRef text = doc.CreateText("t<");
  EXPECT_FALSE(doc.AppendChild(text.get(), b, &error));  // text holds no children
  // All of a's children are replaced by one text node and the markup in it is escaped. b leaves
  // the tree, so ElementById no longer finds it.
  doc.SetTextContent(a, "plain <b>");
  EXPECT_EQ(doc.InnerHtml(doc.body()), "<div id=\"a\">plain &lt;b&gt;</div>");
  EXPECT_EQ(doc.ElementById("b"), nullptr);
}

TEST(DomTest, NodesAreFreedWhenNeitherTheTreeNorAHolderKeepsThem) {
  Document doc;
  doc.Parse("<body><ul id=list></ul></body>");
  size_t base = doc.NodeCount();
  Node* list = doc.ElementById("list");
  std::string error;
  // Each round replaces the list's six nodes (two li, text "a", text "b ", b and text "c"). The
  // count staying at base + 6 after 1000 rounds shows that every round frees the previous
  // children.
  for (int round = 0; round < 1000; ++round)
    ASSERT_TRUE(doc.SetInnerHtml(list, "<li>a</li><li>b <b>c</b></li>", &error));
  EXPECT_EQ(doc.NodeCount(), base + 6);
  // A held node outlives its removal, and its subtree with it.
  NodeRef held(list->children()[1]);
  doc.RemoveAllChildren(list);
  EXPECT_EQ(doc.NodeCount(), base + 4);
  EXPECT_EQ(held->parent(), nullptr);
  EXPECT_EQ(Document::TextContent(held.get()), "b c");
  // Dropping the last holder frees the detached subtree, and the count returns to the parsed
  // baseline.
  held = NodeRef();
  EXPECT_EQ(doc.NodeCount(), base);
}

TEST(DomTest, EventsCaptureBubbleAndHonourPreventDefaultAndStop) {
  Document doc;
  RecordingHost host;
  doc.SetEventHost(&host);
  doc.Parse("<body><div id=outer><a id=link href=/x onclick='x()'><span id=t>go</span></a></div>"
            "</body>");
  Node* t = doc.ElementById("t");
  Node* link = doc.ElementById("link");
  Node* outer = doc.ElementById("outer");
  // The expected order is: the document's capture listener, the target, the link's inline handler
  // before its added listener, then bubbling to outer and the document. Only the link's listener
  // prevents, so the two listeners after it log "!".
  host.Add(doc.root(), "click", {"docCapture"}, true);
  host.Add(t, "click", {"target"});
  host.Add(link, "click", {"link", true});
  host.Add(outer, "click", {"outer"});
  // This listener has type input, so a click never reaches it.
  host.Add(outer, "input", {"never"});
  host.Add(doc.root(), "click", {"doc"});
  // DispatchClick returns false when a listener prevented the default.
  EXPECT_FALSE(doc.DispatchClick(t->id()));  // prevented by the link's listener
  std::vector<std::string> expected = {"begin click", "docCapture@document", "target@t",
                                       "inline@link", "link@link", "outer@outer!",
                                       "doc@document!", "end click"};
  EXPECT_EQ(host.log, expected);

  // stopPropagation ends the way up; a listener that removes itself runs once.
  host.log.clear();
  // "once" removes itself after running, and "stop" ends propagation at t, so outer's keydown
  // listener never runs. On the second key only "stop" is left.
  host.Add(t, "keydown", {"once", false, false, true});
  host.Add(t, "keydown", {"stop", false, true});
  host.Add(outer, "keydown", {"never"});
  EXPECT_TRUE(doc.DispatchKey(t->id(), "keydown", "a"));
  EXPECT_TRUE(doc.DispatchKey(t->id(), "keydown", "b"));
  expected = {"begin keydown", "once@t", "stop@t", "end keydown",
              "begin keydown", "stop@t", "end keydown"};
  EXPECT_EQ(host.log, expected);
  // An id that names no node makes the dispatch fail and return false.
  EXPECT_FALSE(doc.DispatchClick(123456));  // no such node
}

TEST(DomTest, FreedNodesAndTheDocumentDropTheirListeners) {
  // The host is declared outside the block so that it outlives the Document, which drops listeners
  // through it when destroyed.
  RecordingHost host;
  {
    Document doc;
    doc.SetEventHost(&host);
    doc.Parse("<body><div id=a><b id=b></b></div><p id=p></p></body>");
    int onB = host.Add(doc.ElementById("b"), "click", {"b"});
    host.Add(doc.ElementById("p"), "click", {"p"});
    std::string error;
    // Replacing a's content frees b, and only b's handle is dropped. p's listener stays until
    // DropAllListeners, which brings the total to two.
    ASSERT_TRUE(doc.SetInnerHtml(doc.ElementById("a"), "new", &error));
    EXPECT_EQ(host.dropped, std::vector<int>({onB}));
    doc.DropAllListeners();
    EXPECT_EQ(host.dropped.size(), 2u);
    // Detaching the host before the Document is destroyed means the destructor has no host to
    // report to.
    doc.SetEventHost(nullptr);
  }
}

TEST(DomTest, TypingEditsTheFocusedFieldAtItsCaretAndFiresInput) {
  Document doc;
  RecordingHost host;
  doc.SetEventHost(&host);
  doc.Parse("<body><form id=f><input id=q value='ab'><textarea id=t>x</textarea></form></body>");
  Node* q = doc.ElementById("q");
  host.Add(doc.root(), "input", {"input"});
  host.Add(doc.root(), "keydown", {"down"});
  // Clicking the input focuses it and puts the caret at the end of "ab", which is 2.
  EXPECT_TRUE(doc.DispatchClick(q->id()));
  EXPECT_EQ(doc.focused(), q);
  EXPECT_EQ(q->caret, 2u);
  // Trace: ArrowLeft puts the caret between a and b, and the two inputs give a中cb. End then
  // Backspace removes b, and Home then Delete removes a, which leaves 中c with the caret at 0.
  for (const char* key : {"ArrowLeft", "\xE4\xB8\xAD", "c", "End", "Backspace", "Home", "Delete"})
    doc.PressKey(key);
  EXPECT_EQ(q->Value(), "\xE4\xB8\xAD" "c");  // ab -> a中cb -> a中c -> 中c
  EXPECT_EQ(q->caret, 0u);
  // Painted markup writes the current value as an attribute together with the caret position.
  EXPECT_NE(doc.Serialize(true).find("value=\"\xE4\xB8\xAD" "c\" data-zcaret=\"0\""),
            std::string::npos);
  // A prevented keydown types nothing.
  int blocker = host.Add(q, "keydown", {"block", true});
  host.log.clear();
  doc.PressKey("z");
  EXPECT_EQ(q->Value(), "\xE4\xB8\xAD" "c");
  EXPECT_EQ(host.log, std::vector<std::string>({"begin keydown", "block@q", "down@document!",
                                                "end keydown", "begin keyup", "end keyup"}));
  (void)blocker;
  // The text area's value starts from its text; the painted markup shows the edit.
  Node* t = doc.ElementById("t");
  // The focused text area takes its value from its text, "x", and the typed key is added at the
  // end to give "xy".
  doc.Focus(t);
  doc.PressKey("y");
  EXPECT_EQ(t->Value(), "xy");
  EXPECT_NE(doc.Serialize(true).find(">xy</textarea>"), std::string::npos);
  // Unpainted serialisation carries no node markers.
  EXPECT_EQ(doc.Serialize(false).find("data-znode"), std::string::npos);
}

TEST(DomTest, PaintedMarkupNamesEveryElementAndCannotBeSpoofed) {
  Document doc;
  // The page's own data-znode and data-zcaret attributes must not appear. Only the generated node
  // id is written, so a page cannot claim another node's identity.
  doc.Parse("<body><p data-znode=999 data-zcaret=3>x</p></body>");
  std::string painted = doc.Serialize(true);
  Node* p = doc.body()->children()[0];
  EXPECT_NE(painted.find("<p data-znode=\"" + std::to_string(p->id()) + "\">x</p>"),
            std::string::npos)
      << painted;
  EXPECT_EQ(painted.find("999"), std::string::npos);
}

TEST(DomTest, DeepOrHugeMarkupIsCutAtTheLimits) {
  cefimpl::dom::Limits limits;
  limits.maxDepth = 64;
  limits.maxNodes = 500;
  std::vector<std::string> told;
  {
    Document doc(limits);
    doc.onLimit = [&](const std::string& text) { told.push_back(text); };
    std::string deep;
    // 100000 unclosed divs are more than the depth limit allows. Parsing keeps the nesting up to
    // the limit, and the depth is counted from the body down.
    for (int i = 0; i < 100000; ++i)
      deep += "<div>";
    deep += "end";
    doc.Parse("<body>" + deep);
    size_t depth = 0;
    for (Node* n = doc.body(); !n->children().empty(); n = n->children()[0])
      ++depth;
    EXPECT_LE(depth + 2, limits.maxDepth);  // html and body count too
    EXPECT_GT(depth, 50u);                  // what fits is kept
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find("nests deeper than 64"), std::string::npos);
  }
  {
    // Optional end tags do not count as nesting: a long list is whole.
    Document doc(limits);
    // Each li closes the previous one, so the 200 items stay siblings under ul and are never
    // refused for depth.
    std::string list = "<body><ul>";
    for (int i = 0; i < 200; ++i)
      list += "<li>x";
    doc.Parse(list);
    EXPECT_EQ(doc.body()->children()[0]->children().size(), 200u);
  }
  {
    Document doc(limits);
    told.clear();
    doc.onLimit = [&](const std::string& text) { told.push_back(text); };
    std::string many = "<body>";
    // 2000 b elements with their text would be 4000 nodes, far past the 500-node limit.
    for (int i = 0; i < 2000; ++i)
      many += "<b>x</b>";
    doc.Parse(many);
    EXPECT_LE(doc.NodeCount(), limits.maxNodes);
    // Script-made nodes stop at the same limit, told once.
    for (int i = 0; i < 100; ++i)
      EXPECT_FALSE(doc.CreateElement("p"));
    EXPECT_EQ(told.size(), 1u);
    // A script cannot nest past the depth limit either.
    NodeRef chain = doc.CreateElement("div");
    std::string error;
    // Emptying the body frees nodes below the count limit, so the chain can be built until
    // AppendChild refuses at the depth limit.
    doc.RemoveAllChildren(doc.body());
    Node* at = doc.body();
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
      NodeRef next = doc.CreateElement("div");
      refused = !doc.AppendChild(at, next.get(), &error);
      at = next.get();
    }
    EXPECT_TRUE(refused);
    EXPECT_NE(error.find("deeper than 64"), std::string::npos);
  }
}

TEST(DomTest, StylePropertiesMapToTheStyleAttribute) {
  struct Case {
    const char* style;
    const char* name;
    const char* value;
    const char* out;
  } cases[] = {
      {"", "backgroundColor", "red", "background-color: red;"},
      {"color: blue; margin:0", "color", "green", "color: green; margin: 0;"},
      {"color: blue;", "color", "", ""},
      {"COLOR: blue", "color", "red", "color: red;"},
      {"a: 1", "cssFloat", "left", "a: 1; float: left;"},
      {"a: 1", "color", "red; background: url(x)", "a: 1"},  // cannot smuggle another rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " / " + c.name);
    EXPECT_EQ(cefimpl::dom::WithStyleProperty(c.style, c.name, c.value), c.out);
  }
  // Reading trims spaces around the name and value and maps the camelCase name; a property that is
  // absent gives "".
  EXPECT_EQ(cefimpl::dom::StyleProperty("margin: 0; background-color : #fff ", "backgroundColor"),
            "#fff");
  EXPECT_EQ(cefimpl::dom::StyleProperty("margin: 0", "color"), "");
}

}  // namespace

namespace {

// What a repaint may do after each kind of change: put text in place (the elements named) or
// lay the whole document out again ("other").
TEST(DomTest, ChangesTellTextAloneFromEverythingElse) {
  // The page has a mixed-content p, text-only h and s elements and an input, which lets each row
  // touch a different kind of node.
  const char kPage[] =
      "<html><head><title>T</title></head><body><p id=p>old <b id=b>bold</b></p>"
      "<h3 id=h>Title</h3><span id=s>one</span><input id=i value=v></body></html>";
  struct Row {
    const char* what;
    std::function<void(Document&)> change;
    bool other;
    // The order matters: a row lists the ids in the order the changes report them.
    std::vector<std::string> texts;  // ids of the elements whose text alone changed
  } rows[] = {
      {"textContent of an element", [](Document& d) { d.SetTextContent(d.ElementById("h"), "New"); },
       false, {"h"}},
      {"two elements, one twice",
       [](Document& d) {
         // h is changed twice but reported once, in the order of its first change.
         d.SetTextContent(d.ElementById("h"), "A");
         d.SetTextContent(d.ElementById("s"), "B");
         d.SetTextContent(d.ElementById("h"), "C");
       },
       false, {"h", "s"}},
      {"a text node's data",
       [](Document& d) { d.SetText(d.ElementById("s")->children()[0], "two"); }, false, {"s"}},
      {"textContent replacing an element child",
       [](Document& d) { d.SetTextContent(d.ElementById("p"), "plain"); }, false, {"p"}},
      {"textContent of a detached element",
       [](Document& d) {
         // A change to a detached element reports neither text nor other.
         NodeRef div = d.CreateElement("div");
         d.SetTextContent(div.get(), "away");
       },
       false, {}},
      {"an attribute", [](Document& d) { d.SetAttribute(d.ElementById("h"), "class", "x"); }, true,
       {}},
      {"a child appended",
       [](Document& d) {
         // Adding a child changes the structure, so it counts as other even though the span is
         // empty.
         std::string error;
         NodeRef span = d.CreateElement("span");
         d.AppendChild(d.ElementById("s"), span.get(), &error);
       },
       true, {}},
      {"a field's value", [](Document& d) { d.SetValue(d.ElementById("i"), "typed"); }, true, {}},
      {"text, then the element removed",
       [](Document& d) {
         // A text change followed by removal counts as other, since the element no longer exists
         // to put text into.
         std::string error;
         d.SetTextContent(d.ElementById("h"), "gone");
         d.RemoveChild(d.body(), d.ElementById("h"), &error);
       },
       true, {}},
      {"emptied by textContent", [](Document& d) { d.SetTextContent(d.ElementById("h"), ""); },
       false, {"h"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Document doc;
    doc.Parse(kPage);
    // The first take clears what Parse recorded, so only the row's own change is measured.
    doc.TakeChanges();
    row.change(doc);
    Document::Changes changes = doc.TakeChanges();
    EXPECT_EQ(changes.other, row.other);
    std::vector<std::string> ids;
    // Ids are mapped back to their id attributes; a node that NodeById cannot find is shown as
    // "node N".
    for (int id : changes.texts) {
      Node* node = doc.NodeById(id);
      const std::string* name = node ? node->GetAttribute("id") : nullptr;
      ids.push_back(name ? *name : "node " + std::to_string(id));
    }
    if (!row.other) {  // else the whole document is laid out again, whatever the texts
      EXPECT_EQ(ids, row.texts);
    }
    // Taken: nothing is left for the next repaint.
    Document::Changes again = doc.TakeChanges();
    EXPECT_FALSE(again.other);
    EXPECT_TRUE(again.texts.empty());
  }
}

TEST(DomTest, TextsOfGivesTextOnlyElementsInTheBody) {
  Document doc;
  doc.Parse("<html><head><title>T</title></head><body><h3 id=h>Ti&amp;tle</h3><p id=p>a <b>b</b>"
            "</p><div id=e></div><span id=s>x</span></body></html>");
  auto id = [&](const char* name) { return doc.ElementById(name)->id(); };
  // s ends up with two text nodes, "y" then the appended "z", and its text is their concatenation,
  // "yz".
  doc.SetText(doc.ElementById("s")->children()[0], "y");
  std::string error;
  NodeRef more = doc.CreateText("z");
  doc.AppendChild(doc.ElementById("s"), more.get(), &error);  // two text nodes: "yz"

  std::vector<std::pair<int, std::string>> texts;
  // Pairs come back in the order requested, with entities decoded, as in "Ti&tle".
  ASSERT_TRUE(doc.TextsOf({id("h"), id("s")}, &texts));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], std::make_pair(id("h"), std::string("Ti&tle")));
  EXPECT_EQ(texts[1], std::make_pair(id("s"), std::string("yz")));

  // TextsOf accepts only body elements other than the body itself whose children are all text and
  // that have at least one. A single bad id fails the whole call.
  const struct {
    const char* what;
    std::vector<int> ids;
  } refused[] = {
      {"an element child", {id("p")}},
      {"no children", {id("e")}},
      {"in the head", {doc.head()->children()[0]->id()}},
      {"the body itself", {doc.body()->id()}},
      {"a text node", {doc.ElementById("h")->children()[0]->id()}},
      {"no such node", {99999}},
      {"one good, one not", {id("h"), id("p")}},
  };
  for (const auto& row : refused) {
    std::vector<std::pair<int, std::string>> out;
    EXPECT_FALSE(doc.TextsOf(row.ids, &out)) << row.what;
  }
}

}  // namespace
