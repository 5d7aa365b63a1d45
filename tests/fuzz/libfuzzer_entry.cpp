// libFuzzer's entry for one target, named at build time: an input that breaks
// an invariant is reported as a crash, with what it broke.

#include "fuzz_targets.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Findings findings = fuzz::VELANDRIX_FUZZ_TARGET(data, size);
    if (findings.isEmpty())
        return 0;
    for (const QString &finding : findings)
        std::fprintf(stderr, "broken invariant: %s\n", qPrintable(finding));
    std::abort();
}
