/*
 * XMLHttpRequest's send: it checks the target URL against the page's origin, the method and a
 * renderer-wide cap, then fetches on a detached thread and posts the answer back to the render
 * thread. Requests wait in g_pending by id. Each holds its context and a stash slot for the script
 * object. Deliver is the only place that removes an entry, fills in the object and calls its
 * handlers. Refusals go through the same posted Deliver, so a script always hears back after its
 * own code has returned.
 */
#include "src/renderer/dom/page_requests.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <thread>

#include "src/common/http_get.h"
#include "src/common/text.h"
#include "src/common/threads.h"
#include "src/renderer/dom/script_values.h"
#include "src/renderer/render_thread.h"
#include "src/renderer/v8_impl.h"

namespace cefimpl {

namespace {

// Requests in flight from all pages of the renderer; more are refused.
const int kMaxRequestsInFlight = 16;

// XMLHttpRequest: a GET to the page's own origin on a thread of its own; the answer comes back
// to the render thread. Requests wait here, on the render thread only, by number.
struct PendingRequest {
  CefRefPtr<V8ContextImpl> context;
  int object = 0;  // the request's script object, held until it is answered
};
// Never destroyed: requests may still wait when the process ends.
std::map<int, PendingRequest>& g_pending = *new std::map<int, PendingRequest>();
int g_nextRequest = 0;
std::atomic<int> g_inFlight{0};

// An unknown id does nothing. The entry is copied and erased before any handler runs, so script
// code inside a handler cannot find or deliver it again.
void Deliver(int id, int status, const std::string& mimeType, const std::string& body, bool ok) {
  auto it = g_pending.find(id);
  if (it == g_pending.end())
    return;
  PendingRequest request = it->second;
  g_pending.erase(it);
  V8ContextImpl* c = request.context.get();
  // A context that has gone away gets no callbacks, but its stash slot is still dropped at the
  // end.
  if (c->IsValid()) {
    duk_context* ctx = c->thread();
    c->Enter();
    StashPush(ctx, request.object);
    duk_idx_t xhr = duk_get_top_index(ctx);
    duk_get_prop_string(ctx, xhr, "_aborted");
    bool aborted = duk_to_boolean(ctx, -1) != 0;
    duk_pop(ctx);
    // A request the script aborted keeps its state and hears nothing.
    if (!aborted) {
      // A failure reads as status 0 with empty text. readyState 4 marks the request as done either
      // way.
      duk_push_int(ctx, ok ? status : 0);
      duk_put_prop_string(ctx, xhr, "status");
      PushString(ctx, ok ? body : std::string());
      duk_put_prop_string(ctx, xhr, "responseText");
      PushString(ctx, ok ? body : std::string());
      duk_put_prop_string(ctx, xhr, "response");
      PushString(ctx, mimeType);
      duk_put_prop_string(ctx, xhr, "_type");
      duk_push_int(ctx, 4);
      duk_put_prop_string(ctx, xhr, "readyState");
      // Handlers run in this order. The context is checked before each one because a handler may
      // tear the page down. handler + 2 skips the "on", giving event types such as "load".
      for (const char* handler : {"onreadystatechange", ok ? "onload" : "onerror", "onloadend"}) {
        if (!c->IsValid())
          break;
        duk_get_prop_string(ctx, xhr, handler);
        if (duk_is_function(ctx, -1)) {
          duk_dup(ctx, xhr);
          duk_push_object(ctx);
          duk_push_string(ctx, handler + 2);
          duk_put_prop_string(ctx, -2, "type");
          if (duk_pcall_method(ctx, 1) != DUK_EXEC_SUCCESS)
            c->ReportException(ctx);
        }
        duk_pop(ctx);
      }
    }
    duk_pop(ctx);
    c->Exit();
  }
  StashDrop(request.object);
}

}  // namespace

duk_ret_t XhrSend(duk_context* ctx, std::string* error) {
  V8ContextImpl* c = ContextOfThread(ctx);
  if (!c || !c->IsValid() || !duk_is_object(ctx, 0))
    return 0;
  std::string method = Arg(ctx, 1);
  std::string url = ResolveUrl(c->url, Arg(ctx, 2));
  std::string origin = UrlOrigin(c->url);
  int id = ++g_nextRequest;
  PendingRequest pending;
  pending.context = c;
  // The stash slot keeps the script object alive until Deliver drops it, and that includes refused
  // requests.
  pending.object = StashPut(ctx, 0);
  g_pending[id] = pending;
  std::string refusal;
  if (origin.empty() || UrlOrigin(url) != origin)
    refusal = "XMLHttpRequest cannot load " + url + ": only the page's own origin " +
              (origin.empty() ? std::string("(none)") : origin) + " is allowed";
  else if (method != "GET")
    refusal = "XMLHttpRequest cannot load " + url + ": method " + method + " is not supported";
  else if (g_inFlight.load() >= kMaxRequestsInFlight)
    refusal = "XMLHttpRequest cannot load " + url + ": too many requests in flight";
  if (!refusal.empty()) {
    c->Console(LOGSEVERITY_ERROR, refusal, c->url, 0);
    // Failures arrive as answers do: after the calling script.
    CefPostTask(TID_RENDERER, FunctionTask([id] { Deliver(id, 0, "", "", false); }));
    return 0;
  }
  // The count goes up here and down on the worker thread just before it posts. It is atomic
  // because both threads touch it.
  ++g_inFlight;
  HttpGetRequest request;
  request.url = url;
  request.userAgent = kDefaultUserAgent;
  request.acceptLanguage = RendererLocale();
  request.followRedirects = false;
  std::thread([id, request, origin]() mutable {
    HttpGetResult result;
    // Redirects are followed only within the origin.
    for (int hop = 0; hop < 5; ++hop) {
      result = HttpGet(request);
      if (result.error || result.redirectUrl.empty())
        break;
      std::string next = ResolveUrl(request.url, result.redirectUrl);
      if (UrlOrigin(next) != origin) {
        result.error = -1;
        break;
      }
      request.url = next;
    }
    bool ok = result.error == 0 && result.redirectUrl.empty();
    int status = result.status;
    std::string mimeType = result.mimeType, body = result.body;
    --g_inFlight;
    CefPostTask(TID_RENDERER, FunctionTask([id, status, mimeType, body, ok] {
                  Deliver(id, status, mimeType, body, ok);
                }));
  }).detach();
  (void)error;
  return 0;
}

std::string UrlOrigin(const std::string& url) {
  if (UrlScheme(url) != "http")
    return std::string();
  size_t start = url.find("://");
  if (start == std::string::npos)
    return std::string();
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = AsciiLower(url.substr(start, end == std::string::npos ? end : end - start));
  // An authority holding '@', a backslash or a space gives no origin, so it can never match a
  // page's origin.
  if (authority.empty() || authority.find_first_of("@\\ ") != std::string::npos)
    return std::string();
  if (authority.find(':') == std::string::npos)
    authority += ":80";
  return "http://" + authority;
}

}  // namespace cefimpl
