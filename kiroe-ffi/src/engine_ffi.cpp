// The exported engine-level functions: lifecycle, configuration, profile,
// dictionaries, model and user data. Each reads its strings by the header's rules,
// forwards to KiroeEngine and turns any failure into its neutral reply.
#include "ffi_support.hpp"
#include "kiroe/dict/mini_dict.hpp"

using kiroe::ffi::guarded_call;
using kiroe::ffi::guarded_text;
using kiroe::ffi::read_str;
using kiroe::ffi::read_trimmed;

namespace {

// Gives a borrowed pointer, or null both for a NULL handle and for one whose shared_ptr is empty,
// so the functions below need just one test. It adds no reference, so the handle must not be freed
// while a call is running. A const handle still yields a mutable engine, since constness does not
// pass through the shared_ptr.
kiroe::core::KiroeEngine* engine_of(const KiroeEngineHandle* h) { return h ? h->engine.get() : nullptr; }

// A note that is absent or blank means no note; any other is passed on untrimmed.
std::optional<std::string_view> read_note(const char* note) {
  // read_trimmed serves purely as the blank test and its result is dropped; the second read keeps
  // the original spacing. A note of three spaces gives nullopt, while " a " arrives with both its
  // spaces.
  if (!read_trimmed(note)) return std::nullopt;
  return read_str(note);
}

}  // namespace

extern "C" {

KiroeEngineHandle* kiroe_engine_new(const char* dict_path, const char* data_dir) {
  return guarded_call(static_cast<KiroeEngineHandle*>(nullptr), [&]() -> KiroeEngineHandle* {
    // The views point into the caller's buffers, so path and folder are turned into
    // std::filesystem::path values, which own their text, before the engine is created.
    const auto path = read_trimmed(dict_path);
    // Only an absent or blank path picks the built-in dictionary. A path that was given but cannot
    // be opened ends in NULL, with no fallback, so the caller learns that its file was not used.
    auto opened = path ? kiroe::dict::Dictionary::open(std::filesystem::path(*path))
                       : kiroe::dict::Dictionary::from_bytes(kiroe::dict::build_mini_test_dict());
    if (!opened) return nullptr;
    std::optional<std::filesystem::path> dir;
    if (auto d = read_trimmed(data_dir)) dir.emplace(*d);
    auto engine = kiroe::core::KiroeEngine::create(std::move(*opened), std::move(dir));
    // The handle takes over this function's reference. If the allocation throws, the shared_ptr
    // releases the engine during unwinding and guarded_call answers NULL.
    return new KiroeEngineHandle{std::move(engine)};
  });
}

void kiroe_engine_free(KiroeEngineHandle* engine) {
  if (engine == nullptr) return;
  try {
    // Saves explicitly, because the delete below need not end the engine: sessions may keep it
    // alive. A failure is swallowed in a try block of its own, so that the handle is still
    // released.
    engine->engine->flush_now();
  } catch (...) {
  }
  // The last reference may end the engine here, which joins its persistence thread.
  try {
    delete engine;
  } catch (...) {
  }
}

char* kiroe_engine_get_config(const KiroeEngineHandle* engine) {
  return guarded_text("{}", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->get_config().to_json() : "{}";
  });
}

bool kiroe_engine_update_config(KiroeEngineHandle* engine, const char* json) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    // An absent text is passed on as an empty one instead of being refused here, unlike in the
    // profile update, so the engine's own reading of it decides the result.
    return e != nullptr && e->update_config_json(read_str(json).value_or(""));
  });
}

char* kiroe_engine_get_profile(const KiroeEngineHandle* engine) {
  return guarded_text("{}", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->get_profile_json() : "{}";
  });
}

bool kiroe_engine_update_profile(KiroeEngineHandle* engine, const char* json) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto text = read_str(json);
    // The tests run left to right, so text is dereferenced only once it is known to be present.
    // has_value reduces the engine's result to a plain yes or no.
    return e != nullptr && text && e->update_profile_json(*text).has_value();
  });
}

char* kiroe_engine_get_dict_info(const KiroeEngineHandle* engine) {
  return guarded_text("{}", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->dict_info_json() : "{}";
  });
}

char* kiroe_engine_get_reranker_info(const KiroeEngineHandle* engine) {
  return guarded_text("{\"ready\":false}", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->reranker_info_json() : "{\"ready\":false}";
  });
}

bool kiroe_engine_load_reranker(KiroeEngineHandle* engine, const char* path) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto p = read_trimmed(path);
    return e != nullptr && p && e->load_reranker(std::filesystem::path(*p));
  });
}

