// The main window offscreen: its start state and form, the log pane rules
// and what the pane's one writer tells of them, statuses, progress, the confirmation dialog, and shutdown in every state.

#include "app/log_pane_lines.h"
#include "app/mainwindow.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/confirmation_answer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/strict_layer.h"
#include "tests/worker/support/scripted_kest.h"
#include "tests/support/worker_events.h"
#include "worker/program_lock.h"
#include "worker/unit_claims.h"

#include <QtTest>
#include <QtWidgets>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace testing_kest;

namespace {

// A generous wait for the worker to reach a state on a loaded machine; the shutdown budget below
// stays strict.
constexpr int WAIT_MS = 20000;
// Destroying a window must end its worker within 500 ms, whatever the worker is waiting on.
constexpr qint64 SHUTDOWN_BUDGET_MS = 500;

// The pane's start text, one entry per line; the empty entry is a blank line.
const QStringList INSTRUCTIONS = {
    QString::fromUtf8("Connecter votre Velandrix par USB."),
    QString::fromUtf8("   et appuyez sur la touche FIRE pour activer l'écran."),
    QString(),
    QString::fromUtf8("NOTE :"),
    QString::fromUtf8("Si votre Velandrix utilise un firmware en version 1.3 et inférieur"),
    QString::fromUtf8("   maintenez les touches [+] et [-]"),
    QString::fromUtf8("   jusqu'à l'apparition du logo USB."),
};
const QString DISCONNECTED_LINE = QString::fromUtf8("Velandrix déconnecté");
// The line the window adds after an outcome of 5, telling the user what to do next.
const QString FAILED_UPDATE_LINE = QString::fromUtf8(
    "Ne débranchez pas le Velandrix : il reste en mode de mise à jour. Cliquez de nouveau sur UPDATE pour terminer la "
    "mise à jour.");

// Answers queries with a default identity, but is off the bus, so the worker keeps searching and
// the window stays in its start state.
std::shared_ptr<ScriptedKest> no_device()
{
    auto device = std::make_shared<ScriptedKest>(answers_queries({}));
    device->set_present(false);
    return device;
}

// An empty pane splits into one empty string, which the "ready" rows expect.
QStringList pane_lines(MainWindow &window)
{
    return window.findChild<QTextEdit *>("textEdit_log")->toPlainText().split('\n');
}

QPushButton *update_button(MainWindow &window)
{
    return window.findChild<QPushButton *>("pushButton_update");
}

QProgressBar *progress_bar(MainWindow &window)
{
    return window.findChild<QProgressBar *>("progressBar");
}

// Records which context each form text is looked up in, and translates one.
class RecordingTranslator : public QTranslator
{
public:
    // Records every lookup as "context/source"; returning a null string for anything but "UPDATE"
    // makes Qt keep the source text.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        lookups << QStringLiteral("%1/%2").arg(context, source);
        return QString::fromUtf8(source) == "UPDATE" ? QStringLiteral("METTRE A JOUR") : QString();
    }
    // Declared non-empty, since it loads no translation file.
    bool isEmpty() const override { return false; }

    // Mutable because translate is const.
    mutable QStringList lookups;
};

// What the confirmation dialog looked like, seen from inside its own loop.
struct SeenDialog {
    bool found = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::Information;
    // Starts true, so the parent check also fails when no dialog was ever seen.
    bool has_parent = true;
    QMessageBox::StandardButtons buttons;
    QString yes_text;
    QString no_text;
    bool yes_is_default = false;
};

// Puts the device for a shutdown case on the bus side, and tells when the
// worker has reached the state to stop in.
using StopWhen = std::function<bool(MainWindow &)>;
using Setup = std::function<StopWhen(std::shared_ptr<platform::HidBackend> &)>;

} // namespace

// Registers Setup with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Setup)

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, init and cleanup around each case, and each *_data function
    // before its case.
    void initTestCase();
    void init();
    void cleanup();

    void start_state();
    void form_builds_the_specified_tree();
    void form_texts_are_looked_up_in_the_window_context();
    void log_pane_and_button_data();
    void log_pane_and_button();
    void progress_data();
    void progress();
    void confirmation_data();
    void confirmation();
    void shutdown_in_any_state_data();
    void shutdown_in_any_state();
    void closing_the_window_ends_the_event_loop_with_zero();
    void a_kest_that_another_program_holds();
    void the_window_holds_its_unit_through_its_restarts();

