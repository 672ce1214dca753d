// The calls a greeter makes on the stand-in display manager's managers, in
// order, as "name" or "name argument". The host program also prints each
// one as it happens ("call: ..." on standard output). GUI thread only.
#pragma once

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace GreeterHost {

class CallLog {
public:
    explicit CallLog(bool print = false) : print_(print) {}

    void add(std::string call)
    {
        if (print_) {
            std::cout << "call: " << call << std::endl;
        }
        calls_.push_back(std::move(call));
    }
    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    bool print_;
    std::vector<std::string> calls_;
};

} // namespace GreeterHost
