// Editing the user dictionary from the settings window, and importing word lists:
// tab-separated lines (our own export and other input methods' exports, which put a
// part of speech in the third column), comma-separated lines with quoting, the macOS
// text-replacement property list and JSON (user_dict_import_json.cpp).
//
// Every reading, surface and comment that arrives here is brought to its clean form
// first, so the file written afterwards always parses back into the same entries.
#include <algorithm>
#include <array>

#include "kiroe/dict/user_store.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"
#include "user_store_internal.hpp"

namespace kiroe::dict {

namespace fs = std::filesystem;

namespace user_store_detail {

// Trimming comes first, then tabs and line breaks inside are dropped without a replacement, so
// "a\tb" becomes "ab". Text of nothing but blanks gives an empty string, which the callers test
// for and reject.
std::string clean_key_text(std::string_view text) {
  std::string out;
  for (char c : util::trim(text))
    if (c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// Breaks become spaces here, so "a\nb" keeps its two words apart as "a b". A blank comment turns
// into nullopt, which leaves one form for "no comment" and lets add_user_entry_tracked compare
// comments with plain equality.
std::optional<std::string> clean_comment(std::optional<std::string_view> comment) {
  if (!comment) return std::nullopt;
  std::string out(util::trim(*comment));
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace user_store_detail

namespace {

using user_store_detail::clean_comment;
using user_store_detail::clean_key_text;

constexpr std::string_view kEmptyPairError = "reading and surface must not be empty";
// "user_dict.tsv" reads a line starting with "#" as a comment, so a word stored under
// such a reading would be gone at the next start.
constexpr std::string_view kCommentReadingError = "reading must not start with \"#\"";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Compared as prefixes of the third column, so a label followed by further detail still counts as
// a part of speech.
constexpr std::array<std::string_view, 11> kPosLabels = {"名詞", "動詞", "副詞", "形容詞", "感動詞", "固有名詞",
                                                         "人名", "地名", "短縮", "顔文字", "記号"};
constexpr std::array<std::string_view, 4> kReadingHeaders = {"reading", "shortcut", "よみ", "読み"};
constexpr std::array<std::string_view, 5> kSurfaceHeaders = {"surface", "phrase", "word", "表記", "単語"};

bool longer_than(std::string_view text, std::size_t max_chars) {
  // A character takes at most four bytes, so most texts are decided by their size.
  if (text.size() <= max_chars) return false;
  // With max_chars 10, up to 10 bytes always fit and 41 bytes never do; only the 11 to 40 bytes in
  // between need counting.
  if (text.size() > 4 * max_chars) return true;
  return util::count_chars(text) > max_chars;
}

// Why an entry is too large to keep, or nothing. The texts are measured as given; the
// clean forms are never longer.
std::optional<std::string> entry_size_error(std::string_view reading, std::string_view surface,
                                            std::optional<std::string_view> comment) {
  if (longer_than(reading, user_store::kMaxEntryReadingChars))
    return "reading must be at most " + std::to_string(user_store::kMaxEntryReadingChars) + " characters";
  if (longer_than(surface, user_store::kMaxEntrySurfaceChars))
    return "surface must be at most " + std::to_string(user_store::kMaxEntrySurfaceChars) + " characters";
  // The note is trimmed here because callers pass it raw, while they trim reading and surface
  // before the call.
  if (comment && longer_than(util::trim(*comment), user_store::kMaxEntryCommentChars))
    return "note must be at most " + std::to_string(user_store::kMaxEntryCommentChars) + " characters";
  return std::nullopt;
}

bool is_header_word(std::string_view field, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return util::ascii_iequals(field, w); });
}

// Strips LF, CR and U+FEFF from both ends of a line.
std::string_view strip_line_ends(std::string_view line) {
  // Each pass takes at most one item off each end and the loop runs until neither end changes, so
  // mixed runs such as CR, U+FEFF, LF go completely. Tabs and spaces stay, since a leading tab
  // means an empty first field.
  for (bool changed = true; changed && !line.empty();) {
    changed = false;
    if (line.front() == '\n' || line.front() == '\r') {
      line.remove_prefix(1);
      changed = true;
    } else if (line.starts_with(kBom)) {
      line.remove_prefix(kBom.size());
      changed = true;
    }
    // Stripping the front may have used up the line, and back() on an empty view is undefined.
    if (line.empty()) break;
    if (line.back() == '\n' || line.back() == '\r') {
      line.remove_suffix(1);
      changed = true;
    } else if (line.ends_with(kBom)) {
      line.remove_suffix(kBom.size());
      changed = true;
    }
  }
  return line;
}

// Empty fields are kept: "a\t\tb" gives "a", "" and "b". The result has one field more than there
// are tabs, so a line with a tab always has fields[0] and fields[1]. The fields are views into the
// line and must not outlive it.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// One comma-separated line with double-quote quoting; every field trimmed.
std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes a comma is plain text and a doubled quote stands for one, so "a""b,c",d splits
    // into a"b,c and d. A quote left open runs to the end of the line.
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == ',') {
      fields.emplace_back(util::trim(field));
      field.clear();
    } else if (c == '"' && util::trim(field).empty()) {
      // An opening quote only counts at the start of a field ("  "a,b"" is quoted); the
      // blanks before it are not part of the value.
      field.clear();
      quoted = true;
    } else {
      field += c;
    }
  }
  // No comma follows the last field, so it is added here. The result therefore has at least one
  // field, and "a," gives "a" and an empty second one.
  fields.emplace_back(util::trim(field));
  return fields;
}

}  // namespace

