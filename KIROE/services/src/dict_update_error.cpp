/*
 * Gives an update failure two texts: a code for the usage event and a Japanese sentence for the
 * status line. UpdateFailure is what run_check sees; it passes the question on to the
 * DictUpdateError it holds, and answers in general network or I/O terms when it holds none.
 */
#include "kiroe/services/dict_update_error.hpp"

namespace kiroe::services {

std::string DictUpdateError::reason_code() const {
  switch (kind_) {
    // The number becomes part of the code, so a 503 reply is reported as "http_503".
    case Kind::BadStatus: return "http_" + std::to_string(status_);
    case Kind::EngineRejected: return "engine_rejected_" + artifact_;
    case Kind::MissingPublicKey: return "missing_public_key";
    case Kind::InvalidResponse: return "invalid_response";
    case Kind::TooLarge: return "too_large";
    case Kind::SignatureMissingOrInvalid: return "bad_signature";
    case Kind::DowngradeRejected: return "downgrade_rejected";
    case Kind::ChecksumMismatch: return "checksum_mismatch";
    case Kind::InvalidArchive: return "invalid_archive";
    case Kind::DecompressionFailed: return "gunzip_failed";
  }
  // Reached only if kind_ holds a value that no case names. As the switch has no default label, a
  // compiler can warn when a new Kind is not handled.
  return "invalid_response";
}

std::string DictUpdateError::error_description() const {
  switch (kind_) {
    case Kind::BadStatus: return "HTTP エラー (" + std::to_string(status_) + ")";
    // Unlike the reason code, this sentence does not say which artifact the engine refused.
    case Kind::EngineRejected: return "辞書データの検証に失敗しました";
    case Kind::MissingPublicKey: return "署名検証用の公開鍵が未設定です";
    case Kind::InvalidResponse: return "サーバーからの応答が不正です";
    case Kind::TooLarge: return "辞書サイズが上限を超えています";
    case Kind::SignatureMissingOrInvalid: return "署名の検証に失敗しました";
    case Kind::DowngradeRejected: return "古い辞書バージョンへのダウングレードを拒否しました";
    case Kind::ChecksumMismatch: return "SHA-256 チェックサムが一致しません";
    case Kind::InvalidArchive: return "アーカイブが破損しています";
    case Kind::DecompressionFailed: return "辞書の展開に失敗しました";
  }
  return "サーバーからの応答が不正です";
}

std::string UpdateFailure::status_message() const {
  return "更新失敗: " + (error ? error->error_description() : std::string("通信エラー"));
}

std::string UpdateFailure::reason() const { return error ? error->reason_code() : "network_or_io_error"; }

}  // namespace kiroe::services
