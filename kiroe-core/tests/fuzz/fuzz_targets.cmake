# The configuration and profile files.
kiroe_fuzz_target(kiroe_core_settings_json_fuzz settings_json_fuzz.cpp kiroe_core)
