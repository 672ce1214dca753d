/*
 * Shows up to two text rows on a rounded panel. The constructor lays out both rows but hides them;
 * setToken and setUser each fill one and show it, in whichever order they are called. paintEvent
 * reads the rows' visibility and geometry to decide whether and where a line goes between them, so
 * the layout's spacing and the painting depend on each other.
 */
#include "primitives/login/LoginTokenInfo.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/TokenDesc.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

namespace {
constexpr int kPanelColor = 6;
constexpr int kSeparatorColor = 9;
constexpr int kSideMargin = 12;
} // namespace

LoginTokenInfo::Item::Item(QWidget* parent)
    : QWidget(parent), left_(LabelBuilder().color(VdColor(0)).pixelSize(GuiParams::scaled(16)).build()),
      right_(LabelBuilder().color(VdColor(1)).pixelSize(GuiParams::scaled(16)).build())
{
    setFixedHeight(GuiParams::scaled(44));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left_, 0, Qt::AlignLeft);
    layout->addStretch();
    layout->addWidget(right_, 0, Qt::AlignRight);
}

void LoginTokenInfo::Item::setTexts(const QString& left, const QString& right)
{
    left_->setText(left);
    right_->setText(right);
}

LoginTokenInfo::LoginTokenInfo(QWidget* parent) : QWidget(parent), tokenRow_(new Item), userRow_(new Item)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    // This gap is where paintEvent draws the separator. scaled() turns a rounded 0 into 1, so the
    // line keeps a pixel at small scale factors.
    layout->setSpacing(GuiParams::scaled(1));
    layout->setContentsMargins(GuiParams::scaled(QMargins(kSideMargin, 0, kSideMargin, 0)));
    layout->addWidget(tokenRow_);
    layout->addWidget(userRow_);
    tokenRow_->hide();
    userRow_->hide();
}

void LoginTokenInfo::setToken(const QString& modelName, const TokenDesc& token)
{
    tokenRow_->setTexts(modelName, token.id);
    tokenRow_->show();
}

void LoginTokenInfo::setUser(const QString& user)
{
    user_ = user;
    userRow_->setTexts(user, Kestrix::trToQString("User is logged in"));
    userRow_->show();
}

void LoginTokenInfo::paintEvent(QPaintEvent*)
{
    // fillRoundedRect opens and closes its own painter, so it has to finish before another is
    // opened on the same widget below.
    Utils::fillRoundedRect(*this, VdColor(kPanelColor).resolve(), GuiParams::scaled(8));
    if (tokenRow_->isVisible() && userRow_->isVisible()) {
        const int top = tokenRow_->geometry().bottom() + 1;
        const int bottom = userRow_->geometry().top();
        const int side = GuiParams::scaled(kSideMargin);
        QPainter painter(this);
        painter.fillRect(QRect(side, top, width() - 2 * side, bottom - top), VdColor(kSeparatorColor).resolve());
    }
}

} // namespace Primitives