private:
    std::unique_ptr<DebugCapture> debug;   // outlives every window
    // Checked in cleanup: no case may leave a wait that had to be given up.
    StrictLayer strict_layer;
};

void MainWindowTest::initTestCase()
{
    // Created once, so captured debug lines build up over the run; cases that count lines clear it
    // first.
    debug = std::make_unique<DebugCapture>();
}

void MainWindowTest::init()
{
    // Runs the platform clock 50 times faster than real time for every case; this is how
    // restart=40000 below lasts 800 ms of real time, and shutdown_in_any_state resets it.
    platform::set_clock_speed(50);
}

void MainWindowTest::cleanup()
{
    // After each case every handle and event must be closed, so destroying a window must release
    // all it opened.
    QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    QCOMPARE(platform::open_device_handles(), 0);
    QCOMPARE(platform::open_events(), 0);
}

void MainWindowTest::start_state()
{
    platform::install_backend(no_device());
    MainWindow window;
    window.show();

    QCOMPARE(window.windowTitle(), QStringLiteral("Velandrix updater V1.0"));
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(385, 264));
    QCOMPARE(update_button(window)->text(), QStringLiteral("UPDATE"));
    QVERIFY(!update_button(window)->isEnabled());
    QCOMPARE(progress_bar(window)->value(), 0);
    QCOMPARE(progress_bar(window)->minimum(), 0);
    // Progress runs from 0 to 32768, the bounds the progress rows test against.
    QCOMPARE(progress_bar(window)->maximum(), 32768);
    QCOMPARE(pane_lines(window), INSTRUCTIONS);
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(128, 128)));
    // The worker thread starts with the window, before any device is found.
    QVERIFY(window.device_worker().isRunning());
}

