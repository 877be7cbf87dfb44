#pragma once

#include <string>

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

// "archiveManager": carried by every event of the archive manager.
extern const std::string kArchiveManagerTag;

} // namespace detail
} // namespace JobHouseAnalytics
} // namespace VekAnalytics
