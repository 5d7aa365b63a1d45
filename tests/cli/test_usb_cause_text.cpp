// What the look at USB found of one unit, as the user and a script read it:
// the cause, the log pane's line and the JSON fields. No device, no thread.

#include "app/cli/usb_cause_fields.h"
#include "worker/usb_cause_line.h"

#include <QJsonDocument>
#include <QtTest>

Q_DECLARE_METATYPE(UsbUnit)

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class UsbCauseTextTest : public QObject
{
    Q_OBJECT

private slots:
    void unit_to_line_and_json_data()
    {
        QTest::addColumn<UsbUnit>("unit");
        QTest::addColumn<QString>("line");   // empty: HID reaches it, nothing to tell
        QTest::addColumn<QJsonObject>("fields");

        QTest::newRow("reached by HID") << UsbUnit{"1-1", true, "", 0} << QString() << QJsonObject();
        QTest::newRow("no HID interface, no driver")
            << UsbUnit{"1-1", false, "", 0}
            << QString::fromUtf8("Velandrix détecté sur USB mais sans le module usbhid : chargez-le (sudo modprobe "
                                 "usbhid), puis débranchez le Velandrix et rebranchez-le")
            << json(R"({"cause": "no-hid-interface", "location": "1-1", "driver": null})");
        QTest::newRow("another driver")
            << UsbUnit{"1-2.3", false, "usbfs", 0}
            << QString::fromUtf8("Velandrix détecté sur USB mais pris par le pilote usbfs au lieu du module usbhid : "
                                 "fermez le programme qui l'utilise ou retirez le pilote usbfs, puis débranchez le "
                                 "Velandrix et rebranchez-le")
            << json(R"({"cause": "no-hid-interface", "location": "1-2.3", "driver": "usbfs"})");
        QTest::newRow("another driver that failed: the driver is what to undo")
            << UsbUnit{"1-1", false, "WinUSB", 10}
            << QString::fromUtf8("Velandrix détecté sur USB mais pris par le pilote WinUSB au lieu du module usbhid : "
                                 "fermez le programme qui l'utilise ou retirez le pilote WinUSB, puis débranchez le "
                                 "Velandrix et rebranchez-le")
            << json(R"({"cause": "no-hid-interface", "location": "1-1", "driver": "WinUSB"})");
        QTest::newRow("stopped with a problem code")
            << UsbUnit{"1-1", false, "", 43}
            << QString::fromUtf8("Velandrix détecté sur USB mais arrêté par le système (code 43) : débranchez-le et "
                                 "rebranchez-le, si besoin sur un autre port")
            << json(R"({"cause": "stopped", "location": "1-1", "problem": 43})");
        QTest::newRow("the HID driver, stopped")
            << UsbUnit{"1-1", true, "", 10}
            << QString::fromUtf8("Velandrix détecté sur USB mais arrêté par le système (code 10) : débranchez-le et "
                                 "rebranchez-le, si besoin sur un autre port")
            << json(R"({"cause": "stopped", "location": "1-1", "problem": 10})");
        QTest::newRow("disabled, whatever driver")
            << UsbUnit{"1-4", false, "WinUSB", 22}
            << QString::fromUtf8("Velandrix détecté sur USB mais désactivé (code 22) : activez-le")
            << json(R"({"cause": "disabled", "location": "1-4", "problem": 22})");
    }

    void unit_to_line_and_json()
    {
        QFETCH(UsbUnit, unit);
        QFETCH(QString, line);
        QFETCH(QJsonObject, fields);
        const std::optional<UsbCause> cause = cause_of(unit);
        QCOMPARE(cause.has_value(), !line.isEmpty());
        if (!cause)
            return;
        QCOMPARE(usb_cause_line(*cause), line);
        QCOMPARE(usb_cause_fields(*cause), fields);
    }

    // The causes that no single unit has: nothing on USB, a unit that keeps coming back.
    void causes_of_the_search_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("nothing on USB")
            << int(UsbCause::Kind::NotOnUsb)
            << QString::fromUtf8("Aucun Velandrix sur USB : utilisez un câble qui transporte les données (pas un "
                                 "câble de charge seule), appuyez sur FIRE pour activer l'écran et branchez-le sur un "
                                 "port de l'ordinateur plutôt que sur un hub")
            << json(R"({"cause": "not-on-usb"})");
        QTest::newRow("unsteady")
            << int(UsbCause::Kind::Unsteady)
            << QString::fromUtf8("Le Velandrix se déconnecte et se reconnecte sans cesse : essayez un autre câble, ou "
                                 "un port de l'ordinateur plutôt qu'un hub")
            << json(R"({"cause": "unsteady"})");
    }

    void causes_of_the_search()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        QFETCH(QJsonObject, fields);
        const UsbCause cause{UsbCause::Kind(kind), QString(), QString(), 0};
        QCOMPARE(usb_cause_line(cause), line);
        QCOMPARE(usb_cause_fields(cause), fields);
    }
};

QTEST_GUILESS_MAIN(UsbCauseTextTest)
#include "test_usb_cause_text.moc"
