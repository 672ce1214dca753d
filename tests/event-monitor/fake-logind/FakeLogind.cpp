// A stand-in for logind on a private system bus, and for the display
// manager's session object beside it.
//
// logind: the manager's GetSession answers the session's object path,
// escaped as logind escapes it ("7" is ".../session/_37"); the session (also
// reached as ".../session/auto", as loginctl asks for the caller's) has the
// properties LockedHint, IdleHint and State, and the methods Lock and
// Unlock, which emit the session's signals of the same names, SetLockedHint
// and SetIdleHint. A test sets State with the method SetState of the
// interface "org.kestrix.test.FakeLogind" on the session.
//
// Display manager: "org.freedesktop.DisplayManager" at
// /org/freedesktop/DisplayManager/Session0 with the method Lock, refused
// with an error while the file "dm-refuse" is in the record directory.
//
// The desktop's locker is played too: logind's Lock sets the LockedHint and
// Unlock clears it, unless the file "no-locker" is in the record directory.
// While the file "lock-failures" holds a number above 0, Lock is answered
// with an error and the number is counted down. While the file "lock-stall"
// is there, Lock is recorded in "stalled-locks" and never answered, as by a
// logind that hangs.
//
// Each Lock of logind's session and of the display manager is recorded as
// one line of "locks" or "dm-locks" in the record directory: the monotonic
// clock in nanoseconds, so that a test takes delays from its own clock.
// Each SetLockedHint is a line of "hints": the value and the object path
// it was called on.
//
// Usage: kestrix-fake-logind BUS-ADDRESS SESSION-ID RECORD-DIRECTORY
// The file "locks" appears, empty, once both services are on the bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>

#include <time.h>

#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kTestInterface = "org.kestrix.test.FakeLogind";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kAutoSessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* kDisplayManager = "org.freedesktop.DisplayManager";
constexpr const char* kDisplayManagerPath = "/org/freedesktop/DisplayManager/Session0";
constexpr const char* kDisplayManagerSession = "org.freedesktop.DisplayManager.Session";

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void record(const std::string& file)
{
    std::ofstream(file, std::ios::app) << monotonicNanoseconds() << "\n";
}

// The object-path label of an id: every byte but ASCII letters and digits,
// and a leading digit, as "_" and two lower-case hex digits.
QString escapedLabel(const QByteArray& id)
{
    static const char* hex = "0123456789abcdef";
    QString label;
    for (int index = 0; index < id.size(); ++index) {
        const auto byte = static_cast<unsigned char>(id[index]);
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        const bool digit = byte >= '0' && byte <= '9';
        if (letter || (digit && index > 0)) {
            label += QChar(byte);
        } else {
            label += QChar('_');
            label += QChar(hex[byte >> 4]);
            label += QChar(hex[byte & 0xf]);
        }
    }
    return label.isEmpty() ? QStringLiteral("_") : label;
}

class Session : public QDBusVirtualObject {
public:
    Session(QString id, QString path, std::string recordDir)
        : id_(std::move(id)), path_(std::move(path)), recordDir_(std::move(recordDir))
    {
    }

