#include "crash/dsn.hpp"
#include "crash/envelope.hpp"
#include "crash/redact.hpp"
#include "crash/reporter.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tovra::crash {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// --- DSN -----------------------------------------------------------------------------------

static_assert(split_dsn("https://abc@o1.ingest.example.com/42", false).has_value());
static_assert(!split_dsn("http://abc@o1.ingest.example.com/42", false).has_value());

struct DsnCase {
    const char* dsn;
    const char* envelope_url; // nullptr: refused
    const char* key;
};

class DsnParsing : public ::testing::TestWithParam<DsnCase> {};

TEST_P(DsnParsing, GivesTheEnvelopeAddressAndKey) {
    auto parsed = parse_dsn(GetParam().dsn);
    if (!GetParam().envelope_url) {
        EXPECT_FALSE(parsed.has_value()) << GetParam().dsn;
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << GetParam().dsn;
    EXPECT_EQ(parsed->envelope_url, GetParam().envelope_url);
    EXPECT_EQ(parsed->public_key, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Dsns, DsnParsing,
    ::testing::Values(DsnCase{"https://abc123@o1.ingest.example.com/42",
                              "https://o1.ingest.example.com/api/42/envelope/", "abc123"},
                      DsnCase{"https://k@host.example:9000/prefix/7",
                              "https://host.example:9000/prefix/api/7/envelope/", "k"},
                      DsnCase{"https://k:legacysecret@host.example/7/",
                              "https://host.example/api/7/envelope/", "k"},
                      DsnCase{"http://k@host.example/7", nullptr,
                              nullptr}, // https only outside tests
                      DsnCase{"https://host.example/7", nullptr, nullptr},  // no key
                      DsnCase{"https://@host.example/7", nullptr, nullptr}, // empty key
                      DsnCase{"https://k@host.example/", nullptr, nullptr}, // no project
                      DsnCase{"https://k@host.example", nullptr, nullptr},
                      DsnCase{"https://k@/7", nullptr, nullptr},
                      DsnCase{"https://k@evil.example#@host.example/7", nullptr, nullptr},
                      DsnCase{"https://k@host.example/7?x=1", nullptr, nullptr},
                      DsnCase{"ftp://k@host.example/7", nullptr, nullptr},
                      DsnCase{"", nullptr, nullptr}));

TEST(DsnParsingForTests, PlainHttpOnlyBehindTheSwitch) {
    auto parsed = parse_dsn("http://key@127.0.0.1:8080/5", true);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->envelope_url, "http://127.0.0.1:8080/api/5/envelope/");
    EXPECT_EQ(auth_header(*parsed),
              "Sentry sentry_version=7, sentry_client=tovra-desktop/3.1.0-rc3, sentry_key=key");
}

// --- Redaction -----------------------------------------------------------------------------

struct RedactCase {
    const char* in;
    const char* out;
};

class Redaction : public ::testing::TestWithParam<RedactCase> {};

TEST_P(Redaction, ReplacesTokenAndReviewValues) {
    EXPECT_EQ(redact_text(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Redaction,
    ::testing::Values(RedactCase{"ws://127.0.0.1:4100/ws/events?token=abc123&project_id=p1",
                                 "ws://127.0.0.1:4100/ws/events?token=[redacted]&project_id=p1"},
                      RedactCase{"http://x/#tovra-token=aaa&tovra-review=bbb",
                                 "http://x/#tovra-token=[redacted]&tovra-review=[redacted]"},
                      RedactCase{"TOVRA-REVIEW=Secret#frag", "TOVRA-REVIEW=[redacted]#frag"},
                      RedactCase{"Token=abc def", "Token=[redacted] def"},
                      RedactCase{"reviewToken=abc", "reviewToken=[redacted]"},
                      RedactCase{"token=a\tb", "token=[redacted]\tb"},
                      RedactCase{R"(token=abc"x)", R"(token=[redacted]"x)"},
                      RedactCase{"token=abc'x", "token=[redacted]'x"},
                      RedactCase{R"(token=abc\nrest)", R"(token=[redacted]\nrest)"},
                      RedactCase{"token=token=abc", "token=[redacted]"},
                      RedactCase{"token=", "token="}, RedactCase{"token=&x=1", "token=&x=1"},
                      RedactCase{"tokens=abc review abc", "tokens=abc review abc"},
                      RedactCase{"no secrets here", "no secrets here"}));

TEST(Redaction, WorksOnTheJsonTextOfAnItem) {
    json item = {{"url", "ws://h/ws?token=s3cr3t&project_id=p"},
                 {"nested", {{"list", {"tovra-review=r3v", "plain"}}}},
                 {"quoted", "token=\"q\""}};
    auto out = redact(item);
    EXPECT_EQ(out["url"], "ws://h/ws?token=[redacted]&project_id=p");
    EXPECT_EQ(out["nested"]["list"][0], "tovra-review=[redacted]");
    EXPECT_EQ(out["nested"]["list"][1], "plain");
    // In JSON text the quote is escaped, so the value ends at the backslash: nothing to replace.
    EXPECT_EQ(out["quoted"], "token=\"q\"");
    // Invalid UTF-8 does not lose the item.
    EXPECT_NO_THROW(redact(json{{"m", std::string("token=\xff\xfe")}}));
}

// --- Envelope ------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& body) {
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Envelope, EventCarriesTheSettingsAndNoSecrets) {
    ErrorEvent event;
    event.event_id = new_event_id();
    event.timestamp =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    event.type = "CoreStartFailed";
    event.message = "health check failed for http://127.0.0.1:1/api/health?token=topsecret";
    event.breadcrumbs.push_back(
        {event.timestamp, "core", "started with review=alsosecret", "info"});
    event.release = "tovra-desktop@3.1.0-rc3";
    event.environment = "production";

    auto payload = build_event(event);
    EXPECT_EQ(payload["event_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(payload["timestamp"], "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(payload["level"], "error");
    EXPECT_EQ(payload["release"], "tovra-desktop@3.1.0-rc3");
    EXPECT_EQ(payload["environment"], "production");
    EXPECT_EQ(payload["exception"]["values"][0]["type"], "CoreStartFailed");
    EXPECT_EQ(payload["exception"]["values"][0]["value"],
              "health check failed for http://127.0.0.1:1/api/health?token=[redacted]");
    EXPECT_EQ(payload["breadcrumbs"]["values"][0]["message"], "started with review=[redacted]");
    auto text = payload.dump();
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_FALSE(payload.contains("user"));
    EXPECT_FALSE(payload.contains("extra"));

    auto body = build_envelope(payload, event.timestamp);
    auto lines = lines_of(body);
    ASSERT_EQ(lines.size(), 3u);
    auto header = json::parse(lines[0]);
    EXPECT_EQ(header["event_id"], payload["event_id"]);
    EXPECT_EQ(header["sent_at"], "2023-11-14T22:13:20.123Z");
    EXPECT_FALSE(header.contains("dsn"));
    auto item = json::parse(lines[1]);
    EXPECT_EQ(item["type"], "event");
    EXPECT_EQ(item["length"], lines[2].size());
    EXPECT_EQ(json::parse(lines[2]), payload);
}

TEST(Envelope, EventIdsAreFreshHex) {
    auto a = new_event_id();
    auto b = new_event_id();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// --- Sender against a loopback server -------------------------------------------------------

struct Request {
    std::string head;
    std::string body;
};

// A minimal HTTP/1.1 server on 127.0.0.1: records requests and answers 200, or holds every
// connection open without answering when `answer` is false.
class LoopbackServer {
  public:
    explicit LoopbackServer(bool answer) : answer_(answer) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        for (int c : held_) {
            ::close(c);
        }
        ::close(fd_);
    }

    int port() const { return port_; }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            if (!answer_) {
                held_.push_back(client);
                continue;
            }
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::string data;
        char buf[4096];
        std::size_t head_end = std::string::npos;
        std::size_t need = 0;
        while (true) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) {
                return;
            }
            auto n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) {
                return;
            }
            data.append(buf, static_cast<std::size_t>(n));
            if (head_end == std::string::npos &&
                (head_end = data.find("\r\n\r\n")) != std::string::npos) {
                auto lower = data.substr(0, head_end);
                for (auto& c : lower) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                auto at = lower.find("content-length:");
                need = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
            }
            if (head_end != std::string::npos && data.size() >= head_end + 4 + need) {
                break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({data.substr(0, head_end), data.substr(head_end + 4, need)});
        }
        changed_.notify_all();
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    bool answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
};

Reporter::Options test_options() {
    Reporter::Options o;
    o.dangerous_allow_plain_http_for_tests = true;
    return o;
}

std::string dsn_for(const LoopbackServer& server) {
    return "http://publickey@127.0.0.1:" + std::to_string(server.port()) + "/42";
}

TEST(ReporterSending, PostsARedactedEnvelopeWithTheLastHundredBreadcrumbs) {
    LoopbackServer server(true);
    Reporter reporter(test_options());
    ASSERT_TRUE(reporter.start(dsn_for(server)).has_value());
    ASSERT_TRUE(reporter.running());
    for (int i = 0; i < 150; ++i) {
        reporter.add_breadcrumb("shell", "step " + std::to_string(i));
    }
    ASSERT_TRUE(
        reporter.capture_error("CoreStartFailed", "lost ws://127.0.0.1:9/ws/events?token=abcdef"));
    EXPECT_TRUE(reporter.flush(5s));
    ASSERT_EQ(server.requests().size(), 1u);

    auto request = server.requests()[0];
    EXPECT_TRUE(request.head.starts_with("POST /api/42/envelope/ HTTP/1.1\r\n")) << request.head;
    EXPECT_NE(request.head.find("X-Sentry-Auth: Sentry sentry_version=7, "
                                "sentry_client=tovra-desktop/3.1.0-rc3, sentry_key=publickey"),
              std::string::npos)
        << request.head;
    EXPECT_NE(request.head.find("Content-Type: application/x-sentry-envelope"), std::string::npos);

    auto lines = lines_of(request.body);
    ASSERT_EQ(lines.size(), 3u);
    auto event = json::parse(lines[2]);
    EXPECT_EQ(event["release"], "tovra-desktop@3.1.0-rc3");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["exception"]["values"][0]["value"],
              "lost ws://127.0.0.1:9/ws/events?token=[redacted]");
    auto crumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.front()["message"], "step 50");
    EXPECT_EQ(crumbs.back()["message"], "step 149");
    EXPECT_EQ(request.body.find("abcdef"), std::string::npos);
}

