// A stand-in for NetworkManager on a private system bus, scripted per
// polling cycle: each GetDevices reads the host from "host.json" in the
// record directory, and every later call is answered from that host until
// the next GetDevices.
//
// host.json:
//   {"getDevices": "answer" | "error" | "wrongType",   (default "answer")
//    "delayMs": N,                                        (GetDevices reply held back)
//    "devices": [{"interface": "wlan0", "type": 2, "state": 100,
//                 "connections": ["Home", {"id": "Office", "settings": "error" | "wrongType"}],
//                 "active": "Home"}]}
// A device's object path is made from its interface name, a connection's
// settings and active-connection paths from its id, so paths stay the
// same from one host to the next. Devices have the properties DeviceType,
// Interface, State, AvailableConnections and ActiveConnection ("/" without
// an active connection); Wi-Fi devices also the method RequestScan of
// "org.freedesktop.NetworkManager.Device.Wireless".
//
// Each GetDevices is recorded as a line "GetDevices" of the file "calls" in
// the record directory when it arrives and "GetDevices answered" before its
// reply goes out; each RequestScan as "RequestScan " and the interface.
//
// Usage: kestrix-fake-networkmanager BUS-ADDRESS RECORD-DIRECTORY
// The file "ready" appears once the service is on the bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <fstream>
#include <iostream>
#include <string>

namespace {

// The same text serves twice: here as the bus name that main claims, and in kManagerInterface as
// the interface name that incoming calls are matched against.
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kRoot = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

using Settings = QMap<QString, QVariantMap>;

// Object-path label of any text: "x" and its UTF-8 bytes in hex.
QString label(const QString& text)
{
    // An element of a D-Bus object path must not be empty and may hold only ASCII letters, digits
    // and underscores, which interface names and connection ids need not respect. Hex keeps
    // different texts on different paths, and the "x" keeps the element non-empty for an empty
    // text. "wlan0" becomes "x776c616e30".
    return QStringLiteral("x") + QString::fromLatin1(text.toUtf8().toHex());
}

// Paths are never decoded back into names: the lookups in Host build the path of each candidate
// and compare. Changing the scheme here therefore changes both what is announced and what is
// found.
QString devicePath(const QString& interfaceName)
{
    return QString::fromLatin1(kRoot) + QStringLiteral("/Devices/") + label(interfaceName);
}
QString settingsPath(const QString& id)
{
    return QString::fromLatin1(kRoot) + QStringLiteral("/Settings/") + label(id);
}
QString activePath(const QString& id)
{
    return QString::fromLatin1(kRoot) + QStringLiteral("/ActiveConnection/") + label(id);
}

struct Connection {
    QString id;
    // Any other text is treated like the empty one, so GetSettings then answers normally.
    QString settings; // "", "error" or "wrongType"
};

struct Device {
    QString interfaceName;
    uint type = 0;
    uint state = 0;
    QList<Connection> connections;
    // Id of the active connection, empty for none. It is not checked against the connections
    // above, so a host may name an active connection that the device does not list as available.
    QString active;
};

// One scripted state of the machine. The defaults describe what is served when host.json cannot be
// read: GetDevices answers at once with an empty list.
struct Host {
    QString getDevices = QStringLiteral("answer");
    int delayMs = 0;
    QList<Device> devices;

