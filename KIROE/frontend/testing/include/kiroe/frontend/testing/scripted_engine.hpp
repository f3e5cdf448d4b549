// ScriptedEngine: an EngineApi for the cases the real engine cannot produce. It
// records every call (name, text and number arguments, which front-end locks the
// calling thread held), answers texts the test chose (NULL included) or plausible
// defaults, fails engine creation on request, holds a chosen call inside the engine
// until the test releases it, and detects calls that overlap: two engine-level calls at
// once, or two calls on one session at once. It also checks that every text it hands
// out is released exactly once. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiroe/frontend/engine_api.hpp"

namespace kiroe::frontend::testing {

// A call held inside the engine: wait_entered() returns once the call has begun,
// open() lets it (and any later call held by this gate) return.
class Gate {
 public:
  void wait_entered();
  void open();
  void enter_and_wait();  // called by the engine

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

class ScriptedEngine final : public EngineApi {
 public:
  struct Call {
    std::string name;                              // the entry's name, e.g. "engine_get_config"
    std::vector<std::optional<std::string>> args;  // texts (nullopt for NULL), numbers in decimal
    bool bridge_lock_held = false;
    bool session_lock_held = false;
  };

  ScriptedEngine();
  ~ScriptedEngine() override;

  // Every later call of `fn` answers `text` (nullopt: NULL).
  void answer(const std::string& fn, std::optional<std::string> text);
  // The next call of `fn` answers `text`; queued answers come before the standing one.
  void answer_once(const std::string& fn, std::optional<std::string> text);
  void answer_bool(const std::string& fn, bool value);
  void answer_int(const std::string& fn, std::int32_t value);
  void fail_engine_new();
  // The next call of `fn` waits inside the engine until the gate is opened.
  std::shared_ptr<Gate> hold_next(const std::string& fn);
  // Every call yields this many times while inside, widening the window for overlaps.
  void set_dwell(int yields);

  std::vector<Call> calls() const;
  std::vector<std::string> call_names() const;
  std::size_t count(const std::string& fn) const;
  void clear_calls();

  int engine_overlaps() const { return engine_overlaps_.load(); }
  int session_overlaps() const { return session_overlaps_.load(); }
  // Calls made while the bridge's lock and a session client's were both held.
  int lock_violations() const { return lock_violations_.load(); }
  std::size_t outstanding_texts() const;
  int bad_frees() const { return bad_frees_.load(); }
  std::size_t live_sessions() const;
  bool engine_alive() const;

  // EngineApi
  KiroeEngineHandle* engine_new(const char* dict_path, const char* data_dir) override;
  void engine_free(KiroeEngineHandle* engine) override;
  char* engine_get_config(const KiroeEngineHandle* engine) override;
  bool engine_update_config(KiroeEngineHandle* engine, const char* json) override;
  char* engine_get_profile(const KiroeEngineHandle* engine) override;
  bool engine_update_profile(KiroeEngineHandle* engine, const char* json) override;
  char* engine_get_dict_info(const KiroeEngineHandle* engine) override;
  char* engine_get_reranker_info(const KiroeEngineHandle* engine) override;
  bool engine_load_reranker(KiroeEngineHandle* engine, const char* path) override;
  bool engine_reload_base_dict(KiroeEngineHandle* engine, const char* path, const char* version) override;
  bool engine_reload_overlay_dict(KiroeEngineHandle* engine, const char* path) override;
  void engine_clear_overlay_dict(KiroeEngineHandle* engine) override;
  void engine_reload_user_dict(KiroeEngineHandle* engine) override;
  char* engine_list_user_dict(const KiroeEngineHandle* engine) override;
  bool engine_add_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface,
                                  const char* note) override;
  bool engine_update_user_dict_entry(KiroeEngineHandle* engine, const char* old_reading, const char* old_surface,
                                     const char* new_reading, const char* new_surface, const char* note) override;
  bool engine_remove_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) override;
  std::int32_t engine_import_user_dict_tsv(KiroeEngineHandle* engine, const char* text) override;
  char* engine_list_learning(const KiroeEngineHandle* engine) override;
  bool engine_remove_learning_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) override;
  bool engine_clear_learning(KiroeEngineHandle* engine) override;
  char* engine_list_recent_conversions_json(const KiroeEngineHandle* engine) override;
  void engine_clear_recent_conversions(KiroeEngineHandle* engine) override;
  KiroeSessionHandle* session_new(KiroeEngineHandle* engine) override;
  void session_free(KiroeSessionHandle* session) override;
  bool session_will_consume_macos_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                                      std::uint32_t modifiers) override;
  char* session_process_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                            std::uint32_t modifiers, const char* left_context, const char* right_context) override;
  char* session_select_candidate(KiroeSessionHandle* session, std::uint32_t index, const char* left_context,
                                 const char* right_context) override;
  char* session_force_commit(KiroeSessionHandle* session, const char* left_context, const char* right_context) override;
  char* session_apply_idle_rerank(KiroeSessionHandle* session, const char* left_context,
                                  const char* right_context) override;
  char* session_set_direct_english(KiroeSessionHandle* session, bool on) override;
  void session_set_code_safe(KiroeSessionHandle* session, bool on) override;
  bool session_has_preedit(const KiroeSessionHandle* session) override;
  void session_reset_context(KiroeSessionHandle* session) override;
  void string_free(char* text) override;

 private:
  class Scope;
  using Args = std::vector<std::optional<std::string>>;
  Scope enter(const std::string& fn, Args args, const void* session);
  char* text_answer(const std::string& fn);
  bool bool_answer(const std::string& fn, bool fallback);
  char* make_text(const std::string& s);

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<std::optional<std::string>>> once_;
  std::map<std::string, std::optional<std::string>> standing_;
  std::map<std::string, bool> bools_;
  std::optional<std::int32_t> import_result_;
  bool fail_new_ = false;
  std::map<std::string, std::shared_ptr<Gate>> holds_;
  int dwell_ = 0;
  std::set<char*> texts_;
  std::set<std::uintptr_t> sessions_;
  std::map<const void*, int> session_in_flight_;
  std::uintptr_t next_session_ = 0x1000;
  bool engine_alive_ = false;
  int engine_token_ = 0;

  std::atomic<int> engine_in_flight_{0};
  std::atomic<int> engine_overlaps_{0};
  std::atomic<int> session_overlaps_{0};
  std::atomic<int> lock_violations_{0};
  std::atomic<int> bad_frees_{0};
};

// A complete reply with these changes to the unhandled response, for scripting answers.
std::string reply_json(bool handled, const std::string& preedit = "", const std::string& committed = "");

}  // namespace kiroe::frontend::testing
