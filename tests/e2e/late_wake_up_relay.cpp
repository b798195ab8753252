/*
 * Stands in for an X server's Unix socket and passes traffic to the real one, pairing each
 * accepted client with a server connection of its own. A single thread polls the sockets: client
 * bytes are cut into protocol messages and queued with a due time, while server bytes go straight
 * back. The queue is released from its front, so a held event also delays whatever its connection
 * sent after it. The test's thread shares just two atomics with the relay thread, the watched
 * window and the count of held events. The constructor starts the thread last, and the destructor
 * joins it before closing anything it uses.
 */
#include "tests/e2e/late_wake_up_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include <X11/Xlib.h>

namespace e2e {
namespace {

// The core protocol's request codes the relay tells apart.
constexpr unsigned char kCreateWindow = 1;
constexpr unsigned char kSendEvent = 25;
// A connection's set-up message: 12 bytes, then the padded authorisation
// protocol's name and data, whose lengths are at bytes 6 and 8.
constexpr std::size_t kSetUpHeader = 12;
// Display numbers the relay tries, above those test servers take.
constexpr int kFirstDisplay = 300;
constexpr int kLastDisplay = 999;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Rounds up to a multiple of 4, the protocol's unit of length: 18 gives 20, and 16 stays 16.
std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

// Takes the most significant byte first, so the little-endian bytes 34 12 (hex) give 0x1234. The
// caller must have checked that `at + size` lies within `bytes`, and `size` may be at most 4.
std::uint32_t numberAt(const std::string& bytes, std::size_t at, std::size_t size, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : size - 1 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

// Drops the leading colon: ":300" gives "/tmp/.X11-unix/X300".
std::string socketPathOf(const std::string& display) { return "/tmp/.X11-unix/X" + display.substr(1); }

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("connecting to " + path);
    }
    return fd;
}

bool sendAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; a SIGPIPE would by default
        // end the whole test process.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Takes the lock file an X server takes for its display number, so that no
// server started beside the test takes the relay's.
bool lockDisplay(const std::string& lockPath) {
    // O_EXCL makes creation fail if the file exists, so two processes can't both take the same
    // number.
    const int fd = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        return false;
    }
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, pid, static_cast<std::size_t>(length)) == length;
    close(fd);
    return written;
}

}  // namespace

// One client paired with its server connection. It owns both descriptors, and only the relay
// thread touches it.
struct LateWakeUpRelay::Connection {
    struct Message {
        Clock::time_point due;
        std::string bytes;
    };

    int client = -1;
    int server = -1;
    bool setUp = false;  // the set-up message has passed
    bool bigEndian = false;
    bool madeWindow = false;
    // Nothing more will come from the client; the server may still be sending.
    bool clientDone = false;
    std::string unparsed;         // the client's bytes that are no whole message yet
    std::deque<Message> waiting;  // whole messages not yet passed on, in order

    ~Connection() {
        close(client);
        close(server);
    }

    // The length of the message `unparsed` begins with, or 0 until its length is known.
    std::size_t nextLength() const {
        if (!setUp) {
            if (unparsed.size() < kSetUpHeader) {
                return 0;
            }
            const bool big = unparsed[0] == 'B';
            // An 18-byte name with 16 bytes of data gives 12 + 20 + 16 = 48.
            return kSetUpHeader + padded(numberAt(unparsed, 6, 2, big)) + padded(numberAt(unparsed, 8, 2, big));
        }
        if (unparsed.size() < 4) {
            return 0;
        }
        // A length of 0 words: a big request, whose length follows in 32 bits.
        std::size_t words = numberAt(unparsed, 2, 2, bigEndian);
        if (words == 0) {
            if (unparsed.size() < 8) {
                return 0;
            }
            words = numberAt(unparsed, 4, 4, bigEndian);
        }
        // Lengths count 4-byte words, header included. A count still 0 here becomes 4 bytes,
        // because returning 0 would mean "not known yet" and stop the splitting.
        return words == 0 ? 4 : words * 4;
    }

    // Splits what has come into messages, each due now or, for an event sent
    // from a connection without a window, after `hold`. Returns how many are held.
    int takeMessages(std::chrono::milliseconds hold) {
        int held = 0;
        for (std::size_t length = nextLength(); length != 0 && unparsed.size() >= length; length = nextLength()) {
            Message message{Clock::now(), unparsed.substr(0, length)};
            unparsed.erase(0, length);
            // The set-up message must be told apart first: its first byte is the byte order, not a
            // request code.
            if (!setUp) {
                setUp = true;
                bigEndian = message.bytes[0] == 'B';
            } else if (static_cast<unsigned char>(message.bytes[0]) == kCreateWindow) {
                madeWindow = true;
            } else if (static_cast<unsigned char>(message.bytes[0]) == kSendEvent && !madeWindow) {
                // With a hold of 25 ms, an event read at 0 ms is due at 25. A request read at 1 ms
                // is due at once but stands behind it, so it leaves at 25 too and the order is
                // kept.
                message.due += hold;
                ++held;
            }
            waiting.push_back(std::move(message));
        }
        return held;
    }

