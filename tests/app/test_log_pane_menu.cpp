// The log pane's context menu: its four entries, and what each one does.

#include "app/log/run_log.h"
#include "app/log_pane_menu.h"
#include "app/mainwindow.h"
#include "platform/bus.h"

#include <QtTest>
#include <QtWidgets>

#include <unzip.h>

// One main window serves every case, with the run log started before it exists so that its lines
// land in the temporary log folder.
class LogPaneMenuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must be set before RunLog::start, so the run's log file is written in the temporary
        // folder that the report case later finds under logs/.
        qputenv("VELANDRIX_LOG_DIR", logs.path().toUtf8());
        RunLog::start(QStringLiteral("test_log_pane_menu"), {false, false});
        // With no backend the bus is empty and the window's worker finds nothing.
        platform::install_backend(nullptr);
        window = std::make_unique<MainWindow>();
        pane = window->findChild<QTextEdit *>(QStringLiteral("textEdit_log"));
        menu = window->findChild<LogPaneMenu *>();
        // Every later case dereferences both, so a missing one must fail here.
        QVERIFY(pane && menu);
    }

    void cleanupTestCase()
    {
        window.reset();
    }

    void the_pane_offers_the_four_entries()
    {
        QCOMPARE(pane->contextMenuPolicy(), Qt::CustomContextMenu);
        // The test takes ownership of the built menu, and the unique_ptr deletes it at the end of
        // the case.
        std::unique_ptr<QMenu> shown(menu->build());
        QStringList texts;
        for (QAction *action : shown->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("Copier le journal"), QString::fromUtf8("Enregistrer le journal…"),
                                     QStringLiteral("Ouvrir le dossier des journaux"),
                                     QString::fromUtf8("Créer un rapport pour le support…")}));

        // A right click pops it up over the pane.
        emit pane->customContextMenuRequested(QPoint(10, 10));
        // Waits up to 5 s for the popup, then closes it so it does not grab input in later cases.
        QVERIFY(QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 5000));
        QApplication::activePopupWidget()->close();
    }

    void copy_puts_the_pane_on_the_clipboard()
    {
        QApplication::clipboard()->clear();
        menu->copy_log();
        // The pane already holds the start text, so this check rules out two empty strings
        // matching.
        QVERIFY(!pane->toPlainText().isEmpty());
        QCOMPARE(QApplication::clipboard()->text(), pane->toPlainText());
    }

    void save_writes_the_run_log()
    {
        RunLog::line(QStringLiteral("a line of this run"));
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("journal.txt"));
        QVERIFY(menu->save_log_to(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        // The saved log opens with a header line naming the run given to RunLog::start.
        QVERIFY(text.startsWith("test_log_pane_menu 1.0\n"));
        // Each logged line follows a space, so the text is matched with that space in front.
        QVERIFY(text.contains(" a line of this run\n"));
        // Saving into a folder that does not exist must report failure rather than create it.
        QVERIFY(!menu->save_log_to(out.filePath(QStringLiteral("no/such/folder/journal.txt"))));
    }

    void report_writes_a_zip_of_the_logs()
    {
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("rapport.zip"));
        QString error;
        QVERIFY2(menu->create_report_at(path, &error), qPrintable(error));
        unzFile zip = unzOpen64(QFile::encodeName(path).constData());
        QVERIFY(zip);
        QStringList names;
        // Walks the archive's entries with minizip, stopping at the first code other than UNZ_OK.
        for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
            char name[256];
            // An entry name longer than 255 bytes would come back cut short.
            unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
            names << QString::fromUtf8(name);
        }
        unzClose(zip);
        QVERIFY2(names.contains(QStringLiteral("versions.txt")), qPrintable(names.join(' ')));
        // The window's worker holds the device: no listing of its own.
        QVERIFY(!names.contains(QStringLiteral("devices.json")));
        // This run's log appears under logs/, with the run name set between dashes in the file
        // name.
        QVERIFY(!names.filter(QRegularExpression(QStringLiteral("^logs/.*-test_log_pane_menu-.*\\.log$"))).isEmpty());
        // A failed report returns false and fills the error text.
        QVERIFY(!menu->create_report_at(out.filePath(QStringLiteral("no/such/folder/r.zip")), &error));
        QVERIFY(!error.isEmpty());
    }

private:
    QTemporaryDir logs;
    std::unique_ptr<MainWindow> window;
    QTextEdit *pane = nullptr;
    LogPaneMenu *menu = nullptr;
};

QTEST_MAIN(LogPaneMenuTest)
#include "test_log_pane_menu.moc"
