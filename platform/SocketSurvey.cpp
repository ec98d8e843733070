#include "platform/SocketSurvey.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform {
namespace {

struct DumpRequest {
    nlmsghdr header;
    unix_diag_req request;
};

int SendDumpRequest(int fd) {
    DumpRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = 1U << TCP_LISTEN;
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = sendto(fd, &message, sizeof message, 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    return sent == static_cast<ssize_t>(sizeof message) ? 0 : errno;
}

// One socket's record; nothing when it has no abstract name or no owner.
std::optional<ListeningSocket> ReadRecord(const nlmsghdr& header) {
    const auto* record = static_cast<const unix_diag_msg*>(NLMSG_DATA(&header));
    int length = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(sizeof *record));
    std::optional<std::string> name;
    std::optional<uid_t> uid;
    for (const auto* attribute = reinterpret_cast<const rtattr*>(record + 1);
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME && size > 1 && data[0] == '\0') {
            name = std::string(data + 1, size - 1);
        } else if (attribute->rta_type == UNIX_DIAG_UID && size >= sizeof(uint32_t)) {
            uint32_t value = 0;
            std::memcpy(&value, data, sizeof value);
            uid = value;
        }
    }
    if (!name || !uid) return std::nullopt;
    return ListeningSocket{*name, *uid};
}

// Reads the dump to its end; 0 or the errno that stopped it.
int ReadDump(int fd, std::vector<ListeningSocket>& sockets) {
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? EPROTO : errno;
        int left = static_cast<int>(got);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) return 0;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                return failure->error != 0 ? -failure->error : EPROTO;
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            if (auto socket = ReadRecord(*header)) sockets.push_back(std::move(*socket));
        }
    }
}

}  // namespace

SocketSurvey SurveyListeningSockets() {
    SocketSurvey survey;
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        survey.error = errno;
        return survey;
    }
    survey.error = SendDumpRequest(fd);
    if (survey.error == 0) survey.error = ReadDump(fd, survey.sockets);
    close(fd);
    survey.ok = survey.error == 0;
    if (!survey.ok) survey.sockets.clear();
    return survey;
}

}  // namespace platform
