// The crypto library started for the suite and its engine made the
// library's default while the object lives.
#pragma once

#include <openssl/engine.h>

namespace Kestrix::details {

class ActiveEngine {
public:
    // Starts the crypto library without reading its configuration file or
    // registering an exit handler, then loads the engine (or takes the one
    // this process already bound), initialises it and makes it the default
    // for every method class but random numbers. Throws OpensslError; an
    // engine loaded here is unloaded again before the error leaves.
    ActiveEngine();
    // Finishes and unloads the engine. The crypto library is never cleaned
    // up: it could not start again in this process, and the host program
    // may be using it.
    ~ActiveEngine();

    ActiveEngine(const ActiveEngine&) = delete;
    ActiveEngine& operator=(const ActiveEngine&) = delete;

private:
    ENGINE* engine_;  // the functional reference taken by ENGINE_init
};

} // namespace Kestrix::details
