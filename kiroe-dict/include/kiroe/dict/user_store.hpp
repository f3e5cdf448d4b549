// The user store: everything the engine learns from one user.
//
// It holds the user dictionary (words the user registered, each with an optional
// comment), the conversion learning records (which surface was committed for which
// reading, how often, how recently and next to which neighbours) and the per-word
// language overrides, and it reads and writes their three files in the data directory:
// "user_dict.tsv", "learning.tsv" and "lang_overrides.tsv" (tab-separated UTF-8 text).
//
// Threading: the store has no lock of its own and starts no threads. The engine keeps
// one UserStore behind a reader-writer lock. Conversion holds the read lock for a whole
// conversion and calls only the const members (lookups, bonuses, rankings, listings);
// they never change the store. Recording, editing, importing, removing, clearing,
// reloading and saving hold the write lock; a save in two steps (below) holds it only
// while it takes its snapshot.
//
// Ownership: views and spans returned by const members point into the store and stay
// valid until the next change to it (i.e. while the caller holds the read lock).
//
// Errors: file operations return std::expected with the English text of the I/O error;
// loading never fails (whatever cannot be read stays empty). A store file that exists
// but could not be read, or that held lines the store could not take in (bytes that
// are not UTF-8, missing or malformed fields), is moved aside to a ".bak" name before
// the first save replaces it, so a save never destroys what the store failed to load.
//
// Saving in two steps: the engine takes a SaveSnapshot under its write lock and writes
// it after releasing the lock, so typing never waits on a disk flush. The state of the
// files themselves (which must be set aside first, which snapshot is on disk) is shared
// by a store and its snapshots behind a lock per file, so snapshots may be written
// from any thread and in any order: an older one never replaces a newer one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiroe/util/string_hash.hpp"

namespace kiroe::dict {

// The forced language of a word. Where a byte is returned, "no override" is 2.
enum class LanguageOverride : std::uint8_t { En = 0, Ja = 1 };
inline constexpr std::uint8_t kNoLanguageOverrideByte = 2;

struct UserDictEntry {
  std::string surface;
  // Never empty when present; free of TAB, CR and LF once it came through an edit or
  // an import (a hand-edited file may still bring odd comments).
  std::optional<std::string> comment;

  friend bool operator==(const UserDictEntry&, const UserDictEntry&) = default;
};

struct LearningRecord {
  std::string surface;
  std::uint64_t last_ts = 0;  // Unix seconds of the latest commit
  std::uint32_t count = 0;    // commits, saturating at the maximum

  friend bool operator==(const LearningRecord&, const LearningRecord&) = default;
};

// One learned (reading, surface) pair as the settings window lists it.
struct LearningSummaryRow {
  std::string reading;
  std::string surface;
  std::vector<std::string> contexts;  // at most 6 labels ("前: …", "後: …", "単体"), ascending
  std::uint64_t last_ts = 0;
  std::uint32_t frequency = 0;

  friend bool operator==(const LearningSummaryRow&, const LearningSummaryRow&) = default;
};

// One listed user-dictionary word.
struct UserDictRow {
  std::string reading;
  std::string surface;
  std::optional<std::string> comment;

  friend bool operator==(const UserDictRow&, const UserDictRow&) = default;
};

// Maps searched with a string_view, so the per-node lookups of a conversion allocate
// nothing.
using util::StringMap;
using util::StringSet;

namespace user_store {

// Wall clock in whole Unix seconds; 0 when the clock reads earlier than the epoch.
std::uint64_t now_unix_secs();

// Replaces a file atomically: creates the parent directory (mode 0700) when missing,
// then writes through ".NAME.tmp.PID" (flushed, mode 0600) renamed over the target.
// Used for the store's files and the engine's "config.json" and "profile.json".
std::expected<void, std::string> atomic_write(const std::filesystem::path& target, std::string_view bytes);

// Mode 0600; failures are ignored.
void set_private_file_perms(const std::filesystem::path& path);

// $HOME/Library/Application Support/KIROE; absent when HOME is unset.
std::optional<std::filesystem::path> default_platform_data_dir();

// A neighbouring clause's surface as it goes into a context key: trimmed, without TAB,
// LF, CR and "|", cut to its first 16 characters.
std::string sanitize_context_part(std::string_view text);

// Decodes the five predefined XML entities in one left-to-right pass.
std::string unescape_xml_entities(std::string_view text);

// count × 2^(−h/168) + 0.05 / (h/24 + 1), h = hours since the record's last commit.
double learning_score(const LearningRecord& record, std::uint64_t now);

// Names of the files in the data directory.
inline constexpr std::string_view kUserDictFile = "user_dict.tsv";
inline constexpr std::string_view kLearningFile = "learning.tsv";
inline constexpr std::string_view kLangOverridesFile = "lang_overrides.tsv";

// Records kept by a save.
inline constexpr std::size_t kMaxLearningRecords = 5000;
// New entries one import may add.
inline constexpr std::size_t kMaxImportEntries = 50000;
// The longest reading, surface and comment an entry may have, in characters. A
// composition holds at most 160 typed characters, so no conversion can ever use a longer
// reading; the surface and comment bounds leave room for whole phrases while keeping
// one pasted blob from growing "user_dict.tsv" without limit.
inline constexpr std::size_t kMaxEntryReadingChars = 256;
inline constexpr std::size_t kMaxEntrySurfaceChars = 1024;
inline constexpr std::size_t kMaxEntryCommentChars = 1024;

}  // namespace user_store

// The three store files, as indexes into per-file state.
enum class StoreFile : std::uint8_t { UserDict = 0, Learning = 1, LangOverrides = 2 };

// Disk-side state shared by a store and its snapshots; defined in user_store.cpp.
struct StoreFileState;

class UserStore {
 public:
  // Returns the present time in Unix seconds. Tests fix it; the default reads the wall
  // clock (user_store::now_unix_secs).
  using Clock = std::function<std::uint64_t()>;