void MainWindowTest::form_builds_the_specified_tree()
{
    platform::install_backend(no_device());
    MainWindow window;

    QWidget *central = window.centralWidget();
    QVERIFY(central);
    QCOMPARE(central->objectName(), QStringLiteral("centralWidget"));
    QVERIFY(!window.findChild<QMenuBar *>());
    QVERIFY(!window.findChild<QStatusBar *>());
    QVERIFY(!window.findChild<QToolBar *>());

    auto *grid = qobject_cast<QGridLayout *>(central->layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(grid->spacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    // The grid holds only the vertical layout at (0, 0), which holds the button row first and the
    // pane second.
    QCOMPARE(grid->count(), 1);
    auto *vertical = qobject_cast<QVBoxLayout *>(grid->itemAtPosition(0, 0)->layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(vertical->spacing(), 6);
    QCOMPARE(vertical->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(vertical->count(), 2);
    auto *horizontal = qobject_cast<QHBoxLayout *>(vertical->itemAt(0)->layout());
    QVERIFY(horizontal);
    QCOMPARE(horizontal->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(horizontal->spacing(), 6);
    QCOMPARE(horizontal->contentsMargins(), QMargins(10, 10, 10, 10));
    QCOMPARE(horizontal->count(), 2);

    QCOMPARE(horizontal->itemAt(0)->widget(), update_button(window));
    QCOMPARE(horizontal->itemAt(1)->widget(), progress_bar(window));
    auto *pane = window.findChild<QTextEdit *>("textEdit_log");
    QCOMPARE(vertical->itemAt(1)->widget(), pane);
    // All three widgets are children of the central widget, not of the layouts that place them.
    for (QWidget *widget : {static_cast<QWidget *>(update_button(window)), static_cast<QWidget *>(progress_bar(window)),
                            static_cast<QWidget *>(pane)})
        QCOMPARE(widget->parentWidget(), central);
    QVERIFY(!progress_bar(window)->invertedAppearance());
    QVERIFY(!pane->isReadOnly());
    // Both items of each box have stretch 0.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(vertical->stretch(i), 0);
        QCOMPARE(horizontal->stretch(i), 0);
    }
}

void MainWindowTest::form_texts_are_looked_up_in_the_window_context()
{
    platform::install_backend(no_device());
    RecordingTranslator translator;
    // Installed before the window is built, so the form's texts are looked up through it.
    QCoreApplication::installTranslator(&translator);
    {
        MainWindow window;
        QCOMPARE(update_button(window)->text(), QStringLiteral("METTRE A JOUR"));
        // The form looks up "Velandrix manager" (checked below), yet the title shown is still the
        // updater's.
        QCOMPARE(window.windowTitle(), QStringLiteral("Velandrix updater V1.0"));
    }
    QCoreApplication::removeTranslator(&translator);
    // Each text is looked up in the "MainWindow" context.
    QVERIFY(translator.lookups.contains("MainWindow/Velandrix manager"));
    QVERIFY(translator.lookups.contains("MainWindow/UPDATE"));
}

void MainWindowTest::log_pane_and_button_data()
{
    // Steps: "log:<line>", "status:<value>" or "outcome:<value>", delivered through the worker's signals.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<bool>("button_enabled");
    // What the pane's writer told after the instructions: each line and "<clear>".
    QTest::addColumn<QStringList>("heard");

    // The first worker line clears the instructions; status 0 (ready) clears the pane and enables
    // UPDATE.
    QTest::newRow("first worker line replaces the instructions")
        << QStringList{"log:A"} << QStringList{"A"} << false << QStringList{"<clear>", "A"};
    QTest::newRow("later lines append") << QStringList{"log:A", "log:B", "log:C"} << QStringList{"A", "B", "C"} << false
                                        << QStringList{"<clear>", "A", "B", "C"};
    QTest::newRow("ready empties the pane and enables")
        << QStringList{"log:A", "status:0"} << QStringList{""} << true << QStringList{"<clear>", "A", "<clear>"};
    QTest::newRow("lines after ready append") << QStringList{"log:A", "status:0", "log:B", "log:C"}
                                              << QStringList{"B", "C"} << true
                                              << QStringList{"<clear>", "A", "<clear>", "B", "C"};
    QTest::newRow("ready before any line, then lines") << QStringList{"status:0", "log:A", "log:B"}
                                                       << QStringList{"A", "B"} << true
                                                       << QStringList{"<clear>", "<clear>", "A", "B"};
    // Status 1 appends the disconnected line and disables UPDATE; under the instructions, the next
    // line still clears everything, because no worker line has yet arrived.
    QTest::newRow("disconnected under the instructions") << QStringList{"status:1"}
                                                         << (INSTRUCTIONS + QStringList{DISCONNECTED_LINE}) << false
                                                         << QStringList{DISCONNECTED_LINE};
    QTest::newRow("next line after that clears everything") << QStringList{"status:1", "log:A"} << QStringList{"A"}
                                                            << false
                                                            << QStringList{DISCONNECTED_LINE, "<clear>", "A"};
    QTest::newRow("disconnected appends and disables") << QStringList{"status:0", "log:A", "status:1", "log:B"}
                                                       << QStringList{"A", DISCONNECTED_LINE, "B"} << false
                                                       << QStringList{"<clear>", "<clear>", "A", DISCONNECTED_LINE, "B"};
    // Status values other than 0 and 1 change neither the pane nor the button.
    QTest::newRow("unknown status leaves an enabled button") << QStringList{"log:A", "status:0", "log:B", "status:7"}
                                                             << QStringList{"B"} << true
                                                             << QStringList{"<clear>", "A", "<clear>", "B"};
    QTest::newRow("unknown status leaves a disabled button") << QStringList{"log:A", "status:-1"} << QStringList{"A"}
                                                             << false << QStringList{"<clear>", "A"};
    QTest::newRow("unknown status before the first line") << QStringList{"status:2", "log:A"} << QStringList{"A"} << false
                                                          << QStringList{"<clear>", "A"};
    // After the failed step's line, what to do, through the same place; UPDATE stays enabled for it.
    QTest::newRow("a failed update, then what to do")
        << QStringList{"log:A", "status:0", "log:Erreur de lecture à l'adresse 0x4000", "outcome:5"}
        << QStringList{QString::fromUtf8("Erreur de lecture à l'adresse 0x4000"), FAILED_UPDATE_LINE} << true
        << QStringList{"<clear>", "A", "<clear>", QString::fromUtf8("Erreur de lecture à l'adresse 0x4000"),
                       FAILED_UPDATE_LINE};
    QTest::newRow("a second failure, told again")
        << QStringList{"status:0", "log:E", "outcome:5", "log:F", "outcome:5"}
        << QStringList{"E", FAILED_UPDATE_LINE, "F", FAILED_UPDATE_LINE} << true
        << QStringList{"<clear>", "<clear>", "E", FAILED_UPDATE_LINE, "F", FAILED_UPDATE_LINE};
    // Outcomes other than 5 add nothing, and before any line they do not count as the first one.
    QTest::newRow("the other outcomes add no line")
        << QStringList{"log:A", "outcome:0", "outcome:1", "outcome:2", "outcome:3", "status:0", "outcome:7", "log:B",
                       "outcome:4", "outcome:6"}
        << QStringList{"B"} << true << QStringList{"<clear>", "A", "<clear>", "B"};
}

void MainWindowTest::log_pane_and_button()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, pane);
    QFETCH(bool, button_enabled);
    QFETCH(QStringList, heard);

    // With no device on the bus, the steps emitted below drive the window.
    platform::install_backend(no_device());
    // Listening before the window exists hears its instructions too.
    QStringList told;
    QObject listener;
    // Connected before the window is built, so the instructions it writes are heard too.
    connect(&LogPaneLines::instance(), &LogPaneLines::line_appended, &listener,
            [&told](QTextEdit *, const QString &line) { told << line; });
    connect(&LogPaneLines::instance(), &LogPaneLines::cleared, &listener, [&told](QTextEdit *) { told << "<clear>"; });
    MainWindow window;
    QCommUsb &worker = window.device_worker();
    for (const QString &step : steps) {
        // Emitted here on the GUI thread, the signals reach the window at once, so the pane can be
        // compared without running the event loop.
        if (step.startsWith("log:"))
            emit worker.signal_log(step.mid(4));
        else if (step.startsWith("outcome:"))
            emit worker.signal_outcome(static_cast<T_UPDATE_OUTCOME>(step.mid(8).toInt()));
        else
            emit worker.signal_status_change(static_cast<T_UI_REFRESH>(step.mid(7).toInt()));
    }
    QCOMPARE(pane_lines(window), pane);
    QCOMPARE(update_button(window)->isEnabled(), button_enabled);
    // Only while the process-wide flag is still at its start value does the
    // constructor clear the (empty) pane before the instructions.
    if (!told.isEmpty() && told.first() == "<clear>")
        told.removeFirst();
    QCOMPARE(told, INSTRUCTIONS + heard);
}

void MainWindowTest::progress_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");

    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("full") << 32768 << 32768;
    QTest::newRow("inside") << 20480 << 20480;
    // Values outside 0..32768 are ignored, so the bar keeps the 1000 set just before.
    QTest::newRow("below the range") << -1 << 1000;
    QTest::newRow("just above the range") << 32769 << 1000;
    QTest::newRow("the trigger's success value") << 65536 << 1000;
}

void MainWindowTest::progress()
{
    QFETCH(int, value);
    QFETCH(int, shown);

    platform::install_backend(no_device());
    MainWindow window;
    // Sets 1000 first, so an ignored value visibly leaves 1000 rather than the start value 0.
    emit window.device_worker().signal_progress_change(1000);
    emit window.device_worker().signal_progress_change(value);
    QCOMPARE(progress_bar(window)->value(), shown);
}

void MainWindowTest::confirmation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("update_request");

    QTest::newRow("Oui") << "Oui" << 1;
    QTest::newRow("Non") << "Non" << 0;
    QTest::newRow("Escape") << "Escape" << 0;
    QTest::newRow("closed") << "close" << 0;
}

