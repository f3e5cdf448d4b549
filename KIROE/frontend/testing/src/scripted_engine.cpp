// The scripted engine: recorded calls, chosen answers, held calls and overlap counts.
#include "kiroe/frontend/testing/scripted_engine.hpp"

#include <cstring>
#include <thread>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/lock_marks.hpp"
#include "kiroe/frontend/reply_models.hpp"

namespace kiroe::frontend::testing {
namespace {

// Plays the engine behind EngineApi for tests. Apart from string_free(), the entries start with
// enter(), which records the call, raises the in-flight counts and may wait on a gate; the Scope
// it returns lowers those counts when the entry ends. Answers come from text_answer() or
// bool_answer(), and a text stays registered in texts_ until string_free() takes it back. The
// mutex mu_ guards the scripts, the call list and the registries, and is released before a call
// dwells or waits, so that other threads can still get in.
std::optional<std::string> arg(const char* s) { return s != nullptr ? std::optional<std::string>(s) : std::nullopt; }
std::optional<std::string> arg(std::uint64_t n) { return std::to_string(n); }
// Has its own name because a bool passed to arg() would convert to the number overload and be
// recorded as "1" instead of "true".
std::optional<std::string> arg_bool(bool b) { return b ? "true" : "false"; }

// A prefix test: "engine_free" counts, "session_new" does not. As session_new also passes no
// session to enter(), it takes part in neither overlap check.
bool is_engine_level(const std::string& fn) { return fn.rfind("engine_", 0) == 0; }

// Built once, on first use. text_answer() looks names up with at(), which throws for an unknown
// one, so every entry that returns a text needs a default here.
const std::map<std::string, std::string>& default_texts() {
  static const std::map<std::string, std::string> texts = [] {
    std::map<std::string, std::string> t;
    t["engine_get_config"] = *encode_json(EngineConfigModel::fallback());
    t["engine_get_profile"] = *encode_json(UserProfileModel::empty());
    t["engine_get_dict_info"] =
        R"({"base_version":"bundled","en_entry_count":0,"ja_entry_count":0,"overlay_correction_count":0,)"
        R"("overlay_en_count":0,"overlay_ja_count":0,"overlay_version":null})";
    t["engine_get_reranker_info"] =
        R"({"layers":0,"model_name":null,"model_path":null,"quant_type":null,"ready":false,"vocab_size":0})";
    for (const char* list : {"engine_list_user_dict", "engine_list_learning", "engine_list_recent_conversions_json"}) {
      t[list] = "[]";
    }
    // The session replies share one default, "unhandled", so an unscripted key press has no effect
    // to report.
    const std::string unhandled = *encode_json(EngineResponseModel::unhandled());
    for (const char* s : {"session_process_key", "session_select_candidate", "session_force_commit",
                          "session_apply_idle_rerank", "session_set_direct_english"}) {
      t[s] = unhandled;
    }
    return t;
  }();
  return texts;
}

}  // namespace

void Gate::wait_entered() {
  std::unique_lock lock(mu_);
  // The predicate also covers a call that entered before the test began to wait. entered_ is never
  // reset, so later waits return at once.
  cv_.wait(lock, [&] { return entered_; });
}

void Gate::open() {
  std::lock_guard lock(mu_);
  // Stays set, so a gate opened before its call arrives lets that call straight through.
  open_ = true;
  cv_.notify_all();
}

// Announces the entry before it blocks; the other way round, wait_entered() would never return.
// Waiting releases mu_, which open() needs in order to set open_. Both sides share one condition
// variable, and their predicates sort out whose wake-up it was.
void Gate::enter_and_wait() {
  std::unique_lock lock(mu_);
  entered_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return open_; });
}

