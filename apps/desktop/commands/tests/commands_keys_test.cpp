// The key commands through the application's command table, on an in-memory keychain.

#include "kestrune_desktop_lib/commands/commands.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "memory_keychain.hpp"

#include <gtest/gtest.h>

using namespace kestrune_desktop_lib;
using kestrune_desktop_lib::keychain::KeychainError;
using nlohmann::json;

namespace {

// Runs each task at once, counting them: every key command runs as a task, never on the main thread,
// where a keychain waiting on its unlock prompt would hold the window.
class InlineTasks final : public TaskRunner {
public:
    // Runs the task before returning, so by the time route_command comes back the command has
    // finished and call() can check the count and the answer without waiting.
    void spawn(std::function<void()> task) override
    {
        ++spawned;
        task();
    }
    int spawned = 0;
};

// Service and account of the one entry that holds both halves of the Adzuna pair; it is used
// directly as the key into the in-memory keychain's entries.
std::pair<std::string, std::string> const adzuna_entry { "app.kestrune.desktop", "source-key:adzuna" };

// Each test gets a fresh keychain, task runner and router. The fixture and the secrets layer share
// one keychain object, so a test can plant entries or set failures and see the commands meet them,
// then read back what they stored.
struct KeyCommands : ::testing::Test {
    std::shared_ptr<kestrune_desktop_lib::test_support::MemoryKeychain> keychain
        = std::make_shared<kestrune_desktop_lib::test_support::MemoryKeychain>();
    // Declared before the router, which is constructed with it: members are built in declaration
    // order and destroyed in reverse.
    InlineTasks tasks;
    Router router { command_table(), tasks };

    void SetUp() override { secrets::use_keychain(keychain); }
    // The keychain is installed outside the fixture, so it is taken back here; otherwise the next
    // user of the secrets layer would find this test's entries.
    void TearDown() override { secrets::use_keychain(nullptr); }

    // Sends one command through the router as the page would and returns its answer. The arguments
    // default to an empty object, for commands that take none.
    Answer call(std::string name, json args = json::object())
    {
        // Optional, so that a command that never answers can be told from one that answers with
        // empty fields. The responder writes to this local by reference, which holds only because
        // the task runs inside route_command.
        std::optional<Answer> answer;
        CommandCall call { name, std::move(args), Responder([&](Answer a) { answer = std::move(a); }),
            AppHandle() };
        // Tests make several calls on one fixture, so the count is compared with its value just
        // before this call, not with a fixed number.
        auto const before = tasks.spawned;
        EXPECT_TRUE(router.route_command(call)) << name;
        EXPECT_EQ(tasks.spawned, before + 1) << name << " runs as a task";
        EXPECT_TRUE(answer) << name << " answers once its task has run";
        // A missing answer has already been recorded as a failure; the default value lets the test
        // go on instead of reading an empty optional.
        return answer.value_or(Answer {});
    }
};

} // namespace

TEST_F(KeyCommands, SavingTrimsAndStoresTheCompactPair)
{
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":false})"));
    // Trimming covers more than ASCII blanks: the tab after the ID goes, and so does the no-break
    // space (U+00A0) before the key.
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "  abc123\t" }, { "appKey", "\u00a0KEY456\n" } }),
        Answer::success("null"));
    EXPECT_EQ(keychain->entries.at(adzuna_entry), R"({"app_id":"abc123","app_key":"KEY456"})");
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":true})"));

    // 64 characters is the longest value accepted; 65 is refused in the next test. This save also
    // replaces the first pair, which is why one entry remains.
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "second" }, { "appKey", std::string(64, 'k') } }),
        Answer::success("null"));
    EXPECT_EQ(keychain->entries.at(adzuna_entry),
        R"({"app_id":"second","app_key":")" + std::string(64, 'k') + R"("})");
    EXPECT_EQ(keychain->entries.size(), 1u);
}

