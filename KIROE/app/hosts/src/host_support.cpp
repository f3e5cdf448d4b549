// The hosts' shared pieces.
#include "kiroe/hosts/host_support.hpp"

#include <unistd.h>

#include <climits>

namespace kiroe::hosts {

// Both event routes append to the same list, so `events` keeps call order and does not tell an
// immediate send from a capture.
void HostServices::send_immediate(std::string_view event, const frontend::EventProperties& properties) {
  events.push_back({{"event", event}, {"properties", properties}});
}

void HostServices::capture(std::string_view event, const frontend::EventProperties& properties) {
  events.push_back({{"event", event}, {"properties", properties}});
}

void HostServices::record_commit_metrics(const frontend::CommitMetricsModel& m) {
  events.push_back({{"event", "commit_metrics"},
                    {"properties",
                     {{"clause_count", m.clause_count},
                      {"char_count", m.char_count},
                      {"used_live_conversion", m.used_live_conversion},
                      {"candidate_changed", m.candidate_changed},
                      {"used_typo_correction", m.used_typo_correction}}}});
}

std::optional<std::filesystem::path> bundle_dictionary_beside_executable() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. Where
  // /proc/self/exe cannot be read, n is -1 and the result is nullopt.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::filesystem::path exe(std::string(buf, static_cast<std::size_t>(n)));
  const auto dict = exe.parent_path() / "KIROE.app" / "Contents" / "Resources" / "kiroe.dict";
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // bundle gives nullopt.
  if (!std::filesystem::is_regular_file(dict, ec)) return std::nullopt;
  return dict;
}

std::unique_ptr<frontend::KiroeSharedEngine> open_engine(const EngineSetup& setup, std::string& error) {
  frontend::SharedEngineOptions o;
  o.log = setup.log;
  o.data_directory = setup.data_directory;
  o.dictionary = setup.dictionary;
  o.reapplier = setup.reapplier;
  auto bridge = frontend::KiroeSharedEngine::create(o);
  // The model goes into a bridge that already exists, so a failed load destroys that bridge on
  // return. `error` is written on this path alone.
  if (setup.model && !bridge->load_reranker(setup.model->string())) {
    error = "the model " + setup.model->string() + " does not load";
    return nullptr;
  }
  return bridge;
}

}  // namespace kiroe::hosts
