/*
 * Entry point: the whole command line goes to run_cli_program, whose return value is the exit
 * code.
 */
#include "app/cli/cli_program.h"

int main(int argc, char *argv[])
{
    return run_cli_program(argc, argv);
}
