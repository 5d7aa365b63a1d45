// The lock between programs: who may take it while whom holds it, and what a
// lock file that cannot be used does. The holders are this test program run
// again as a child, so that a holder can die as a killed program dies.

#include "tests/support/debug_capture.h"
#include "worker/program_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char HOLDER_SETTING[] = "VELANDRIX_TEST_LOCK_HOLDER";

// The child's side: takes the lock on the file named by HOLDER_SETTING,
// says whether it holds it, lets go on "release" and ends at the end of its
// input (or when killed).
int hold_lock()
{
    ProgramLock lock(qEnvironmentVariable(HOLDER_SETTING));
    std::cout << (lock.try_take() ? "held" : "refused") << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "release") {
            lock.release();
            std::cout << "released" << std::endl;
        }
    }
    return 0;
}

// Another program holding the lock on `file`, and what becomes of it.
class Holder {
public:
    explicit Holder(const QString &file)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(HOLDER_SETTING), file);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), QStringList{});
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished(30000);
    }

    // The child's next line of output.
    QByteArray says()
    {
        while (!process.canReadLine() && process.waitForReadyRead(30000)) {
        }
        return process.readLine().trimmed();
    }
    QByteArray release()
    {
        process.write("release\n");
        return says();
    }
    // SIGKILL: no destructor, no atexit, nothing of the program runs.
    void kill()
    {
        process.kill();
        process.waitForFinished(30000);
    }

private:
    QProcess process;
};

enum class Before {
    Nobody,
    ThisLock,            // this lock took it already
    OtherLockHere,       // another lock of this process holds it
    OtherLockReleased,   // another lock of this process took it and let go
    LiveProgram,
    KilledProgram,       // held it when it was killed
    ReleasingProgram,    // let go and runs on
};

} // namespace

Q_DECLARE_METATYPE(Before)

class ProgramLockTest : public QObject {
    Q_OBJECT

private slots:
    void take_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nobody holds it") << Before::Nobody << true;
        QTest::newRow("this lock holds it") << Before::ThisLock << true;
        QTest::newRow("another lock of this process holds it") << Before::OtherLockHere << false;
        QTest::newRow("another lock of this process let go") << Before::OtherLockReleased << true;
        QTest::newRow("a program holds it") << Before::LiveProgram << false;
        QTest::newRow("a program that held it was killed") << Before::KilledProgram << true;
        QTest::newRow("a program let go and runs on") << Before::ReleasingProgram << true;
    }

    // Whether the lock can be taken after `before`, then that it is held:
    // another program is refused until it lets go, and takes it then.
    void take()
    {
        QFETCH(Before, before);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kest.lock"));
        ProgramLock lock(file);
        ProgramLock other(file);
        std::unique_ptr<Holder> holder;
        switch (before) {
        case Before::Nobody:
            break;
        case Before::ThisLock:
            QVERIFY(lock.try_take());
            break;
        case Before::OtherLockHere:
            QVERIFY(other.try_take());
            break;
        case Before::OtherLockReleased:
            QVERIFY(other.try_take());
            other.release();
            break;
        case Before::LiveProgram:
        case Before::KilledProgram:
        case Before::ReleasingProgram:
            holder = std::make_unique<Holder>(file);
            QCOMPARE(holder->says(), QByteArray("held"));
            if (before == Before::KilledProgram)
                holder->kill();
            if (before == Before::ReleasingProgram)
                QCOMPARE(holder->release(), QByteArray("released"));
            break;
        }

        QCOMPARE(lock.try_take(), taken);
        if (!taken)
            return;
        QVERIFY(!other.try_take());
        Holder next(file);
        QCOMPARE(next.says(), QByteArray("refused"));
        // Held once, whatever the number of takes: one release frees it.
        lock.release();
        QVERIFY(other.try_take());
        other.release();
        Holder after(file);
        QCOMPARE(after.says(), QByteArray("held"));
        QVERIFY(!lock.try_take());
    }

    void taken_by_a_program_while_this_one_waits()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kest.lock"));
        ProgramLock lock(file);
        Holder holder(file);
        QCOMPARE(holder.says(), QByteArray("held"));
        QVERIFY(!lock.try_take());
        QVERIFY(!lock.try_take());   // a refusal holds nothing
        QCOMPARE(holder.release(), QByteArray("released"));
        QVERIFY(lock.try_take());
        lock.release();
        // A lock that is gone has let go.
        {
            ProgramLock ended(file);
            QVERIFY(ended.try_take());
        }
        QVERIFY(lock.try_take());
    }

    void unusable_file_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("folder missing") << "missing folder";
        QTest::newRow("a symbolic link at the name") << "symlink";
        QTest::newRow("a FIFO at the name") << "fifo";
        QTest::newRow("a folder at the name") << "folder";
    }

    // A lock file that cannot be used keeps nobody from the device: the take
    // succeeds at once (a FIFO's open does not wait), with one warning,
    // and nothing is created where a planted link points.
    void unusable_file()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QString file = dir.filePath(QStringLiteral("kest.lock"));
        const QString target = dir.filePath(QStringLiteral("target"));
        if (planted == QLatin1String("missing folder"))
            file = dir.filePath(QStringLiteral("absent/kest.lock"));
        else if (planted == QLatin1String("symlink"))
            QVERIFY(QFile::link(target, file));
        else if (planted == QLatin1String("fifo"))
            QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0644), 0);
        else
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("kest.lock")));

        DebugCapture capture;
        ProgramLock lock(file);
        QVERIFY(lock.try_take());
        lock.release();
        QVERIFY(lock.try_take());
        int warnings = 0;
        for (const DebugLine &line : capture.lines())
            warnings += line.type == QtWarningMsg && line.text.contains(file);
        QCOMPARE(warnings, 1);
        QVERIFY(!QFileInfo::exists(target));
    }

    // Another user opens the file read-only, which a umask of 077 at its
    // creation must not have barred.
    void readable_by_every_user()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kest.lock"));
        const mode_t saved = umask(077);
        {
            ProgramLock lock(file);
            lock.try_take();
        }
        umask(saved);
        struct stat status {};
        QCOMPARE(stat(QFile::encodeName(file).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0644));
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(HOLDER_SETTING))
        return hold_lock();
    QCoreApplication application(argc, argv);
    ProgramLockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_program_lock.moc"