TEST_F(KeyCommands, BadIdsAndKeysAreRefusedAndNothingIsStored)
{
    // A pair stored beforehand shows that a refused save leaves the old one untouched, neither
    // overwritten nor removed.
    keychain->entries[adzuna_entry] = R"({"app_id":"old","app_key":"old"})";
    struct Case {
        std::string app_id;
        std::string app_key;
    };
    // One value is bad in each case: one character too long, punctuation, a letter outside ASCII,
    // or nothing left after trimming. A blank inside a key is not trimmed away, so it is refused
    // too.
    Case const cases[] = {
        { std::string(65, 'a'), "key" },
        { "abc-123", "key" },
        { "caf\u00e9", "key" },
        { "   ", "key" },
        { "", "key" },
        { "id", "key with blank" },
        { "id", "" },
        { "id", "key_1" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(call("save_adzuna_key", { { "appId", c.app_id }, { "appKey", c.app_key } }),
            Answer::failure(
                "The app ID and key are the letters and numbers from your Adzuna developer dashboard."))
            << c.app_id << " / " << c.app_key;
    }
    EXPECT_EQ(keychain->entries.at(adzuna_entry), R"({"app_id":"old","app_key":"old"})");
}

TEST_F(KeyCommands, ArgumentsAreReadByTheirCamelCaseKeys)
{
    // The snake_case names belong to the stored JSON, not to the arguments. Both arguments are
    // missing here, and appId is the one reported.
    EXPECT_EQ(call("save_adzuna_key", { { "app_id", "abc" }, { "app_key", "def" } }),
        Answer::failure("invalid args `appId` for command `save_adzuna_key`: command save_adzuna_key missing "
                        "required key appId"));
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "abc" } }),
        Answer::failure("invalid args `appKey` for command `save_adzuna_key`: command save_adzuna_key "
                        "missing required key appKey"));
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "abc" }, { "appKey", 5 } }),
        Answer::failure("invalid args `appKey` for command `save_adzuna_key`: invalid type: integer `5`, "
                        "expected a string"));
    EXPECT_TRUE(keychain->entries.empty());
}

TEST_F(KeyCommands, StatusReadsOnlyAWellFormedPair)
{
    struct Case {
        std::string stored;
        bool readable;
    };
    // Accepted are an object in any key order, with unknown keys ignored, or an array of exactly
    // two strings, with white space allowed around either. A repeated app_id, text after the
    // object, or a wrong type makes the entry unreadable.
    Case const cases[] = {
        { R"({"app_id":"a","app_key":"b"})", true },
        { R"({"app_key":"b","app_id":"a","other":1})", true },
        { R"(["a","b"])", true },
        { " {\"app_id\":\"a\",\"app_key\":\"b\"} \n", true },
        { R"({"app_id":5,"app_key":"b"})", false },
        { R"({"app_id":"a"})", false },
        { R"({"app_id":"a","app_key":"b","app_id":"c"})", false },
        { R"({"app_id":"a","app_key":"b"} trailing)", false },
        { R"(["a","b","c"])", false },
        { R"(["a"])", false },
        { R"("a:b")", false },
        { "app_id=a&app_key=b", false },
        { "", false },
    };
    for (auto const& c : cases) {
        keychain->entries[adzuna_entry] = c.stored;
        // An unreadable entry is reported as no key, not as a failed command.
        EXPECT_EQ(call("source_key_status"),
            Answer::success(c.readable ? R"({"adzuna":true})" : R"({"adzuna":false})"))
            << c.stored;
    }
    // In the array form position decides: the ID comes first, the key second.
    EXPECT_EQ(commands::read_adzuna_secret(R"(["id","key"])"), (commands::AdzunaSecret { "id", "key" }));
}

// A keychain that would have to prompt the user to unlock it still tells whether a key is stored: the
// status never waits on a prompt. A pair it holds locked counts as stored.
TEST_F(KeyCommands, TheStatusOfALockedKeychainAsksTheUserNothing)
{
    keychain->locked = true;
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":false})"));
    // While locked, the entry's presence alone decides the status, so even text that is no pair
    // counts as stored.
    keychain->entries[adzuna_entry] = "not a pair, but locked away";
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":true})"));
    EXPECT_EQ(keychain->prompts, 0);
    // Saving and removing need the keychain unlocked, and say why they failed when it stays locked.
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "abc" }, { "appKey", "def" } }),
        Answer::failure("Couldn't save the key to the system keychain: Platform secure storage failure: the "
                        "unlock prompt was dismissed",
            "keychain"));
    EXPECT_EQ(call("delete_adzuna_key"),
        Answer::failure("Platform secure storage failure: the unlock prompt was dismissed", "keychain"));
    // One prompt for the save and one for the delete; the two status calls added none.
    EXPECT_EQ(keychain->prompts, 2);
    keychain->locked = false;
    // Once unlocked, the same entry is read, turns out not to be a pair, and the status goes from
    // true to false.
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":false})"));
}

TEST_F(KeyCommands, DeletingIsSilentWhenNothingIsStored)
{
    EXPECT_EQ(call("delete_adzuna_key"), Answer::success("null"));
    keychain->entries[adzuna_entry] = R"({"app_id":"a","app_key":"b"})";
    keychain->entries[{ "app.kestrune.desktop", "api-key:openai" }] = "sk";
    EXPECT_EQ(call("delete_adzuna_key"), Answer::success("null"));
    EXPECT_EQ(call("delete_api_key", { { "provider", "openai" } }), Answer::success("null"));
    // The entry went with the call before, so this repeat shows that removing an absent provider
    // key succeeds as well.
    EXPECT_EQ(call("delete_api_key", { { "provider", "openai" } }), Answer::success("null"));
    EXPECT_TRUE(keychain->entries.empty());
}

