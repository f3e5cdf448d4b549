// Key dispatch of a session: the will-consume rules, the decision table for each state,
// the character path, candidate stepping and choosing, and the mode switch. Conversion,
// the reply, commits and function keys live in the other session_*.cpp files.
#include <algorithm>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/util/utf8.hpp"
#include "session_internal.hpp"

namespace kiroe::core {
namespace {

bool option_or_command(std::uint32_t m) { return (m & (kModOption | kModCommand)) != 0; }
bool has_control(std::uint32_t m) { return (m & kModControl) != 0; }
bool has_shift(std::uint32_t m) { return (m & kModShift) != 0; }

// Enter..F10: the specials the composing and selecting table acts on.
bool is_table_special(LogicalKey k) { return !k.is_char() && k.value() <= LogicalKey::F10; }

}  // namespace

std::uint64_t micros_since(Clock::time_point start) {
  const auto d = Clock::now() - start;
  // A negative span would wrap to a huge number in the unsigned result, so it counts as 0.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

KiroeSession::KiroeSession(std::shared_ptr<KiroeEngine> engine) : engine_(std::move(engine)) {}

EngineResponse KiroeSession::process_macos_key(std::uint16_t key_code, std::string_view chars, std::uint32_t modifiers,
                                               const SurroundingContext& ctx) {
  return process_logical_key(LogicalKey::from_macos(key_code, chars, modifiers), modifiers, ctx);
}

EngineResponse KiroeSession::process_win32_key(std::uint16_t vk, std::string_view chars, std::uint32_t modifiers,
                                               const SurroundingContext& ctx) {
  return process_logical_key(LogicalKey::from_windows_vk(vk, chars, modifiers), modifiers, ctx);
}

bool KiroeSession::will_consume_macos_key(std::uint16_t key_code, std::string_view chars,
                                          std::uint32_t modifiers) const {
  return will_consume_logical_key(LogicalKey::from_macos(key_code, chars, modifiers), modifiers);
}

bool KiroeSession::will_consume_win32_key(std::uint16_t vk, std::string_view chars, std::uint32_t modifiers) const {
  return will_consume_logical_key(LogicalKey::from_windows_vk(vk, chars, modifiers), modifiers);
}

// Answers in advance whether the key will be taken, without changing the session. It repeats
// conditions of process_logical_key and composing_key, so a change to either must be matched here.
bool KiroeSession::will_consume_logical_key(LogicalKey key, std::uint32_t modifiers) const {
  if (option_or_command(modifiers)) return false;
  // Tested before direct_english_, or these keys could not switch direct English off again.
  if (key == LogicalKey::Eisu || key == LogicalKey::Kana || key == LogicalKey::ToggleIme) return true;
  if (direct_english_) return false;
  const bool control = has_control(modifiers);
  if (state_ == SessionState::Idle) return key.is_char() && !control;
  if (key.is_char() || key == LogicalKey::Space) return !control;
  if (key == LogicalKey::Enter) return true;
  return key.value() >= LogicalKey::Backspace && key.value() <= LogicalKey::F10;
}

EngineResponse KiroeSession::respond(Clock::time_point start, const SurroundingContext& ctx) const {
  return build_response(start, {}, std::nullopt, ctx);
}

void KiroeSession::load_focused_clause(const SurroundingContext& ctx) {
  if (clauses_.empty()) return;
  ensure_clause_candidates_loaded(std::min(focused_, clauses_.size() - 1), ctx);
}

EngineResponse KiroeSession::process_logical_key(LogicalKey key, std::uint32_t modifiers,
                                                 const SurroundingContext& ctx) {
  const auto start = Clock::now();
  if (option_or_command(modifiers)) return EngineResponse::unhandled();

  if (key == LogicalKey::Eisu || key == LogicalKey::Kana || key == LogicalKey::ToggleIme) {
    // Eisu and Kana set a fixed mode, so pressing one twice changes nothing more; ToggleIme flips
    // the present one.
    const bool on = key == LogicalKey::Eisu ? true : key == LogicalKey::Kana ? false : !direct_english_;
    auto reply = set_direct_english(on, ctx);
    reply.latency_us = micros_since(start);
    return reply;
  }
  if (direct_english_) return EngineResponse::unhandled();

  if (state_ != SessionState::Idle && (key.is_char() || is_table_special(key))) {
    bool fall_through = false;
    auto reply = composing_key(key, modifiers, start, ctx, fall_through);
    if (!fall_through) return reply;
  }

  // Idle, Unknown and the table's fall-through.
  switch (key.value()) {
    case LogicalKey::Enter:
    case LogicalKey::Backspace:
    case LogicalKey::Up:
    case LogicalKey::Down:
    case LogicalKey::Left:
    case LogicalKey::Right:
      // The caret may have moved: what this session committed is no longer what
      // stands before it.
      fallback_context_.clear();
      return EngineResponse::unhandled();
    default: break;
  }
  if (key.is_char() && !has_control(modifiers)) return character_path(key.as_char(), start, ctx);
  return EngineResponse::unhandled();
}

// Either returns a finished reply or, for characters only, sets fall_through; the caller then
// drops the reply and sends the character on to character_path, unless Control is held.
EngineResponse KiroeSession::composing_key(LogicalKey key, std::uint32_t modifiers, Clock::time_point start,
                                           const SurroundingContext& ctx, bool& fall_through) {
  const bool selecting = state_ == SessionState::Selecting;
  const bool shift = has_shift(modifiers);

  if (key.is_char()) {
    if (selecting && key.is_digit_1_to_9() && !has_control(modifiers) && focused_ < clauses_.size() &&
        clauses_[focused_].candidates.size() >= 2) {
      // '3' asks for index 2 of the current page. If there is no such entry the reply is
      // unhandled, and the digit falls through as ordinary input, which commits the selection and
      // starts a new composition with 3.
      auto reply = select_candidate_at(key.as_char() - '1', SurroundingContext(ctx));
      if (reply.handled) {
        reply.latency_us = micros_since(start);
        return reply;
      }
    }
    fall_through = true;
    return {};
  }

  switch (key.value()) {
    case LogicalKey::Enter: {
      auto done = commit_all(true, ctx, start);
      auto reply = empty_handled_response(direct_english_, std::move(done.text), std::move(done.metrics));
      reply.latency_us = micros_since(start);
      return reply;
    }
    case LogicalKey::Space: {
      if (has_control(modifiers)) return EngineResponse::unhandled();
      if (selecting) {
        load_focused_clause(ctx);
        step_candidate(shift ? -1 : +1);
        return respond(start, ctx);
      }
      const auto config = engine_->get_config();
      if (config.live_conversion && config.auto_english && config.space_continues_english &&
          should_space_continue_english()) {
        raw_.push_back(' ');
        rebuild_clauses_with_rerank(ctx, false, false);
        focused_ = clauses_.empty() ? 0 : clauses_.size() - 1;
        return respond(start, ctx);
      }
      enter_selecting(ctx, shift, true);
      return respond(start, ctx);
    }
    case LogicalKey::Backspace:
    case LogicalKey::Escape: {
      if (selecting) {
        // The state changes before the rebuild, because make_conv_options treats Selecting as
        // final whatever is passed. The first Backspace or Escape therefore only undoes the
        // selection; no typed byte is removed.
        state_ = SessionState::Composing;
        for (auto& c : clauses_) c.selected = 0;
        rebuild_clauses_with_rerank(ctx, false, false);
        return respond(start, ctx);
      }
      if (key == LogicalKey::Backspace && !raw_.empty()) {
        raw_.pop_back();
        // A boundary at or past the new end no longer separates anything: when raw_ shrinks from 6
        // to 5 bytes, boundaries 5 and 6 go and 4 stays.
        std::erase_if(user_boundaries_, [&](std::uint64_t b) { return b >= raw_.size(); });
        // Deleting into a resized clause ends it; retyping must not bring it back.
        if (resized_clause_ && resized_clause_->second >= raw_.size()) resized_clause_.reset();
        if (!raw_.empty()) {
          rebuild_clauses_with_rerank(ctx, false, false);
          return respond(start, ctx);
        }
      }
      // Reached by Escape, or by the Backspace that removed the last byte. The composition is
      // dropped, not committed: the reply carries no text.
      clear_composition();
      auto reply = empty_handled_response(direct_english_, {}, std::nullopt);
      reply.latency_us = micros_since(start);
      return reply;
    }
    case LogicalKey::Tab:
    case LogicalKey::Down:
    case LogicalKey::Up: {
      const bool up = key == LogicalKey::Up;
      if (selecting) {
        load_focused_clause(ctx);
        step_candidate(up ? -1 : +1);
      } else {
        enter_selecting(ctx, up, true);
      }
      return respond(start, ctx);
    }
    case LogicalKey::Left:
    case LogicalKey::Right: {
      const int dir = key == LogicalKey::Left ? -1 : +1;
      if (shift) {
        state_ = SessionState::Selecting;
        resize_focused_clause(dir, ctx);
        return respond(start, ctx);
      }
      // Moving the focus must not change a candidate, so advance is false here. With three clauses
      // and the focus on the last, Left goes to index 1 and Right stays at 2.
      if (!selecting) enter_selecting(ctx, false, false);
      if (dir < 0) {
        if (focused_ > 0) --focused_;
        load_focused_clause(ctx);
      } else if (!clauses_.empty()) {
        focused_ = std::min(focused_ + 1, clauses_.size() - 1);
        ensure_clause_candidates_loaded(focused_, ctx);
      }
      return respond(start, ctx);
    }
    default:  // F6..F10
      apply_function_conversion(key, ctx);
      return respond(start, ctx);
  }
}

EngineResponse KiroeSession::character_path(char c, Clock::time_point start, const SurroundingContext& ctx) {
  std::string committed;
  std::optional<CommitMetrics> metrics;
  // Typing on while selecting accepts the choice. The commit empties raw_, so the overflow step
  // below then finds nothing to cut and the character starts a new composition.
  if (state_ == SessionState::Selecting) {
    auto done = commit_all(true, ctx, start);
    committed = std::move(done.text);
    metrics = std::move(done.metrics);
  }
  if (raw_.size() >= kOverflowChars) committed += commit_overflow_prefix(ctx);
  // After the overflow commit, which may end the whole composition, the new character
  // starts or continues one: the session must not be left Idle with text in `raw`.
  state_ = SessionState::Composing;
  raw_.push_back(c);

  SurroundingContext ctx2 = ctx;
  // The commit has just appended its text to fallback_context_. Setting it here gives both the
  // conversion and the reply that text as left context when the host supplied none.
  if (!committed.empty() && !ctx2.left) ctx2.left = fallback_context_;
  // Conversion on a typed character leaves the re-ranker out; it runs on entering selection and
  // from apply_idle_rerank.
  rebuild_clauses_with_rerank(ctx2, false, false);
  focused_ = clauses_.empty() ? 0 : clauses_.size() - 1;
  return build_response(start, std::move(committed), std::move(metrics), ctx2);
}

EngineResponse KiroeSession::set_direct_english(bool on, const SurroundingContext& ctx) {
  const auto start = Clock::now();
  CommitResult done;
  // Pending text is committed before the mode changes, so it is still finished under the old mode;
  // the reply's badge already shows the new one.
  if (!raw_.empty()) done = commit_all(false, ctx, start);
  direct_english_ = on;
  auto reply = empty_handled_response(on, std::move(done.text), std::move(done.metrics));
  reply.latency_us = micros_since(start);
  return reply;
}

void KiroeSession::enter_selecting(const SurroundingContext& ctx, bool reverse, bool advance) {
  const auto before = state_;
  // Set before the rebuild, since build_clause_states lists candidates up front in the Selecting
  // state. The old state is kept in before for the test further down.
  state_ = SessionState::Selecting;
  rebuild_clauses_with_rerank(ctx, true, true);
  if (clauses_.empty()) return;
  focused_ = std::min(focused_, clauses_.size() - 1);
  ensure_clause_candidates_loaded(focused_, ctx);
  auto& clause = clauses_[focused_];
  // With live conversion the first candidate was already on screen, so selection moves past it at
  // once: of five candidates, Space takes index 1 and Shift+Space or Up index 4. Without it the
  // preview of a Japanese clause was kana, so index 0 stays selected as the first conversion to
  // look at.
  if (clause.candidates.size() >= 2 && advance && before == SessionState::Composing &&
      engine_->get_config().live_conversion) {
    clause.selected = reverse ? clause.candidates.size() - 1 : 1;
    clause.user_chose = true;
  }
}

void KiroeSession::step_candidate(int delta) {
  if (clauses_.empty()) return;
  auto& clause = clauses_[std::min(focused_, clauses_.size() - 1)];
  const auto n = clause.candidates.size();
  if (n == 0) return;
  const auto cur = clause.selected % n;
  // Wraps at both ends. Adding n first keeps the unsigned subtraction from going below zero: with
  // five candidates, back from 0 gives (0 + 5 - 1) % 5 = 4, and forward from 4 gives 0.
  clause.selected = delta < 0 ? (cur + n - 1) % n : (cur + 1) % n;
  clause.user_chose = true;
}

EngineResponse KiroeSession::select_candidate_at(std::size_t index, const SurroundingContext& ctx) {
  const auto start = Clock::now();
  if (raw_.empty() || clauses_.empty()) return EngineResponse::unhandled();
  const auto i = std::min(focused_, clauses_.size() - 1);
  ensure_clause_candidates_loaded(i, ctx);
  auto& clause = clauses_[i];
  // index counts within the page that holds the selected candidate: with the selection on the
  // second page, index 2 means candidate kPageSize + 2.
  const auto absolute = index + (clause.selected / kPageSize) * kPageSize;
  if (absolute >= clause.candidates.size()) return EngineResponse::unhandled();
  clause.selected = absolute;
  clause.user_chose = true;
  // Choosing in the last clause commits the whole composition with learning; in an earlier one it
  // moves the focus to the next clause.
  if (i + 1 == clauses_.size()) {
    auto done = commit_all(true, ctx, start);
    auto reply = empty_handled_response(direct_english_, std::move(done.text), std::move(done.metrics));
    reply.latency_us = micros_since(start);
    return reply;
  }
  focused_ = i + 1;
  state_ = SessionState::Selecting;
  ensure_clause_candidates_loaded(i + 1, ctx);
  return respond(start, ctx);
}

// Returns the session to Idle. fallback_context_ and the direct English mode are left as they are,
// so they outlive the composition.
void KiroeSession::clear_composition() {
  raw_.clear();
  clauses_.clear();
  focused_ = 0;
  user_boundaries_.clear();
  resized_clause_.reset();
  pending_lang_override_.reset();
  pending_correction_.reset();
  converted_as_final_ = false;
  used_reranker_ = false;
  state_ = SessionState::Idle;
  // The cache was bound to the raw pointer of the dictionary that cache_dict_ holds, so it is
  // released first.
  conv_cache_.reset();
  cache_dict_.reset();
}

void KiroeSession::push_fallback_context(std::string_view text) {
  fallback_context_.append(text);
  const auto n = util::count_chars(fallback_context_);
  if (n > kFallbackContextChars) {
    const auto keep = util::last_chars(fallback_context_, kFallbackContextChars);
    // keep is a view into the string being trimmed, so its size is read before the erase. Removing
    // the difference in bytes leaves whole characters, even multi-byte ones.
    fallback_context_.erase(0, fallback_context_.size() - keep.size());
  }
}

EngineResponse KiroeSession::empty_handled_response(bool direct_english, std::string committed,
                                                    std::optional<CommitMetrics> metrics) const {
  EngineResponse r;
  r.handled = true;
  r.committed = std::move(committed);
  r.mode_badge = direct_english ? kBadgeDirectEnglish : kBadgeAuto;
  r.commit_metrics = std::move(metrics);
  return r;
}

}  // namespace kiroe::core
