#pragma once

// The process environment as the library and the engine read it, and a guard that puts
// variables back. On Windows the library reads the process's own block
// (GetEnvironmentVariableA) and the engine the C runtime's copy (getenv): both are set.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vektools {

// The variable's value; nullopt when it is not set.
inline std::optional<std::string> GetVariable(const char* name) {
#if defined(_WIN32)
    std::vector<char> buffer(32768);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::string(buffer.data(), length);
#else
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// Sets the variable, or removes it for nullopt.
inline void SetVariable(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value->c_str() : "");
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
#else
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

// Keeps the values the variables have at construction and gives them back at destruction.
class SavedVariables {
public:
    explicit SavedVariables(std::vector<const char*> names) : names_(std::move(names)) {
        for (const char* name : names_) {
            values_.push_back(GetVariable(name));
        }
    }
    ~SavedVariables() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            SetVariable(names_[i], values_[i]);
        }
    }
    SavedVariables(const SavedVariables&) = delete;
    SavedVariables& operator=(const SavedVariables&) = delete;

private:
    std::vector<const char*> names_;
    std::vector<std::optional<std::string>> values_;
};

} // namespace vektools
