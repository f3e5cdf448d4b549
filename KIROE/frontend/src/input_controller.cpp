// The input controller's key road, reply application, panel updates and idle re-rank.
#include "kiroe/frontend/input_controller.hpp"

#include <algorithm>
#include <chrono>

namespace kiroe::frontend {
namespace {

using platform::kNoRange;
using platform::modifier_flag::kCommand;
using platform::modifier_flag::kControl;

// Takes each key event, asks the session whether it wants the key, and turns the reply into
// committed text, marked text and panel updates. handle() checks in a fixed order: secure input,
// excluded apps, modifier taps, Command, then the session. Replies go through
// apply_engine_response, which also finds where the panels belong. A composition left without a
// panel starts a 180 ms timer that asks the session to re-rank, and idle_generation_ tells the
// current request from outdated ones. Panel updates and timer callbacks hold the controller weakly
// and do nothing once it is gone.
constexpr auto kIdleRerankDelay = std::chrono::milliseconds(180);

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

KiroeInputController::KiroeInputController(const ControllerEnvironment& env)
    : platform_(env.platform),
      desktop_(env.desktop),
      bridge_(env.bridge),
      candidate_window_(env.candidate_window),
      correction_badge_(env.correction_badge),
      statistics_(env.statistics),
      settings_window_(env.settings_window),
      dictionary_updater_(env.dictionary_updater),
      app_updater_(env.app_updater),
      session_(env.bridge),
      cmd_tap_detector_(env.desktop.mouse),
      context_(env.platform.clock, env.platform.secure_input, env.desktop.accessibility) {}

KiroeInputController::~KiroeInputController() {
  if (idle_timer_) platform_.main_queue.cancel(*idle_timer_);
}

// Falls back to a substitute object when no statistics were supplied, so callers can record
// without a null check.
UsageStatistics& KiroeInputController::statistics() const { return statistics_ ? *statistics_ : no_usage_statistics(); }

SurroundingContext KiroeInputController::extract_context(const ClientRef& client, const EngineConfigModel& config) {
  return context_.extract(client.get(), config);
}

// Returns true only when the session handled the key. The branches that commit text or switch mode
// still return false, so the key goes on to the app.
bool KiroeInputController::handle(const platform::KeyEvent* event, const ClientRef& client) {
  if (event == nullptr) return false;

  // Comes first so that, with secure input on, neither the key nor the surrounding text is passed
  // to the session.
  if (platform_.secure_input.is_enabled()) {
    cancel_idle_rerank_timer();
    if (session_.has_preedit()) {
      // Only the remembered context is dropped: the composition stays in the session
      // and the next handled key shows it again.
      session_.reset_context();
      if (client && client->marked_range().found()) client->set_marked_text({}, {0, 0}, kNoRange);
      context_.forget_cache();
      hide_panels();
    }
    return false;
  }

  // A copy, so the app lists and the context extraction below work from the same settings for the
  // whole key.
  const EngineConfigModel config = bridge_.get_cached_config();
  bool code_safe = false;
  if (client) {
    if (const std::optional<std::string> id = client->bundle_identifier()) {
      if (contains(config.excluded_bundle_ids, *id)) return false;
      code_safe = contains(config.code_safe_bundle_ids, *id);
    }
  }
  // Sent even when it is false or the client is unknown; otherwise the value from the previous app
  // would stay in force.
  session_.set_code_safe(code_safe);

  if (event->type == platform::KeyEventType::FlagsChanged) {
    if (!config.cmd_tap_switch) return false;
    const std::optional<bool> tap = cmd_tap_detector_.handle_flags_changed(*event);
    if (!tap) return false;
    cancel_idle_rerank_timer();
    const EngineResponseModel reply = session_.set_direct_english(*tap);
    statistics().capture("mode_toggled", EventProperties{{"direct_english", *tap}});
    apply_engine_response(reply, client);
    return false;
  }

  cmd_tap_detector_.record_other_interaction();
  const platform::ModifierFlags mods = event->modifier_flags;
  if ((mods & kCommand) != 0) {
    cancel_idle_rerank_timer();
    if (session_.has_preedit()) {
      // Commit before resetting and before returning false, so the text is already in the document
      // when the app acts on the shortcut.
      commit_pending_preedit(client);
      session_.reset_context();
      hide_panels();
    }
    return false;
  }

  cancel_idle_rerank_timer();
  // The surrounding text is read only after the session says it wants the key, which spares that
  // work for keys that go straight to the app.
  if (session_.will_consume_key(event->key_code, event->characters, mods)) {
    const SurroundingContext ctx = extract_context(client, config);
    const EngineResponseModel reply =
        session_.process_key(event->key_code, event->characters, mods, ctx.left, ctx.right);
    if (!reply.handled) return false;
    apply_engine_response(reply, client);
    // No re-rank is scheduled while a panel is showing or once the composition is empty.
    if (!reply.preedit.empty() && !reply.show_panel) {
      schedule_idle_rerank_timer(client);
    } else {
      cancel_idle_rerank_timer();
    }
    return true;
  }

  if (!session_.has_preedit()) return false;
  // Among keys the session does not want, only those with Control end the composition here. Others
  // pass through and leave it as it is.
  if ((mods & kControl) != 0) {
    cancel_idle_rerank_timer();
    commit_pending_preedit(client);
    session_.reset_context();
    hide_panels();
  }
  return false;
}

// Leaves the marked text, session context and panels alone, so callers follow it with
// reset_context() and hide_panels().
void KiroeInputController::commit_pending_preedit(const ClientRef& client) {
  const EngineResponseModel reply = session_.force_commit(std::nullopt, std::nullopt);
  if (reply.commit_metrics) statistics().record_commit_metrics(*reply.commit_metrics);
  if (!reply.committed.empty() && client) client->insert_text(reply.committed, kNoRange);
}

// Metrics are recorded even without a client. Committed text goes in before the new marked text,
// so a reply carrying both leaves the composition after the commit.
void KiroeInputController::apply_engine_response(const EngineResponseModel& r, const ClientRef& client) {
  if (r.commit_metrics) statistics().record_commit_metrics(*r.commit_metrics);
  if (!client) return;
  if (!r.committed.empty()) client->insert_text(r.committed, kNoRange);
  if (!r.preedit.empty()) {
    // Client ranges count UTF-16 units, not bytes: "日本" is 6 bytes in UTF-8 but has length 2 here.
    const std::int64_t n = platform::utf16_length(r.preedit);
    platform::AttributedText marked{r.preedit, {{0, n, platform::UnderlineStyle::Single}}};
    for (const ClauseDisplayModel& c : r.clauses) {
      if (!c.focused) continue;
      // Clamps the clause to the preedit. With n = 5, a clause at 3 of length 4 becomes 3 and 2;
      // one starting at 7 becomes 5 and 0 and gets no thick underline.
      const std::int64_t s = std::max<std::int64_t>(0, std::min(c.start_utf16, n));
      const std::int64_t l = std::min(n - s, c.len_utf16);
      if (l > 0) marked.underlines.push_back({s, l, platform::UnderlineStyle::Thick});
    }
    client->set_marked_text(marked, {n, 0}, kNoRange);
  } else if (r.committed.empty()) {
    client->set_marked_text({}, {0, 0}, kNoRange);
  }

  // The panels are placed at the first focused clause, or at the start of the text when none is
  // focused.
  std::int64_t index = 0;
  for (const ClauseDisplayModel& c : r.clauses) {
    if (c.focused) {
      index = c.start_utf16;
      break;
    }
  }
  platform::Rect rect = client->line_rectangle(index);
  if (rect.is_zero()) rect = client->line_rectangle(0);
  bool valid = true;
  if (rect.is_zero()) {
    const platform::Point mouse = desktop_.mouse.location();
    // Last resort when the client gives no line rectangle: a pointer at (100, 300) yields {100,
    // 280, 1, 20}. With valid false the badge stays hidden, while the candidate window still gets
    // this rectangle.
    rect = {mouse.x, mouse.y - 20, 1, 20};
    valid = false;
  }
  update_auxiliary_panels_sync(r, rect, valid, client);
}

void KiroeInputController::update_auxiliary_panels_sync(const EngineResponseModel& response,
                                                        const platform::Rect& cursor_rect, bool valid,
                                                        const ClientRef& client) {
  std::weak_ptr<platform::TextInputClient> weak_client = client;
  if (platform_.main_queue.is_current()) {
    update_panels(response, cursor_rect, valid, weak_client);
    return;
  }
  // Off the main thread the reply is copied into the queued block, which holds the
  // controller only weakly.
  std::weak_ptr<KiroeInputController*> weak_self = self_;
  platform_.main_queue.post([weak_self, weak_client, response, cursor_rect, valid] {
    if (auto self = weak_self.lock()) (*self)->update_panels(response, cursor_rect, valid, weak_client);
  });
}

void KiroeInputController::update_panels(const EngineResponseModel& response, const platform::Rect& cursor_rect,
                                         bool valid, const std::weak_ptr<platform::TextInputClient>& weak_client) {
  std::weak_ptr<KiroeInputController*> weak_self = self_;
  // The badge is shown only when the candidate window is not, so the two never share the cursor
  // position.
  const bool window_shown = response.show_panel && !response.candidates.empty();
  candidate_window_.update(response, cursor_rect, [weak_self, weak_client](std::int64_t index) {
    if (auto s = weak_self.lock()) (*s)->on_candidate_click(index, weak_client);
  });
  if (!window_shown && valid && !response.preedit.empty() && response.correction_notice) {
    correction_badge_.update(*response.correction_notice, cursor_rect);
  } else {
    correction_badge_.hide();
  }
}

void KiroeInputController::hide_panels() {
  update_auxiliary_panels_sync(EngineResponseModel::unhandled(), {}, false, nullptr);
}

void KiroeInputController::on_candidate_click(std::int64_t index,
                                              const std::weak_ptr<platform::TextInputClient>& weak_client) {
  cancel_idle_rerank_timer();
  const ClientRef client = weak_client.lock();
  const SurroundingContext ctx = extract_context(client, bridge_.get_cached_config());
  const EngineResponseModel reply = session_.select_candidate(index, ctx.left, ctx.right);
  // An unhandled reply means the session kept its composition: applying it would clear
  // the marked text the user is still converting.
  if (!reply.handled) return;
  apply_engine_response(reply, client);
}

void KiroeInputController::schedule_idle_rerank_timer(const ClientRef& client) {
  cancel_idle_rerank_timer();
  if (platform_.secure_input.is_enabled()) return;
  if (!bridge_.get_cached_config().neural_reranker_enabled) return;
  if (!bridge_.get_cached_reranker_info().ready) return;
  // Taken after the cancel above has bumped the counter. If that made it 8, g is 8, and any later
  // cancel makes it 9, which stops both the create step and the timer callback.
  const std::uint64_t g = idle_generation_;
  idle_client_ = client;
  std::weak_ptr<KiroeInputController*> weak_self = self_;
  std::weak_ptr<platform::TextInputClient> weak_client = client;
  auto create = [weak_self, weak_client, g] {
    auto self = weak_self.lock();
    if (!self || (*self)->idle_generation_ != g) return;
    KiroeInputController& c = **self;
    c.idle_timer_ = c.platform_.main_queue.schedule_after(kIdleRerankDelay, [weak_self, weak_client, g] {
      if (auto s = weak_self.lock()) (*s)->on_idle_timer(g, weak_client);
    });
  };
  if (platform_.main_queue.is_current()) {
    create();
  } else {
    platform_.main_queue.post(std::move(create));
  }
}

void KiroeInputController::on_idle_timer(std::uint64_t g, const std::weak_ptr<platform::TextInputClient>& weak_client) {
  if (idle_generation_ != g) return;
  // This timer has fired, so its id is dropped before a later cancel could try to use it.
  idle_timer_.reset();
  // Both conditions may have changed during the delay, so they are tested again.
  if (platform_.secure_input.is_enabled() || !session_.has_preedit()) return;
  ClientRef client = weak_client.lock();
  if (!client) client = idle_client_.lock();
  const SurroundingContext ctx = extract_context(client, bridge_.get_cached_config());
  const EngineResponseModel reply = session_.apply_idle_rerank(ctx.left, ctx.right);
  // The generation is compared once more after the session call, so a reply overtaken by a newer
  // key or cancel is dropped.
  if (idle_generation_ == g && reply.handled && !reply.preedit.empty()) apply_engine_response(reply, client);
}

void KiroeInputController::cancel_idle_rerank_timer() {
  // Bumped even when no timer is set, because a create block may still be waiting in the main
  // queue.
  ++idle_generation_;  // unsigned: wraps around
  idle_client_.reset();
  if (!idle_timer_) return;
  const platform::TimerId id = *idle_timer_;
  idle_timer_.reset();
  if (platform_.main_queue.is_current()) {
    platform_.main_queue.cancel(id);
  } else {
    // Captures the queue and the id rather than the controller, so the cancel still runs if the
    // controller is gone by then.
    platform_.main_queue.post([&queue = platform_.main_queue, id] { queue.cancel(id); });
  }
}

}  // namespace kiroe::frontend
