#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// A socket listening on a name of the abstract namespace, with the user that
// made it as the kernel keeps it: nobody can bind a socket that reads as
// another user's.
struct ListeningSocket {
    std::string name;  // without the leading '\0'
    uid_t uid = 0;
};

struct SocketSurvey {
    bool ok = false;
    int error = 0;  // errno when not ok
    std::vector<ListeningSocket> sockets;
};

// Every listening socket with an abstract name in this network namespace,
// asked of the kernel's socket diagnostics. Connects to none of them, so a
// socket whose queue another user filled is seen all the same.
SocketSurvey SurveyListeningSockets();

}  // namespace platform
