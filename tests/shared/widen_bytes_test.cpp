// Bytes widened to units, one unit a byte.

#include "vekshared/widen_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WidenBytes, EachByteBecomesOneUnitBelow256) {
    const std::wstring units = vekshared::WidenBytes(std::string("a\xff\x80\0", 4));
    EXPECT_EQ(units, std::wstring({L'a', static_cast<wchar_t>(0xff), static_cast<wchar_t>(0x80), L'\0'}));
}

} // namespace
