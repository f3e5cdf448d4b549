// The exported session functions. Each reads its strings by the header's rules and
// forwards to KiroeSession; any failure gives the function's neutral reply. A failure
// while processing a key also discards the composition, so the next key starts from a
// clean state instead of a half-updated one.
#include "ffi_support.hpp"

using kiroe::core::KiroeSession;
using kiroe::core::SurroundingContext;
using kiroe::ffi::guarded_call;
using kiroe::ffi::guarded_text;
using kiroe::ffi::kUnhandledResponse;
using kiroe::ffi::read_str;

namespace {

// Keeps an absent context apart from an empty one: NULL leaves the field unset, so the session
// falls back to the text it committed last, while "" sets it to an empty text. Each side is
// decided on its own, and invalid UTF-8 also leaves its side unset.
SurroundingContext make_surrounding(const char* left, const char* right) {
  SurroundingContext ctx;
  if (auto l = read_str(left)) ctx.left.emplace(*l);
  if (auto r = read_str(right)) ctx.right.emplace(*r);
  return ctx;
}

// NULL and invalid UTF-8 both become an empty view. Otherwise the view points into the caller's
// buffer, so it is good only for the current call.
std::string_view chars_of(const char* chars) { return read_str(chars).value_or(std::string_view{}); }

// Shared path of the calls that are not key events. A failure in f or in building the JSON gives
// the unhandled response but, unlike in key_text, does not clear the composition.
template <class F>
char* session_text(KiroeSessionHandle* session, F&& f) {
  return guarded_text(kUnhandledResponse, [&]() -> std::string {
    if (session == nullptr) return std::string(kUnhandledResponse);
    return f(session->session).to_json();
  });
}

// Key processing: a caught failure also resets the composition.
template <class F>
char* key_text(KiroeSessionHandle* session, F&& f) {
  if (session == nullptr) return guarded_text(kUnhandledResponse, [] { return kUnhandledResponse; });
  try {
    // Making the JSON and copying it lie inside the try as well. If they fail after the key was
    // already applied, the host is told of an unhandled key and an empty preedit, so the
    // composition has to go too, or the two sides would disagree.
    return kiroe::ffi::to_c_string(f(session->session).to_json());
  } catch (...) {
    // Clearing may itself throw; that is swallowed so that the caller still gets its reply.
    try {
      session->session.clear_preedit();
    } catch (...) {
    }
    return guarded_text(kUnhandledResponse, [] { return kUnhandledResponse; });
  }
}

}  // namespace

extern "C" {

KiroeSessionHandle* kiroe_session_new(KiroeEngineHandle* engine) {
  return guarded_call(static_cast<KiroeSessionHandle*>(nullptr), [&]() -> KiroeSessionHandle* {
    if (engine == nullptr || !engine->engine) return nullptr;
    return new KiroeSessionHandle{KiroeSession(engine->engine)};
  });
}

void kiroe_session_free(KiroeSessionHandle* session) {
  // Dropping the last engine reference here ends the engine and joins its thread.
  try {
    delete session;
  } catch (...) {
  }
}

char* kiroe_session_process_key(KiroeSessionHandle* session, uint16_t key_code, const char* chars, uint32_t modifiers,
                                const char* left_context, const char* right_context) {
  return key_text(session, [&](KiroeSession& s) {
    // The strings are read inside the lambda, so a failure while preparing them also takes
    // key_text's path and resets the composition.
    return s.process_macos_key(key_code, chars_of(chars), modifiers, make_surrounding(left_context, right_context));
  });
}

char* kiroe_session_process_win32_key(KiroeSessionHandle* session, uint16_t vk, const char* chars, uint32_t modifiers,
                                      const char* left_context, const char* right_context) {
  return key_text(session, [&](KiroeSession& s) {
    return s.process_win32_key(vk, chars_of(chars), modifiers, make_surrounding(left_context, right_context));
  });
}

bool kiroe_session_will_consume_macos_key(KiroeSessionHandle* session, uint16_t key_code, const char* chars,
                                          uint32_t modifiers) {
  return guarded_call(false, [&] {
    // Uses guarded_call rather than key_text, since a mere question must not clear the composition
    // when it fails. The neutral false tells the host that the key would not be consumed.
    return session != nullptr && session->session.will_consume_macos_key(key_code, chars_of(chars), modifiers);
  });
}

bool kiroe_session_will_consume_win32_key(KiroeSessionHandle* session, uint16_t vk, const char* chars,
                                          uint32_t modifiers) {
  return guarded_call(false, [&] {
    return session != nullptr && session->session.will_consume_win32_key(vk, chars_of(chars), modifiers);
  });
}

char* kiroe_session_select_candidate(KiroeSessionHandle* session, uint32_t index, const char* left_context,
                                     const char* right_context) {
  return session_text(session, [&](KiroeSession& s) {
    // The index goes on unchecked, so a row beyond the current page is for the session to deal
    // with.
    return s.select_candidate_at(index, make_surrounding(left_context, right_context));
  });
}

char* kiroe_session_force_commit(KiroeSessionHandle* session, const char* left_context, const char* right_context) {
  return session_text(session,
                      [&](KiroeSession& s) { return s.force_commit(make_surrounding(left_context, right_context)); });
}

char* kiroe_session_apply_idle_rerank(KiroeSessionHandle* session, const char* left_context,
                                      const char* right_context) {
  return session_text(
      session, [&](KiroeSession& s) { return s.apply_idle_rerank(make_surrounding(left_context, right_context)); });
}

char* kiroe_session_set_direct_english(KiroeSessionHandle* session, bool on) {
  // No contexts come from the caller here: both fields stay unset, which the session takes as a
  // cue to use the text it committed last.
  return session_text(session, [&](KiroeSession& s) { return s.set_direct_english(on, SurroundingContext{}); });
}

void kiroe_session_set_code_safe(KiroeSessionHandle* session, bool on) {
  if (session != nullptr) session->session.set_code_safe(on);
}

bool kiroe_session_has_preedit(const KiroeSessionHandle* session) {
  // A NULL session answers like one without typed text.
  return session != nullptr && session->session.has_preedit();
}

void kiroe_session_reset_context(KiroeSessionHandle* session) {
  if (session != nullptr) session->session.reset_context();
}

}  // extern "C"
