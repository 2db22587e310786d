// corvane-stamp <file>: stamps the executable's checksum after linking.
#include <cstdio>

#include "crash/executable_checksum.h"

// Passes its one argument to StampExecutableChecksum; ends with 0 on success, 1 when stamping
// fails and 2 on a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-stamp <executable>\n");
        return 2;
    }
    if (!corvane::crash::StampExecutableChecksum(argv[1])) {
        std::fprintf(stderr, "corvane-stamp: cannot stamp %s\n", argv[1]);
        return 1;
    }
    return 0;
}
