// The window while the Kest I is on USB but out of the updater's reach, or
// not seen at all: one line when the state appears, never once a second, and
// the road as usual once the unit comes into reach. Nothing is sent meanwhile.

#include "app/mainwindow.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/debug_capture.h"
#include "tests/support/strict_layer.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

constexpr int WAIT_MS = 20000;

const QString NOT_FOUND = QStringLiteral("device NOT FOUND");
const QString UNDER_WINUSB =
    QString::fromUtf8("Velandrix détecté sur USB mais pris par le pilote WinUSB au lieu du module usbhid : fermez le "
                      "programme qui l'utilise ou retirez le pilote WinUSB, puis débranchez le Velandrix et "
                      "rebranchez-le");
const QString STOPPED_43 = QString::fromUtf8("Velandrix détecté sur USB mais arrêté par le système (code 43) : "
                                             "débranchez-le et rebranchez-le, si besoin sur un autre port");
const QString HINT = QString::fromUtf8("Aucun Velandrix sur USB : utilisez un câble qui transporte les données (pas "
                                       "un câble de charge seule), appuyez sur FIRE pour activer l'écran et "
                                       "branchez-le sur un port de l'ordinateur plutôt que sur un hub");

QStringList pane_lines(MainWindow &window)
{
    return window.findChild<QTextEdit *>("textEdit_log")->toPlainText().split('\n');
}

std::shared_ptr<sim::SimulatedKest> kest(const char *setting)
{
    std::string error;
    return std::make_shared<sim::SimulatedKest>(*sim::parse_config(setting, &error));
}

} // namespace

class WindowUsbLookTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { debug = std::make_unique<DebugCapture>(); }
    void init() { platform::set_clock_speed(50); }
    void cleanup();

    void out_of_reach_then_in_reach_data();
    void out_of_reach_then_in_reach();
    void nothing_on_usb_the_hint_once();

private:
    std::unique_ptr<DebugCapture> debug;   // outlives every window
    StrictLayer strict_layer;
};

void WindowUsbLookTest::cleanup()
{
    platform::install_backend(nullptr);
    QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    QCOMPARE(platform::open_device_handles(), 0);
}

void WindowUsbLookTest::out_of_reach_then_in_reach_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("line");
    QTest::newRow("another driver") << "bootloader,driver=WinUSB" << UNDER_WINUSB;
    QTest::newRow("stopped by the system") << "bootloader,problem=43" << STOPPED_43;
}

void WindowUsbLookTest::out_of_reach_then_in_reach()
{
    QFETCH(QString, setting);
    QFETCH(QString, line);
    const auto unit = kest(setting.toUtf8().constData());
    platform::install_backend(unit);
    debug->clear();
    auto window = std::make_unique<MainWindow>();
    window->show();

    // As any first line of the worker's, it takes the instructions' place.
    QTRY_COMPARE_WITH_TIMEOUT(pane_lines(*window), QStringList{line}, WAIT_MS);
    // Ten passes later, still once.
    const int passes = debug->count(NOT_FOUND);
    QTRY_VERIFY_WITH_TIMEOUT(debug->count(NOT_FOUND) >= passes + 10, WAIT_MS);
    QCoreApplication::processEvents();
    QCOMPARE(pane_lines(*window), QStringList{line});
    QVERIFY(unit->received_reports().empty());

    // The HID driver is put back: the unit is found and identified as usual.
    unit->bind_hid_driver();
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QPushButton *>("pushButton_update")->isEnabled(), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(pane_lines(*window),
                              QStringList{QString::fromUtf8("Cliquez sur UPDATE pour installer la mise à jour du "
                                                            "firmware v1.4")},
                              WAIT_MS);
    window.reset();
}

void WindowUsbLookTest::nothing_on_usb_the_hint_once()
{
    // Thirty seconds of the clock in well under one of real time.
    platform::set_clock_speed(200);
    platform::install_backend(nullptr);
    debug->clear();
    const platform::Micros started = platform::now_us();
    auto window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(pane_lines(*window), QStringList{HINT}, WAIT_MS);
    const platform::Micros hint_at = platform::now_us();
    // The search looked, again and again, for 30 s of its clock before it
    // gave the hint. How many looks fit in them depends on the machine's
    // load, which the fast clock multiplies.
    QVERIFY(hint_at - started >= 30 * 1000 * 1000);
    const int looks_before_hint = debug->count(NOT_FOUND);
    QVERIFY(looks_before_hint >= 2);
    // Another 30 s of looking: nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(platform::now_us() - hint_at > 31 * 1000 * 1000 &&
                                 debug->count(NOT_FOUND) >= looks_before_hint + 2,
                             WAIT_MS);
    QCoreApplication::processEvents();
    QCOMPARE(pane_lines(*window), QStringList{HINT});
    window.reset();
}

QTEST_MAIN(WindowUsbLookTest)
#include "test_window_usb_look.moc"
