/*
 * Turns a failed update check into two kinds of text: a short code that goes out with the usage
 * event, and a Japanese sentence for the status display. A failure that carries no typed error
 * counts as network or I/O trouble and has its own wording in both.
 */
#include "kiroe/services/app_update_error.hpp"

namespace kiroe::services {

std::string AppUpdateError::reason_code() const {
  switch (kind_) {
    case Kind::BadStatus: return "http_" + std::to_string(status_);
    case Kind::InvalidResponse: return "invalid_response";
    case Kind::TooLarge: return "too_large";
  }
  return "invalid_response";
}

std::string AppUpdateError::error_description() const {
  switch (kind_) {
    case Kind::BadStatus: return "HTTP エラー (" + std::to_string(status_) + ")";
    case Kind::InvalidResponse: return "サーバー応答が不正です";
    case Kind::TooLarge: return "更新情報サイズが上限を超えています";
  }
  return "サーバー応答が不正です";
}

std::string AppUpdateFailure::status_message() const {
  return "確認失敗: " + (error ? error->error_description() : std::string("通信エラー"));
}

std::string AppUpdateFailure::reason() const { return error ? error->reason_code() : "network_or_io_error"; }

}  // namespace kiroe::services
