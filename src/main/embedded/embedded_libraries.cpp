// The images of the two transport libraries, linked into the executable as
// the raw data "DLLV1" and "DLLV2" (see platform/resources.h). The build
// passes their paths in CORVANE_DLLV1_PATH and CORVANE_DLLV2_PATH.

#define CORVANE_EMBED(name, path)                                   \
    __asm__(".section .rodata.corvane_" #name ",\"a\",@progbits\n"  \
            ".balign 16\n"                                          \
            ".global corvane_resource_" #name "_begin\n"            \
            "corvane_resource_" #name "_begin:\n"                   \
            ".incbin \"" path "\"\n"                                \
            ".global corvane_resource_" #name "_end\n"              \
            "corvane_resource_" #name "_end:\n"                     \
            ".previous\n")

CORVANE_EMBED(DLLV1, CORVANE_DLLV1_PATH);
CORVANE_EMBED(DLLV2, CORVANE_DLLV2_PATH);
