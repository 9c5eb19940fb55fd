/*
 * Exposes a native document tree to Duktape page scripts as the page's `document` and its node
 * objects, and turns tree changes into throttled repaints. InstallDomBindings builds the document,
 * a shared node prototype of getter/setter properties and native methods, and a script prelude for
 * style, classList, event methods and XMLHttpRequest. Each node gets at most one wrapper object,
 * made lazily by PushNode. The wrapper holds a node reference that its finalizer releases, and it
 * is pinned in the heap stash while the node is connected. Natives report failures through
 * Throwing. ScriptEventHost runs listeners and inline handlers for the document's dispatch.
 * ReleaseDomBindings unhooks the callbacks and drops every pin.
 */
#include "src/renderer/dom/dom_bindings.h"

#include <windows.h>

#include <cstdio>

#include "src/common/text.h"
#include "src/common/threads.h"
#include "src/renderer/dom/dom.h"
#include "src/renderer/dom/page_requests.h"
#include "src/renderer/dom/script_values.h"
#include "src/renderer/dom/selector.h"
#include "src/renderer/render_thread.h"
#include "src/renderer/v8_impl.h"

namespace cefimpl {

namespace {

// Hidden-symbol keys cannot be reached from script code, so pages cannot read or replace the node
// pointer stored on a wrapper, or the prototypes kept on the global object.
const char kNodeKey[] = DUK_HIDDEN_SYMBOL("node");
const char kProtoKey[] = DUK_HIDDEN_SYMBOL("nodeProto");
const char kEventProtoKey[] = DUK_HIDDEN_SYMBOL("eventProto");
// At most one repaint in this time: the changes of one frame paint once.
const int kRepaintDelayMs = 16;

using dom::Node;

// Errors leave the native frame only after its C++ objects are gone (Duktape unwinds with
// longjmp): each native writes its message into |error| and the wrapper below throws.
using Native = duk_ret_t (*)(duk_context*, std::string*);

template <Native fn>
duk_ret_t Throwing(duk_context* ctx) {
  // The message is copied into a stack buffer so that the std::string is destroyed before
  // duk_error longjmps out of this frame. A message longer than 511 characters is cut to fit.
  char message[512] = {};
  duk_ret_t result;
  {
    std::string error;
    // Any C++ locals inside fn have already been destroyed when fn returns, so only plain data is
    // live when the error is raised below.
    result = fn(ctx, &error);
    if (!error.empty())
      snprintf(message, sizeof(message), "%s", error.c_str());
  }
  // An empty error means success, and fn's own return count is passed on unchanged.
  if (message[0])
    return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
  return result;
}

V8ContextImpl* Context(duk_context* ctx) {
  // Returns null when the thread has no context, when the context is no longer valid, or when it
  // has no document. Callers treat null as "no page".
  V8ContextImpl* c = ContextOfThread(ctx);
  return c && c->IsValid() && c->dom ? c : nullptr;
}

Node* NodeAt(duk_context* ctx, duk_idx_t index) {
  // Non-objects yield null. An object without the hidden pointer also yields null, because
  // duk_get_pointer returns NULL for a non-pointer value. This is how foreign objects are
  // rejected.
  if (!duk_is_object(ctx, index))
    return nullptr;
  duk_get_prop_string(ctx, index, kNodeKey);
  auto* node = static_cast<Node*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return node;
}

void Pin(duk_context* ctx, Node* node) {
  // Pinning is idempotent: a node that is already pinned, or one with no wrapper yet, is left
  // alone. MakeWrapper pins on creation when needed, so connected nodes do not miss their pin.
  if (node->pin || !node->wrapper)
    return;
  duk_push_heapptr(ctx, node->wrapper);
  // The stash handle keeps the wrapper reachable while the node is in the tree. Properties that
  // script set on it therefore survive garbage collection, because node->wrapper alone is a raw
  // heap pointer with no reference behind it.
  node->pin = StashPut(ctx, -1);
  duk_pop(ctx);
}

void Unpin(Node* node) {
  if (!node->pin)
    return;
  int pin = node->pin;
  // The field is zeroed before StashDrop, so the node never holds a handle that has already been
  // dropped.
  node->pin = 0;
  StashDrop(pin);
}

duk_ret_t WrapperFinalizer(duk_context* ctx) {
  // Index 0 is the object being finalized. A wrapper whose pointer was already cleared does
  // nothing, so running this twice is harmless.
  Node* node = NodeAt(ctx, 0);
  if (node) {
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kNodeKey);
    // The node forgets its wrapper only if it still points at this object. A later PushNode then
    // builds a fresh wrapper instead of pushing a dead heap pointer.
    if (node->wrapper == duk_get_heapptr(ctx, 0))
      node->wrapper = nullptr;
    // Balances the AddRef in MakeWrapper.
    node->Release();
  }
  return 0;
}

void MakeWrapper(duk_context* ctx, duk_idx_t object, Node* node) {
  // The index is made absolute first, because the pushes below would shift a negative index.
  object = duk_normalize_index(ctx, object);
  duk_push_global_object(ctx);
  duk_get_prop_string(ctx, -1, kProtoKey);
  // Taking the shared prototype gives the wrapper every property, method and the finalizer
  // installed in InstallDomBindings.
  duk_set_prototype(ctx, object);
  duk_pop(ctx);
  duk_push_pointer(ctx, node);
  duk_put_prop_string(ctx, object, kNodeKey);
  node->AddRef();  // released by the finalizer, which the prototype gives every wrapper
  node->wrapper = duk_get_heapptr(ctx, object);
  // A node that is created detached is not pinned here. Its wrapper lives only as long as script
  // references it, until onConnect pins it on insertion.
  if (node->document() && node->document()->IsConnected(node))
    Pin(ctx, node);
}

// The node's one script object (null for none).
void PushNode(duk_context* ctx, Node* node) {
  if (!node) {
    duk_push_null(ctx);
  } else if (node->wrapper) {
    duk_push_heapptr(ctx, node->wrapper);
  } else {
    duk_push_object(ctx);
    MakeWrapper(ctx, -1, node);
  }
}

void PushNodeArray(duk_context* ctx, const std::vector<Node*>& nodes) {
  // The array is a snapshot. Later tree changes do not update it, unlike a live NodeList.
  duk_push_array(ctx);
  duk_uarridx_t i = 0;
  for (Node* node : nodes) {
    PushNode(ctx, node);
    duk_put_prop_index(ctx, -2, i++);
  }
}

// |this| as a node of the running page's document.
Node* Self(duk_context* ctx, V8ContextImpl** context, std::string* error) {
  // A getter or method called with a foreign |this| (a plain object, or a node of another
  // document) fails here with an "Illegal invocation" error, which Throwing raises.
  duk_push_this(ctx);
  Node* node = NodeAt(ctx, -1);
  duk_pop(ctx);
  V8ContextImpl* c = Context(ctx);
  if (!node || !c || node->document() != c->dom.get()) {
    *error = "Illegal invocation: not a node of this page";
    return nullptr;
  }
  // |context| may be null when the caller only needs the node, as in HasChildNodesNative.
  if (context)
    *context = c;
  return node;
}

Node* ArgNode(duk_context* ctx, duk_idx_t index, V8ContextImpl* c, std::string* error) {
  Node* node = NodeAt(ctx, index);
  if (!node || node->document() != c->dom.get()) {
    *error = "parameter " + std::to_string(index + 1) + " is not a node of this page";
    return nullptr;
  }
  return node;
}

// ---------------------------------------------------------------------------------------------
// Properties

enum Property {
  // Each value is used as the magic of a getter/setter pair. Values from P_ID onward index
  // kReflected by their offset from P_ID, so the two lists must stay in the same order.
  P_NODE_TYPE, P_NODE_NAME, P_TAG_NAME, P_PARENT_NODE, P_PARENT_ELEMENT, P_CHILD_NODES,
  P_CHILDREN, P_FIRST_CHILD, P_LAST_CHILD, P_FIRST_ELEMENT, P_LAST_ELEMENT, P_NEXT_SIBLING,
  P_PREVIOUS_SIBLING, P_NEXT_ELEMENT, P_PREVIOUS_ELEMENT, P_TEXT_CONTENT, P_INNER_HTML,
  P_OUTER_HTML, P_VALUE, P_DATA, P_CHILD_COUNT, P_OWNER_DOCUMENT,
  // Reflected attributes from here on.
  P_ID, P_CLASS_NAME, P_HREF, P_SRC, P_TITLE, P_NAME, P_TYPE, P_PLACEHOLDER, P_ALT,
};
// Example: P_CLASS_NAME - P_ID = 1, which picks "class", so className reads and writes the class
// attribute.
const char* const kReflected[] = {"id", "class", "href", "src", "title", "name", "type",
                                  "placeholder", "alt"};

Node* Sibling(Node* node, int step, bool elementsOnly) {
  // Walks the parent's child list from the node's position in steps of |step| (+1 or -1). With
  // children [text, div, text, span], node div, step +1 and elementsOnly set, it skips the text
  // and returns span.
  Node* parent = node->parent();
  if (!parent)
    return nullptr;
  const auto& kids = parent->children();
  size_t i = 0;
  while (i < kids.size() && kids[i] != node)
    ++i;
  for (long j = static_cast<long>(i) + step; j >= 0 && j < static_cast<long>(kids.size());
       j += step) {
    if (!elementsOnly || kids[j]->IsElement())
      return kids[j];
  }
  return nullptr;
}

Node* EdgeChild(Node* node, bool first, bool elementsOnly) {
  const auto& kids = node->children();
  for (size_t n = 0; n < kids.size(); ++n) {
    // n counts from the chosen end. With 3 children and first false, it visits indices 2, 1, 0 and
    // returns the first one that qualifies.
    Node* child = kids[first ? n : kids.size() - 1 - n];
    if (!elementsOnly || child->IsElement())
      return child;
  }
  return nullptr;
}

duk_ret_t GetProperty(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  if (!node)
    return 0;
  dom::Document* doc = c->dom.get();
  // The magic was set by DefineProperty from kProperties, so one native serves every node
  // property.
  int property = duk_get_current_magic(ctx);
  switch (property) {
    case P_NODE_TYPE:
      duk_push_int(ctx, static_cast<int>(node->type()));
      return 1;
    case P_NODE_NAME:
    case P_TAG_NAME: {
      // tagName is undefined for non-element nodes, while nodeName still reports their tag.
      if (property == P_TAG_NAME && !node->IsElement()) {
        duk_push_undefined(ctx);
        return 1;
      }
      std::string name = node->tag();
      // Only element names are upper-cased, so "div" reads as "DIV". Other node kinds keep their
      // stored tag as it is.
      if (node->IsElement()) {
        for (char& ch : name)
          ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      }
      PushString(ctx, name);
      return 1;
    }
    case P_PARENT_NODE:
      PushNode(ctx, node->parent());
      return 1;
    case P_PARENT_ELEMENT:
      // A parent that is not an element, such as the document node, gives null.
      PushNode(ctx, node->parent() && node->parent()->IsElement() ? node->parent() : nullptr);
      return 1;
    case P_CHILD_NODES:
      PushNodeArray(ctx, node->children());
      return 1;
    case P_CHILDREN: {
      std::vector<Node*> elements;
      for (Node* child : node->children()) {
        if (child->IsElement())
          elements.push_back(child);
      }
      PushNodeArray(ctx, elements);
      return 1;
    }
    case P_FIRST_CHILD:
    case P_LAST_CHILD:
      PushNode(ctx, EdgeChild(node, property == P_FIRST_CHILD, false));
      return 1;
    case P_FIRST_ELEMENT:
    case P_LAST_ELEMENT:
      PushNode(ctx, EdgeChild(node, property == P_FIRST_ELEMENT, true));
      return 1;
    case P_NEXT_SIBLING:
    case P_PREVIOUS_SIBLING:
      PushNode(ctx, Sibling(node, property == P_NEXT_SIBLING ? 1 : -1, false));
      return 1;
    case P_NEXT_ELEMENT:
    case P_PREVIOUS_ELEMENT:
      PushNode(ctx, Sibling(node, property == P_NEXT_ELEMENT ? 1 : -1, true));
      return 1;
    case P_TEXT_CONTENT:
      // The document node reports null rather than the text of the whole tree.
      if (node->type() == dom::NodeType::kDocument)
        duk_push_null(ctx);
      else
        PushString(ctx, dom::Document::TextContent(node));
      return 1;
    case P_INNER_HTML:
      PushString(ctx, doc->InnerHtml(node));
      return 1;
    case P_OUTER_HTML:
      PushString(ctx, doc->OuterHtml(node));
      return 1;
    case P_VALUE:
      PushString(ctx, node->Value());
      return 1;
    case P_DATA:
      // data/nodeValue is null for elements and the document. Only other nodes expose their
      // character data.
      if (node->IsElement() || node->type() == dom::NodeType::kDocument)
        duk_push_null(ctx);
      else
        PushString(ctx, node->data);
      return 1;
    case P_CHILD_COUNT: {
      int n = 0;
      for (Node* child : node->children())
        n += child->IsElement() ? 1 : 0;
      duk_push_int(ctx, n);
      return 1;
    }
    case P_OWNER_DOCUMENT:
      // The document node has no owner document. Every other node reports the document's root,
      // which is the object installed as `document`.
      PushNode(ctx, node->type() == dom::NodeType::kDocument ? nullptr : doc->root());
      return 1;
    default: {
      // A missing attribute reads as "" rather than null, the same as a reflected property.
      const std::string* value = node->GetAttribute(kReflected[property - P_ID]);
      PushString(ctx, value ? *value : std::string());
      return 1;
    }
  }
}

duk_ret_t SetProperty(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  if (!node)
    return 0;
  dom::Document* doc = c->dom.get();
  // Assigning null or undefined writes an empty string rather than the text "null".
  std::string value = duk_is_null_or_undefined(ctx, 0) ? std::string() : Arg(ctx, 0);
  int property = duk_get_current_magic(ctx);
  switch (property) {
    case P_TEXT_CONTENT:
      doc->SetTextContent(node, value);
      break;
    case P_INNER_HTML:
      // When the parse fails without an error message, the markup was cut at the document limits:
      // the page gets a console warning and the setter still succeeds. A failure that does set
      // |error| is thrown by Throwing instead.
      if (!doc->SetInnerHtml(node, value, error) && error->empty())
        c->Console(LOGSEVERITY_WARNING, "innerHTML: the markup was cut at the document's limits",
                   c->url, 0);
      break;
    case P_VALUE:
      doc->SetValue(node, value);
      break;
    case P_DATA:
      // Writes to data on elements or the document are silently ignored, matching the getter's
      // null.
      if (!node->IsElement() && node->type() != dom::NodeType::kDocument)
        doc->SetText(node, value);
      break;
    default:
      // Reflected properties set nothing on non-element nodes. Read-only magics never reach this
      // setter because they are defined without one.
      if (property >= P_ID && node->IsElement())
        doc->SetAttribute(node, kReflected[property - P_ID], value);
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Methods

duk_ret_t InsertBeforeNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* parent = Self(ctx, &c, error);
  // Each step runs only if the previous one succeeded, so |error| holds the first failure.
  Node* child = parent ? ArgNode(ctx, 0, c, error) : nullptr;
  if (!child)
    return 0;
  Node* before = nullptr;
  // appendChild (magic 0) takes no reference; insertBefore with null appends too.
  if (duk_get_current_magic(ctx) == 1 && !duk_is_null_or_undefined(ctx, 1)) {
    before = ArgNode(ctx, 1, c, error);
    if (!before)
      return 0;
  }
  if (!c->dom->InsertBefore(parent, child, before, error))
    return 0;
  // Returns the inserted node, which is argument 0.
  duk_dup(ctx, 0);
  return 1;
}

duk_ret_t RemoveChildNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* parent = Self(ctx, &c, error);
  Node* child = parent ? ArgNode(ctx, 0, c, error) : nullptr;
  // A failed removal leaves its reason in |error| for Throwing to raise.
  if (!child || !c->dom->RemoveChild(parent, child, error))
    return 0;
  duk_dup(ctx, 0);
  return 1;
}

duk_ret_t ReplaceChildNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* parent = Self(ctx, &c, error);
  // The argument order is (new, old). The old node is checked only after the new one passes.
  Node* fresh = parent ? ArgNode(ctx, 0, c, error) : nullptr;
  Node* old = fresh ? ArgNode(ctx, 1, c, error) : nullptr;
  if (!old)
    return 0;
  if (old->parent() != parent) {
    *error = "the node to be replaced is not a child of this node";
    return 0;
  }
  // The new node is inserted in front of the old one, and then the old one is removed. When both
  // are the same node, nothing changes and the node is still returned.
  if (fresh != old && (!c->dom->InsertBefore(parent, fresh, old, error) ||
                       !c->dom->RemoveChild(parent, old, error)))
    return 0;
  // Returns the replaced node, which is argument 1.
  duk_dup(ctx, 1);
  return 1;
}

