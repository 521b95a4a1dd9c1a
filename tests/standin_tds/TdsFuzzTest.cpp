// A short, bounded fuzz run of the packet and request parsers with random and mutated
// input: every input must give a result or an error, never a crash or a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "standin_tds/PacketBuilders.h"
#include "tds/Login.h"
#include "tds/Packets.h"
#include "tds/Requests.h"

using namespace standin::tds;
using namespace standin::testing;

namespace {

// Wall-clock limit shared by both tests; each loop also stops at a fixed run count, so a fast
// machine ends on the count and a slow one on the time.
constexpr auto kBudget = std::chrono::milliseconds(1500);

// Runs every parser on a payload; returns how many accepted it.
int parseEverything(const Bytes& payload) {
    // The one error string is reused and overwritten by each parser, since only acceptance is
    // counted; eight parses run per payload, so the result ranges from 0 to 8.
    std::string error;
    int accepted = 0;
    accepted += parsePreLogin(payload, error).has_value();
    accepted += parseLogin7(payload, error).has_value();
    for (const bool allHeaders : {true, false}) {  // 7.2+ and 7.1 requests
        accepted += parseSqlBatch(payload, error, allHeaders).has_value();
        accepted += parseTransactionRequest(payload, error, allHeaders).has_value();
        accepted += parseRpcProcedure(payload, error, allHeaders).has_value();
    }
    return accepted;
}

// Works on its own copy and applies 1 to 8 random edits, each chosen from four kinds: overwrite a
// byte with a random value, truncate, insert a random byte, or set a byte to 0xFF or 0x00.
Bytes mutate(Bytes input, std::mt19937& random) {
    std::uniform_int_distribution<int> kind(0, 3);
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        // On empty input the position is 0, so truncation leaves it empty and insertion goes at
        // the front; the two byte-writing edits check for emptiness themselves.
        const std::size_t at = input.empty() ? 0 : random() % input.size();
        switch (kind(random)) {
            case 0:
                if (!input.empty()) input[at] = static_cast<std::uint8_t>(random());
                break;
            // Truncation keeps bytes [0, at), so with a 10-byte input and at = 3 only the first
            // three remain.
            case 1: input.resize(at); break;
            case 2:
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(random()));
                break;
            default:
                if (!input.empty()) input[at] = random() % 2 ? 0xFF : 0x00;
        }
    }
    return input;
}

// One valid payload per parser family: pre-login, LOGIN7, a UTF-16 batch with non-ASCII text, a
// transaction request and an RPC by numeric id, the last three wrapped in ALL_HEADERS.
std::vector<Bytes> seeds() {
    Login7Fields login;
    login.password = "secret;中";
    login.database = "master";
    return {buildPreLoginRequest(0), buildLogin7(login),
            withAllHeaders(utf8ToUtf16leBytes("select 1; select N'中文'")),
            withAllHeaders({7, 0, 0, 1, 0, 0}), withAllHeaders({0xFF, 0xFF, 10, 0, 0, 0})};
}

}  // namespace

TEST(TdsFuzz, ParsersSurviveMutatedAndRandomPayloads) {
    // Fixed seed, so an input that crashes a parser recurs on every run.
    std::mt19937 random(20240611);
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    const auto valid = seeds();
    // Every seed must be accepted by at least one parser, so the mutations start from input that
    // gets past the first checks.
    for (const auto& seed : valid)
        ASSERT_GE(parseEverything(seed), 1);  // the seeds themselves parse
    long runs = 0;
    while (std::chrono::steady_clock::now() < deadline && runs < 2'000'000) {
        Bytes input;
        // One run in four is pure noise of 0 to 299 bytes; the other three mutate the seeds in
        // turn.
        if (runs % 4 == 0) {
            input.resize(random() % 300);
            for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
        } else {
            input = mutate(valid[static_cast<std::size_t>(runs) % valid.size()], random);
        }
        parseEverything(input);
        ++runs;
    }
    // Fails unless more than 1000 inputs ran within the budget.
    EXPECT_GT(runs, 1000);
}

TEST(TdsFuzz, AssemblerSurvivesMutatedPacketStreams) {
    std::mt19937 random(7);
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    Bytes stream;
    for (const auto& seed : seeds())
        for (const auto& packet : splitIntoPackets(PacketType::SqlBatch, seed, 512, 0))
            stream.insert(stream.end(), packet.begin(), packet.end());
    long runs = 0, messages = 0;
    while (std::chrono::steady_clock::now() < deadline && runs < 500'000) {
        // The whole concatenated packet stream is mutated, so edits hit packet headers as well as
        // payloads.
        const Bytes input = mutate(stream, random);
        MessageAssembler assembler;
        std::vector<Message> completed;
        std::string error;
        for (std::size_t at = 0; at < input.size();) {
            // Pieces of 1 to 700 bytes, capped at what remains, split headers and payloads at
            // random points.
            const std::size_t piece = std::min<std::size_t>(1 + random() % 700, input.size() - at);
            // A refused feed ends this stream, because a failed assembler stays failed.
            if (!assembler.feed(input.data() + at, piece, completed, error)) break;
            at += piece;
        }
        for (const auto& message : completed) parseEverything(message.payload);
        messages += static_cast<long>(completed.size());
        ++runs;
    }
    EXPECT_GT(runs, 100);
    EXPECT_GT(messages, 0);  // some mutations keep the framing intact
}
