// Conversion learning and language overrides: recording commits under their plain,
// context and solo keys, turning records into cost bonuses and rankings, pruning,
// the settings window's learning list and removals.
//
// The bonus queries run for every lattice node and edge of every key press, under the
// engine's read lock: they look keys up by string_view, assemble context keys in a
// per-thread buffer instead of allocating, and return before touching the clock or
// building a key whenever the store cannot hold an answer.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "kiroe/dict/user_store.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {

namespace {

// A plain key is the bare reading. The context keys are "bi:" + left text + "|" + reading, "rb:" +
// reading + "|" + right text, and "solo:" + reading. format_learning writes keys out as they are,
// so changing a prefix would cut stored records off from every lookup here.
constexpr std::string_view kBi = "bi:";
constexpr std::string_view kRb = "rb:";
constexpr std::string_view kSolo = "solo:";

// A bonus is ln(1 + score) * factor, held at the cap. A single commit just made scores 1.05, which
// gives 394 as a plain bonus, 1363 as solo and 1256 for one side of a pair. The plain cap takes
// hold at a score of about 11.7.
constexpr double kPlainFactor = 550, kPlainCap = 1400;
constexpr double kSoloFactor = 1900, kSoloCap = 3600;
constexpr double kPairFactor = 1750, kPairPartCap = 3400;
// Two pair sides at their own cap would add up to 6800; this limit holds the edge to 3800.
constexpr std::int32_t kPairSumCap = 3800;

bool is_context_key(std::string_view key) {
  return key.starts_with(kBi) || key.starts_with(kRb) || key.starts_with(kSolo);
}

// Keys are built here for lookups only; one buffer per thread keeps the hot path free
// of allocation once it has grown to the longest key seen.
std::string_view join_key(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}) {
  // The returned view points into this buffer, so it holds only until the next join_key call on
  // the same thread. Use it for a lookup at once, and never pass a view of it back in as an
  // argument, because the clear would destroy it.
  thread_local std::string buffer;
  buffer.clear();
  buffer.append(a).append(b).append(c).append(d);
  return buffer;
}

// The logarithm makes each repeat worth less than the one before: with the plain factor, a score
// of 1.05 gives 394 and 2.05 gives 613. The cap also keeps the result well inside the int32 that
// callers cast it to.
double bonus_from_score(double score, double factor, double cap) {
  if (!(score > 0)) return 0;  // also NaN
  return std::min(std::log(1.0 + score) * factor, cap);
}

// Compares bytes exactly, so trimming is up to the caller. The pointer leads into the store's own
// vector and dies with the next change to learning_.
const LearningRecord* find_record(const std::vector<LearningRecord>& records, std::string_view surface) {
  for (const auto& r : records)
    if (r.surface == surface) return &r;
  return nullptr;
}

// The reading a key was recorded for and its context label, as the learning list and
// removals see it. Empty reading: the key is skipped.
struct KeyParts {
  // All three are views; reading and label_text point into the key that was split, so that key
  // must outlive them.
  std::string_view reading;
  std::string_view label_prefix;  // "前: ", "後: " or "単体"; empty for a plain key
  std::string_view label_text;
};

// Undoes the key building of record_contextual_commit_at: "bi:今日|は" gives reading "は" with label
// "前: 今日", and "rb:は|雨" gives reading "は" with label "後: 雨".
KeyParts split_key(std::string_view key) {
  if (key.starts_with(kBi)) {
    // The left text was stripped of '|' when it was recorded, so the first bar is the separator
    // and a bar inside the reading stays with the reading.
    std::size_t bar = key.find('|', kBi.size());
    if (bar == std::string_view::npos) return {};
    return {key.substr(bar + 1), "前: ", key.substr(kBi.size(), bar - kBi.size())};
  }
  if (key.starts_with(kRb)) {
    std::size_t bar = key.find('|', kRb.size());
    if (bar == std::string_view::npos) return {};
    return {key.substr(kRb.size(), bar - kRb.size()), "後: ", key.substr(bar + 1)};
  }
  if (key.starts_with(kSolo)) return {key.substr(kSolo.size()), "単体", {}};
  return {key, {}, {}};
}