duk_ret_t RemoveSelf(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  // A detached node is left as it is. remove() never throws for having no parent.
  if (node && node->parent())
    c->dom->RemoveChild(node->parent(), node, error);
  return 0;
}

duk_ret_t AttributeNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  if (!node)
    return 0;
  // Names are lower-cased first, so getAttribute("ID") and getAttribute("id") match.
  std::string name = AsciiLower(Arg(ctx, 0));
  switch (duk_get_current_magic(ctx)) {
    case 0: {  // getAttribute
      const std::string* value = node->IsElement() ? node->GetAttribute(name) : nullptr;
      if (value)
        PushString(ctx, *value);
      else
        duk_push_null(ctx);
      return 1;
    }
    case 1:  // setAttribute
      // The name is rejected if it is empty or holds whitespace, quotes, angle brackets, '/' or
      // '='. This check runs before the element test, so a bad name throws even on a text node.
      if (name.empty() || name.find_first_of(" \t\r\n\f\"'<>/=") != std::string::npos) {
        *error = "'" + name + "' is not a valid attribute name";
        return 0;
      }
      if (node->IsElement())
        c->dom->SetAttribute(node, name, Arg(ctx, 1));
      return 0;
    case 2:  // removeAttribute
      if (node->IsElement())
        c->dom->RemoveAttribute(node, name);
      return 0;
    default:  // hasAttribute
      // Non-element nodes never report an attribute.
      duk_push_boolean(ctx, node->IsElement() && node->GetAttribute(name) != nullptr);
      return 1;
  }
}

