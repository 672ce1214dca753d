// The left-hand column of the logon screens: the password ways and one
// entry per token, with a notice when no token or no PKCS#11 library is
// there. The token chosen last stays chosen across refills.
#pragma once

#include <optional>

#include <QList>
#include <QWidget>

#include "primitives/records/TokenDesc.h"

namespace Primitives {

class ScrollArea;

class LoginVariants : public QWidget {
    Q_OBJECT

public:
    explicit LoginVariants(bool otpVariant);

    // Rebuilds the entries from the tokens in display order and checks one:
    // the requested token, else the remembered one, else "Password".
    void update(const QList<TokenDesc>& tokens, const std::optional<QString>& requestedId, bool librariesMissing);

    // [], [1], [0] or [0, 1]: cannot log in, then PIN blocked.
    static QList<int> tokenStatusIcons(const TokenDesc& token);

    const std::optional<TokenDesc>& selectedToken() const { return selected_; }
    ScrollArea& scrollArea() const { return *scrollArea_; }

signals:
    void loginAndPasswordVariantSelected();
    void otpVariantSelected();
    void tokenVariantSelected(TokenDesc token);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool otpVariant_;
    ScrollArea* scrollArea_;
    std::optional<TokenDesc> selected_;
};

} // namespace Primitives
