/*
 * Writes the embedded transport libraries into a private folder for one run and keeps the paths to
 * load them from. Extract checks the temporary folder before it touches anything in it, then
 * clears leftovers, creates the new folder and writes both images. The returned object owns the
 * folder, so it has to live as long as the libraries are needed.
 */
#include "app/library_files.h"

#include <random>

#include "platform/system/dynamic_library.h"
#include "platform/system/private_files.h"
#include "platform/system/resources.h"

namespace corvane::app {

int LibraryFiles::DrawRunNumber() {
    std::random_device seed;
    std::mt19937 generator(seed());
    // Both bounds are included.
    return std::uniform_int_distribution<int>(0, 254)(generator);
}

LibraryFiles::LibraryFiles(std::unique_ptr<platform::PrivateFolder> folder) : folder_(std::move(folder)) {}

// Defined here because the header only declares PrivateFolder, and unique_ptr needs the complete
// type to delete it.
LibraryFiles::~LibraryFiles() = default;

const std::string& LibraryFiles::Folder() const { return folder_->Path(); }

std::unique_ptr<LibraryFiles> LibraryFiles::Extract(const std::string& tempFolder, int runNumber) {
    if (const auto risk = platform::FolderOpenToOthers(tempFolder)) {
        throw std::runtime_error("The temporary folder " + tempFolder + " cannot hold the transport libraries: " + *risk +
                                 ", so they could replace them. Set TMPDIR to a folder of your own.");
    }
    platform::RemoveLeftoverFolders(tempFolder, kFolderPrefix);
    auto folder = platform::PrivateFolder::Create(tempFolder, kFolderPrefix);
    if (!folder) throw std::runtime_error("Cannot create a folder for the transport libraries in " + tempFolder);
    // The constructor is private, so make_unique cannot call it. From here the object owns the
    // folder, and an exception from a write below destroys it along with the folder object.
    std::unique_ptr<LibraryFiles> files(new LibraryFiles(std::move(folder)));

    const std::string number = std::to_string(runNumber);
    const std::string suffix = platform::DynamicLibrarySuffix();
    // For run 17, "ethernetapi" becomes "ethernetapi_17" plus the platform's suffix.
    auto write = [&](const char* resource, const std::string& name, std::string& path) {
        const auto image = platform::FindRawResource(resource);
        if (image.empty()) throw std::runtime_error(std::string("The executable carries no ") + resource);
        const std::string fileName = name + "_" + number + suffix;
        std::string error;
        if (!files->folder_->WriteNewFile(fileName, image, &error)) throw std::runtime_error("Cannot write " + error);
        path = files->folder_->LoadPath(fileName);
        platform::ReleaseRawResource(image);  // written: its pages leave the resident set
    };
    write("DLLV1", "ethernetapi", files->pathV1_);
    write("DLLV2", "ethernetv2api", files->pathV2_);
    return files;
}

}  // namespace corvane::app