void kiroe_engine_unload_reranker(KiroeEngineHandle* engine) {
  // guarded_call takes its neutral reply as a parameter and so cannot work with void; the 0 is a
  // dummy that satisfies it and is discarded.
  guarded_call(0, [&] {
    if (auto* e = engine_of(engine)) e->unload_reranker();
    return 0;
  });
}

bool kiroe_engine_reload_base_dict(KiroeEngineHandle* engine, const char* path, const char* version) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto p = read_trimmed(path);
    // The version travels on as an optional: a blank one reaches the engine as nullopt, not as an
    // empty label.
    return e != nullptr && p && e->reload_base_dict(std::filesystem::path(*p), read_trimmed(version)).has_value();
  });
}

bool kiroe_engine_reload_overlay_dict(KiroeEngineHandle* engine, const char* path) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto p = read_trimmed(path);
    return e != nullptr && p && e->reload_overlay_dict(std::filesystem::path(*p)).has_value();
  });
}

void kiroe_engine_clear_overlay_dict(KiroeEngineHandle* engine) {
  guarded_call(0, [&] {
    if (auto* e = engine_of(engine)) e->clear_overlay_dict();
    return 0;
  });
}

void kiroe_engine_reload_user_dict(KiroeEngineHandle* engine) {
  guarded_call(0, [&] {
    if (auto* e = engine_of(engine)) e->reload_user_dict();
    return 0;
  });
}

char* kiroe_engine_list_user_dict(const KiroeEngineHandle* engine) {
  return guarded_text("[]", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->list_user_dict_json() : "[]";
  });
}

bool kiroe_engine_add_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface,
                                      const char* note) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto r = read_str(reading);
    auto s = read_str(surface);
    // Reading and surface go on untrimmed, and an empty string counts as present here, so what
    // happens to a blank word is decided by the engine.
    return e != nullptr && r && s && e->add_user_dict_entry(*r, *s, read_note(note));
  });
}

bool kiroe_engine_update_user_dict_entry(KiroeEngineHandle* engine, const char* old_reading, const char* old_surface,
                                         const char* new_reading, const char* new_surface, const char* note) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto orr = read_str(old_reading);
    auto os = read_str(old_surface);
    auto nr = read_str(new_reading);
    auto ns = read_str(new_surface);
    // All four words must be readable before the engine is called, so one bad argument leaves the
    // old entry untouched.
    return e != nullptr && orr && os && nr && ns && e->update_user_dict_entry(*orr, *os, *nr, *ns, read_note(note));
  });
}

bool kiroe_engine_remove_user_dict_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto r = read_str(reading);
    auto s = read_str(surface);
    return e != nullptr && r && s && e->remove_user_dict_entry(*r, *s);
  });
}

int32_t kiroe_engine_import_user_dict_tsv(KiroeEngineHandle* engine, const char* text) {
  return guarded_call(int32_t{-1}, [&]() -> int32_t {
    auto* e = engine_of(engine);
    auto t = read_str(text);
    // The && binds tighter than the ?:, so both tests guard the import. The engine's count is
    // handed through unchanged, which keeps a result of 0 words distinct from the -1 of a failure.
    return e != nullptr && t ? e->import_user_dict_tsv(*t) : -1;
  });
}

char* kiroe_engine_list_learning(const KiroeEngineHandle* engine) {
  return guarded_text("[]", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->list_learning_json() : "[]";
  });
}

bool kiroe_engine_remove_learning_entry(KiroeEngineHandle* engine, const char* reading, const char* surface) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    auto r = read_str(reading);
    auto s = read_str(surface);
    return e != nullptr && r && s && e->remove_learning_entry(*r, *s);
  });
}

bool kiroe_engine_clear_learning(KiroeEngineHandle* engine) {
  return guarded_call(false, [&] {
    auto* e = engine_of(engine);
    return e != nullptr && e->clear_learning();
  });
}

char* kiroe_engine_list_recent_conversions_json(const KiroeEngineHandle* engine) {
  return guarded_text("[]", [&]() -> std::string {
    auto* e = engine_of(engine);
    return e ? e->recent_conversions_json() : "[]";
  });
}

void kiroe_engine_clear_recent_conversions(KiroeEngineHandle* engine) {
  guarded_call(0, [&] {
    if (auto* e = engine_of(engine)) e->clear_recent_conversions();
    return 0;
  });
}

}  // extern "C"