// sanitize_context_part into a reused buffer.
void sanitize_context_into(std::string& out, std::string_view text) {
  // The text must not be a view of the same buffer, since this would empty it before it is read.
  out.clear();
  // Going byte by byte is sound in UTF-8, where these ASCII characters never occur inside a longer
  // sequence. TAB and line breaks would split a record in the learning file, and '|' would be
  // taken for the key separator: "a|b" becomes "ab".
  for (char c : util::trim(text))
    if (c != '\t' && c != '\n' && c != '\r' && c != '|') out += c;
  // Recording and lookup both cut here, so a long context still finds its key.
  out.resize(util::first_chars(out, 16).size());
}

std::int32_t plain_bonus(const LearningRecord& record, std::uint64_t now) {
  return static_cast<std::int32_t>(bonus_from_score(user_store::learning_score(record, now), kPlainFactor, kPlainCap));
}

std::int32_t solo_bonus(const LearningRecord& record, std::uint64_t now) {
  return static_cast<std::int32_t>(bonus_from_score(user_store::learning_score(record, now), kSoloFactor, kSoloCap));
}

}  // namespace

namespace user_store {

std::string sanitize_context_part(std::string_view text) {
  std::string cleaned;
  sanitize_context_into(cleaned, text);
  return cleaned;
}

double learning_score(const LearningRecord& record, std::uint64_t now) {
  // A record stamped later than now, as after the clock was set back, counts as fresh; the
  // unsigned subtraction would otherwise wrap to an enormous age.
  double hours = now > record.last_ts ? static_cast<double>(now - record.last_ts) / 3600.0 : 0.0;
  // The count halves every 168 hours, while the small second term fades more slowly and still
  // ranks old records by age. Four commits, the last a week ago, score 4 * 0.5 + 0.05 / 8 =
  // 2.00625.
  return static_cast<double>(record.count) * std::exp2(-hours / 168.0) + 0.05 / (hours / 24.0 + 1.0);
}

}  // namespace user_store

// --- recording -------------------------------------------------------------------------

void UserStore::record_contextual_commit(std::string_view left_context, std::string_view reading,
                                         std::string_view surface, std::string_view right_context) {
  // The clock is read once, so all records of one commit carry the same time.
  record_contextual_commit_at(left_context, reading, surface, right_context, now());
}

void UserStore::record_contextual_commit_at(std::string_view left_context, std::string_view reading,
                                            std::string_view surface, std::string_view right_context,
                                            std::uint64_t now) {
  std::string_view trimmed = util::trim(surface);
  if (reading.empty() || trimmed.empty()) return;
  // The plain record is written whatever the context. With left "今日", no right text and reading
  // "は", the keys are "は" and "bi:今日|は".
  record_commit_at(reading, trimmed, now);
  std::string left = user_store::sanitize_context_part(left_context);
  std::string right = user_store::sanitize_context_part(right_context);
  if (!left.empty()) record_commit_at(std::string(kBi) + left + "|" + std::string(reading), trimmed, now);
  if (!right.empty()) record_commit_at(std::string(kRb) + std::string(reading) + "|" + right, trimmed, now);
  // Tested after sanitizing, so a context that was only blanks or bars also counts as standing
  // alone.
  if (left.empty() && right.empty()) record_commit_at(std::string(kSolo) + std::string(reading), trimmed, now);
}

void UserStore::record_commit(std::string_view key, std::string_view surface) { record_commit_at(key, surface, now()); }

