// A program of a project that adds the libraries as they are (cmake/check_outside_build.cmake), run from
// its build folder, which has no installation's folders beside it: a digest and a request, each through
// the private library that project's build made. Prints what it got and ends with 0, or says what
// failed and ends with 1.

#include <chrono>
#include <cstdio>
#include <string>

#include <kestrune_ai_testing/fake_server.hpp>
#include <kestrune_core/curl.hpp>
#include <kestrune_core/hash.hpp>
#include <kestrune_core/url.hpp>

namespace curl = kestrune_core::curl;
using kestrune_ai::testing::FakeServer;
using kestrune_ai::testing::Reply;

int main()
{
    // A digest the private library cannot give stops the program, with the reason.
    auto const digest = kestrune_core::hash::sha1_hex("abc");
    if (digest != "a9993e364706816aba3e25717850c26c9cd0d89d") {
        std::fprintf(stderr, "the digest of \"abc\" is %s\n", digest.c_str());
        return 1;
    }

    FakeServer server(Reply::text(200, "answered"));
    auto const url = kestrune_core::url::parse(server.url() + "/asked");
    if (!url) {
        std::fprintf(stderr, "%s\n", url.error().message.c_str());
        return 1;
    }
    curl::Client const client(curl::ClientOptions { .protocols = "http" });
    auto const answer = client.perform(curl::Request {
        .url = *url, .method = "GET", .headers = {}, .body = {}, .timeout = std::chrono::seconds(10) });
    if (!answer) {
        std::fprintf(stderr, "the request failed: %s (%s)\n", answer.error().message.c_str(),
            answer.error().detail.c_str());
        return 1;
    }
    if (answer->status != 200 || answer->body != "answered") {
        std::fprintf(stderr, "the request was answered %u \"%s\"\n", unsigned(answer->status), answer->body.c_str());
        return 1;
    }
    std::printf("digest %s, request answered %u \"%s\"\n", digest.c_str(), unsigned(answer->status),
        answer->body.c_str());
    return 0;
}
