/*
 * Keeps a window's size, position and maximized flag in a JSON file, with one object per window
 * label. load hands the file's text to read, while save reads the file again and hands its text to
 * write, so entries under other labels survive. Text that is not a JSON object counts as no saved
 * state when loading and as an empty object when saving. fit does not touch the file: it adjusts a
 * state to a work area.
 */
#include "kestrune_desktop_lib/shell/window_state.hpp"

#include "kestrune_core/files.hpp"
#include "kestrune_core/private_files.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kestrune_desktop_lib::window_state {

namespace {

std::optional<int> small_integer(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    // The range is checked on the 64-bit value, before the cast to int: 4294967297 is refused
    // instead of wrapping to 1.
    auto value = found->get<std::int64_t>();
    if (value < -1'000'000 || value > 1'000'000)
        return std::nullopt;
    return static_cast<int>(value);
}

std::string read_file(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

std::optional<WindowState> read(std::string const& text, std::string const& label)
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto window = json.find(label);
    if (window == json.end() || !window->is_object())
        return std::nullopt;
    auto width = small_integer(*window, "width");
    auto height = small_integer(*window, "height");
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    WindowState state { *width, *height, small_integer(*window, "x"), small_integer(*window, "y"), false };
    // A position counts only as a pair: an x of 100 without a usable y drops both, and the size is
    // still returned.
    if (!state.x || !state.y)
        state.x = state.y = std::nullopt;
    if (auto maximized = window->find("maximized"); maximized != window->end() && maximized->is_boolean())
        state.maximized = maximized->get<bool>();
    return state;
}

std::string write(std::string const& previous, std::string const& label, WindowState const& state)
{
    // The ordered type keeps the other labels in the order they had. With exceptions off, a failed
    // parse gives a discarded value, caught below.
    auto json = nlohmann::ordered_json::parse(previous, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        json = nlohmann::ordered_json::object();
    nlohmann::ordered_json window { { "width", state.width }, { "height", state.height } };
    if (state.x && state.y) {
        window["x"] = *state.x;
        window["y"] = *state.y;
    }
    window["maximized"] = state.maximized;
    json[label] = window;
    return json.dump(2);
}

WindowState fit(WindowState const& wanted, Area const& work_area, int minimum_width, int minimum_height)
{
    auto fitted = wanted;
    // The minimum is applied last and wins over the area: wanted 2000, area 1000 and minimum 1200
    // give 1200.
    fitted.width = std::max(minimum_width, std::min(wanted.width, work_area.width));
    fitted.height = std::max(minimum_height, std::min(wanted.height, work_area.height));
    if (fitted.x && fitted.y) {
        // The far edge first, then the near one: a window larger than the area keeps its top left
        // corner, with the title bar, on screen.
        auto inside = [](int position, int size, int start, int length) {
            // With start 0 and length 1920, a window of 800 at 1500 moves to 1120; one of 2000
            // gets -80 from the far edge and ends at 0.
            return std::max(start, std::min(position, start + length - size));
        };
        fitted.x = inside(*fitted.x, fitted.width, work_area.x, work_area.width);
        fitted.y = inside(*fitted.y, fitted.height, work_area.y, work_area.height);
    }
    return fitted;
}

std::filesystem::path file_in(std::filesystem::path const& config_dir)
{
    return config_dir / ".window-state.json";
}

std::optional<WindowState> load(std::filesystem::path const& file, std::string const& label)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return read(read_file(file), label);
}

kestrune_core::Result<void> save(
    std::filesystem::path const& file, std::string const& label, WindowState const& state)
{
    std::error_code error;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return kestrune_core::fail(
            fmt::format("creating {}: {}", file.parent_path().string(), error.message()));
    std::string previous;
    // On a first save previous stays empty, does not parse, and write starts a new object.
    if (std::filesystem::is_regular_file(file, error))
        previous = read_file(file);
    // A crash or a full disk half way through keeps the earlier state whole.
    auto written = kestrune_core::files::write_whole(
        file, write(previous, label, state), kestrune_core::document_mode());
    if (!written)
        return kestrune_core::fail(fmt::format("writing {}: {}", file.string(), written.error().message));
    return {};
}

} // namespace kestrune_desktop_lib::window_state
