// Events through the tree (capture, target, bubbling), clicks, keys and typing into a text field.
#include <algorithm>
#include <string>
#include <vector>

#include "src/renderer/dom/dom.h"

namespace cefimpl {
namespace dom {

namespace {

// Runs one node's share of a dispatch. The inline handler runs at the target and while bubbling,
// never while capturing. The listener list is copied first, so listeners added during this call
// wait for the next event. Each copied listener is checked against the live list by handle before
// it runs.
void Fire(Node* node, Event& event, int phase, EventHost* host) {
  // phase: 1 capturing, 2 at the target, 3 bubbling
  event.currentTarget = node;
  if (!host)
    return;
  if (phase != 1)
    host->InvokeInlineHandler(node, event);
  std::vector<Listener> listeners = node->listeners;
  for (const Listener& listener : listeners) {
    if (listener.type != event.type)
      continue;
    // At the target (phase 2), both capturing and non-capturing listeners run; elsewhere only the
    // kind matching the phase runs.
    if ((phase == 1 && !listener.capture) || (phase == 3 && listener.capture))
      continue;
    // One that an earlier listener removed does not run.
    bool still = false;
    for (const Listener& now : node->listeners)
      still = still || now.handle == listener.handle;
    if (still)
      host->Invoke(listener.handle, event);
  }
}

}  // namespace

bool Document::Dispatch(Node* target, Event& event) {
  // The path (the target, then each ancestor up to the root) is fixed before any script runs.
  // Moving nodes inside a listener therefore does not change which nodes this event visits.
  std::vector<NodeRef> path;
  for (Node* node = target; node; node = node->parent())
    path.emplace_back(node);
  event.target = target;
  EventHost* host = m_host;
  if (host)
    host->BeginEvent(event);
  // Capture runs from the root down to the target's parent. For a path [target, p, body, html] it
  // visits indices 3, 2, 1. Bubbling later visits 1, 2, 3, and only when the event bubbles.
  for (size_t i = path.size(); i-- > 1 && !event.propagationStopped;)
    Fire(path[i].get(), event, 1, host);
  if (!event.propagationStopped)
    Fire(target, event, 2, host);
  for (size_t i = 1; event.bubbles && i < path.size() && !event.propagationStopped; ++i)
    Fire(path[i].get(), event, 3, host);
  event.currentTarget = nullptr;
  if (host)
    host->EndEvent(event);
  // True unless some listener prevented the default action.
  return !event.defaultPrevented;
}

void Document::Focus(Node* node) {
  if (m_focused.get() == node)
    return;
  m_focused = NodeRef(node);
  // Focusing a text field puts its caret after its last character, counted in UTF-8 characters
  // rather than bytes.
  if (node && node->IsTextField())
    node->caret = Utf8Length(node->Value());
  Changed();
}

bool Document::DispatchClick(int node_id) {
  NodeRef node(NodeById(node_id));
  if (!node)
    return false;
  // The field is focused before the click dispatch, so click listeners already see it focused.
  if (node->IsTextField())
    Focus(node.get());
  Event event;
  event.type = "click";
  return Dispatch(node.get(), event);
}

bool Document::DispatchKey(int node_id, const std::string& type, const std::string& key) {
  NodeRef node(node_id ? NodeById(node_id) : nullptr);
  // With no node id, or an unknown one, keys go to the focused node, else to body, else to the
  // root.
  if (!node)
    node = m_focused ? m_focused : NodeRef(body() ? body() : m_root);
  if (!node)
    return false;
  Event event;
  event.type = type;
  event.key = key;
  return Dispatch(node.get(), event);
}

void Document::PressKey(const std::string& key) {
  // The field is captured before keydown, so a listener that moves focus does not redirect the
  // edit.
  NodeRef field = m_focused && m_focused->IsTextField() ? m_focused : NodeRef();
  bool character = !key.empty() && Utf8Length(key) == 1;
  // keypress fires only for single-character keys. A listener preventing keydown or keypress
  // cancels the edit, the caret move and the input event, but keyup still fires.
  if (DispatchKey(0, "keydown", key) && (!character || DispatchKey(0, "keypress", key)) && field &&
      field->document() == this) {
    std::string value = field->Value();
    size_t length = Utf8Length(value);
    // Clamped because a script may have shortened the value since the caret was last set.
    size_t caret = std::min(field->caret, length);
    bool edited = false;
    if (character) {
      // The caret counts characters, so it is turned into a byte offset. In "héllo", caret 2 is
      // byte 3, so typing "x" gives "héxllo" with the caret at 3.
      value.insert(Utf8Offset(value, caret), key);
      ++caret;
      edited = true;
    } else if (key == "Backspace" && caret > 0) {
      size_t from = Utf8Offset(value, caret - 1);
      value.erase(from, Utf8Offset(value, caret) - from);
      --caret;
      edited = true;
    } else if (key == "Delete" && caret < length) {
      size_t from = Utf8Offset(value, caret);
      value.erase(from, Utf8Offset(value, caret + 1) - from);
      edited = true;
    } else if (key == "ArrowLeft" && caret > 0) {
      --caret;
    } else if (key == "ArrowRight" && caret < length) {
      ++caret;
    } else if (key == "Home") {
      caret = 0;
    } else if (key == "End") {
      caret = length;
    }
    if (edited)
      field->SetValue(value);
    field->caret = caret;
    Changed();
    if (edited) {
      Event input;
      input.type = "input";
      Dispatch(field.get(), input);
    }
  }
  DispatchKey(0, "keyup", key);
}

}  // namespace dom
}  // namespace cefimpl

