// hidapi paths as Windows interface paths and back, and hidapi's texts as UTF-16.

#include "hidapi/hidapi_path.h"
#include "hidapi/hidapi_text.h"

#include <QtTest>

#include <algorithm>
#include <cwctype>

using hidapi::hidapi_interface_path;
using hidapi::hidapi_path_from_interface;

namespace {

// Wraps the UTF-16 units in a QString so QCOMPARE can compare and print them; the explicit size
// means no terminator is needed.
QString shown(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

} // namespace

// Tests hidapi_interface_path and hidapi_path_from_interface as a pair, and the wide-to-UTF-16
// conversion with its length limit.
class HidapiPathsTest : public QObject {
    Q_OBJECT

private slots:
    void the_transport_finds_the_kest_in_the_path()
    {
        const std::u16string path = hidapi_interface_path(0x04D8, 0x003C, "/dev/hidraw3");
        // The node's '/' separators come out as '&' in the last '#'-separated part, and the whole
        // path is in lower case.
        QCOMPARE(shown(path),
                 QString("\\\\?\\hid#vid_04d8&pid_003c#&dev&hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
        // Upper-casing first shows the ids can be found whatever the case of the search; a path
        // built from other ids must not match them.
        QVERIFY(shown(path).toUpper().contains("VID_04D8&PID_003C"));
        QVERIFY(!shown(hidapi_interface_path(0x046D, 0xC31C, "/dev/hidraw3")).toUpper().contains("VID_04D8"));
    }

    // Rows include '#', '&', '%', '\\' and braces that the encoder must escape, a space with a
    // two-byte UTF-8 character, and the empty path, all of which must decode to the same bytes.
    void every_hidapi_path_comes_back_data()
    {
        QTest::addColumn<QByteArray>("hidapi_path");
        QTest::newRow("hidraw node") << QByteArray("/dev/hidraw0");
        QTest::newRow("two-digit node") << QByteArray("/dev/hidraw17");
        QTest::newRow("libusb bus address") << QByteArray("1-2.4:1.0");
        QTest::newRow("upper case") << QByteArray("/dev/HIDRAW2");
        QTest::newRow("the path's own separators") << QByteArray("/a#b&c%d\\e{f}");
        QTest::newRow("blank and non-ASCII") << QByteArray("/dev/h\xc3\xa9 1");
        QTest::newRow("empty") << QByteArray("");
    }

    void every_hidapi_path_comes_back()
    {
        QFETCH(QByteArray, hidapi_path);
        const std::string original = hidapi_path.toStdString();
        const std::u16string path = hidapi_interface_path(0x04D8, 0x003C, original);

        // Lower case like Windows' own paths, and one '#' between each part.
        QCOMPARE(shown(path), shown(path).toLower());
        // Exactly three '#' holds only if every '#' in the hidapi path was escaped; the separators
        // row would break it otherwise.
        QCOMPARE(std::count(path.begin(), path.end(), u'#'), 3);
        // The path is entirely lower case, yet the "upper case" row decodes back to
        // "/dev/HIDRAW2", so upper-case letters must be carried by escapes; decoding the
        // upper-cased spelling checks that escapes and prefix are read without regard to case.
        for (const QString &spelling : {shown(path), shown(path).toUpper()}) {
            const std::optional<std::string> back = hidapi_path_from_interface(spelling.toStdU16String());
            QVERIFY2(back, qPrintable(spelling));
            QCOMPARE(QByteArray::fromStdString(*back), hidapi_path);
        }
    }

    // Each row breaks the form one way: a non-ASCII character, no trailing class part, no leading
    // prefix, a '%' with one character before the '#', a '%' with non-hexadecimal digits, or
    // nothing at all.
    void foreign_paths_are_refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("non-ASCII") << QString::fromUtf8("\\\\?\\hid#vid_04d8&pid_003c#&d\xc3\xa9v#{4d1e55b2-f16f-11cf-88cb-001111000030}");
        QTest::newRow("no class") << "\\\\?\\hid#vid_04d8&pid_003c#&dev&hidraw0";
        QTest::newRow("no prefix") << "hid#vid_04d8&pid_003c#&dev&hidraw0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        QTest::newRow("cut escape") << "\\\\?\\hid#vid_04d8&pid_003c#&dev%2#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        QTest::newRow("bad escape") << "\\\\?\\hid#vid_04d8&pid_003c#&dev%zz#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        QTest::newRow("empty") << "";
    }

    void foreign_paths_are_refused()
    {
        QFETCH(QString, path);
        // Refusal is an empty optional, never a partly decoded path.
        QVERIFY(!hidapi_path_from_interface(path.toStdU16String()));
    }

    // max_length bounds the characters read; "cut at the buffer's end" stops at 4 and gives "Vela"
    // with no terminator needed inside the limit.
    void texts_become_utf16_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max_length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Velandrix" << 256 << "Velandrix";
        QTest::newRow("accented") << QString::fromUtf8("Périphérique") << 256 << QString::fromUtf8("Périphérique");
        // The character outside the basic plane must come out as the same UTF-16 that Qt's own
        // conversion gives.
        QTest::newRow("outside the basic plane")
            << QString::fromUtf8("Kest \xf0\x9f\x94\x8c") << 256 << QString::fromUtf8("Kest \xf0\x9f\x94\x8c");
        QTest::newRow("cut at the buffer's end") << "Velandrix" << 4 << "Vela";
        QTest::newRow("empty") << "" << 256 << "";
    }

    void texts_become_utf16()
    {
        QFETCH(QString, text);
        QFETCH(int, max_length);
        QFETCH(QString, expected);
        // The NUL and trailing text check that conversion stops at the first NUL and never carries
        // on into what follows it.
        std::wstring wide = text.toStdWString();
        wide.push_back(L'\0');
        wide += L"after the end";
        QCOMPARE(shown(hidapi::utf16_from_wide(wide.c_str(), static_cast<size_t>(max_length))), expected);
    }
};

QTEST_GUILESS_MAIN(HidapiPathsTest)
#include "test_hidapi_paths.moc"
