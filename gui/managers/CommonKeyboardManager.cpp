#include "managers/CommonKeyboardManager.h"

#include <algorithm>

#include "managers/KeyboardLayouts.h"

namespace Managers {

CommonKeyboardManager::CommonKeyboardManager() : savedLayout_(queryCurrentLayout())
{
    KeyboardInfo info = readKeyboardInfo();
    layouts_ = std::move(info.layouts);
    combinations_ = std::move(info.switchCombinations);
    const auto us = std::find(layouts_.begin(), layouts_.end(), "us");
    currentIndex_ = us == layouts_.end() ? 0 : static_cast<std::size_t>(us - layouts_.begin());
    activateLayout(layouts_[currentIndex_]);
}

CommonKeyboardManager::~CommonKeyboardManager()
{
    // An empty list would leave the server with the one layout set last
    // (setxkbmap accepts it and only blanks the rule names), so the
    // system's layouts go back instead.
    if (!savedLayout_.empty()) {
        activateLayout(savedLayout_);
        return;
    }
    std::string all;
    for (const std::string& layout : layouts_) {
        all += (all.empty() ? "" : ",") + layout;
    }
    activateLayout(all);
}

QString CommonKeyboardManager::currentLayout() { return QString::fromStdString(layouts_[currentIndex_]); }

void CommonKeyboardManager::switchLayout()
{
    currentIndex_ = (currentIndex_ + 1) % layouts_.size();
    activateLayout(layouts_[currentIndex_]);
    emit layoutChanged(currentLayout());
}

const std::set<QString>& CommonKeyboardManager::switchCombinations() { return combinations_; }

} // namespace Managers
