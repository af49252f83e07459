/*
 * Checks how a page's command call travels from raw message text through the router to its single
 * answer, and how the task pool runs the work in between. A fake command table logs each handler
 * it enters into a shared list, so the tests can tell a call refused while its arguments were
 * decoded from one whose handler ran. Most router tests use a runner that only holds tasks, which
 * makes the moment of answering observable. The pool tests use real threads and meet through
 * promises and a latch, not sleeps. The last tests feed text straight to the message parser and
 * need no router.
 */
#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/commands/task_pool.hpp"
#include "test_state.hpp"

#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace kestrune_desktop_lib;

// The record the fake commands return. `get_job` puts the decoded id into `count`, so the answer
// itself shows which number reached the handler: id 12 comes back as "count":12.
struct Posting {
    std::string title;
    std::int64_t count;
};

// Describes the record to the JSON layer. The order of the fields is the order of the keys in the
// answer, and the expected texts below compare whole strings with title before count. The
// specialization has to stand before the first use of the type as a command result.
template<> struct kestrune_core::json::Record<Posting> {
    static constexpr std::string_view name = "Posting";
    static constexpr auto fields
        = std::tuple { field("title", &Posting::title), field("count", &Posting::count) };
};
using namespace kestrune_desktop_lib::arguments;
using nlohmann::json;

namespace {

// Holds spawned tasks until the test runs them, so "answered later, off the caller" is observable.
class HeldTasks final : public TaskRunner {
public:
    // Only stores the task, so nothing runs on the caller's stack while a command is being routed.
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void run_all()
    {
        // The list is moved out before the loop. A task that spawns another then appends to the
        // emptied member instead of the vector being iterated, and the new task waits for the next
        // run.
        auto pending = std::move(tasks);
        for (auto& task : pending)
            task();
    }
    std::vector<std::function<void()>> tasks;
};

// The log shared by the handlers and the test. Logging handlers write their line first, before any
// check of their own, so an empty log after a refused call shows that decoding stopped it.
struct Calls {
    std::vector<std::string> seen;
};

// The handle carries a managed test state because most of the fake commands ask for the
// application state as a parameter.
AppHandle registered_app()
{
    AppHandle app;
    app.manage(testing_support::test_state());
    return app;
}

// The fake table: every kind of parameter and result the router handles.
std::vector<Command> fake_table(std::shared_ptr<Calls> calls)
{
    // The handlers capture the shared pointer by value, so the log lives as long as any command
    // that writes to it. The `state()` and `app()` parameters are supplied by the router, while
    // the named ones are read from the payload.
    return {
        command(
            "get_job", Runs::task,
            [calls](AppState const&, std::int64_t id) -> kestrune_core::Result<Posting> {
                calls->seen.push_back(fmt::format("get_job {}", id));
                // One reserved id gives a handler failure, as opposed to a decoding failure: the
                // call is logged and the error text is the whole answer, without the "invalid
                // args" prefix.
                if (id == 404)
                    return kestrune_core::fail("job 404 not found");
                return Posting { "Engineer", id };
            },
            state(), required<std::int64_t>("id")),
        command(
            "set_starred", Runs::task,
            [calls](AppState const&, std::int64_t id, bool starred) -> kestrune_core::Result<void> {
                calls->seen.push_back(fmt::format("set_starred {} {}", id, starred));
                // A success without a value is answered as the JSON text null, the same as for the
                // handlers that return void.
                return {};
            },
            state(), required<std::int64_t>("id"), required<bool>("starred")),
        command(
            "set_status", Runs::task,
            [calls](AppState const&, std::int64_t id, std::string status, std::optional<std::string> note) {
                // "(none)" stands for an empty optional. A missing "note" and a null one both end
                // up here, whereas a note of the wrong type is refused.
                calls->seen.push_back(
                    fmt::format("set_status {} {} {}", id, status, note.value_or("(none)")));
            },
            state(), required<std::int64_t>("id"), required<std::string>("status"),
            optional<std::string>("note")),
        command(
            "followup_snooze", Runs::task,
            [calls](AppState const&, std::int64_t job_id, std::optional<std::int64_t> days) {
                // The payload key is the "jobId" given in the table, not the name of the lambda's
                // parameter; a payload with "job_id" is refused as missing the key.
                calls->seen.push_back(
                    fmt::format("followup_snooze {} {}", job_id, days ? std::to_string(*days) : "(none)"));
            },
            state(), required<std::int64_t>("jobId"), optional<std::int64_t>("days")),
        command("providers", Runs::main,
            [calls] {
                calls->seen.push_back("providers");
                return std::vector<std::string> { "greenhouse", "lever" };
            }),
        command(
            "detect_board", Runs::main,
            [calls](std::string url) -> std::optional<Posting> {
                calls->seen.push_back("detect_board " + url);
                // An empty optional as a result is a success answered with null, not a failure.
                if (url.empty())
                    return std::nullopt;
                return Posting { url, 1 };
            },
            required<std::string>("url")),
        command(
            "scan_all", Runs::task,
            [calls](AppHandle app, AppState const&) {
                calls->seen.push_back("scan_all");
                (void)app.emit("scan://progress", { { "done", 1 } });
                return std::int64_t { 3 };
            },
            arguments::app(), state()),
        command("explodes", Runs::main, []() -> std::int64_t { throw std::runtime_error("boom"); }),
    };
}

// Both parts are needed: an unknown name is not routed and has no answer, while a task command
// that is still held is routed and has no answer yet.
struct Routed {
    bool routed;
    std::optional<Answer> answer;
};

// The order of the members matters. The router is built from the log and the runner, so both are
// declared before it, and since members are destroyed in reverse, the runner outlives the router.
struct RouterTest : testing::Test {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    HeldTasks tasks;
    Router router { fake_table(calls), tasks };
    AppHandle app = registered_app();

