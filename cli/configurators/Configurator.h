// The base of every change the tool makes to the host's system
// configuration: an object that applies its change and takes it back.
#pragma once

#include <string>

namespace Kestrix {

class Configurator {
public:
    // The name must outlive the object (a literal).
    explicit Configurator(const char* name) noexcept : name_(name) {}
    Configurator(const Configurator&) = delete;
    Configurator& operator=(const Configurator&) = delete;

    // Failures are thrown.
    virtual void runConfigure() = 0;
    // Takes the change back; must cope with a host where the change is
    // absent or only partly made.
    virtual void runUnconfigure() = 0;
    virtual ~Configurator() = default;

    // Takes the change back; a failure becomes one red line on standard
    // error, so one configurator never stops the others. False when
    // something was not taken back, thrown or reported by the configurator.
    bool guardedUnconfigure() noexcept;
    // Starts from the unconfigured state, applies the change, and takes it
    // back again when applying it throws; that exception reaches the caller.
    void configureWithRollback();

    const char* name() const noexcept { return name_; }

protected:
    // For an undo step that fails without ending the undo: the red line on
    // standard error, and the run counts as not restored.
    void reportUndoFailure(const std::string& text) noexcept;

private:
    const char* name_;
    bool undoFailed_ = false;
};

} // namespace Kestrix
