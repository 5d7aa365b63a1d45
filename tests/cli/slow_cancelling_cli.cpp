// velandrix-cli on a layer whose cancelled transfers complete only an hour
// after the cancel: a system slow to give a stuck transfer back, which the
// user is not kept waiting for.

#include "app/cli/cli_program.h"
#include "tests/support/test_hooks.h"

int main(int argc, char *argv[])
{
    constexpr platform::Micros kHour = platform::Micros(3600) * 1000 * 1000;
    platform::test_hooks::delay_cancellations(kHour);
    return run_cli_program(argc, argv);
}
