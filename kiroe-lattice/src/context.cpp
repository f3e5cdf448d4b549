#include "kiroe/lattice/context.hpp"

namespace kiroe::lattice {

ContextProfile ContextProfile::analyze_with_buffer(std::string_view, std::string_view,
                                                   std::string_view, std::string_view) {
  return {};
}
ContextProfile ContextProfile::analyze(std::string_view left, std::string_view right) {
  return analyze_with_buffer(left, right, {}, {});
}
ContextProfile ContextProfile::analyze_with_kana(std::string_view left, std::string_view right,
                                                 std::string_view kana) {
  return analyze_with_buffer(left, right, {}, kana);
}
std::optional<std::string_view> ContextProfile::en_echo_surface(std::string_view word) const {
  auto it = latin_terms.find(std::string(word));
  if (it == latin_terms.end()) return std::nullopt;
  return std::string_view(it->second);
}
std::int32_t ContextProfile::ja_surface_bonus(std::string_view, std::size_t, std::string_view,
                                              std::string_view) const {
  return 0;
}

}  // namespace kiroe::lattice
