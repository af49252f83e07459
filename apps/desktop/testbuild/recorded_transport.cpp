#include "recorded_transport.hpp"

#include "kestrune_core/json.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace kestrune_testbuild {

namespace {

struct Recording {
    std::uint16_t status = 200;
    std::string body;
    std::chrono::milliseconds delay { 0 };
};

class RecordedTransport final : public kestrune_sources::http::Transport {
public:
    explicit RecordedTransport(std::map<std::pair<std::string, std::string>, Recording> recordings)
        : m_recordings(std::move(recordings))
    { }

    tl::expected<kestrune_sources::http::Response, kestrune_sources::http::TransportFailure> perform(
        kestrune_sources::http::Request const& request) override
    {
        auto found = m_recordings.find({ request.method, std::string(request.url.href()) });
        if (found == m_recordings.end())
            return tl::unexpected(kestrune_sources::http::TransportFailure {
                kestrune_sources::http::TransportFailure::Stage::Sending, "no recorded answer" });
        if (found->second.delay.count() > 0)
            std::this_thread::sleep_for(found->second.delay);
        kestrune_sources::http::Response response;
        response.status = found->second.status;
        if (response.status >= 200 && response.status < 300)
            response.body = found->second.body;
        return response;
    }

private:
    std::map<std::pair<std::string, std::string>, Recording> const m_recordings;
};

} // namespace

kestrune_core::Result<std::shared_ptr<kestrune_sources::http::Transport>> recorded_transport(
    std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return kestrune_core::fail("cannot read the recorded answers " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    auto document = TRY(kestrune_core::json::parse(text.str()));
    if (!document.is_object() || !document.contains("answers") || !document["answers"].is_array())
        return kestrune_core::fail("the recorded answers need an \"answers\" list");

    std::map<std::pair<std::string, std::string>, Recording> recordings;
    for (auto const& answer : document["answers"]) {
        if (!answer.is_object() || !answer.contains("url") || !answer["url"].is_string())
            return kestrune_core::fail("every recorded answer needs a \"url\"");
        auto url = TRY(kestrune_core::url::parse(answer["url"].get<std::string>()));
        Recording recording;
        recording.status = answer.value("status", 200);
        recording.delay = std::chrono::milliseconds(answer.value("delay_ms", 0));
        if (answer.contains("body"))
            recording.body = answer["body"].is_string() ? answer["body"].get<std::string>()
                                                        : kestrune_core::json::dump(answer["body"]);
        recordings[{ answer.value("method", std::string("GET")), std::string(url.href()) }]
            = std::move(recording);
    }
    return std::shared_ptr<kestrune_sources::http::Transport>(
        std::make_shared<RecordedTransport>(std::move(recordings)));
}

} // namespace kestrune_testbuild
