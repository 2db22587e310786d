#include "app/library_files.h"

#include <random>

#include "platform/system/dynamic_library.h"
#include "platform/system/private_files.h"
#include "platform/system/resources.h"

namespace corvane::app {

int LibraryFiles::DrawRunNumber() {
    std::random_device seed;
    std::mt19937 generator(seed());
    return std::uniform_int_distribution<int>(0, 254)(generator);
}

std::unique_ptr<LibraryFiles> LibraryFiles::Extract(const std::string& tempFolder, int runNumber) {
    const auto folder = platform::CreatePrivateFolder(tempFolder, "corvane-");
    if (!folder) throw std::runtime_error("Cannot create a folder for the transport libraries in " + tempFolder);
    std::unique_ptr<LibraryFiles> files(new LibraryFiles(*folder));

    const std::string number = std::to_string(runNumber);
    const std::string suffix = platform::DynamicLibrarySuffix();
    auto write = [&](const char* resource, const std::string& name, std::string& path) {
        const auto image = platform::FindRawResource(resource);
        if (image.empty()) throw std::runtime_error(std::string("The executable carries no ") + resource);
        path = files->folder_ + name + "_" + number + suffix;
        std::string error;
        if (!platform::WriteNewFile(path, image, &error)) {
            path.clear();
            throw std::runtime_error("Cannot write " + error);
        }
    };
    write("DLLV1", "ethernetapi", files->pathV1_);
    write("DLLV2", "ethernetv2api", files->pathV2_);
    return files;
}

LibraryFiles::~LibraryFiles() {
    for (const std::string* path : {&pathV1_, &pathV2_}) {
        if (!path->empty() && platform::FileExists(*path)) platform::DeleteFileAt(*path);
    }
    platform::DeleteFolder(folder_);
}

}  // namespace corvane::app
