// Placeholder bodies so that callers can build against the store's interface while its
// implementation is written; every query answers "nothing learned".
#include "kiroe/dict/user_store.hpp"

namespace kiroe::dict {
namespace user_store {
std::uint64_t now_unix_secs() { return 0; }
std::expected<void, std::string> atomic_write(const std::filesystem::path&, std::string_view) {
  return std::unexpected(std::string("not implemented"));
}
void set_private_file_perms(const std::filesystem::path&) {}
std::optional<std::filesystem::path> default_platform_data_dir() { return std::nullopt; }
std::string sanitize_context_part(std::string_view) { return {}; }
std::string unescape_xml_entities(std::string_view t) { return std::string(t); }
double learning_score(const LearningRecord&, std::uint64_t) { return 0; }
}  // namespace user_store

UserStore::UserStore() = default;
UserStore UserStore::load_from_dir(const std::filesystem::path&) { return {}; }
void UserStore::set_clock(Clock c) { clock_ = std::move(c); }
void UserStore::reload_user_dict(const std::filesystem::path&) {}
void UserStore::parse_user_dict(std::string_view) {}
std::expected<void, std::string> UserStore::save_user_dict(const std::filesystem::path&) { return {}; }
std::expected<void, std::string> UserStore::save_if_dirty(const std::filesystem::path&) { return {}; }
std::expected<void, std::string> UserStore::clear_learning(const std::optional<std::filesystem::path>&) { return {}; }
std::span<const UserDictEntry> UserStore::lookup_user_dict(std::string_view) const { return {}; }
std::vector<UserDictRow> UserStore::list_user_dict_rows() const { return {}; }
void UserStore::add_user_entry(std::string_view, std::string_view, std::optional<std::string_view>) {}
std::expected<void, std::string> UserStore::add_and_save_user_entry(std::string_view, std::string_view,
    std::optional<std::string_view>, const std::optional<std::filesystem::path>&) { return {}; }
std::expected<bool, std::string> UserStore::update_and_save_user_entry(std::string_view, std::string_view,
    std::string_view, std::string_view, std::optional<std::string_view>, const std::optional<std::filesystem::path>&) { return false; }
std::expected<bool, std::string> UserStore::remove_and_save_user_entry(std::string_view, std::string_view,
    const std::optional<std::filesystem::path>&) { return false; }
bool UserStore::import_entry_tuple(std::string_view, std::string_view, std::optional<std::string_view>) { return false; }
std::expected<std::size_t, std::string> UserStore::import_user_dict_tsv(std::string_view,
    const std::optional<std::filesystem::path>&) { return 0; }
void UserStore::record_contextual_commit(std::string_view, std::string_view, std::string_view, std::string_view) {}
void UserStore::record_contextual_commit_at(std::string_view, std::string_view, std::string_view, std::string_view,
                                            std::uint64_t) {}
void UserStore::record_commit(std::string_view, std::string_view) {}
void UserStore::record_commit_at(std::string_view, std::string_view, std::uint64_t) {}
double UserStore::learning_score_at(std::string_view, std::string_view, std::uint64_t) const { return 0; }
std::int32_t UserStore::learning_cost_bonus(std::string_view, std::string_view) const { return 0; }
std::int32_t UserStore::solo_learning_cost_bonus(std::string_view, std::string_view) const { return 0; }
std::int32_t UserStore::pair_learning_cost_bonus_at(std::string_view, std::string_view, std::string_view,
                                                    std::string_view, std::uint64_t) const { return 0; }
std::int32_t UserStore::pair_learning_cost_bonus(std::string_view, std::string_view, std::string_view,
                                                 std::string_view) const { return 0; }
std::vector<std::pair<std::string, double>> UserStore::ranked_learned_surfaces_at(std::string_view,
                                                                                  std::uint64_t) const { return {}; }
std::vector<std::pair<std::string, double>> UserStore::ranked_learned_surfaces(std::string_view) const { return {}; }
std::vector<LearningSummaryRow> UserStore::list_learning_rows() const { return {}; }
std::expected<bool, std::string> UserStore::remove_and_save_learning_entry(std::string_view, std::string_view,
    const std::optional<std::filesystem::path>&) { return false; }
void UserStore::prune_learning_if_needed() {}
void UserStore::index_learning_key(std::string_view) {}
void UserStore::rebuild_pair_index() {}
void UserStore::record_lang_override(std::string_view, LanguageOverride) {}
std::optional<LanguageOverride> UserStore::get_lang_override(std::string_view) const { return std::nullopt; }
}  // namespace kiroe::dict