// Marks a call as in flight for the overlap checks while it lasts.
class ScriptedEngine::Scope {
 public:
  // Raises no counts itself: enter() has already done so, and this object only owes the matching
  // decrements.
  Scope(ScriptedEngine& e, bool engine_level, const void* session)
      : e_(e), engine_level_(engine_level), session_(session) {}
  // enter() returns its Scope by value, which may move it. The source is switched off so that the
  // counts go down once, not twice.
  Scope(Scope&& o) noexcept : e_(o.e_), engine_level_(o.engine_level_), session_(o.session_) { o.active_ = false; }
  ~Scope() {
    if (!active_) return;
    if (engine_level_) e_.engine_in_flight_.fetch_sub(1);
    if (session_ != nullptr) {
      // Takes mu_, so a Scope must not end while its own thread holds that mutex. Entries that
      // lock mu_ declare the lock after the Scope; locals are destroyed in reverse order, so the
      // lock is released first.
      std::lock_guard lock(e_.mu_);
      // The entry stays in the map at zero, which the next call on that session raises to one
      // again.
      --e_.session_in_flight_[session_];
    }
  }

 private:
  ScriptedEngine& e_;
  bool engine_level_;
  const void* session_;
  bool active_ = true;
};

ScriptedEngine::ScriptedEngine() = default;

ScriptedEngine::~ScriptedEngine() {
  // Frees what the code under test never released. outstanding_texts() reports such texts as long
  // as the engine exists.
  for (char* t : texts_) delete[] t;
}

// Does the bookkeeping under mu_, then drops the lock before dwelling or waiting. Holding it
// longer would make other calls queue at the mutex, so overlaps would go unseen and a test could
// not script or inspect the engine during a held call. Callers must not hold mu_ and must keep the
// returned Scope until they are done.
ScriptedEngine::Scope ScriptedEngine::enter(const std::string& fn, Args args, const void* session) {
  const bool engine_level = is_engine_level(fn);
  std::shared_ptr<Gate> gate;
  int dwell;
  {
    std::lock_guard lock(mu_);
    // Read in the calling thread, at the moment it enters the engine.
    Call c{fn, std::move(args), lock_marks::bridge_lock_held(), lock_marks::session_lock_held()};
    if (c.bridge_lock_held && c.session_lock_held) lock_violations_.fetch_add(1);
    calls_.push_back(std::move(c));
    // The first call on a session raises its count to 1, which is no overlap. A second one
    // arriving before the first has left makes it 2 and is counted; a third would be counted as
    // well.
    if (session != nullptr && ++session_in_flight_[session] > 1) session_overlaps_.fetch_add(1);
    // The hold is removed as it is taken, so just this one call waits. The copied shared_ptr keeps
    // the gate alive after the map has let go of it.
    if (auto it = holds_.find(fn); it != holds_.end()) {
      gate = it->second;
      holds_.erase(it);
    }
    dwell = dwell_;
  }
  // fetch_add returns the value before the addition, so anything above 0 means another
  // engine-level call is still inside. The short circuit keeps session calls out of this count.
  if (engine_level && engine_in_flight_.fetch_add(1) > 0) engine_overlaps_.fetch_add(1);
  // Made after both counts are raised and before the wait, so a call held by a gate counts as in
  // flight the whole time.
  Scope scope(*this, engine_level, session);
  for (int i = 0; i < dwell; ++i) std::this_thread::yield();
  if (gate) gate->enter_and_wait();
  return scope;
}

// The caller must hold mu_, since texts_ changes here. The extra byte carries the terminating NUL:
// "[]" takes three bytes.
char* ScriptedEngine::make_text(const std::string& s) {
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  texts_.insert(p);
  return p;
}

// Locks mu_, so the caller must not hold it. With "A" and "B" queued and "C" standing, four calls
// answer A, B, C, C. A scripted nullopt counts as an answer and yields NULL; the default applies
// only where nothing was scripted.
char* ScriptedEngine::text_answer(const std::string& fn) {
  std::lock_guard lock(mu_);
  std::optional<std::string> text;
  // A queue that has run dry stays in the map, hence the check for empty as well as for presence.
  if (auto q = once_.find(fn); q != once_.end() && !q->second.empty()) {
    text = std::move(q->second.front());
    q->second.pop_front();
  } else if (auto s = standing_.find(fn); s != standing_.end()) {
    text = s->second;
  } else {
    text = default_texts().at(fn);
  }
  return text ? make_text(*text) : nullptr;
}

bool ScriptedEngine::bool_answer(const std::string& fn, bool fallback) {
  std::lock_guard lock(mu_);
  auto it = bools_.find(fn);
  return it != bools_.end() ? it->second : fallback;
}