duk_ret_t QueryNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  if (!node)
    return 0;
  int magic = duk_get_current_magic(ctx);
  std::string text = Arg(ctx, 0);
  // getElementsByTagName lower-cases the tag unless it is "*". getElementsByClassName prefixes a
  // dot so the word loop below can start after it.
  if (magic == 2)  // getElementsByTagName
    text = text == "*" ? "*" : AsciiLower(text);
  else if (magic == 3)  // getElementsByClassName: every class named
    text = "." + text;
  dom::Selector selector;
  if (magic == 3) {
    std::string joined;
    size_t pos = 1;
    // Splits on whitespace and rebuilds a compound class selector. For example, "foo  bar" becomes
    // ".foo  bar" above and then ".foo.bar". Runs of whitespace give empty words, which are
    // skipped.
    while (pos < text.size()) {
      size_t end = text.find_first_of(" \t\r\n\f", pos);
      if (end == std::string::npos)
        end = text.size();
      if (end > pos)
        joined += "." + text.substr(pos, end - pos);
      pos = end + 1;
    }
    // A class list that is empty or only whitespace matches nothing, so an empty array is returned
    // without parsing.
    if (joined.empty()) {
      duk_push_array(ctx);
      return 1;
    }
    text = joined;
  }
  if (!selector.Parse(text, error)) {
    *error = "SyntaxError: " + *error;
    return 0;
  }
  // The second argument is true only for querySelector, which keeps just the first result.
  std::vector<Node*> found = selector.Select(node, magic == 0);
  if (magic == 0)
    PushNode(ctx, found.empty() ? nullptr : found[0]);
  else
    PushNodeArray(ctx, found);
  return 1;
}

