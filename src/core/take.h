#pragma once

// Moving out of the records the client fills.

#include <utility>

namespace VekAnalytics {
namespace detail {

// Moves source's content out and leaves source empty, whatever the standard library leaves in
// a moved-from object. `member = Take(other.member)` with other being *this keeps the content.
template <class T>
T Take(T& source) noexcept {
    return std::exchange(source, T());
}

} // namespace detail
} // namespace VekAnalytics
