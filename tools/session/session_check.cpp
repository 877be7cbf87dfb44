/*
 * Compares saved batches with the sample calls and gathers totals and problem lines in one Check.
 * CheckSaveFolder hands each batch to a Checker, which adds up the file's figures, checks its
 * header and then looks each event up by its text in SampleIndex. Every match raises that sample's
 * counter, and Finish compares the counters with the expected number of calls once all batches are
 * through. A problem is recorded and the check goes on, so one run can report many.
 */
#include "session_check.h"

#include "event_layouts.h"
#include "sample_calls.h"

#include "vektools/batch_files.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace session {

namespace {

namespace fs = std::filesystem;
using vektools::Json;

std::string Place(const std::string& file, std::size_t line, std::size_t column) {
    std::string place = file;
    if (line != 0) {
        place += ":" + std::to_string(line);
        if (column != 0) {
            place += ":" + std::to_string(column);
        }
    }
    return place + ": ";
}

// A count that is missing, negative or not an integer reads as 0, so it adds nothing to the
// totals.
std::uint64_t HeaderCount(const Json& header, const char* key) {
    const auto found = header.find(key);
    return found != header.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// Looks saved events up among the samples' expected events.
class SampleIndex {
public:
    SampleIndex() {
        const std::vector<vektools::SampleCall>& samples = vektools::SampleCalls();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The key is the dumped text, so a match needs the same text, not just equal values: 1
            // and 1.0 differ. emplace keeps the first of two equal keys, so the samples' events
            // must be distinct for each to be found.
            byEvent_.emplace(samples[i].expected.dump(), i);
        }
    }

    // The sample whose expected event is event, or the number of samples.
    std::size_t Find(const Json& event) const {
        const auto found = byEvent_.find(event.dump());
        // The value for "not found" equals the number of samples only while no two share an
        // expected event; Event compares it with saved_.size().
        return found != byEvent_.end() ? found->second : byEvent_.size();
    }

private:
    std::map<std::string, std::size_t> byEvent_;
};

// What an event that matches no sample differs from: the first sample with its action.
std::string NearestSample(const Json& event) {
    const auto action = event.find("action");
    if (action == event.end()) {
        return "it has no \"action\"";
    }
    for (const vektools::SampleCall& sample : vektools::SampleCalls()) {
        // Reading a key from a const object requires it to exist, so each sample's expected event
        // needs an "action".
        if (sample.expected["action"] == *action) {
            return "sample " + sample.name + " expects " + sample.expected.dump();
        }
    }
    return "no sample records the action " + action->dump();
}

// Holds the running state of one check: call Batch for each file, then Finish once. It keeps a
// reference to the expectation, which must outlive it.
class Checker {
public:
    explicit Checker(const Expectation& expectation)
        : expectation_(expectation), saved_(vektools::SampleCalls().size()) {
        for (const vektools::SampleCall& sample : vektools::SampleCalls()) {
            // Samples can share an action, so their calls add up: two samples called 96 times each
            // expect 192 events. Filling the map first also lists actions of which nothing was
            // saved.
            check_.actions[sample.expected["action"].get<std::string>()].expected += expectation.callsPerSample;
        }
    }

    void Batch(const vektools::SavedBatch& batch) {
        const std::string name = batch.file.filename().string();
        BatchSummary& summary = check_.batches;
        // The first file sets the minimum, because the initial 0 would win every comparison: files
        // of 40 and 25 events give 40, then 25.
        summary.fewestEvents = summary.files == 0 ? batch.eventLines : std::min(summary.fewestEvents, batch.eventLines);
        summary.mostEvents = std::max(summary.mostEvents, batch.eventLines);
        ++summary.files;
        summary.events += batch.eventLines;
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(batch.file, error);
        summary.bytes += error ? 0 : bytes;

        for (const vektools::ReadProblem& problem : batch.problems) {
            Add(Place(name, problem.line, problem.column) + problem.message);
        }
        if (batch.header.is_object()) {
            Header(name, batch.header);
        }
        for (const vektools::SavedEvent& event : batch.events) {
            Event(name, event);
        }
    }

    // Moves the result out, so the checker must not be used afterwards.
    Check Finish() {
        const std::vector<vektools::SampleCall>& samples = vektools::SampleCalls();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Unequal in either direction is a problem: lost events as well as surplus ones.
            if (saved_[i] != expectation_.callsPerSample) {
                Add("sample " + samples[i].name + ": " + std::to_string(saved_[i]) + " events saved, " +
                    std::to_string(expectation_.callsPerSample) + " recorded");
            }
        }
        return std::move(check_);
    }

