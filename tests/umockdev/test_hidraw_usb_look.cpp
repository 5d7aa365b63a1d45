// A Kest I on USB that HID does not reach, told through the real libudev over
// umockdev's sysfs: one with no driver on its interface, one held by another
// driver, and beside them one with its hidraw node, which needs no word. The
// command line ends on the cause (exit 3, and the cause in JSON); the window
// says it once, and goes on as usual with a Kest I that comes into reach.

#include "hidraw_checks.h"
#include "hidraw_rig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using umockdev_test::HidrawRig;
using umockdev_test::ProgramRun;

namespace {

constexpr int patience_ms = 180000;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

const QString NO_DRIVER = utf8("Velandrix détecté sur USB mais sans le module usbhid : chargez-le (sudo modprobe "
                               "usbhid), puis débranchez le Velandrix et rebranchez-le");
const QString UNDER_USBFS = utf8("Velandrix détecté sur USB mais pris par le pilote usbfs au lieu du module usbhid : "
                                 "fermez le programme qui l'utilise ou retirez le pilote usbfs, puis débranchez le "
                                 "Velandrix et rebranchez-le");

QList<QJsonObject> json_lines(const QStringList &lines)
{
    QList<QJsonObject> objects;
    for (const QString &line : lines) {
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line.toUtf8()).object();
    }
    return objects;
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

bool ran_to(ProgramRun &run, int exit_code)
{
    return run.explained(run.wait_for_exit(patience_ms) && run.exit_code() == exit_code);
}

} // namespace

class HidrawUsbLookTest : public QObject {
    Q_OBJECT

    QTemporaryDir screenshots;

private slots:
    void info_ends_on_the_cause_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QJsonObject>("result");
        QTest::newRow("no driver") << "" << NO_DRIVER
                                   << json(R"({"result": "no-device", "cause": "no-hid-interface",
                                               "location": "1-1", "driver": null})");
        QTest::newRow("another driver") << "usbfs" << UNDER_USBFS
                                        << json(R"({"result": "no-device", "cause": "no-hid-interface",
                                                    "location": "1-1", "driver": "usbfs"})");
    }

    void info_ends_on_the_cause()
    {
        QFETCH(QString, driver);
        QFETCH(QString, line);
        QFETCH(QJsonObject, result);
        HidrawRig rig;
        QCOMPARE(QString::fromStdString(rig.add_kest_without_hid(driver.toStdString())), QStringLiteral("1-1"));

        const auto text = rig.start(QStringLiteral(VELANDRIX_CLI), {}, {"info", "--wait", "3"});
        QVERIFY(ran_to(*text, 3));
        // Its line, once, is the last word: nothing comes after it.
        QVERIFY(text->explained(text->output_lines() == QStringList({line, QString()})));

        const auto json_run = rig.start(QStringLiteral(VELANDRIX_CLI), {}, {"info", "--wait", "3", "--json"});
        QVERIFY(ran_to(*json_run, 3));
        const QList<QJsonObject> objects = json_lines(json_run->output_lines());
        QVERIFY(json_run->explained(objects.size() == 2));
        QCOMPARE(objects[0], (QJsonObject{{QStringLiteral("log"), line}}));
        QCOMPARE(objects[1], result);
    }

    // The three as libudev shows them: the unit with its node is listed as
    // always, each of the others as its own object by its port.
    void list_shows_each_unit_by_its_port()
    {
        HidrawRig rig;
        rig.add_kest("bootloader");
        rig.add_kest_without_hid("");
        rig.add_kest_without_hid("usbfs");
        const auto run = rig.start(QStringLiteral(VELANDRIX_CLI), {}, {"list", "--json"});
        QVERIFY(ran_to(*run, 0));
        const QList<QJsonObject> objects = json_lines(run->output_lines());
        QVERIFY(run->explained(objects.size() == 4));
        QCOMPARE(objects[0].value("device").toObject().value("path").toString(),
                 umockdev_test::interface_path(QStringLiteral("hidraw0")));
        QJsonObject no_driver = json(R"({"cause": "no-hid-interface", "location": "1-2", "driver": null})");
        no_driver.insert("line", NO_DRIVER);
        QCOMPARE(objects[1], (QJsonObject{{"usb", no_driver}, {"unit", "1-2"}}));
        QJsonObject usbfs = json(R"({"cause": "no-hid-interface", "location": "1-3", "driver": "usbfs"})");
        usbfs.insert("line", UNDER_USBFS);
        QCOMPARE(objects[2], (QJsonObject{{"usb", usbfs}, {"unit", "1-3"}}));
        QCOMPARE(objects[3], json(R"({"result": "listed"})"));
    }

    // Its hidraw node bound under usbhid: identified as always, and no word of USB.
    void a_unit_with_its_node_needs_no_word()
    {
        HidrawRig rig;
        rig.add_kest("bootloader");
        const auto run = rig.start(QStringLiteral(VELANDRIX_CLI), {}, {"info", "--wait", "10"});
        QVERIFY(ran_to(*run, 0));
        QVERIFY(run->explained(run->output_lines().filter(utf8("sur USB")).isEmpty()));
        QVERIFY(run->explained(!run->debug_lines().join('\n').contains(QStringLiteral("USB look:"))));
    }

    // The window's line once, however long it looks; then a Kest I plugged
    // in where usbhid takes it is updated as usual.
    void the_window_says_it_once_and_goes_on()
    {
        HidrawRig rig;
        rig.add_kest_without_hid("usbfs");
        const auto tour = rig.start(QStringLiteral(VELANDRIX_DEMO_TOUR), {}, {screenshots.path()});
        QVERIFY(tour->explained(QTest::qWaitFor([&] { return tour->output_lines().contains(UNDER_USBFS); },
                                                patience_ms)));
        const int passes = tour->debug_lines().count(QStringLiteral("device NOT FOUND"));
        QVERIFY(tour->explained(QTest::qWaitFor(
            [&] { return tour->debug_lines().count(QStringLiteral("device NOT FOUND")) >= passes + 3; }, patience_ms)));
        QCOMPARE(tour->output_lines().count(UNDER_USBFS), 1);

        rig.add_kest("bootloader,restart=50");
        QVERIFY(tour->explained(tour->wait_for_exit(patience_ms) && tour->exit_code() == 0));
        umockdev_test::check_updated(*rig.kest);
    }
};

QTEST_GUILESS_MAIN(HidrawUsbLookTest)
#include "test_hidraw_usb_look.moc"
