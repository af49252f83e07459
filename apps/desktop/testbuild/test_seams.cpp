#include "test_seams.hpp"

#include "kestrune_core/json.hpp"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kestrune_testbuild {

namespace {

std::string read_file(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    return text.str();
}

class ClockAhead final : public kestrune_desktop_lib::followup_cmds::Clock {
public:
    explicit ClockAhead(std::filesystem::path file)
        : m_file(std::move(file))
    { }

    kestrune_core::Timestamp now() const override
    {
        return kestrune_desktop_lib::followup_cmds::system_clock()->now().plus_seconds(ahead());
    }

    kestrune_core::Day local_day(kestrune_core::Timestamp instant) const override
    {
        return kestrune_desktop_lib::followup_cmds::system_clock()->local_day(instant);
    }

private:
    std::int64_t ahead() const
    {
        auto text = read_file(m_file);
        auto begin = text.data();
        auto end = text.data() + text.size();
        while (begin != end && (*begin == ' ' || *begin == '\n'))
            ++begin;
        std::int64_t seconds = 0;
        auto [stop, failure] = std::from_chars(begin, end, seconds);
        return failure == std::errc() ? seconds : 0;
    }

    std::filesystem::path m_file;
};

} // namespace

kestrune_desktop_lib::dialogs::Answerer dialog_answers_from(std::filesystem::path file)
{
    auto asked_mutex = std::make_shared<std::mutex>();
    return [file = std::move(file), asked_mutex](
               kestrune_desktop_lib::dialogs::Kind kind, nlohmann::json const& options) -> nlohmann::json {
        auto const* key = kind == kestrune_desktop_lib::dialogs::Kind::save ? "save" : "open";
        {
            std::lock_guard lock(*asked_mutex);
            auto asked = file;
            asked += ".asked";
            std::ofstream out(asked, std::ios::app);
            out << kestrune_core::json::dump(nlohmann::json { { "kind", key }, { "options", options } })
                << '\n';
        }
        auto answers = kestrune_core::json::parse(read_file(file));
        if (!answers || !answers->is_object() || !answers->contains(key))
            return nullptr;
        return (*answers)[key];
    };
}

std::shared_ptr<kestrune_desktop_lib::followup_cmds::Clock const> clock_ahead_by(std::filesystem::path file)
{
    return std::make_shared<ClockAhead const>(std::move(file));
}

} // namespace kestrune_testbuild
