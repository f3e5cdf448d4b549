// The exported session functions. A session handle already holds its own engine
// reference, so sessions outlive kiroe_engine_free; key processing, selection and
// commits are not wired up yet and give the neutral replies the header documents.
#include "ffi_support.hpp"

using kiroe::ffi::guarded_call;
using kiroe::ffi::guarded_text;
using kiroe::ffi::kUnhandledResponse;

namespace {

char* unhandled(const KiroeSessionHandle*) {
  return guarded_text(kUnhandledResponse, [] { return kUnhandledResponse; });
}

}  // namespace

extern "C" {

KiroeSessionHandle* kiroe_session_new(KiroeEngineHandle* engine) {
  return guarded_call(static_cast<KiroeSessionHandle*>(nullptr), [&]() -> KiroeSessionHandle* {
    if (engine == nullptr || !engine->engine) return nullptr;
    return new KiroeSessionHandle{engine->engine};
  });
}

void kiroe_session_free(KiroeSessionHandle* session) {
  // Dropping the last engine reference here ends the engine and joins its thread.
  try {
    delete session;
  } catch (...) {
  }
}

char* kiroe_session_process_key(KiroeSessionHandle* session, uint16_t, const char*, uint32_t, const char*,
                                const char*) {
  return unhandled(session);
}

char* kiroe_session_process_win32_key(KiroeSessionHandle* session, uint16_t, const char*, uint32_t,
                                      const char*, const char*) {
  return unhandled(session);
}

bool kiroe_session_will_consume_macos_key(KiroeSessionHandle*, uint16_t, const char*, uint32_t) { return false; }

bool kiroe_session_will_consume_win32_key(KiroeSessionHandle*, uint16_t, const char*, uint32_t) { return false; }

char* kiroe_session_select_candidate(KiroeSessionHandle* session, uint32_t, const char*, const char*) {
  return unhandled(session);
}

char* kiroe_session_force_commit(KiroeSessionHandle* session, const char*, const char*) {
  return unhandled(session);
}

char* kiroe_session_apply_idle_rerank(KiroeSessionHandle* session, const char*, const char*) {
  return unhandled(session);
}

char* kiroe_session_set_direct_english(KiroeSessionHandle* session, bool) { return unhandled(session); }

void kiroe_session_set_code_safe(KiroeSessionHandle*, bool) {}

bool kiroe_session_has_preedit(const KiroeSessionHandle*) { return false; }

void kiroe_session_reset_context(KiroeSessionHandle*) {}

}  // extern "C"
