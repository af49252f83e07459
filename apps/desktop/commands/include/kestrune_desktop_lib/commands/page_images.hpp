#pragma once

// The page images of the editors' live previews, which the page loads from the window's own origin by
// address rather than reading them out of the render's answer: an image travels once, as bytes, and a
// page that did not change keeps its address, so the page neither receives nor decodes it again.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_desktop_lib {

// Where the page finds the images, below its own origin.
inline constexpr std::string_view page_images_path = "/page-images/";

class PageImages {
public:
    // Keeps the PNG images of a render of `editor`'s preview and answers each one's address, named by
    // its content. Each editor keeps the images of its last two renders: the page asks for an image
    // only once the answer that names it has arrived, and a newer render may have ended meanwhile.
    std::vector<std::string> keep(std::string_view editor, std::vector<std::string> images) const;

    // The image at the address, or null when none of the renders kept holds it.
    std::shared_ptr<std::string const> find(std::string_view address) const;

private:
    struct Image {
        std::string address;
        std::shared_ptr<std::string const> png;
    };
    struct Editor {
        std::string name;
        std::deque<std::vector<Image>> renders;
    };
    struct State {
        std::mutex mutex;
        std::vector<Editor> editors;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kestrune_desktop_lib