duk_ret_t ContainsNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  Node* other = node ? NodeAt(ctx, 0) : nullptr;
  // Walks up from the argument. A node therefore contains itself, and a non-node argument gives
  // false without throwing.
  while (other && other != node)
    other = other->parent();
  duk_push_boolean(ctx, node && other == node);
  return 1;
}

duk_ret_t HasChildNodesNative(duk_context* ctx, std::string* error) {
  Node* node = Self(ctx, nullptr, error);
  duk_push_boolean(ctx, node && !node->children().empty());
  return 1;
}

// Listeners are kept by the node (as heap stash references), so they outlive its wrapper.
duk_ret_t ListenerNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  if (!node || !duk_is_function(ctx, 1))
    return 0;
  std::string type = Arg(ctx, 0);
  bool capture = false;
  // The third argument is either an options object, which is read for its capture field, or a
  // value taken as a boolean. undefined gives false.
  if (duk_is_object(ctx, 2)) {
    duk_get_prop_string(ctx, 2, "capture");
    capture = duk_to_boolean(ctx, -1) != 0;
    duk_pop(ctx);
  } else {
    capture = duk_to_boolean(ctx, 2) != 0;
  }
  auto& listeners = node->listeners;
  for (auto it = listeners.begin(); it != listeners.end(); ++it) {
    if (it->type != type || it->capture != capture)
      continue;
    StashPush(ctx, it->handle);
    bool same = duk_strict_equals(ctx, -1, 1) != 0;
    duk_pop(ctx);
    if (!same)
      continue;
    // The entry is erased and the function returns at once, so the invalidated iterator is never
    // advanced.
    if (duk_get_current_magic(ctx) == 1) {  // removeEventListener
      int handle = it->handle;
      listeners.erase(it);
      StashDrop(handle);
    }
    return 0;  // a listener is added once
  }
  // Only add reaches this point with a new entry. Removing a listener that is not registered does
  // nothing.
  if (duk_get_current_magic(ctx) == 0) {
    dom::Listener listener;
    listener.type = type;
    listener.capture = capture;
    // The stash handle holds the function alive and is released by removeEventListener, Drop or
    // ReleaseDomBindings.
    listener.handle = StashPut(ctx, 1);
    listeners.push_back(listener);
  }
  return 0;
}

duk_ret_t ClickNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  // The click is dispatched by node id through the document's own dispatch, which runs listeners
  // through ScriptEventHost.
  if (node)
    c->dom->DispatchClick(node->id());
  return 0;
}

duk_ret_t FocusNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = nullptr;
  Node* node = Self(ctx, &c, error);
  if (!node)
    return 0;
  // blur (magic 1) clears focus only when this node holds it. Blurring any other node does
  // nothing.
  if (duk_get_current_magic(ctx) == 0)
    c->dom->Focus(node);
  else if (c->dom->focused() == node)
    c->dom->Focus(nullptr);
  return 0;
}

// document.*

duk_ret_t DocumentNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = Context(ctx);
  if (!c) {
    *error = "the page has no document";
    return 0;
  }
  dom::Document* doc = c->dom.get();
  switch (duk_get_current_magic(ctx)) {
    case 0:
      PushNode(ctx, doc->ElementById(Arg(ctx, 0)));
      return 1;
    case 1: {
      std::string tag = Arg(ctx, 0);
      // Tag names containing whitespace, angle brackets, '/', quotes or '=' are rejected before
      // any node is created.
      if (tag.empty() || tag.find_first_of(" \t\r\n\f<>/\"'=") != std::string::npos) {
        *error = "'" + tag + "' is not a valid tag name";
        return 0;
      }
      dom::NodeRef node = doc->CreateElement(tag);
      // A null NodeRef means the document refused to create the node at its node limit.
      if (!node) {
        *error = "the document holds too many nodes";
        return 0;
      }
      // PushNode gives the new detached node a wrapper. The wrapper's AddRef in MakeWrapper holds
      // the node, and the node stays unpinned until it is inserted.
      PushNode(ctx, node.get());
      return 1;
    }
    case 2:
    case 3: {
      std::string data = Arg(ctx, 0);
      dom::NodeRef node =
          duk_get_current_magic(ctx) == 2 ? doc->CreateText(data) : doc->CreateComment(data);
      if (!node) {
        *error = "the document holds too many nodes";
        return 0;
      }
      PushNode(ctx, node.get());
      return 1;
    }
    case 4:
      PushNode(ctx, doc->body());
      return 1;
    case 5:
      PushNode(ctx, doc->head());
      return 1;
    case 6:
      PushNode(ctx, doc->documentElement());
      return 1;
    default:
      // activeElement falls back to body when nothing has focus.
      PushNode(ctx, doc->focused() ? doc->focused() : doc->body());
      return 1;
  }
}

