/*
 * Keeps a column of mutually exclusive login entries and reports the chosen one through signals. A
 * refill throws the old entries away, builds new ones in a fresh content widget, and checks one by
 * a simulated click, so a programmatic choice takes the same path as the user's. The remembered
 * token carries the choice from one refill to the next: checking a token entry sets it, and either
 * password signal clears it. Listeners therefore have to expect signals during update() as well.
 */
#include "primitives/login/LoginVariants.h"

#include <QPainter>
#include <QVBoxLayout>

#include "primitives/containers/ScrollArea.h"
#include "primitives/login/LoginVariantButtons.h"
#include "primitives/login/LoginVariantNotices.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/TokenModel.h"

namespace Primitives {

namespace {
constexpr int kEntryStretch = 36;
}

LoginVariants::LoginVariants(bool otpVariant) : otpVariant_(otpVariant), scrollArea_(new ScrollArea(true))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(GuiParams::scaled(192), GuiParams::scaled(480));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(0);
    layout->addWidget(new LoginVariantsLabel);
    scrollArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(scrollArea_);
    // Runs before anyone can connect to this object, so the signals of this first fill reach no
    // outside listener. The forget slots are connected before any outside slot, so those later
    // find selectedToken() already empty.
    update({}, std::nullopt, false);
    const auto forget = [this] { selected_.reset(); };
    connect(this, &LoginVariants::loginAndPasswordVariantSelected, this, forget);
    connect(this, &LoginVariants::otpVariantSelected, this, forget);
}

// Both conditions can hold at once. The order of the list is the order in which TokenLoginButton
// stacks the icons from the top.
QList<int> LoginVariants::tokenStatusIcons(const TokenDesc& token)
{
    QList<int> icons;
    if (isUnusable(token)) {
        icons << CantLogin;
    }
    if (token.userPinBlocked) {
        icons << PinBlocked;
    }
    return icons;
}

void LoginVariants::update(const QList<TokenDesc>& tokens, const std::optional<QString>& requestedId,
                           bool librariesMissing)
{
    // A refill may be started from a slot that one of the old buttons triggered, so the old
    // content is hidden now and deleted only once control is back in the event loop.
    if (QWidget* old = scrollArea_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* content = new QWidget;
    content->setStyleSheet("QWidget { background: transparent; }");
    auto* layout = new QVBoxLayout(content);
    const int margin = GuiParams::scaled(12);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(GuiParams::scaled(8));

    auto* password = new PasswordLoginButton(Kestrix::trToQString("Password"));
    layout->addWidget(password, kEntryStretch);
    connect(password, &QAbstractButton::clicked, this, &LoginVariants::loginAndPasswordVariantSelected);
    if (otpVariant_) {
        auto* otp = new PasswordLoginButton(Kestrix::trToQString("Password and OTP"));
        layout->addWidget(otp, kEntryStretch);
        connect(otp, &QAbstractButton::clicked, this, &LoginVariants::otpVariantSelected);
    }

    bool entryChosen = false;
    for (const TokenDesc& token : tokens) {
        auto* button = new TokenLoginButton(token.model, token, tokenStatusIcons(token));
        layout->addWidget(button, kEntryStretch);
        // The token is captured by value because the button outlives the caller's list. toggled
        // also fires when a sibling takes over, which the unchecked case filters out.
        connect(button, &QAbstractButton::toggled, this, [this, token](bool checked) {
            if (!checked) {
                return;
            }
            // Rechecking the remembered token after a refill stays silent, but its record is still
            // replaced by the newer one. During the signal selectedToken() still returns the
            // previous choice.
            if (!selected_ || selected_->id != token.id) {
                emit tokenVariantSelected(token);
            }
            selected_ = token;
        });
        // selected_ is read afresh for each token, which lets the request win in either order.
        // With B remembered and A requested, the order A, B checks A, which becomes selected_, so
        // B no longer matches; the order B, A checks B silently, then A replaces it.
        if ((selected_ && selected_->id == token.id) || (requestedId && *requestedId == token.id)) {
            button->click();
            entryChosen = true;
        }
    }
    // Reached also when the remembered token is gone. The password signal then clears it, so
    // plugging the token in again does not reselect it by itself.
    if (!entryChosen) {
        password->click();
        emit loginAndPasswordVariantSelected();
    }

    // Missing libraries take precedence: their notice appears even when tokens are listed.
    if (!tokens.isEmpty() && !librariesMissing) {
        layout->addStretch();
    } else if (librariesMissing) {
        layout->addWidget(new Pkcs11NotFound, 0, Qt::AlignCenter);
    } else {
        layout->addWidget(new TokenNotInserted, 0, Qt::AlignCenter);
    }
    scrollArea_->setContentWidget(content);
}

void LoginVariants::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    const int line = GuiParams::scaled(1);
    painter.fillRect(width() - line, 0, line, height(), GuiParams::instance().color(3));
}

} // namespace Primitives
