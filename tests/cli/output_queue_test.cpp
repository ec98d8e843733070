// The output queue against real readers that stop: a full pipe, a terminal
// stopped with Ctrl+S, a pipe whose reader is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/OutputDescriptor.h"
#include "cli/OutputQueue.h"
#include "cli/QueuedStreamBuffer.h"

namespace {

// A pipe of one page that a reader filled and then stopped reading.
class FullPipe {
  public:
    FullPipe() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
        fcntl(writeEnd, F_SETPIPE_SZ, 4096);
        const std::string filler(4096, '.');
        while (write(writeEnd, filler.data(), filler.size()) > 0) fillerBytes += filler.size();
        // The program's end blocks, as standard output does.
        fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) & ~O_NONBLOCK);
    }
    ~FullPipe() {
        if (readEnd >= 0) close(readEnd);
        close(writeEnd);
    }
    // Everything the queue wrote once the reader is back, the filler left out.
    std::string ReadAgain(cli::OutputQueue& queue) {
        std::string text;
        char chunk[4096];
        for (int round = 0; round < 1000 && (queue.Pending() || round == 0); ++round) {
            ssize_t n;
            while ((n = read(readEnd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
            queue.Flush();
        }
        ssize_t n;
        while ((n = read(readEnd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
        return text.substr(std::min(text.size(), fillerBytes));
    }
    void ReaderGone() {
        close(readEnd);
        readEnd = -1;
    }

    int readEnd = -1;
    int writeEnd = -1;
    std::size_t fillerBytes = 0;
};

struct Said {
    const char* text;
    const char* key;  // null: lasting
};

struct QueueCase {
    const char* name;
    std::vector<Said> said;
    const char* read;
};

const QueueCase kQueueCases[] = {
    {"only the latest progress waits", {{"1%\n", "a"}, {"2%\n", "a"}, {"3%\n", "a"}}, "3%\n"},
    {"each radio keeps its latest",
     {{"A1\n", "a"}, {"B1\n", "b"}, {"A2\n", "a"}, {"B2\n", "b"}, {"A3\n", "a"}},
     "B2\nA3\n"},
    {"lasting text is never dropped", {{"begin\n", nullptr}, {"end\n", nullptr}}, "begin\nend\n"},
    {"progress before lasting text stays before it",
     {{"A 90%\n", "a"}, {"A 100%\n", "a"}, {"area done\n", nullptr}, {"B 10%\n", "a"}},
     "A 100%\narea done\nB 10%\n"},
};

TEST(OutputQueue, AStoppedReaderGetsLastingTextAndTheLatestProgress) {
    for (const QueueCase& c : kQueueCases) {
        SCOPED_TRACE(c.name);
        FullPipe pipe;
        cli::OutputQueue queue(pipe.writeEnd);
        for (const Said& s : c.said) {
            if (s.key == nullptr)
                queue.AddLasting(s.text);
            else
                queue.AddTransient(s.text, s.key);
            queue.Flush();  // would block here if the queue waited for the reader
        }
        EXPECT_TRUE(queue.Pending());
        EXPECT_EQ(pipe.ReadAgain(queue), c.read);
    }
}

TEST(OutputQueue, AReaderGoneDropsTheOutputWithoutStoppingTheProgram) {
    signal(SIGPIPE, SIG_IGN);  // as the program does
    FullPipe pipe;
    cli::OutputQueue queue(pipe.writeEnd);
    queue.AddLasting("result\n");
    pipe.ReaderGone();
    queue.Flush();
    queue.AddLasting("more\n");
    EXPECT_FALSE(queue.Pending());
    EXPECT_EQ(queue.Dropped(), std::string("result\nmore\n").size());
}

// A raw pseudo-terminal whose line discipline took a Ctrl+S from the
// master's side: it takes nothing more until a Ctrl+Q.
struct StoppedTerminal {
    StoppedTerminal() {
        termios raw{};
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || tcgetattr(slave, &raw) != 0)
            return;
        cfmakeraw(&raw);
        raw.c_iflag |= IXON;
        const char stop = 0x13;
        stopped = tcsetattr(slave, TCSANOW, &raw) == 0 && write(master, &stop, 1) == 1;
        usleep(50000);  // the line discipline takes it in its own time
    }
    ~StoppedTerminal() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    StoppedTerminal(const StoppedTerminal&) = delete;
    StoppedTerminal& operator=(const StoppedTerminal&) = delete;

    int master = -1;
    int slave = -1;
    bool stopped = false;
};

// A terminal stopped with Ctrl+S takes nothing; after Ctrl+Q it gets every
// lasting byte in order, through a descriptor of the queue's own.
TEST(OutputQueue, ATerminalStoppedWithCtrlSGetsEverythingAfterCtrlQ) {
    const StoppedTerminal terminal;
    ASSERT_TRUE(terminal.stopped);
    const int master = terminal.master;
    const int slave = terminal.slave;
    const int slaveFlags = fcntl(slave, F_GETFL);
    const char start = 0x11;

    std::string sent;
    {
        cli::OutputQueue queue(slave);
        for (int i = 0; i < 2000; ++i) {
            const std::string line = "line " + std::to_string(i) + " of the screen text\n";
            queue.AddLasting(line);
            queue.Flush();
            sent += line;
        }
        EXPECT_TRUE(queue.Pending());
        ASSERT_EQ(write(master, &start, 1), 1);
        std::string got;
        char chunk[4096];
        for (int round = 0; round < 2000 && got.size() < sent.size(); ++round) {
            queue.Flush();
            pollfd readable{master, POLLIN, 0};
            if (poll(&readable, 1, 10) > 0) {
                const ssize_t n = read(master, chunk, sizeof chunk);
                if (n > 0) got.append(chunk, n);
            }
        }
        EXPECT_EQ(got, sent);
        EXPECT_EQ(queue.Dropped(), 0U);
    }
    // The shell's terminal is left as it was: blocking.
    EXPECT_EQ(fcntl(slave, F_GETFL), slaveFlags);
}

// What a stream says inside a TransientOutput is one transient piece; the
// same writer on a plain string stream just writes.
TEST(OutputQueue, TransientOutputMarksOnlyAQueuedStream) {
    FullPipe pipe;
    cli::OutputQueue queue(pipe.writeEnd);
    cli::QueuedStreamBuffer buffer(queue);
    std::ostream out(&buffer);
    for (int percent = 10; percent <= 30; percent += 10) {
        const cli::TransientOutput transient(out, "progress");
        out << "\r" << percent << '%' << std::flush;
    }
    out << "\n" << std::flush;
    EXPECT_EQ(pipe.ReadAgain(queue), "\r30%\n");

    std::ostringstream plain;
    {
        const cli::TransientOutput transient(plain, "progress");
        plain << "10%";
    }
    EXPECT_EQ(plain.str(), "10%");
}

// What the child below found; 0 when all held.
enum SharedTerminalFault {
    kFine = 0,
    kWritesWouldWait = 1,
    kSharedFlagsChanged = 2,
    kNoRefusal = 3,
    kCannotBecomeNobody = 4,
    kControllingTerminalShared = 5,
};

// As another user's program on a terminal it may not open again (after su),
// stopped with Ctrl+S: nothing waits, and the description it shares with the
// shell stays blocking, during its life and after, so that neither the shell
// nor a crash of ours is left with O_NONBLOCK.
int WriteAsNobody(int slave, bool controlling) {
    constexpr uid_t kNobody = 65534;
    setsid();
    if (controlling && ioctl(slave, TIOCSCTTY, 0) != 0) return kCannotBecomeNobody;
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
        return kCannotBecomeNobody;
    alarm(20);  // a write that waits ends the child instead of the test
    const int flags = fcntl(slave, F_GETFL);
    cli::OutputDescriptor out(slave);
    if (out.PollHandle() < 0) return kWritesWouldWait;
    // Reached again through /dev/tty, which asks nothing of the terminal's node.
    if (controlling && out.PollHandle() == slave) return kControllingTerminalShared;
    const std::string chunk(4096, 'x');
    ssize_t n = 0;
    for (int i = 0; i < 1000 && (n = out.Write(chunk.data(), chunk.size())) > 0; ++i) {
        if (fcntl(slave, F_GETFL) != flags) return kSharedFlagsChanged;
    }
    if (n != 0) return kNoRefusal;
    return fcntl(slave, F_GETFL) == flags ? kFine : kSharedFlagsChanged;
}

TEST(OutputDescriptor, AnotherUsersStoppedTerminalNeitherWaitsNorKeepsNonBlocking) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    for (const bool controlling : {true, false}) {
        SCOPED_TRACE(controlling ? "its controlling terminal" : "not its controlling terminal");
        const StoppedTerminal terminal;
        ASSERT_TRUE(terminal.stopped);
        const pid_t child = fork();
        if (child == 0) _exit(WriteAsNobody(terminal.slave, controlling));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kFine);
    }
}

}  // namespace
