// A library as another user would plant it: loading it runs its code, which
// leaves the file named by CORVANE_PLANTED_MARKER behind as the proof.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void PlantedCodeRuns() {
    if (const char* marker = std::getenv("CORVANE_PLANTED_MARKER")) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}