void UserStore::record_commit_at(std::string_view key, std::string_view surface, std::uint64_t now) {
  std::string_view trimmed = util::trim(surface);
  // The context limit leaves room for the extras: a 40-character reading with a 3-character
  // prefix, a 16-character context and the bar makes 60.
  const std::size_t limit = is_context_key(key) ? 64 : 40;
  if (key.empty() || trimmed.empty() || util::count_chars(key) > limit) return;
  auto it = learning_.find(key);
  if (it == learning_.end()) it = learning_.emplace(std::string(key), std::vector<LearningRecord>{}).first;
  auto& records = it->second;
  auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.surface == trimmed; });
  if (found != records.end()) {
    // Stops at the maximum, because wrapping to 0 would turn the strongest record into the
    // weakest.
    if (found->count < std::numeric_limits<std::uint32_t>::max()) ++found->count;
    // The time never moves backwards, even when the clock does.
    found->last_ts = std::max(found->last_ts, now);
  } else {
    records.push_back(LearningRecord{std::string(trimmed), now, 1});
  }
  learning_dirty_ = true;
  // Without this, pair_learning_cost_bonus_at would turn the new pair away at its index test.
  index_learning_key(key);
}

// The indexes hold only readings, and answer whether any pair key could exist for a word before a
// key is assembled. For "bi:" that is the reading of the later word, for "rb:" of the earlier one.
void UserStore::index_learning_key(std::string_view key) {
  if (key.size() < 3) return;
  if (key.starts_with(kBi)) {
    std::size_t bar = key.find('|', kBi.size());
    if (bar == std::string_view::npos || bar + 1 == key.size()) return;
    std::string_view reading = key.substr(bar + 1);
    // Looking first avoids building a string for a reading that is already there.
    if (!bi_index_.contains(reading)) bi_index_.emplace(reading);
  } else if (key.starts_with(kRb)) {
    std::size_t bar = key.find('|', kRb.size());
    if (bar == std::string_view::npos || bar == kRb.size()) return;
    std::string_view reading = key.substr(kRb.size(), bar - kRb.size());
    if (!rb_index_.contains(reading)) rb_index_.emplace(reading);
  }
}

// Removal needs the full rebuild: several keys can share one reading, so a reading may leave the
// index only when its last key is gone.
void UserStore::rebuild_pair_index() {
  bi_index_.clear();
  rb_index_.clear();
  for (const auto& entry : learning_) index_learning_key(entry.first);
}

// --- scores and bonuses ------------------------------------------------------------------

double UserStore::learning_score_at(std::string_view key, std::string_view surface, std::uint64_t now) const {
  auto it = learning_.find(key);
  if (it == learning_.end()) return 0;
  const LearningRecord* record = find_record(it->second, surface);
  return record ? user_store::learning_score(*record, now) : 0;
}

std::int32_t UserStore::score_bonus(std::string_view key, std::string_view surface, double factor, double cap,
                                    std::uint64_t now) const {
  return static_cast<std::int32_t>(bonus_from_score(learning_score_at(key, surface, now), factor, cap));
}

// Takes the surface as given, whereas solo_record trims it first.
const LearningRecord* UserStore::plain_record(std::string_view reading, std::string_view surface) const {
  if (learning_.empty()) return nullptr;
  auto it = learning_.find(reading);
  return it == learning_.end() ? nullptr : find_record(it->second, surface);
}

const LearningRecord* UserStore::solo_record(std::string_view reading, std::string_view surface) const {
  std::string_view trimmed = util::trim(surface);
  if (learning_.empty() || reading.empty() || trimmed.empty()) return nullptr;
  auto it = learning_.find(join_key(kSolo, reading));
  return it == learning_.end() ? nullptr : find_record(it->second, trimmed);
}

// The clock is read only when a record is found: most words have none.
std::int32_t UserStore::learning_cost_bonus(std::string_view reading, std::string_view surface) const {
  const LearningRecord* record = plain_record(reading, surface);
  return record ? plain_bonus(*record, now()) : 0;
}

std::int32_t UserStore::learning_cost_bonus_at(std::string_view reading, std::string_view surface,
                                               std::uint64_t now) const {
  const LearningRecord* record = plain_record(reading, surface);
  return record ? plain_bonus(*record, now) : 0;
}

std::int32_t UserStore::solo_learning_cost_bonus(std::string_view reading, std::string_view surface) const {
  const LearningRecord* record = solo_record(reading, surface);
  return record ? solo_bonus(*record, now()) : 0;
}

std::int32_t UserStore::solo_learning_cost_bonus_at(std::string_view reading, std::string_view surface,
                                                    std::uint64_t now) const {
  const LearningRecord* record = solo_record(reading, surface);
  return record ? solo_bonus(*record, now) : 0;
}