// Helpers of the script side of style, classList and XMLHttpRequest (the prelude below).

duk_ret_t StyleNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = Context(ctx);
  // Arguments are (element, property[, value]). The node passed in by the prelude stands in for
  // |this|, so it is checked with ArgNode.
  Node* node = c ? ArgNode(ctx, 0, c, error) : nullptr;
  if (!node || !node->IsElement())
    return 0;
  const std::string* style = node->GetAttribute("style");
  std::string current = style ? *style : std::string();
  // Magic 0 reads one property from the inline style attribute. Magic 1 rewrites that property.
  if (duk_get_current_magic(ctx) == 0) {
    PushString(ctx, dom::StyleProperty(current, Arg(ctx, 1)));
    return 1;
  }
  std::string updated = dom::WithStyleProperty(current, Arg(ctx, 1), Arg(ctx, 2));
  // When the last property is removed, the style attribute goes away entirely. An unchanged string
  // writes nothing.
  if (updated.empty())
    c->dom->RemoveAttribute(node, "style");
  else if (updated != current)
    c->dom->SetAttribute(node, "style", updated);
  return 0;
}

duk_ret_t ClassNative(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = Context(ctx);
  Node* node = c ? ArgNode(ctx, 0, c, error) : nullptr;
  if (!node || !node->IsElement())
    return 0;
  // op values come from the prelude: 0 add, 1 remove, 2 toggle, 3 contains. A fourth argument is
  // the toggle's force.
  int op = duk_to_int(ctx, 1);
  std::string name = Arg(ctx, 2);
  if (name.empty() || name.find_first_of(" \t\r\n\f") != std::string::npos) {
    *error = "'" + name + "' is not a valid class name";
    return 0;
  }
  bool has = node->HasClass(name);
  if (op == 3) {
    duk_push_boolean(ctx, has);
    return 1;
  }
  // want is the desired final state. Add gives true. Remove gives false. Toggle gives !has, or
  // force when force is given. The attribute is rewritten only when want differs from has.
  bool want = op == 0 || (op == 2 && (duk_is_undefined(ctx, 3) ? !has : duk_to_boolean(ctx, 3)));
  if (want != has) {
    const std::string* classes = node->GetAttribute("class");
    std::string text = classes ? *classes : std::string();
    std::string out;
    size_t pos = 0;
    // Rebuilds the class list without |name|, joining the remaining words with single spaces. For
    // example, removing "a" from "a  b a" gives "b", and adding "c" to it would give "b c".
    while (pos < text.size()) {
      size_t end = text.find_first_of(" \t\r\n\f", pos);
      if (end == std::string::npos)
        end = text.size();
      std::string token = text.substr(pos, end - pos);
      if (!token.empty() && token != name)
        out += (out.empty() ? "" : " ") + token;
      pos = end + 1;
    }
    if (want)
      out += (out.empty() ? "" : " ") + name;
    c->dom->SetAttribute(node, "class", out);
  }
  // The final state is returned, which is the result script sees from classList.toggle.
  duk_push_boolean(ctx, want);
  return 1;
}

// The parts of the DOM written in script: style and classList objects, the event methods and
// XMLHttpRequest. Called with (helpers, node prototype, event prototype, global).
const char kPrelude[] = R"JS((function (N, proto, eventProto, global) {
  Object.defineProperty(proto, 'style', { configurable: true, get: function () {
    var el = this;
    return new Proxy({}, {
      get: function (t, k) {
        if (typeof k !== 'string') return undefined;
        if (k === 'cssText') { var s = el.getAttribute('style'); return s === null ? '' : s; }
        if (k === 'setProperty') return function (n, v) { N.styleSet(el, String(n), v == null ? '' : String(v)); };
        if (k === 'removeProperty') return function (n) { N.styleSet(el, String(n), ''); };
        if (k === 'getPropertyValue') return function (n) { return N.styleGet(el, String(n)); };
        return N.styleGet(el, k);
      },
      set: function (t, k, v) {
        if (typeof k !== 'string') return true;
        if (k === 'cssText') el.setAttribute('style', String(v));
        else N.styleSet(el, k, v == null ? '' : String(v));
        return true;
      }
    });
  }});
  Object.defineProperty(proto, 'classList', { configurable: true, get: function () {
    var el = this;
    return {
      add: function () { for (var i = 0; i < arguments.length; i++) N.classOp(el, 0, String(arguments[i])); },
      remove: function () { for (var i = 0; i < arguments.length; i++) N.classOp(el, 1, String(arguments[i])); },
      toggle: function (c, force) { return N.classOp(el, 2, String(c), force); },
      contains: function (c) { return N.classOp(el, 3, String(c)); },
      toString: function () { return el.className; }
    };
  }});
  eventProto.preventDefault = function () { this.defaultPrevented = true; };
  eventProto.stopPropagation = function () { this.cancelBubble = true; };
  eventProto.stopImmediatePropagation = eventProto.stopPropagation;
  function XMLHttpRequest() {
    this.readyState = 0; this.status = 0; this.responseText = ''; this.response = '';
    this.onload = null; this.onerror = null; this.onreadystatechange = null; this.onloadend = null;
  }
  XMLHttpRequest.prototype.open = function (method, url) {
    this._method = String(method).toUpperCase(); this._url = String(url); this.readyState = 1;
  };
  XMLHttpRequest.prototype.setRequestHeader = function () {};
  XMLHttpRequest.prototype.send = function () {
    if (this.readyState !== 1) throw new Error('XMLHttpRequest: send() before open()');
    this.readyState = 2;
    N.xhrSend(this, this._method, this._url);
  };
  XMLHttpRequest.prototype.abort = function () { this._aborted = true; };
  XMLHttpRequest.prototype.getResponseHeader = function (name) {
    return String(name).toLowerCase() === 'content-type' && this._type ? this._type : null;
  };
  XMLHttpRequest.UNSENT = 0; XMLHttpRequest.OPENED = 1; XMLHttpRequest.DONE = 4;
  global.XMLHttpRequest = XMLHttpRequest;
}))JS";

