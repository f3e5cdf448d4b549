// AppUpdateError: why an application update check failed, with the machine reason
// sent in the "app_update_failed" usage event and the Japanese text of the status line.
//
// AppUpdateFailure is what the check's fetch and decode return: an AppUpdateError, or
// a failure of any other kind (transport, time-out, an unreadable manifest), which the
// user sees as "通信エラー" and the event reports as "network_or_io_error". Plain values.
#pragma once

#include <optional>
#include <string>

namespace kiroe::services {

class AppUpdateError {
 public:
  enum class Kind { BadStatus, InvalidResponse, TooLarge };

  static AppUpdateError bad_status(int status) { return AppUpdateError(Kind::BadStatus, status); }
  static AppUpdateError of(Kind kind) { return AppUpdateError(kind, 0); }

  Kind kind() const { return kind_; }
  int status() const { return status_; }

  // "http_404", "invalid_response", "too_large".
  std::string reason_code() const;
  // "HTTP エラー (404)", "サーバー応答が不正です", "更新情報サイズが上限を超えています".
  std::string error_description() const;

  friend bool operator==(const AppUpdateError&, const AppUpdateError&) = default;

 private:
  AppUpdateError(Kind kind, int status) : kind_(kind), status_(status) {}
  Kind kind_;
  int status_;
};

struct AppUpdateFailure {
  std::optional<AppUpdateError> error;  // absent: a failure of another kind

  AppUpdateFailure(AppUpdateError e) : error(e) {}  // NOLINT: an AppUpdateError is a failure
  static AppUpdateFailure other() {
    AppUpdateFailure f(AppUpdateError::of(AppUpdateError::Kind::InvalidResponse));
    f.error.reset();
    return f;
  }

  // "確認失敗: " and the error's text, or "確認失敗: 通信エラー".
  std::string status_message() const;
  // The error's reason code, or "network_or_io_error".
  std::string reason() const;
};

}  // namespace kiroe::services
