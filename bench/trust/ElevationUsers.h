#pragma once
// A user database of two, root and an ordinary user with a home of the
// row's, served to the program by nss_wrapper: the machine's own database
// is left alone, and the retry "under sudo" finds the user's home by number.
#include <sys/types.h>

#include <string>

#include "bench/trust/CliProcess.h"

namespace trust {

constexpr uid_t kUserUid = 4242;

// The preload library's path, or "" when it is not installed.
std::string NssWrapperLibrary();

class ElevationUsers {
  public:
    ElevationUsers(const std::string& folder, const std::string& rootHome,
                   const std::string& userHome);
    bool Ready() const { return ready; }
    // The program of `launch` then sees these users.
    void AddTo(Launch& launch, const std::string& library) const;

  private:
    std::string passwd;
    std::string group;
    bool ready = false;
};

}  // namespace trust