// Scores the edge between two neighbouring words from both sides: the "bi:" key tells how often
// the later surface was committed after the earlier one, the "rb:" key how often the earlier was
// committed before the later. Either side may be missing and then adds 0.
std::int32_t UserStore::pair_learning_cost_bonus_at(std::string_view prev_surface, std::string_view prev_reading,
                                                    std::string_view reading, std::string_view surface,
                                                    std::uint64_t now) const {
  const bool left_ok = bi_index_.contains(reading);
  const bool right_ok = rb_index_.contains(prev_reading);
  if (!left_ok && !right_ok) return 0;
  // Kept apart from the buffer in join_key, which is cleared before its arguments are copied in.
  thread_local std::string context;
  std::int32_t total = 0;
  if (left_ok) {
    sanitize_context_into(context, prev_surface);
    const std::string_view next_trimmed = util::trim(surface);
    if (!context.empty() && !reading.empty() && !next_trimmed.empty())
      total = score_bonus(join_key(kBi, context, "|", reading), next_trimmed, kPairFactor, kPairPartCap, now);
  }
  if (right_ok) {
    // Overwriting the context is fine here, since the left lookup has already finished with it.
    sanitize_context_into(context, surface);
    const std::string_view prev_trimmed = util::trim(prev_surface);
    if (!prev_reading.empty() && !prev_trimmed.empty() && !context.empty())
      total += score_bonus(join_key(kRb, prev_reading, "|", context), prev_trimmed, kPairFactor, kPairPartCap, now);
  }
  return std::min(total, kPairSumCap);
}

std::int32_t UserStore::pair_learning_cost_bonus(std::string_view prev_surface, std::string_view prev_reading,
                                                 std::string_view reading, std::string_view surface) const {
  if (bi_index_.empty() && rb_index_.empty()) return 0;
  return pair_learning_cost_bonus_at(prev_surface, prev_reading, reading, surface, now());
}

std::vector<std::pair<std::string, double>> UserStore::ranked_learned_surfaces_at(std::string_view key,
                                                                                  std::uint64_t now) const {
  std::vector<std::pair<std::string, double>> ranked;
  if (learning_.empty()) return ranked;
  auto it = learning_.find(key);
  if (it == learning_.end()) return ranked;
  ranked.reserve(it->second.size());
  for (const auto& r : it->second) ranked.emplace_back(r.surface, user_store::learning_score(r, now));
  // Equal scores keep their stored order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return ranked;
}

std::vector<std::pair<std::string, double>> UserStore::ranked_learned_surfaces(std::string_view key) const {
  if (learning_.empty() || !learning_.contains(key)) return {};
  return ranked_learned_surfaces_at(key, now());
}

// --- pruning, listing, removal --------------------------------------------------------------

