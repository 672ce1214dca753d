// Building the screen, its pages, the variants and their forms.
#include "logon-flow/BaseWidget.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QVBoxLayout>

#include "logon-flow/LogonSettings.h"
#include "managers/KeyBoardManager.h"
#include "managers/LoginManager.h"
#include "primitives/actionbar/ActionBar.h"
#include "primitives/actionbar/KeyboardLayoutWidget.h"
#include "primitives/backgrounds/BackgroundWidget.h"
#include "primitives/backgrounds/BlurredBackgroundWidget.h"
#include "primitives/backgrounds/VondrelLogo.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/DialogIssueDesc.h"
#include "primitives/dialogs/PressAnyKeyDialog.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Paddings.h"
#include "primitives/look/TrToQString.h"
#include "utils/TokenMonitor.h"

using Kestrix::trToQString;
using Primitives::DialogButton;

namespace {

// The monitor keeps its tokens with the unusable and the newest first; the
// variants show them the other way round: usable first, oldest first.
QList<Primitives::TokenDesc> inDisplayOrder(QList<Primitives::TokenDesc> tokens)
{
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
}

// The user PIN is blocked and the administrator can unblock it here.
bool offersUnblocking(const Primitives::TokenDesc& token)
{
    const bool someDomainUser = std::any_of(token.users.begin(), token.users.end(),
                                            [](const Username& user) { return user.hasDomain(); });
    // A localRecordsError alone does not rule the token out: the offer stands if at least one of
    // its users has a domain. A token info or token records error ends it in either case, and so
    // does an empty user list.
    return !token.users.isEmpty() && !token.adminPinBlocked && Primitives::isPinUnblockableModel(token.model) &&
           (!token.localRecordsError || someDomainUser) && !token.tokenInfoError && !token.tokenRecordsError;
}

} // namespace

// Only takes over its arguments and sets the scale factor. initialize has to follow before the
// pages, the stacks or the buttons can be used.
BaseWidget::BaseWidget(Managers::LoginManager* loginManager, Managers::KeyBoardManager* keyboardManager,
                       Utils::TokenMonitor* tokenMonitor, std::optional<Username> user, QWidget* parent)
    : QWidget(parent),
      keyboardManager_(keyboardManager),
      loginManager_(loginManager),
      tokenMonitor_(tokenMonitor),
      user_(std::move(user))
{
    GuiParams::setScaleFactor(1.0);
}

BaseWidget::~BaseWidget() = default;

