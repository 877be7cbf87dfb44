#pragma once

// The configuration file of vekanalytics-ship and vekanalytics-collect: one `key = value` a
// line, `#` as the first character of a line starts a comment, blank lines are ignored and an
// unknown key is an error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vekship {

// Which program reads the file: each requires its own keys and ignores the other's.
enum class Program { Ship, Collect };

// Exit statuses both programs share.
constexpr int kExitGood = 0;
constexpr int kExitFailure = 1;
constexpr int kExitConfiguration = 2;

struct Config {
    std::vector<std::string> servers;
    std::filesystem::path credentials;
    std::string stream = "VEKANALYTICS";
    std::string machine;
    std::string subject;
    std::filesystem::path folder;
    std::string folderName = "VekServer";
    std::filesystem::path stateFolder;
    bool deleteShipped = true;
    std::int64_t publishWindow = 1024;
    std::int64_t ackWaitMs = 5000;
    std::int64_t connectTimeoutMs = 10000;
    std::int64_t pollMs = 500;
    std::filesystem::path output;
    std::string durable = "vekanalytics-collect";
    std::int64_t replicas = 3;
    std::int64_t duplicateWindowS = 120;
    std::int64_t maxBytes = -1;
    std::string subjects = "vekanalytics.>";
};

// A configuration, or the one line that says what is wrong with it.
struct ConfigResult {
    std::optional<Config> config;
    std::string error;
};

// The user name and password a connection presents.
struct Credentials {
    std::string user;
    std::string password;
};

struct CredentialsResult {
    std::optional<Credentials> credentials;
    std::string error;
};

// Parses the text of a configuration file named source (for messages). Defaults that need the
// host (machine, subject, folder) are left empty; CompleteConfig fills them.
ConfigResult ParseConfig(const std::string& text, Program program, const std::string& source);

// Fills the defaults that need the host: the machine id from the first line of machineIdFile,
// the subject vekanalytics.<machine>, and the save folder the library uses for folderName
// (<drive>/ProgramData/tolVANE/<folder name>, the drive as the library resolves it). Returns
// an empty string, or what is wrong.
std::string CompleteConfig(Config& config, const std::filesystem::path& machineIdFile);

// Parses a credentials file's text: `user = NAME` and `password = SECRET`, both required.
CredentialsResult ParseCredentials(const std::string& text, const std::string& source);

// Reads a credentials file, refusing one that others than its owner may read or change (POSIX).
CredentialsResult ReadCredentials(const std::filesystem::path& file);

// Reads and parses a configuration file and completes it from the host.
ConfigResult LoadConfig(const std::filesystem::path& file, Program program);

// Whether text may stand as one token of a subject and as one folder name: letters, digits,
// '-' and '_', at most 128 of them.
bool IsMachineId(const std::string& text);

} // namespace vekship
