# The literal scan over typed romaji and mixed text (paths, URLs, code).
kiroe_fuzz_target(kiroe_lattice_scan_fuzz scan_fuzz.cpp kiroe_lattice)
