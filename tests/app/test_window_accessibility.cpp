// What the window tells assistive technology, offscreen: the French names
// and descriptions of the window's and the dialog's widgets, the lines
// announced as they come (together when they come together, a failure and
// the road's end as such, the invitation as UPDATE turns available), and the
// progress bar's value told at a person's pace while the bar shows every value.

#include "app/line_announcer.h"
#include "app/mainwindow.h"
#include "app/progress_pacing.h"
#include "platform/bus.h"
#include "tests/support/confirmation_answer.h"
#include "tests/worker/support/scripted_kest.h"

#include <QtTest>
#include <QtWidgets>

using namespace testing_kest;

namespace {

// One announcement as the window's LineAnnouncer emits it, its text and its kind; equality on both
// fields lets QCOMPARE and QTRY_COMPARE compare whole lists of them.
struct Told {
    QString text;
    AnnouncementKind kind;
    bool operator==(const Told &other) const { return text == other.text && kind == other.kind; }
};

using Announcements = QList<Told>;

// A scripted device that answers no queries and reports itself absent, so the window starts with
// nothing found on the bus; each test installs a fresh one before it builds a MainWindow.
std::shared_ptr<ScriptedKest> no_device()
{
    auto device = std::make_shared<ScriptedKest>(answers_queries({}));
    device->set_present(false);
    return device;
}

QString accessible_text(QWidget *widget, QAccessible::Text which)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(which) : QStringLiteral("<none>");
}

// Every widget named, with its description, as a screen reader reads them.
QStringList named(const QList<QWidget *> &widgets)
{
    QStringList texts;
    for (QWidget *widget : widgets)
        texts << accessible_text(widget, QAccessible::Name) + " | " + accessible_text(widget, QAccessible::Description);
    return texts;
}

// The bars' value events that reach the platform, behind the pacing.
QList<int> passed_values;
// The handler that was in place before this test case, kept so that cleanupTestCase can put it
// back.
QAccessible::UpdateHandler platform_handler = nullptr;
// Keeps only value changes of progress bars and does not pass any event on to platform_handler, so
// passed_values holds exactly what reached this bottom layer.
void record_values(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::ValueChanged && qobject_cast<QProgressBar *>(event->object()))
        passed_values << static_cast<QAccessibleValueChangeEvent *>(event)->value().toInt();
}

// What Qt does for each change of a bar while a screen reader listens (the
// offscreen platform has none): it hands its event to the installed handler.
void as_qt_tells(QProgressBar &bar)
{
    // installUpdateHandler returns the handler it replaces, so installing nullptr and then
    // reinstalling the result reads the handler on top without changing it: record_values, or any
    // handler installed above it afterwards.
    QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(installed);
    // The event carries the bar's current value, so this must run after setValue; the event lives
    // on the stack and is handed over synchronously.
    QAccessibleValueChangeEvent event(&bar, bar.value());
    installed(&event);
}

} // namespace

// Lets an Announcements list be a column of QTest data.
Q_DECLARE_METATYPE(Announcements)

namespace QTest {
// Makes a failed comparison print each announcement's text with its kind as a number; the string
// is copied with qstrdup because QTest releases it itself.
template <>
char *toString(const Told &told)
{
    return qstrdup(qPrintable(QStringLiteral("%1 (kind %2)").arg(told.text).arg(int(told.kind))));
}
} // namespace QTest

