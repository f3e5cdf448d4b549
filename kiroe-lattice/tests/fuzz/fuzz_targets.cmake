# The literal scan over typed romaji and mixed text (paths, URLs, code), and the romaji
# parser with the whole conversion.
kiroe_fuzz_target(kiroe_lattice_scan_fuzz scan_fuzz.cpp kiroe_lattice)
kiroe_fuzz_target(kiroe_lattice_convert_fuzz convert_fuzz.cpp kiroe_lattice)
