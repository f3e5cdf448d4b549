/*
 * kiroe.h: the C interface of the KIROE conversion engine (libkiroe_ffi.a).
 *
 * Conventions for every function below:
 *
 * Handles. `kiroe_engine_new` returns an opaque engine handle; release it once with
 * `kiroe_engine_free`. `kiroe_session_new` returns an opaque session handle that holds
 * its own reference to the engine; release it once with `kiroe_session_free`. Handles
 * may be released in any order: sessions stay usable after their engine handle was
 * freed, and the engine ends when the last of them goes.
 *
 * Strings in. Every `const char *` argument is a NUL-terminated UTF-8 string. NULL,
 * or bytes that are not valid UTF-8, count as absent; what absent means is said per
 * function. Nothing is trimmed unless the function says so ("trimmed": leading and
 * trailing Unicode white space removed, a blank text counting as absent). No pointer
 * is kept after a call returns.
 *
 * Strings out. Every `char *` result is a new NUL-terminated UTF-8 JSON text owned by
 * the caller, who releases it exactly once with `kiroe_string_free` (never with the C
 * library's free), also when it cannot be decoded. It contains no NUL byte before its
 * terminator and does not depend on the handle that produced it. Replies are compact.
 *
 * Failures. No error message crosses this interface and nothing here throws or aborts
 * on bad input. A NULL handle, an absent required string or an internal failure gives
 * the function's neutral reply: NULL (creation), false, -1 (import), "{}", "[]",
 * "{\"ready\":false}" (reranker information) or the unhandled response (sessions).
 *
 * Threads. The functions take no lock of their own; the engine guards its shared
 * state, so engine-level calls and different sessions may run on different threads at
 * once. One session must never be used by two threads at the same time.
 * `kiroe_string_free` may be called from any thread.
 *
 * Modifier bits: 1 Shift, 2 Control, 4 Option, 8 Command; other bits are ignored.
 */
#ifndef KIROE_H
#define KIROE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KiroeEngineHandle KiroeEngineHandle;
typedef struct KiroeSessionHandle KiroeSessionHandle;

/* ---- Engine lifecycle ---------------------------------------------------------- */

/* `dict_path` (trimmed): the base dictionary file; absent or blank selects the
 * built-in mini dictionary. `data_dir` (trimmed): the folder for the user's files;
 * absent or blank runs on defaults and writes nothing. NULL when the dictionary
 * cannot be opened. */
KiroeEngineHandle *kiroe_engine_new(const char *dict_path, const char *data_dir);

/* Saves the user store and the configuration (waiting at most 2 s), then releases
 * the handle. NULL does nothing. */
void kiroe_engine_free(KiroeEngineHandle *engine);

/* ---- Configuration and profile ------------------------------------------------- */

/* The whole configuration as a JSON object; "{}" on failure. */
char *kiroe_engine_get_config(const KiroeEngineHandle *engine);
/* Replaces the whole configuration (absent keys take their defaults) and writes
 * "config.json". false, with nothing changed, when the text cannot be read. */
bool kiroe_engine_update_config(KiroeEngineHandle *engine, const char *json);

/* The profile as a JSON object; "{}" on failure. */
char *kiroe_engine_get_profile(const KiroeEngineHandle *engine);
/* Validates, saves and then applies a whole profile; false when it is refused. */
bool kiroe_engine_update_profile(KiroeEngineHandle *engine, const char *json);

/* ---- Dictionaries and model ---------------------------------------------------- */

/* Facts about the active base dictionary and overlay; "{}" on failure. */
char *kiroe_engine_get_dict_info(const KiroeEngineHandle *engine);
/* Facts about the loaded model; "{\"ready\":false}" on failure. */
char *kiroe_engine_get_reranker_info(const KiroeEngineHandle *engine);

/* `path` required, trimmed. On failure the installed model stays. */
bool kiroe_engine_load_reranker(KiroeEngineHandle *engine, const char *path);
void kiroe_engine_unload_reranker(KiroeEngineHandle *engine);

/* `path` required, trimmed; `version` optional, trimmed (absent: the label "bundled").
 * The active overlay is kept. On failure the previous dictionary stays. */
bool kiroe_engine_reload_base_dict(KiroeEngineHandle *engine, const char *path,
                                   const char *version);
/* `path` required, trimmed. On failure the previous overlay (or none) stays. */
bool kiroe_engine_reload_overlay_dict(KiroeEngineHandle *engine, const char *path);
void kiroe_engine_clear_overlay_dict(KiroeEngineHandle *engine);

