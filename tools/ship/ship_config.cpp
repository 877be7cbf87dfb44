#include "ship_config.h"

#include "core/save_folder.h"
#include "vektools/saved_batch.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace vekship {
namespace {

namespace fs = std::filesystem;

const char kBlank[] = " \t\r";

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// One `key = value` line, with its line number.
struct Entry {
    std::size_t line = 0;
    std::string key;
    std::string value;
};

// The entries of a key = value text, each key once; "" or the fault, naming source and line.
std::string ReadEntries(const std::string& text, const std::string& source, std::vector<Entry>& entries) {
    std::set<std::string> seen;
    const std::vector<std::string> lines = vektools::SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        const std::string where = source + ":" + std::to_string(i + 1) + ": ";
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return where + "expected `key = value`, found \"" + line + "\"";
        }
        Entry entry{i + 1, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
        if (entry.key.empty()) {
            return where + "a value without a key";
        }
        if (!seen.insert(entry.key).second) {
            return where + "the key " + entry.key + " is given twice";
        }
        entries.push_back(std::move(entry));
    }
    return std::string();
}

std::optional<std::int64_t> Integer(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
        return std::nullopt;
    }
    return value;
}

// A subject, stream or consumer name: no blanks, no wildcard, and for names no '.'.
bool IsName(const std::string& text, bool dotsAllowed) {
    if (text.empty() || text.find_first_of(" \t*>/\\") != std::string::npos) {
        return false;
    }
    if (!dotsAllowed) {
        return text.find('.') == std::string::npos;
    }
    return text.front() != '.' && text.back() != '.' && text.find("..") == std::string::npos;
}

// A subject filter: a subject whose tokens may be '*' and whose last token may be '>'.
bool IsSubjectFilter(const std::string& text) {
    std::string tokens = text;
    for (std::size_t start = 0; start <= tokens.size();) {
        const std::size_t dot = std::min(tokens.find('.', start), tokens.size());
        const std::string token = tokens.substr(start, dot - start);
        const bool last = dot == tokens.size();
        if (token.empty() ||
            (token.find_first_of("*>") != std::string::npos && token != "*" && !(last && token == ">")) ||
            token.find_first_of(" \t") != std::string::npos) {
            return false;
        }
        start = dot + 1;
    }
    return true;
}

// A folder name the library would take as it is, levels separated by '\' or '/'.
bool IsUsableFolderName(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':') ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
        const std::string level = name.substr(start, end - start);
        const bool dotsAndBlanks = level.find_first_not_of(". ") == std::string::npos;
        if (level.size() > 255 || (dotsAndBlanks && std::count(level.begin(), level.end(), '.') >= 2)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

using Setter = std::function<std::string(Config&, const std::string&)>;

Setter Text(std::string Config::*member, bool (*valid)(const std::string&), const char* expected) {
    return [member, valid, expected](Config& config, const std::string& value) {
        if (!valid(value)) {
            return std::string("expected ") + expected + ", found \"" + value + "\"";
        }
        config.*member = value;
        return std::string();
    };
}

Setter Path(fs::path Config::*member) {
    return [member](Config& config, const std::string& value) {
        if (value.empty()) {
            return std::string("expected a path");
        }
        config.*member = fs::path(value);
        return std::string();
    };
}

Setter Number(std::int64_t Config::*member, std::int64_t least, std::int64_t most) {
    return [member, least, most](Config& config, const std::string& value) {
        const std::optional<std::int64_t> number = Integer(value);
        if (!number || *number < least || *number > most) {
            return "expected a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                   ", found \"" + value + "\"";
        }
        config.*member = *number;
        return std::string();
    };
}

bool IsSubject(const std::string& text) { return IsName(text, true); }
bool IsStreamName(const std::string& text) { return IsName(text, false) && text.size() <= 255; }
bool IsAnyFolderName(const std::string& text) { return IsUsableFolderName(text); }

std::string SetServers(Config& config, const std::string& value) {
    config.servers.clear();
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string url = Trim(value.substr(start, comma - start));
        if (url.empty() || url.find("://") == std::string::npos) {
            return "expected URLs such as nats://127.0.0.1:4222 separated by commas, found \"" + value + "\"";
        }
        config.servers.push_back(url);
        start = comma + 1;
    }
    return std::string();
}

std::string SetDeleteShipped(Config& config, const std::string& value) {
    static const std::map<std::string, bool> kWords = {{"true", true},   {"1", true},  {"on", true},
                                                       {"false", false}, {"0", false}, {"off", false}};
    const auto found = kWords.find(value);
    if (found == kWords.end()) {
        return "expected true, false, 1, 0, on or off, found \"" + value + "\"";
    }
    config.deleteShipped = found->second;
    return std::string();
}

std::string SetMaxBytes(Config& config, const std::string& value) {
    const std::optional<std::int64_t> number = Integer(value);
    if (!number || (*number < 1 && *number != -1)) {
        return "expected -1 (no limit) or a positive number of bytes, found \"" + value + "\"";
    }
    config.maxBytes = *number;
    return std::string();
}

std::string SetSubjects(Config& config, const std::string& value) {
    if (!IsSubjectFilter(value)) {
        return "expected a subject filter such as vekanalytics.>, found \"" + value + "\"";
    }
    config.subjects = value;
    return std::string();
}

