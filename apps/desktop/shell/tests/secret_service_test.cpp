// The Secret Service keychain against a real Secret Service (the test runner starts one on a private
// session bus). Each test uses a service name of its own, so tests running side by side never meet.

#include "kestrune_desktop_lib/shell/secret_service.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

using namespace kestrune_desktop_lib::keychain;

namespace {

// What another keychain client stores: the three matching attributes under a schema of its own.
SecretSchema const* other_client_schema()
{
    // The fourth attribute, copy, lets two items agree on service, username and target and still
    // be separate: storing with fully equal attributes would replace the first item. The schema is
    // static because callers get a pointer to it.
    static SecretSchema const schema = {
        "org.example.OtherClient",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "target", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "copy", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// The service name joins the process id and the test's name, so count and the clean-up see only
// items of the running test.
struct SecretServiceKeychain : testing::Test {
    std::shared_ptr<Keychain> keychain = secret_service();
    std::string service = fmt::format("app.kestrune.desktop.test-{}-{}", getpid(),
        testing::UnitTest::GetInstance()->current_test_info()->name());

    void TearDown() override
    {
        for (auto const* account : { "api-key:anthropic", "source-key:adzuna" }) {
            // Each successful call removes a credential and the loop ends at the first failure,
            // normally no_entry once nothing is left. Both accounts used by the tests have to be
            // listed here.
            while (keychain->delete_credential(service, account))
                ;
        }
        // Items stored behind the client's back are removed by their attributes.
        secret_password_clear_sync(
            other_client_schema(), nullptr, nullptr, "service", service.c_str(), nullptr);
    }

    // Stores an item through libsecret directly, bypassing the keychain under test. The value is
    // made from a pointer and a length, so bytes that are not valid text can be stored too. An
    // ASSERT in this helper returns from the helper alone; the calling test is marked as failed
    // but goes on.
    void store_as_other_client(std::string const& account, std::string const& copy, std::string const& bytes)
    {
        GError* error = nullptr;
        SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
        // The table has no destroy functions and only borrows its keys and values, so the strings
        // must outlive it. They do: the parameters and the fixture's service last until after the
        // unref.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, (gpointer) "service", (gpointer)service.c_str());
        g_hash_table_insert(attributes, (gpointer) "username", (gpointer)account.c_str());
        g_hash_table_insert(attributes, (gpointer) "target", (gpointer) "default");
        g_hash_table_insert(attributes, (gpointer) "copy", (gpointer)copy.c_str());
        // An open session is asked for because a secret is about to be transferred to the service.
        SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        ASSERT_TRUE(secret_service) << (error ? error->message : "");
        bool stored = secret_service_store_sync(secret_service, other_client_schema(), attributes,
            SECRET_COLLECTION_DEFAULT, "other", value, nullptr, &error);
        // Released before the check below, since a failed ASSERT returns at once and would skip
        // these lines.
        g_object_unref(secret_service);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        ASSERT_TRUE(stored) << (error ? error->message : "");
    }

    // How many items match the account on the three attributes, whoever stored them.
    int count(std::string const& account)
    {
        GError* error = nullptr;
        // No session is needed, as the items are only counted and their secrets are not read.
        SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, (gpointer) "service", (gpointer)service.c_str());
        g_hash_table_insert(attributes, (gpointer) "username", (gpointer)account.c_str());
        g_hash_table_insert(attributes, (gpointer) "target", (gpointer) "default");
        // The null schema lets items of any client match. SECRET_SEARCH_ALL is needed because a
        // search otherwise stops at one match, and two copies would count as 1.
        GList* items = secret_service_search_sync(
            secret_service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        int found = static_cast<int>(g_list_length(items));
        // The search hands over both the list and a reference to each item, so both are released.
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attributes);
        g_object_unref(secret_service);
        return found;
    }
};

} // namespace

TEST_F(SecretServiceKeychain, StoresReadsReplacesAndDeletes)
{
    auto missing = keychain->get_password(service, "api-key:anthropic");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, KeychainError::Kind::no_entry);
    EXPECT_EQ(missing.error().message, "No matching entry found in secure storage");

