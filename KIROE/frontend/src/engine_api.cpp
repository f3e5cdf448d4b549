// The real engine table: each entry calls the kiroe_* function of the same name.
#include "kiroe/frontend/engine_api.hpp"

namespace kiroe::frontend {
namespace {

// Forwards each call straight to the engine's C functions, so callers can work against the
// EngineApi interface instead of naming those functions. The object has no fields: all state lives
// behind the engine and session handles that callers pass in. engine_new yields the handle the
// other engine entries take, and session_new turns an engine handle into the one the session
// entries take. Arguments and results pass through unchanged, so nothing here checks for null,
// converts text, takes a lock or frees a returned string.
class RealEngineApi final : public EngineApi {
 public:
  // Returns the engine's raw handle with no owning wrapper around it, so the caller has to keep it
  // and hand it to engine_free. A null result would also come through as it is.
  KiroeEngineHandle* engine_new(const char* dict_path, const char* data_dir) override {
    return kiroe_engine_new(dict_path, data_dir);
  }
  void engine_free(KiroeEngineHandle* engine) override { kiroe_engine_free(engine); }
  char* engine_get_config(const KiroeEngineHandle* engine) override { return kiroe_engine_get_config(engine); }
  // The bool is the engine's own answer, passed on untouched. No error text travels with it, here
  // or in the other entries that return bool.
  bool engine_update_config(KiroeEngineHandle* engine, const char* json) override {
    return kiroe_engine_update_config(engine, json);
  }
  char* engine_get_profile(const KiroeEngineHandle* engine) override { return kiroe_engine_get_profile(engine); }
  bool engine_update_profile(KiroeEngineHandle* engine, const char* json) override {
    return kiroe_engine_update_profile(engine, json);
  }
  char* engine_get_dict_info(const KiroeEngineHandle* engine) override { return kiroe_engine_get_dict_info(engine); }
  char* engine_get_reranker_info(const KiroeEngineHandle* engine) override {
    return kiroe_engine_get_reranker_info(engine);
  }
  bool engine_load_reranker(KiroeEngineHandle* engine, const char* path) override {
    return kiroe_engine_load_reranker(engine, path);
  }
  bool engine_reload_base_dict(KiroeEngineHandle* engine, const char* path, const char* version) override {
    return kiroe_engine_reload_base_dict(engine, path, version);
  }
  bool engine_reload_overlay_dict(KiroeEngineHandle* engine, const char* path) override {
    return kiroe_engine_reload_overlay_dict(engine, path);
  }
  void engine_clear_overlay_dict(KiroeEngineHandle* engine) override { kiroe_engine_clear_overlay_dict(engine); }
  void engine_reload_user_dict(KiroeEngineHandle* engine) override { kiroe_engine_reload_user_dict(engine); }
  char* engine_list_user_dict(const KiroeEngineHandle* engine) override { return kiroe_engine_list_user_dict(engine); }
  bool engine_add_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface,
                                  const char* note) override {
    return kiroe_engine_add_user_dict_entry(engine, reading, surface, note);
  }
  // The old pair comes first, then the new pair, then the note. All five are plain const char*, so
  // the compiler cannot catch two of them being swapped.
  bool engine_update_user_dict_entry(KiroeEngineHandle* engine, const char* old_reading, const char* old_surface,
                                     const char* new_reading, const char* new_surface, const char* note) override {
    return kiroe_engine_update_user_dict_entry(engine, old_reading, old_surface, new_reading, new_surface, note);
  }
  bool engine_remove_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) override {
    return kiroe_engine_remove_user_dict_entry(engine, reading, surface);
  }
  // Gives back a signed 32-bit number rather than a bool, and a negative value would reach the
  // caller unchanged.
  std::int32_t engine_import_user_dict_tsv(KiroeEngineHandle* engine, const char* text) override {
    return kiroe_engine_import_user_dict_tsv(engine, text);
  }
  char* engine_list_learning(const KiroeEngineHandle* engine) override { return kiroe_engine_list_learning(engine); }
  bool engine_remove_learning_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) override {
    return kiroe_engine_remove_learning_entry(engine, reading, surface);
  }
  bool engine_clear_learning(KiroeEngineHandle* engine) override { return kiroe_engine_clear_learning(engine); }
  char* engine_list_recent_conversions_json(const KiroeEngineHandle* engine) override {
    return kiroe_engine_list_recent_conversions_json(engine);
  }
  void engine_clear_recent_conversions(KiroeEngineHandle* engine) override {
    kiroe_engine_clear_recent_conversions(engine);
  }
  KiroeSessionHandle* session_new(KiroeEngineHandle* engine) override { return kiroe_session_new(engine); }
  void session_free(KiroeSessionHandle* session) override { kiroe_session_free(session); }
  // Takes the same key code, characters and modifiers as session_process_key but no surrounding
  // text, so a caller can ask first and gather context only when the answer is true.
  bool session_will_consume_macos_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                                      std::uint32_t modifiers) override {
    return kiroe_session_will_consume_macos_key(session, key_code, chars, modifiers);
  }
  char* session_process_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                            std::uint32_t modifiers, const char* left_context, const char* right_context) override {
    return kiroe_session_process_key(session, key_code, chars, modifiers, left_context, right_context);
  }
  // The index is unsigned and is not range-checked here, so a caller holding a signed index must
  // deal with negative values before the call.
  char* session_select_candidate(KiroeSessionHandle* session, std::uint32_t index, const char* left_context,
                                 const char* right_context) override {
    return kiroe_session_select_candidate(session, index, left_context, right_context);
  }
  char* session_force_commit(KiroeSessionHandle* session, const char* left_context,
                             const char* right_context) override {
    return kiroe_session_force_commit(session, left_context, right_context);
  }
  char* session_apply_idle_rerank(KiroeSessionHandle* session, const char* left_context,
                                  const char* right_context) override {
    return kiroe_session_apply_idle_rerank(session, left_context, right_context);
  }
  char* session_set_direct_english(KiroeSessionHandle* session, bool on) override {
    return kiroe_session_set_direct_english(session, on);
  }
  void session_set_code_safe(KiroeSessionHandle* session, bool on) override {
    kiroe_session_set_code_safe(session, on);
  }
  bool session_has_preedit(const KiroeSessionHandle* session) override { return kiroe_session_has_preedit(session); }
  void session_reset_context(KiroeSessionHandle* session) override { kiroe_session_reset_context(session); }
  // Takes a non-const pointer, matching the char* results above. This class keeps no record of the
  // strings it has passed on, so releasing them is up to the caller.
  void string_free(char* text) override { kiroe_string_free(text); }
};

}  // namespace

EngineApi& real_engine_api() {
  // A function-local static is built on the first call, and the language makes that step
  // thread-safe. Every caller shares this one object and must not delete it.
  static RealEngineApi api;
  return api;
}

}  // namespace kiroe::frontend
