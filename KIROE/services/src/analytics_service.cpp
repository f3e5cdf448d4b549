#include "kiroe/services/analytics_service.hpp"

#include "kiroe/frontend/shared_engine.hpp"

namespace kiroe::services {
namespace {

// Stands in for a defaults suite that cannot be opened: nothing is stored, so the
// opt-in reads as off and nothing is ever sent.
class NoDefaults final : public platform::UserDefaults {
 public:
  std::optional<nlohmann::json> value(std::string_view) const override { return std::nullopt; }
  bool set_value(std::string_view, const nlohmann::json&) override { return false; }
  bool remove_value(std::string_view) override { return false; }
};

}  // namespace

AnalyticsService::AnalyticsService(platform::Platform& platform, platform::HttpsClientOptions https,
                                   DictInfoGetter dict_info, const EnvironmentLookup& env)
    : client_(std::move(https)),
      defaults_(platform.defaults.suite(platform.main_bundle.identifier().value_or("dev.kiroe.inputmethod.KIROE"))),
      queue_(std::string(kAnalyticsQueueLabel), platform.clock),
      session_(std::string(kAnalyticsQueueLabel) + ".session", platform.clock) {
  if (!defaults_) defaults_ = std::make_shared<NoDefaults>();
  if (!dict_info) dict_info = [] { return frontend::KiroeSharedEngine::shared().get_dict_info(); };
  manager_ = AnalyticsManager::create(
      read_analytics_settings(platform.main_bundle, env),
      AnalyticsDeps{queue_, session_, client_, *defaults_, platform.main_bundle, std::move(dict_info), {}, {}});
}

AnalyticsService::~AnalyticsService() {
  // The manager goes first: blocks still queued find it gone, a batch waiting for its
  // reply is abandoned, and the queues' destructors then join at once.
  manager_.reset();
}

}  // namespace kiroe::services