    const QString& path() const { return path_; }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.login1.Session\">"
                              "<method name=\"Lock\"/><method name=\"Unlock\"/>"
                              "<method name=\"SetLockedHint\"><arg type=\"b\" direction=\"in\"/></method>"
                              "<method name=\"SetIdleHint\"><arg type=\"b\" direction=\"in\"/></method>"
                              "<signal name=\"Lock\"/><signal name=\"Unlock\"/>"
                              "<property name=\"LockedHint\" type=\"b\" access=\"read\"/>"
                              "<property name=\"IdleHint\" type=\"b\" access=\"read\"/>"
                              "<property name=\"State\" type=\"s\" access=\"read\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus(connection);
        const QString member = message.member();
        if (message.interface() == QLatin1String(kProperties)) {
            return answerProperties(message, bus);
        }
        if (message.interface() == QLatin1String(kTestInterface) && member == QLatin1String("SetState")) {
            state_ = message.arguments().value(0).toString();
            bus.send(message.createReply());
            return true;
        }
        if (message.interface() != QLatin1String(kSessionInterface)) {
            return false;
        }
        if (member == QLatin1String("Lock") || member == QLatin1String("Unlock")) {
            const bool lock = member == QLatin1String("Lock");
            if (lock && QFileInfo::exists(QString::fromStdString(recordDir_ + "/lock-stall"))) {
                record(recordDir_ + "/stalled-locks");
                return true;
            }
            if (lock && takeFailure()) {
                record(recordDir_ + "/refused-locks");
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                  QStringLiteral("Lock failed")));
                return true;
            }
            if (lock) {
                record(recordDir_ + "/locks");
            }
            if (!QFileInfo::exists(QString::fromStdString(recordDir_ + "/no-locker"))) {
                lockedHint_ = lock;
            }
            bus.send(message.createReply());
            // logind emits on the session's own path, whichever path was asked.
            bus.send(QDBusMessage::createSignal(path_, kSessionInterface, member));
            return true;
        }
        if (member == QLatin1String("SetLockedHint") || member == QLatin1String("SetIdleHint")) {
            const bool value = message.arguments().value(0).toBool();
            (member == QLatin1String("SetLockedHint") ? lockedHint_ : idleHint_) = value;
            if (member == QLatin1String("SetLockedHint")) {
                std::ofstream(recordDir_ + "/hints", std::ios::app)
                    << (value ? "true " : "false ") << message.path().toStdString() << "\n";
            }
            bus.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    bool takeFailure() const
    {
        const std::string file = recordDir_ + "/lock-failures";
        int left = 0;
        std::ifstream(file) >> left;
        if (left <= 0) {
            return false;
        }
        std::ofstream(file) << left - 1;
        return true;
    }

    QVariantMap properties() const
    {
        return {{QStringLiteral("Id"), id_},
                {QStringLiteral("LockedHint"), lockedHint_},
                {QStringLiteral("IdleHint"), idleHint_},
                {QStringLiteral("State"), state_}};
    }

    bool answerProperties(const QDBusMessage& message, QDBusConnection& bus) const
    {
        const QVariantMap all = properties();
        if (message.member() == QLatin1String("GetAll")) {
            bus.send(message.createReply(QVariant::fromValue(all)));
            return true;
        }
        const QString name = message.arguments().value(1).toString();
        if (message.member() != QLatin1String("Get") || !all.contains(name)) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name));
            return true;
        }
        bus.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        return true;
    }

    QString id_;
    QString path_;
    std::string recordDir_;
    bool lockedHint_ = false;
    bool idleHint_ = false;
    QString state_ = QStringLiteral("active");
};

class Manager : public QDBusVirtualObject {
public:
    Manager(QString id, const Session& session) : id_(std::move(id)), session_(session) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.login1.Manager\"><method name=\"GetSession\">"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(kManagerInterface) ||
            message.member() != QLatin1String("GetSession")) {
            return false;
        }
        QDBusConnection bus(connection);
        if (message.arguments().value(0).toString() != id_) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                              QStringLiteral("No session by that id")));
            return true;
        }
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(session_.path()))));
        return true;
    }

private:
    QString id_;
    const Session& session_;
};

class DisplayManagerSession : public QDBusVirtualObject {
public:
    explicit DisplayManagerSession(std::string recordDir) : recordDir_(std::move(recordDir)) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.DisplayManager.Session\">"
                              "<method name=\"Lock\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(kDisplayManagerSession) || message.member() != QLatin1String("Lock")) {
            return false;
        }
        QDBusConnection bus(connection);
        if (QFileInfo::exists(QString::fromStdString(recordDir_ + "/dm-refuse"))) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                              QStringLiteral("Lock refused")));
            return true;
        }
        record(recordDir_ + "/dm-locks");
        bus.send(message.createReply());
        return true;
    }

private:
    std::string recordDir_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: kestrix-fake-logind BUS-ADDRESS SESSION-ID RECORD-DIRECTORY\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString address = QString::fromLocal8Bit(argv[1]);
    // Two connections, so that each service has a name owner of its own.
    QDBusConnection logindBus = QDBusConnection::connectToBus(address, "logind");
    QDBusConnection displayManagerBus = QDBusConnection::connectToBus(address, "display-manager");
    if (!logindBus.isConnected() || !displayManagerBus.isConnected()) {
        std::cerr << "cannot connect to " << argv[1] << "\n";
        return 1;
    }
    const QByteArray id(argv[2]);
    const std::string recordDir(argv[3]);
    Session session(QString::fromLocal8Bit(id), QStringLiteral("/org/freedesktop/login1/session/") + escapedLabel(id),
                    recordDir);
    Manager manager(QString::fromLocal8Bit(id), session);
    DisplayManagerSession displayManager(recordDir);
    if (!logindBus.registerVirtualObject(kManagerPath, &manager) ||
        !logindBus.registerVirtualObject(kAutoSessionPath, &session) ||
        !logindBus.registerVirtualObject(session.path(), &session) || !logindBus.registerService(kLogind) ||
        !displayManagerBus.registerVirtualObject(kDisplayManagerPath, &displayManager) ||
        !displayManagerBus.registerService(kDisplayManager)) {
        std::cerr << "cannot serve " << kLogind << " and " << kDisplayManager << "\n";
        return 1;
    }
    std::ofstream(recordDir + "/locks", std::ios::app).flush();
    return QCoreApplication::exec();
}
