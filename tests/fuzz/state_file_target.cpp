// VELANDRIX_SIM_STATE's file: refused with one line, or read into a state that,
// saved again, gives the very same bytes back.

#include "fuzz_targets.h"

#include "sim/state_file.h"

#include <QFile>
#include <QTemporaryDir>

namespace fuzz {

namespace {

// Gives the whole file, or an empty array when it cannot be opened.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Findings state_file(const uint8_t *data, size_t size)
{
    // One temporary folder serves every input in the process; the given file is truncated on each
    // write.
    static QTemporaryDir folder;
    const QString given = folder.filePath(QStringLiteral("given.state"));
    const QString saved = folder.filePath(QStringLiteral("saved.state"));
    {
        QFile file(given);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return {QStringLiteral("cannot write %1").arg(given)};
    }
    Findings findings;
    std::string problem;
    const auto state = sim::load_state(given.toStdString(), &problem);
    if (!state) {
        // A refusal must carry a message of exactly one line; an empty one or one with a newline
        // is a finding.
        if (problem.empty() || problem.find('\n') != std::string::npos)
            findings << QStringLiteral("refused without one line: %1").arg(QString::fromStdString(problem));
        return findings;
    }
    // An accepted file should come with no problem text.
    if (!problem.empty())
        findings << QStringLiteral("read, with a problem: %1").arg(QString::fromStdString(problem));
    if (!sim::save_state(saved.toStdString(), *state, &problem))
        return findings << QStringLiteral("cannot save: %1").arg(QString::fromStdString(problem));
    // The saved file must match the input byte for byte.
    if (contents(saved) != QByteArray(reinterpret_cast<const char *>(data), int(size)))
        findings << QStringLiteral("read and saved again, the file differs");
    return findings;
}

} // namespace fuzz