// Runs on the offscreen platform, where no screen reader listens, so accessibility events are
// raised by hand and caught by record_values.
class WindowAccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    // record_values goes in first, so any handler installed later sits above it and only what that
    // handler forwards reaches the recorder.
    void initTestCase()
    {
        // Below the pacing, where the platform's own handling would be.
        platform_handler = QAccessible::installUpdateHandler(record_values);
    }

    void the_window_names_and_describes_its_widgets()
    {
        platform::install_backend(no_device());
        MainWindow window;
        // The visible title ends in the version, which is also part of the window's accessible
        // name below.
        QCOMPARE(window.windowTitle(), QStringLiteral("Velandrix updater V1.0"));
        const QList<QWidget *> widgets = {&window, window.centralWidget(),
                                          window.findChild<QWidget *>("pushButton_update"),
                                          window.findChild<QWidget *>("progressBar"),
                                          window.findChild<QWidget *>("textEdit_log")};
        // The names and descriptions come in the order of the widgets list: window, central
        // widget, UPDATE button, progress bar, log; the central widget has a name and an empty
        // description.
        QCOMPARE(named(widgets), (QStringList{
            QString::fromUtf8("Mise à jour du Velandrix Kest I, Velandrix updater V1.0 | Trouve le Velandrix Kest I "
                              "branché en USB et, s'il a un firmware plus ancien que le v1.4 de ce programme, "
                              "l'installe après confirmation. Chaque étape s'écrit dans le journal et est annoncée."),
            QString::fromUtf8("Mise à jour du Velandrix | "),
            QString::fromUtf8("UPDATE : installer le firmware | Installe le firmware v1.4 sur le Velandrix Kest I, "
                              "après confirmation. Disponible quand le Velandrix est prêt en mode de mise à jour."),
            QString::fromUtf8("Progression de la mise à jour | Avancement de l'effacement, de l'écriture et du "
                              "contrôle du firmware v1.4 dans le Velandrix."),
            QString::fromUtf8("Journal de la mise à jour | Une ligne par étape : recherche du Velandrix, détection, "
                              "mise à jour et résultat. Chaque nouvelle ligne est annoncée."),
        }));
        // What a sighted user sees stays.
        auto *button = window.findChild<QPushButton *>("pushButton_update");
        QCOMPARE(button->text(), QStringLiteral("UPDATE"));
        // The accessible description is not shown as a tooltip, so a sighted user sees nothing
        // new.
        QVERIFY(button->toolTip().isEmpty());
        // The log stays editable, as before.
        QVERIFY(!window.findChild<QTextEdit *>("textEdit_log")->isReadOnly());
    }

    void the_dialog_names_and_describes_its_widgets()
    {
        platform::install_backend(no_device());
        MainWindow window;
        window.show();
        // A ready status enables UPDATE, so that the click opens the confirmation box.
        emit window.device_worker().signal_status_change(UI_REFRESH_READY);
        QStringList seen;
        // The callback runs while the box is open; clicking No closes it, so nothing is sent and
        // the test goes on.
        click_and_answer_the_confirmation(window.findChild<QPushButton *>("pushButton_update"), [&](QMessageBox *box) {
            seen = named({box, box->findChild<QLabel *>("qt_msgbox_label"), box->findChild<QDialogButtonBox *>(),
                          box->button(QMessageBox::Yes), box->button(QMessageBox::No)});
            seen << box->windowTitle() << box->button(QMessageBox::Yes)->text();
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(seen, (QStringList{
            QString::fromUtf8("Confirmation de la mise à jour | Installer le firmware v1.4 sur le Velandrix Kest I ? "
                              "Oui lance la mise à jour, Non l'annule."),
            QString::fromUtf8("Voulez-vous effectuer la mise à jour ? | "),
            QString::fromUtf8("Réponses | "),
            QString::fromUtf8("Oui | Lance la mise à jour : le Velandrix est effacé, puis reçoit le firmware v1.4."),
            QString::fromUtf8("Non | Annule : rien n'est envoyé au Velandrix."),
            QStringLiteral("Velandrix updater"),
            QStringLiteral("Oui"),
        }));
    }

    // Each row drives the worker's signals in order and lists every announcement expected, with
    // its kind.
    void lines_are_announced_data()
    {
        // Steps: "log:<line>", "status:<value>", "outcome:<value>", or "wait" (longer than lines stay together).
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Announcements>("announced");
        const auto line = AnnouncementKind::Line;
        const QString disconnected = QString::fromUtf8("Velandrix déconnecté");

        QTest::newRow("a line") << QStringList{"log:A"} << Announcements{{"A", line}};
        QTest::newRow("lines that come together, together")
            << QStringList{"log:A", "log:B"} << Announcements{{"A\nB", line}};
        QTest::newRow("lines apart, apart") << QStringList{"log:A", "wait", "log:B"}
                                            << Announcements{{"A", line}, {"B", line}};
        // Status 1 is told as the disconnection message, a plain line of its own after the wait.
        QTest::newRow("the lost unit") << QStringList{"log:A", "wait", "status:1"}
                                       << Announcements{{"A", line}, {disconnected, line}};
        // Status 0 makes the next line an invitation, while the line before it stays a plain line.
        QTest::newRow("UPDATE available: the lines before, then the invitation")
            << QStringList{"log:A", "status:0", "log:I"}
            << Announcements{{"A", line}, {"I", AnnouncementKind::Invitation}};
        // The window's advice after a failed update is said with the failure.
        QTest::newRow("a failure") << QStringList{"log:E", "status:7", "outcome:5"}
                                   << Announcements{{QString::fromUtf8("E\nNe débranchez pas le Velandrix : il reste en mode "
                                                                       "de mise à jour. Cliquez de nouveau sur UPDATE pour "
                                                                       "terminer la mise à jour."),
                                                     AnnouncementKind::Failure}};
        // Outcome 1 turns the lines gathered together into one failure.
        QTest::newRow("an unsupported bootloader") << QStringList{"log:A", "log:N", "outcome:1"}
                                                   << Announcements{{"A\nN", AnnouncementKind::Failure}};
        QTest::newRow("the stand-in refused") << QStringList{"log:S", "outcome:6"}
                                              << Announcements{{"S", AnnouncementKind::Failure}};
        QTest::newRow("the end: up to date") << QStringList{"log:R", "outcome:2"}
                                             << Announcements{{"R", AnnouncementKind::Result}};
        QTest::newRow("the end: a newer firmware") << QStringList{"log:R", "outcome:3"}
                                                   << Announcements{{"R", AnnouncementKind::Result}};
        // R was already told alone after the wait, so outcome 2 neither repeats it nor changes its
        // kind, and X is a plain line.
        QTest::newRow("an outcome after its line was told adds nothing")
            << QStringList{"log:R", "wait", "outcome:2", "log:X"} << Announcements{{"R", line}, {"X", line}};
        // Outcomes 7 and 4 end nothing: A and B still come as one line together.
        QTest::newRow("the offer and the restart are steps") << QStringList{"log:A", "outcome:7", "outcome:4", "log:B"}
                                                             << Announcements{{"A\nB", line}};
    }

    void lines_are_announced()
    {
        QFETCH(QStringList, steps);
        QFETCH(Announcements, announced);

        platform::install_backend(no_device());
        MainWindow window;
        window.show();
        auto *announcer = window.findChild<LineAnnouncer *>();
        QVERIFY(announcer);
        Announcements told;
        connect(announcer, &LineAnnouncer::announced, this,
                [&told](const QString &text, AnnouncementKind kind) { told << Told{text, kind}; });
        QCommUsb &worker = window.device_worker();
        for (const QString &step : steps) {
            // The text after the first colon; for log steps and for "wait" the number goes unused,
            // and toInt gives 0 where the text is not a number.
            const int value = step.section(':', 1).toInt();
            if (step.startsWith("log:"))
                emit worker.signal_log(step.mid(4));
            else if (step.startsWith("status:"))
                emit worker.signal_status_change(static_cast<T_UI_REFRESH>(value));
            else if (step.startsWith("outcome:"))
                emit worker.signal_outcome(static_cast<T_UPDATE_OUTCOME>(value));
            else
                QTest::qWait(3 * LineAnnouncer::TOGETHER_MS);
        }
        // The instructions were written before the window showed: never told.
        QTRY_COMPARE(told, announced);
        // After the match, three more grouping periods prove that no late announcement follows.
        QTest::qWait(3 * LineAnnouncer::TOGETHER_MS);
        QCOMPARE(told, announced);
    }

    void progress_is_told_at_a_persons_pace_data()
    {
        // Values set one right after the other, "wait" for a quiet second.
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("told");

        QTest::newRow("a burst: its first value at once, its last later")
            << QStringList{"4096", "4112", "4128", "8192", "16384"} << QList<int>{4096, 16384};
        QTest::newRow("within a tenth: the last one after a second")
            << QStringList{"100", "200", "300"} << QList<int>{100, 300};
        QTest::newRow("each burst after a quiet time starts at once")
            << QStringList{"4096", "5000", "wait", "32768", "wait", "0"} << QList<int>{4096, 5000, 32768, 0};
        QTest::newRow("the same value again is no change") << QStringList{"500", "500"} << QList<int>{500};
    }

    void progress_is_told_at_a_persons_pace()
    {
        QFETCH(QStringList, values);
        QFETCH(QList<int>, told);

        // The range reaches 32768 so that every value in the data is valid; the check after
        // setValue confirms that none was clamped.
        QProgressBar bar;
        bar.setRange(0, 32768);
        bar.show();
        auto *pacing = new ProgressPacing(bar);
        QList<int> paced;
        connect(pacing, &ProgressPacing::told, this, [&paced](int value) { paced << value; });
        passed_values.clear();
        int last = 0;
        for (const QString &value : values) {
            if (value == "wait") {
                // Before a quiet time, wait until the pacing has told the last value, so the quiet
                // time starts after it.
                QTRY_VERIFY(paced.last() == last);
                // Longer than both pacing intervals together, so the next value starts a new burst
                // and is told at once.
                QTest::qWait(ProgressPacing::AT_LEAST_EVERY_MS + ProgressPacing::AT_MOST_EVERY_MS);
            } else {
                last = value.toInt();
                const int before = bar.value();
                bar.setValue(last);
                QCOMPARE(bar.value(), last);
                // Mirrors Qt, which raises no event when the value is unchanged; so "500, 500"
                // gives one event and one told value.
                if (last != before)
                    as_qt_tells(bar);
            }
        }
        // The last value of a burst comes late, so the wait allows four of the longer pacing
        // intervals.
        QTRY_COMPARE_WITH_TIMEOUT(paced, told, 4 * ProgressPacing::AT_LEAST_EVERY_MS);
        // Qt's own event for every change stays behind; the told ones pass.
        QCOMPARE(passed_values, told);
    }

    void a_bar_without_pacing_is_told_every_value()
    {
        QProgressBar bar;
        bar.setRange(0, 100);
        // Any window's bar is paced; this one stands alone.
        platform::install_backend(no_device());
        { MainWindow window; }
        passed_values.clear();
        for (int value : {1, 2, 3}) {
            bar.setValue(value);
            as_qt_tells(bar);
        }
        QCOMPARE(passed_values, (QList<int>{1, 2, 3}));
    }

    // Restores the handler that was in place before initTestCase.
    void cleanupTestCase() { QAccessible::installUpdateHandler(platform_handler); }
};

// QTEST_MAIN, not the GUI-less form, because the tests build widgets and a message box.
QTEST_MAIN(WindowAccessibilityTest)
#include "test_window_accessibility.moc"
