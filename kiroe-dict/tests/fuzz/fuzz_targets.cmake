# The dictionary image, overlay JSON, the user store's files and the import formats.
kiroe_fuzz_target(kiroe_dict_image_fuzz dict_image_fuzz.cpp kiroe_dict)
kiroe_fuzz_target(kiroe_dict_overlay_fuzz overlay_fuzz.cpp kiroe_dict)
kiroe_fuzz_target(kiroe_dict_store_files_fuzz store_files_fuzz.cpp kiroe_dict)
kiroe_fuzz_target(kiroe_dict_import_fuzz import_fuzz.cpp kiroe_dict)
