/*
 * Builds the status pages from one base: the base constructor stacks the logo and the indicator,
 * and each derived constructor adds what belongs below them. The layout is filled strictly from
 * top to bottom, so the order of the calls is the order on the page. The loading page adds a
 * one-shot timer, which its owner has to start and stop.
 */
#include "primitives/dialogs/StatusWidget.h"

#include <QVBoxLayout>

#include "primitives/backgrounds/VondrelLogo.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Paddings.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

StatusWidget::StatusWidget(int indicatorKind, const QString& message, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), indicator_(new LoaderWidget(indicatorKind, message))
{
    setFixedSize(GuiParams::scaled(410), GuiParams::scaled(480));
    layout_->setContentsMargins(GuiParams::scaled(Paddings::page(48)));
    layout_->setSpacing(0);
    layout_->addWidget(new VondrelLogo, 0, Qt::AlignHCenter);
    layout_->addSpacing(GuiParams::scaled(48));
    layout_->addStretch(0);
    layout_->addWidget(indicator_, 0, Qt::AlignHCenter);
}

// Works on the layout that the base constructor has filled, so derived classes can call it while
// they initialise their own members. A second call would move the focus proxy to the newer button.
NavigationButton* StatusWidget::appendButton(int kind)
{
    auto* button = new NavigationButton(kind);
    layout_->addSpacing(GuiParams::scaled(24));
    layout_->addWidget(button, 0, Qt::AlignHCenter);
    layout_->addStretch(0);
    setFocusProxy(button);
    return button;
}

void StatusWidget::appendKeyRequest()
{
    layout_->addStretch(0);
    layout_->addSpacing(GuiParams::scaled(48));
    layout_->addWidget(LabelBuilder()
                           .text(Kestrix::trToQString("Press any key to continue"))
                           .alignment(Qt::AlignCenter)
                           .color(VdColor(14))
                           .pixelSize(GuiParams::scaled(14))
                           .lineHeight(GuiParams::scaled(20))
                           .build());
}

LoadingStatusWidget::LoadingStatusWidget(const QString& message, QWidget* parent)
    : StatusWidget(LoaderWidget::Loading, message, parent)
{
    // Ends the page with a stretch, as appendButton does for the pages with a button.
    pageLayout().addStretch(0);
    // One start gives at most one timeout, after 60 seconds; the owner must start the timer again
    // for the next wait.
    timer_.setSingleShot(true);
    timer_.setInterval(kTimeoutMs);
    connect(&timer_, &QTimer::timeout, this, &LoadingStatusWidget::timeout, Qt::DirectConnection);
}

// QTimer::start on a running timer restarts the full interval, so a repeated call postpones the
// time-out.
void LoadingStatusWidget::startTimer() { timer_.start(); }

void LoadingStatusWidget::stopTimer() { timer_.stop(); }

SuccessStatusWidget::SuccessStatusWidget(const QString& message, QWidget* parent)
    : StatusWidget(LoaderWidget::Success, message, parent), button(appendButton(NavigationButton::Ok))
{
}

FailStatusWidget::FailStatusWidget(const QString& message, QWidget* parent)
    : StatusWidget(LoaderWidget::Failure, message, parent), button(appendButton(NavigationButton::TryAgain))
{
}

OkFailStatusWidget::OkFailStatusWidget(const QString& message, QWidget* parent)
    : StatusWidget(LoaderWidget::Failure, message, parent), button(appendButton(NavigationButton::Ok))
{
}

ClickableFailStatusWidget::ClickableFailStatusWidget(const QString& message, QWidget* parent)
    : StatusWidget(LoaderWidget::Failure, message, parent)
{
    appendKeyRequest();
}

ClickableSuccessStatusWidget::ClickableSuccessStatusWidget(const QString& message, QWidget* parent)
    : StatusWidget(LoaderWidget::Success, message, parent)
{
    appendKeyRequest();
}

} // namespace Primitives
