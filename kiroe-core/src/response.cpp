// JSON of the session reply. Written by hand into one buffer: the reply is built for
// every key press, and a generic tree would allocate a node per key.
#include "kiroe/core/response.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "kiroe/util/utf8.hpp"

namespace kiroe::core {
namespace {

class Writer {
 public:
  // The buffer is sized up front and written through a cursor: every piece of the
  // reply is a few bytes, and a bounds-checked append per piece cost more than the
  // bytes themselves.
  explicit Writer(std::size_t reserve) { out_.resize(reserve); }

  // Keys are literals: their lengths are known here, and each is copied as a constant.
  template <std::size_t N>
  void key(const char (&k)[N]) {
    char* p = room(N + 3);
    if (need_comma_) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, k, N - 1);
    p += N - 1;
    *p++ = '"';
    *p++ = ':';
    end_at(p);
    need_comma_ = true;
  }
  void open_object() {
    char* p = room(2);
    if (in_array_ && need_comma_) *p++ = ',';
    *p++ = '{';
    end_at(p);
    need_comma_ = false;
  }
  void close_object() {
    put('}');
    need_comma_ = true;
  }
  // Validates while it escapes: one pass over the text instead of two. Text that is not
  // UTF-8 fails the whole reply, so what was written of it no longer matters.
  void string(std::string_view s) {
    put('"');
    // A reply is mostly text that needs no escape: it goes in whole runs, not byte by byte.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        const auto d = util::decode_utf8(s, i);
        if (!d) {
          ok_ = false;
          return;
        }
        i += d->len;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      write(s.substr(run, i - run));
      run = ++i;
      switch (c) {
        case '"': write("\\\""); break;
        case '\\': write("\\\\"); break;
        case '\n': write("\\n"); break;
        case '\r': write("\\r"); break;
        case '\t': write("\\t"); break;
        case '\b': write("\\b"); break;
        case '\f': write("\\f"); break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          write(std::string_view(u, sizeof u));
        }
      }
    }
    char* p = room(s.size() - run + 1);
    p = copy(p, s.substr(run));
    *p++ = '"';
    end_at(p);
  }
  void boolean(bool b) { write(b ? std::string_view("true") : std::string_view("false")); }
  void number(std::uint64_t n) {
    char* p = room(20);
    end_at(std::to_chars(p, p + 20, n).ptr);
  }
  template <std::size_t N>
  void field(const char (&k)[N], std::string_view v) {
    key(k), string(v);
  }
  template <std::size_t N>
  void field(const char (&k)[N], bool v) {
    key(k), boolean(v);
  }
  template <std::size_t N>
  void field(const char (&k)[N], std::uint64_t v) {
    key(k), number(v);
  }

  // Arrays of objects only: each element is opened with open_object.
  void open_array() {
    put('[');
    need_comma_ = false;
    in_array_ = true;
  }
  void close_array() {
    put(']');
    need_comma_ = true;
    in_array_ = false;
  }

  bool ok() const { return ok_; }
  std::string take() {
    out_.resize(len_);
    return std::move(out_);
  }

 private:
  // A cursor with at least n writable bytes after it.
  char* room(std::size_t n) {
    if (out_.size() - len_ < n) [[unlikely]]
      grow(n);
    return out_.data() + len_;
  }
  // Out of line, so that the common case above stays small enough to inline.
  [[gnu::noinline]] void grow(std::size_t n) { out_.resize(std::max(out_.size() * 2, len_ + n)); }
  void end_at(const char* p) { len_ = static_cast<std::size_t>(p - out_.data()); }
  static char* copy(char* p, std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p + s.size();
  }
  void write(std::string_view s) { end_at(copy(room(s.size()), s)); }
  void put(char c) {
    char* p = room(1);
    *p++ = c;
    end_at(p);
  }

  std::string out_;
  std::size_t len_ = 0;
  bool need_comma_ = false;
  bool in_array_ = false;
  bool ok_ = true;
};

}  // namespace

std::string EngineResponse::to_json() const {
  // Room for the fixed fields, each clause record and the texts, so that a long
  // composition's reply is written without growing the buffer on the way.
  std::size_t size =
      512 + preedit.size() + raw_romaji.size() + committed.size() + mode_badge.size() + clauses.size() * 64;
  for (const auto& c : candidates) size += 48 + c.surface.size() + c.source.size() + c.annotation.size();
  Writer w(size);
  w.open_object();
  w.field("handled", handled);
  w.field("preedit", preedit);
  w.key("clauses");
  w.open_array();
  for (const auto& c : clauses) {
    w.open_object();
    w.field("start_utf16", c.start_utf16);
    w.field("len_utf16", c.len_utf16);
    w.field("focused", c.focused);
    w.close_object();
  }
  w.close_array();
  w.field("raw_romaji", raw_romaji);
  w.field("committed", committed);
  w.field("mode_badge", mode_badge);
  w.key("candidates");
  w.open_array();
  for (const auto& c : candidates) {
    w.open_object();
    w.field("surface", c.surface);
    w.field("source", c.source);
    w.field("annotation", c.annotation);
    w.close_object();
  }
  w.close_array();
  w.field("selected_index", selected_index);
  w.field("page", page);
  w.field("total_pages", total_pages);
  w.field("total_candidates", total_candidates);
  w.field("show_panel", show_panel);
  w.field("latency_us", latency_us);
  if (commit_metrics) {
    const auto& m = *commit_metrics;
    w.key("commit_metrics");
    w.open_object();
    w.field("clause_count", m.clause_count);
    w.field("char_count", m.char_count);
    w.field("has_japanese", m.has_japanese);
    w.field("has_english", m.has_english);
    w.field("used_live_conversion", m.used_live_conversion);
    w.field("candidate_changed", m.candidate_changed);
    w.field("max_selected_rank", m.max_selected_rank);
    w.field("used_typo_correction", m.used_typo_correction);
    w.field("latency_us", m.latency_us);
    w.close_object();
  }
  if (correction_notice) {
    const auto& n = *correction_notice;
    w.key("correction_notice");
    w.open_object();
    w.field("kind", n.kind);
    w.field("raw_fragment", n.raw_fragment);
    w.field("corrected_surface", n.corrected_surface);
    w.field("original_surface", n.original_surface);
    w.close_object();
  }
  w.close_object();
  if (!w.ok()) return "{\"handled\":false}";
  return w.take();
}

}  // namespace kiroe::core
