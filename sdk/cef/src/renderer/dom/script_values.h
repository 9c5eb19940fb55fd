// Small conversions between script values and C++ strings, shared by the DOM's bindings.
#pragma once

#include <duktape.h>

#include <string>

namespace cefimpl {

inline std::string Arg(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  const char* text = duk_safe_to_lstring(ctx, index, &length);
  return std::string(text ? text : "", length);
}

inline void PushString(duk_context* ctx, const std::string& text) {
  duk_push_lstring(ctx, text.data(), text.size());
}

}  // namespace cefimpl
