/*
 * QtTest checks on the embedded firmware_image. They cover its version word and whether
 * firmware_is_standin agrees with the content of the file that STANDIN_IMAGE_FILE names. The
 * standin_ tests also check which byte ranges are 0xFF and how the bytes between them vary. init()
 * runs before each test function and skips those whose name starts with standin_ unless
 * firmware_is_standin is set.
 */
#include "firmware/firmware_image.h"

#include <QtTest>

class FirmwareImageTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (QByteArray(QTest::currentTestFunction()).startsWith("standin_") && !firmware_is_standin)
            QSKIP("the stand-in's own properties are checked only when it is the image built in");
    }

    void version_word_is_assembled_from_the_last_two_bytes()
    {
        // The high byte comes from 0x7FFF and the low byte from 0x7FFE.
        QCOMPARE(unsigned(firmware_version), unsigned(firmware_image[0x7FFF] << 8 | firmware_image[0x7FFE]));
    }

    // The build's flag follows the content, whatever the file was called.
    void the_standin_is_flagged_exactly_when_it_is_embedded()
    {
        QFile standin(QStringLiteral(STANDIN_IMAGE_FILE));
        QVERIFY(standin.open(QIODevice::ReadOnly));
        const QByteArray embedded(reinterpret_cast<const char *>(firmware_image), FIRMWARE_IMAGE_SIZE);
        // The whole content is compared, so the flag must be true exactly when the file equals the
        // FIRMWARE_IMAGE_SIZE embedded bytes.
        QCOMPARE(firmware_is_standin, standin.readAll() == embedded);
    }

    void standin_has_the_shape_of_a_kest_image()
    {
        // Every byte below 0x2000 must be 0xFF, and so must every byte from 0x65D0 up to the
        // version word.
        for (unsigned a = 0; a < 0x2000; ++a)
            QVERIFY2(firmware_image[a] == 0xFF, qPrintable(QString::number(a, 16)));
        for (unsigned a = 0x65D0; a < 0x7FFE; ++a)
            QVERIFY2(firmware_image[a] == 0xFF, qPrintable(QString::number(a, 16)));
        QCOMPARE(unsigned(firmware_version), 0x0104u);
    }

    // A write that drops, repeats or shifts bytes must not read back as correct.
    void standin_application_bytes_have_no_runs_and_no_erased_bytes()
    {
        for (unsigned a = 0x2000; a < 0x65D0; ++a) {
            QVERIFY2(firmware_image[a] != 0xFF, qPrintable(QString::number(a, 16)));
            // At 0x2000 the previous byte lies in the 0xFF area, which the first check on each
            // byte already rules out.
            QVERIFY2(firmware_image[a] != firmware_image[a - 1], qPrintable(QString::number(a, 16)));
        }
    }

    void standin_blocks_are_all_different()
    {
        QSet<QByteArray> blocks;
        for (unsigned a = 0x2000; a < 0x65D0 - 32; a += 32)
            blocks.insert(QByteArray(reinterpret_cast<const char *>(firmware_image + a), 32));
        // Blocks start at 0x2000, step 32, up to below 0x65B0. That gives (0x45D0 - 32 + 31) / 32
        // = 558 blocks, so a set of that size means no two blocks are equal.
        QCOMPARE(blocks.size(), int((0x65D0 - 32 - 0x2000 + 31) / 32));
    }
};

QTEST_GUILESS_MAIN(FirmwareImageTest)
#include "test_firmware_image.moc"