    ASSERT_TRUE(keychain->set_password(service, "api-key:anthropic", "sk-first"));
    EXPECT_EQ(keychain->get_password(service, "api-key:anthropic").value(), "sk-first");
    // The leading space and the trailing newline check that a value comes back byte for byte,
    // without trimming.
    ASSERT_TRUE(keychain->set_password(service, "api-key:anthropic", " sk-second\n"));
    EXPECT_EQ(keychain->get_password(service, "api-key:anthropic").value(), " sk-second\n");
    EXPECT_EQ(count("api-key:anthropic"), 1) << "storing replaces the value instead of adding an item";
    EXPECT_FALSE(keychain->get_password(service, "source-key:adzuna")) << "accounts are apart";

    // What the keychain gives without an unlock: the value of an item it holds unlocked.
    EXPECT_EQ(keychain->peek_password(service, "api-key:anthropic").value(), " sk-second\n");
    // An account without an item is an error of kind no_entry even for a peek. A peek that
    // succeeds without a value means something else: an item that is locked, as the last test
    // shows.
    EXPECT_EQ(
        keychain->peek_password(service, "source-key:adzuna").error().kind, KeychainError::Kind::no_entry);

    ASSERT_TRUE(keychain->delete_credential(service, "api-key:anthropic"));
    EXPECT_EQ(count("api-key:anthropic"), 0);
    // A second delete has to fail rather than succeed quietly; the loop in TearDown relies on this
    // to end.
    auto again = keychain->delete_credential(service, "api-key:anthropic");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, KeychainError::Kind::no_entry);
}

TEST_F(SecretServiceKeychain, KeepsEmptyAndMultibyteTexts)
{
    struct Case {
        std::string value;
    };
    Case const cases[] = { { "" }, { "ключ 🔑" }, { std::string(4096, 'k') } };
    // The cases share one account, so each pass also replaces the value stored by the pass before.
    for (auto const& c : cases) {
        ASSERT_TRUE(keychain->set_password(service, "source-key:adzuna", c.value));
        EXPECT_EQ(keychain->get_password(service, "source-key:adzuna").value(), c.value);
    }
}

TEST_F(SecretServiceKeychain, FindsItemsOfOtherClientsByTheirAttributes)
{
    // The item carries another schema's name, so it is found only if the lookup goes by the
    // attributes and not by the schema.
    store_as_other_client("source-key:adzuna", "one", R"({"app_id":"a","app_key":"b"})");
    EXPECT_EQ(
        keychain->get_password(service, "source-key:adzuna").value(), R"({"app_id":"a","app_key":"b"})");
    ASSERT_TRUE(keychain->set_password(service, "source-key:adzuna", "replaced"));
    // One item, not two: set_password replaced the other client's item instead of adding its own
    // beside it.
    EXPECT_EQ(count("source-key:adzuna"), 1);
    EXPECT_EQ(keychain->get_password(service, "source-key:adzuna").value(), "replaced");
}

TEST_F(SecretServiceKeychain, TellsAmbiguousAndUndecodableEntries)
{
    // The copies differ in the copy attribute alone, so both stay stored and both match the
    // account.
    store_as_other_client("api-key:anthropic", "one", "first");
    store_as_other_client("api-key:anthropic", "two", "second");
    auto ambiguous = keychain->get_password(service, "api-key:anthropic");
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().kind, KeychainError::Kind::ambiguous);
    EXPECT_TRUE(ambiguous.error().message.starts_with("Entry is matched by 2 credentials: "))
        << ambiguous.error().message;
    // With two matches there is no telling which one to replace, so writing is refused as well as
    // reading.
    EXPECT_FALSE(keychain->set_password(service, "api-key:anthropic", "third"));
    // Matches on the service alone, so both copies go in one call whatever their copy attribute
    // holds.
    secret_password_clear_sync(other_client_schema(), nullptr, nullptr, "service", service.c_str(), nullptr);

    // The byte 0xff cannot occur in UTF-8, so the item is found but its value cannot be returned
    // as text.
    store_as_other_client("source-key:adzuna", "one", "\xff\xfe not text");
    auto undecodable = keychain->get_password(service, "source-key:adzuna");
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(undecodable.error().kind, KeychainError::Kind::bad_encoding);
    EXPECT_EQ(undecodable.error().message, "Data is not UTF-8 encoded");
}

