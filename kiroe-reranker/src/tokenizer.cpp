// Unigram tokenizer: a byte trie of the pieces and a best-path search over byte
// offsets. Ties keep the first path found (smaller starts first, the unknown step
// before pieces, shorter pieces before longer), which keeps ids stable across runs.
#include "kiroe/reranker/tokenizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiroe/util/utf8.hpp"

namespace kiroe::reranker {
namespace {

constexpr std::string_view kSpaceMarker = "\xE2\x96\x81";  // U+2581

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "<0xE3>" -> 0xE3.
std::optional<std::uint8_t> byte_token_value(std::string_view t) {
  // The size test comes first, so the fixed indexes 3, 4 and 5 below are in range.
  if (t.size() != 6 || t.substr(0, 3) != "<0x" || t[5] != '>') return std::nullopt;
  const int hi = hex_value(t[3]), lo = hex_value(t[4]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

// Falls back to dflt when the key is absent and also when its value cannot be read as a size, such
// as a string or a negative integer.
std::uint32_t id_or(const std::unordered_map<std::string, GgufValue>& md, const char* key, std::uint32_t dflt) {
  auto it = md.find(key);
  if (it == md.end()) return dflt;
  auto v = it->second.as_usize();
  return v ? static_cast<std::uint32_t>(*v) : dflt;
}

}  // namespace

// The token list is required. A file without scores or token types passes null pointers on, and
// build applies its defaults.
std::expected<UnigramTokenizer, std::string> UnigramTokenizer::from_gguf(
    const std::unordered_map<std::string, GgufValue>& md) {
  auto it = md.find("tokenizer.ggml.tokens");
  const std::vector<std::string>* tokens = it == md.end() ? nullptr : it->second.as_string_array();
  if (tokens == nullptr) return std::unexpected("Missing tokenizer.ggml.tokens in GGUF");
  const std::vector<float>* scores = nullptr;
  if (auto s = md.find("tokenizer.ggml.scores"); s != md.end()) scores = s->second.as_f32_array();
  const std::vector<std::int32_t>* types = nullptr;
  if (auto t = md.find("tokenizer.ggml.token_type"); t != md.end()) types = t->second.as_i32_array();
  return build(*tokens, scores, types, id_or(md, "tokenizer.ggml.bos_token_id", 1),
               id_or(md, "tokenizer.ggml.unknown_token_id", 0));
}

std::expected<UnigramTokenizer, std::string> UnigramTokenizer::build(std::span<const std::string> tokens,
                                                                     const std::vector<float>* scores,
                                                                     const std::vector<std::int32_t>* types,
                                                                     std::uint32_t bos_id, std::uint32_t unk_id) {
  if (tokens.empty()) return std::unexpected("Empty vocabulary");
  UnigramTokenizer t;
  t.bos_id_ = bos_id;
  t.unk_id_ = unk_id;
  t.token_count_ = tokens.size();
  // Node 0 is the root. It is never anyone's child, so a child index of 0 can mean "no such child"
  // here and in encode.
  t.nodes_.emplace_back();
  float lowest = std::numeric_limits<float>::infinity();
  bool any = false;
  for (std::size_t id = 0; id < tokens.size(); ++id) {
    const std::string& text = tokens[id];
    // Recorded before the type filter below, because byte tokens are kept out of the trie yet must
    // still serve as the fallback for unknown characters. If two pieces name the same byte, the
    // later id wins.
    if (auto b = byte_token_value(text)) t.byte_fallback_[*b] = {true, static_cast<std::uint32_t>(id)};
    if (text.empty()) continue;
    bool user_defined = false;
    if (types != nullptr && id < types->size()) {
      const std::int32_t type = (*types)[id];
      if (type != 1 && type != 4) continue;  // control, unknown, unused and byte tokens never match text
      user_defined = type == 4;
    }
    float score = 0.0f;
    // User-defined pieces keep score 0, so they cost nothing on a path. A normal piece without a
    // score gets -10.
    if (!user_defined) score = (scores != nullptr && id < scores->size()) ? (*scores)[id] : -10.0f;
    std::uint32_t node = 0;
    for (unsigned char c : text) {
      std::uint32_t next = 0;
      for (const auto& [byte, child] : t.nodes_[node].children) {
        if (byte == c) {
          next = child;
          break;
        }
      }
      if (next == 0) {
        next = static_cast<std::uint32_t>(t.nodes_.size());
        // The link is stored before the new node is appended. Growing nodes_ may move its
        // elements, so nodes are reached by index and no reference is held across the append.
        t.nodes_[node].children.emplace_back(c, next);
        t.nodes_.emplace_back();
      }
      node = next;
    }
    // A piece whose text occurs twice ends on the same node, and the later id and score replace
    // the earlier ones.
    t.nodes_[node].is_end = true;
    t.nodes_[node].id = static_cast<std::uint32_t>(id);
    t.nodes_[node].score = score;
    any = true;
    if (score < lowest) lowest = score;
  }
  // An unknown step costs 10 more than the worst piece: with a lowest score of -12 it is -22. The
  // fixed value serves a vocabulary where no piece entered the trie.
  t.unk_score_ = any ? lowest - 10.0f : -35.0f;
  return t;
}

// Works in three passes: spaces become markers, a forward search scores the ways to split the
// text, and a walk back from the end collects the ids. Empty text returns no ids, not even for a
// prefix marker.
std::vector<std::uint32_t> UnigramTokenizer::encode(std::string_view text, bool prefix) const {
  std::vector<std::uint32_t> ids;
  if (text.empty()) return ids;
  std::string norm;
  // Upper bound: each byte may be a space that grows to three bytes, plus three for a leading
  // marker.
  norm.reserve(text.size() * 3 + 3);
  if (prefix && text.front() != ' ' && !text.starts_with(kSpaceMarker)) norm += kSpaceMarker;
  for (char c : text) {
    if (c == ' ') {
      norm += kSpaceMarker;
    } else {
      norm += c;
    }
  }
  const std::size_t n = norm.size();
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  constexpr std::uint32_t kNoToken = UINT32_MAX;
  // best[k] is the top score found for the first k bytes. back[k] is where the last segment of
  // that path starts, and token[k] is its id, or kNoToken for an unknown step.
  std::vector<float> best(n + 1, kNone);
  std::vector<std::uint32_t> back(n + 1, 0);
  std::vector<std::uint32_t> token(n + 1, kNoToken);
  best[0] = 0.0f;
  // Starts are visited character by character; a malformed byte counts as one
  // character of its own, so every offset the walk lands on is reachable.
  for (std::size_t s = 0, e = 0; s < n; s = e) {
    const auto ch = util::decode_utf8(norm, s);
    e = s + (ch ? ch->len : 1);
    if (best[s] == kNone) continue;
    if (best[s] + unk_score_ > best[e]) {
      best[e] = best[s] + unk_score_;
      back[e] = static_cast<std::uint32_t>(s);
      token[e] = kNoToken;
    }
    std::uint32_t node = 0;
    // A piece may end inside a multi-byte character. That offset gets a score too, but the outer
    // walk never starts there, so it cannot join the final path.
    for (std::size_t i = s; i < n; ++i) {
      const auto c = static_cast<unsigned char>(norm[i]);
      std::uint32_t next = 0;
      for (const auto& [byte, child] : nodes_[node].children) {
        if (byte == c) {
          next = child;
          break;
        }
      }
      if (next == 0) break;
      node = next;
      const TrieNode& tn = nodes_[node];
      // With scores a = -2, b = -3 and ab = -4, offset 2 is first reached by "ab" at -4, and the
      // later path a, b at -5 does not replace it.
      if (tn.is_end && best[s] + tn.score > best[i + 1]) {
        best[i + 1] = best[s] + tn.score;
        back[i + 1] = static_cast<std::uint32_t>(s);
        token[i + 1] = tn.id;
      }
    }
  }
  // Walk back from the end, emitting each segment's ids backwards, then turn the
  // whole list around into text order.
  for (std::size_t e = n; e > 0;) {
    // A stored start lies below its end, so e shrinks on each turn and the loop finishes at 0.
    const std::size_t s = back[e];
    if (token[e] != kNoToken) {
      ids.push_back(token[e]);
    } else {
      // An unknown character of three bytes becomes three byte ids if each byte has a token. If
      // even one lacks it, the whole character becomes a single unknown id.
      bool all_bytes = true;
      for (std::size_t i = s; i < e; ++i)
        all_bytes = all_bytes && byte_fallback_[static_cast<unsigned char>(norm[i])].first;
      if (all_bytes) {
        // Pushed last byte first, because the final reverse flips the whole list.
        for (std::size_t i = e; i-- > s;) ids.push_back(byte_fallback_[static_cast<unsigned char>(norm[i])].second);
      } else {
        ids.push_back(unk_id_);
      }
    }
    e = s;
  }
  std::reverse(ids.begin(), ids.end());
  return ids;
}

}  // namespace kiroe::reranker
