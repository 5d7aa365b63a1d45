// The claims of a program: between its own workers by path, and between
// programs through the lock, one notion. Each case is a script of steps on
// the claims of this program ("a") and of another ("b"), both locking one
// file, as two programs do (the lock's own test shows that two locks of one
// process exclude each other as two programs do).

#include "worker/program_lock.h"
#include "worker/unit_claims.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

namespace {

QString take_name(UnitClaims::Take take)
{
    switch (take) {
    case UnitClaims::Take::Taken:
        return QStringLiteral("taken");
    case UnitClaims::Take::HeldByWorker:
        return QStringLiteral("held-by-worker");
    case UnitClaims::Take::HeldByProgram:
        return QStringLiteral("held-by-program");
    }
    return QString();
}

} // namespace

class UnitClaimsTest : public QObject {
    Q_OBJECT

private slots:
    void claims_data()
    {
        QTest::addColumn<QStringList>("steps");
        // "<program> take <path> <outcome>", "<program> give-back <path>",
        // "<program> hold <true|false>", "<program> let-go", "<program> keep",
        // "<program> ends"; "c" claims without a lock between programs.
        QTest::newRow("a path another worker holds")
            << QStringList{"a take p taken", "a take p held-by-worker", "a take q taken", "b take q held-by-program",
                           "b take r held-by-program"};
        QTest::newRow("the last claim given back lets the other program in")
            << QStringList{"a take p taken", "a take q taken", "a give-back p", "b take r held-by-program",
                           "a give-back q", "b take r taken", "a take p held-by-program"};
        QTest::newRow("a hold without a path")
            << QStringList{"a hold true", "b hold false", "b take p held-by-program", "a take p taken",
                           "a let-go", "b take q held-by-program", "a give-back p", "b hold true",
                           "a hold false"};
        QTest::newRow("a path given back while a hold stays")
            << QStringList{"a take p taken", "a hold true", "a give-back p", "b take p held-by-program",
                           "a let-go", "b take p taken"};
        QTest::newRow("kept by a command until it ends")
            << QStringList{"a keep", "a take p taken", "a give-back p", "b take p held-by-program",
                           "b hold false", "a ends", "b take p taken"};
        QTest::newRow("a refusal holds nothing")
            << QStringList{"b take p taken", "a take p held-by-program", "a hold false", "b give-back p",
                           "a take p taken"};
        QTest::newRow("without a lock, workers only")
            << QStringList{"b take p taken", "c take p taken", "c take p held-by-worker", "c hold true"};
    }

    void claims()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kest.lock"));
        std::map<QString, std::unique_ptr<UnitClaims>> programs;
        for (const char *name : {"a", "b", "c"})
            programs[QLatin1String(name)] = std::make_unique<UnitClaims>();
        programs["a"]->use_program_lock(std::make_unique<ProgramLock>(file));
        programs["b"]->use_program_lock(std::make_unique<ProgramLock>(file));

        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            UnitClaims *claims = programs[words[0]].get();
            QVERIFY2(claims, qPrintable(step));
            const QString &action = words[1];
            if (action == QLatin1String("take"))
                QCOMPARE(take_name(claims->take(words[2])) + QStringLiteral(" at ") + step,
                         words[3] + QStringLiteral(" at ") + step);
            else if (action == QLatin1String("give-back"))
                claims->give_back(words[2]);
            else if (action == QLatin1String("hold"))
                QVERIFY2(claims->hold() == (words[2] == QLatin1String("true")), qPrintable(step));
            else if (action == QLatin1String("let-go"))
                claims->let_go();
            else if (action == QLatin1String("keep"))
                claims->keep_program_lock();
            else if (action == QLatin1String("ends"))
                programs[words[0]].reset();
            else
                QFAIL(qPrintable(step));
        }
    }
};

QTEST_GUILESS_MAIN(UnitClaimsTest)
#include "test_unit_claims.moc"
