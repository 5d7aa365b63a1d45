// velandrix-updater itself on an X display whose desktop asks for 200 %
// (Xft.dpi, as GNOME and KDE set it): the window grows by the factor, so
// that its fonts, which grow with the DPI, fit as at 100 %. Only the
// program's own entry can turn Qt's high-DPI scaling on, before the
// application object exists; the window tests set it themselves.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace {

constexpr int patience_ms = 60000;
const QSize form_size(385, 264);

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// What the desktop's settings put on the root window, which Qt reads as it starts.
void set_desktop_dpi(Display *display, int dpi)
{
    const QByteArray resources = "Xft.dpi:\t" + QByteArray::number(dpi) + "\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(resources.constData()), resources.size());
    XSync(display, False);
}

// The size of the mapped top-level window whose title starts with `title`.
QSize window_size(Display *display, const QString &title)
{
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    QSize size;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return size;
    for (unsigned i = 0; i < count && size.isEmpty(); ++i) {
        char *name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) && name &&
            QString::fromUtf8(name).startsWith(title) && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            size = QSize(attributes.width, attributes.height);
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return size;
}

} // namespace

class UpdaterScalingTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_grows_with_the_desktop_dpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QSize>("size");
        QTest::newRow("100 %") << 96 << form_size;
        QTest::newRow("200 %") << 192 << form_size * 2;
    }

    void the_window_grows_with_the_desktop_dpi()
    {
        QFETCH(int, dpi);
        QFETCH(QSize, size);
        const DisplayHandle display(XOpenDisplay(nullptr));
        QVERIFY2(display, "runs on a display (xvfb-run)");
        set_desktop_dpi(display.get(), dpi);

        QTemporaryDir logs;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Nothing on the bus; the log in the test's own folder.
        environment.insert(QStringLiteral("VELANDRIX_SIMULATOR"), QString());
        environment.insert(QStringLiteral("VELANDRIX_LOG_DIR"), logs.path());
        // Only the desktop's DPI decides.
        for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
            environment.remove(QString::fromLatin1(name));
        QProcess updater;
        updater.setProcessEnvironment(environment);
        updater.start(QStringLiteral(VELANDRIX_UPDATER), QStringList());

        QSize shown;
        // Once Qt has given the window its size: the same on two looks.
        const bool settled = QTest::qWaitFor([&] {
            const QSize now = window_size(display.get(), QStringLiteral("Velandrix updater"));
            const bool same = !now.isEmpty() && now == shown;
            shown = now;
            QTest::qWait(300);
            return same;
        }, patience_ms);
        updater.kill();
        updater.waitForFinished();
        QVERIFY2(settled, qPrintable(QString::fromUtf8(updater.readAllStandardError())));
        qInfo("%d DPI: %d x %d", dpi, shown.width(), shown.height());
        QVERIFY2(qAbs(shown.width() - size.width()) <= 2 && qAbs(shown.height() - size.height()) <= 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    }
};

QTEST_GUILESS_MAIN(UpdaterScalingTest)
#include "test_updater_scaling.moc"
