// The secret store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet's
// service and others), reached through libsecret over the session's D-Bus.

#include <libsecret/secret.h>

#include "platform/secret_store.h"

namespace kistel {

namespace {

const SecretSchema* schema() {
    static const SecretSchema upload_tokens = {
        "org.kistel.Kistel.UploadToken",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &upload_tokens;
}

}  // namespace

SecretLookup read_secret(std::string_view name, std::string& secret) {
    const std::string key(name);
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", key.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        if (found) secret_password_free(found);
        return SecretLookup::unavailable;
    }
    if (found == nullptr) return SecretLookup::missing;
    secret.assign(found);
    // The store's copy is wiped as it is given back.
    secret_password_free(found);
    return SecretLookup::found;
}

bool store_secret(std::string_view name, const std::string& secret, std::string& error) {
    const std::string key(name);
    const std::string label = "Kistel: Token für " + key;
    GError* failure = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                       label.c_str(), secret.c_str(), nullptr,
                                                       &failure, "service", key.c_str(), nullptr);
    if (failure != nullptr) {
        error = failure->message ? failure->message : "Secret Service";
        g_error_free(failure);
        return false;
    }
    if (!stored) error = "Secret Service";
    return stored;
}

}  // namespace kistel
