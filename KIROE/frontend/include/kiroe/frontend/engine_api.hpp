// EngineApi: the engine's C interface (kiroe.h) as a table the front end calls
// through, so that tests can put a scripted engine in its place. real_engine_api()
// forwards every entry to libkiroe_ffi; nothing else in the front end names a kiroe_*
// function. The conventions are the header's: texts in are NUL-terminated UTF-8 or
// NULL, every returned text is released once with string_free.
//
// Only KiroeSharedEngine calls the engine entries and only KiroeSessionClient the
// session entries. The real table is stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "kiroe.h"

namespace kiroe::frontend {

class EngineApi {
 public:
  virtual ~EngineApi() = default;

  virtual KiroeEngineHandle* engine_new(const char* dict_path, const char* data_dir) = 0;
  virtual void engine_free(KiroeEngineHandle* engine) = 0;
  virtual char* engine_get_config(const KiroeEngineHandle* engine) = 0;
  virtual bool engine_update_config(KiroeEngineHandle* engine, const char* json) = 0;
  virtual char* engine_get_profile(const KiroeEngineHandle* engine) = 0;
  virtual bool engine_update_profile(KiroeEngineHandle* engine, const char* json) = 0;
  virtual char* engine_get_dict_info(const KiroeEngineHandle* engine) = 0;
  virtual char* engine_get_reranker_info(const KiroeEngineHandle* engine) = 0;
  virtual bool engine_load_reranker(KiroeEngineHandle* engine, const char* path) = 0;
  virtual bool engine_reload_base_dict(KiroeEngineHandle* engine, const char* path, const char* version) = 0;
  virtual bool engine_reload_overlay_dict(KiroeEngineHandle* engine, const char* path) = 0;
  virtual void engine_clear_overlay_dict(KiroeEngineHandle* engine) = 0;
  virtual void engine_reload_user_dict(KiroeEngineHandle* engine) = 0;
  virtual char* engine_list_user_dict(const KiroeEngineHandle* engine) = 0;
  virtual bool engine_add_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface,
                                          const char* note) = 0;
  virtual bool engine_update_user_dict_entry(KiroeEngineHandle* engine, const char* old_reading,
                                             const char* old_surface, const char* new_reading, const char* new_surface,
                                             const char* note) = 0;
  virtual bool engine_remove_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) = 0;
  virtual std::int32_t engine_import_user_dict_tsv(KiroeEngineHandle* engine, const char* text) = 0;
  virtual char* engine_list_learning(const KiroeEngineHandle* engine) = 0;
  virtual bool engine_remove_learning_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) = 0;
  virtual bool engine_clear_learning(KiroeEngineHandle* engine) = 0;
  virtual char* engine_list_recent_conversions_json(const KiroeEngineHandle* engine) = 0;
  virtual void engine_clear_recent_conversions(KiroeEngineHandle* engine) = 0;

  virtual KiroeSessionHandle* session_new(KiroeEngineHandle* engine) = 0;
  virtual void session_free(KiroeSessionHandle* session) = 0;
  virtual bool session_will_consume_macos_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                                              std::uint32_t modifiers) = 0;
  virtual char* session_process_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                                    std::uint32_t modifiers, const char* left_context, const char* right_context) = 0;
  virtual char* session_select_candidate(KiroeSessionHandle* session, std::uint32_t index, const char* left_context,
                                         const char* right_context) = 0;
  virtual char* session_force_commit(KiroeSessionHandle* session, const char* left_context,
                                     const char* right_context) = 0;
  virtual char* session_apply_idle_rerank(KiroeSessionHandle* session, const char* left_context,
                                          const char* right_context) = 0;
  virtual char* session_set_direct_english(KiroeSessionHandle* session, bool on) = 0;
  virtual void session_set_code_safe(KiroeSessionHandle* session, bool on) = 0;
  virtual bool session_has_preedit(const KiroeSessionHandle* session) = 0;
  virtual void session_reset_context(KiroeSessionHandle* session) = 0;

  virtual void string_free(char* text) = 0;
};

// libkiroe_ffi itself.
EngineApi& real_engine_api();

// A text returned by the engine, released exactly once when this goes out of scope.
class EngineText {
 public:
  EngineText(EngineApi& api, char* text) : api_(api), text_(text) {}
  ~EngineText() {
    if (text_ != nullptr) api_.string_free(text_);
  }
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  bool is_null() const { return text_ == nullptr; }
  // The bytes up to the terminating NUL; empty for NULL.
  std::string_view view() const { return text_ != nullptr ? std::string_view(text_) : std::string_view(); }

 private:
  EngineApi& api_;
  char* text_;
};

}  // namespace kiroe::frontend
