#include "archive/archive_tag.h"

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

const std::string kArchiveManagerTag = "archiveManager";

} // namespace detail
} // namespace JobHouseAnalytics
} // namespace VekAnalytics
