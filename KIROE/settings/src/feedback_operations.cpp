// The view model's recent-conversion and improvement-request operations. The request
// is sent on the network queue; its answer comes back to the main queue, where the
// view model is touched only if it still exists (the answer holds it weakly). Nothing
// of a request or its answer is logged.
#include "kiroe/settings/feedback_request.hpp"
#include "kiroe/settings/settings_view_model.hpp"

namespace kiroe::settings {

void SettingsViewModel::refresh_recent_conversions() {
  state_.recent_conversions = env_.bridge.list_recent_conversions();
  notify();
}

void SettingsViewModel::clear_recent_conversions() {
  env_.bridge.clear_recent_conversions();
  state_.recent_conversions.clear();
  state_.feedback_status = "メモリ内の変換履歴を消去しました";
  notify();
}

void SettingsViewModel::prefill_feedback(const frontend::RecentConversionModel& from) {
  state_.feedback_raw_romaji = from.raw_romaji;
  state_.feedback_actual_committed = from.committed;
  state_.feedback_expected_surface.clear();
  state_.feedback_note.clear();
  state_.feedback_status.clear();
  notify();
}

void SettingsViewModel::submit_feedback() {
  const FeedbackForm form = trimmed_form({state_.feedback_raw_romaji, state_.feedback_actual_committed,
                                          state_.feedback_expected_surface, state_.feedback_note});
  std::optional<std::string> refusal = feedback_validation_message(form);
  const auto endpoint = platform::parse_url(env_.feedback_endpoint);
  if (!refusal && (!endpoint || endpoint->scheme != "https" || endpoint->host.empty())) {
    refusal = "送信先 URL が不正です";
  }
  if (refusal) {
    state_.feedback_status = *refusal;
    notify();
    return;
  }
  const auto body = feedback_body(form, env_.main_bundle.info_string("CFBundleShortVersionString").value_or(""));
  if (!body) {
    state_.feedback_status = "送信データの作成に失敗しました";
    notify();
    return;
  }
  auto request = std::make_shared<platform::HttpsRequest>();
  request->url = endpoint->url;
  request->headers = {{"Content-Type", "application/json; charset=utf-8"}};
  request->post_body = *body;
  request->max_redirects = 0;
  const std::string host = endpoint->host;
  request->allow_url = [host](const platform::UrlParts& u) { return u.host == host; };
  // Only the status code is used: every status ends the transfer before the body, and
  // comes back as the refused status.
  request->accept_status = [](int) { return false; };

  state_.is_submitting_feedback = true;
  state_.feedback_status = "送信中…";
  notify();

  std::weak_ptr<SettingsViewModel*> weak = self_;
  platform::HttpsClient* https = &env_.https;
  platform::TaskQueue* main = &env_.main_queue;
  env_.network_queue.post([request, weak, https, main] {
    int status = 0;
    std::optional<std::string> error;
    auto reply = https->get(*request);
    if (reply) {
      status = reply->status;  // not reached: no status is accepted
    } else if (reply.error().kind == platform::HttpsErrorKind::StatusRefused) {
      status = reply.error().status;
    } else {
      error = reply.error().message;
    }
    main->post([weak, status, error] {
      if (auto self = weak.lock()) (*self)->finish_feedback(status, error);
    });
  });
}

void SettingsViewModel::finish_feedback(int status, std::optional<std::string> error) {
  state_.is_submitting_feedback = false;
  if (!error && status == 201) {
    state_.feedback_raw_romaji.clear();
    state_.feedback_actual_committed.clear();
    state_.feedback_expected_surface.clear();
    state_.feedback_note.clear();
  }
  state_.feedback_status = feedback_outcome_text(FeedbackOutcome{status, error});
  notify();
}

}  // namespace kiroe::settings