// The order matters. buildLoginPage sets leftColumn_, which then receives the variants;
// connectManagers needs the button and the variants; and showLogin comes after buildStatusPages,
// because showMainPage looks up the loading status on each call, even when it shows the login
// page.
void BaseWidget::initialize()
{
    if (user_) {
        // When a token is required, showLogin and showOtpLogin hide the dialog button, so their
        // forms offer no Continue.
        tokenRequired_ = Gui::requiresToken(*user_);
    }

    // Made first, so that the child widgets created later are stacked above it. It is in no
    // layout, which is why its size is set by hand here and again in resizeEvent.
    background_ = new Primitives::BackgroundWidget(this);
    background_->resize(size());

    mainLayout_ = new QVBoxLayout(this);
    const int margin = GuiParams::scaled(20);
    mainLayout_->setContentsMargins(margin, margin, margin, margin);

    Primitives::ActionBar* actionBar = createActionBar();
    auto* layoutButton = new Primitives::KeyboardLayoutWidget(keyboardManager_->currentLayout());
    // A click only asks the manager to switch; the button changes when the manager reports the new
    // layout through layoutChanged.
    connect(layoutButton, &Primitives::KeyboardLayoutWidget::clicked, keyboardManager_,
            &Managers::KeyBoardManager::switchLayout);
    connect(keyboardManager_, &Managers::KeyBoardManager::layoutChanged, layoutButton,
            &Primitives::KeyboardLayoutWidget::changeLayout);
    actionBar->setKeyboardLayoutWidget(layoutButton);
    actionBar->build();
    mainLayout_->addWidget(actionBar, 0, Qt::AlignRight);
    addBlurredBackground(actionBar);

    mainStack_ = new Primitives::StackedWidget;
    // Equal stretches above and below keep the stack in the middle of the space under the action
    // bar.
    mainLayout_->addStretch(1);
    mainLayout_->addWidget(mainStack_, 0, Qt::AlignCenter);
    mainLayout_->addStretch(1);
    setFocusProxy(mainStack_);

    buildLoginPage();

    loginVariants_ = new Primitives::LoginVariants(Gui::offersOtpVariant());
    loginVariants_->update(inDisplayOrder(tokenMonitor_->tokens()), std::nullopt, !tokenMonitor_->hasLibraries());
    leftColumn_->addWidget(loginVariants_, 0, Qt::AlignTop);

    buildStatusPages();
    connectManagers();

    // With no form shown, showLogin does not return early at its test for the Password page, so it
    // also sets up the button and the main page.
    formStack_->showNone();
    showLogin();
    // Called once by hand, because the signal tells only of updates from now on. Unlike the update
    // above, this one can name the token that belongs to the user.
    onTokenListUpdated();
    // The zero timer runs its call once control is back in the event loop. showForm focuses only a
    // visible form, and the window may not be shown yet at this point. With this widget as
    // context, the call is dropped if the widget is deleted first.
    QTimer::singleShot(0, this, [this] {
        if (Primitives::LoginHolder* form = currentForm()) {
            form->setFocus(Qt::OtherFocusReason);
        }
    });
}

void BaseWidget::buildLoginPage()
{
    auto* page = new QWidget;
    page->setFixedSize(GuiParams::scaled(602), GuiParams::scaled(480));
    addCenteredPage(Login, page);
    auto* columns = new QHBoxLayout(page);
    const int one = GuiParams::scaled(1);
    columns->setContentsMargins(one, one, one, one);
    columns->setSpacing(0);
    leftColumn_ = new QVBoxLayout;
    leftColumn_->setContentsMargins(0, 0, 0, 0);
    rightColumn_ = new QVBoxLayout;
    rightColumn_->setContentsMargins(GuiParams::scaled(Primitives::Paddings::page(16)));
    rightColumn_->setSpacing(0);
    columns->addLayout(leftColumn_);
    columns->addLayout(rightColumn_);

    dialogButton_ = new DialogButton(DialogButton::Continue);
    issueBox_ = new Primitives::DialogIssueDesc;
    issueBox_->hide();

    rightColumn_->addWidget(new Primitives::VondrelLogo, 0, Qt::AlignTop | Qt::AlignHCenter);
    formStack_ = new Primitives::StackedWidget;
    showPasswordLoginForm();
    rightColumn_->addSpacing(GuiParams::scaled(48));
    rightColumn_->addWidget(formStack_, 0, Qt::AlignTop);
    rightColumn_->addSpacing(GuiParams::scaled(24));
    rightColumn_->addWidget(dialogButton_, 0, Qt::AlignTop);
    addNavigationButtons();
    // Even with a factor of 0 this is an expanding spacer, which can take up spare height between
    // the navigation buttons and the issue box.
    rightColumn_->addStretch(0);
    rightColumn_->addWidget(issueBox_, 0, Qt::AlignHCenter);
}

void BaseWidget::buildStatusPages()
{
    // The layout makes the status widget a descendant of the page, and loadingStatus relies on
    // that when it searches the Loading page for it.
    const auto statusPage = [](QWidget* status) {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        const int one = GuiParams::scaled(1);
        layout->setContentsMargins(one, one, one, one);
        layout->setSpacing(0);
        layout->addWidget(status);
        return page;
    };
    addCenteredPage(Loading, statusPage(new Primitives::LoadingStatusWidget(QString())));
    addCenteredPage(Failure, statusPage(new Primitives::ClickableFailStatusWidget(
                                 trToQString("Can't set strong password for user in system"))));
}

