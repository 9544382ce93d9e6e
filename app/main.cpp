// pomzee: the movie maker's executable.
#include "app/app_main.h"

int main(int argc, char** argv) { return RunPomzee(argc, argv); }