  // An empty store: no words, no learning, no overrides, nothing dirty.
  UserStore();

  // Creates the directory (0700) and a starter "user_dict.tsv" when missing, then reads
  // the three files. Never fails.
  static UserStore load_from_dir(const std::filesystem::path& dir);

  void set_clock(Clock clock);
  // The store's present time: the clock set above, else the wall clock. A conversion
  // reads it once, so that learning and every other dated rule agree.
  std::uint64_t now() const;

  // --- files ---------------------------------------------------------------------
  // Re-reads "user_dict.tsv"; an unreadable file leaves the dictionary unchanged.
  void reload_user_dict(const std::filesystem::path& dir);
  // Empties the user dictionary and fills it from the text of a "user_dict.tsv";
  // false when some content lines could not be taken in.
  bool parse_user_dict(std::string_view text);
  // Fills the learning and the overrides from the texts of "learning.tsv" and
  // "lang_overrides.tsv" as loading does (no file is touched), marking the files to be
  // set aside when lines were dropped.
  void parse_learning_files(std::string_view learning, std::string_view lang_overrides);
  std::expected<void, std::string> save_user_dict(const std::filesystem::path& dir);
  // Prunes and writes "learning.tsv" when the learning changed, then "lang_overrides.tsv"
  // when the overrides changed; the first failure is returned and its flag stays set.
  std::expected<void, std::string> save_if_dirty(const std::filesystem::path& dir);
  // Erases learning, pair indexes and overrides; with a directory writes both files empty.
  std::expected<void, std::string> clear_learning(const std::optional<std::filesystem::path>& dir);

  // The bytes of store files as one moment of the store had them.
  struct SaveSnapshot {
    struct File {
      StoreFile which;
      std::string bytes;
      std::uint64_t seq;  // order of the snapshot among all of this store's
    };
    std::vector<File> files;  // in write order; after a failed write, the files not written
    std::shared_ptr<StoreFileState> state;
  };
  // Under the write lock: prunes, copies out the learning files whose change marks are
  // set, and clears those marks.
  SaveSnapshot take_save_snapshot();
  // Under the read or write lock: the current "user_dict.tsv".
  SaveSnapshot take_user_dict_snapshot() const;
  // No lock needed. Writes the files in order and stops at the first failure, leaving
  // in `snapshot.files` those not written. A file that a newer snapshot already wrote
  // is skipped.
  static std::expected<void, std::string> write_save_snapshot(const std::filesystem::path& dir, SaveSnapshot& snapshot);
  // Under the write lock, after a failed write: sets the change marks of the files the
  // snapshot still holds, so the next save writes them.
  void restore_unsaved(const SaveSnapshot& snapshot);

  // --- user dictionary -------------------------------------------------------------
  // The words stored under exactly this reading, in stored order.
  std::span<const UserDictEntry> lookup_user_dict(std::string_view reading) const;
  std::vector<UserDictRow> list_user_dict_rows() const;

  void add_user_entry(std::string_view reading, std::string_view surface, std::optional<std::string_view> comment);
  std::expected<void, std::string> add_and_save_user_entry(std::string_view reading, std::string_view surface,
                                                           std::optional<std::string_view> note,
                                                           const std::optional<std::filesystem::path>& dir);
  // true: replaced; false: the old entry was not there.
  std::expected<bool, std::string> update_and_save_user_entry(std::string_view old_reading,
                                                              std::string_view old_surface,
                                                              std::string_view new_reading,
                                                              std::string_view new_surface,
                                                              std::optional<std::string_view> note,
                                                              const std::optional<std::filesystem::path>& dir);
  // true: removed; false: not there.
  std::expected<bool, std::string> remove_and_save_user_entry(std::string_view reading, std::string_view surface,
                                                              const std::optional<std::filesystem::path>& dir);
  // true when the (reading, surface) pair is new.
  bool import_entry_tuple(std::string_view reading, std::string_view surface, std::optional<std::string_view> comment);
  // Imports JSON, the text-replacement property list, or tab- / comma-separated lines;
  // answers the number of new entries.
  std::expected<std::size_t, std::string> import_user_dict_tsv(std::string_view text,
                                                               const std::optional<std::filesystem::path>& dir);

