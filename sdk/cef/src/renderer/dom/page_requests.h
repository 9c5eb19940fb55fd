// XMLHttpRequest's transport: a GET to the page's own origin on a thread of its own, answered on
// the render thread.
#pragma once

#include <duktape.h>

#include <string>

namespace cefimpl {

// xhrSend(request object, method, url) of the script side: sends the request, or refuses it
// with a console error; either way the object hears back after the calling script.
duk_ret_t XhrSend(duk_context* ctx, std::string* error);

// Origin ("http://host:port") of an http URL, or "" when it has none that can be compared.
std::string UrlOrigin(const std::string& url);

}  // namespace cefimpl