const std::map<std::string, Setter>& Keys() {
    static const std::map<std::string, Setter> kKeys = {
        {"servers", SetServers},
        {"credentials", Path(&Config::credentials)},
        {"stream", Text(&Config::stream, IsStreamName, "a stream name (no blanks, '.', '*', '>', '/')")},
        {"machine", Text(&Config::machine, IsMachineId, "letters, digits, '-' or '_'")},
        {"subject", Text(&Config::subject, IsSubject, "a subject without blanks or wildcards")},
        {"folder", Path(&Config::folder)},
        {"folder_name", Text(&Config::folderName, IsAnyFolderName, "a folder name inside ProgramData/tolVANE")},
        {"state_folder", Path(&Config::stateFolder)},
        {"delete_shipped", SetDeleteShipped},
        {"publish_window", Number(&Config::publishWindow, 1, 65536)},
        {"ack_wait_ms", Number(&Config::ackWaitMs, 1, 3600000)},
        {"connect_timeout_ms", Number(&Config::connectTimeoutMs, 1, 3600000)},
        {"poll_ms", Number(&Config::pollMs, 1, 3600000)},
        {"output", Path(&Config::output)},
        {"durable", Text(&Config::durable, IsStreamName, "a consumer name (no blanks, '.', '*', '>', '/')")},
        {"replicas", Number(&Config::replicas, 1, 5)},
        {"duplicate_window_s", Number(&Config::duplicateWindowS, 1, 86400 * 7)},
        {"max_bytes", SetMaxBytes},
        {"subjects", SetSubjects},
    };
    return kKeys;
}

std::string FirstLine(const fs::path& file) {
    const std::vector<std::string> lines = vektools::SplitLines(vektools::ReadFileBytes(file));
    return lines.empty() ? std::string() : Trim(lines.front());
}

} // namespace

bool IsMachineId(const std::string& text) {
    return !text.empty() && text.size() <= 128 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
               std::string::npos;
}

ConfigResult ParseConfig(const std::string& text, Program program, const std::string& source) {
    ConfigResult result;
    std::vector<Entry> entries;
    result.error = ReadEntries(text, source, entries);
    if (!result.error.empty()) {
        return result;
    }
    Config config;
    std::set<std::string> given;
    for (const Entry& entry : entries) {
        const std::string where = source + ":" + std::to_string(entry.line) + ": ";
        const auto key = Keys().find(entry.key);
        if (key == Keys().end()) {
            result.error = where + "unknown key " + entry.key;
            return result;
        }
        const std::string problem = key->second(config, entry.value);
        if (!problem.empty()) {
            result.error = where + entry.key + ": " + problem;
            return result;
        }
        given.insert(entry.key);
    }
    std::vector<std::string> required = {"servers"};
    required.emplace_back(program == Program::Ship ? "state_folder" : "output");
    for (const std::string& key : required) {
        if (given.count(key) == 0) {
            result.error = source + ": the key " + key + " is required";
            return result;
        }
    }
    result.config = std::move(config);
    return result;
}

std::string CompleteConfig(Config& config, const fs::path& machineIdFile) {
    if (config.machine.empty()) {
        std::string id;
        try {
            id = FirstLine(machineIdFile);
        } catch (const std::runtime_error&) {
            return "no machine id: set machine = ID, or make " + machineIdFile.string() + " readable";
        }
        if (!IsMachineId(id)) {
            return "the first line of " + machineIdFile.string() + " is no machine id: set machine = ID";
        }
        config.machine = id;
    }
    if (config.subject.empty()) {
        config.subject = "vekanalytics." + config.machine;
    }
    if (config.folder.empty()) {
        std::string name = config.folderName;
        std::replace(name.begin(), name.end(), '\\', '/');
        config.folder = fs::path(VekAnalytics::detail::SystemDrive()) / "ProgramData" / "tolVANE" / name;
    }
    return std::string();
}

CredentialsResult ParseCredentials(const std::string& text, const std::string& source) {
    CredentialsResult result;
    std::vector<Entry> entries;
    result.error = ReadEntries(text, source, entries);
    if (!result.error.empty()) {
        return result;
    }
    Credentials credentials;
    for (const Entry& entry : entries) {
        if (entry.key == "user") {
            credentials.user = entry.value;
        } else if (entry.key == "password") {
            credentials.password = entry.value;
        } else {
            result.error = source + ":" + std::to_string(entry.line) + ": unknown key " + entry.key +
                           " (expected user and password)";
            return result;
        }
    }
    if (credentials.user.empty() || credentials.password.empty()) {
        result.error = source + ": both user and password are required";
        return result;
    }
    result.credentials = std::move(credentials);
    return result;
}

CredentialsResult ReadCredentials(const fs::path& file) {
    CredentialsResult result;
#if !defined(_WIN32)
    struct stat status;
    if (::stat(file.c_str(), &status) != 0) {
        result.error = "cannot read the credentials file " + file.string();
        return result;
    }
    if ((status.st_mode & 077) != 0) {
        result.error =
            "the credentials file " + file.string() + " may be read or changed by others than its owner: chmod 600 it";
        return result;
    }
#endif
    try {
        return ParseCredentials(vektools::ReadFileBytes(file), file.string());
    } catch (const std::runtime_error&) {
        result.error = "cannot read the credentials file " + file.string();
        return result;
    }
}

ConfigResult LoadConfig(const fs::path& file, Program program) {
    ConfigResult result;
    std::string text;
    try {
        text = vektools::ReadFileBytes(file);
    } catch (const std::runtime_error&) {
        result.error = "cannot read the configuration file " + file.string();
        return result;
    }
    result = ParseConfig(text, program, file.string());
    if (result.config) {
        const std::string problem = CompleteConfig(*result.config, "/etc/machine-id");
        if (!problem.empty()) {
            result.error = file.string() + ": " + problem;
            result.config.reset();
        }
    }
    return result;
}

} // namespace vekship
