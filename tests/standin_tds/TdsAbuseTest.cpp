// A bounded fuzz run against the listening server: bursts of malformed streams, logins
// that stall, oversized messages and clients that cancel and vanish. After every burst
// the server still serves, and its threads, descriptors and memory are back where they
// started.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "standin_tds/InProcessServer.h"
#include "standin_tds/PacketBuilders.h"
#include "standin_tds/RawClient.h"

using namespace standin;
using namespace standin::testing;
using tds::Bytes;
using tds::PacketType;

namespace {

// Counts entries whose names do not start with a dot. On /proc/self/task and /proc/self/fd this
// gives the process's threads and open descriptors; a folder that cannot be opened counts as 0.
int entriesIn(const char* folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// The second field of statm is resident pages, scaled to KiB. For example, 1000 pages of 4096
// bytes gives 4000 KiB.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Joins the packets of one message into one byte stream, so several messages can be sent in one
// write.
Bytes framed(PacketType type, const Bytes& payload) {
    Bytes out;
    for (const auto& packet : tds::splitIntoPackets(type, payload, 4096, 0))
        out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

// Applies 1 to 6 random edits: overwrite a byte, truncate at a point, or insert a byte. Truncating
// to empty ends the edits early. The same generator state always yields the same result.
Bytes mutate(Bytes input, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < edits && !input.empty(); ++i) {
        const std::size_t at = random() % input.size();
        switch (random() % 3) {
            case 0: input[at] = static_cast<std::uint8_t>(random()); break;
            case 1: input.resize(at); break;
            default:
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(random()));
        }
    }
    return input;
}

// Sends the bytes, closes the sending side and reads until the server closes.
void sendAndDrain(int port, const Bytes& bytes) {
    // Every failure is ignored: the aim is to load the server, not to check this client.
    RawClient client;
    if (!client.connect(port)) return;
    client.sendBytes(bytes);
    client.shutdownSending();
    client.closedWithin(3000);
}

class TdsAbuse : public ::testing::Test {
protected:
    // A 300 ms login time-out lets stalled logins end within a burst; the 64 KiB message limit is
    // what the 200 KiB batches go over.
    static tds::ConnectionLimits limits() {
        tds::ConnectionLimits l;
        l.loginTimeout = std::chrono::milliseconds(300);
        l.maxMessageSize = 64 * 1024;
        return l;
    }

    // prelogin and loggedIn are prefixes that bring a connection to the point where garbage
    // arrives: after pre-login, or after a LOGIN7 with the right password.
    void SetUp() override {
        ASSERT_TRUE(fake.listening);
        fake.engine.answer("select 1", batchOf({countOutcome(1)}));
        Login7Fields login;
        login.password = "Secret#1";
        prelogin = framed(PacketType::PreLogin, buildPreLoginRequest(2));
        loggedIn = prelogin;
        const Bytes loginBytes = framed(PacketType::Login7, buildLogin7(login));
        loggedIn.insert(loggedIn.end(), loginBytes.begin(), loginBytes.end());
    }

    void burst(std::mt19937& random) {
        const int port = fake.server.port();
        std::vector<std::unique_ptr<RawClient>> stalled;
        for (int i = 0; i < 20; ++i) {  // held open until the login time-out ends them
            stalled.push_back(std::make_unique<RawClient>());
            // Only three bytes of a packet header, never completed, so these connections wait on
            // the login time-out.
            if (stalled.back()->connect(port)) stalled.back()->sendBytes(Bytes{0x12, 0x01, 0x00});
        }
        for (int i = 0; i < 60; ++i) {
            // Garbage arrives in turn after nothing, after pre-login, or after a full login.
            Bytes stream = i % 3 == 0 ? Bytes{} : i % 3 == 1 ? prelogin : loggedIn;
            const Bytes seed =
                framed(static_cast<PacketType>(std::array<int, 5>{1, 3, 6, 0x0E, 0x10}[i % 5]),
                       withAllHeaders(tds::utf8ToUtf16leBytes("select 1")));
            const Bytes garbage = mutate(seed, random);
            stream.insert(stream.end(), garbage.begin(), garbage.end());
            sendAndDrain(port, stream);
        }
        for (int i = 0; i < 3; ++i) {  // above the message limit
            Bytes stream = loggedIn;
            // 200 KiB of payload against the 64 KiB limit.
            const Bytes big = framed(PacketType::SqlBatch, withAllHeaders(Bytes(200 * 1024, 'x')));
            stream.insert(stream.end(), big.begin(), big.end());
            sendAndDrain(port, stream);
        }
        for (int i = 0; i < 5; ++i) {  // cancel a running batch, then vanish without reading
            RawClient client;
            // The batch and the attention are sent without reading any reply; the client's
            // destructor then closes the socket.
            if (client.connect(port) && client.login("Secret#1")) {
                client.send(PacketType::SqlBatch,
                            withAllHeaders(tds::utf8ToUtf16leBytes(kSlowSql)));
                client.send(PacketType::Attention, {});
            }
        }
        // Waits up to 3 s per stalled client for the server to drop it, so the burst ends only
        // after the login time-out has cleared them.
        for (auto& client : stalled) client->closedWithin(3000);
    }

    // Polls every 20 ms for up to 10 s, then checks once more, so a condition met right at the
    // deadline still counts.
    template <typename Condition>
    static bool settles(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return condition();
    }

    // The server runs inside this test process, which is why the process's threads, descriptors
    // and memory measure it.
    InProcessServer fake{"Secret#1", limits()};
    Bytes prelogin, loggedIn;
};

}  // namespace

TEST_F(TdsAbuse, BurstsLeaveThreadsDescriptorsAndMemoryAsTheyWere) {
    // The baselines are taken before any burst. The fixed seed makes every run send the same
    // streams.
    const int threads = entriesIn("/proc/self/task");
    const int descriptors = entriesIn("/proc/self/fd");
    std::mt19937 random(4242);
    long firstResident = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("burst " + std::to_string(round));
        burst(random);
        EXPECT_TRUE(settles([&] { return entriesIn("/proc/self/task") == threads; }))
            << entriesIn("/proc/self/task") << " threads, " << threads << " before";
        EXPECT_TRUE(settles([&] { return entriesIn("/proc/self/fd") == descriptors; }))
            << entriesIn("/proc/self/fd") << " descriptors, " << descriptors << " before";
        EXPECT_TRUE(settles([&] { return fake.engine.liveSessions() == 0; }));
        // After each burst, a new client must still log in and get a reply to select 1.
        RawClient client;
        ASSERT_TRUE(client.connect(fake.server.port()));
        ASSERT_TRUE(client.login("Secret#1"));
        ASSERT_TRUE(
            client.send(PacketType::SqlBatch, withAllHeaders(tds::utf8ToUtf16leBytes("select 1"))));
        ASSERT_TRUE(client.readMessage());
        client.close();
        // Memory is sampled after the first burst, so growth from first use is excluded; the four
        // later bursts may add less than 8 * 1024 KiB, which is 8 MiB.
        if (round == 0) firstResident = residentKiB();
    }
    // Later bursts reuse what the first one took instead of adding to it. (A sanitizer
    // keeps freed memory in quarantine on purpose, so there the figure says nothing.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(residentKiB() - firstResident, 8 * 1024)
        << "KiB resident after the first burst: " << firstResident;
#endif
}
