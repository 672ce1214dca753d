// A stand-in for logind on a private system bus: the session methods that
// "loginctl lock-session" calls. Each Lock is recorded as one line (the
// monotonic clock in nanoseconds, so a test can take the delay from its own
// clock) and answered with the session's Lock signal, as logind does.
//
// Usage: kestrix-fake-logind BUS-ADDRESS SESSION-ID RECORD-FILE
// The record file appears, empty, once the service is on the bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <time.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// What loginctl asks for when it names no session.
constexpr const char* kAutoSessionPath = "/org/freedesktop/login1/session/auto";

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class Session : public QDBusVirtualObject {
public:
    Session(QString sessionPath, std::string recordFile)
        : sessionPath_(std::move(sessionPath)), recordFile_(std::move(recordFile))
    {
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.login1.Session\">"
                              "<method name=\"Lock\"/><signal name=\"Lock\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(kSessionInterface) || message.member() != QLatin1String("Lock")) {
            return false;
        }
        std::ofstream(recordFile_, std::ios::app) << monotonicNanoseconds() << "\n";
        QDBusConnection bus(connection);
        bus.send(message.createReply());
        bus.send(QDBusMessage::createSignal(sessionPath_, kSessionInterface, QStringLiteral("Lock")));
        return true;
    }

private:
    QString sessionPath_;
    std::string recordFile_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: kestrix-fake-logind BUS-ADDRESS SESSION-ID RECORD-FILE\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "system");
    if (!bus.isConnected()) {
        std::cerr << "cannot connect to " << argv[1] << "\n";
        return 1;
    }
    const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/") + QString::fromLocal8Bit(argv[2]);
    Session session(sessionPath, argv[3]);
    if (!bus.registerVirtualObject(kAutoSessionPath, &session) ||
        !bus.registerVirtualObject(sessionPath, &session) || !bus.registerService(kService)) {
        std::cerr << "cannot serve " << kService << "\n";
        return 1;
    }
    std::ofstream(argv[3], std::ios::app).flush();
    return QCoreApplication::exec();
}
