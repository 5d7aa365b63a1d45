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
    // The first ones say it; a run that goes on breaking repeats itself.
    constexpr int kShown = 10;
    for (const QString &finding : findings.mid(0, kShown))
        std::fprintf(stderr, "broken invariant: %s\n", qPrintable(finding));
    if (findings.size() > kShown)
        std::fprintf(stderr, "broken invariant: %d more\n", int(findings.size()) - kShown);
    std::abort();
}
