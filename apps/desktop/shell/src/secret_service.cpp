/*
 * Stores, reads and deletes passwords in the desktop's Secret Service through libsecret. Each
 * operation starts with find, which connects, searches by service, account and target, and
 * succeeds only with exactly one item; the operation then works on that item. Storing is the
 * exception that goes on without one, creating an item when find reports no_entry. Failures travel
 * back as KeychainError values. The calls are synchronous and block the calling thread until the
 * service answers.
 */
#include "kestrune_desktop_lib/shell/secret_service.hpp"

#include "glib_owners.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <memory>

namespace kestrune_desktop_lib::keychain {

namespace {

// Part of every search and of every new item: changing it would leave the items already stored out
// of reach.
constexpr char const* target = "default";
constexpr char const* client_name = "kestrune-keychain";

// Items stored by other clients under the same three attributes must still be found, so the schema's
// name takes no part in matching.
SecretSchema const* schema()
{
    // Static because libsecret gets a pointer to it on each call; the null name ends the attribute
    // list.
    static SecretSchema const schema = {
        "app.kestrune.desktop.Keychain",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "target", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "application", SECRET_SCHEMA_ATTRIBUTE_STRING },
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

template<class T> using ObjectPtr = glib::Object<T>;
using HashTablePtr = glib::HashTable;
using ItemList = glib::ObjectList;
using ValuePtr = glib::Owner<SecretValue, secret_value_unref>;

std::string message_of(GError const* error)
{
    return error && error->message ? error->message : "unknown error";
}

// Builds the attribute table for both searching and storing. Searches pass with_client as false,
// since an "application" entry would exclude items that lack it or carry another value; only new
// items are marked with it.
HashTablePtr attributes(std::string const& service, std::string const& account, bool with_client)
{
    // The table frees its keys and values with g_free, so even the constant strings have to be
    // duplicated.
    HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("username"), g_strdup(account.c_str()));
    g_hash_table_insert(table.get(), g_strdup("target"), g_strdup(target));
    if (with_client)
        g_hash_table_insert(table.get(), g_strdup("application"), g_strdup(client_name));
    return table;
}

class SecretServiceKeychain final : public Keychain {
public:
    KeychainResult<std::string> get_password(std::string_view service, std::string_view account) override
    {
        auto found = find(std::string(service), std::string(account), unlocking | SECRET_SEARCH_LOAD_SECRETS);
        if (!found)
            return tl::unexpected(found.error());
        // A successful find holds exactly one node, so the head needs no null check. The list owns
        // the item and must outlive its use; text_of returns a copy of the text.
        return text_of(SECRET_ITEM(found->get()->data));
    }

    KeychainResult<void> set_password(
        std::string_view service_name, std::string_view account_name, std::string_view text) override
    {
        std::string service(service_name), account(account_name);
        // The length is passed explicitly because a string_view need not end in a null character.
        ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
        auto found = find(service, account, unlocking);
        if (found) {
            g_autoptr(GError) error = nullptr;
            // Only the secret is replaced; the item keeps its label and attributes, including
            // those another client gave it.
            if (!secret_item_set_secret_sync(SECRET_ITEM(found->get()->data), value.get(), nullptr, &error))
                return tl::unexpected(KeychainError::platform_failure(message_of(error)));
            return {};
        }
        // Only a missing entry leads on to creating one. After an ambiguous match or a failed
        // search, storing could add a duplicate, and every later find would then fail as
        // ambiguous.
        if (found.error().kind != KeychainError::Kind::no_entry)
            return tl::unexpected(found.error());

        auto connection = connect();
        if (!connection)
            return tl::unexpected(connection.error());
        // For account "ann" and service "mail" the label starts with "ann@mail:default
        // (kestrune-keychain v". Searches go by attributes, so the label serves only for display.
        auto label
            = fmt::format("{}@{}:{} ({} v{})", account, service, target, client_name, KESTRUNE_VERSION);
        auto all_attributes = attributes(service, account, true);
        g_autoptr(GError) error = nullptr;
        if (!secret_service_store_sync(connection->get(), schema(), all_attributes.get(),
                SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error))
            return tl::unexpected(KeychainError::platform_failure(message_of(error)));
        return {};
    }

    KeychainResult<void> delete_credential(std::string_view service, std::string_view account) override
    {
        auto found = find(std::string(service), std::string(account), unlocking);
        if (!found)
            return tl::unexpected(found.error());
        g_autoptr(GError) error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(found->get()->data), nullptr, &error))
            return tl::unexpected(KeychainError::platform_failure(message_of(error)));
        return {};
    }

