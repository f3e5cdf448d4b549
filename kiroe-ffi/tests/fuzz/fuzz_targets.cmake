# Key events through the C interface.
kiroe_fuzz_target(kiroe_ffi_key_events_fuzz key_events_fuzz.cpp kiroe_ffi nlohmann_json::nlohmann_json)
