#pragma once

// The whole desktop application: builds the window "main" with the embedded page, runs the setup hook,
// installs the command router and runs the window's event loop until the window closes.

#include "kestrune_sources/http.hpp"

#include <memory>

namespace kestrune_desktop_lib {

// The content-security policy under which the page runs.
inline constexpr char const* content_security_policy
    = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src ipc: "
      "http://ipc.localhost";

// The page's origin: the embedded files are served under the custom scheme "kestrune".
inline constexpr char const* page_scheme = "kestrune";
inline constexpr char const* page_origin = "kestrune://localhost";

// The first thing `run` does: a write that a file-size limit (RLIMIT_FSIZE) refuses then fails with an
// error (EFBIG) that the writer answers, instead of raising SIGXFSZ, whose default ends the process on
// the spot, in the middle of whatever it was writing.
void ignore_file_size_signal();

// Runs the application and answers the process's exit status. Its command line is command_line.hpp's:
// `--help` and `--version` answer without opening a window, and `--automation` lets a WebDriver session
// drive the window (end-to-end tests). The test build
// passes a transport of recorded answers for the job sources; the release program passes none and
// reaches them over https.
int run(int argc, char** argv, std::shared_ptr<kestrune_sources::http::Transport> job_sources = nullptr);

} // namespace kestrune_desktop_lib