// Runs after the widgets are built: connecting a null sender gives only a warning and no
// connection.
void BaseWidget::connectManagers()
{
    connect(dialogButton_, &QAbstractButton::clicked, this, &BaseWidget::onDialogButtonClicked);
    connect(loginManager_, &Managers::LoginManager::successLogin, this, &BaseWidget::onSuccessLogin);
    connect(loginManager_, &Managers::LoginManager::loginFailed, this, &BaseWidget::onLoginFailed);
    connect(loginManager_, &Managers::LoginManager::errorReceived, this, &BaseWidget::onPamErrorReceived);
    connect(loginManager_, &Managers::LoginManager::passwordChangeRequested, this,
            &BaseWidget::onPasswordChangeRequested);
    connect(loginVariants_, &Primitives::LoginVariants::loginAndPasswordVariantSelected, this, &BaseWidget::showLogin);
    connect(loginVariants_, &Primitives::LoginVariants::otpVariantSelected, this, &BaseWidget::showOtpLogin);
    connect(loginVariants_, &Primitives::LoginVariants::tokenVariantSelected, this, &BaseWidget::showTokenLogin);
    connect(tokenMonitor_, &Utils::TokenMonitor::tokenListUpdated, this, &BaseWidget::onTokenListUpdated);
}

// Null when the current page is missing or is not a login form, since qobject_cast gives null for
// both. The callers test for it before they use the form.
Primitives::LoginHolder* BaseWidget::currentForm() const
{
    return qobject_cast<Primitives::LoginHolder*>(formStack_->page(formStack_->currentPage()));
}

Primitives::LoadingStatusWidget& BaseWidget::loadingStatus() const
{
    // Searched for by type through the whole Loading page, which addCenteredPage has wrapped in
    // another widget. The result is used untested, so buildStatusPages must have run.
    return *mainStack_->page(Loading)->findChild<Primitives::LoadingStatusWidget*>();
}

void BaseWidget::showIssueError(const QString& text)
{
    issueBox_->showError(text);
    issueBox_->show();
}

void BaseWidget::showIssueWarning(const QString& text)
{
    issueBox_->showWarning(text);
    issueBox_->show();
}

void BaseWidget::hideIssue()
{
    issueBox_->hide();
}

void BaseWidget::resetForm()
{
    if (Primitives::LoginHolder* form = currentForm()) {
        form->clearPasswords();
        form->hideErrors();
    }
    hideIssue();
}

void BaseWidget::addCenteredPage(int id, QWidget* widget)
{
    // The stack gets a wrapper with a stretch on either side, while the blur is attached to the
    // inner widget alone. addPage comes first, because addBlurredBackground asks which window the
    // widget belongs to.
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(widget, 0, Qt::AlignCenter);
    layout->addStretch(1);
    mainStack_->addPage(id, page);
    addBlurredBackground(widget);
}

void BaseWidget::addBlurredBackground(QWidget* target)
{
    // A target in this window takes the background widget as its source; a target in a window of
    // its own takes this whole window.
    QWidget* source = target->window() == window() ? static_cast<QWidget*>(background_) : window();
    new Primitives::BlurredBackgroundWidget(source, target);
}

void BaseWidget::showMainPage(int page)
{
    Primitives::LoadingStatusWidget& status = loadingStatus();
    if (page == Loading) {
        status.startTimer();
        mainStack_->showPage(Loading);
        return;
    }
    status.stopTimer();
    // Drops every connection to timeout, whoever made it, so that a handler set for one wait does
    // not run during the next. Handlers must therefore be connected anew for each wait.
    disconnect(&status, &Primitives::LoadingStatusWidget::timeout, nullptr, nullptr);
    mainStack_->showPage(page);
    // Failure is only a stop on the way: once waitForAnyKey returns, the form is reset and the
    // method calls itself with Login. That inner call fails this test, so the nesting goes no
    // deeper.
    if (page == Failure) {
        PressAnyKeyDialog::waitForAnyKey();
        resetForm();
        showMainPage(Login);
    }
}

