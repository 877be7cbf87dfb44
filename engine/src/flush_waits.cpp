#include "flush_waits.h"

#include <algorithm>

namespace analytics_engine {

FlushRequest FlushWaits::Request(std::uint64_t target) {
    FlushRequest request;
    request.number = ++requested_;
    request.target = target;
    request.due = writtenThrough_ < target;
    target_ = target;
    return request;
}

bool FlushWaits::Answered(const FlushRequest& request) const {
    return answered_ >= request.number || (request.due && writtenThrough_ >= request.target);
}

void FlushWaits::WrittenThrough(std::uint64_t ticket) { writtenThrough_ = std::max(writtenThrough_, ticket); }

void FlushWaits::AnswerThrough(std::uint64_t request) { answered_ = std::max(answered_, request); }

} // namespace analytics_engine
