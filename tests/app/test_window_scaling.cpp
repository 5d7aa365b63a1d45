// The window at a scale factor (QT_SCALE_FACTOR, as the program's entry runs
// it, high-DPI scaling on): its pixels grow by the factor, its layout
// stays that of 100 %. A screenshot of each factor stays in the
// build tree. (Its Linux font is wider than Windows': the instructions wrap
// at every factor alike.)

#include "app/high_dpi.h"
#include "app/mainwindow.h"

#include <QtTest>
#include <QtWidgets>

class WindowScalingTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_grows_by_the_factor_and_its_texts_fit()
    {
        const QByteArray setting = qgetenv("QT_SCALE_FACTOR");
        QVERIFY2(!setting.isEmpty(), "runs with QT_SCALE_FACTOR");
        const qreal factor = setting.toDouble();

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.devicePixelRatioF(), factor);
        QCOMPARE(window.size(), QSize(385, 264));
        const QPixmap shot = window.grab();
        QCOMPARE(shot.size(), QSize(qRound(385 * factor), qRound(264 * factor)));
        QVERIFY(shot.save(QStringLiteral("window-scale-%1.png").arg(QString::fromLatin1(setting))));

        auto *pane = window.findChild<QTextEdit *>(QStringLiteral("textEdit_log"));
        QVERIFY(pane);
        QCOMPARE(pane->document()->blockCount(), 7);
        // Drawn at the factor itself, not at 100 % and stretched.
        QCOMPARE(pane->devicePixelRatioF(), factor);
    }
};

int main(int argc, char *argv[])
{
    enable_high_dpi_scaling();
    QApplication application(argc, argv);
    WindowScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_scaling.moc"
