/*
 * Starts a TDS server for one test on a loopback port chosen by the system and builds connection
 * texts that point at it. listening tells whether the port was bound, and the server is started
 * only when it was.
 */
#pragma once
// A TDS server on a free loopback port, in this process, answering from a FakeEngine.
#include <memory>
#include <string>

#include "db/ConnectionText.h"
#include "standin_tds/FakeEngine.h"
#include "tds/Server.h"

namespace standin::testing {

struct InProcessServer {
    explicit InProcessServer(const std::string& saPassword = "Secret#1",
                             const tds::ConnectionLimits& limits = {})
        : engine(saPassword), server(engine) {
        std::string error;
        server.setLimits(limits);
        listening = server.listen(0, error);
        if (listening) server.start();
    }
    ~InProcessServer() { server.stop(); }

    qk::db::ConnectionText text(const std::string& password,
                                const std::string& database = "master") const {
        // The host is written as address, a comma, then the port.
        return {"127.0.0.1," + std::to_string(server.port()), database, "sa", password};
    }
    std::string odbcText(const std::string& password,
                         const std::string& database = "master") const {
        return text(password, database).odbcText("{FreeTDS}");
    }

    FakeEngine engine;
    tds::Server server;
    bool listening = false;
};

}  // namespace standin::testing
