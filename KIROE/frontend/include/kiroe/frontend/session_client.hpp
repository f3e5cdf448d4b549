// KiroeSessionClient: one engine session (one composition) per client text field. The
// input controller makes one with itself and keeps it for its whole life. The client
// is the only caller of the engine's session entries: it maps the platform's modifier
// flags to the engine's bits, passes the surrounding text, and decodes each reply into
// an EngineResponseModel (EngineResponseModel::unhandled() for a missing session, a
// NULL reply or one that does not decode). Nothing throws; nothing is logged.
//
// Threads. Every call takes the client's own lock for its whole duration. Creation
// takes only the bridge's engine lock, to make the session; the two are never held
// together. The session keeps its own reference to the engine, so it stays usable
// after the bridge has shut down.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "kiroe/frontend/engine_api.hpp"
#include "kiroe/frontend/reply_models.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/key_event.hpp"

namespace kiroe::frontend {

// Optional surrounding text: absent is passed as NULL, an empty text as "".
using ContextText = std::optional<std::string>;

class KiroeSessionClient {
 public:
  explicit KiroeSessionClient(KiroeSharedEngine& bridge = KiroeSharedEngine::shared());
  // Frees the session; the engine drops a pending composition without committing it.
  ~KiroeSessionClient();
  KiroeSessionClient(const KiroeSessionClient&) = delete;
  KiroeSessionClient& operator=(const KiroeSessionClient&) = delete;

  bool has_session() const;

  bool will_consume_key(std::uint16_t key_code, const std::string& characters, platform::ModifierFlags modifiers);
  EngineResponseModel process_key(std::uint16_t key_code, const std::string& characters,
                                  platform::ModifierFlags modifiers, const ContextText& left_context,
                                  const ContextText& right_context);
  // A negative index, or one beyond 32 bits, answers unhandled without an engine call.
  EngineResponseModel select_candidate(std::int64_t page_local_index, const ContextText& left_context,
                                       const ContextText& right_context);
  EngineResponseModel force_commit(const ContextText& left_context, const ContextText& right_context);
  EngineResponseModel apply_idle_rerank(const ContextText& left_context, const ContextText& right_context);
  EngineResponseModel set_direct_english(bool on);
  void set_code_safe(bool on);
  bool has_preedit();
  void reset_context();

  // Shift 1, Control 2, Option 4, Command 8; every other flag (Caps Lock, Function,
  // the numeric pad, device bits) is dropped.
  static std::uint32_t raw_modifier_flags(platform::ModifierFlags flags);

 private:
  EngineResponseModel decode_and_free(char* reply);

  EngineApi& api_;
  mutable std::mutex mu_;
  KiroeSessionHandle* handle_ = nullptr;
};

}  // namespace kiroe::frontend
