#include "saved_record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace catalogue {

namespace {

using Json = nlohmann::json;

// Collects the top-level "action" and every top-level "tags" list while the line is parsed, so
// that repeated keys are all seen.
class RecordHandler : public nlohmann::json_sax<Json> {
public:
    explicit RecordHandler(SavedRecord& record) : record_(record) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }

    bool string(string_t& value) override {
        if (inTags_ && depth_ == 2) {
            tags().push_back(Json(value).dump());
        } else if (depth_ == 1 && key_ == "action") {
            record_.action = Json(value).dump();
        }
        return true;
    }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            sawObject_ = true;
        }
        return Open();
    }
    bool end_object() override { return Close(); }

    bool start_array(std::size_t) override {
        if (depth_ == 1 && key_ == "tags") {
            inTags_ = true;
            record_.tagLists.emplace_back();
        }
        return Open();
    }
    bool end_array() override {
        if (depth_ == 2) {
            inTags_ = false;
        }
        return Close();
    }

    bool key(string_t& key) override {
        if (depth_ == 1) {
            key_ = key;
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        throw std::runtime_error("not strict JSON at byte " + std::to_string(position) + ": " + error.what());
    }

    // The last top-level key; the line must close with the timestamp.
    const std::string& lastKey() const { return key_; }
    bool sawObject() const { return sawObject_; }

private:
    std::vector<std::string>& tags() { return record_.tagLists.back(); }

    // A tag list holds strings only; anything else in it is a fault of the event.
    void RejectInTags() const {
        if (inTags_ && depth_ == 2) {
            throw std::runtime_error("a tag list holds a value that is not a string");
        }
    }
    bool Value() {
        RejectInTags();
        return true;
    }
    bool Open() {
        RejectInTags();
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }

    SavedRecord& record_;
    int depth_ = 0;
    bool inTags_ = false;
    bool sawObject_ = false;
    std::string key_;
};

} // namespace

SavedRecord ReadRecord(const std::string& line) {
    SavedRecord record;
    RecordHandler handler(record);
    Json::sax_parse(line, &handler, nlohmann::detail::input_format_t::json, true);
    if (!handler.sawObject() || handler.lastKey() != "timestamp") {
        throw std::runtime_error("not an event object ending in \"timestamp\": " + line);
    }

    // The compact form puts the last member right before the closing brace; only its digits
    // are replaced, so the rest of the line is shown byte for byte.
    const std::string marker = ",\"timestamp\":";
    const std::size_t at = line.rfind(marker);
    const std::size_t digits = at == std::string::npos ? at : at + marker.size();
    if (at == std::string::npos || line.back() != '}' ||
        line.find_first_not_of("-0123456789", digits) != line.size() - 1) {
        throw std::runtime_error("timestamp is not a number at the end of the line: " + line);
    }
    record.line = line.substr(0, digits) + std::to_string(kSampleTimestamp) + "}";
    return record;
}

std::vector<std::filesystem::path> NewBatchFiles(const std::filesystem::path& folder,
                                                 std::set<std::filesystem::path>& seen) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::filesystem::path& path = entry.path();
        if (entry.is_regular_file() && path.extension() == ".jsonl" && seen.insert(path).second) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    if (text.empty() || text.back() != '\n') {
        throw std::runtime_error(file.string() + " does not end in a line end");
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace catalogue
