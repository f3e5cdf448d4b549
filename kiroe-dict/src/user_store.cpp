// The user store's files: loading the three store files from the data directory,
// writing them back atomically, clearing the learning data, and the clock and file
// helpers every engine file uses. Learning lives in user_store_learning.cpp, editing
// and import in user_dict_import.cpp.
//
// A file that exists but cannot be read, or that holds lines the store cannot take in
// (not UTF-8, wrong fields), is remembered at load; the save that would replace it
// first renames it to a ".bak" name, so the words or learning the store could not
// understand survive for the user to recover instead of being overwritten with what
// the store happened to hold.
#include "kiroe/dict/user_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "kiroe/util/file_io.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"
#include "user_store_internal.hpp"

namespace kiroe::dict {

namespace fs = std::filesystem;

struct StoreFileState {
  // Per StoreFile, so that a slow write of one file never holds up a save of another.
  std::mutex mutex[3];
  // Per StoreFile: the file on disk holds what loading could not take in, so the next
  // write must first move it aside.
  bool set_aside[3] = {false, false, false};
  // Per StoreFile: the seq of the snapshot last written.
  std::uint64_t written_seq[3] = {0, 0, 0};
  std::atomic<std::uint64_t> next_seq{1};
};

using user_store_detail::for_each_line;
using user_store_detail::next_tab_field;

namespace {

constexpr std::string_view kUserDictHeader = "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)";
constexpr std::string_view kStarterUserDict =
    "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)\n"
    "きろえ\tKIROE\t自作IME\n";

// Outcome of reading one store file at load or reload.
enum class ReadState { Missing, Unreadable, Read };

struct ReadResult {
  ReadState state = ReadState::Missing;
  std::string text;
};

ReadResult read_store_file(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) return {};
  auto bytes = util::read_file(path);
  if (!bytes) return {ReadState::Unreadable, {}};
  return {ReadState::Read, std::move(*bytes)};
}

// Calls fn(line) for every trimmed, non-empty, non-comment line that is valid UTF-8;
// fn answers whether it took the line in. Answers whether every such line was taken
// (a line that is not UTF-8 counts as dropped).
template <class Fn>
bool for_each_content_line(std::string_view text, Fn&& fn) {
  bool all_taken = true;
  for_each_line(text, [&](std::string_view raw) {
    if (!util::is_valid_utf8(raw)) {
      all_taken = false;
      return;
    }
    std::string_view line = util::trim(raw);
    if (line.empty() || line.front() == '#') return;
    if (!fn(line)) all_taken = false;
  });
  return all_taken;
}

// Decimal digits only (the caller strips an accepted sign); the whole text must parse.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!util::is_ascii_digit(c)) return std::nullopt;
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// The file body for records that have no order of their own: sorted, so that saving
// the same store twice writes the same bytes, one per line, no final line break.
std::string join_sorted_lines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return util::join(lines, "\n");
}

}  // namespace

// --- helpers shared by every engine file ---------------------------------------------

namespace user_store {

std::uint64_t now_unix_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::expected<void, std::string> atomic_write(const fs::path& target, std::string_view bytes) {
  fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected("cannot create directory " + parent.string() + ": " + ec.message());
    ::chmod(parent.c_str(), 0700);
  }
  auto written = util::write_file_atomic(target, bytes, 0600);
  if (!written) return written;
  set_private_file_perms(target);
  return {};
}

void set_private_file_perms(const fs::path& path) { ::chmod(path.c_str(), 0600); }

std::optional<fs::path> default_platform_data_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return fs::path(home) / "Library" / "Application Support" / "KIROE";
}

}  // namespace user_store

// --- construction and loading --------------------------------------------------------

UserStore::UserStore() : files_(std::make_shared<StoreFileState>()) {}

void UserStore::set_clock(Clock clock) { clock_ = std::move(clock); }

std::uint64_t UserStore::now() const { return clock_ ? clock_() : user_store::now_unix_secs(); }

UserStore UserStore::load_from_dir(const fs::path& dir) {
  UserStore store;
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  // Saves killed half-way leave their temporary files; every engine file lives here.
  util::remove_stale_temp_files(dir);

  const fs::path dict_path = dir / user_store::kUserDictFile;
  ec.clear();
  auto dict_status = fs::symlink_status(dict_path, ec);
  // Only a file that is really absent gets the starter; one whose status cannot be
  // read may still hold the user's words.
  if (dict_status.type() == fs::file_type::not_found) {
    (void)user_store::atomic_write(dict_path, kStarterUserDict);
  } else if (!ec) {
    user_store::set_private_file_perms(dict_path);
  }
  store.reload_user_dict(dir);

  const fs::path learning_path = dir / user_store::kLearningFile;
  auto learning = read_store_file(learning_path);
  if (learning.state != ReadState::Missing) user_store::set_private_file_perms(learning_path);
  if (learning.state == ReadState::Unreadable) store.mark_set_aside(StoreFile::Learning, true);

  const fs::path lang_path = dir / user_store::kLangOverridesFile;
  auto lang = read_store_file(lang_path);
  if (lang.state != ReadState::Missing) user_store::set_private_file_perms(lang_path);
  if (lang.state == ReadState::Unreadable) store.mark_set_aside(StoreFile::LangOverrides, true);

  store.parse_learning_files(learning.text, lang.text);
  return store;
}

