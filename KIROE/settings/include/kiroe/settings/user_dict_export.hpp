// The user dictionary's export files (TSV, CSV, JSON; UTF-8 without a byte-order mark)
// and how the export chooses among them. The JSON is written by our own small writer
// so that its layout is fixed: pretty-printed, keys in ascending order, "key" : value,
// "/" escaped, non-ASCII as it is, no line feed after the closing bracket.
// write_user_dict_export creates the file with mode 0600 before any byte is in it and
// moves it into place atomically. Pure functions apart from the file write; thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/platform/panels.hpp"

namespace kiroe::settings {

enum class ExportFormat { Tsv, Csv, Json };

std::string export_tsv(const std::vector<frontend::UserDictEntryModel>& entries);
std::string export_csv(const std::vector<frontend::UserDictEntryModel>& entries);
std::string export_json(const std::vector<frontend::UserDictEntryModel>& entries);
std::string export_content(ExportFormat format, const std::vector<frontend::UserDictEntryModel>& entries);

// The chosen file's extension decides (".csv" and ".json" in any case; any other
// extension is TSV); without one, the pop-up's item: 1 CSV, 2 JSON, otherwise TSV.
ExportFormat export_format_for(const std::filesystem::path& chosen, int popup_index);

// The save panel's state after the pop-up picked `popup_index`: the file name's stem
// (or "kiroe-user-dict") with the format's extension, and the format's allowed types.
void apply_export_format_choice(int popup_index, platform::SavePanelState& state);

// Writes `content` to `target` atomically with mode 0600; the error is a description.
std::expected<void, std::string> write_user_dict_export(const std::filesystem::path& target,
                                                        const std::string& content);

}  // namespace kiroe::settings
