// Names the instances of a table of cases after their name member.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace KestrixTest {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace KestrixTest
