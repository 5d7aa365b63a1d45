// Two velandrix-cli processes on one Kest I behind a hidraw node faked by
// umockdev, through the real libhidapi-hidraw: while the first updates, the
// second neither writes to nor reads from the unit. The node is a terminal,
// not hidraw: two readers would split its reports rather than each get
// every one, so the second must not even open it.

#include "hidraw_checks.h"
#include "hidraw_rig.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/traffic_checks.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using umockdev_test::HidrawRig;
using umockdev_test::ProgramRun;

namespace {

constexpr int patience_ms = 120000;

} // namespace

class HidrawProgramsTest : public QObject {
    Q_OBJECT

private slots:
    void a_second_command_never_talks_into_an_update()
    {
        HidrawRig rig;
        // Full-speed timing and a long restart: the unit stays held well past the second's wait.
        umockdev_test::HidrawDevice &node = rig.add_kest("bootloader,usb=fs,restart=3000");
        const std::unique_ptr<ProgramRun> first =
            rig.start(QStringLiteral(VELANDRIX_CLI), {}, {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(first->explained(QTest::qWaitFor(
            [&] { return umockdev_test::frames_received(*rig.kest, 0x05) > 0; }, patience_ms)));
        const int opens = node.opens();

        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("second.trace"));
        QProcessEnvironment tracing;
        tracing.insert(QStringLiteral("VELANDRIX_HID_TRACE"), trace);
        const std::unique_ptr<ProgramRun> second = rig.start(
            QStringLiteral(VELANDRIX_CLI), tracing, {QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("1")});
        QVERIFY(second->explained(second->wait_for_exit(patience_ms) && second->exit_code() == 3));
        QVERIFY(second->explained(second->output_lines().count(QString::fromUtf8(cli::kHeldByAnother)) == 1));
        // Never opened, nothing written or read, while the first went on writing.
        QCOMPARE(node.opens(), opens);
        QCOMPARE(QFileInfo(trace).size(), qint64(0));
        QVERIFY(first->explained(first->exit_code() == -1));
        QVERIFY(umockdev_test::frames_received(*rig.kest, 0x09) == 0);

        QVERIFY(first->explained(first->wait_for_exit(patience_ms) && first->exit_code() == 0));
        umockdev_test::check_updated(*rig.kest);
        QString problem;
        QVERIFY2(e2e::update_in_one_piece(rig.kest->received_reports(), 0, &problem), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(HidrawProgramsTest)
#include "test_hidraw_programs.moc"