// Decodes in a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// An ampersand that starts none of the five entities, as in "&#10;", is copied as it stands.
std::string user_store::unescape_xml_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool decoded = false;
    if (text[i] == '&') {
      for (const auto& [entity, ch] : kEntities) {
        if (text.substr(i).starts_with(entity)) {
          out += ch;
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

// --- editing -----------------------------------------------------------------------------

std::span<const UserDictEntry> UserStore::lookup_user_dict(std::string_view reading) const {
  // The reading is looked up exactly as given, without trimming. The span points into the stored
  // list, so it must not be held across an edit of the dictionary.
  auto it = user_dict_.find(reading);
  if (it == user_dict_.end()) return {};
  return it->second;
}

std::vector<UserDictRow> UserStore::list_user_dict_rows() const {
  std::vector<UserDictRow> rows;
  for (const auto& [reading, entries] : user_dict_)
    for (const auto& e : entries) rows.push_back(UserDictRow{reading, e.surface, e.comment});
  // Sorting by reading, then surface, makes the order independent of the map and of when entries
  // were added.
  std::stable_sort(rows.begin(), rows.end(), [](const UserDictRow& a, const UserDictRow& b) {
    if (a.reading != b.reading) return a.reading < b.reading;
    return a.surface < b.surface;
  });
  return rows;
}

void UserStore::add_user_entry(std::string_view reading, std::string_view surface,
                               std::optional<std::string_view> comment) {
  (void)add_user_entry_tracked(reading, surface, comment);
}

// Settings edits and import rows both end here. A reading holds each surface once: adding a known
// pair replaces its comment in place, and passing no comment clears the one stored. The outcome
// tells an import whether to count the row and whether a save is needed.
UserStore::AddOutcome UserStore::add_user_entry_tracked(std::string_view reading, std::string_view surface,
                                                        std::optional<std::string_view> comment) {
  // An import skips an oversized row like an empty one.
  if (entry_size_error(util::trim(reading), util::trim(surface), comment)) return AddOutcome::Unchanged;
  std::string clean_reading = clean_key_text(reading);
  std::string clean_surface = clean_key_text(surface);
  if (clean_reading.empty() || clean_surface.empty() || clean_reading.starts_with('#')) return AddOutcome::Unchanged;
  std::optional<std::string> clean = clean_comment(comment);
  // operator[] creates the list when the reading is new, so every rejection has to come before
  // this line; otherwise a refused entry would leave a reading with no surfaces behind.
  auto& entries = user_dict_[std::move(clean_reading)];
  for (auto& e : entries) {
    if (e.surface != clean_surface) continue;
    if (e.comment == clean) return AddOutcome::Unchanged;
    e.comment = std::move(clean);
    return AddOutcome::Updated;
  }
  entries.push_back(UserDictEntry{std::move(clean_surface), std::move(clean)});
  return AddOutcome::Added;
}

std::expected<void, std::string> UserStore::add_and_save_user_entry(std::string_view reading, std::string_view surface,
                                                                    std::optional<std::string_view> note,
                                                                    const std::optional<fs::path>& dir) {
  // The clean forms are tested, since a field of only blanks or tabs is not empty as typed.
  // add_user_entry would drop such input without a word, so the checks are made here first to give
  // the user a reason.
  if (clean_key_text(reading).empty() || clean_key_text(surface).empty())
    return std::unexpected(std::string(kEmptyPairError));
  if (auto error = entry_size_error(util::trim(reading), util::trim(surface), note))
    return std::unexpected(std::move(*error));
  // Tested on the clean form because a blank in front, as in " #x", would hide the sign.
  if (clean_key_text(reading).starts_with('#')) return std::unexpected(std::string(kCommentReadingError));
  // The entry is in memory before the save is tried, and it is not taken out again here when the
  // save fails.
  add_user_entry(reading, surface, note);
  if (dir) {
    if (auto saved = save_user_dict(*dir); !saved) return std::unexpected(saved.error());
  }
  return {};
}

bool UserStore::remove_user_entry(std::string_view reading, std::string_view surface) {
  reading = util::trim(reading);
  surface = util::trim(surface);
  auto it = user_dict_.find(reading);
  if (it == user_dict_.end()) return false;
  const auto removed = std::erase_if(it->second, [&](const UserDictEntry& e) { return e.surface == surface; });
  // Dropping the reading with its last surface keeps the map free of empty lists.
  if (it->second.empty()) user_dict_.erase(it);
  return removed > 0;
}

// False means no such pair was found and nothing was written; true means it was removed; an error
// means the removal took place in memory but the save failed.
std::expected<bool, std::string> UserStore::remove_and_save_user_entry(std::string_view reading,
                                                                       std::string_view surface,
                                                                       const std::optional<fs::path>& dir) {
  if (!remove_user_entry(reading, surface)) return false;
  if (dir) {
    if (auto saved = save_user_dict(*dir); !saved) return std::unexpected(saved.error());
  }
  return true;
}

std::expected<bool, std::string> UserStore::update_and_save_user_entry(
    std::string_view old_reading, std::string_view old_surface, std::string_view new_reading,
    std::string_view new_surface, std::optional<std::string_view> note, const std::optional<fs::path>& dir) {
  // The new pair is checked in full before the old one is touched, so a refused edit leaves the
  // old entry in place.
  if (clean_key_text(new_reading).empty() || clean_key_text(new_surface).empty())
    return std::unexpected(std::string(kEmptyPairError));
  if (auto error = entry_size_error(util::trim(new_reading), util::trim(new_surface), note))
    return std::unexpected(std::move(*error));
  if (clean_key_text(new_reading).starts_with('#')) return std::unexpected(std::string(kCommentReadingError));
  // Removing comes before adding so that an edit of the note alone also works: the pair is taken
  // out and added again at the end of its reading's list. If the new pair already exists as
  // another entry, the two merge and the note given here wins. When the old pair is gone, nothing
  // is added.
  if (!remove_user_entry(old_reading, old_surface)) return false;
  add_user_entry(new_reading, new_surface, note);
  if (dir) {
    if (auto saved = save_user_dict(*dir); !saved) return std::unexpected(saved.error());
  }
  return true;
}

// True only for a new pair; a row that just changed a comment gives false.
bool UserStore::import_entry_tuple(std::string_view reading, std::string_view surface,
                                   std::optional<std::string_view> comment) {
  return add_user_entry_tracked(reading, surface, comment) == AddOutcome::Added;
}

// --- import ------------------------------------------------------------------------------

void UserStore::ImportRun::row(std::string_view reading, std::string_view surface,
                               std::optional<std::string_view> comment) {
  // Once the limit is reached, comment updates are ignored as well as new pairs.
  if (full()) return;
  switch (store.add_user_entry_tracked(reading, surface, comment)) {
    case AddOutcome::Added:
      ++added;
      changed = true;
      break;
    // An update sets changed without raising added, because the reported count covers new pairs
    // only while the save depends on changed.
    case AddOutcome::Updated: changed = true; break;
    case AddOutcome::Unchanged: break;
  }
}

// Only new pairs count towards the limit, so importing a long list again does not use it up with
// entries already present.
bool UserStore::ImportRun::full() const { return added >= user_store::kMaxImportEntries; }

// Searches the text for tags instead of building an XML tree. Each <dict> body up to the next
// </dict> can give one row; a missing closing tag ends the import, and the rows before it stay.
void UserStore::import_plist(std::string_view text, ImportRun& run) {
  constexpr std::string_view kDictOpen = "<dict>", kDictClose = "</dict>";
  constexpr std::string_view kKeyOpen = "<key>", kKeyClose = "</key>";
  constexpr std::string_view kStringOpen = "<string>", kStringClose = "</string>";
  std::size_t pos = 0;
  while (!run.full()) {
    std::size_t open = text.find(kDictOpen, pos);
    if (open == std::string_view::npos) return;
    std::size_t body_start = open + kDictOpen.size();
    std::size_t close = text.find(kDictClose, body_start);
    if (close == std::string_view::npos) return;
    std::string_view body = text.substr(body_start, close - body_start);
    pos = close + kDictClose.size();

    std::optional<std::string> reading, surface;
    std::size_t at = 0;
    for (;;) {
      std::size_t key_open = body.find(kKeyOpen, at);
      if (key_open == std::string_view::npos) break;
      std::size_t name_start = key_open + kKeyOpen.size();
      std::size_t key_close = body.find(kKeyClose, name_start);
      if (key_close == std::string_view::npos) break;
      std::string name = user_store::unescape_xml_entities(util::trim(body.substr(name_start, key_close - name_start)));
      at = key_close + kKeyClose.size();
      std::string_view rest = util::trim_start(body.substr(at));
      // A key whose value is not a string is passed over. The search position already stands
      // behind that key's closing tag, so the next key is still found.
      if (!rest.starts_with(kStringOpen)) continue;
      // rest is the tail of body, so the difference in size is its offset: with a body of 50 bytes
      // and a rest of 30, the tag starts at 20 and the value at 28.
      std::size_t value_start = body.size() - rest.size() + kStringOpen.size();
      std::size_t value_close = body.find(kStringClose, value_start);
      if (value_close == std::string_view::npos) continue;
      std::string value =
          user_store::unescape_xml_entities(util::trim(body.substr(value_start, value_close - value_start)));
      at = value_close + kStringClose.size();
      if (name == "shortcut")
        reading = std::move(value);
      else if (name == "phrase")
        surface = std::move(value);
    }
    // The two keys may come in either order, and a dict with only one of them gives no row.
    if (reading && surface) run.row(*reading, *surface, std::nullopt);
  }
}

void UserStore::import_lines(std::string_view text, ImportRun& run) {
  user_store_detail::for_each_line(text, [&](std::string_view raw) {
    // Returning leaves only this line's callback, so after the limit the remaining lines are
    // passed over one by one.
    if (run.full()) return;
    std::string_view line = strip_line_ends(raw);
    // Used only to spot blank and comment lines. Fields are split from line, which keeps its
    // leading tab: "\tfoo\tbar" has an empty reading and is skipped, where content would give foo
    // and bar.
    std::string_view content = util::trim_start(line);
    if (content.empty() || content.front() == '#' || content.front() == '!') return;
    // A tab takes precedence over commas, so "a\tb,c" has the surface "b,c".
    if (line.find('\t') != std::string_view::npos) {
      auto fields = split_tabs(line);
      std::string_view reading = util::trim(fields[0]);
      std::string_view surface = util::trim(fields[1]);
      if (reading.empty() || surface.empty()) return;
      std::optional<std::string_view> comment;
      if (fields.size() > 2) {
        std::string_view third = util::trim(fields[2]);
        bool is_pos = std::any_of(kPosLabels.begin(), kPosLabels.end(),
                                  [&](std::string_view label) { return third.starts_with(label); });
        // After a part of speech the comment is taken from the fourth column; otherwise the third
        // column is the comment itself.
        if (is_pos) {
          if (fields.size() > 3 && !util::trim(fields[3]).empty()) comment = util::trim(fields[3]);
        } else if (!third.empty()) {
          comment = third;
        }
      }
      run.row(reading, surface, comment);
    } else if (line.find(',') != std::string_view::npos) {
      auto fields = split_csv_line(line);
      // A comma inside quotes does not separate, so the line "a,b" in quotes comes back as a
      // single field.
      if (fields.size() < 2) return;
      // Both columns must hold header words, so an ordinary entry whose surface happens to be
      // "word" is still imported.
      if (is_header_word(fields[0], kReadingHeaders) && is_header_word(fields[1], kSurfaceHeaders)) return;
      std::optional<std::string_view> comment;
      if (fields.size() > 2 && !fields[2].empty()) comment = fields[2];
      run.row(fields[0], fields[1], comment);
    }
  });
}

std::expected<std::size_t, std::string> UserStore::import_user_dict_tsv(std::string_view text,
                                                                        const std::optional<fs::path>& dir) {
  std::string_view body = text;
  while (body.starts_with(kBom)) body.remove_prefix(kBom.size());
  // The trimmed body serves to recognise the format by its first character or its plist tags.
  body = util::trim(body);
  if (body.empty()) return 0;

  ImportRun run{*this};
  if (body.front() == '[' || body.front() == '{') {
    if (auto parsed = import_json(body, run); !parsed) return std::unexpected(parsed.error());
  } else if (body.find("<plist") != std::string_view::npos && body.find("<dict>") != std::string_view::npos) {
    import_plist(body, run);
  } else {
    // Lines are read from the untrimmed text, because trimming the whole could take a leading tab
    // off the first line and shift its fields. Byte order marks are stripped line by line there.
    import_lines(text, run);
  }
  // A run that only changed comments is saved too: otherwise the next reload or
  // restart would silently bring back the old comments.
  if (dir && run.changed) {
    // Saved once after all rows, not per row. A failed JSON import has already returned above and
    // does not reach this point.
    if (auto saved = save_user_dict(*dir); !saved) return std::unexpected(saved.error());
  }
  return run.added;
}

}  // namespace kiroe::dict
