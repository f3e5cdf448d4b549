// Improvement request texts and body.
#include "kiroe/settings/feedback_request.hpp"

#include <nlohmann/json.hpp>

#include "kiroe/settings/text_rules.hpp"

namespace kiroe::settings {

// Cleans, checks and serializes a feedback form, and words the outcome for the user. The checks
// and the body take the form as given, so submit_feedback passes the result of trimmed_form to
// both; a field of nothing but white space then counts as empty.
FeedbackForm trimmed_form(const FeedbackForm& f) {
  return FeedbackForm{trimmed(f.raw_romaji), trimmed(f.actual_committed), trimmed(f.expected_surface), trimmed(f.note)};
}

// Returns the message of the first rule broken, or nullopt when the form may be sent. Lengths are
// grapheme clusters, not bytes: 200 kana pass although they take 600 bytes.
std::optional<std::string> feedback_validation_message(const FeedbackForm& t) {
  if (t.raw_romaji.empty() || grapheme_count(t.raw_romaji) > 200) return "ローマ字を 1〜200 文字で入力してください";
  if (t.expected_surface.empty() || grapheme_count(t.expected_surface) > 200) {
    return "期待した変換結果を 1〜200 文字で入力してください";
  }
  if (grapheme_count(t.actual_committed) > 200) return "実際の変換結果は 200 文字以内で入力してください";
  if (grapheme_count(t.note) > 400) return "補足メモは 400 文字以内で入力してください";
  return std::nullopt;
}

std::optional<std::string> feedback_body(const FeedbackForm& t, const std::string& app_version) {
  nlohmann::json body = {{"raw_romaji", t.raw_romaji},
                         {"actual_committed", t.actual_committed},
                         {"expected_surface", t.expected_surface},
                         {"note", t.note},
                         {"app_version", app_version},
                         {"os", "macOS"}};
  // dump() throws when a string is not valid UTF-8; nullopt lets submit_feedback stop before
  // sending.
  try {
    return body.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::string feedback_outcome_text(const FeedbackOutcome& o) {
  // An error comes first because submit_feedback leaves the status at 0 then.
  if (o.error) return "送信エラー: " + *o.error;
  if (o.status == 429) return "送信回数の上限に達しました。1分ほど待ってから再試行してください";
  if (o.status == 201) return "送信しました（ご協力ありがとうございます）";
  return "送信に失敗しました (HTTP " + std::to_string(o.status) + ")";
}

platform::HttpsClientOptions feedback_client_options() {
  platform::HttpsClientOptions o;
  o.connect_timeout = std::chrono::milliseconds(15'000);
  o.idle_timeout = std::chrono::milliseconds(15'000);
  o.request_timeout = std::chrono::milliseconds(15'000);
  o.overall_timeout = std::chrono::milliseconds(15'000);
  return o;
}

}  // namespace kiroe::settings
