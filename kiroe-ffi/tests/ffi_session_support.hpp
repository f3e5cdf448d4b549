// A fake front end for the session tests: it types romaji and named keys through
// kiroe.h only, decoding each reply, as the input-method controller would.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ffi_fixture.hpp"
#include "kiroe.h"

namespace kiroe::test {

// macOS virtual key codes.
enum MacKey : std::uint16_t {
  kA = 0,  // any letter key; the characters decide
  kReturn = 36,
  kTab = 48,
  kSpace = 49,
  kDelete = 51,
  kEscape = 53,
  kF6 = 97,
  kF7 = 98,
  kF8 = 100,
  kF9 = 101,
  kF10 = 109,
  kEisu = 102,
  kKana = 104,
  kLeft = 123,
  kRight = 124,
  kDown = 125,
  kUp = 126,
};
inline constexpr std::uint32_t kShift = 1, kControl = 2, kOption = 4, kCommand = 8;

using Json = nlohmann::json;

inline Json parse(char* text) {
  const std::string s = take(text);
  return Json::parse(s, nullptr, false);
}

class FrontEnd {
 public:
  explicit FrontEnd(const std::string& data_dir = "") {
    engine_ = kiroe_engine_new(nullptr, data_dir.c_str());
    session_ = kiroe_session_new(engine_);
  }
  ~FrontEnd() {
    kiroe_session_free(session_);
    kiroe_engine_free(engine_);
  }
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  KiroeEngineHandle* engine() const { return engine_; }
  KiroeSessionHandle* session() const { return session_; }

  Json key(std::uint16_t code, const char* chars = "", std::uint32_t mods = 0, const char* left = nullptr,
           const char* right = nullptr) {
    last_ = parse(kiroe_session_process_key(session_, code, chars, mods, left, right));
    committed_ += last_.value("committed", "");
    return last_;
  }
  // Types each character as its own key press; a space is the Space key.
  Json type(std::string_view romaji) {
    for (char c : romaji) {
      const char chars[2] = {c, '\0'};
      key(c == ' ' ? kSpace : kA, chars);
    }
    return last_;
  }
  bool will_consume(std::uint16_t code, const char* chars = "", std::uint32_t mods = 0) {
    return kiroe_session_will_consume_macos_key(session_, code, chars, mods);
  }
  void config(const std::string& json_fields) {
    auto cfg = Json::parse(take(kiroe_engine_get_config(engine_)));
    cfg.update(Json::parse(json_fields));
    ASSERT_TRUE(kiroe_engine_update_config(engine_, cfg.dump().c_str()));
  }
  Json recent() const { return Json::parse(take(kiroe_engine_list_recent_conversions_json(engine_))); }
  Json learning() const { return Json::parse(take(kiroe_engine_list_learning(engine_))); }

  const Json& last() const { return last_; }
  // Everything committed so far, across replies.
  const std::string& committed() const { return committed_; }

 private:
  KiroeEngineHandle* engine_ = nullptr;
  KiroeSessionHandle* session_ = nullptr;
  Json last_;
  std::string committed_;
};

// The focused clause's index in a reply, or -1.
inline int focused_index(const Json& reply) {
  const auto& clauses = reply["clauses"];
  for (std::size_t i = 0; i < clauses.size(); ++i)
    if (clauses[i]["focused"].get<bool>()) return static_cast<int>(i);
  return -1;
}

}  // namespace kiroe::test
