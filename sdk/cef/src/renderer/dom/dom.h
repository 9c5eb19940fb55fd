// The renderer's document: a node tree (document, elements, text, comments) built from the
// page's markup with gumbo, changed by page scripts, serialised back to markup for painting.
// Pure logic: no Windows, no script engine. Script values reach it only through EventHost.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cefimpl {
namespace dom {

enum class NodeType { kElement = 1, kText = 3, kComment = 8, kDocument = 9 };

class Document;
class Node;

// One listener registered with addEventListener; |handle| names the script function.
struct Listener {
  std::string type;
  bool capture = false;
  int handle = 0;
};

struct Event {
  std::string type;
  std::string key;  // key events: the key's value ("a", "Enter", "Backspace", ...)
  Node* target = nullptr;
  Node* currentTarget = nullptr;
  bool bubbles = true;
  bool defaultPrevented = false;
  bool propagationStopped = false;
  int scriptObject = 0;  // the script's event object, kept by the host during a dispatch
};

// What runs listeners: the page's script side.
class EventHost {
 public:
  virtual ~EventHost() = default;
  // Calls the listener |handle| with |event| (currentTarget set).
  virtual void Invoke(int handle, Event& event) = 0;
  // Runs the node's "on<type>" attribute, when it has one.
  virtual void InvokeInlineHandler(Node* node, Event& event) = 0;
  // The listener's node is gone: the function it kept can go too.
  virtual void Drop(int handle) = 0;
  // A dispatch begins or ends (the host makes and releases the script's event object).
  virtual void BeginEvent(Event& event) = 0;
  virtual void EndEvent(Event& event) = 0;
};

// Nodes are counted: a parent holds one count for each child, a script wrapper one for its node.
class Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeType type() const { return m_type; }
  bool IsElement() const { return m_type == NodeType::kElement; }
  // Elements: the tag name in lower case.
  const std::string& tag() const { return m_tag; }
  int id() const { return m_id; }
  Node* parent() const { return m_parent; }
  const std::vector<Node*>& children() const { return m_children; }
  Document* document() const { return m_document; }

  // Text and comment nodes: their text (UTF-8).
  std::string data;

  const std::vector<std::pair<std::string, std::string>>& attributes() const { return m_attrs; }
  const std::string* GetAttribute(const std::string& name) const;
  void SetAttribute(const std::string& name, const std::string& value);
  bool RemoveAttribute(const std::string& name);
  bool HasClass(const std::string& name) const;

  // Text inputs and text areas: the value the user or a script gave it, and the caret (in
  // characters); without one the value is the markup's.
  std::string Value() const;
  void SetValue(const std::string& value);
  bool IsTextField() const;
  size_t caret = 0;

  std::vector<Listener> listeners;
  // The script object wrapping this node, not counted (the wrapper clears it when it goes),
  // and, while the node is in the document's tree, the script side's hold on that object.
  void* wrapper = nullptr;
  int pin = 0;

  void AddRef() { ++m_refs; }
  void Release();

 private:
  friend class Document;
  Node(Document* document, NodeType type, std::string tag);
  ~Node();

  Document* m_document;
  NodeType m_type;
  std::string m_tag;
  int m_id = 0;
  int m_refs = 0;
  Node* m_parent = nullptr;
  std::vector<Node*> m_children;
  std::vector<std::pair<std::string, std::string>> m_attrs;
  std::string m_value;
  bool m_hasValue = false;
};

// A counted reference to a node.
class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(Node* node) : m_node(node) {  // NOLINT: a node converts to its reference
    if (m_node)
      m_node->AddRef();
  }
  NodeRef(const NodeRef& other) : NodeRef(other.m_node) {}
  NodeRef& operator=(NodeRef other) {
    std::swap(m_node, other.m_node);
    return *this;
  }
  ~NodeRef() {
    if (m_node)
      m_node->Release();
  }
  Node* get() const { return m_node; }
  Node* operator->() const { return m_node; }
  explicit operator bool() const { return m_node != nullptr; }

 private:
  Node* m_node = nullptr;
};

struct Limits {
  size_t maxNodes = 50000;           // live nodes of one document, attached or not
  size_t maxDepth = 512;             // element nesting
  size_t maxMarkupBytes = 8 << 20;   // markup given to the parser at once
};

class Document {
 public:
  explicit Document(Limits limits = Limits());
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Builds the tree from a whole page. Cut at the limits, with a note through the reporter.
  void Parse(const std::string& markup);

  Node* root() const { return m_root; }
  Node* documentElement() const;
  Node* head() const;
  Node* body() const;
  Node* NodeById(int id) const;
  Node* ElementById(const std::string& id) const;  // the "id" attribute, first in order
  size_t NodeCount() const { return m_nodes.size(); }
  const Limits& limits() const { return m_limits; }

  // New detached nodes; none past the node limit.
  NodeRef CreateElement(const std::string& tag);
  NodeRef CreateText(const std::string& data);
  NodeRef CreateComment(const std::string& data);

