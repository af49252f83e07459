#pragma once

// The job-source transport of the test build: answers requests from a file of recorded answers
// instead of the network, so the window can be driven end to end without the internet. Only the
// test program `kestrune_testbuild` contains it; the release program has no way to load one.

#include "kestrune_core/result.hpp"
#include "kestrune_sources/http.hpp"

#include <filesystem>
#include <memory>

namespace kestrune_testbuild {

// Reads a JSON file {"answers": [{"method": "GET", "url": "...", "status": 200, "body": "...",
// "delay_ms": 0}, ...]} ("method" defaults to GET, "status" to 200, "delay_ms" to 0; "body" may be any
// JSON value, which is sent as its compact text). A request no recording matches fails as a transport
// failure naming neither the URL nor its query.
kestrune_core::Result<std::shared_ptr<kestrune_sources::http::Transport>> recorded_transport(
    std::filesystem::path const& file);

} // namespace kestrune_testbuild
