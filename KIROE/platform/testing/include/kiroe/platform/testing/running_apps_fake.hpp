// FakeRunningApplications: the list the test sets, in its order.
#pragma once

#include "kiroe/platform/running_apps.hpp"

namespace kiroe::platform::testing {

class FakeRunningApplications final : public RunningApplications {
 public:
  std::vector<RunningApplication> list() const override { return apps; }
  std::vector<RunningApplication> apps;
};

}  // namespace kiroe::platform::testing