  // Tree changes, as the script calls name them. False with a reason in |error| when the
  // change would break the tree (a node into itself, a reference that is not a child, past the
  // depth limit); nothing changes then.
  bool InsertBefore(Node* parent, Node* child, Node* before, std::string* error);
  bool AppendChild(Node* parent, Node* child, std::string* error) {
    return InsertBefore(parent, child, nullptr, error);
  }
  bool RemoveChild(Node* parent, Node* child, std::string* error);
  void RemoveAllChildren(Node* parent);
  // Replaces the children with the fragment parsed in |parent|'s context.
  bool SetInnerHtml(Node* parent, const std::string& markup, std::string* error);
  void SetTextContent(Node* node, const std::string& text);
  void SetAttribute(Node* node, const std::string& name, const std::string& value);
  bool RemoveAttribute(Node* node, const std::string& name);
  void SetValue(Node* node, const std::string& value);
  void SetText(Node* node, const std::string& data);  // a text or comment node's data

  // Markup of the whole document; with |node_ids| every element also carries
  // data-znode="<id>" and the focused text field data-zcaret="<caret>", and text fields show
  // their current value.
  std::string Serialize(bool node_ids = false) const;
  std::string InnerHtml(const Node* node, bool node_ids = false) const;
  std::string OuterHtml(const Node* node, bool node_ids = false) const;
  static std::string TextContent(const Node* node);

  // Events. |host| runs the listeners; without one only the defaults happen.
  void SetEventHost(EventHost* host) { m_host = host; }
  EventHost* eventHost() const { return m_host; }
  // Drops every listener (the page's scripts are going away).
  void DropAllListeners();
  // Runs |event| through capture, target and bubbling to the document node. True unless a
  // listener prevented the default.
  bool Dispatch(Node* target, Event& event);
  // A click on the node: the event, then its default (a text field takes the focus). False
  // when there is no such node or a listener prevented the default.
  bool DispatchClick(int node_id);
  // One key event of |type| (keydown, keyup, keypress) at the node (0: the focused element, or
  // the body).
  bool DispatchKey(int node_id, const std::string& type, const std::string& key);
  // A key the user pressed: keydown, keypress for characters, the edit of the focused text
  // field (fires "input"), keyup. A prevented keydown changes nothing.
  void PressKey(const std::string& key);
  void Focus(Node* node);
  Node* focused() const { return m_focused.get(); }

  // True when |node| is in the document's tree.
  bool IsConnected(const Node* node) const;
  // Every live node (detached ones too); |fn| must not free nodes.
  void ForEachNode(const std::function<void(Node*)>& fn) const;

  // A node with a script wrapper joins (true) or leaves (false) the document's tree.
  std::function<void(Node*, bool)> onConnect;
  // Each change of the tree, its attributes or values calls this (the painter batches).
  std::function<void()> onChange;

  // What changed since the last call: the elements in the document's tree whose children were
  // replaced by text alone (textContent, or a text node's data), and whether anything else
  // changed (then only laying the whole document out again shows it).
  struct Changes {
    bool other = false;
    std::vector<int> texts;  // element ids, each once
  };
  Changes TakeChanges();
  // The text of each element of |ids| (id, text) when every one of them is in the body and
  // holds text nodes alone, at least one; false otherwise.
  bool TextsOf(const std::vector<int>& ids, std::vector<std::pair<int, std::string>>* texts) const;
  // Cuts at the limits are told here, one line each.
  std::function<void(const std::string&)> onLimit;

 private:
  friend class Node;
  Node* NewNode(NodeType type, const std::string& tag);
  void Forget(Node* node);
  void Changed();
  // A change of |element|'s text alone (inside it, the tree changes made to replace the text
  // do not count as other changes).
  void TextChanged(Node* element);
  void Limit(const std::string& text);
  void NotifyConnect(Node* node, bool connected);
  // Builds children of |parent| from gumbo nodes; false when a limit cut it.
  bool BuildFragment(Node* parent, const std::string& markup, const std::string& contextTag);
  void SerializeInto(const Node* node, bool self, bool node_ids, std::string* out) const;

  Limits m_limits;
  Node* m_root = nullptr;
  NodeRef m_focused;
  EventHost* m_host = nullptr;
  std::unordered_map<int, Node*> m_nodes;
  int m_nextId = 0;
  bool m_hasDoctype = false;
  mutable size_t m_lastSize = 0;  // of the last serialisation: the next one reserves it
  std::set<std::string> m_limitsTold;
  Changes m_changes;
  int m_textOnly = 0;  // inside a text change
};

// The style attribute's properties by their script names ("backgroundColor" or
// "background-color"): read one, or the attribute with one set ("" removes it).
std::string CssName(const std::string& scriptName);
std::string StyleProperty(const std::string& style, const std::string& name);
std::string WithStyleProperty(const std::string& style,
                              const std::string& name,
                              const std::string& value);

// Where markup nests deeper than |maxDepth| elements, the offset to cut it at (markup.size()
// when it does not). Elements whose end tags may be left out do not count.
size_t DepthCut(const std::string& markup, size_t maxDepth);

// Number of characters in UTF-8 text, and the byte offset of character |index|.
size_t Utf8Length(const std::string& text);
size_t Utf8Offset(const std::string& text, size_t index);

}  // namespace dom
}  // namespace cefimpl