// ---------------------------------------------------------------------------------------------
// Events: the page's listeners, run by the DOM's dispatch.

class ScriptEventHost : public dom::EventHost {
 public:
  // The context is not reference-counted here. InstallDomBindings stores this host on the same
  // context, and ReleaseDomBindings detaches it from the document.
  explicit ScriptEventHost(V8ContextImpl* context) : m_context(context) {}

  void BeginEvent(dom::Event& event) override {
    // Builds one script event object per dispatch, shared by every listener of that event, so a
    // flag set by one listener is seen by the rest.
    duk_context* ctx = m_context->thread();
    duk_push_object(ctx);
    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, kEventProtoKey);
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    PushString(ctx, event.type);
    duk_put_prop_string(ctx, -2, "type");
    PushString(ctx, event.key);
    duk_put_prop_string(ctx, -2, "key");
    PushNode(ctx, event.target);
    duk_put_prop_string(ctx, -2, "target");
    duk_push_boolean(ctx, event.bubbles);
    duk_put_prop_string(ctx, -2, "bubbles");
    duk_push_boolean(ctx, false);
    duk_put_prop_string(ctx, -2, "defaultPrevented");
    duk_push_boolean(ctx, false);
    duk_put_prop_string(ctx, -2, "cancelBubble");
    // timeStamp is milliseconds since system start, from GetTickCount64.
    duk_push_number(ctx, static_cast<double>(GetTickCount64()));
    duk_put_prop_string(ctx, -2, "timeStamp");
    // The object is kept in the stash for the whole dispatch. Call pushes it again for each
    // listener, and EndEvent drops it.
    event.scriptObject = StashPut(ctx, -1);
    duk_pop(ctx);
  }

  void EndEvent(dom::Event& event) override {
    if (event.scriptObject)
      StashDrop(event.scriptObject);
    // Zeroing the handle lets Call detect an event that has already ended.
    event.scriptObject = 0;
  }

  void Invoke(int handle, dom::Event& event) override {
    duk_context* ctx = m_context->thread();
    StashPush(ctx, handle);
    Call(ctx, event, false);
  }

  // An "on<type>" property set by script, else the attribute's code.
  void InvokeInlineHandler(Node* node, dom::Event& event) override {
    // Inline handlers exist only on elements and the document node.
    if (!node->IsElement() && node->type() != dom::NodeType::kDocument)
      return;
    duk_context* ctx = m_context->thread();
    std::string name = "on" + event.type;
    // A function assigned to the on<type> property takes priority over the attribute. A
    // non-function value there falls through to the attribute.
    if (node->wrapper) {
      duk_push_heapptr(ctx, node->wrapper);
      duk_get_prop_string(ctx, -1, name.c_str());
      duk_remove(ctx, -2);
      if (duk_is_function(ctx, -1)) {
        Call(ctx, event, true);
        return;
      }
      duk_pop(ctx);
    }
    const std::string* code = node->GetAttribute(name);
    if (!code)
      return;
    // The attribute code becomes the body of a function whose parameter is `event`. Evaluating
    // this source with pcall yields that function on the stack.
    std::string source = "(function (event) {\n" + *code + "\n})";
    duk_push_string(ctx, m_context->url.c_str());
    if (duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, source.data(), source.size()) != 0 ||
        duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
      m_context->ReportException(ctx);
      duk_pop(ctx);
      return;
    }
    Call(ctx, event, true);
  }

  void Drop(int handle) override { StashDrop(handle); }

 private:
  // Calls the function on top of the stack as a listener (popping it); an inline handler's
  // false return prevents the default.
  void Call(duk_context* ctx, dom::Event& event, bool inlineHandler) {
    // When the context is no longer valid, the listener is popped without being run.
    if (!m_context->IsValid()) {
      duk_pop(ctx);
      return;
    }
    // Stack after this: [fn event]. currentTarget is updated on the shared object before every
    // call.
    StashPush(ctx, event.scriptObject);
    duk_idx_t object = duk_get_top_index(ctx);
    PushNode(ctx, event.currentTarget);
    duk_put_prop_string(ctx, object, "currentTarget");
    // [fn event] -> fn.call(currentTarget, event)
    PushNode(ctx, event.currentTarget);
    duk_dup(ctx, object);
    // The stack becomes [fn this event], which is the layout duk_pcall_method expects.
    duk_remove(ctx, object);
    if (duk_pcall_method(ctx, 1) != DUK_EXEC_SUCCESS) {
      m_context->ReportException(ctx);
    } else if (inlineHandler && duk_is_boolean(ctx, -1) && !duk_get_boolean(ctx, -1)) {
      event.defaultPrevented = true;
    }
    duk_pop(ctx);
    // EndEvent clears the handle, and in that case there is no event object left to read back.
    if (!event.scriptObject)
      return;
    StashPush(ctx, event.scriptObject);
    // preventDefault and stopPropagation in the prelude only set these flags on the shared object.
    // They take effect here, once the listener returns.
    duk_get_prop_string(ctx, -1, "defaultPrevented");
    if (duk_to_boolean(ctx, -1))
      event.defaultPrevented = true;
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, "cancelBubble");
    if (duk_to_boolean(ctx, -1))
      event.propagationStopped = true;
    duk_pop(ctx);
    if (event.defaultPrevented) {  // what the next listener sees
      duk_push_true(ctx);
      duk_put_prop_string(ctx, -2, "defaultPrevented");
    }
    duk_pop(ctx);
  }

  V8ContextImpl* m_context;
};

