#include "wine_program.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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

WineSession::WineSession(umockdev_test::HidrawRig &rig, const QString &prefix) : rig(rig), prefix(prefix)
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
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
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

bool wine_lost_an_answer(umockdev_test::ProgramRun &run, const umockdev_test::HidrawRig &rig)
{
    const QStringList lines = run.output_lines() + run.debug_lines();
    if (!lines.contains(QStringLiteral("ReadFile Timeout")) || rig.reports_unread() != 0)
        return false;
    // The verify read at its address, or the blank check's at the first block.
    const QRegularExpression verify(QString::fromUtf8("Erreur de relecture à l'adresse 0x([0-9A-F]{4})$"));
    unsigned address = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = verify.match(line);
        if (match.hasMatch())
            address = match.captured(1).toUInt(nullptr, 16);
        else if (line.endsWith(QStringLiteral("Echec de l'effacement.")))
            address = 0x2000;
    }
    if (address == 0)
        return false;
    // The answer echoes the request's command and address.
    const std::vector<uint8_t> answer{0x07, uint8_t(address), uint8_t(address >> 8), 0, 0};
    if (!rig.read_a_report_starting(answer))
        return false;
    qWarning("lost answer under Wine: the read at 0x%04X timed out, though the faked node had handed Wine the "
             "device's answer, and every other",
             address);
    return true;
}

bool ended_with(const umockdev_test::HidrawRig &rig, umockdev_test::ProgramRun &run, int exit_code, int patience_ms)
{
    const bool ended = run.wait_for_exit(patience_ms) && run.exit_code() == exit_code;
    if (!ended)
        wine_lost_an_answer(run, rig);
    return run.explained(ended);
}

QStringList windows_run_logs(const QString &suffix, const QString &prefix)
{
    QStringList logs;
    const QDir users(prefix + QStringLiteral("/drive_c/users"));
    for (const QString &user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(users.filePath(user + QStringLiteral("/AppData/Local/Velandrix/logs")));
        for (const QString &name : folder.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name))
            logs << folder.filePath(name);
    }
    return logs;
}

} // namespace wine_test
