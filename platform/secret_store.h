#pragma once

// The desktop's store for secrets: the Secret Service through libsecret on Linux
// (secret_service_store.cpp, built into the window program only), the Credential Manager
// on Windows (win32_secret_store.cpp). A secret is kept under a name of the program's
// ("curseforge", say) and never passes through a file of the program's.

#include <string>
#include <string_view>

namespace kistel {

enum class SecretLookup {
    found,
    missing,      // the store answered and holds none under the name
    unavailable,  // no store answers (no Secret Service running, say)
};

SecretLookup read_secret(std::string_view name, std::string& secret);

// False, with `error` saying why, when the store did not keep it; the caller then asks
// for the secret again next time.
bool store_secret(std::string_view name, const std::string& secret, std::string& error);

}  // namespace kistel