    // Routes one call and returns what happened to it. With `run_tasks` false, held tasks stay
    // held, so an answer can only have come from inside `route_command`.
    Routed call(std::string name, Payload args, bool run_tasks = true)
    {
        // The slot is shared with the responder's callback, so a task that is run after this
        // method has returned still writes to live storage.
        auto answer = std::make_shared<std::optional<Answer>>();
        CommandCall call { std::move(name), std::move(args),
            Responder([answer](Answer a) { *answer = std::move(a); }), app };
        bool routed = router.route_command(call);
        if (run_tasks)
            tasks.run_all();
        return { routed, *answer };
    }
};

} // namespace

// Case, surrounding blanks, a prefix of a known name and the empty name all fail to match; there
// is no trimming or folding.
TEST_F(RouterTest, NamesMatchExactly)
{
    struct Case {
        std::string name;
        bool routed;
    };
    Case const cases[] = {
        { "providers", true },
        { "Providers", false },
        { " providers", false },
        { "providers ", false },
        { "provider", false },
        { "plugin:dialog|open", false },
        { "", false },
    };
    for (auto const& c : cases) {
        auto routed = call(c.name, json::object());
        EXPECT_EQ(routed.routed, c.routed) << c.name;
        EXPECT_EQ(routed.answer.has_value(), c.routed)
            << "a name outside the table is left unanswered: " << c.name;
    }
    // The name is quoted unchanged, so its leading blank gives two blanks after "Command".
    EXPECT_EQ(Router::not_found(" providers"), "Command  providers not found");
}