// One repaint a frame: the first change after a quiet spell paints on the loop's next turn
// (after the running script), later ones wait for the frame's end, and all changes until then
// share that repaint.
void ScheduleRepaint(V8ContextImpl* c) {
  // domDirty is set on every change. The pending task repaints only if it is still set when the
  // task runs.
  c->domDirty = true;
  if (c->repaintPending)
    return;
  c->repaintPending = true;
  ULONGLONG now = GetTickCount64();
  ULONGLONG next = c->lastRepaintTick + kRepaintDelayMs;
  // Example: last repaint at tick 1000 and a change at 1005 give next = 1016 and a delay of 11 ms.
  // A change at 1030 gives a delay of 0.
  int64 delay = next > now ? static_cast<int64>(next - now) : 0;
  // The task holds its own reference, so the context outlives the delay. The task checks IsValid
  // before painting.
  CefRefPtr<V8ContextImpl> context(c);
  CefPostDelayedTask(TID_RENDERER, FunctionTask([context] {
                       // The flag is cleared before painting, so a change made during the repaint
                       // schedules a new one.
                       context->repaintPending = false;
                       if (context->IsValid() && context->domDirty) {
                         context->lastRepaintTick = GetTickCount64();
                         RepaintFromDom(context.get());
                       }
                     }),
                     delay);
}

void DefineNative(duk_context* ctx,
                  duk_idx_t object,
                  const char* name,
                  duk_c_function fn,
                  duk_idx_t nargs,
                  int magic) {
  object = duk_normalize_index(ctx, object);
  // nargs is the fixed argument count that Duktape gives the native. Missing arguments arrive as
  // undefined, and extra ones are dropped.
  duk_push_c_function(ctx, fn, nargs);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, object, name);
}

void DefineProperty(duk_context* ctx, duk_idx_t object, const char* name, int magic, bool settable) {
  object = duk_normalize_index(ctx, object);
  duk_push_string(ctx, name);
  duk_push_c_function(ctx, Throwing<GetProperty>, 0);
  duk_set_magic(ctx, -1, magic);
  // Properties are configurable so that script, including the prelude, can redefine them. Without
  // a setter, assigning to a read-only property does nothing.
  duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE;
  if (settable) {
    duk_push_c_function(ctx, Throwing<SetProperty>, 1);
    duk_set_magic(ctx, -1, magic);
    flags |= DUK_DEFPROP_HAVE_SETTER;
  }
  duk_def_prop(ctx, object, flags);
}

void DefineDocumentProperty(duk_context* ctx, duk_idx_t object, const char* name, int magic) {
  object = duk_normalize_index(ctx, object);
  duk_push_string(ctx, name);
  duk_push_c_function(ctx, Throwing<DocumentNative>, 0);
  duk_set_magic(ctx, -1, magic);
  duk_def_prop(ctx, object, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE);
}

}  // namespace