bool BaseWidget::dialogOpen() const
{
    const int page = mainStack_->currentPage();
    // The page and its pointer must agree: a ChangeSecret page whose changeDialog_ is null does
    // not count as open, so showForm may leave it.
    return (page == ChangeSecret && changeDialog_ != nullptr) || (page == UnblockPin && unblockDialog_ != nullptr);
}

// An open dialog stays in front: a token list update rebuilds the form
// behind it, and the dialog's own outcome leads back to the login page.
void BaseWidget::showForm(int page)
{
    if (!dialogOpen()) {
        showMainPage(Login);
    }
    // The form is switched even behind an open dialog, so the right one is in place when the login
    // page returns.
    formStack_->showPage(page);
    Primitives::LoginHolder* form = currentForm();
    // A form on a hidden page is not visible, so it does not take the focus from an open dialog.
    if (form != nullptr && form->isVisible()) {
        form->setFocus(Qt::OtherFocusReason);
    }
}

void BaseWidget::showLogin()
{
    // Choosing the variant already shown leaves the form as it is, with what the user has typed.
    if (formStack_->currentPage() == Password) {
        return;
    }
    hideIssue();
    dialogButton_->setType(DialogButton::Continue);
    dialogButton_->setVisible(!tokenRequired_);
    showPasswordLoginForm();
    showForm(Password);
}

void BaseWidget::showOtpLogin()
{
    if (formStack_->currentPage() == PasswordOtp) {
        return;
    }
    hideIssue();
    dialogButton_->setType(DialogButton::Continue);
    dialogButton_->setVisible(!tokenRequired_);
    showOtpLoginForm();
    showForm(PasswordOtp);
}

void BaseWidget::showTokenLogin(Primitives::TokenDesc token)
{
    // There is no early return here, unlike in showLogin: the Token page may be showing another
    // token, or the same one whose PIN has been blocked since.
    hideIssue();
    if (!token.userPinBlocked) {
        dialogButton_->setType(DialogButton::Continue);
        dialogButton_->setVisible(!token.users.isEmpty());
    } else {
        dialogButton_->setType(DialogButton::Unblock);
        // For a token with users whose user PIN and administrator PIN are both blocked,
        // offersUnblocking is false, so the button turns to Unblock but stays hidden. With a
        // usable user PIN it is Continue, shown only if there is a user to log in.
        dialogButton_->setVisible(offersUnblocking(token));
    }
    showTokenLoginForm(token);
    showForm(Token);
}

void BaseWidget::onDialogButtonClicked()
{
    switch (dialogButton_->type()) {
    case DialogButton::Continue:
        if (Primitives::LoginHolder* form = currentForm()) {
            // The button stands outside the forms, so the click is passed on as the current form's
            // own signal and takes the same path as a request from the form itself.
            emit form->loginRequested();
        }
        break;
    case DialogButton::Unblock:
        startUnblockPinDialog();
        break;
    default:
        break;
    }
}

void BaseWidget::onTokenListUpdated()
{
    // Stays empty unless a user is set, that user requires a token and the monitor finds one for
    // them; only then is an id passed to the variants.
    std::optional<QString> requested;
    if (user_ && tokenRequired_) {
        if (const auto token = tokenMonitor_->tokenForUser(*user_)) {
            requested = token->id;
        }
    }
    checkUnblockedTokenPresent();
    loginVariants_->update(inDisplayOrder(tokenMonitor_->tokens()), requested, !tokenMonitor_->hasLibraries());
}

void BaseWidget::keyPressEvent(QKeyEvent* event)
{
    // Accepting Cancel, usually Escape, ends its way here; otherwise it would go on to the parent,
    // where a QDialog, for one, closes on it. Other keys are ignored and do travel on.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    event->ignore();
}

void BaseWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive before initialize has made the background.
    if (background_ != nullptr) {
        background_->resize(size());
    }
}
