// What every exported function shares: the handle types behind the opaque pointers,
// the reading of incoming C strings, and the hand-over of returned texts.
//
// Internal to libkiroe_ffi; callers see only kiroe.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe.h"
#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"

struct KiroeEngineHandle {
  std::shared_ptr<kiroe::core::KiroeEngine> engine;
};

// The session holds its own engine reference, so it outlives kiroe_engine_free.
struct KiroeSessionHandle {
  kiroe::core::KiroeSession session;
};

namespace kiroe::ffi {

// The text of an incoming string, or nullopt for NULL or invalid UTF-8.
std::optional<std::string_view> read_str(const char* s);
// Trimmed; a blank text counts as absent.
std::optional<std::string_view> read_trimmed(const char* s);

// A new buffer for the caller (released by kiroe_string_free). NUL bytes inside the
// text are dropped, since the receiver finds the end at the first NUL.
char* to_c_string(std::string_view text);

// The compact JSON of the unhandled response, the sessions' neutral reply.
inline constexpr std::string_view kUnhandledResponse =
    "{\"handled\":false,\"preedit\":\"\",\"clauses\":[],\"raw_romaji\":\"\",\"committed\":\"\","
    "\"mode_badge\":\"\",\"candidates\":[],\"selected_index\":0,\"page\":0,\"total_pages\":0,"
    "\"total_candidates\":0,\"show_panel\":false,\"latency_us\":0}";

// Runs f and returns its result; any failure escaping it gives `neutral` instead, so
// nothing unwinds into the C caller.
template <class F, class R>
R guarded_call(R neutral, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    return neutral;
  }
}

// For functions that return a text: the neutral text is made only when needed.
template <class F>
char* guarded_text(std::string_view neutral, F&& f) noexcept {
  try {
    return to_c_string(std::forward<F>(f)());
  } catch (...) {
    try {
      return to_c_string(neutral);
    } catch (...) {
      return nullptr;
    }
  }
}

}  // namespace kiroe::ffi
