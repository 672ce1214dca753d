// A Qt plug-in of another interface, which a greeter host must refuse.
#pragma once

#include <QObject>

class StrangerPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.NotAGreeter")
};
