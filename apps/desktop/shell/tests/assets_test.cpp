// The embedded page: every file of the page's directory is in the table, decodes to its bytes, and the
// start page names only files the table holds.

#include "kestrune_desktop_lib/shell/assets.hpp"
#include "kestrune_desktop_lib/shell/opener.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <vector>

using namespace kestrune_desktop_lib;
namespace fs = std::filesystem;

namespace {

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

TEST(Assets, HoldEveryFileOfThePageUnchanged)
{
    fs::path root = KESTRUNE_PAGE_DIR;
    std::set<std::string> on_disk;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            on_disk.insert(std::string("/").append(fs::relative(entry.path(), root).generic_string()));
    }
    std::set<std::string> embedded;
    for (auto const& asset : assets::table())
        embedded.insert(std::string(asset.path));
    EXPECT_EQ(embedded, on_disk);
    ASSERT_FALSE(assets::table().empty());
    EXPECT_EQ(assets::table().front().path, "/index.html");

    for (auto const& path : on_disk) {
        auto const* asset = assets::find(path);
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(assets::contents(*asset), read_file(root / path.substr(1))) << path;
        EXPECT_LE(asset->compressed.size(), asset->size + 16) << path;
    }
}

TEST(Assets, AreFoundByExactPathWithMimeTypes)
{
    EXPECT_EQ(assets::find("/"), assets::find("/index.html"));
    EXPECT_EQ(assets::find("/index.html")->mime_type, "text/html");
    EXPECT_EQ(assets::find("/missing.js"), nullptr);
    EXPECT_EQ(assets::find("index.html"), nullptr);
    EXPECT_EQ(assets::find("/INDEX.HTML"), nullptr);

    auto index = assets::contents(*assets::find("/index.html")).value();
    EXPECT_NE(index.find("<title>Kestrune</title>"), std::string::npos);
    EXPECT_NE(index.find(R"(<div id="root">)"), std::string::npos);
    // The start page names its script and the chunks that script loads at once, each in the table as a
    // script; its stylesheet is inside it.
    std::regex reference(
        R"re(<(script type="module"|link rel="modulepreload") crossorigin (?:src|href)="(/[^"]+)")re");
    std::set<std::string> kinds;
    for (auto it = std::sregex_iterator(index.begin(), index.end(), reference); it != std::sregex_iterator();
         ++it) {
        auto const* asset = assets::find((*it)[2].str());
        ASSERT_NE(asset, nullptr) << (*it)[2].str();
        kinds.insert(std::string(asset->mime_type));
    }
    EXPECT_EQ(kinds, (std::set<std::string> { "text/javascript" }));
    EXPECT_EQ(index.find("rel=\"stylesheet\""), std::string::npos);
    EXPECT_NE(index.find("<style>@font-face"), std::string::npos);
    std::regex any_reference(R"re((src|href)="([^"]+)")re");
    for (auto it = std::sregex_iterator(index.begin(), index.end(), any_reference);
         it != std::sregex_iterator(); ++it)
        EXPECT_NE(assets::find((*it)[2].str()), nullptr) << (*it)[2].str();
    EXPECT_EQ(index.find("<script>"), std::string::npos) << "no inline script: the policy would block it";
}

TEST(Assets, AreTheFilesOfOnePageBuild)
{
    // The page build writes index.html, which holds the stylesheet, the page's script (index-<hash>.js)
    // and the chunks it loads (when a view is first shown, or after the first render), each named by its
    // content hash; nothing else (fonts, images) is embedded, and every chunk is one a script of the
    // build loads.
    auto table = assets::table();
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[0].path, "/index.html");
    std::regex named(R"(/assets/([A-Za-z-]+)-[A-Za-z0-9_-]{8}\.js)");
    std::vector<std::string> scripts;
    std::vector<std::string> chunks;
    int entries = 0;
    for (auto const& asset : table.subspan(1)) {
        std::string path(asset.path);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(path, match, named)) << path;
        scripts.push_back(assets::contents(asset).value());
        if (match[1] == "index")
            ++entries;
        else
            chunks.push_back(path.substr(std::string("/assets/").size()));
    }
    EXPECT_EQ(entries, 1);
    for (auto const& chunk : chunks) {
        bool loaded = std::any_of(scripts.begin(), scripts.end(),
            [&](std::string const& script) { return script.find(chunk) != std::string::npos; });
        EXPECT_TRUE(loaded) << chunk << " is loaded by no script of the build";
    }
    auto index = assets::contents(table[0]).value();
    EXPECT_NE(index.find(R"(<script type="module" crossorigin src="/assets/index-)"), std::string::npos);
    EXPECT_LT(index.find("<script"), index.find("<style>"));
    // The body holds the root element alone; inside it, the interface as it first shows, which the
    // script hydrates: the sidebar's live controls and the first view.
    auto body = index.substr(index.find("<body>"));
    body = body.substr(0, body.find("</body>"));
    EXPECT_TRUE(body.starts_with("<body>\n    <div id=\"root\"><div class=")) << body.substr(0, 80);
    EXPECT_TRUE(body.ends_with("</div></div>\n  "))
        << body.substr(body.size() - std::min<std::size_t>(body.size(), 40));
    EXPECT_EQ(body.find("inert"), std::string::npos);
    EXPECT_NE(body.find(R"(data-view="discover")"), std::string::npos);
    EXPECT_NE(body.find(R"(data-view-root="discover")"), std::string::npos);
    EXPECT_NE(body.find(">Discover<"), std::string::npos);
}

TEST(Assets, CorruptStreamsDoNotDecode)
{
    auto const& asset = *assets::find("/index.html");
    assets::Asset truncated { asset.path, asset.mime_type,
        asset.compressed.substr(0, asset.compressed.size() / 2), asset.size };
    EXPECT_EQ(assets::contents(truncated), std::nullopt);
    assets::Asset wrong_size { asset.path, asset.mime_type, asset.compressed, asset.size + 1 };
    EXPECT_EQ(assets::contents(wrong_size), std::nullopt);
}

TEST(Opener, OpensOnlyTheSchemesOfItsScope)
{
    struct Case {
        std::string url;
        bool allowed;
    };
    Case const cases[] = {
        { "https://boards.example.com/jobs/1", true },
        { "http://example.com", true },
        { "mailto:someone@example.com", true },
        { "tel:+4512345678", true },
        { "HTTPS://example.com", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "kestrune://localhost/index.html", false },
        { "ftp://example.com", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(opener::in_scope(c.url), c.allowed) << c.url;
    EXPECT_EQ(
        opener::open_url("file:///etc/passwd").error().message, "Not allowed to open url file:///etc/passwd");
}