void UserStore::parse_learning_files(std::string_view learning, std::string_view lang_overrides) {
  if (!load_learning(learning)) mark_set_aside(StoreFile::Learning, true);
  if (!load_lang_overrides(lang_overrides)) mark_set_aside(StoreFile::LangOverrides, true);
  learning_dirty_ = false;
  lang_dirty_ = false;
}

void UserStore::mark_set_aside(StoreFile which, bool on) {
  const auto i = static_cast<std::size_t>(which);
  std::lock_guard lock(files_->mutex[i]);
  files_->set_aside[i] = on;
}

void UserStore::reload_user_dict(const fs::path& dir) {
  auto file = read_store_file(dir / user_store::kUserDictFile);
  if (file.state == ReadState::Unreadable) mark_set_aside(StoreFile::UserDict, true);
  if (file.state != ReadState::Read) return;
  // The store now holds everything the file had, unless some lines were dropped.
  mark_set_aside(StoreFile::UserDict, !parse_user_dict(file.text));
}

// A line the store writes itself never fails these tests; one that does (a hand edit, a
// line break lost in a copy: "kaigi\tJA push\tEN") stays in the ".bak" the next save
// keeps, so nothing the user had is silently gone.
bool UserStore::parse_user_dict(std::string_view text) {
  user_dict_.clear();
  return for_each_content_line(text, [&](std::string_view line) {
    if (line.find('\t') == std::string_view::npos) return false;
    std::size_t pos = 0;
    std::string_view reading = util::trim(next_tab_field(line, pos));
    std::string_view surface = util::trim(next_tab_field(line, pos));
    std::string_view comment = util::trim(next_tab_field(line, pos));
    if (reading.empty() || surface.empty()) return false;
    UserDictEntry entry{std::string(surface), std::nullopt};
    if (!comment.empty()) entry.comment = std::string(comment);
    user_dict_[std::string(reading)].push_back(std::move(entry));
    return true;
  });
}

bool UserStore::load_learning(std::string_view text) {
  learning_.clear();
  const bool all_taken = for_each_content_line(text, [&](std::string_view line) {
    std::size_t pos = 0;
    std::string_view fields[4];
    for (auto& f : fields) {
      if (pos == std::string_view::npos) return false;
      f = next_tab_field(line, pos);
    }
    std::string_view count_text = fields[2];
    if (!count_text.empty() && count_text.front() == '+') count_text.remove_prefix(1);
    auto count = parse_decimal<std::uint32_t>(count_text);
    auto last_ts = parse_decimal<std::uint64_t>(fields[3]);
    if (!count || !last_ts) return false;
    learning_[std::string(fields[0])].push_back(LearningRecord{std::string(fields[1]), *last_ts, *count});
    return true;
  });
  rebuild_pair_index();
  return all_taken;
}

bool UserStore::load_lang_overrides(std::string_view text) {
  lang_overrides_.clear();
  return for_each_content_line(text, [&](std::string_view line) {
    if (line.find('\t') == std::string_view::npos) return false;
    std::size_t pos = 0;
    std::string word = util::ascii_lower(util::trim(next_tab_field(line, pos)));
    std::string_view value = util::trim(next_tab_field(line, pos));
    if (word.size() < 2) return false;
    LanguageOverride lang;
    if (value == "EN")
      lang = LanguageOverride::En;
    else if (value == "JA")
      lang = LanguageOverride::Ja;
    else
      return false;
    lang_overrides_[std::move(word)] = lang;
    return true;
  });
}

// --- saving ----------------------------------------------------------------------------

UserStore::SaveSnapshot UserStore::take_save_snapshot() {
  SaveSnapshot snap{{}, files_};
  if (learning_dirty_) {
    prune_learning_if_needed();
    snap.files.push_back({StoreFile::Learning, format_learning(), files_->next_seq.fetch_add(1)});
    learning_dirty_ = false;
  }
  if (lang_dirty_) {
    snap.files.push_back({StoreFile::LangOverrides, format_lang_overrides(), files_->next_seq.fetch_add(1)});
    lang_dirty_ = false;
  }
  return snap;
}

