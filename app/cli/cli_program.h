#pragma once

// velandrix-cli from its arguments to its exit code: the updater without a
// window, the same worker, link and platform with the terminal in place of
// the window. Creates the application object, so it runs once per process.
int run_cli_program(int argc, char *argv[]);
