#include "testtoken/module/FaultInjector.h"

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
    if (file == file_ && text == text_)
        return;
    std::vector<FaultSpec> specs;
    try {
        specs = StateJson::readFaults(text);
    } catch (const std::exception&) {
        // A file caught half edited by hand holds no faults until it parses.
    }
    std::vector<ActiveFault> faults;
    for (auto& spec : specs) {
        ActiveFault fault{std::move(spec), 0};
        if (file == file_) {
            for (const auto& known : faults_)
                if (!known.spec.id.empty() && known.spec.id == fault.spec.id)
                    fault.calls = known.calls;
        }
        faults.push_back(std::move(fault));
    }
    file_ = file;
    text_ = std::move(text);
    faults_ = std::move(faults);
}

std::optional<CK_RV> FaultInjector::onCall(std::string_view function)
{
    const auto root = locateStateRoot();
    std::lock_guard lock(mutex_);
    if (!root) {
        faults_.clear();
        file_.clear();
        return std::nullopt;
    }
    const StateLayout layout(*root);
    reload(layout.faultsFile());
    std::optional<CK_RV> result;
    for (auto& fault : faults_) {
        if (fault.spec.function != function)
            continue;
        const unsigned long call = ++fault.calls;
        const bool reached = call >= fault.spec.nth;
        const bool within = fault.spec.times == 0 || call < fault.spec.nth + fault.spec.times;
        if (!reached || !within)
            continue;
        if (fault.spec.insertion)
            insertToken(layout, fault.spec.insertion->slot, fault.spec.insertion->token);
        else if (!result)
            result = fault.spec.rv;
    }
    return result;
}

} // namespace TestToken
