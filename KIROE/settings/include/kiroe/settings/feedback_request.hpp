// The improvement request: validating the form, its JSON body and the text its answer
// shows. Lengths are counted in user-perceived characters of the trimmed texts. Pure
// functions, thread-safe; SettingsViewModel::submit_feedback sends the request.
#pragma once

#include <optional>
#include <string>

#include "kiroe/platform/https_client.hpp"

namespace kiroe::settings {

// The request's endpoint: HTTPS, path "/v1/feedback", built in (a reserved name until
// the service has its host).
inline constexpr const char* kFeedbackEndpoint = "https://feedback.kiroe.example/v1/feedback";

struct FeedbackForm {
  std::string raw_romaji;
  std::string actual_committed;
  std::string expected_surface;
  std::string note;
};

// Every field trimmed of white space and line breaks at both ends.
FeedbackForm trimmed_form(const FeedbackForm& form);

// The first failed check's message for a trimmed form, in the order romaji, expected
// result, actual result, note; nullopt when the form may be sent.
std::optional<std::string> feedback_validation_message(const FeedbackForm& trimmed);

// The body: exactly raw_romaji, actual_committed, expected_surface, note, app_version
// and os ("macOS"), compact JSON; nullopt when it cannot be serialised (text that is
// not UTF-8).
std::optional<std::string> feedback_body(const FeedbackForm& trimmed, const std::string& app_version);

// The request's answer, as the section's status line shows it.
struct FeedbackOutcome {
  int status = 0;                    // 0 when the answer was not HTTP
  std::optional<std::string> error;  // the transport error's description
};
std::string feedback_outcome_text(const FeedbackOutcome& outcome);

// The client options of the request: 15 seconds for the whole exchange.
platform::HttpsClientOptions feedback_client_options();

}  // namespace kiroe::settings
