/*
 * Keeps the page images of recent renders in memory under addresses made from the SHA-1 of their
 * bytes, for find to look up. Equal images get the same address and share one buffer. Renders are
 * grouped by editor name, and one mutex in the shared state guards them all.
 */
#include "kestrune_desktop_lib/commands/page_images.hpp"

#include "kestrune_core/hash.hpp"

#include <algorithm>

namespace kestrune_desktop_lib {

namespace {

constexpr std::size_t renders_kept = 2;

} // namespace

std::vector<std::string> PageImages::keep(std::string_view editor, std::vector<std::string> images) const
{
    std::vector<Image> kept;
    std::vector<std::string> addresses;
    for (auto& png : images) {
        auto address = std::string(page_images_path) + kestrune_core::hash::sha1_hex(png) + ".png";
        // An image already kept is shared rather than copied.
        auto same = find(address);
        // The address is copied here because it is moved into the result next.
        kept.push_back(
            { address, same ? std::move(same) : std::make_shared<std::string const>(std::move(png)) });
        addresses.push_back(std::move(address));
    }
    // Locked only after the loop, because find takes the same mutex.
    std::lock_guard lock(m_state->mutex);
    auto& editors = m_state->editors;
    auto it = std::find_if(editors.begin(), editors.end(), [&](Editor const& e) { return e.name == editor; });
    if (it == editors.end())
        it = editors.insert(editors.end(), Editor { std::string(editor), {} });
    it->renders.push_back(std::move(kept));
    // A third render drops the editor's first.
    while (it->renders.size() > renders_kept)
        it->renders.pop_front();
    return addresses;
}

std::shared_ptr<std::string const> PageImages::find(std::string_view address) const
{
    std::lock_guard lock(m_state->mutex);
    for (auto const& editor : m_state->editors) {
        for (auto const& render : editor.renders) {
            for (auto const& image : render) {
                if (image.address == address)
                    return image.png;
            }
        }
    }
    return nullptr;
}

} // namespace kestrune_desktop_lib