// Each case checks the answer and the log together: a refused argument must give the exact error
// text and leave the handler unentered.
TEST_F(RouterTest, ArgumentsDecodeOrAnswerTheChannelText)
{
    struct Case {
        std::string name;
        json args;
        Answer answer;
        std::vector<std::string> seen;
    };
    // Builds the expected refusal from its three parts, so that the cases below spell out only the
    // reason.
    auto invalid = [](std::string key, std::string command, std::string reason) {
        return Answer::failure(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
    };
    // The less obvious rows: 12.0 and 1e3 are refused although they are whole, because JSON reads
    // them as floating point. 9223372036854775807 is the largest signed 64-bit value and passes;
    // one more is refused. An array payload has no named keys, so the key counts as missing. With
    // "id" missing and "starred" of the wrong type, only "id" is reported, the first parameter in
    // the table. The stray byte \xff reaches the handler as it is and becomes the replacement
    // character, EF BF BD, only in the answer.
    Case const cases[] = {
        { "get_job", { { "id", 12 } }, Answer::success(R"({"title":"Engineer","count":12})"),
            { "get_job 12" } },
        { "get_job", { { "id", 12 }, { "state", 1 }, { "app", 2 } },
            Answer::success(R"({"title":"Engineer","count":12})"), { "get_job 12" } },
        { "get_job", json::object(), invalid("id", "get_job", "command get_job missing required key id"),
            {} },
        { "get_job", { { "Id", 1 } }, invalid("id", "get_job", "command get_job missing required key id"),
            {} },
        { "get_job", json::array({ 12 }), invalid("id", "get_job", "command get_job missing required key id"),
            {} },
        { "get_job", { { "id", "12" } },
            invalid("id", "get_job", R"(invalid type: string "12", expected i64)"), {} },
        { "get_job", { { "id", 12.5 } },
            invalid("id", "get_job", "invalid type: floating point `12.5`, expected i64"), {} },
        { "get_job", json::parse(R"({"id": 12.0})"),
            invalid("id", "get_job", "invalid type: floating point `12.0`, expected i64"), {} },
        { "get_job", json::parse(R"({"id": 1e3})"),
            invalid("id", "get_job", "invalid type: floating point `1000.0`, expected i64"), {} },
        { "get_job", { { "id", nullptr } }, invalid("id", "get_job", "invalid type: null, expected i64"),
            {} },
        { "get_job", json::parse(R"({"id": 9223372036854775807})"),
            Answer::success(R"({"title":"Engineer","count":9223372036854775807})"),
            { "get_job 9223372036854775807" } },
        { "get_job", json::parse(R"({"id": 9223372036854775808})"),
            invalid("id", "get_job", "invalid value: integer `9223372036854775808`, expected i64"), {} },
        { "get_job", { { "id", -5 } }, Answer::success(R"({"title":"Engineer","count":-5})"),
            { "get_job -5" } },
        { "get_job", { { "id", 404 } }, Answer::failure("job 404 not found"), { "get_job 404" } },
        { "set_starred", { { "id", 1 }, { "starred", true } }, Answer::success("null"),
            { "set_starred 1 true" } },
        { "set_starred", { { "id", 1 }, { "starred", 1 } },
            invalid("starred", "set_starred", "invalid type: integer `1`, expected a boolean"), {} },
        { "set_starred", { { "starred", "yes" } },
            invalid("id", "set_starred", "command set_starred missing required key id"), {} },
        { "set_status", { { "id", 3 }, { "status", "applied" } }, Answer::success("null"),
            { "set_status 3 applied (none)" } },
        { "set_status", { { "id", 3 }, { "status", "applied" }, { "note", nullptr } },
            Answer::success("null"), { "set_status 3 applied (none)" } },
        { "set_status", { { "id", 3 }, { "status", " applied " }, { "note", "called" } },
            Answer::success("null"), { "set_status 3  applied  called" } },
        { "set_status", { { "id", 3 }, { "status", "applied" }, { "note", 5 } },
            invalid("note", "set_status", "invalid type: integer `5`, expected a string"), {} },
        { "set_status", { { "id", 3 }, { "status", nullptr } },
            invalid("status", "set_status", "invalid type: null, expected a string"), {} },
        { "set_status", { { "id", 3 }, { "status", json::array() } },
            invalid("status", "set_status", "invalid type: sequence, expected a string"), {} },
        { "set_status", { { "id", 3 }, { "status", json::object() } },
            invalid("status", "set_status", "invalid type: map, expected a string"), {} },
        { "followup_snooze", { { "jobId", 3 }, { "days", nullptr } }, Answer::success("null"),
            { "followup_snooze 3 (none)" } },
        { "followup_snooze", { { "jobId", 3 }, { "days", 7 } }, Answer::success("null"),
            { "followup_snooze 3 7" } },
        { "followup_snooze", { { "job_id", 3 } },
            invalid("jobId", "followup_snooze", "command followup_snooze missing required key jobId"), {} },
        { "providers", { { "limit", 5 } }, Answer::success(R"(["greenhouse","lever"])"), { "providers" } },
        { "detect_board", { { "url", "" } }, Answer::success("null"), { "detect_board " } },
        { "detect_board", { { "url", "x\xff" } },
            Answer::success("{\"title\":\"x\xEF\xBF\xBD\",\"count\":1}"), { "detect_board x\xff" } },
        { "scan_all", { { "app", "ignored" } }, Answer::success("3"), { "scan_all" } },
        { "explodes", json::object(), Answer::failure("boom"), {} },
    };
    for (auto const& c : cases) {
        // The cases share one fixture, so the log is emptied to keep an earlier call out of the
        // comparison.
        calls->seen.clear();
        auto routed = call(c.name, c.args);
        ASSERT_TRUE(routed.routed) << c.name;
        EXPECT_EQ(routed.answer, c.answer) << c.name << " " << c.args.dump();
        EXPECT_EQ(calls->seen, c.seen) << c.name << " " << c.args.dump();
    }
}

TEST_F(RouterTest, BytesPayloadIsRefusedByCommandsThatReadArguments)
{
    // The refusal comes from the parameter that looks for a key, which is why it names "id" and
    // why the handler is never entered.
    auto refused = call("get_job", BytesPayload { { 1, 2, 3 } });
    EXPECT_EQ(refused.answer,
        Answer::failure("invalid args `id` for command `get_job`: command get_job expected a value for key "
                        "id but the IPC "
                        "call used a bytes payload"));
    EXPECT_TRUE(calls->seen.empty());

    // This command has no parameters, so nothing looks into the payload and its form does not
    // matter.
    auto served = call("providers", BytesPayload { { 1 } });
    EXPECT_EQ(served.answer, Answer::success(R"(["greenhouse","lever"])"));
}

TEST_F(RouterTest, MainCommandsAnswerBeforeRouteReturnsAndTasksAnswerLater)
{
    // The tasks are deliberately not run: the answer that is present must have been sent during
    // routing.
    auto main = call("providers", json::object(), false);
    EXPECT_TRUE(main.answer.has_value());
    EXPECT_TRUE(tasks.tasks.empty());
    calls->seen.clear();

    // The call is put together by hand because the answer has to be looked at both before and
    // after the held task runs.
    auto answer = std::make_shared<std::optional<Answer>>();
    CommandCall task_call { "get_job", json { { "id", 7 } },
        Responder([answer](Answer a) { *answer = std::move(a); }), app };
    ASSERT_TRUE(router.route_command(task_call));
    EXPECT_FALSE(answer->has_value()) << "a task command returns at once and answers when its task runs";
    EXPECT_TRUE(calls->seen.empty()) << "its arguments are read inside the task";
    ASSERT_EQ(tasks.tasks.size(), 1u);
    tasks.run_all();
    EXPECT_EQ(*answer, Answer::success(R"({"title":"Engineer","count":7})"));
}

TEST(Responder, AnswersExactlyOnce)
{
    std::vector<Answer> sent;
    Responder responder([&](Answer a) { sent.push_back(std::move(a)); });
    responder.send(Answer::success("1"));
    responder.send(Answer::success("2"));
    // The spent state moves along with the responder. The first send used it up, so neither the
    // second send nor the one after the move reaches the callback.
    Responder moved = std::move(responder);
    moved.send(Answer::success("3"));
    EXPECT_EQ(sent, std::vector<Answer> { Answer::success("1") });
}

TEST(TaskPool, BlockingTasksDoNotHoldUpOneAnother)
{
    // The first task blocks until the second has run; a pool that queued the second behind the
    // first would never finish.
    TaskPool pool(8);
    std::promise<void> second_ran;
    std::promise<void> first_done;
    // The pool takes a `std::function`, which needs a copyable callable. A shared future can be
    // copied into the lambda; a plain one cannot.
    auto second_future = second_ran.get_future().share();
    pool.spawn([second_future, &first_done] {
        second_future.wait();
        first_done.set_value();
    });
    pool.spawn([&second_ran] { second_ran.set_value(); });
    first_done.get_future().wait();
}

TEST(TaskPool, TwoCallsOfOneCommandRunSideBySide)
{
    TaskPool pool(8);
    // Each handler waits here until two have arrived. If the second call had to wait for the first
    // to finish, the first would never leave the latch.
    std::latch both_running(2);
    // One promise for each call, since setting the same promise twice throws.
    std::promise<void> done_a, done_b;
    std::vector<Answer> answers;
    std::mutex mutex;
    Router router({ command(
                      "scan_all", Runs::task,
                      [&](AppState const&) {
                          both_running.arrive_and_wait();
                          return true;
                      },
                      state()) },
        pool);
    AppHandle app = registered_app();
    // The promise is kept only after the lock is released: once it is, the test may end and take the
    // mutex with it.
    auto respond = [&answers, &mutex](std::promise<void>* done) {
        return Responder([&answers, &mutex, done](Answer a) {
            {
                // The two answers may arrive on different threads at the same time, so the list is
                // guarded.
                std::lock_guard lock(mutex);
                answers.push_back(std::move(a));
            }
            done->set_value();
        });
    };
    CommandCall first { "scan_all", json::object(), respond(&done_a), app };
    CommandCall second { "scan_all", json::object(), respond(&done_b), app };
    ASSERT_TRUE(router.route_command(first));
    ASSERT_TRUE(router.route_command(second));
    // Both promises are awaited before the list is read. Each is set after its answer was
    // appended, so the comparison below needs no lock, and equal answers make their order
    // irrelevant.
    done_a.get_future().wait();
    done_b.get_future().wait();
    EXPECT_EQ(answers, (std::vector<Answer> { Answer::success("true"), Answer::success("true") }));
}

TEST(TaskPool, AThrowingTaskLeavesThePoolServing)
{
    // With a pool of one, the second task cannot simply go to another idle thread. It runs only if
    // the pool still serves after the first one threw.
    TaskPool pool(1);
    std::promise<void> ran;
    pool.spawn([] { throw std::runtime_error("task failure"); });
    pool.spawn([&ran] { ran.set_value(); });
    ran.get_future().wait();
    EXPECT_LE(pool.thread_count(), 1u);
}

// The page's messages are read strictly: one JSON object within the nesting limit, no key named twice
// at any level, a text "cmd"; "bytes" (an array) wins over "args".
TEST(PageCall, ReadsOnlyWellFormedCalls)
{
    auto call = parse_page_call(R"({"cmd":"get_job","args":{"id":3},"key":"k"})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "get_job");
    EXPECT_EQ(std::get<json>(call->args), (json { { "id", 3 } }));
    EXPECT_EQ(call->key, "k");

    // Elements that are not whole numbers from 0 to 255 become 0 instead of being dropped, so the
    // length is kept: 256, -1 and "x" give three zeros. The "args" beside the bytes are ignored.
    auto bytes = parse_page_call(R"({"cmd":"upload","bytes":[1,255,256,-1,"x"],"args":{"id":3}})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<BytesPayload>(bytes->args).bytes, (std::vector<std::uint8_t> { 1, 255, 0, 0, 0 }));
    EXPECT_EQ(bytes->key, std::nullopt);

    auto bare = parse_page_call(R"({"cmd":"providers"})");
    ASSERT_TRUE(bare);
    // Missing arguments read as an empty object, so a command that does need a key reports it as
    // missing.
    EXPECT_EQ(std::get<json>(bare->args), json::object());

    // Wraps `depth` arrays inside the call's own object, so 2 gives [[]] as the arguments and the
    // whole message is three levels deep.
    auto nested = [](std::size_t depth) {
        return std::string(R"({"cmd":"get_job","args":)").append(depth, '[').append(depth, ']').append("}");
    };
    auto deep = nested(100'000);
    auto deepest_allowed = nested(127);
    EXPECT_TRUE(parse_page_call(deepest_allowed));
    // In order: a key named twice at the top, inside the arguments, inside an object in an array,
    // and for "key"; too deep a nesting; a "cmd" that is not text; no "cmd"; an array instead of
    // an object; text after the object; a byte that is not UTF-8; and an empty message. They all
    // get the same error.
    for (std::string const& message :
        { std::string(R"({"cmd":"a","cmd":"b"})"), std::string(R"({"cmd":"a","args":{"id":1,"id":2}})"),
            std::string(R"({"cmd":"a","args":[{"x":1,"x":1}]})"),
            std::string(R"({"cmd":"a","key":"k","key":"k"})"), deep, std::string(R"({"cmd":5})"),
            std::string(R"({"args":{}})"), std::string(R"(["cmd","a"])"), std::string(R"({"cmd":"a"} x)"),
            std::string("{\"cmd\":\"a\xff\"}"), std::string() }) {
        auto refused = parse_page_call(message);
        ASSERT_FALSE(refused) << message.substr(0, 80);
        EXPECT_EQ(refused.error(), "malformed command call");
    }
}

// A message longer than the channel's limit is refused before it is read, by its length alone; one of
// exactly the limit is still read.
TEST(PageCall, RefusesAMessageOverTheSizeLimitUnread)
{
    // Fills the text so that the message is exactly `size` bytes long. The fixed parts take 39 and
    // 3 bytes, so a size of 100 gets 58 fillers. A size below 42 would wrap the unsigned
    // subtraction.
    auto padded = [](std::size_t size) {
        std::string message = R"({"cmd":"import_resume","args":{"text":")";
        std::string_view const end = R"("}})";
        message.append(size - message.size() - end.size(), 'x').append(end);
        return message;
    };
    auto largest = parse_page_call(padded(max_page_call_bytes));
    ASSERT_TRUE(largest) << largest.error();
    EXPECT_EQ(largest->name, "import_resume");

    auto over = padded(max_page_call_bytes + 1);
    auto refused = parse_page_call(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "command call too large: a call may carry at most 32 MB");
    // Not read at all: the same length of anything is refused alike.
    over.replace(0, 2, "[[");
    // Two opening brackets in place of the start keep the length but break the JSON. Had the
    // message been parsed, the error would be "malformed command call" instead.
    EXPECT_EQ(parse_page_call(over).error(), refused.error());
}
