// The input-method server: the object under which the system creates one input
// controller per client text field, known to clients by its connection name. Here it
// holds the names it was opened with; hosts that deliver key events (the terminal
// host, the simulator) attach to it. Immutable; safe to share.
#pragma once

#include <string>

namespace kiroe::platform {

class InputMethodServer {
 public:
  InputMethodServer(std::string connection_name, std::string bundle_identifier)
      : connection_name_(std::move(connection_name)), bundle_identifier_(std::move(bundle_identifier)) {}
  const std::string& connection_name() const { return connection_name_; }
  const std::string& bundle_identifier() const { return bundle_identifier_; }

 private:
  std::string connection_name_;
  std::string bundle_identifier_;
};

}  // namespace kiroe::platform
