// The Secret Service backend of the credential store (libsecret).
#include "credential_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvorin {

namespace {

    SecretSchema const* credential_schema()
    {
        static SecretSchema const schema = [] {
            SecretSchema s {};
            s.name = "com.talvorin.viewer.Credential";
            // Items are found by service and account alone: a locked keyring
            // cannot match the schema-name attribute, and a locked item must be
            // found so that it is reported as locked rather than missing.
            s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
            s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
            s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
            return s;
        }();
        return &schema;
    }

    struct ObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    struct HashTableUnref {
        void operator()(GHashTable* table) const { g_hash_table_unref(table); }
    };
    struct SecretValueUnref {
        void operator()(SecretValue* value) const { secret_value_unref(value); }
    };
    struct ErrorFree {
        void operator()(GError* error) const { g_error_free(error); }
    };
    using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
    struct ItemListFree {
        void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
    };

    // Cancels a call that has not finished within the time limit: libsecret's
    // synchronous calls run their own loop, so the timer lives on its own thread.
    class Deadline {
    public:
        explicit Deadline(std::chrono::milliseconds limit)
            : m_cancellable(g_cancellable_new())
        {
            m_timer = std::thread([this, limit] {
                std::unique_lock lock(m_mutex);
                if (!m_done_cv.wait_for(lock, limit, [this] { return m_done; }))
                    g_cancellable_cancel(m_cancellable.get());
            });
        }
        ~Deadline()
        {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_done_cv.notify_one();
            m_timer.join();
        }
        Deadline(Deadline const&) = delete;
        Deadline& operator=(Deadline const&) = delete;

        GCancellable* cancellable() { return m_cancellable.get(); }

        // The store's description, or a clear one when the limit cut the call off.
        std::string describe(GError const* error, std::chrono::milliseconds limit) const
        {
            // A cancelled error can also come from an earlier call's cut-off
            // that this one was waiting on (the shared bus connection).
            if (g_cancellable_is_cancelled(m_cancellable.get())
                || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return no_answer_within(limit);
            return error ? error->message : "unknown failure";
        }

    private:
        std::unique_ptr<GCancellable, ObjectUnref> m_cancellable;
        std::mutex m_mutex;
        std::condition_variable m_done_cv;
        bool m_done { false };
        std::thread m_timer;
    };

    class Attributes {
    public:
        Attributes(std::string_view service, std::string_view account)
            : m_service(service)
            , m_account(account)
            , m_table(g_hash_table_new(g_str_hash, g_str_equal))
        {
            g_hash_table_insert(m_table.get(), const_cast<char*>("service"), m_service.data());
            g_hash_table_insert(m_table.get(), const_cast<char*>("account"), m_account.data());
        }
        GHashTable* table() const { return m_table.get(); }

    private:
        std::string m_service;
        std::string m_account;
        std::unique_ptr<GHashTable, HashTableUnref> m_table;
    };

    class SecretServiceStore final : public CredentialStore {
    public:
        explicit SecretServiceStore(std::chrono::milliseconds timeout)
            : m_timeout(timeout)
        {
        }

        Status write(std::string_view service, std::string_view account, std::string_view secret) override
        {
            Attributes attributes(service, account);
            std::string label = std::string(service) + " (" + std::string(account) + ")";
            std::unique_ptr<SecretValue, SecretValueUnref> value(
                secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
            Deadline deadline(m_timeout);
            GError* raw = nullptr;
            gboolean stored = secret_password_storev_binary_sync(credential_schema(), attributes.table(),
                SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), deadline.cancellable(), &raw);
            ErrorPtr error(raw);
            if (!stored)
                return Error { deadline.describe(error.get(), m_timeout) };
            return ok_status();
        }

        Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override
        {
            // A search rather than secret_password_lookup: that one answers "no
            // item" when the keyring is locked and the unlock prompt fails, and a
            // locked keyring must be reported as a failure, not as signed out.
            Deadline deadline(m_timeout);
            auto items = search(service, account, SECRET_SEARCH_LOAD_SECRETS, deadline);
            if (!items)
                return items.error();
            if (!*items)
                return std::optional<std::string> {};
            auto* item = static_cast<SecretItem*>(items->get()->data);
            std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
            if (!value)
                return Error { "the item's secret could not be read" };
            gsize length = 0;
            gchar const* bytes = secret_value_get(value.get(), &length);
            return std::optional<std::string> { std::string(bytes, length) };
        }

        Status remove(std::string_view service, std::string_view account) override
        {
            // Likewise secret_password_clear skips locked items and reports
            // success; here every matching item is deleted or the call fails.
            Deadline deadline(m_timeout);
            auto items = search(service, account, SECRET_SEARCH_ALL, deadline);
            if (!items)
                return items.error();
            for (GList* entry = items->get(); entry; entry = entry->next) {
                GError* raw = nullptr;
                secret_item_delete_sync(static_cast<SecretItem*>(entry->data), deadline.cancellable(), &raw);
                ErrorPtr error(raw);
                if (error || g_cancellable_is_cancelled(deadline.cancellable()))
                    return Error { deadline.describe(error.get(), m_timeout) };
            }
            return ok_status();
        }

    private:
        using ItemList = std::unique_ptr<GList, ItemListFree>;

        // The items for (service, account), each unlocked (which may prompt);
        // an empty list when there are none, an error when one stays locked.
        Result<ItemList> search(std::string_view service, std::string_view account, int extra_flags, Deadline& deadline)
        {
            Attributes attributes(service, account);
            GError* raw = nullptr;
            std::unique_ptr<SecretService, ObjectUnref> secret_service(
                secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &raw));
            if (!secret_service)
                return Error { deadline.describe(ErrorPtr(raw).get(), m_timeout) };
            auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | extra_flags);
            ItemList items(secret_service_search_sync(
                secret_service.get(), credential_schema(), attributes.table(), flags, deadline.cancellable(), &raw));
            ErrorPtr error(raw);
            if (error || g_cancellable_is_cancelled(deadline.cancellable()))
                return Error { deadline.describe(error.get(), m_timeout) };
            for (GList* entry = items.get(); entry; entry = entry->next) {
                if (secret_item_get_locked(static_cast<SecretItem*>(entry->data)))
                    return Error { "the keyring is locked and was not unlocked" };
            }
            return items;
        }

        std::chrono::milliseconds m_timeout;
    };

}

std::string no_answer_within(std::chrono::milliseconds limit)
{
    return "no answer from the Secret Service within " + std::to_string(limit.count() / 1000) + " s";
}

std::unique_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds timeout)
{
    return std::make_unique<SecretServiceStore>(timeout);
}

}
