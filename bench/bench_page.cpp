// What the window has to load: the embedded page's files, their size and their Brotli-compressed size
// as stored in the program. The script's compressed size is the figure to watch; its aim is the
// weight of the interface toolkit it is built on, under 200 KB.

#include <cstdio>
#include <string>

#include <kestrune_desktop_lib/shell/assets.hpp>

int main()
{
    std::size_t total = 0;
    std::size_t compressed = 0;
    for (auto const& asset : kestrune_desktop_lib::assets::table()) {
        std::string path(asset.path);
        bool script = path.ends_with(".js");
        std::printf("%-40s %9zu bytes, %8zu bytes compressed%s\n", path.c_str(), asset.size,
            asset.compressed.size(), script ? "   (aim: under 200 KB compressed)" : "");
        total += asset.size;
        compressed += asset.compressed.size();
    }
    std::printf("%-40s %9zu bytes, %8zu bytes compressed\n", "all files", total, compressed);
    return 0;
}