void InstallDomBindings(V8ContextImpl* c, duk_idx_t document, const std::string& markup) {
  duk_context* ctx = c->thread();
  document = duk_normalize_index(ctx, document);
  // Any previous document is replaced. The host is created before parsing so the document can
  // dispatch through it.
  c->dom.reset(new dom::Document());
  c->domHost.reset(new ScriptEventHost(c));
  dom::Document* doc = c->dom.get();
  doc->SetEventHost(c->domHost.get());
  // onLimit is hooked before Parse so that limits hit by the initial markup reach the console.
  doc->onLimit = [c](const std::string& text) { c->Console(LOGSEVERITY_WARNING, text, c->url, 0); };
  doc->Parse(markup);
  // onChange is hooked only after Parse, so building the initial tree schedules no repaint.
  doc->onChange = [c] { ScheduleRepaint(c); };
  doc->onConnect = [c](Node* node, bool connected) {
    if (connected)
      Pin(c->thread(), node);
    else
      Unpin(node);
  };

  duk_push_global_object(ctx);
  duk_idx_t global = duk_get_top_index(ctx);
  // The prototype stays on the stack while it is filled in, and is stored on the global object at
  // the end.
  duk_push_object(ctx);  // the prototype of every node's wrapper
  duk_idx_t proto = duk_get_top_index(ctx);
  duk_push_c_function(ctx, WrapperFinalizer, 1);
  // Finalizers are inherited through the prototype, so every wrapper gets WrapperFinalizer without
  // a per-object setup.
  duk_set_finalizer(ctx, proto);
  static const struct {
    const char* name;
    int magic;
    bool settable;
  } kProperties[] = {
      {"nodeType", P_NODE_TYPE, false},
      {"nodeName", P_NODE_NAME, false},
      {"tagName", P_TAG_NAME, false},
      {"parentNode", P_PARENT_NODE, false},
      {"parentElement", P_PARENT_ELEMENT, false},
      {"childNodes", P_CHILD_NODES, false},
      {"children", P_CHILDREN, false},
      {"firstChild", P_FIRST_CHILD, false},
      {"lastChild", P_LAST_CHILD, false},
      {"firstElementChild", P_FIRST_ELEMENT, false},
      {"lastElementChild", P_LAST_ELEMENT, false},
      {"nextSibling", P_NEXT_SIBLING, false},
      {"previousSibling", P_PREVIOUS_SIBLING, false},
      {"nextElementSibling", P_NEXT_ELEMENT, false},
      {"previousElementSibling", P_PREVIOUS_ELEMENT, false},
      {"textContent", P_TEXT_CONTENT, true},
      {"innerHTML", P_INNER_HTML, true},
      {"outerHTML", P_OUTER_HTML, false},
      {"value", P_VALUE, true},
      {"data", P_DATA, true},
      {"nodeValue", P_DATA, true},
      {"childElementCount", P_CHILD_COUNT, false},
      {"ownerDocument", P_OWNER_DOCUMENT, false},
      {"id", P_ID, true},
      {"className", P_CLASS_NAME, true},
      {"href", P_HREF, true},
      {"src", P_SRC, true},
      {"title", P_TITLE, true},
      {"name", P_NAME, true},
      {"type", P_TYPE, true},
      {"placeholder", P_PLACEHOLDER, true},
      {"alt", P_ALT, true},
  };
  // nodeValue shares P_DATA with data, so both names read and write the same text.
  for (const auto& p : kProperties)
    DefineProperty(ctx, proto, p.name, p.magic, p.settable);
  DefineNative(ctx, proto, "appendChild", Throwing<InsertBeforeNative>, 1, 0);
  DefineNative(ctx, proto, "insertBefore", Throwing<InsertBeforeNative>, 2, 1);
  DefineNative(ctx, proto, "removeChild", Throwing<RemoveChildNative>, 1, 0);
  DefineNative(ctx, proto, "replaceChild", Throwing<ReplaceChildNative>, 2, 0);
  DefineNative(ctx, proto, "remove", Throwing<RemoveSelf>, 0, 0);
  DefineNative(ctx, proto, "getAttribute", Throwing<AttributeNative>, 1, 0);
  DefineNative(ctx, proto, "setAttribute", Throwing<AttributeNative>, 2, 1);
  DefineNative(ctx, proto, "removeAttribute", Throwing<AttributeNative>, 1, 2);
  DefineNative(ctx, proto, "hasAttribute", Throwing<AttributeNative>, 1, 3);
  DefineNative(ctx, proto, "querySelector", Throwing<QueryNative>, 1, 0);
  DefineNative(ctx, proto, "querySelectorAll", Throwing<QueryNative>, 1, 1);
  DefineNative(ctx, proto, "getElementsByTagName", Throwing<QueryNative>, 1, 2);
  DefineNative(ctx, proto, "getElementsByClassName", Throwing<QueryNative>, 1, 3);
  DefineNative(ctx, proto, "contains", Throwing<ContainsNative>, 1, 0);
  DefineNative(ctx, proto, "hasChildNodes", Throwing<HasChildNodesNative>, 0, 0);
  DefineNative(ctx, proto, "addEventListener", Throwing<ListenerNative>, 3, 0);
  DefineNative(ctx, proto, "removeEventListener", Throwing<ListenerNative>, 3, 1);
  DefineNative(ctx, proto, "click", Throwing<ClickNative>, 0, 0);
  DefineNative(ctx, proto, "focus", Throwing<FocusNative>, 0, 0);
  DefineNative(ctx, proto, "blur", Throwing<FocusNative>, 0, 1);
  duk_put_prop_string(ctx, global, kProtoKey);
  // The event prototype starts empty. The prelude adds preventDefault and the other event methods
  // to it.
  duk_push_object(ctx);
  duk_put_prop_string(ctx, global, kEventProtoKey);

  // The document object becomes the document node's wrapper.
  MakeWrapper(ctx, document, doc->root());
  // These document-only methods and getters live on the document object itself, not on the node
  // prototype.
  DefineNative(ctx, document, "getElementById", Throwing<DocumentNative>, 1, 0);
  DefineNative(ctx, document, "createElement", Throwing<DocumentNative>, 1, 1);
  DefineNative(ctx, document, "createTextNode", Throwing<DocumentNative>, 1, 2);
  DefineNative(ctx, document, "createComment", Throwing<DocumentNative>, 1, 3);
  DefineDocumentProperty(ctx, document, "body", 4);
  DefineDocumentProperty(ctx, document, "head", 5);
  DefineDocumentProperty(ctx, document, "documentElement", 6);
  DefineDocumentProperty(ctx, document, "activeElement", 7);

  // The parts written in script.
  duk_push_string(ctx, "dom-prelude");
  // Evaluating the prelude yields its function, which is then called with (helpers, node
  // prototype, event prototype, global). The helpers object exists only as that function's N
  // argument.
  if (duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, kPrelude, sizeof(kPrelude) - 1) == 0 &&
      duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS) {
    duk_push_object(ctx);  // the helpers
    DefineNative(ctx, -1, "styleGet", Throwing<StyleNative>, 2, 0);
    DefineNative(ctx, -1, "styleSet", Throwing<StyleNative>, 3, 1);
    DefineNative(ctx, -1, "classOp", Throwing<ClassNative>, 4, 0);
    DefineNative(ctx, -1, "xhrSend", Throwing<XhrSend>, 3, 0);
    duk_get_prop_string(ctx, global, kProtoKey);
    duk_get_prop_string(ctx, global, kEventProtoKey);
    duk_dup(ctx, global);
    // A failure inside the prelude is reported, but the native bindings installed above stay in
    // place.
    if (duk_pcall(ctx, 4) != DUK_EXEC_SUCCESS)
      c->ReportException(ctx);
  } else {
    c->ReportException(ctx);
  }
  // Pops either the prelude's result or the error that was reported. The stack then holds only the
  // global object.
  duk_pop(ctx);
  duk_pop(ctx);  // global
}

void PushNodePrototype(duk_context* ctx) {
  // Leaves the shared node prototype on the stack with the global object removed, for callers that
  // set up objects sharing the node methods.
  duk_push_global_object(ctx);
  duk_get_prop_string(ctx, -1, kProtoKey);
  duk_remove(ctx, -2);
}

void ReleaseDomBindings(V8ContextImpl* c) {
  if (!c->dom)
    return;
  dom::Document* doc = c->dom.get();
  // The document's callbacks are cleared first, so teardown neither schedules repaints nor pins or
  // unpins nodes.
  doc->onChange = nullptr;
  doc->onConnect = nullptr;
  doc->onLimit = nullptr;
  // Listener handles are released before the host is detached. SetEventHost(nullptr) then stops
  // any further script dispatch.
  doc->DropAllListeners();
  doc->SetEventHost(nullptr);
  // The holds on wrappers go last, collected first: dropping one may free nodes.
  std::vector<int> pins;
  // Pins are zeroed and collected during the walk and dropped only afterwards. Dropping a pin may
  // finalize a wrapper and release its node, which must not happen while ForEachNode is still
  // visiting the tree.
  doc->ForEachNode([&](Node* node) {
    if (node->pin)
      pins.push_back(node->pin);
    node->pin = 0;
  });
  for (int pin : pins)
    StashDrop(pin);
}

}  // namespace cefimpl