void UserStore::prune_learning_if_needed() {
  std::size_t total = 0;
  for (const auto& entry : learning_) total += entry.second.size();
  if (total <= user_store::kMaxLearningRecords) return;
  const std::uint64_t at = now();
  struct Scored {
    std::string key;
    LearningRecord record;
    double score;
  };
  std::vector<Scored> all;
  all.reserve(total);
  for (auto& [key, records] : learning_)
    for (auto& r : records) {
      // The score must be taken before the record is moved out on the next line.
      double score = user_store::learning_score(r, at);
      all.push_back(Scored{key, std::move(r), score});
    }
  learning_.clear();
  std::stable_sort(all.begin(), all.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  // This can only shrink the list, as the early return has ruled out smaller totals.
  all.resize(user_store::kMaxLearningRecords);
  // Refilling in score order leaves the records of each key sorted best first.
  for (auto& s : all) learning_[std::move(s.key)].push_back(std::move(s.record));
}

std::vector<LearningSummaryRow> UserStore::list_learning_rows() const {
  struct Accum {
    std::uint64_t last_ts = 0;
    std::optional<std::uint32_t> plain_count;
    std::uint32_t context_count = 0;
    std::set<std::string> labels;
  };
  // The map keys are views into learning_, which stays unchanged throughout; the rows below copy
  // them into strings.
  std::map<std::pair<std::string_view, std::string_view>, Accum> pairs;
  for (const auto& [key, records] : learning_) {
    KeyParts parts = split_key(key);
    if (parts.reading.empty()) continue;
    for (const auto& r : records) {
      Accum& acc = pairs[{parts.reading, r.surface}];
      acc.last_ts = std::max(acc.last_ts, r.last_ts);
      if (parts.label_prefix.empty()) {
        acc.plain_count = std::max(acc.plain_count.value_or(0), r.count);
      } else {
        // The maximum is taken, not the sum, because one commit may write both a "bi:" and an
        // "rb:" record and would be counted twice.
        acc.context_count = std::max(acc.context_count, r.count);
        acc.labels.insert(std::string(parts.label_prefix) + std::string(parts.label_text));
      }
    }
  }
  std::vector<LearningSummaryRow> rows;
  rows.reserve(pairs.size());
  for (auto& [pair, acc] : pairs) {
    LearningSummaryRow row{std::string(pair.first),
                           std::string(pair.second),
                           {},
                           acc.last_ts,
                           acc.plain_count.value_or(acc.context_count)};
    for (const auto& label : acc.labels) {
      // The set is in byte order, so these are the first six labels in that order, not the most
      // recent.
      if (row.contexts.size() == 6) break;
      row.contexts.push_back(label);
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const LearningSummaryRow& a, const LearningSummaryRow& b) {
    if (a.last_ts != b.last_ts) return a.last_ts > b.last_ts;
    if (a.frequency != b.frequency) return a.frequency > b.frequency;
    if (a.reading != b.reading) return a.reading < b.reading;
    return a.surface < b.surface;
  });
  return rows;
}

std::expected<bool, std::string> UserStore::remove_and_save_learning_entry(
    std::string_view reading, std::string_view surface, const std::optional<std::filesystem::path>& dir) {
  reading = util::trim(reading);
  surface = util::trim(surface);
  if (reading.empty() || surface.empty() || learning_.empty()) return false;
  bool removed = false;
  for (auto it = learning_.begin(); it != learning_.end();) {
    auto& records = it->second;
    // Comparing the split reading catches the plain, "bi:", "rb:" and "solo:" keys in one pass. A
    // key with no bar yields an empty reading, which cannot match here.
    if (split_key(it->first).reading == reading) {
      auto before = records.size();
      std::erase_if(records, [&](const LearningRecord& r) { return r.surface == surface; });
      removed |= records.size() != before;
    }
    // A key left without records is dropped, and erase supplies the next valid iterator.
    it = records.empty() ? learning_.erase(it) : std::next(it);
  }
  if (!removed) return false;
  rebuild_pair_index();
  learning_dirty_ = true;
  if (dir) {
    // On failure the entry is already gone from memory, and save_if_dirty has marked the unwritten
    // data dirty again, so a later save retries it.
    if (auto saved = save_if_dirty(*dir); !saved) return std::unexpected(saved.error());
  }
  return true;
}

// --- language overrides ------------------------------------------------------------------

void UserStore::record_lang_override(std::string_view word, LanguageOverride lang) {
  std::string_view trimmed = util::trim(word);
  // The size is in bytes: a single ASCII letter is refused, while one kana, three bytes long,
  // passes. load_lang_overrides applies the same limit.
  if (trimmed.size() < 2) return;
  // A later choice replaces the earlier one, and "Push" and "push" share one entry.
  lang_overrides_[util::ascii_lower(trimmed)] = lang;
  lang_dirty_ = true;
}

std::optional<LanguageOverride> UserStore::get_lang_override(std::string_view word) const {
  if (lang_overrides_.empty()) return std::nullopt;
  thread_local std::string lowered;
  // Trims and lowers the word as record_lang_override does, or stored words would not be found;
  // assign reuses the buffer's memory.
  lowered.assign(util::trim(word));
  util::ascii_lower_in_place(lowered);
  auto it = lang_overrides_.find(std::string_view(lowered));
  if (it == lang_overrides_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kiroe::dict
