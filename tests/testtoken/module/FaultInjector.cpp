/*
 * Applies the fault settings to calls in steps: onCall rereads the settings, counts the call and
 * returns a plan, waitWhileBlocked holds the call while a blocking setting of that plan remains,
 * and afterCall empties slots. The plan travels with the call, while the rules and their counters
 * are shared between threads under mutex_.
 */
#include "testtoken/module/FaultInjector.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "testtoken/module/Locator.h"
#include "testtoken/state/Insertions.h"
#include "testtoken/state/StateFiles.h"
#include "testtoken/state/StateJson.h"
#include "testtoken/state/StateLayout.h"

namespace TestToken {

FaultInjector& FaultInjector::instance()
{
    static FaultInjector injector;
    return injector;
}

void FaultInjector::reload(const std::filesystem::path& file)
{
    std::string text;
    try {
        text = readFileIfExists(file).value_or("[]");
    } catch (const std::exception&) {
        text = "[]";
    }
    // Unchanged text leaves faults_ alone, and with it the counters.
    if (file == file_ && text == text_)
        return;
    std::vector<FaultRule> rules;
    try {
        rules = StateJson::readFaults(text);
    } catch (const std::exception&) {
        // A file caught half edited by hand holds no faults until it parses.
    }
    std::vector<ActiveFault> faults;
    for (auto& rule : rules) {
        ActiveFault fault{std::move(rule), 0};
        // An edited file keeps the count of a setting whose id it still has; settings without an
        // id, or from another path, start again at 0.
        if (file == file_) {
            for (const auto& known : faults_)
                if (!known.rule.id.empty() && known.rule.id == fault.rule.id)
                    fault.calls = known.calls;
        }
        faults.push_back(std::move(fault));
    }
    file_ = file;
    text_ = std::move(text);
    faults_ = std::move(faults);
}

FaultInjector::CallPlan FaultInjector::onCall(std::string_view function)
{
    const auto root = locateStateRoot();
    std::lock_guard lock(mutex_);
    CallPlan plan;
    if (!root) {
        // With file_ empty, the next state directory counts as a new one and takes over no
        // counters.
        faults_.clear();
        file_.clear();
        return plan;
    }
    root_ = *root;
    const StateLayout layout(*root);
    reload(layout.faultsFile());
    std::optional<CK_RV>& result = plan.result;
    for (auto& fault : faults_) {
        if (fault.rule.function != function)
            continue;
        const unsigned long call = ++fault.calls;
        const bool reached = call >= fault.rule.nth;
        // With nth 3 and times 2, calls 3 and 4 are hit and call 5 is not; with times 0 there is
        // no upper end.
        const bool within = fault.rule.times == 0 || call < fault.rule.nth + fault.rule.times;
        if (!reached || !within)
            continue;
        // A setting does one thing, insertion first. The first plain result wins, but the loop
        // goes on so that later settings count this call too.
        if (fault.rule.insertion)
            insertToken(layout, fault.rule.insertion->slot, fault.rule.insertion->token);
        else if (fault.rule.removalAfter)
            plan.removals.push_back(*fault.rule.removalAfter);
        else if (fault.rule.blocks)
            plan.blockedBy.push_back(fault.rule.id);
        else if (!result)
            result = fault.rule.rv;
    }
    return plan;
}

void FaultInjector::waitWhileBlocked(const CallPlan& plan)
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (root_.empty())
                return;
            reload(StateLayout(root_).faultsFile());
            const bool blocked = std::any_of(faults_.begin(), faults_.end(), [&](const ActiveFault& fault) {
                return std::find(plan.blockedBy.begin(), plan.blockedBy.end(), fault.rule.id) != plan.blockedBy.end();
            });
            if (!blocked)
                return;
        }
        // The mutex is free during the pause, so other calls can go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void FaultInjector::afterCall(const CallPlan& plan)
{
    if (plan.removals.empty())
        return;
    std::filesystem::path root;
    {
        std::lock_guard lock(mutex_);
        root = root_;
    }
    const StateLayout layout(root);
    for (const SlotRemoval& removal : plan.removals) {
        {
            // The root lock is given up before the pause.
            FileLock lock(layout.rootLock());
            removeFile(layout.slotFile(removal.slot));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(removal.pauseMs));
    }
}

} // namespace TestToken