void ScriptedEngine::answer(const std::string& fn, std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  standing_[fn] = std::move(text);
}
// Repeated calls line up behind each other, in contrast to answer(), which replaces the standing
// text.
void ScriptedEngine::answer_once(const std::string& fn, std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  once_[fn].push_back(std::move(text));
}
void ScriptedEngine::answer_bool(const std::string& fn, bool value) {
  std::lock_guard lock(mu_);
  bools_[fn] = value;
}
// The name is ignored: the dictionary import is the one entry that returns an integer, so the
// value goes there.
void ScriptedEngine::answer_int(const std::string&, std::int32_t value) {
  std::lock_guard lock(mu_);
  import_result_ = value;
}
void ScriptedEngine::fail_engine_new() {
  std::lock_guard lock(mu_);
  // Nothing resets this, so every later engine_new() fails too.
  fail_new_ = true;
}
std::shared_ptr<Gate> ScriptedEngine::hold_next(const std::string& fn) {
  std::lock_guard lock(mu_);
  auto gate = std::make_shared<Gate>();
  // One hold per name can be pending. A second one set before the call arrives replaces the first
  // gate, which then never sees a call.
  holds_[fn] = gate;
  return gate;
}
void ScriptedEngine::set_dwell(int yields) {
  std::lock_guard lock(mu_);
  dwell_ = yields;
}

std::vector<ScriptedEngine::Call> ScriptedEngine::calls() const {
  std::lock_guard lock(mu_);
  // Hands back a copy, so a test can go through it while other threads keep calling.
  return calls_;
}
std::vector<std::string> ScriptedEngine::call_names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& c : calls_) names.push_back(c.name);
  return names;
}
std::size_t ScriptedEngine::count(const std::string& fn) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& c : calls_) n += c.name == fn ? 1 : 0;
  return n;
}
void ScriptedEngine::clear_calls() {
  std::lock_guard lock(mu_);
  // Forgets the recorded calls only; scripted answers, pending holds and the overlap counts stay
  // as they are.
  calls_.clear();
}
std::size_t ScriptedEngine::outstanding_texts() const {
  std::lock_guard lock(mu_);
  return texts_.size();
}
std::size_t ScriptedEngine::live_sessions() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}
bool ScriptedEngine::engine_alive() const {
  std::lock_guard lock(mu_);
  return engine_alive_;
}

