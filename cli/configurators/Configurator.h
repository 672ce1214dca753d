// The base of every change the tool makes to the host's system
// configuration: an object that applies its change and takes it back.
#pragma once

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
    // error, so one configurator never stops the others.
    void guardedUnconfigure() noexcept;
    // Starts from the unconfigured state, applies the change, and takes it
    // back again when applying it throws; that exception reaches the caller.
    void configureWithRollback();

    const char* name() const noexcept { return name_; }

private:
    const char* name_;
};

} // namespace Kestrix
