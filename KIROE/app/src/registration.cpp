// The registration mode, step by step: gather what the user had configured from the
// input-source preferences and the currently enabled sources, register, and when a
// refresh is wanted enable the wanted sources, main source first.
#include "kiroe/app/registration.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "kiroe/app/identity.hpp"

namespace kiroe::app {
namespace {

// Registers the bundle as an input source and, when a refresh is wanted, enables its sources
// again. What the user had configured is collected first, from preferences and from the enabled
// sources, into one set of identifiers. That set decides both whether to refresh and which extra
// modes to enable. The result is one status line on the given stream and an exit status that
// depends on the registration alone.
struct SuiteKeys {
  const char* suite;
  std::vector<const char*> keys;
};

const std::vector<SuiteKeys>& preference_suites() {
  static const std::vector<SuiteKeys> suites = {
      {"com.apple.inputsources", {"AppleEnabledThirdPartyInputSources"}},
      {"com.apple.HIToolbox", {"AppleEnabledInputSources", "AppleInputSourceHistory", "AppleSelectedInputSources"}},
  };
  return suites;
}

// Adds the bundle's identifier, and its mode if one is given, for each matching preference entry.
// Missing suites, values that are not arrays and malformed entries are skipped, so damaged
// preferences only mean fewer identifiers.
void add_configured_from_preferences(platform::UserDefaultsStore& defaults, const std::string& bundle_id,
                                     std::set<std::string>& configured) {
  for (const auto& [suite_name, keys] : preference_suites()) {
    auto suite = defaults.suite(suite_name);
    if (!suite) continue;
    for (const char* key : keys) {
      auto value = suite->value(key);
      if (!value || !value->is_array()) continue;
      for (const auto& entry : *value) {
        if (!entry.is_object()) continue;
        auto bid = entry.find("Bundle ID");
        if (bid == entry.end() || !bid->is_string() || bid->get<std::string>() != bundle_id) continue;
        // An entry without a mode still counts, because a non-empty set is what asks for a
        // refresh.
        configured.insert(bundle_id);
        auto mode = entry.find("Input Mode");
        if (mode != entry.end() && mode->is_string() && !mode->get<std::string>().empty()) {
          configured.insert(mode->get<std::string>());
        }
      }
    }
  }
}

}  // namespace

std::int32_t register_input_source_and_refresh_if_configured(platform::Platform& platform,
                                                             std::span<const std::string> args, std::ostream& out) {
  const std::filesystem::path bundle_url = platform.main_bundle.path();
  const std::string bundle_id = bundle_identifier(platform.main_bundle);
  const std::string japanese_id = bundle_id + ".Japanese";
  auto& sources = platform.input_sources;

  std::set<std::string> configured;
  add_configured_from_preferences(platform.defaults, bundle_id, configured);
  // Read before registering, so the answer reflects what was enabled earlier and not what this run
  // changes. A failed listing adds nothing.
  if (auto enabled = sources.list(bundle_id, false)) {
    for (const auto& s : *enabled) {
      if (s.id) configured.insert(*s.id);
    }
  }
  // A first install with nothing configured is registered but not enabled, unless the enable
  // option is given.
  const bool refresh = !configured.empty() || std::ranges::find(args, kEnableOption) != args.end();

  const platform::OSStatus status = sources.register_bundle(bundle_url);
  int refreshed = 0;
  bool upgraded = false;
  std::vector<std::string> enable_errors;
  if (refresh) {
    auto installed = sources.list(bundle_id, true);
    // Looks a second time after 150 ms, and only once; if the list is still empty the loop below
    // has nothing to do.
    if (!installed || installed->empty()) {
      // A freshly registered bundle can take a moment to show up in the list.
      platform.clock.sleep_for(std::chrono::microseconds(150000));
      installed = sources.list(bundle_id, true);
    }
    std::vector<platform::InputSource> pairs;
    if (installed) {
      for (auto& s : *installed) {
        // Sources without an identifier are dropped here, so the sort and the loop may dereference
        // id freely.
        if (s.id) pairs.push_back(std::move(s));
      }
    }
    // The main source is enabled before its modes.
    std::ranges::stable_sort(pairs, [&](const platform::InputSource& a, const platform::InputSource& b) {
      const bool a_main = *a.id == bundle_id;
      const bool b_main = *b.id == bundle_id;
      if (a_main != b_main) return a_main;
      // Two main entries compare as equal, which keeps the ordering strict as the sort requires.
      if (a_main) return false;
      return *a.id < *b.id;
    });
    for (const auto& source : pairs) {
      const std::string& id = *source.id;
      // The main source and the Japanese mode are wanted in any refresh, other modes only if
      // configured. With Roman named in the preferences all three pass; without it Roman is
      // skipped.
      if (id != bundle_id && id != japanese_id && !configured.contains(id)) continue;
      if (source.enabled) {
        // A source that is already enabled counts as refreshed, so the number is not just the
        // changes made.
        ++refreshed;
        continue;
      }
      const platform::OSStatus enable_status = sources.enable(source);
      if (enable_status == platform::kNoError) {
        ++refreshed;
      } else {
        enable_errors.push_back(id + "=" + std::to_string(enable_status));
      }
    }
    // Says that a refresh was attempted, even if no source was found or enabling failed.
    upgraded = true;
  }

  out << "[KIROE] TISRegisterInputSource status=" << status << " upgraded=" << (upgraded ? "true" : "false")
      << " refreshed=" << refreshed;
  if (!enable_errors.empty()) {
    out << " enableErrors=[";
    for (std::size_t i = 0; i < enable_errors.size(); ++i) out << (i ? "," : "") << enable_errors[i];
    out << "]";
  }
  out << "\n" << std::flush;
  // Enable errors show up in the line but leave the exit status at 0 when registration succeeded.
  return status == platform::kNoError ? 0 : 1;
}

}  // namespace kiroe::app
