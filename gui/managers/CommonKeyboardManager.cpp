#include "managers/CommonKeyboardManager.h"

#include <algorithm>

#include "managers/KeyboardLayouts.h"
#include "managers/SavedKeyboardState.h"

namespace Managers {
namespace {

// The layouts as one setting, for a server whose own could not be read.
KeyboardState stateOf(const std::vector<std::string>& layouts)
{
    KeyboardState state;
    bool anyVariant = false;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const std::string separator = i == 0 ? "" : ",";
        state.layout += separator + choiceCode(layouts[i]);
        state.variant += separator + choiceVariant(layouts[i]);
        anyVariant = anyVariant || !choiceVariant(layouts[i]).empty();
    }
    if (!anyVariant) {
        state.variant.clear();
    }
    return state;
}

} // namespace

CommonKeyboardManager::CommonKeyboardManager() : savedState_(takeUserKeyboardState(queryKeyboardState()))
{
    KeyboardInfo info = readKeyboardInfo();
    // The session's own layouts too: one added in the desktop's settings
    // may be missing from the host's list, and the secret may need it.
    layouts_ = mergeLayouts(info.layouts, savedState_ ? stateLayouts(*savedState_) : std::vector<std::string>());
    combinations_ = std::move(info.switchCombinations);
    lockOptions_ = lockOptions(savedState_ ? savedState_->options : std::string());
    const auto us = std::find_if(layouts_.begin(), layouts_.end(),
                                 [](const std::string& layout) { return choiceCode(layout) == "us"; });
    currentIndex_ = us == layouts_.end() ? 0 : static_cast<std::size_t>(us - layouts_.begin());
    activateLayout(layouts_[currentIndex_], lockOptions_);
}

CommonKeyboardManager::~CommonKeyboardManager()
{
    // Without the server's own setting the system's layouts go back: an
    // empty list would leave the desktop with the one layout set last.
    // The saved setting goes once the server has it again; a run that ends
    // without this (killed) leaves it to the next run of the lock.
    if (restoreKeyboardState(savedState_ ? *savedState_ : stateOf(layouts_))) {
        forgetUserKeyboardState();
    }
}

QString CommonKeyboardManager::currentLayout() { return QString::fromStdString(choiceCode(layouts_[currentIndex_])); }

void CommonKeyboardManager::switchLayout()
{
    currentIndex_ = (currentIndex_ + 1) % layouts_.size();
    activateLayout(layouts_[currentIndex_], lockOptions_);
    emit layoutChanged(currentLayout());
}

const std::set<QString>& CommonKeyboardManager::switchCombinations() { return combinations_; }

} // namespace Managers