    // The result points into the devices list, so it holds only until host_ is next replaced by
    // answerGetDevices. If two devices share an interface name, the first one is found.
    const Device* device(const QString& path) const
    {
        for (const Device& device : devices) {
            if (devicePath(device.interfaceName) == path) {
                return &device;
            }
        }
        return nullptr;
    }
    // Paths depend on the id alone, so one id listed under two devices is one settings object and
    // the first entry decides its behaviour. With a plain "Home" on the first device and "Home"
    // marked "error" on the second, GetSettings answers normally for both.
    const Connection* connection(const QString& path) const
    {
        for (const Device& device : devices) {
            for (const Connection& connection : device.connections) {
                if (settingsPath(connection.id) == path) {
                    return &connection;
                }
            }
        }
        return nullptr;
    }
    const QString* active(const QString& path) const
    {
        for (const Device& device : devices) {
            // Without the check for empty, a device that has no active connection would match the
            // path ending in "/x", the label of an empty text.
            if (!device.active.isEmpty() && activePath(device.active) == path) {
                return &device.active;
            }
        }
        return nullptr;
    }
};

// Never reports a failure: a file that does not open, or text that is not a JSON object, gives the
// default Host. A key that is missing or has the wrong JSON type falls back to its own default in
// the same way.
Host readHost(const QString& file)
{
    QFile in(file);
    Host host;
    if (!in.open(QIODevice::ReadOnly)) {
        return host;
    }
    const QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    host.getDevices = root.value("getDevices").toString(host.getDevices);
    host.delayMs = root.value("delayMs").toInt(0);
    for (const QJsonValue& entry : root.value("devices").toArray()) {
        const QJsonObject object = entry.toObject();
        Device device;
        device.interfaceName = object.value("interface").toString();
        device.type = static_cast<uint>(object.value("type").toInt());
        device.state = static_cast<uint>(object.value("state").toInt());
        device.active = object.value("active").toString();
        for (const QJsonValue& connection : object.value("connections").toArray()) {
            // A plain string is short for a connection with ordinary settings. "Home" gives the id
            // "Home" and empty settings, while {"id": "Office", "settings": "error"} gives both
            // fields.
            if (connection.isString()) {
                device.connections.append({connection.toString(), {}});
            } else {
                device.connections.append(
                    {connection.toObject().value("id").toString(), connection.toObject().value("settings").toString()});
            }
        }
        host.devices.append(device);
    }
    return host;
}

// Serves the whole object tree through one virtual object: QtDBus passes each call below the root
// to handleMessage, which picks the answer by interface and member and then looks up the path in
// host_. Only answerGetDevices replaces host_, so the property, scan and settings calls that
// follow see one consistent state. Replies are sent explicitly on the bus, not returned.
class NetworkManager : public QDBusVirtualObject {
public:
    // Reading the host here already lets calls that come before the first GetDevices be answered
    // from host.json.
    explicit NetworkManager(std::string recordDir) : recordDir_(std::move(recordDir)), host_(readHost(hostFile())) {}

    // Returns only the interface elements, as QDBusVirtualObject expects. The answer follows the
    // current host: once a device is gone from it, its path gives an empty text.
    QString introspect(const QString& path) const override
    {
        if (path == QLatin1String(kRoot)) {
            return QStringLiteral("<interface name=\"org.freedesktop.NetworkManager\"><method name=\"GetDevices\">"
                                  "<arg name=\"devices\" type=\"ao\" direction=\"out\"/></method></interface>");
        }
        if (const Device* device = host_.device(path)) {
            QString xml =
                QStringLiteral("<interface name=\"org.freedesktop.NetworkManager.Device\">"
                               "<property name=\"DeviceType\" type=\"u\" access=\"read\"/>"
                               "<property name=\"Interface\" type=\"s\" access=\"read\"/>"
                               "<property name=\"State\" type=\"u\" access=\"read\"/>"
                               "<property name=\"AvailableConnections\" type=\"ao\" access=\"read\"/>"
                               "<property name=\"ActiveConnection\" type=\"o\" access=\"read\"/></interface>");
            // Type 2 is the Wi-Fi device type, the one kind for which RequestScan is described.
            if (device->type == 2) {
                xml += QStringLiteral("<interface name=\"org.freedesktop.NetworkManager.Device.Wireless\">"
                                      "<method name=\"RequestScan\"><arg name=\"options\" type=\"a{sv}\" "
                                      "direction=\"in\"/></method></interface>");
            }
            return xml;
        }
        if (host_.connection(path) != nullptr) {
            return QStringLiteral("<interface name=\"org.freedesktop.NetworkManager.Settings.Connection\">"
                                  "<method name=\"GetSettings\"><arg name=\"settings\" type=\"a{sa{sv}}\" "
                                  "direction=\"out\"/></method></interface>");
        }
        if (host_.active(path) != nullptr) {
            return QStringLiteral("<interface name=\"org.freedesktop.NetworkManager.Connection.Active\">"
                                  "<property name=\"Id\" type=\"s\" access=\"read\"/></interface>");
        }
        return {};
    }

