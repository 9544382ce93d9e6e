// pomzee: the movie maker's executable.
#include "core/app_main.h"

int main(int argc, char** argv) { return RunPomzee(argc, argv); }