TEST(SecretServiceUnreachable, EveryOperationAnswersTheClientsError)
{
    // A fresh process with no Secret Service on its bus: libsecret keeps its connection per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for this statement, so the bus address is
    // set before that process first uses libsecret, and the parent's environment stays as it was.
    // The exit code carries the result back: 0 only if all three operations fail, the read with
    // no_storage_access and the write with the expected message start.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-test-bus", 1);
            auto keychain = secret_service();
            auto got = keychain->get_password("app.kestrune.desktop.test", "api-key:openai");
            auto set = keychain->set_password("app.kestrune.desktop.test", "api-key:openai", "key");
            auto removed = keychain->delete_credential("app.kestrune.desktop.test", "api-key:openai");
            bool all_failed = !got && !set && !removed;
            bool no_access = all_failed && got.error().kind == KeychainError::Kind::no_storage_access
                && set.error().message.starts_with("Couldn't access platform secure storage: ");
            std::exit(no_access ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A keychain that holds its items locked shows them to a search that does not unlock, without their
// secrets and without the unlock prompt (which nobody would answer here). A fresh process on a bus of its
// own with a keyring of its own: locking the tests' shared keyring would hold up every other test.
TEST(SecretServiceLocked, ItsItemsAreSeenWithoutAPrompt)
{
    if (std::system("command -v dbus-daemon gnome-keyring-daemon gdbus >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and gdbus";
    // The statement below runs in a re-executed process, so its changes to HOME and the bus
    // address do not reach the other tests, and getpid there names a directory of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The order matters. The environment is set before the daemons start, because they inherit it,
    // and the keyring needs the bus address that dbus-daemon prints first, followed by the pid
    // used to stop it. The item is stored while the keyring is unlocked and only then locked. A
    // peek must then succeed without a value for the stored account and fail with no_entry for the
    // other, which tells locked from absent. Exit code 2 means the bus did not start, 1 that a
    // later step or check failed.
    EXPECT_EXIT(
        {
            auto home = std::filesystem::temp_directory_path() / fmt::format("kestrune-locked-{}", getpid());
            std::filesystem::create_directories(home / "run");
            std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
            char address[512] = {};
            int pid = 0;
            bool started
                = bus && std::fgets(address, sizeof address, bus) && std::fscanf(bus, "%d", &pid) == 1;
            if (bus)
                pclose(bus);
            if (!started)
                std::exit(2);
            address[std::strcspn(address, "\n")] = '\0';
            setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
            bool ready = std::system(
                             "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1")
                    == 0
                && std::system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1") == 0;
            auto keychain = secret_service();
            bool stored
                = ready && keychain->set_password("app.kestrune.desktop.test", "api-key:openai", "sk-locked");
            bool locked = stored
                && std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                               "/org/freedesktop/secrets "
                               "--method org.freedesktop.Secret.Service.Lock "
                               "\"[objectpath '/org/freedesktop/secrets/collection/login']\" >/dev/null")
                    == 0;
            auto peeked = keychain->peek_password("app.kestrune.desktop.test", "api-key:openai");
            auto missing = keychain->peek_password("app.kestrune.desktop.test", "api-key:anthropic");
            bool seen = locked && peeked && !peeked->has_value() && !missing
                && missing.error().kind == KeychainError::Kind::no_entry;
            kill(pid, SIGTERM);
            std::filesystem::remove_all(home);
            std::exit(seen ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
