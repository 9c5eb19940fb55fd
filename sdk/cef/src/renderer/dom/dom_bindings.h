// The DOM as page scripts see it on Duktape: node wrappers (one script object per node, kept
// while the node is in the tree), the document's methods, events and XMLHttpRequest to the
// page's own origin.
#pragma once

#include <duktape.h>

#include <string>

namespace cefimpl {

class V8ContextImpl;

// Builds the context's DOM from |markup| and makes the object at |document| (on the context's
// thread) the document node's wrapper, with the DOM's methods. DOM changes schedule one repaint.
void InstallDomBindings(V8ContextImpl* context, duk_idx_t document, const std::string& markup);
// Pushes the prototype of the node wrappers of the context running on |ctx|.
void PushNodePrototype(duk_context* ctx);
// The page goes away: listeners and the wrappers' holds are dropped.
void ReleaseDomBindings(V8ContextImpl* context);

}  // namespace cefimpl
