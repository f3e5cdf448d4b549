// One engine session per client text field.
#include "kiroe/frontend/session_client.hpp"

#include <limits>

#include "kiroe/frontend/lock_marks.hpp"

namespace kiroe::frontend {
namespace {

// Drives one engine session through the engine api, with mu_ guarding the handle and held across
// each engine call made on it. The calls that return a response follow one path: lock, give up
// when handle_ is null, call the api, then let decode_and_free turn the reply text into a model. A
// null handle is a normal state, left behind when the bridge has no engine, and yields false,
// nothing or the unhandled reply. SessionLock pairs the mutex with a lock mark for as long as it
// lives.
struct SessionLock {
  explicit SessionLock(std::mutex& mu) : lock(mu) {}
  // Declared before mark, so the mark is made once the mutex is held and is gone before it is
  // released.
  std::lock_guard<std::mutex> lock;
  lock_marks::SessionLockMark mark;
};

// Keeps absent context (null) apart from empty context (""). The pointer belongs to t and is good
// only while t lives unchanged.
const char* c_text(const ContextText& t) { return t ? t->c_str() : nullptr; }

}  // namespace

// new_session() returns null when the bridge has no engine, and the client is still built.
KiroeSessionClient::KiroeSessionClient(KiroeSharedEngine& bridge) : api_(bridge.api()), handle_(bridge.new_session()) {}

KiroeSessionClient::~KiroeSessionClient() {
  SessionLock lock(mu_);
  if (handle_ != nullptr) api_.session_free(handle_);
  handle_ = nullptr;
}

// Takes the plain mutex without placing a lock mark.
bool KiroeSessionClient::has_session() const {
  std::lock_guard lock(mu_);
  return handle_ != nullptr;
}

// Repacks platform flags into the engine's own bit layout; Shift with Command gives 1 | 8 = 9, and
// other flags are dropped.
std::uint32_t KiroeSessionClient::raw_modifier_flags(platform::ModifierFlags flags) {
  namespace mf = platform::modifier_flag;
  std::uint32_t bits = 0;
  if (flags & mf::kShift) bits |= 1;
  if (flags & mf::kControl) bits |= 2;
  if (flags & mf::kOption) bits |= 4;
  if (flags & mf::kCommand) bits |= 8;
  return bits;
}

// A null reply and one that fails to decode both become the unhandled reply, so callers can't tell
// them apart. Runs with mu_ already held by the caller and must not lock it again.
EngineResponseModel KiroeSessionClient::decode_and_free(char* reply) {
  EngineText text(api_, reply);
  if (text.is_null()) return EngineResponseModel::unhandled();
  auto decoded = decode_engine_response(text.view());
  return decoded ? std::move(*decoded) : EngineResponseModel::unhandled();
}

bool KiroeSessionClient::will_consume_key(std::uint16_t key_code, const std::string& characters,
                                          platform::ModifierFlags modifiers) {
  SessionLock lock(mu_);
  if (handle_ == nullptr) return false;
  return api_.session_will_consume_macos_key(handle_, key_code, characters.c_str(), raw_modifier_flags(modifiers));
}

EngineResponseModel KiroeSessionClient::process_key(std::uint16_t key_code, const std::string& characters,
                                                    platform::ModifierFlags modifiers, const ContextText& left_context,
                                                    const ContextText& right_context) {
  SessionLock lock(mu_);
  if (handle_ == nullptr) return EngineResponseModel::unhandled();
  return decode_and_free(api_.session_process_key(handle_, key_code, characters.c_str(), raw_modifier_flags(modifiers),
                                                  c_text(left_context), c_text(right_context)));
}

EngineResponseModel KiroeSessionClient::select_candidate(std::int64_t page_local_index, const ContextText& left_context,
                                                         const ContextText& right_context) {
  // An index that does not fit would select some other row once truncated.
  if (page_local_index < 0 || page_local_index > std::numeric_limits<std::uint32_t>::max())
    return EngineResponseModel::unhandled();
  // An index such as 4294967296 would have become 0 in the cast below; the range test comes before
  // the lock since it touches no shared state.
  SessionLock lock(mu_);
  if (handle_ == nullptr) return EngineResponseModel::unhandled();
  return decode_and_free(api_.session_select_candidate(handle_, static_cast<std::uint32_t>(page_local_index),
                                                       c_text(left_context), c_text(right_context)));
}

EngineResponseModel KiroeSessionClient::force_commit(const ContextText& left_context,
                                                     const ContextText& right_context) {
  SessionLock lock(mu_);
  if (handle_ == nullptr) return EngineResponseModel::unhandled();
  return decode_and_free(api_.session_force_commit(handle_, c_text(left_context), c_text(right_context)));
}

EngineResponseModel KiroeSessionClient::apply_idle_rerank(const ContextText& left_context,
                                                          const ContextText& right_context) {
  SessionLock lock(mu_);
  if (handle_ == nullptr) return EngineResponseModel::unhandled();
  return decode_and_free(api_.session_apply_idle_rerank(handle_, c_text(left_context), c_text(right_context)));
}

EngineResponseModel KiroeSessionClient::set_direct_english(bool on) {
  SessionLock lock(mu_);
  if (handle_ == nullptr) return EngineResponseModel::unhandled();
  return decode_and_free(api_.session_set_direct_english(handle_, on));
}

void KiroeSessionClient::set_code_safe(bool on) {
  SessionLock lock(mu_);
  if (handle_ != nullptr) api_.session_set_code_safe(handle_, on);
}

bool KiroeSessionClient::has_preedit() {
  SessionLock lock(mu_);
  return handle_ != nullptr && api_.session_has_preedit(handle_);
}

void KiroeSessionClient::reset_context() {
  SessionLock lock(mu_);
  if (handle_ != nullptr) api_.session_reset_context(handle_);
}

}  // namespace kiroe::frontend