void MainWindowTest::confirmation()
{
    QFETCH(QString, answer);
    QFETCH(int, update_request);

    // No device: the worker never opens one, so it never clears the flag.
    platform::install_backend(no_device());
    MainWindow window;
    window.show();
    // Ready enables UPDATE, so the click below opens the confirmation.
    emit window.device_worker().signal_status_change(UI_REFRESH_READY);

    SeenDialog seen;
    // The callback runs on the dialog while its own event loop runs, and it must both snapshot the
    // dialog and close it.
    click_and_answer_the_confirmation(update_button(window), [&](QMessageBox *box) {
        // The values follow SeenDialog's field order.
        seen = {true,
                box->text(),
                box->windowTitle(),
                box->icon(),
                box->parent() != nullptr,
                box->standardButtons(),
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->text() : QString(),
                box->button(QMessageBox::No) ? box->button(QMessageBox::No)->text() : QString(),
                box->defaultButton() && box->defaultButton() == box->button(QMessageBox::Yes)};
        // Each row leaves by one of four paths; only Oui asks for the update.
        if (answer == "Oui")
            box->button(QMessageBox::Yes)->click();
        else if (answer == "Non")
            box->button(QMessageBox::No)->click();
        else if (answer == "Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
    });

    QVERIFY(seen.found);
    QCOMPARE(seen.text, QString::fromUtf8("\nVoulez-vous effectuer la mise à jour ?\n"));
    QCOMPARE(seen.title, QStringLiteral("Velandrix updater"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QVERIFY(!seen.has_parent);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(seen.yes_text, QStringLiteral("Oui"));
    QCOMPARE(seen.no_text, QStringLiteral("Non"));
    // Yes is the default button, so Enter confirms.
    QVERIFY(seen.yes_is_default);

    // Escape and closing count as Non and leave the request at 0.
    QCOMPARE(window.device_worker().update_request.load(), update_request);
    // Any answer leaves UPDATE enabled.
    QVERIFY(update_button(window)->isEnabled());
}

void MainWindowTest::shutdown_in_any_state_data()
{
    // Each row builds its device on the bus side and returns the condition that says the worker
    // has reached the state to be stopped in.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<double>("clock_speed");

    QTest::newRow("searching") << Setup([this](std::shared_ptr<platform::HidBackend> &device) {
        device = no_device();
        // Cleared so that "device NOT FOUND" lines from earlier cases do not end the wait at once.
        debug->clear();
        return StopWhen([this](MainWindow &) { return debug->count("device NOT FOUND") > 0; });
    }) << 1.0;
    QTest::newRow("polling") << Setup([](std::shared_ptr<platform::HidBackend> &device) {
        IdentityRecord other;
        // The device answers with a device type that keeps the worker querying, and the row waits
        // until it has counted at least three of 0x0C.
        other.device_type = 0x1234;
        auto scripted = std::make_shared<ScriptedKest>(answers_queries(other));
        device = scripted;
        return StopWhen([scripted](MainWindow &) { return scripted->count_of(0x0C) >= 3; });
    }) << 1.0;
    QTest::newRow("waiting for an answer that never comes") << Setup([](std::shared_ptr<platform::HidBackend> &device) {
        // Every report is taken but never answered, so the worker sits in its wait for an answer.
        auto scripted = std::make_shared<ScriptedKest>([](const Frame &, int) { return Reply::none(); });
        device = scripted;
        return StopWhen([scripted](MainWindow &) { return scripted->count_of(0x0C) >= 1; });
    }) << 1.0;
    QTest::newRow("waiting for a write that never finishes") << Setup([](std::shared_ptr<platform::HidBackend> &device) {
        // The write never completes, so the worker sits in its wait for the write.
        auto scripted = std::make_shared<ScriptedKest>([](const Frame &, int) { return Reply::stuck(); });
        device = scripted;
        return StopWhen([scripted](MainWindow &) { return scripted->count_of(0x0C) >= 1; });
    }) << 1.0;
    // Refused at once, the query is never queued, so no cancel can end its
    // wait of 1 s: only the stop does.
    QTest::newRow("waiting out a write to a device that has gone") << Setup([](std::shared_ptr<platform::HidBackend> &device) {
        IdentityRecord other;
        other.device_type = 0x1234;
        auto writes = std::make_shared<std::atomic<int>>(0);
        // Only the first write is answered; every later one is refused, the count being shared
        // across calls through the pointer.
        auto scripted = std::make_shared<ScriptedKest>([other, writes](const Frame &, int) {
            return ++*writes == 1 ? Reply::with(query_answer(other)) : Reply::refused();
        });
        device = scripted;
        return StopWhen([scripted](MainWindow &) { return scripted->count_of(0x0C) >= 2; });
    }) << 1.0;
    QTest::newRow("in the middle of an update") << Setup([](std::shared_ptr<platform::HidBackend> &device) {
        std::string error;
        // A real simulated unit in bootloader mode with full-speed timing, so an update takes long
        // enough to be stopped in the middle.
        auto kest = std::make_shared<sim::SimulatedKest>(*sim::parse_config("bootloader,usb=fs", &error));
        device = kest;
        return StopWhen([](MainWindow &window) {
            // Presses UPDATE whenever it is enabled, and stops once programming has passed 0x2000
            // on the progress bar.
            if (update_button(window)->isEnabled())
                window.device_worker().update_request = 1;
            return pane_lines(window).contains("Programmation en cours...") && progress_bar(window)->value() > 0x2000;
        });
    }) << 1.0;
}

void MainWindowTest::shutdown_in_any_state()
{
    QFETCH(Setup, setup);
    QFETCH(double, clock_speed);

    // Real time: a pause or a wait that the stop fails to cut short shows.
    platform::set_clock_speed(clock_speed);
    std::shared_ptr<platform::HidBackend> device;
    // Setup fills in the device before the backend is installed.
    const StopWhen ready_to_stop = setup(device);
    platform::install_backend(device);
    auto window = std::make_unique<MainWindow>();
    window->show();
    // Records the worker's signals from here on, so the check after shutdown sees all of them.
    WorkerEvents events(window->device_worker());
    QTRY_VERIFY_WITH_TIMEOUT(ready_to_stop(*window), WAIT_MS);

    QElapsedTimer shutdown;
    shutdown.start();
    // Destroying the window stops its worker, so the timed span covers the whole stop.
    window.reset();
    const qint64 elapsed = shutdown.elapsed();
    QVERIFY2(elapsed < SHUTDOWN_BUDGET_MS, qPrintable(QStringLiteral("shutdown took %1 ms").arg(elapsed)));

    // The run stopped where it was: no frame, no message, no progress after the stop.
    QCOMPARE(platform::open_device_handles(), 0);
    QCOMPARE(platform::open_events(), 0);
    // Only the simulated unit keeps its received reports: none may arrive during 100 ms after the
    // stop, and the cut-off update must not have set the validity mark.
    if (auto kest = std::dynamic_pointer_cast<sim::SimulatedKest>(device)) {
        const size_t frames = kest->received_reports().size();
        QTest::qWait(100);
        QCOMPARE(kest->received_reports().size(), frames);
        QVERIFY(!kest->validity_mark());
    }
    // Delivers any signals still queued from the worker before they are inspected.
    QCoreApplication::processEvents();
    for (const QString &event : events.all()) {
        // After the stop, no error line, no failure line and no progress reset to 0 may appear.
        QVERIFY2(!event.contains("Erreur") && !event.contains("Echec") && event != "progress: 0", qPrintable(event));
    }
}

void MainWindowTest::closing_the_window_ends_the_event_loop_with_zero()
{
    std::string error;
    // A unit in application mode; closing after 300 ms ends the event loop, which must return 0.
    platform::install_backend(std::make_shared<sim::SimulatedKest>(*sim::parse_config("app-1.3", &error)));
    auto window = std::make_unique<MainWindow>();
    window->show();
    QTimer::singleShot(300, window.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);

    QElapsedTimer shutdown;
    shutdown.start();
    window.reset();
    QVERIFY(shutdown.elapsed() < SHUTDOWN_BUDGET_MS);
}

namespace {

// The line shown once a unit is found that another program holds.
const QString HELD_LINE = QString::fromUtf8("Velandrix détecté mais inaccessible (utilisé par un autre programme ?)");

// The window's claims take the lock between programs on `file`; another
// lock on the file plays the other program, as the lock's own test shows.
class LockBetweenPrograms
{
public:
    // Members are built in declaration order, so dir exists before file is made from it, and file
    // before other_program opens it.
    LockBetweenPrograms() : file(dir.filePath(QStringLiteral("kest.lock"))), other_program(file)
    {
        // The program's own claims take their lock on the same file that other_program locks.
        UnitClaims::of_program()->use_program_lock(std::make_unique<ProgramLock>(file));
    }
    // Removes the lock from the program's claims, so later cases run without a lock between
    // programs.
    ~LockBetweenPrograms() { UnitClaims::of_program()->use_program_lock(nullptr); }

    QTemporaryDir dir;
    const QString file;
    ProgramLock other_program;
};

} // namespace

// Only a Kest I that another program holds: the line once, nothing sent, a
// look each cycle; once the other lets go, the unit is identified as usual.
void MainWindowTest::a_kest_that_another_program_holds()
{
    LockBetweenPrograms lock;
    // The other program holds the unit before the window starts.
    QVERIFY(lock.other_program.try_take());
    std::string error;
    auto kest = std::make_shared<sim::SimulatedKest>(*sim::parse_config("current", &error));
    platform::install_backend(kest);
    debug->clear();
    auto window = std::make_unique<MainWindow>();
    window->show();
    // Each look at the held unit logs a debug line; three show the worker keeps looking.
    QTRY_VERIFY_WITH_TIMEOUT(debug->count(QStringLiteral("device held by another program")) >= 3, WAIT_MS);
    // The first line of the worker takes the instructions' place, as any does
    // (the debug lines come straight from the worker, the pane's line queued).
    QTRY_COMPARE_WITH_TIMEOUT(pane_lines(*window), QStringList{HELD_LINE}, WAIT_MS);
    // Nothing is sent to a unit that is held elsewhere.
    QVERIFY(kest->received_reports().empty());
    QVERIFY(!update_button(*window)->isEnabled());

    lock.other_program.release();
    QTRY_VERIFY_WITH_TIMEOUT(pane_lines(*window).contains(QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.4)")),
                             WAIT_MS);
    // However many looks were made, the held line appears only once.
    QCOMPARE(pane_lines(*window).count(HELD_LINE), 1);
    // Now the window holds it.
    QVERIFY(!lock.other_program.try_take());
    window.reset();
    // Destroying the window lets the lock go.
    QVERIFY(lock.other_program.try_take());
}

// From its first query to its end, through the switch to update mode and the
// restart after the update, while the unit is off the bus, no other program
// may take it.
void MainWindowTest::the_window_holds_its_unit_through_its_restarts()
{
    LockBetweenPrograms lock;
    std::string error;
    // Each restart keeps the unit off the bus for 800 ms of real time, well
    // within the window's patience for its unit's return.
    auto kest = std::make_shared<sim::SimulatedKest>(*sim::parse_config("app-1.3,restart=40000", &error));
    platform::install_backend(kest);
    auto window = std::make_unique<MainWindow>();
    window->show();

    // The other program tries its luck on a thread of its own, which sees every
    // restart however long the GUI thread waits for its turn on a loaded machine.
    std::atomic<bool> watching{true};
    std::atomic<int> restarts_seen{0};
    std::atomic<bool> ever_free{false};
    std::thread other_program([&] {
        bool was_present = true;
        bool window_talks = false;   // from the window's first query on
        while (watching) {
            const bool present = kest->present();
            // Sticky: once any report has reached the unit, the window holds it from then on.
            window_talks = window_talks || !kest->received_reports().empty();
            // Any successful take while the window talks to the unit means the lock was free,
            // which the case forbids.
            if (window_talks && lock.other_program.try_take()) {
                ever_free = true;
                lock.other_program.release();
            }
            // Each drop from present to absent counts as one restart; two are expected, into
            // update mode and after the update.
            restarts_seen += was_present && !present;
            was_present = present;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto done = [&] {
        // Presses UPDATE whenever it is enabled, as the user would.
        if (update_button(*window)->isEnabled())
            window->device_worker().update_request = 1;
        // Done once both restarts have happened, the unit is back, and it has been identified
        // again with firmware v1.4.
        return restarts_seen == 2 && kest->present() &&
               pane_lines(*window).contains(QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.4)"));
    };
    const bool finished = QTest::qWaitFor(done, WAIT_MS);
    // The thread is stopped and joined before any QVERIFY, since a failing check returns at once
    // and destroying a joinable std::thread would terminate the program.
    watching = false;
    other_program.join();
    QVERIFY(finished);
    QVERIFY(!ever_free);
    // The completed update has set the validity mark.
    QVERIFY(kest->validity_mark());
    window.reset();
    // Once the window is gone, the other program can take the lock.
    QVERIFY(lock.other_program.try_take());
}

// QTEST_MAIN creates a QApplication, which the windows and the event loop need.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
