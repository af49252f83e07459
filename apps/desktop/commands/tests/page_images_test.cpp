#include "kestrune_desktop_lib/commands/page_images.hpp"

#include <gtest/gtest.h>

namespace kestrune_desktop_lib {
namespace {

TEST(PageImages, AnswersAnAddressByContentAndKeepsEachEditorsLastTwoRenders)
{
    PageImages images;
    auto first = images.keep("resume", { "page one", "page two" });
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], first[1]);
    for (auto const& address : first) {
        EXPECT_TRUE(address.starts_with(page_images_path)) << address;
        EXPECT_TRUE(address.ends_with(".png")) << address;
    }
    EXPECT_EQ(*images.find(first[0]), "page one");
    EXPECT_EQ(*images.find(first[1]), "page two");

    // A page that did not change keeps its address; the other editor's renders are its own.
    auto second = images.keep("resume", { "page one, edited", "page two" });
    EXPECT_EQ(second[1], first[1]);
    auto letter = images.keep("letter", { "letter" });
    images.keep("letter", { "letter, edited" });
    images.keep("letter", { "letter, edited again" });
    EXPECT_EQ(images.find(letter[0]), nullptr);

    // The render before the last is still there for a page that asks late; the one before it is not.
    EXPECT_EQ(*images.find(first[0]), "page one");
    images.keep("resume", { "page one, edited twice", "page two" });
    EXPECT_EQ(images.find(first[0]), nullptr);
    EXPECT_EQ(*images.find(second[0]), "page one, edited");
    EXPECT_EQ(*images.find(first[1]), "page two");

    // Nothing else is found, whatever the address.
    for (auto const* address : { "", "/page-images/", "/index.html", "/page-images/../index.html" })
        EXPECT_EQ(images.find(address), nullptr) << address;
    // A render without images (none could be made) drops none of the other editor's.
    EXPECT_TRUE(images.keep("letter", {}).empty());
    EXPECT_EQ(*images.find(second[0]), "page one, edited");
}

} // namespace
} // namespace kestrune_desktop_lib
