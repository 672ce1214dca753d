/*
 * Shows the SVG logo chosen by GuiParams: loadLogo() tries the custom one and falls back to the
 * default, at construction and again on each themeUpdated signal.
 */
#include "primitives/backgrounds/VondrelLogo.h"

#include <QSvgRenderer>

#include "core/Logger.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {
// One line per process, however often the themes switch.
bool logoErrorPending = true;
} // namespace

VondrelLogo::VondrelLogo(QWidget* parent) : QSvgWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&GuiParams::instance(), &GuiParams::themeUpdated, this, [this] {
        loadLogo();
        update();
    });
    loadLogo();
}

void VondrelLogo::loadLogo()
{
    const QString& custom = GuiParams::instance().customLogo();
    if (!custom.isEmpty()) {
        load(custom);
        if (!renderer()->isValid() && logoErrorPending) {
            logoErrorPending = false;
            Kestrix::logger().logError("Couldn't read the custom logo image");
        }
    }
    // The renderer is asked again after load(): a custom logo that was set but couldn't be read
    // still gives way to the default, also on later theme changes, when nothing more is logged.
    if (custom.isEmpty() || !renderer()->isValid()) {
        load(GuiParams::instance().defaultLogo());
    }
}

QSize VondrelLogo::sizeHint() const { return {148, 24}; }

QSize VondrelLogo::minimumSizeHint() const { return {148, 24}; }

} // namespace Primitives