    // Passes on the waiting messages that are due, or all when `releaseAll`.
    bool release(bool releaseAll) {
        const Clock::time_point now = Clock::now();
        while (!waiting.empty() && (releaseAll || waiting.front().due <= now)) {
            const std::string& bytes = waiting.front().bytes;
            if (!sendAll(server, bytes.data(), bytes.size())) {
                return false;
            }
            waiting.pop_front();
        }
        // Closes the sending half only once the queue is empty, or the client's last messages
        // would be lost. The server can still answer, and its own close then ends the connection.
        if (clientDone && waiting.empty()) {
            shutdown(server, SHUT_WR);
        }
        return true;
    }
};

LateWakeUpRelay::LateWakeUpRelay(const XServer& server, std::chrono::milliseconds hold)
    : hold_(hold), serverSocket_(socketPathOf(server.display())) {
    for (int number = kFirstDisplay; number <= kLastDisplay && listener_ < 0; ++number) {
        lockPath_ = "/tmp/.X" + std::to_string(number) + "-lock";
        if (!lockDisplay(lockPath_)) {
            continue;
        }
        display_ = ":" + std::to_string(number);
        socketPath_ = socketPathOf(display_);
        unlink(socketPath_.c_str());  // a socket left by a server that died holds no lock
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socketPath_);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0) {
            fail("listening on " + socketPath_);
        }
    }
    if (listener_ < 0) {
        throw std::runtime_error("no display number free for the relay");
    }
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    // The destructor writes to this pipe to wake a poll that may have no timeout.
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    // Connects to the real server directly. Through the relay, a query made on the relay thread
    // would wait for a reply that this same thread has to pass on.
    observer_ = XOpenDisplay(server.display().c_str());
    if (observer_ == nullptr) {
        throw std::runtime_error("the relay cannot connect to " + server.display());
    }
    thread_ = std::thread([this] { relay(); });
}

LateWakeUpRelay::~LateWakeUpRelay() {
    const char stop = 0;
    if (write(stopWrite_, &stop, 1) != 1) {
        std::perror("stopping the relay");
    }
    // Until the thread has ended it may still use the observer and the descriptors, so they are
    // closed after this.
    thread_.join();
    XCloseDisplay(observer_);
    close(stopRead_);
    close(stopWrite_);
    close(listener_);
    unlink(socketPath_.c_str());
    unlink(lockPath_.c_str());
}

// Looks only among the root window's direct children, so a window reparented into another counts
// as gone, as it does when the query fails. Each call costs a round trip to the server.
bool LateWakeUpRelay::watchedWindowExists() {
    const WindowId watched = watched_;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(observer_, DefaultRootWindow(observer_), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            found = found || children[i] == watched;
        }
        XFree(children);
    }
    return found;
}

void LateWakeUpRelay::relay() {
    // While anything is held, the watched window is looked at this often.
    constexpr int kLookEveryMs = 1;
    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        // Slots 0 and 1 are the stop pipe and the listener; connection i has its client at 2 + 2i
        // and its server at 3 + 2i.
        std::vector<pollfd> ready{{stopRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
        bool holding = false;
        for (const auto& connection : connections) {
            // poll skips a negative descriptor. A client at its end would otherwise stay readable
            // and keep the loop spinning.
            ready.push_back({connection->clientDone ? -1 : connection->client, POLLIN, 0});
            ready.push_back({connection->server, POLLIN, 0});
            holding = holding || !connection->waiting.empty();
        }
        if (poll(ready.data(), ready.size(), holding ? kLookEveryMs : -1) < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready[0].revents != 0) {
            return;
        }
        // A connection accepted below has no slots in `ready` this round, so the loop must not
        // look any up for it.
        const std::size_t polled = connections.size();
        if (ready[1].revents != 0) {
            auto connection = std::make_unique<Connection>();
            connection->client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            connection->server = connectTo(serverSocket_);
            connections.push_back(std::move(connection));
        }
        std::vector<std::unique_ptr<Connection>> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const bool fromClient = i < polled && ready[2 + 2 * i].revents != 0;
            const bool fromServer = i < polled && ready[3 + 2 * i].revents != 0;
            // Called even when neither side is ready, since a queued message may have come due or
            // the watched window may have gone.
            if (pass(*connections[i], fromClient, fromServer)) {
                kept.push_back(std::move(connections[i]));
            }
        }
        connections.swap(kept);
    }
}

bool LateWakeUpRelay::pass(Connection& connection, bool fromClient, bool fromServer) {
    char chunk[65536];
    if (fromClient) {
        const ssize_t got = read(connection.client, chunk, sizeof chunk);
        if (got > 0) {
            connection.unparsed.append(chunk, static_cast<std::size_t>(got));
            heldEvents_ += connection.takeMessages(hold_);
        } else {
            // An end of input and a read error are treated alike: what is queued goes out now,
            // held or not.
            connection.clientDone = true;
        }
    }
    bool open = true;
    if (fromServer) {
        const ssize_t got = read(connection.server, chunk, sizeof chunk);
        open = got > 0 && sendAll(connection.client, chunk, static_cast<std::size_t>(got));
    }
    const bool held = !connection.waiting.empty() && connection.waiting.front().due > Clock::now();
    // The server is asked about the window only while the front message is still held and a window
    // is being watched, which spares ordinary traffic the round trip.
    const bool releaseAll = connection.clientDone || (held && watched_ != 0 && !watchedWindowExists());
    // `release` stands first so that it runs even when the server's side has just ended.
    return connection.release(releaseAll) && open;
}

}  // namespace e2e
