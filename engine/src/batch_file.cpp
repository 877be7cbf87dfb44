#include "batch_file.h"

#include "file_system.h"

namespace analytics_engine {

int RenameIntoPlace(FileSystem& fileSystem, const std::filesystem::path& temporary, const std::filesystem::path& folder,
                    const NameAttempt& nameFor, std::wstring& placed) {
    int error = 0;
    for (int attempt = 0; attempt <= kNameAttempts; ++attempt) {
        std::wstring name;
        if (!nameFor(attempt, name)) {
            break;
        }
        error = fileSystem.Rename(temporary, folder / NativeName(name));
        if (error == 0) {
            placed = name;
            return 0;
        }
        if (!IsNameTaken(error)) {
            break;
        }
    }
    return error;
}

BatchFileResult WriteBatchFile(FileSystem& fileSystem, const std::filesystem::path& folder,
                               const std::wstring& temporaryName, const std::string& content, bool sync,
                               const NameAttempt& nameFor) {
    const std::filesystem::path temporary = folder / NativeName(temporaryName);
    FileHandle handle = 0;
    int error = fileSystem.CreateLocked(temporary, handle);
    if (IsMissing(error)) {
        // The folder vanished (or never was): made again, every level.
        error = fileSystem.CreateFolders(folder);
        if (error != 0) {
            return BatchFileResult{error, "create folder", {}};
        }
        error = fileSystem.CreateLocked(temporary, handle);
    }
    if (error != 0) {
        return BatchFileResult{error, "create", {}};
    }
    // Written, the data is in the system's cache: safe from a killed process. A power cut spares
    // only what reached the disk, which is waited for only when asked.
    BatchFileResult result;
    if ((error = fileSystem.Write(handle, content.data(), content.size())) != 0) {
        result = BatchFileResult{error, "write", {}};
    } else if (sync && (error = fileSystem.Sync(handle)) != 0) {
        result = BatchFileResult{error, "sync", {}};
    } else {
        if (!sync) {
            fileSystem.StartWriteBack(handle);
        }
        if ((error = RenameIntoPlace(fileSystem, temporary, folder, nameFor, result.name)) != 0) {
            result = BatchFileResult{error, "rename", {}};
        }
    }
    if (result.error != 0) {
        // The batch is written anew: were its removal below to fail (a read-only folder, a file
        // another program holds), a whole temporary would be finished at the next start and its
        // events saved twice. Emptied, it is removed there as one cut short.
        if (fileSystem.Truncate(handle) == 0 && sync) {
            fileSystem.Sync(handle);
        }
    }
    fileSystem.Close(handle);
    if (result.error != 0) {
        fileSystem.Remove(temporary);
        return result;
    }
    if (sync) {
        fileSystem.SyncFolder(folder);
    }
    return result;
}

} // namespace analytics_engine
