#include "wine_program.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace wine_test {
namespace {

const QString wine = QStringLiteral("/usr/lib/wine/wine64");
const QString wineserver = QStringLiteral("/usr/lib/wine/wineserver");

void end_wineserver(const QProcessEnvironment &environment)
{
    QProcess kill;
    kill.setProcessEnvironment(environment);
    kill.start(wineserver, {QStringLiteral("-k")});
    kill.waitForFinished(30000);
    // -k only asks: wait until the server and its processes are gone.
    QProcess wait;
    wait.setProcessEnvironment(environment);
    wait.start(wineserver, {QStringLiteral("-w")});
    wait.waitForFinished(30000);
}

} // namespace

QString windows_program(const QString &name)
{
    const QString path = QStringLiteral(VELANDRIX_WINDOWS_BUILD "/") + name;
    if (!QFileInfo::exists(path))
        qFatal("%s is missing: build the Windows program first (make windows)", qUtf8Printable(path));
    return path;
}

QString windows_path(const QString &unix_path)
{
    return QStringLiteral("Z:") + QString(unix_path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

WineSession::WineSession(umockdev_test::HidrawRig &rig) : rig(rig)
{
    if (!QFileInfo::exists(wine))
        qFatal("%s is missing: install Debian's wine64", qUtf8Printable(wine));
    // A server left from an earlier run would see another testbed.
    end_wineserver(environment());
}

WineSession::~WineSession()
{
    end_wineserver(environment());
}

QProcessEnvironment WineSession::environment() const
{
    QProcessEnvironment environment = rig.environment();
    environment.insert(QStringLiteral("WINEPREFIX"), QStringLiteral(VELANDRIX_WINE_PREFIX));
    // The testbed's lock between programs, as a Windows program names it.
    const QString lock = QStringLiteral("VELANDRIX_LOCK_FILE");
    environment.insert(lock, windows_path(environment.value(lock)));
    // The programs log where Windows users find their logs, %LOCALAPPDATA%,
    // inside the prefix (empty counts as unset).
    environment.insert(QStringLiteral("VELANDRIX_LOG_DIR"), QString());
    // Wine's own diagnostics when the test's environment asks for them.
    if (!qEnvironmentVariableIsSet("WINEDEBUG"))
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // Qt's debug lines on standard error, as on a console, not to the debugger.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
    // As a ProgramRun sets them for a Linux program.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
    return environment;
}

std::unique_ptr<umockdev_test::ProgramRun> WineSession::start(const QString &program, const QStringList &arguments,
                                                              const QProcessEnvironment &settings)
{
    QProcessEnvironment environment = this->environment();
    environment.insert(settings);
    // Wine keeps the host's QT_ settings from Windows programs, and passes
    // WINEQT_ ones under the QT_ name.
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("QT_")))
            environment.insert(QStringLiteral("WINE") + name, environment.value(name));
    }
    return std::make_unique<umockdev_test::ProgramRun>(wine, environment, QStringList{program} + arguments);
}

QStringList windows_run_logs(const QString &suffix)
{
    QStringList logs;
    const QDir users(QStringLiteral(VELANDRIX_WINE_PREFIX "/drive_c/users"));
    for (const QString &user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(users.filePath(user + QStringLiteral("/AppData/Local/Velandrix/logs")));
        for (const QString &name : folder.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name))
            logs << folder.filePath(name);
    }
    return logs;
}

} // namespace wine_test
