// The two transport libraries that the executable carries, written out for
// the run and removed again at its end.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace corvane::platform {
class PrivateFolder;
}

namespace corvane::app {

class LibraryFiles {
public:
    // The name of every run's folder begins with this.
    static constexpr const char* kFolderPrefix = "corvane-";

    // Refuses a `tempFolder` in which others could replace the libraries
    // (platform::FolderOpenToOthers). Then removes the folders that earlier
    // runs left in it when they were ended without their shut-down
    // (platform::RemoveLeftoverFolders), and writes the embedded "DLLV1" and "DLLV2" images as ethernetapi_N and
    // ethernetv2api_N (with the platform's library suffix) into a new folder
    // inside `tempFolder` that only the current user can enter; each file is
    // created exclusively. Throws std::runtime_error when a library cannot be
    // written (or the executable carries none).
    static std::unique_ptr<LibraryFiles> Extract(const std::string& tempFolder, int runNumber);

    // Deletes both files and the folder; what cannot be deleted (a library
    // still loaded) is left silently.
    ~LibraryFiles();
    LibraryFiles(const LibraryFiles&) = delete;
    LibraryFiles& operator=(const LibraryFiles&) = delete;

    // The paths the binding loads the libraries from: through the run's
    // folder held open (platform::PrivateFolder::LoadPath), so what is
    // loaded is what was written, whatever becomes of the folder's name.
    const std::string& LibraryPathV1() const { return pathV1_; }
    const std::string& LibraryPathV2() const { return pathV2_; }
    // The run's folder by its name.
    const std::string& Folder() const;

    // A run number from 0 to 254, different from run to run.
    static int DrawRunNumber();

private:
    explicit LibraryFiles(std::unique_ptr<platform::PrivateFolder> folder);

    std::unique_ptr<platform::PrivateFolder> folder_;
    std::string pathV1_;
    std::string pathV2_;
};

}  // namespace corvane::app
