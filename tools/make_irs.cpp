// brisamund_make_irs <folder>: writes the synthetic impulse-response set (32 instrument files and
// "Correction.wav") into folder. Run by the build; exits 1 with a message when it cannot write.
#include "tools/ImpulseResponseSet.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "brisamund_make_irs");
        return 2;
    }
    std::string error;
    if (!brisamund_irs::writeImpulseResponseSet(argv[1], error))
    {
        std::fprintf(stderr, "brisamund_make_irs: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
