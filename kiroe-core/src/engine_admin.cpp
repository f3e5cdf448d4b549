// The engine's administrative operations behind the settings window and the update
// services: dictionary and model replacement, their information replies, and the
// user dictionary, learning and recent-conversion operations.
//
// Replacements build the new object completely, outside every engine lock, and hold
// the slot's write lock only for the swap, so a failed reload changes nothing and
// conversions never see a half-built dictionary. User-data edits write their file at
// once; the word edits copy it under the user store's write lock and write it after.
#include <nlohmann/json.hpp>

#include "kiroe/core/engine.hpp"

namespace kiroe::core {
namespace {

std::string dump_or(const nlohmann::json& tree, std::string_view fallback) {
  try {
    return tree.dump();
  } catch (const std::exception&) {
    return std::string(fallback);
  }
}

}  // namespace

// ---- dictionaries ---------------------------------------------------------------------

std::expected<void, std::string> KiroeEngine::reload_base_dict(const std::filesystem::path& path,
                                                               std::optional<std::string_view> version) {
  auto opened = dict::Dictionary::open(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  dict::Dictionary next = std::move(*opened);
  // Without a label the new base is "bundled", whatever the previous one was called:
  // an old label must not claim a version the new file is not.
  if (version) next = next.with_base_version(*version);
  // The overlay survives a base update; with_overlay re-checks its POS ids against
  // the new base.
  if (const auto& overlay = active_dict()->overlay()) next = next.with_overlay(overlay);
  auto installed = std::make_shared<const dict::Dictionary>(std::move(next));
  std::unique_lock lock(dict_mutex_);
  dict_.swap(installed);
  return {};
}

std::expected<std::string, std::string> KiroeEngine::reload_overlay_dict(const std::filesystem::path& path) {
  auto current = active_dict();
  auto overlay = dict::OverlayDict::load_file(path, current->pos_noun_general());
  if (!overlay) return std::unexpected(std::move(overlay.error()));
  std::string version = overlay->version();
  auto installed = std::make_shared<const dict::Dictionary>(
      current->with_overlay(std::make_shared<const dict::OverlayDict>(std::move(*overlay))));
  std::unique_lock lock(dict_mutex_);
  dict_.swap(installed);
  return version;
}

void KiroeEngine::clear_overlay_dict() {
  auto installed = std::make_shared<const dict::Dictionary>(active_dict()->with_overlay(nullptr));
  std::unique_lock lock(dict_mutex_);
  dict_.swap(installed);
}

std::string KiroeEngine::dict_info_json() const {
  auto d = active_dict();
  const auto& overlay = d->overlay();
  nlohmann::json out = nlohmann::json::object();
  out["base_version"] = d->base_version();
  out["en_entry_count"] = d->en_entry_count();
  out["ja_entry_count"] = d->ja_entry_count();
  out["overlay_correction_count"] = overlay ? overlay->correction_count() : 0;
  out["overlay_en_count"] = overlay ? overlay->en_count() : 0;
  out["overlay_ja_count"] = overlay ? overlay->ja_count() : 0;
  out["overlay_version"] = overlay ? nlohmann::json(overlay->version()) : nlohmann::json(nullptr);
  return dump_or(out, "{}");
}

// ---- model ----------------------------------------------------------------------------

bool KiroeEngine::load_reranker(const std::filesystem::path& path) {
  auto loaded = reranker::NeuralReranker::load_from_path(path);
  if (!loaded) return false;
  std::shared_ptr<const reranker::NeuralReranker> installed = std::move(*loaded);
  std::unique_lock lock(reranker_mutex_);
  reranker_.swap(installed);
  return true;
}

void KiroeEngine::unload_reranker() {
  std::shared_ptr<const reranker::NeuralReranker> old;
  std::unique_lock lock(reranker_mutex_);
  reranker_.swap(old);
}

std::optional<reranker::RerankerInfo> KiroeEngine::get_reranker_info() const {
  auto model = active_reranker();
  if (!model) return std::nullopt;
  return model->info();
}

std::string KiroeEngine::reranker_info_json() const {
  const auto info = get_reranker_info();
  nlohmann::json out = nlohmann::json::object();
  if (info) {
    out["layers"] = info->layers;
    out["model_name"] = info->model_name;
    out["model_path"] = info->model_path;
    out["quant_type"] = info->quant_type;
    out["ready"] = info->ready;
    out["vocab_size"] = info->vocab_size;
  } else {
    out["layers"] = 0;
    out["model_name"] = nullptr;
    out["model_path"] = nullptr;
    out["quant_type"] = nullptr;
    out["ready"] = false;
    out["vocab_size"] = 0;
  }
  return dump_or(out, "{\"ready\":false}");
}

// ---- user dictionary ------------------------------------------------------------------

// The edit and the copy of the new "user_dict.tsv" happen under the write lock, the
// write after it: with a large user dictionary the flush would otherwise stall every
// session's keys at each edit.
bool KiroeEngine::save_user_dict_outside_lock(std::optional<dict::UserStore::SaveSnapshot> snapshot) {
  if (!snapshot) return false;
  if (!data_dir_) return true;
  return dict::UserStore::write_save_snapshot(*data_dir_, *snapshot).has_value();
}

bool KiroeEngine::add_user_dict_entry(std::string_view reading, std::string_view surface,
                                      std::optional<std::string_view> note) {
  return save_user_dict_outside_lock(
      user_store_->write([&](dict::UserStore& s) -> std::optional<dict::UserStore::SaveSnapshot> {
        if (!s.add_and_save_user_entry(reading, surface, note, std::nullopt)) return std::nullopt;
        return data_dir_ ? s.take_user_dict_snapshot() : dict::UserStore::SaveSnapshot{};
      }));
}

bool KiroeEngine::update_user_dict_entry(std::string_view old_reading, std::string_view old_surface,
                                         std::string_view new_reading, std::string_view new_surface,
                                         std::optional<std::string_view> note) {
  return save_user_dict_outside_lock(
      user_store_->write([&](dict::UserStore& s) -> std::optional<dict::UserStore::SaveSnapshot> {
        auto r = s.update_and_save_user_entry(old_reading, old_surface, new_reading, new_surface, note, std::nullopt);
        if (!r || !*r) return std::nullopt;
        return data_dir_ ? s.take_user_dict_snapshot() : dict::UserStore::SaveSnapshot{};
      }));
}

bool KiroeEngine::remove_user_dict_entry(std::string_view reading, std::string_view surface) {
  return save_user_dict_outside_lock(
      user_store_->write([&](dict::UserStore& s) -> std::optional<dict::UserStore::SaveSnapshot> {
        auto r = s.remove_and_save_user_entry(reading, surface, std::nullopt);
        if (!r || !*r) return std::nullopt;
        return data_dir_ ? s.take_user_dict_snapshot() : dict::UserStore::SaveSnapshot{};
      }));
}

void KiroeEngine::reload_user_dict() {
  if (!data_dir_) return;
  user_store_->write([&](dict::UserStore& s) { s.reload_user_dict(*data_dir_); });
}

std::string KiroeEngine::list_user_dict_json() const {
  return user_store_->read([](const dict::UserStore& s) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : s.list_user_dict_rows()) {
      rows.push_back({{"note", row.comment.value_or("")}, {"reading", row.reading}, {"surface", row.surface}});
    }
    return dump_or(rows, "[]");
  });
}