    // Returning true tells QtDBus that the message is taken care of, so each such branch must send
    // a reply itself, now or later. False leaves the message to QtDBus. Of the property calls only
    // Get is handled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The helpers take a non-const reference, which the parameter cannot give. A copied
        // QDBusConnection still refers to the same connection.
        QDBusConnection bus(connection);
        const QString path = message.path();
        const QString member = message.member();
        if (path == QLatin1String(kRoot) && message.interface() == QLatin1String(kManagerInterface) &&
            member == QLatin1String("GetDevices")) {
            answerGetDevices(message, bus);
            return true;
        }
        if (message.interface() == QLatin1String(kProperties) && member == QLatin1String("Get")) {
            answerProperty(message, bus);
            return true;
        }
        if (message.interface() == QLatin1String(kWirelessInterface) && member == QLatin1String("RequestScan")) {
            // A path that belongs to no device in the current host leaves no line in "calls", yet
            // the caller still gets the empty reply.
            if (const Device* device = host_.device(path)) {
                record("RequestScan " + device->interfaceName.toStdString());
            }
            bus.send(message.createReply());
            return true;
        }
        if (message.interface() == QLatin1String(kSettingsInterface) && member == QLatin1String("GetSettings")) {
            answerSettings(message, bus);
            return true;
        }
        return false;
    }

private:
    QString hostFile() const { return QString::fromStdString(recordDir_ + "/host.json"); }

    // The stream is a temporary that is closed at the end of the statement, so the line is written
    // out before the method returns and another process can read it while this one keeps running.
    void record(const std::string& line) const { std::ofstream(recordDir_ + "/calls", std::ios::app) << line << "\n"; }

