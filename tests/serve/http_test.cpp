// The web host's HTTP set-up (tools/serve/http.h): the Host headers it answers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/serve/http.h"

namespace {

TEST(HttpHosts, TheHostABrowserSendsIsAnsweredOnEveryPort) {
    struct Case {
        const char* host;
        int port;
        std::vector<std::string> answered;
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        // http's own port: a browser sends the Host without it
        {"127.0.0.1", 80, {"127.0.0.1", "localhost", "[::1]", "127.0.0.1:80", "localhost:80", "[::1]:80"},
         {"evil.example", "evil.example:80", "127.0.0.1:8080", ""}},
        {"localhost", 80, {"127.0.0.1", "localhost", "localhost:80"}, {"evil.example"}},
        {"::1", 80, {"[::1]", "[::1]:80"}, {"::1", "evil.example"}},
        // any other port: the Host names it
        {"127.0.0.1", 8080, {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"},
         {"127.0.0.1", "localhost", "127.0.0.1:80", "evil.example:8080"}},
        {"127.0.0.1", 443, {"127.0.0.1:443"}, {"127.0.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        const std::set<std::string> allowed = ddhost::serve::AllowedHosts(c.host, c.port);
        for (const auto& h : c.answered) EXPECT_TRUE(allowed.count(h)) << h;
        for (const auto& h : c.refused) EXPECT_FALSE(allowed.count(h)) << h;
    }
    // Beyond this computer any Host is answered; the token guards the server.
    EXPECT_TRUE(ddhost::serve::AllowedHosts("0.0.0.0", 80).empty());
    EXPECT_TRUE(ddhost::serve::AllowedHosts("192.0.2.7", 8080).empty());
}

}  // namespace
