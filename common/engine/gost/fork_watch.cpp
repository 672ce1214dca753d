#include "fork_watch.h"

#include <pthread.h>

#include <atomic>

namespace {

std::atomic<uint64_t> generation{0};
pthread_once_t registration = PTHREAD_ONCE_INIT;
bool registered = false;

// Runs in the child alone, before fork() returns there.
void inChild()
{
    generation.fetch_add(1, std::memory_order_relaxed);
}

void registerHandler()
{
    registered = pthread_atfork(nullptr, nullptr, inChild) == 0;
}

} // namespace

namespace vdgost {

bool watchForks()
{
    return pthread_once(&registration, registerHandler) == 0 && registered;
}

uint64_t processGeneration()
{
    return generation.load(std::memory_order_relaxed);
}

} // namespace vdgost
