/*
 * Supplies what a theme inherits: the managers are kept as a borrowed pointer, the widget is shown
 * before the blocking event loop starts, and the background is a null pixmap.
 */
#include <QApplication>

#include "AbstractPluginThemeLoader.h"
#include "BaseThemeWidget.h"

AbstractPluginThemeLoader::AbstractPluginThemeLoader(QObject* parent) : QObject(parent) {}
AbstractPluginThemeLoader::~AbstractPluginThemeLoader() = default;

BaseThemeWidget::BaseThemeWidget(QWidget* parent) : QWidget(parent) {}
BaseThemeWidget::~BaseThemeWidget() = default;

void BaseThemeWidget::insertManagers(GreeterManagers* managers) { managers_ = managers; }

int BaseThemeWidget::exec()
{
    show();
    return QApplication::exec();
}

QPixmap BaseThemeWidget::backgroundPixmap() const { return {}; }
