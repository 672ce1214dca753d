// kestrix-lock-screen-shot FILE.png: the whole X screen as a PNG, for a
// person to look at.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2 || QGuiApplication::primaryScreen() == nullptr) {
        return 2;
    }
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
