#pragma once
#include <csignal>

namespace platform {

// A write can never end the program through SIGPIPE: the signal is held
// back in this thread while the guard lives, and the one that a write failing
// with EPIPE raised is taken off again. Only that one: a SIGPIPE that was
// pending already, or that another thread or process sent meanwhile, stays.
class SigpipeHeld {
  public:
    SigpipeHeld();
    ~SigpipeHeld();
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

    // The write failed with EPIPE, which raised a SIGPIPE of ours.
    void Raised() { raised = true; }

  private:
    sigset_t pipeOnly{};
    sigset_t previous{};
    bool wasPending = false;
    bool raised = false;
};

}  // namespace platform
