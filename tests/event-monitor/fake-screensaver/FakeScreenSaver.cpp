// A stand-in for the desktop's screen-saver service on a private session
// bus: "org.freedesktop.ScreenSaver" with the method GetActive, whose answer
// a test scripts in a file: "true" or "false" for the answer, anything else
// (or no file) for an error reply. Each GetActive adds a line to
// ANSWER-FILE.calls.
//
// Usage: kestrix-fake-screensaver BUS-ADDRESS ANSWER-FILE
// ANSWER-FILE.calls appears, empty, once the service is on the bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <fstream>
#include <iostream>
#include <string>

namespace {

class ScreenSaverService : public QDBusVirtualObject {
public:
    explicit ScreenSaverService(std::string answerFile) : answerFile_(std::move(answerFile)) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\"><method name=\"GetActive\">"
                              "<arg type=\"b\" direction=\"out\"/></method></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver") ||
            message.member() != QLatin1String("GetActive")) {
            return false;
        }
        std::ofstream(answerFile_ + ".calls", std::ios::app) << "GetActive\n";
        std::string answer;
        std::ifstream(answerFile_) >> answer;
        QDBusConnection bus(connection);
        if (answer == "true" || answer == "false") {
            bus.send(message.createReply(answer == "true"));
        } else {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                              QStringLiteral("scripted failure")));
        }
        return true;
    }

private:
    std::string answerFile_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kestrix-fake-screensaver BUS-ADDRESS ANSWER-FILE\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "session");
    if (!bus.isConnected()) {
        std::cerr << "cannot connect to " << argv[1] << "\n";
        return 1;
    }
    ScreenSaverService service(argv[2]);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service) ||
        !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::cerr << "cannot serve org.freedesktop.ScreenSaver\n";
        return 1;
    }
    std::ofstream(std::string(argv[2]) + ".calls", std::ios::app).flush();
    return QCoreApplication::exec();
}
