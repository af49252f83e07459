#pragma once

// The desktop's keychain: the Secret Service on the session bus, through libsecret, behind the command
// layer's keychain interface. Start-up gives it to `secrets`.

#include "kestrune_desktop_lib/commands/keychain.hpp"

#include <memory>

namespace kestrune_desktop_lib::keychain {

// The Secret Service on the session bus (libsecret). Items carry the attributes "service", "username"
// (the account) and "target" ("default"), which every operation matches on, and "application", which
// names this client and takes no part in matching. Every call blocks until the service answers; all
// but `peek_password` unlock a locked item first, which may wait on the desktop's unlock prompt.
std::shared_ptr<Keychain> secret_service();

} // namespace kestrune_desktop_lib::keychain
