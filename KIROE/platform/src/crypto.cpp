/*
 * Wraps libsodium for hashing, random identifiers, base64 and Ed25519 signature checks, passing
 * binary data as string views and strings. Functions that may be the first to touch the library go
 * through ensure_sodium(), which initialises it once per process even when threads race. Digests
 * and UUIDs share hex_lower() for their text form, and sha256_hex() is the one-shot path through
 * the incremental Sha256.
 */
#include "kiroe/platform/crypto.hpp"

#include <cstdlib>
#include <mutex>

namespace kiroe::platform {
namespace {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only when the system cannot give random numbers; nothing here can work
    // then, and continuing would verify with an unseeded library.
    if (sodium_init() < 0) std::abort();
  });
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would index outside the table. Byte 0xA7 gives "a",
  // then "7".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0f]);
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.finish_hex();
}

Sha256::Sha256() {
  ensure_sodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::string_view bytes) { crypto_hash_sha256_update(&state_, bytes_of(bytes), bytes.size()); }

// Finalising uses up the state, so call this once, after the last update; the 32-byte digest
// becomes 64 digits.
std::string Sha256::finish_hex() {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, out);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::string random_uuid_lower() {
  ensure_sodium();
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version 4 and variant bits and keeps the rest random: 0xFF becomes 0x4F here and 0xBF
  // in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string hex = hex_lower(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::optional<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Four characters decode to three bytes; the extra 3 covers the division's remainder, so 10
  // characters get room for 9 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // text with a trailing line feed is rejected here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  // The macro's length includes the NUL: 3 bytes need 5 here and leave 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes_of(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::expected<Ed25519PublicKey, std::string> Ed25519PublicKey::from_raw(std::string_view raw) {
  ensure_sodium();
  if (raw.size() != kSize) {
    return std::unexpected("an Ed25519 public key has 32 bytes, not " + std::to_string(raw.size()));
  }
  Ed25519PublicKey key;
  for (std::size_t i = 0; i < kSize; ++i) key.key_[i] = static_cast<unsigned char>(raw[i]);
  return key;
}

bool Ed25519PublicKey::is_valid_signature(std::string_view signature, std::string_view message) const {
  // The verify call takes no signature length and reads a fixed 64 bytes, so a shorter view would
  // be read past its end.
  if (signature.size() != kSignatureSize) return false;
  return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(), key_.data()) == 0;
}

}  // namespace kiroe::platform
