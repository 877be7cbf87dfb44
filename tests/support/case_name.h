#pragma once

// Names each case of a parameterised test after the name field of its table row, so that
// ctest lists readable names that stay the same from run to run:
//   INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::ValuesIn(kCases), vektest::CaseName());

#include <gtest/gtest.h>

#include <string>

namespace vektest {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

} // namespace vektest
