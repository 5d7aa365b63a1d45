#include "app/screen_reader.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// Two ways in, and a screen reader hears only what it listens for: the
// announcement event (newer screen readers), else a change of the focused
// object's description (Orca before version 45 speaks it as it comes). The
// registry says which events its clients listen for; only one of the two
// goes out, so that nothing is said twice.

namespace {

const QString REGISTRY_SERVICE = QStringLiteral("org.a11y.atspi.Registry");
const QString REGISTRY_PATH = QStringLiteral("/org/a11y/atspi/registry");
const QString REGISTRY_INTERFACE = QStringLiteral("org.a11y.atspi.Registry");
const QString OBJECT_EVENTS = QStringLiteral("org.a11y.atspi.Event.Object");
const QString OBJECT_PATH_PREFIX = QStringLiteral("/org/a11y/atspi/accessible/");
const QString APPLICATION_PATH = QStringLiteral("/org/a11y/atspi/accessible/root");
// Qt's bridge talks on the accessibility bus through a connection of this
// name. The events must leave from it: screen readers know our objects by
// that connection's bus name.
const QString QT_BRIDGE_CONNECTION = QStringLiteral("a11y");

constexpr int POLITE = 1;
constexpr int ASSERTIVE = 2;
constexpr int REGISTRY_TIMEOUT_MS = 1000;
constexpr int GIVE_BACK_AFTER_MS = 3000;

// Whether an event the registry lists ("Object:PropertyChange:AccessibleDescription",
// "Object::", ...) covers the object event `name` with `detail`.
bool covers(const QString &registered, const QString &name, const QString &detail)
{
    QStringList parts = registered.toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_')).split(QLatin1Char(':'));
    while (parts.size() < 3)
        parts << QString();
    return parts[0] == QLatin1String("object") && (parts[1].isEmpty() || parts[1] == name) &&
           (parts[2].isEmpty() || parts[2] == detail);
}

QString path_of(QWidget &widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible ? OBJECT_PATH_PREFIX + QString::number(QAccessible::uniqueId(accessible)) : QString();
}

QString description_of(QWidget &widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible ? accessible->text(QAccessible::Description) : QString();
}

// An object event as Qt's bridge sends its own: kind, two details, the data,
// and the application it comes from.
void send_event(QDBusConnection &bus, const QString &path, const QString &member, const QString &kind, int detail,
                const QString &text)
{
    QDBusArgument application;
    application.beginStructure();
    application << bus.baseService() << QDBusObjectPath(APPLICATION_PATH);
    application.endStructure();
    QDBusMessage event = QDBusMessage::createSignal(path, OBJECT_EVENTS, member);
    event << kind << detail << 0 << QVariant::fromValue(QDBusVariant(text)) << QVariant::fromValue(application);
    bus.send(event);
}

} // namespace

struct ScreenReader::Platform : QObject
{
    Q_OBJECT

public:
    Platform()
    {
        connect(qApp, &QApplication::focusChanged, this, &Platform::on_focus_changed);
    }

    void announce(QWidget &source, const QString &text, AnnouncementKind kind)
    {
        QDBusConnection bus(QT_BRIDGE_CONNECTION);
        if (!bus.isConnected())
            return;
        follow_registry(bus);
        if (listened_for(QStringLiteral("announcement"), QString())) {
            const QString path = path_of(source);
            if (!path.isEmpty())
                send_event(bus, path, QStringLiteral("Announcement"), QString(),
                           kind == AnnouncementKind::Line ? POLITE : ASSERTIVE, text);
        } else if (listened_for(QStringLiteral("propertychange"), QStringLiteral("accessibledescription"))) {
            QWidget *focus = QApplication::focusWidget();
            const QString path = focus ? path_of(*focus) : QString();
            if (path.isEmpty())
                return;
            send_event(bus, path, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), 0, text);
            if (!lent_descriptions.contains(focus))
                lent_descriptions << focus;
        }
    }

public slots:
    void on_registered(const QString &, const QString &event) { listened << event; }
    void on_deregistered(const QString &, const QString &event) { listened.removeOne(event); }

private:
    void follow_registry(QDBusConnection &bus)
    {
        if (following_registry)
            return;
        following_registry = true;
        bus.connect(REGISTRY_SERVICE, REGISTRY_PATH, REGISTRY_INTERFACE, QStringLiteral("EventListenerRegistered"),
                    this, SLOT(on_registered(QString, QString)));
        bus.connect(REGISTRY_SERVICE, REGISTRY_PATH, REGISTRY_INTERFACE, QStringLiteral("EventListenerDeregistered"),
                    this, SLOT(on_deregistered(QString, QString)));
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(REGISTRY_SERVICE, REGISTRY_PATH, REGISTRY_INTERFACE,
                                           QStringLiteral("GetRegisteredEvents")),
            QDBus::Block, REGISTRY_TIMEOUT_MS);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QDBusArgument events = reply.arguments().first().value<QDBusArgument>();
        events.beginArray();
        while (!events.atEnd()) {
            QString client, event;
            events.beginStructure();
            events >> client >> event;
            events.endStructure();
            listened << event;
        }
        events.endArray();
    }

    bool listened_for(const QString &name, const QString &detail) const
    {
        for (const QString &event : listened) {
            if (covers(event, name, detail))
                return true;
        }
        return false;
    }

    // The description lent to a line goes back once the focus has left the
    // widget, and a while later: a screen reader that has not yet heard of
    // the focus change would speak it.
    void on_focus_changed(QWidget *old, QWidget *)
    {
        if (!old || !lent_descriptions.contains(old))
            return;
        QTimer::singleShot(GIVE_BACK_AFTER_MS, this, [this, widget = QPointer<QWidget>(old)] {
            lent_descriptions.removeAll(nullptr);
            if (!widget || widget->hasFocus() || !lent_descriptions.removeOne(widget))
                return;
            QDBusConnection bus(QT_BRIDGE_CONNECTION);
            const QString path = path_of(*widget);
            if (bus.isConnected() && !path.isEmpty())
                send_event(bus, path, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), 0,
                           description_of(*widget));
        });
    }

    QStringList listened;   // the events the registry's clients listen for, once per client
    bool following_registry = false;
    QList<QPointer<QWidget>> lent_descriptions;   // the widgets whose description told a line
};

ScreenReader::ScreenReader() : platform(std::make_unique<Platform>()) {}

ScreenReader::~ScreenReader() = default;

void ScreenReader::announce(QWidget &source, const QString &text, AnnouncementKind kind)
{
    platform->announce(source, text, kind);
}

#include "screen_reader_atspi.moc"
