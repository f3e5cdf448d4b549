// SHA-256, strict base64 and Ed25519 checks: the faults that matter are a digest that
// differs between the streaming and the one-shot form, base64 that accepts junk after
// the padding (libsodium's end pointer does), and a signature check that passes a
// changed message, a cut signature or a key of the wrong size.
#include <sodium.h>

#include <gtest/gtest.h>

#include <string>

#include "kiroe/platform/crypto.hpp"

namespace kp = kiroe::platform;

namespace {

TEST(Sha256, KnownDigestsAndStreamingAgree) {
  EXPECT_EQ(kp::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(kp::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string big(200'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  kp::Sha256 h;
  for (std::size_t at = 0; at < big.size(); at += 65536) h.update(std::string_view(big).substr(at, 65536));
  EXPECT_EQ(h.finish_hex(), kp::sha256_hex(big));
}

TEST(Base64, StandardPaddedAlphabetOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"+/8=", std::string("\xfb\xff", 2)},
      {"YQ", std::nullopt},        // padding left out
      {"YWJj\n", std::nullopt},    // a line break
      {" YWJj", std::nullopt},     // a space
      {"YQ==YQ==", std::nullopt},  // bytes after the padding
      {"YQ==!", std::nullopt},
      {"-_8=", std::nullopt},  // the URL-safe alphabet
  };
  for (const Case& c : cases) EXPECT_EQ(kp::base64_decode(c.text), c.bytes) << '"' << c.text << '"';
  EXPECT_EQ(kp::base64_encode("abc"), "YWJj");
  EXPECT_EQ(kp::base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Ed25519, VerifiesOnlyTheSignedBytesWithTheRightKey) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  ASSERT_EQ(sodium_init() < 0, false);
  crypto_sign_keypair(pk, sk);
  const std::string message = R"({"schema_version":1})";
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  const std::string signature(reinterpret_cast<char*>(sig), sizeof sig);

  auto key = kp::Ed25519PublicKey::from_raw(std::string_view(reinterpret_cast<char*>(pk), sizeof pk));
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(key->is_valid_signature(signature, message));
  EXPECT_FALSE(key->is_valid_signature(signature, message + " "));
  EXPECT_FALSE(key->is_valid_signature(signature.substr(0, 63), message));
  std::string flipped = signature;
  flipped[10] ^= 1;
  EXPECT_FALSE(key->is_valid_signature(flipped, message));

  unsigned char other_pk[crypto_sign_PUBLICKEYBYTES], other_sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(other_pk, other_sk);
  auto other = kp::Ed25519PublicKey::from_raw(std::string_view(reinterpret_cast<char*>(other_pk), sizeof other_pk));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->is_valid_signature(signature, message));

  for (std::size_t len : {0u, 31u, 33u, 64u}) {
    EXPECT_FALSE(kp::Ed25519PublicKey::from_raw(std::string(len, 'k'))) << len;
  }
}

}  // namespace