TEST(ReporterSending, CloseSendsWhatIsQueuedAndTheClientCanStartAgain) {
    LoopbackServer server(true);
    Reporter reporter(test_options());
    ASSERT_TRUE(reporter.start(dsn_for(server)).has_value());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reporter.capture_error("Error", "event " + std::to_string(i)));
    }
    EXPECT_TRUE(reporter.close(5s));
    EXPECT_FALSE(reporter.running());
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_FALSE(reporter.capture_error("Error", "after close")) << "a closed client still queued";

    ASSERT_TRUE(reporter.start(dsn_for(server)).has_value());
    ASSERT_TRUE(reporter.capture_error("Error", "again"));
    EXPECT_TRUE(reporter.flush(5s));
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST(ReporterSending, CloseKeepsToItsTimeLimitWhenTheServiceHangs) {
    LoopbackServer server(false);
    Reporter reporter(test_options());
    ASSERT_TRUE(reporter.start(dsn_for(server)).has_value());
    ASSERT_TRUE(reporter.capture_error("Error", "never answered"));
    EXPECT_FALSE(reporter.flush(100ms));
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(reporter.close(200ms));
    // The limit plus the time to abandon the transfer; far below the request time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_FALSE(reporter.running());
}

TEST(ReporterSending, NothingIsSentWithoutAValidRunningClient) {
    Reporter reporter; // https only
    EXPECT_FALSE(reporter.capture_error("Error", "not started"));
    EXPECT_TRUE(reporter.flush(10ms));
    EXPECT_TRUE(reporter.close(10ms));
    auto refused = reporter.start("http://publickey@127.0.0.1:9/42");
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(reporter.running());
}

} // namespace
} // namespace tovra::crash
