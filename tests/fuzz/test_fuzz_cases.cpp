// The fuzz targets without the fuzzer: every kept case (an input that once
// crashed a target or broke one of its invariants) and every input of the
// corpus, through the target it was found with.

#include "fuzz_targets.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class FuzzCasesTest : public QObject {
    Q_OBJECT

private slots:
    void kept_inputs_hold_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("file");
        for (int t = 0; t < fuzz::TARGET_COUNT; ++t) {
            int inputs = 0;
            for (const char *kind : {"cases", "corpus"}) {
                const QDir folder(QStringLiteral(VELANDRIX_FUZZ_INPUTS "/%1/%2").arg(kind, fuzz::TARGETS[t].name));
                for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
                    QTest::addRow("%s/%s/%s", kind, fuzz::TARGETS[t].name, qPrintable(name))
                        << t << folder.filePath(name);
                    ++inputs;
                }
            }
            // A target without a seed would be fuzzed from nothing, and replayed not at all.
            if (inputs == 0)
                qFatal("no corpus for the fuzz target %s", fuzz::TARGETS[t].name);
        }
    }

    void kept_inputs_hold()
    {
        QFETCH(int, target);
        QFETCH(QString, file);
        QFile input(file);
        QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray bytes = input.readAll();
        const fuzz::Findings findings =
            fuzz::TARGETS[target].run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QVERIFY2(findings.isEmpty(), qPrintable(findings.mid(0, 5).join('\n')));
    }
};

QTEST_GUILESS_MAIN(FuzzCasesTest)
#include "test_fuzz_cases.moc"
