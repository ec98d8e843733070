#include "platform/SigpipeHeld.h"

#include <pthread.h>

#include <ctime>

namespace platform {

SigpipeHeld::SigpipeHeld() {
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
}

SigpipeHeld::~SigpipeHeld() {
    // A signal raised by a write is directed at this thread, which the
    // kernel hands out before one pending for the whole process.
    if (raised && !wasPending) {
        const timespec zero{};
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace platform