KiroeEngineHandle* ScriptedEngine::engine_new(const char* dict_path, const char* data_dir) {
  auto s = enter("engine_new", {arg(dict_path), arg(data_dir)}, nullptr);
  std::lock_guard lock(mu_);
  // Checked after enter(), so a refused creation still shows up in calls().
  if (fail_new_) return nullptr;
  engine_alive_ = true;
  // The address of a member serves as a handle that is not null. It is the same for every creation
  // and is never read through.
  return reinterpret_cast<KiroeEngineHandle*>(&engine_token_);
}
void ScriptedEngine::engine_free(KiroeEngineHandle* engine) {
  auto s = enter("engine_free", {}, nullptr);
  std::lock_guard lock(mu_);
  // Freeing NULL is recorded but leaves the engine alive.
  if (engine != nullptr) engine_alive_ = false;
}
char* ScriptedEngine::engine_get_config(const KiroeEngineHandle*) {
  auto s = enter("engine_get_config", {}, nullptr);
  return text_answer("engine_get_config");
}
bool ScriptedEngine::engine_update_config(KiroeEngineHandle*, const char* json) {
  auto s = enter("engine_update_config", {arg(json)}, nullptr);
  // Operations on the engine succeed unless answer_bool() says otherwise.
  return bool_answer("engine_update_config", true);
}
char* ScriptedEngine::engine_get_profile(const KiroeEngineHandle*) {
  auto s = enter("engine_get_profile", {}, nullptr);
  return text_answer("engine_get_profile");
}
bool ScriptedEngine::engine_update_profile(KiroeEngineHandle*, const char* json) {
  auto s = enter("engine_update_profile", {arg(json)}, nullptr);
  return bool_answer("engine_update_profile", true);
}
char* ScriptedEngine::engine_get_dict_info(const KiroeEngineHandle*) {
  auto s = enter("engine_get_dict_info", {}, nullptr);
  return text_answer("engine_get_dict_info");
}
char* ScriptedEngine::engine_get_reranker_info(const KiroeEngineHandle*) {
  auto s = enter("engine_get_reranker_info", {}, nullptr);
  return text_answer("engine_get_reranker_info");
}
bool ScriptedEngine::engine_load_reranker(KiroeEngineHandle*, const char* path) {
  auto s = enter("engine_load_reranker", {arg(path)}, nullptr);
  return bool_answer("engine_load_reranker", true);
}
bool ScriptedEngine::engine_reload_base_dict(KiroeEngineHandle*, const char* path, const char* version) {
  auto s = enter("engine_reload_base_dict", {arg(path), arg(version)}, nullptr);
  return bool_answer("engine_reload_base_dict", true);
}
bool ScriptedEngine::engine_reload_overlay_dict(KiroeEngineHandle*, const char* path) {
  auto s = enter("engine_reload_overlay_dict", {arg(path)}, nullptr);
  return bool_answer("engine_reload_overlay_dict", true);
}
void ScriptedEngine::engine_clear_overlay_dict(KiroeEngineHandle*) {
  // The variable looks idle but keeps the call in flight until the closing brace; dropping it
  // would end the Scope at once.
  auto s = enter("engine_clear_overlay_dict", {}, nullptr);
}
void ScriptedEngine::engine_reload_user_dict(KiroeEngineHandle*) {
  auto s = enter("engine_reload_user_dict", {}, nullptr);
}
char* ScriptedEngine::engine_list_user_dict(const KiroeEngineHandle*) {
  auto s = enter("engine_list_user_dict", {}, nullptr);
  return text_answer("engine_list_user_dict");
}
bool ScriptedEngine::engine_add_user_dict_entry(KiroeEngineHandle*, const char* reading, const char* surface,
                                                const char* note) {
  auto s = enter("engine_add_user_dict_entry", {arg(reading), arg(surface), arg(note)}, nullptr);
  return bool_answer("engine_add_user_dict_entry", true);
}
bool ScriptedEngine::engine_update_user_dict_entry(KiroeEngineHandle*, const char* old_reading, const char* old_surface,
                                                   const char* new_reading, const char* new_surface, const char* note) {
  auto s = enter("engine_update_user_dict_entry",
                 {arg(old_reading), arg(old_surface), arg(new_reading), arg(new_surface), arg(note)}, nullptr);
  return bool_answer("engine_update_user_dict_entry", true);
}
bool ScriptedEngine::engine_remove_user_dict_entry(KiroeEngineHandle*, const char* reading, const char* surface) {
  auto s = enter("engine_remove_user_dict_entry", {arg(reading), arg(surface)}, nullptr);
  return bool_answer("engine_remove_user_dict_entry", true);
}
std::int32_t ScriptedEngine::engine_import_user_dict_tsv(KiroeEngineHandle*, const char* text) {
  auto s = enter("engine_import_user_dict_tsv", {arg(text)}, nullptr);
  std::lock_guard lock(mu_);
  // Without a scripted value the import reports 0 entries.
  return import_result_.value_or(0);
}
char* ScriptedEngine::engine_list_learning(const KiroeEngineHandle*) {
  auto s = enter("engine_list_learning", {}, nullptr);
  return text_answer("engine_list_learning");
}
bool ScriptedEngine::engine_remove_learning_entry(KiroeEngineHandle*, const char* reading, const char* surface) {
  auto s = enter("engine_remove_learning_entry", {arg(reading), arg(surface)}, nullptr);
  return bool_answer("engine_remove_learning_entry", true);
}
bool ScriptedEngine::engine_clear_learning(KiroeEngineHandle*) {
  auto s = enter("engine_clear_learning", {}, nullptr);
  return bool_answer("engine_clear_learning", true);
}
char* ScriptedEngine::engine_list_recent_conversions_json(const KiroeEngineHandle*) {
  auto s = enter("engine_list_recent_conversions_json", {}, nullptr);
  return text_answer("engine_list_recent_conversions_json");
}
void ScriptedEngine::engine_clear_recent_conversions(KiroeEngineHandle*) {
  auto s = enter("engine_clear_recent_conversions", {}, nullptr);
}