    void Add(std::string problem) { check_.problems.push_back(std::move(problem)); }

private:
    void Header(const std::string& name, const Json& header) {
        const auto appInfo = header.find("appInfo");
        if (appInfo != header.end() && *appInfo != expectation_.appInfo) {
            Add(Place(name, 1, 0) + "\"appInfo\" is " + appInfo->dump() + ", the session set " +
                expectation_.appInfo.dump());
        }
        const std::uint64_t dropped = HeaderCount(header, "dropped");
        const std::uint64_t removed = HeaderCount(header, "removed");
        check_.batches.dropped += dropped;
        check_.batches.removed += removed;
        if (dropped != 0 || removed != 0) {
            Add(Place(name, 1, 0) + "the engine gave up " + std::to_string(dropped) + " events and removed " +
                std::to_string(removed) + ", below its caps and quota");
        }
    }

    void Event(const std::string& name, const vektools::SavedEvent& saved) {
        const std::string place = Place(name, saved.line, 0);
        const Json& event = saved.value;
        // Returning on an empty object also keeps std::prev(event.end()) below valid.
        if (!event.is_object() || event.empty()) {
            Add(place + "not an event object: " + saved.text);
            return;
        }
        // Our engine writes each key once per object; a reader that keeps one of two would hide
        // the other.
        const std::string repeated = vektools::ParseJsonLine(saved.text).repeatedKey;
        if (!repeated.empty()) {
            Add(place + "the key \"" + repeated + "\" twice in one object: " + saved.text);
            return;
        }
        const auto action = event.find("action");
        if (action != event.end() && action->is_string()) {
            // Counted before the sample lookup, so an event that matches no sample still shows in
            // its action's total; an action unknown to the samples gets an entry with 0 expected.
            ++check_.actions[action->get<std::string>()].saved;
        }
        const auto last = std::prev(event.end());
        if (last.key() != "timestamp" || !last.value().is_number_integer()) {
            Add(place + "the last member is not an integer \"timestamp\": " + saved.text);
        } else {
            const std::int64_t time = last.value().get<std::int64_t>();
            if (time < expectation_.earliest || time > expectation_.latest) {
                Add(place + "\"timestamp\" " + std::to_string(time) + " is outside the session's run, " +
                    std::to_string(expectation_.earliest) + " to " + std::to_string(expectation_.latest));
            }
        }
        const Json rest = vektools::WithoutTimestamp(event);
        const std::size_t sample = index_.Find(rest);
        if (sample == saved_.size()) {
            Add(place + "no sample call saves this event: " + rest.dump() + "; " + NearestSample(rest));
            return;
        }
        // Every event of a sample is alike but for its timestamp: the first one stands for all.
        if (saved_[sample] == 0) {
            // The layout is checked on the whole event, timestamp included, whereas the lookup
            // used it without.
            const vektools::SampleCall& call = vektools::SampleCalls()[sample];
            const vektools::Verdict verdict = vektools::CheckEventAgainst(event, call.layout);
            if (verdict.kind != vektools::Verdict::Kind::Fits) {
                Add(place + "sample " + call.name + " saves an event outside its layout \"" + call.layout +
                    "\": " + verdict.reason);
            }
        }
        // Raised after the layout check, which relies on 0 meaning "first event of this sample".
        // An event that fails its layout still counts as saved.
        ++saved_[sample];
    }

    const Expectation& expectation_;
    SampleIndex index_;
    // Indexed like SampleCalls(): saved_[i] counts the events matched to sample i.
    std::vector<std::size_t> saved_;
    Check check_;
};

} // namespace

Check CheckSaveFolder(const fs::path& folder, const Expectation& expectation) {
    Checker checker(expectation);
    try {
        const std::vector<vektools::SavedBatch> batches = vektools::ReadSaveFolder(folder);
        if (batches.empty()) {
            checker.Add(folder.string() + ": no batch files");
        }
        for (const vektools::SavedBatch& batch : batches) {
            checker.Batch(batch);
        }
        for (const fs::path& file : vektools::ListHalfWritten(folder)) {
            checker.Add(Place(file.filename().string(), 0, 0) + "a half-written batch file is left");
        }
    } catch (const fs::filesystem_error& error) {
        // A file system error ends the reading but not the check: Finish still runs on what was
        // gathered, so samples not yet counted in full are reported too. Other exceptions pass to
        // the caller.
        checker.Add(folder.string() + ": " + error.what());
    }
    return checker.Finish();
}

} // namespace session
