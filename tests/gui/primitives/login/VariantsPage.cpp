// The login variants column with no token, one token, five tokens (one
// blocked but unblockable, one that cannot log on, two JaCarta
// identifiers) and with the PKCS#11 libraries missing.
#include <QHBoxLayout>

#include "GalleryPage.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/GuiParams.h"

namespace Gallery {

namespace {

using Primitives::TokenDesc;

// Builds a gallery page with a row of login variants columns, each in a different state. The add
// lambda in makeVariantsPage() creates a column, names it, fills it with one update() call and
// puts it at the top of the row. The tokens come from token() with one user each, and the special
// ones are altered before they are passed on.
TokenDesc token(const QString& id, int model)
{
    TokenDesc desc;
    desc.id = id;
    desc.model = model;
    desc.users = {Username(QStringLiteral("ivan"))};
    return desc;
}

} // namespace

std::unique_ptr<Page> makeVariantsPage()
{
    auto page = std::make_unique<Page>();
    auto* row = new QHBoxLayout(page.get());
    const int margin = GuiParams::scaled(16);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(GuiParams::scaled(16));
    const auto add = [row](const char* name, bool otp, const QList<TokenDesc>& tokens, const QString& requested,
                           bool missing) {
        auto* column = new Primitives::LoginVariants(otp);
        column->setObjectName(QLatin1String(name));
        // An empty string stands for no request, which update() expects as an unset optional.
        column->update(tokens, requested.isEmpty() ? std::nullopt : std::optional<QString>(requested), missing);
        // The layout belongs to the page, so adding the column makes the page its parent, and the
        // page deletes it.
        row->addWidget(column, 0, Qt::AlignTop);
    };

    add("variantsNone", true, {}, {}, false);
    add("variantsOne", false, {token(QStringLiteral("0a1b2c3d"), 1)}, QStringLiteral("0a1b2c3d"), false);
    // Blocked like the model 5 token below; the model makes the difference.
    TokenDesc blocked = token(QStringLiteral("1234567890-PKI"), 6);
    blocked.userPinBlocked = true;
    TokenDesc unusable = token(QStringLiteral("0987654321-GOST"), 5);
    unusable.userPinBlocked = true;
    TokenDesc noUsers = token(QStringLiteral("77665544"), 7);
    noUsers.users.clear();
    add("variantsFive", false,
        {token(QStringLiteral("3e4f5a6b"), 2), token(QStringLiteral("5a6b7c8d"), 0), blocked, unusable, noUsers},
        QStringLiteral("5a6b7c8d"), false);
    add("variantsMissing", false, {}, {}, true);
    add("variantsMissingWithToken", false, {token(QStringLiteral("0a1b2c3d"), 3)}, {}, true);
    return page;
}

} // namespace Gallery
