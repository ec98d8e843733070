#include "platform/InputGroup.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace platform {

InputGroup::InputGroup() : group(epoll_create1(EPOLL_CLOEXEC)) {}

InputGroup::~InputGroup() {
    if (group >= 0) close(group);
}

void InputGroup::Set(const std::vector<int>& handles) {
    if (group < 0) return;
    // A closed member has left the group by itself; removing it again fails harmlessly.
    for (int handle : members) epoll_ctl(group, EPOLL_CTL_DEL, handle, nullptr);
    members.clear();
    for (int handle : handles) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = handle;
        if (epoll_ctl(group, EPOLL_CTL_ADD, handle, &event) == 0) members.push_back(handle);
    }
}

}  // namespace platform