UserStore::SaveSnapshot UserStore::take_user_dict_snapshot() const {
  SaveSnapshot snap{{}, files_};
  snap.files.push_back({StoreFile::UserDict, format_user_dict(), files_->next_seq.fetch_add(1)});
  return snap;
}

std::expected<void, std::string> UserStore::write_save_snapshot(const fs::path& dir, SaveSnapshot& snapshot) {
  static constexpr std::string_view kNames[3] = {user_store::kUserDictFile, user_store::kLearningFile,
                                                 user_store::kLangOverridesFile};
  StoreFileState& state = *snapshot.state;
  auto next = snapshot.files.begin();
  for (; next != snapshot.files.end(); ++next) {
    const auto i = static_cast<std::size_t>(next->which);
    // Held across the write: two snapshots of one file must reach the disk in the
    // order they were taken, and the set-aside rename must happen exactly once.
    std::lock_guard lock(state.mutex[i]);
    if (next->seq <= state.written_seq[i]) continue;  // a newer snapshot is on disk
    const fs::path target = dir / kNames[i];
    if (state.set_aside[i]) {
      const fs::path backup = util::free_backup_path(target);
      std::error_code ec;
      fs::rename(target, backup, ec);
      // A file that has gone in the meantime needs no keeping; any other failure must
      // not let the write below destroy it.
      if (ec && ec != std::errc::no_such_file_or_directory) {
        auto error = "cannot keep unreadable " + target.string() + " as " + backup.string() + ": " + ec.message();
        snapshot.files.erase(snapshot.files.begin(), next);
        return std::unexpected(std::move(error));
      }
      state.set_aside[i] = false;
    }
    if (auto written = user_store::atomic_write(target, next->bytes); !written) {
      snapshot.files.erase(snapshot.files.begin(), next);
      return written;
    }
    state.written_seq[i] = next->seq;
  }
  snapshot.files.clear();
  return {};
}

void UserStore::restore_unsaved(const SaveSnapshot& snapshot) {
  for (const auto& f : snapshot.files) {
    if (f.which == StoreFile::Learning) learning_dirty_ = true;
    if (f.which == StoreFile::LangOverrides) lang_dirty_ = true;
  }
}

std::expected<void, std::string> UserStore::write_now(const fs::path& dir, StoreFile which, std::string bytes) {
  SaveSnapshot snap{{}, files_};
  snap.files.push_back({which, std::move(bytes), files_->next_seq.fetch_add(1)});
  return write_save_snapshot(dir, snap);
}

std::string UserStore::format_user_dict() const {
  std::string out(kUserDictHeader);
  out += '\n';
  for (const auto& row : list_user_dict_rows()) {
    out += row.reading;
    out += '\t';
    out += row.surface;
    if (row.comment) {
      out += '\t';
      out += *row.comment;
    }
    out += '\n';
  }
  return out;
}

std::string UserStore::format_learning() const {
  std::vector<std::string> lines;
  for (const auto& [key, records] : learning_)
    for (const auto& r : records)
      lines.push_back(key + '\t' + r.surface + '\t' + std::to_string(r.count) + '\t' + std::to_string(r.last_ts));
  return join_sorted_lines(std::move(lines));
}

std::string UserStore::format_lang_overrides() const {
  std::vector<std::string> lines;
  for (const auto& [word, lang] : lang_overrides_)
    lines.push_back(word + (lang == LanguageOverride::En ? "\tEN" : "\tJA"));
  return join_sorted_lines(std::move(lines));
}

std::expected<void, std::string> UserStore::save_user_dict(const fs::path& dir) {
  auto snap = take_user_dict_snapshot();
  return write_save_snapshot(dir, snap);
}

std::expected<void, std::string> UserStore::save_if_dirty(const fs::path& dir) {
  auto snap = take_save_snapshot();
  auto written = write_save_snapshot(dir, snap);
  if (!written) restore_unsaved(snap);
  return written;
}

std::expected<void, std::string> UserStore::clear_learning(const std::optional<fs::path>& dir) {
  learning_.clear();
  bi_index_.clear();
  rb_index_.clear();
  lang_overrides_.clear();
  learning_dirty_ = false;
  lang_dirty_ = false;
  if (!dir) return {};
  // When a file cannot be emptied now, keep it marked so that the next save empties
  // it; otherwise the erased learning would come back at the next start.
  if (auto written = write_now(*dir, StoreFile::Learning, ""); !written) {
    learning_dirty_ = true;
    lang_dirty_ = true;
    return written;
  }
  if (auto written = write_now(*dir, StoreFile::LangOverrides, ""); !written) {
    lang_dirty_ = true;
    return written;
  }
  return {};
}

}  // namespace kiroe::dict
