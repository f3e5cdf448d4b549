// The executable KIROE.
#include "kiroe/app/main.hpp"

int main(int argc, char** argv) { return kiroe::app::run_main(argc, argv); }
