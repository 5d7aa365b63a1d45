// Which reports of a descriptor carry the frames: descriptors written out as
// hexadecimal items, as a device would send them.

#include "report_descriptors.h"

#include "hidapi/report_descriptor.h"

#include <QtTest>

namespace {

// An expected id pair, or none.
constexpr int kNone = -1;

using hidapi_test::descriptor_from_hex;

} // namespace

// Lets the QTest data columns and QFETCH carry std::vector<uint8_t>.
Q_DECLARE_METATYPE(std::vector<uint8_t>)

class ReportDescriptorTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a descriptor and the expected output and input report ids; 0 means unnumbered
    // reports, and kNone in both means frame_reports() must return nothing.
    void frame_reports_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("descriptor");
        QTest::addColumn<int>("output_id");
        QTest::addColumn<int>("input_id");

        // Usage page, usage, collection ... end collection around each.
        const char *open = "06 00 FF 09 01 A1 01 ";
        // Shared item run for the rows named as 64-byte reports; rows add their main items after
        // it.
        const QByteArray bytes64 = "15 00 26 FF 00 75 08 95 40 ";
        // open ends in a space, so the joined hex stays well spaced; " C0" closes the collection
        // before parsing.
        auto inside = [&](const QByteArray &items) { return descriptor_from_hex(QByteArray(open + items + " C0").constData()); };

        // The three fixture descriptors set the unnumbered, numbered and no-frames results the
        // rest vary from.
        QTest::newRow("unnumbered, the fixture's") << hidapi_test::unnumbered_reports().descriptor << 0 << 0;
        QTest::newRow("numbered 0x40, the fixture's") << hidapi_test::numbered_reports().descriptor << 0x40 << 0x40;
        QTest::newRow("neither, the fixture's") << hidapi_test::reports_without_frames().descriptor << kNone << kNone;
        // Output and input ids are found separately, so they may differ.
        QTest::newRow("numbered, other ids each way")
            << inside("85 41 " + bytes64 + "91 02 85 42 81 02") << 0x41 << 0x42;
        // A smaller report under an earlier id does not stop the search; the later id with the
        // full-size report is the one returned.
        QTest::newRow("numbered, a small report first")
            << inside("85 01 15 00 26 FF 00 75 08 95 08 81 02 91 02 85 02 95 40 81 02 91 02") << 2 << 2;
        // Size is taken in bits: 512 one-bit fields make 512 bits, which is 64 bytes.
        QTest::newRow("one bit by 512") << inside("15 00 25 01 75 01 96 00 02 81 02 91 02") << 0 << 0;
        // Two main items of one kind are summed, so halves of equal size still give a full report.
        QTest::newRow("in two halves")
            << inside("15 00 26 FF 00 75 08 95 20 81 02 81 02 91 02 91 02") << 0 << 0;
        // Padding fields count toward the size; with the 63-byte and 65-byte rows this pins the
        // size to exactly 64 bytes.
        QTest::newRow("padding bits round up to 64 bytes")
            << inside("15 00 26 FF 00 75 08 95 3F 81 02 91 02 75 04 95 01 81 03 91 03") << 0 << 0;
        QTest::newRow("63 bytes") << inside("15 00 26 FF 00 75 08 95 3F 81 02 91 02") << kNone << kNone;
        QTest::newRow("65 bytes") << inside("15 00 26 FF 00 75 08 95 41 81 02 91 02") << kNone << kNone;
        // A frame needs both an input and an output report; a feature report counts as neither.
        QTest::newRow("input only") << inside(bytes64 + "81 02") << kNone << kNone;
        QTest::newRow("output only") << inside(bytes64 + "91 02") << kNone << kNone;
        QTest::newRow("a feature report is neither") << inside(bytes64 + "81 02 B1 02") << kNone << kNone;
        // An explicit report id 0 is refused, since 0 in the result means unnumbered.
        QTest::newRow("report id 0") << inside("85 00 " + bytes64 + "81 02 91 02") << kNone << kNone;
        // Push saves the global state and pop restores it, so the count set between them is
        // dropped; a pop with nothing saved refuses the whole descriptor.
        QTest::newRow("push and pop keep the count")
            << inside(bytes64 + "A4 95 08 B4 81 02 91 02") << 0 << 0;
        QTest::newRow("pop without push") << inside(bytes64 + "B4 81 02 91 02") << kNone << kNone;
        // A long item is skipped by the size it declares, without being read as a main item.
        QTest::newRow("a long item is stepped over")
            << inside(bytes64 + "FE 03 10 AA BB CC 81 02 91 02") << 0 << 0;
        QTest::newRow("a four-byte count") << inside("15 00 26 FF 00 75 08 97 40 00 00 00 81 02 91 02") << 0 << 0;
        // Cut without wrapping: a valid pair before the cut still gives no result, so a truncated
        // descriptor is refused as a whole.
        QTest::newRow("cut inside an item") << descriptor_from_hex("06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 40 81 02 91 02 26 FF")
                                            << kNone << kNone;
        QTest::newRow("cut inside a long item") << inside(bytes64 + "81 02 91 02 FE 09 10 AA") << kNone << kNone;
        // A very large size times a very large count must not be read as a match.
        QTest::newRow("huge counts") << inside("75 FF 97 FF FF FF FF 81 02 91 02") << kNone << kNone;
        QTest::newRow("empty") << std::vector<uint8_t>{} << kNone << kNone;
        // A boot keyboard: 8-byte input, 1-byte output, unnumbered.
        QTest::newRow("a keyboard")
            << descriptor_from_hex("05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01 "
                     "95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01 95 06 75 08 15 00 25 65 05 07 "
                     "19 00 29 65 81 00 C0")
            << kNone << kNone;
    }

    void frame_reports()
    {
        QFETCH(std::vector<uint8_t>, descriptor);
        QFETCH(int, output_id);
        QFETCH(int, input_id);
        const std::optional<hidapi::FrameReports> reports = hidapi::ReportDescriptor(descriptor).frame_reports();
        // A result must be present exactly when an output id is expected; ids are compared only
        // then.
        QCOMPARE(reports.has_value(), output_id != kNone);
        if (reports) {
            QCOMPARE(int(reports->output_id), output_id);
            QCOMPARE(int(reports->input_id), input_id);
        }
    }
};

QTEST_GUILESS_MAIN(ReportDescriptorTest)
#include "test_report_descriptor.moc"
