// Export writers. Fields are written as the engine lists them; only CSV quotes, and
// only a field holding a comma, a double quote, a line feed or a carriage return.
#include "kiroe/settings/user_dict_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kiroe/util/text.hpp"

namespace kiroe::settings {
namespace {

// Turns user dictionary entries into TSV, CSV or JSON text and puts that text on disk. The save
// panel's format popup drives apply_export_format_choice(), which keeps the suggested name and
// allowed types in step; once a path is chosen, export_format_for() settles the format and
// export_content() runs the matching writer. The writers build the whole text in memory, so
// write_user_dict_export() deals with bytes alone and can replace the target in one rename.
void csv_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A JSON string: quote, backslash and solidus escaped, control characters as the
// short escapes or \u00XX, every other byte (UTF-8 included) as it is.
void json_string(std::string& out, const std::string& s) {
  out += '"';
  // The loop variable has to be unsigned: as a signed char, a UTF-8 byte such as 0xE3 would be
  // negative, pass the c < 0x20 test and be escaped as a control character.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string export_tsv(const std::vector<frontend::UserDictEntryModel>& entries) {
  std::string out = "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)\n";
  for (const auto& e : entries) {
    out += e.reading;
    out += '\t';
    out += e.surface;
    // An entry without a note gets two columns and no trailing tab.
    if (!e.note.empty()) {
      out += '\t';
      out += e.note;
    }
    out += '\n';
  }
  return out;
}

// Each row has three fields, so an empty note still leaves its comma: a,b, is a full row.
std::string export_csv(const std::vector<frontend::UserDictEntryModel>& entries) {
  std::string out = "reading,surface,note\n";
  for (const auto& e : entries) {
    csv_field(out, e.reading);
    out += ',';
    csv_field(out, e.surface);
    out += ',';
    csv_field(out, e.note);
    out += '\n';
  }
  return out;
}

std::string export_json(const std::vector<frontend::UserDictEntryModel>& entries) {
  if (entries.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    out += "  {\n    \"note\" : ";
    json_string(out, e.note);
    out += ",\n    \"reading\" : ";
    json_string(out, e.reading);
    out += ",\n    \"surface\" : ";
    json_string(out, e.surface);
    out += "\n  }";
    // JSON allows no comma after the last element. Writing i + 1 < size() rather than subtracting
    // from size() also avoids unsigned wrap-around.
    if (i + 1 < entries.size()) out += ',';
    out += '\n';
  }
  out += ']';
  return out;
}

std::string export_content(ExportFormat format, const std::vector<frontend::UserDictEntryModel>& entries) {
  switch (format) {
    case ExportFormat::Csv: return export_csv(entries);
    case ExportFormat::Json: return export_json(entries);
    // Leaves the switch for the return below, which also gives TSV for a value outside the
    // enumeration.
    case ExportFormat::Tsv: break;
  }
  return export_tsv(entries);
}

// The extension the user typed outranks the popup. words.CSV is CSV even with index 2 selected,
// and words.txt is TSV whatever the popup says; the index counts only for a name without an
// extension, so words with index 2 is JSON.
ExportFormat export_format_for(const std::filesystem::path& chosen, int popup_index) {
  std::string ext = chosen.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  ext = util::ascii_lower(ext);
  if (!ext.empty()) {
    if (ext == "csv") return ExportFormat::Csv;
    if (ext == "json") return ExportFormat::Json;
    return ExportFormat::Tsv;
  }
  if (popup_index == 1) return ExportFormat::Csv;
  if (popup_index == 2) return ExportFormat::Json;
  return ExportFormat::Tsv;
}

void apply_export_format_choice(int popup_index, platform::SavePanelState& state) {
  using platform::FileType;
  const char* ext = popup_index == 2 ? "json" : (popup_index == 1 ? "csv" : "tsv");
  // Only the last extension is replaced: my.words.tsv with index 1 becomes my.words.csv.
  std::string stem = std::filesystem::path(state.file_name).stem().string();
  if (stem.empty()) stem = "kiroe-user-dict";
  state.file_name = stem + "." + ext;
  if (popup_index == 1) {
    state.allowed_types = {FileType::CommaSeparatedText};
  } else if (popup_index == 2) {
    state.allowed_types = {FileType::Json};
  } else {
    state.allowed_types = {FileType::TabSeparatedText, FileType::PlainText};
  }
}

// mkstemp makes a new file (never an existing one, whoever made it) that only we can
// read, so the dictionary is never readable by others, not even before the rename.
std::expected<void, std::string> write_user_dict_export(const std::filesystem::path& target,
                                                        const std::string& content) {
  // The temporary file goes beside the target because rename() cannot cross file systems. A bare
  // file name has an empty parent, which stands for the current directory.
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  auto error = [](const std::string& what, int err) { return std::unexpected(what + ": " + std::strerror(err)); };
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return error("cannot create a file in " + dir.string(), errno);
  auto fail = [&](const std::string& what) {
    // Saved first, as close() and unlink() may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return error(what, err);
  };
  (void)::fchmod(fd, 0600);  // mkstemp's mode already; stated so that no umask or libc can widen it
  std::size_t done = 0;
  // write() may take fewer bytes than offered, so the loop goes on from the count so far; an
  // interrupted call is simply repeated.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write " + target.string());
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that the target's name is not given to a file whose
  // contents have yet to reach the disk.
  if (::fsync(fd) != 0) return fail("cannot write " + target.string());
  // fail() is not used from here on, because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error("cannot write " + target.string(), err);
  }
  // Replaces an existing target in one step. If it fails, the old file is still whole and the
  // temporary one is removed.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error("cannot replace " + target.string(), err);
  }
  return {};
}

}  // namespace kiroe::settings
