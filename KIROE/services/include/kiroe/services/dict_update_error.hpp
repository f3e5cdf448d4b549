// DictUpdateError: why a dictionary or model update failed, with the machine reason
// sent in usage events and the Japanese text shown in the settings window.
//
// UpdateFailure is what a check step returns: either a DictUpdateError or any other
// failure (transport, file system, JSON, key), which the user sees as "通信エラー"
// and usage events report as "network_or_io_error". `detail` is for the log only.
// Plain values.
#pragma once

#include <optional>
#include <string>

namespace kiroe::services {

class DictUpdateError {
 public:
  enum class Kind {
    BadStatus,
    EngineRejected,
    MissingPublicKey,
    InvalidResponse,
    TooLarge,
    SignatureMissingOrInvalid,
    DowngradeRejected,
    ChecksumMismatch,
    InvalidArchive,
    DecompressionFailed,
  };

  static DictUpdateError bad_status(int status) { return DictUpdateError(Kind::BadStatus, status, {}); }
  // `artifact`: "overlay", "base" or "reranker".
  static DictUpdateError engine_rejected(std::string artifact) {
    return DictUpdateError(Kind::EngineRejected, 0, std::move(artifact));
  }
  static DictUpdateError of(Kind kind) { return DictUpdateError(kind, 0, {}); }

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& artifact() const { return artifact_; }

  std::string reason_code() const;
  std::string error_description() const;

  friend bool operator==(const DictUpdateError&, const DictUpdateError&) = default;

 private:
  DictUpdateError(Kind kind, int status, std::string artifact)
      : kind_(kind), status_(status), artifact_(std::move(artifact)) {}
  Kind kind_;
  int status_;
  std::string artifact_;
};

struct UpdateFailure {
  std::optional<DictUpdateError> error;  // absent: a failure of another kind
  std::string detail;

  UpdateFailure(DictUpdateError e) : error(std::move(e)) {}  // NOLINT: a DictUpdateError is a failure
  static UpdateFailure other(std::string detail) {
    UpdateFailure f(DictUpdateError::of(DictUpdateError::Kind::InvalidResponse));
    f.error.reset();
    f.detail = std::move(detail);
    return f;
  }

  // "更新失敗: " and the error's text, or "更新失敗: 通信エラー".
  std::string status_message() const;
  // The error's reason code, or "network_or_io_error".
  std::string reason() const;
};

}  // namespace kiroe::services
