// What the services need of a crypto framework, on libsodium: SHA-256 (whole and
// streaming), strict standard base64, and Ed25519 signature checks against a raw
// 32-byte public key.
//
// Base64 here is the standard alphabet with padding and nothing else: a line break,
// a space or any byte after the padding makes the text invalid (libsodium alone
// accepts trailing junk when asked for an end pointer, so the end is checked).
// Everything is thread-safe; libsodium is initialised on first use.
#pragma once

#include <sodium.h>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiroe::platform {

// Lowercase hexadecimal, two digits per byte.
std::string hex_lower(std::string_view bytes);

std::string sha256_hex(std::string_view data);

// A running SHA-256 for data that never sits in memory whole (a decompressed
// dictionary of 150 MB).
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // Ends the computation; further updates are not allowed.
  std::string finish_hex();

 private:
  crypto_hash_sha256_state state_;
};

// A random (version 4) UUID in lowercase: names temporary files no one can predict.
std::string random_uuid_lower();

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

class Ed25519PublicKey {
 public:
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kSignatureSize = 64;

  // Refuses anything that is not exactly 32 bytes, with a message naming the length.
  static std::expected<Ed25519PublicKey, std::string> from_raw(std::string_view raw);

  bool is_valid_signature(std::string_view signature, std::string_view message) const;

 private:
  Ed25519PublicKey() = default;
  std::array<unsigned char, kSize> key_{};
};

}  // namespace kiroe::platform
