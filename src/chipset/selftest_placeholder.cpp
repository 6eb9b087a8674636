// Placeholders until the Paula self-tests exist.
#include <cstdio>

#include "vorlo/commands.h"

// Fails with 1 after a message on standard error, ignoring the machine and the duration, so the
// command's exit status reports failure.
int paula_audio_test(Machine*, double) {
    std::fputs("paula-test: not available yet\n", stderr);
    return 1;
}
int cpu_paula_test(Machine*, double) {
    std::fputs("cpu-paula-test: not available yet\n", stderr);
    return 1;
}
int paula_wav_test(Machine*, const char*, double) {
    std::fputs("paula-wav: not available yet\n", stderr);
    return 1;
}
