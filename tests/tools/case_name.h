#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vektest {

// Names each case of a parameterised test after its table's name field.
struct NameField {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};

} // namespace vektest