KiroeSessionHandle* ScriptedEngine::session_new(KiroeEngineHandle* engine) {
  auto s = enter("session_new", {}, nullptr);
  // A null engine gives no session, though the attempt is recorded.
  if (engine == nullptr) return nullptr;
  std::lock_guard lock(mu_);
  // Handles run 0x1000, 0x1010, 0x1020 and so on. They are never reused, so the in-flight count of
  // a freed session cannot mix with that of a new one.
  const std::uintptr_t id = next_session_;
  next_session_ += 16;
  sessions_.insert(id);
  return reinterpret_cast<KiroeSessionHandle*>(id);
}
void ScriptedEngine::session_free(KiroeSessionHandle* session) {
  auto s = enter("session_free", {}, session);
  std::lock_guard lock(mu_);
  // Erasing an unknown or null handle does nothing. The in-flight count lives in a separate map,
  // so the Scope can still lower it afterwards.
  sessions_.erase(reinterpret_cast<std::uintptr_t>(session));
}
bool ScriptedEngine::session_will_consume_macos_key(KiroeSessionHandle* session, std::uint16_t key_code,
                                                    const char* chars, std::uint32_t modifiers) {
  auto s = enter("session_will_consume_macos_key", {arg(key_code), arg(chars), arg(modifiers)}, session);
  // Session questions default to false, unlike the engine operations, so an unscripted session
  // claims no key.
  return bool_answer("session_will_consume_macos_key", false);
}
char* ScriptedEngine::session_process_key(KiroeSessionHandle* session, std::uint16_t key_code, const char* chars,
                                          std::uint32_t modifiers, const char* left_context,
                                          const char* right_context) {
  // A missing context is recorded as nullopt, which a test can tell from an empty one.
  auto s = enter("session_process_key",
                 {arg(key_code), arg(chars), arg(modifiers), arg(left_context), arg(right_context)}, session);
  return text_answer("session_process_key");
}
char* ScriptedEngine::session_select_candidate(KiroeSessionHandle* session, std::uint32_t index,
                                               const char* left_context, const char* right_context) {
  auto s = enter("session_select_candidate", {arg(index), arg(left_context), arg(right_context)}, session);
  return text_answer("session_select_candidate");
}
char* ScriptedEngine::session_force_commit(KiroeSessionHandle* session, const char* left_context,
                                           const char* right_context) {
  auto s = enter("session_force_commit", {arg(left_context), arg(right_context)}, session);
  return text_answer("session_force_commit");
}
char* ScriptedEngine::session_apply_idle_rerank(KiroeSessionHandle* session, const char* left_context,
                                                const char* right_context) {
  auto s = enter("session_apply_idle_rerank", {arg(left_context), arg(right_context)}, session);
  return text_answer("session_apply_idle_rerank");
}
char* ScriptedEngine::session_set_direct_english(KiroeSessionHandle* session, bool on) {
  auto s = enter("session_set_direct_english", {arg_bool(on)}, session);
  return text_answer("session_set_direct_english");
}
void ScriptedEngine::session_set_code_safe(KiroeSessionHandle* session, bool on) {
  auto s = enter("session_set_code_safe", {arg_bool(on)}, session);
}
bool ScriptedEngine::session_has_preedit(const KiroeSessionHandle* session) {
  auto s = enter("session_has_preedit", {}, session);
  return bool_answer("session_has_preedit", false);
}
void ScriptedEngine::session_reset_context(KiroeSessionHandle* session) {
  auto s = enter("session_reset_context", {}, session);
}

// Not recorded as a call, so the call lists compared in tests hold no releases.
void ScriptedEngine::string_free(char* text) {
  if (text == nullptr) return;
  std::lock_guard lock(mu_);
  // The erase doubles as the check. A second release, or a pointer this engine never handed out,
  // finds no entry; it is counted and not deleted, which would corrupt the heap.
  if (texts_.erase(text) == 0) {
    bad_frees_.fetch_add(1);
    return;
  }
  delete[] text;
}

std::string reply_json(bool handled, const std::string& preedit, const std::string& committed) {
  // Starting from the unhandled reply fills in the remaining fields, so the text decodes as a
  // complete response.
  EngineResponseModel m = EngineResponseModel::unhandled();
  m.handled = handled;
  m.preedit = preedit;
  m.committed = committed;
  return *encode_json(m);
}

}  // namespace kiroe::frontend::testing
