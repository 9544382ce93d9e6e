// The app's entry point: parses the command line, starts the engine, registers the scenes and runs.
#pragma once

int RunPomzee(int argc, char** argv);
