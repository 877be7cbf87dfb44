#include "ack_window.h"

namespace vekship {

AckWindow::Entry* AckWindow::At(std::uint64_t token) {
    if (token < front_ || token - front_ >= entries_.size()) {
        return nullptr;
    }
    return &entries_[static_cast<std::size_t>(token - front_)];
}

const Slot* AckWindow::Find(std::uint64_t token) const {
    if (token < front_ || token - front_ >= entries_.size()) {
        return nullptr;
    }
    return &entries_[static_cast<std::size_t>(token - front_)].slot;
}

std::uint64_t AckWindow::Add(Slot slot, bool acknowledged) {
    entries_.push_back(Entry{std::move(slot), acknowledged ? Mark::Acknowledged : Mark::Sent});
    if (!acknowledged) {
        ++unanswered_;
    }
    return front_ + entries_.size() - 1;
}

void AckWindow::Acknowledge(std::uint64_t token) {
    Entry* entry = At(token);
    if (entry == nullptr || entry->mark == Mark::Acknowledged) {
        return;
    }
    if (entry->mark == Mark::Sent) {
        --unanswered_;
    } else {
        --failed_;
    }
    entry->mark = Mark::Acknowledged;
}

void AckWindow::Fail(std::uint64_t token) {
    Entry* entry = At(token);
    if (entry == nullptr || entry->mark != Mark::Sent) {
        return;
    }
    --unanswered_;
    ++failed_;
    entry->mark = Mark::Failed;
}

std::vector<Slot> AckWindow::TakeAcknowledged() {
    std::vector<Slot> taken;
    while (!entries_.empty() && entries_.front().mark == Mark::Acknowledged) {
        taken.push_back(std::move(entries_.front().slot));
        entries_.pop_front();
        ++front_;
    }
    return taken;
}

std::vector<std::uint64_t> AckWindow::TakeFailed() {
    std::vector<std::uint64_t> tokens;
    for (std::size_t i = 0; i < entries_.size() && tokens.size() < failed_; ++i) {
        if (entries_[i].mark == Mark::Failed) {
            tokens.push_back(front_ + i);
        }
    }
    for (const std::uint64_t token : tokens) {
        At(token)->mark = Mark::Sent;
    }
    unanswered_ += tokens.size();
    failed_ = 0;
    return tokens;
}

std::optional<std::int64_t> AckWindow::OldestSentMs() const {
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.front().slot.firstSentMs;
}

} // namespace vekship