std::int32_t KiroeEngine::import_user_dict_tsv(std::string_view text) {
  return user_store_->write([&](dict::UserStore& s) -> std::int32_t {
    auto r = s.import_user_dict_tsv(text, data_dir_);
    if (!r) return -1;
    // The store caps one import far below this; the clamp only keeps the C type honest.
    return *r > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(*r);
  });
}

// ---- learning -------------------------------------------------------------------------

std::string KiroeEngine::list_learning_json() const {
  return user_store_->read([](const dict::UserStore& s) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : s.list_learning_rows()) {
      rows.push_back({{"contexts", row.contexts},
                      {"frequency", row.frequency},
                      {"last_ts", row.last_ts},
                      {"reading", row.reading},
                      {"surface", row.surface}});
    }
    return dump_or(rows, "[]");
  });
}

bool KiroeEngine::remove_learning_entry(std::string_view reading, std::string_view surface) {
  return user_store_->write([&](dict::UserStore& s) {
    auto r = s.remove_and_save_learning_entry(reading, surface, data_dir_);
    return r.has_value() && *r;
  });
}

bool KiroeEngine::clear_learning() {
  return user_store_->write([&](dict::UserStore& s) { return s.clear_learning(data_dir_).has_value(); });
}

// ---- recent conversions ---------------------------------------------------------------

void KiroeEngine::record_recent_conversion(RecentConversionRecord record) {
  recent_.write([&](std::vector<RecentConversionRecord>& list) {
    list.insert(list.begin(), std::move(record));
    while (list.size() > kMaxRecent) list.pop_back();
  });
}

std::string KiroeEngine::recent_conversions_json() const {
  return recent_.read([](const std::vector<RecentConversionRecord>& list) { return recent_conversions_to_json(list); });
}

void KiroeEngine::clear_recent_conversions() {
  recent_.write([](std::vector<RecentConversionRecord>& list) { list.clear(); });
}

}  // namespace kiroe::core