/* ---- User dictionary ----------------------------------------------------------- */

/* Re-reads "user_dict.tsv"; when it cannot be read the words in memory stay. */
void kiroe_engine_reload_user_dict(KiroeEngineHandle *engine);
/* JSON array of {"note","reading","surface"} sorted by reading, then surface. */
char *kiroe_engine_list_user_dict(const KiroeEngineHandle *engine);
/* `note` optional: absent or blank means no note, any other is kept as given. */
bool kiroe_engine_add_user_dict_entry(KiroeEngineHandle *engine, const char *reading,
                                      const char *surface, const char *note);
/* true when the old word was found and replaced. */
bool kiroe_engine_update_user_dict_entry(KiroeEngineHandle *engine, const char *old_reading,
                                         const char *old_surface, const char *new_reading,
                                         const char *new_surface, const char *note);
/* true when the word was found and removed. */
bool kiroe_engine_remove_user_dict_entry(KiroeEngineHandle *engine, const char *reading,
                                         const char *surface);
/* `text` is the content of an import file (TSV, CSV, JSON or text-replacement
 * property list), not a path. The number of imported words, or -1. */
int32_t kiroe_engine_import_user_dict_tsv(KiroeEngineHandle *engine, const char *text);

/* ---- Learning and recent conversions ------------------------------------------- */

/* JSON array of {"contexts","frequency","last_ts","reading","surface"}, latest first. */
char *kiroe_engine_list_learning(const KiroeEngineHandle *engine);
/* true when something was removed. */
bool kiroe_engine_remove_learning_entry(KiroeEngineHandle *engine, const char *reading,
                                        const char *surface);
/* Empties learning and language overrides; false when writing the files failed. */
bool kiroe_engine_clear_learning(KiroeEngineHandle *engine);

/* JSON array of the recent conversions (memory only), newest first, at most 20. */
char *kiroe_engine_list_recent_conversions_json(const KiroeEngineHandle *engine);
void kiroe_engine_clear_recent_conversions(KiroeEngineHandle *engine);

/* ---- Sessions ------------------------------------------------------------------ */

/* A new session in the idle state, holding its own engine reference; NULL on failure. */
KiroeSessionHandle *kiroe_session_new(KiroeEngineHandle *engine);
/* Discards a pending composition without committing it and releases the session. */
void kiroe_session_free(KiroeSessionHandle *session);

/* `key_code`: macOS virtual key code; `vk`: Windows virtual-key code. `chars` is
 * optional (absent = empty). The two contexts are optional: absent makes the session
 * fall back to the text it committed last, an empty string is an empty context.
 * Each returns a JSON EngineResponse, or the unhandled response. */
char *kiroe_session_process_key(KiroeSessionHandle *session, uint16_t key_code, const char *chars,
                                uint32_t modifiers, const char *left_context,
                                const char *right_context);
char *kiroe_session_process_win32_key(KiroeSessionHandle *session, uint16_t vk, const char *chars,
                                      uint32_t modifiers, const char *left_context,
                                      const char *right_context);
/* Whether the key would be consumed; no side effects. */
bool kiroe_session_will_consume_macos_key(KiroeSessionHandle *session, uint16_t key_code,
                                          const char *chars, uint32_t modifiers);
bool kiroe_session_will_consume_win32_key(KiroeSessionHandle *session, uint16_t vk,
                                          const char *chars, uint32_t modifiers);
/* `index`: row on the current candidate page, 0 = first. */
char *kiroe_session_select_candidate(KiroeSessionHandle *session, uint32_t index,
                                     const char *left_context, const char *right_context);
char *kiroe_session_force_commit(KiroeSessionHandle *session, const char *left_context,
                                 const char *right_context);
char *kiroe_session_apply_idle_rerank(KiroeSessionHandle *session, const char *left_context,
                                      const char *right_context);
char *kiroe_session_set_direct_english(KiroeSessionHandle *session, bool on);
void kiroe_session_set_code_safe(KiroeSessionHandle *session, bool on);
/* Whether the session holds typed text. */
bool kiroe_session_has_preedit(const KiroeSessionHandle *session);
/* Forgets the remembered committed text; the composition is left as it is. */
void kiroe_session_reset_context(KiroeSessionHandle *session);

/* ---- Strings ------------------------------------------------------------------- */

/* Releases a text returned by any function above; NULL is ignored. */
void kiroe_string_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* KIROE_H */