    void answerGetDevices(const QDBusMessage& message, QDBusConnection& bus)
    {
        record("GetDevices");
        // The new host takes effect here and not when the reply goes out. With delayMs 500, a
        // property read that arrives during the wait is already answered from the new host.
        host_ = readHost(hostFile());
        QDBusMessage reply;
        if (host_.getDevices == QLatin1String("error")) {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.NetworkManager.Failed"),
                                             QStringLiteral("GetDevices refused"));
        } else if (host_.getDevices == QLatin1String("wrongType")) {
            reply = message.createReply(QStringLiteral("not a list of devices"));
        } else {
            QList<QDBusObjectPath> paths;
            for (const Device& device : host_.devices) {
                paths.append(QDBusObjectPath(devicePath(device.interfaceName)));
            }
            reply = message.createReply(QVariant::fromValue(paths));
        }
        // The lambda runs from the event loop, even for a delay of 0, when message and the bus
        // reference are no longer available; it therefore holds copies of the reply and the
        // connection. A further GetDevices during the wait changes host_ but not this reply.
        // Recording before sending means that a caller holding the reply can count on the line
        // being there.
        QTimer::singleShot(host_.delayMs, [this, reply, bus]() mutable {
            record("GetDevices answered");
            bus.send(reply);
        });
    }

    void answerProperty(const QDBusMessage& message, QDBusConnection& bus) const
    {
        // The arguments of Get are the interface and the property name. value() gives an invalid
        // QVariant for a missing argument, so a short call ends in the error reply below.
        const QString interfaceName = message.arguments().value(0).toString();
        const QString name = message.arguments().value(1).toString();
        QVariant value;
        if (const Device* device = host_.device(message.path());
            device != nullptr && interfaceName == QLatin1String(kDeviceInterface)) {
            value = deviceProperty(*device, name);
        } else if (const QString* active = host_.active(message.path());
                   active != nullptr && interfaceName == QLatin1String(kActiveInterface) &&
                   name == QLatin1String("Id")) {
            value = *active;
        }
        // An unknown path, an interface that does not fit the object and an unknown property all
        // end here with the same error. An empty string is still a valid QVariant, so a device
        // with an empty interface name is answered and not refused.
        if (!value.isValid()) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name));
            return;
        }
        // Properties.Get is declared to return a variant, so the value is wrapped in QDBusVariant;
        // unwrapped, it would go out with its bare type and a different signature.
        bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    }

    // The C++ type of each value fixes its D-Bus type, which has to agree with the XML in
    // introspect: uint goes out as "u", QString as "s", a list of QDBusObjectPath as "ao". An
    // invalid result means that the property is unknown.
    static QVariant deviceProperty(const Device& device, const QString& name)
    {
        if (name == QLatin1String("DeviceType")) {
            return device.type;
        }
        if (name == QLatin1String("Interface")) {
            return device.interfaceName;
        }
        if (name == QLatin1String("State")) {
            return device.state;
        }
        if (name == QLatin1String("AvailableConnections")) {
            QList<QDBusObjectPath> paths;
            for (const Connection& connection : device.connections) {
                paths.append(QDBusObjectPath(settingsPath(connection.id)));
            }
            return QVariant::fromValue(paths);
        }
        if (name == QLatin1String("ActiveConnection")) {
            return QVariant::fromValue(
                QDBusObjectPath(device.active.isEmpty() ? QStringLiteral("/") : activePath(device.active)));
        }
        return {};
    }

    void answerSettings(const QDBusMessage& message, QDBusConnection& bus) const
    {
        const Connection* connection = host_.connection(message.path());
        // A connection that the latest host no longer lists is refused exactly like one scripted
        // with "error", so a caller cannot tell the two apart.
        if (connection == nullptr || connection->settings == QLatin1String("error")) {
            bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.NetworkManager.Settings.PermissionDenied"),
                                         QStringLiteral("GetSettings refused")));
            return;
        }
        if (connection->settings == QLatin1String("wrongType")) {
            bus.send(message.createReply(QStringLiteral("not settings")));
            return;
        }
        // The smallest useful answer: a single group "connection" holding only the id. Its nested
        // map type can be sent only because main registers Settings with QtDBus.
        const Settings settings{{QStringLiteral("connection"), QVariantMap{{QStringLiteral("id"), connection->id}}}};
        bus.send(message.createReply(QVariant::fromValue(settings)));
    }

    // Must stay declared before host_: members are initialised in this order, and the initialiser
    // of host_ already uses recordDir_ through hostFile().
    std::string recordDir_;
    Host host_;
};

} // namespace

// Exits with 2 for wrong arguments and 1 when the bus cannot be reached or served; otherwise it
// runs until the event loop ends.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kestrix-fake-networkmanager BUS-ADDRESS RECORD-DIRECTORY\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<Settings>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "networkmanager");
    if (!bus.isConnected()) {
        std::cerr << "cannot connect to " << argv[1] << "\n";
        return 1;
    }
    const std::string recordDir(argv[2]);
    NetworkManager networkManager(recordDir);
    // SubPath lets the one object answer for every path below the root, so devices can come and go
    // without being registered. The object is registered before the name is claimed, so whoever
    // sees the service on the bus also finds its objects.
    if (!bus.registerVirtualObject(kRoot, &networkManager, QDBusConnection::SubPath) ||
        !bus.registerService(kService)) {
        std::cerr << "cannot serve " << kService << "\n";
        return 1;
    }
    // Opening the stream is enough to create the empty file. It must come after both
    // registrations, because its existence is the sign that calls can be made.
    std::ofstream(recordDir + "/ready").flush();
    return QCoreApplication::exec();
}