  // --- learning ------------------------------------------------------------------
  void record_contextual_commit(std::string_view left_context, std::string_view reading, std::string_view surface,
                                std::string_view right_context);
  void record_contextual_commit_at(std::string_view left_context, std::string_view reading, std::string_view surface,
                                   std::string_view right_context, std::uint64_t now);
  void record_commit(std::string_view key, std::string_view surface);
  void record_commit_at(std::string_view key, std::string_view surface, std::uint64_t now);

  double learning_score_at(std::string_view key, std::string_view surface, std::uint64_t now) const;
  // Plain-key bonus, 0..1400.
  std::int32_t learning_cost_bonus_at(std::string_view reading, std::string_view surface, std::uint64_t now) const;
  std::int32_t learning_cost_bonus(std::string_view reading, std::string_view surface) const;
  // Bonus for a reading that was the whole input ("solo:" key), 0..3600.
  std::int32_t solo_learning_cost_bonus_at(std::string_view reading, std::string_view surface, std::uint64_t now) const;
  std::int32_t solo_learning_cost_bonus(std::string_view reading, std::string_view surface) const;
  // Bonus for the edge prev -> next from the "bi:" and "rb:" context keys, 0..3800.
  std::int32_t pair_learning_cost_bonus_at(std::string_view prev_surface, std::string_view prev_reading,
                                           std::string_view reading, std::string_view surface, std::uint64_t now) const;
  std::int32_t pair_learning_cost_bonus(std::string_view prev_surface, std::string_view prev_reading,
                                        std::string_view reading, std::string_view surface) const;
  // (surface, score) of the key's records, best first; equal scores keep list order.
  std::vector<std::pair<std::string, double>> ranked_learned_surfaces_at(std::string_view key, std::uint64_t now) const;
  std::vector<std::pair<std::string, double>> ranked_learned_surfaces(std::string_view key) const;

  std::vector<LearningSummaryRow> list_learning_rows() const;
  // true when something was removed; with a directory the learning file is saved.
  std::expected<bool, std::string> remove_and_save_learning_entry(std::string_view reading, std::string_view surface,
                                                                  const std::optional<std::filesystem::path>& dir);
  // Keeps the best-scoring 5,000 records when there are more.
  void prune_learning_if_needed();
  void index_learning_key(std::string_view key);
  void rebuild_pair_index();

  // --- language overrides --------------------------------------------------------
  void record_lang_override(std::string_view word, LanguageOverride lang);
  std::optional<LanguageOverride> get_lang_override(std::string_view word) const;

  // --- state, read-only ------------------------------------------------------------
  const StringMap<std::vector<UserDictEntry>>& user_dict() const { return user_dict_; }
  const StringMap<std::vector<LearningRecord>>& learning() const { return learning_; }
  const StringSet& bi_index() const { return bi_index_; }
  const StringSet& rb_index() const { return rb_index_; }
  const StringMap<LanguageOverride>& lang_overrides() const { return lang_overrides_; }
  bool learning_dirty() const { return learning_dirty_; }
  bool lang_dirty() const { return lang_dirty_; }

 private:
  const LearningRecord* plain_record(std::string_view reading, std::string_view surface) const;
  const LearningRecord* solo_record(std::string_view reading, std::string_view surface) const;
  enum class AddOutcome { Unchanged, Added, Updated };

  // The progress of one import: new entries so far, and whether anything (a comment
  // included) changed and so must reach the file.
  struct ImportRun {
    UserStore& store;
    std::size_t added = 0;
    bool changed = false;

    void row(std::string_view reading, std::string_view surface, std::optional<std::string_view> comment);
    bool full() const;
  };

  AddOutcome add_user_entry_tracked(std::string_view reading, std::string_view surface,
                                    std::optional<std::string_view> comment);
  std::expected<void, std::string> import_json(std::string_view text, ImportRun& run);
  void import_plist(std::string_view text, ImportRun& run);
  void import_lines(std::string_view text, ImportRun& run);

  std::int32_t score_bonus(std::string_view key, std::string_view surface, double factor, double cap,
                           std::uint64_t now) const;
  // Each answers false when some content lines were dropped.
  bool load_learning(std::string_view text);
  bool load_lang_overrides(std::string_view text);
  void mark_set_aside(StoreFile which, bool on);
  std::expected<void, std::string> write_now(const std::filesystem::path& dir, StoreFile which, std::string bytes);
  bool remove_user_entry(std::string_view reading, std::string_view surface);
  std::string format_user_dict() const;
  std::string format_learning() const;
  std::string format_lang_overrides() const;

  StringMap<std::vector<UserDictEntry>> user_dict_;
  StringMap<std::vector<LearningRecord>> learning_;
  StringSet bi_index_;
  StringSet rb_index_;
  StringMap<LanguageOverride> lang_overrides_;
  bool learning_dirty_ = false;
  bool lang_dirty_ = false;
  std::shared_ptr<StoreFileState> files_;
  Clock clock_;
};

}  // namespace kiroe::dict