TEST_F(KeyCommands, ProvidersAreReadExactly)
{
    // Held as JSON rather than a string, so that a case can pass a number.
    struct Case {
        json provider;
        std::optional<std::string> error;
    };
    std::string const expected = "expected one of `anthropic`, `openai`, `openrouter`, `ollama`";
    Case const cases[] = {
        { "anthropic", std::nullopt },
        { "openai", std::nullopt },
        { "openrouter", std::nullopt },
        { "ollama", std::nullopt },
        { "Anthropic", "unknown variant `Anthropic`, " + expected },
        { "open_ai", "unknown variant `open_ai`, " + expected },
        { 1, "invalid type: integer `1`, expected string or map" },
    };
    for (auto const& c : cases) {
        auto answer = call("delete_api_key", { { "provider", c.provider } });
        // No provider key is stored in this test, so an accepted name answers null simply because
        // there is nothing to remove.
        if (c.error)
            EXPECT_EQ(
                answer, Answer::failure("invalid args `provider` for command `delete_api_key`: " + *c.error))
                << c.provider;
        else
            EXPECT_EQ(answer, Answer::success("null")) << c.provider;
    }
}

TEST_F(KeyCommands, KeychainFailuresReachThePageAsTheirTexts)
{
    keychain->entries[adzuna_entry] = R"({"app_id":"a","app_key":"b"})";
    keychain->failure = KeychainError::platform_failure("the collection is locked");
    // The status has no way to report a failing keychain: it answers false although a pair is
    // stored. The writes below pass the error on, and only saving puts its own sentence before it.
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":false})"));
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "abc" }, { "appKey", "def" } }),
        Answer::failure("Couldn't save the key to the system keychain: Platform secure storage failure: the "
                        "collection is locked",
            "keychain"));
    EXPECT_EQ(call("delete_adzuna_key"),
        Answer::failure("Platform secure storage failure: the collection is locked", "keychain"));
    EXPECT_EQ(call("delete_api_key", { { "provider", "anthropic" } }),
        Answer::failure("Platform secure storage failure: the collection is locked", "keychain"));
}

TEST_F(KeyCommands, WithoutAKeychainTheKeysReadAsNoneAndWritesSayWhy)
{
    // The command layer has only the keychain start-up gives it; before that, or in a program that gives
    // none, every call fails as a keychain that cannot be reached.
    secrets::use_keychain(nullptr);
    std::string const unreachable = "Couldn't access platform secure storage: no keychain was given";
    EXPECT_EQ(call("source_key_status"), Answer::success(R"({"adzuna":false})"));
    EXPECT_EQ(call("save_adzuna_key", { { "appId", "abc" }, { "appKey", "def" } }),
        Answer::failure("Couldn't save the key to the system keychain: " + unreachable, "keychain"));
    EXPECT_EQ(call("delete_api_key", { { "provider", "openai" } }), Answer::failure(unreachable, "keychain"));
    // The fixture's keychain is detached but still held by the test, so it can show that the
    // failed save did not reach it.
    EXPECT_TRUE(keychain->entries.empty());
}

TEST_F(KeyCommands, SecretsNameTheirEntriesAndTrimOnlyProviderKeys)
{
    ASSERT_TRUE(secrets::set(secrets::Provider::OpenRouter, " \n sk-or-1 \u2003"));
    EXPECT_EQ(keychain->entries.at({ "app.kestrune.desktop", "api-key:openrouter" }), "sk-or-1");
    EXPECT_EQ(secrets::get(secrets::Provider::OpenRouter).value(), std::optional<std::string>("sk-or-1"));

    // A blank provider key is trimmed to an empty string and still stored, so it reads back as an
    // empty value, while a provider never set reads as nullopt.
    ASSERT_TRUE(secrets::set(secrets::Provider::Ollama, "   "));
    EXPECT_EQ(secrets::get(secrets::Provider::Ollama).value(), std::optional<std::string>(""));
    EXPECT_EQ(secrets::get(secrets::Provider::Anthropic).value(), std::nullopt);

    // Source secrets are stored byte for byte; for the Adzuna pair, the trimming is done by the
    // save command before it gets here.
    ASSERT_TRUE(secrets::source::set("adzuna", "  kept as given \n"));
    EXPECT_EQ(secrets::source::get("adzuna").value(), std::optional<std::string>("  kept as given \n"));

    // With the keychain failing, reading Anthropic gives an error instead of the nullopt seen
    // above, so callers can tell an absent key from an unreachable keychain.
    keychain->failure = KeychainError::no_storage_access("no bus");
    EXPECT_EQ(secrets::get(secrets::Provider::Anthropic).error().message,
        "Couldn't access platform secure storage: no bus");
    EXPECT_EQ(secrets::remove(secrets::Provider::Anthropic).error().message,
        "Couldn't access platform secure storage: no bus");
}