    // Searched without unlocking: the items of a locked collection are found all the same, without their
    // secrets, and no unlock prompt is shown.
    KeychainResult<std::optional<std::string>> peek_password(
        std::string_view service, std::string_view account) override
    {
        auto found = find(std::string(service), std::string(account), SECRET_SEARCH_LOAD_SECRETS);
        if (!found)
            return tl::unexpected(found.error());
        auto* item = SECRET_ITEM(found->get()->data);
        // Checked before text_of, which would otherwise try to load the secret of a locked item.
        // The empty optional therefore means "there is an entry, but it is locked", while a
        // missing entry comes back as the no_entry error.
        if (secret_item_get_locked(item))
            return std::optional<std::string> {};
        return text_of(item).map([](std::string value) { return std::optional(std::move(value)); });
    }

private:
    // What every call but `has_entry` searches with: a locked item is unlocked first, which may show the
    // desktop's unlock prompt and wait for the user.
    static constexpr int unlocking = SECRET_SEARCH_UNLOCK;

    // The value of an unlocked item, loaded when the search did not bring it.
    static KeychainResult<std::string> text_of(SecretItem* item)
    {
        ValuePtr value(secret_item_get_secret(item));
        if (!value) {
            g_autoptr(GError) error = nullptr;
            if (!secret_item_load_secret_sync(item, nullptr, &error))
                return tl::unexpected(KeychainError::platform_failure(message_of(error)));
            value.reset(secret_item_get_secret(item));
            if (!value)
                return tl::unexpected(KeychainError::platform_failure("the item has no secret"));
        }
        gsize length = 0;
        auto const* bytes = secret_value_get(value.get(), &length);
        // Validation with an explicit length also rejects null bytes, so a binary secret ends as
        // bad_encoding instead of reaching the caller as text.
        if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
            return tl::unexpected(KeychainError::bad_encoding());
        return std::string(bytes, length);
    }

    static KeychainResult<ObjectPtr<SecretService>> connect()
    {
        g_autoptr(GError) error = nullptr;
        // The open session is what secrets are transferred through. A failure here is reported as
        // no_storage_access, which callers can tell apart from a failed operation on an item.
        auto* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service)
            return tl::unexpected(KeychainError::no_storage_access(message_of(error)));
        return ObjectPtr<SecretService>(service);
    }

    // The one item of the account (unlocked when `extra` says so); no_entry when there is none, ambiguous
    // when there are several.
    static KeychainResult<ItemList> find(std::string const& service, std::string const& account, int extra)
    {
        // Refused before connecting, so an empty name never reaches the service.
        if (service.empty())
            return tl::unexpected(KeychainError::invalid("service", "cannot be empty"));
        if (account.empty())
            return tl::unexpected(KeychainError::invalid("username", "cannot be empty"));
        auto connection = connect();
        if (!connection)
            return tl::unexpected(connection.error());
        auto matching = attributes(service, account, false);
        g_autoptr(GError) error = nullptr;
        // Without SECRET_SEARCH_ALL the service's first match alone would come back, and
        // duplicates would go unnoticed.
        auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra);
        ItemList items(
            secret_service_search_sync(connection->get(), schema(), matching.get(), flags, nullptr, &error));
        // An empty result is a null list, just like a failed search; only error tells the two
        // apart.
        if (error)
            return tl::unexpected(KeychainError::platform_failure(message_of(error)));
        auto count = g_list_length(items.get());
        if (count == 0)
            return tl::unexpected(KeychainError::no_entry());
        // Picking one of several could read, overwrite or delete the wrong item, so the labels are
        // reported instead: two items labelled "a" and "b" give the count 2 and "a, b".
        if (count > 1) {
            std::string description;
            for (auto* node = items.get(); node; node = node->next) {
                g_autofree char* label = secret_item_get_label(SECRET_ITEM(node->data));
                description
                    += fmt::format("{}{}", description.empty() ? "" : ", ", label ? label : "(no label)");
            }
            return tl::unexpected(KeychainError::ambiguous(count, description));
        }
        return items;
    }
};

} // namespace

std::shared_ptr<Keychain> secret_service()
{
    return std::make_shared<SecretServiceKeychain>();
}

} // namespace kestrune_desktop_lib::keychain
