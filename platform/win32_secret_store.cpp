// The secret store on Windows: the user's Credential Manager, one generic credential per
// name, kept for this logon's user on this machine.

// windows.h first: wincred.h builds on its types.
#include <windows.h>

#include <wincred.h>

#include <string>

#include "platform/secret_store.h"

namespace kistel {

namespace {

std::wstring target_of(std::string_view name) {
    std::wstring target = L"Kistel/";
    for (char c : name) target += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return target;
}

}  // namespace

SecretLookup read_secret(std::string_view name, std::string& secret) {
    const std::wstring target = target_of(name);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        return GetLastError() == ERROR_NOT_FOUND ? SecretLookup::missing
                                                 : SecretLookup::unavailable;
    }
    secret.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                  credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return SecretLookup::found;
}

bool store_secret(std::string_view name, const std::string& secret, std::string& error) {
    std::wstring target = target_of(name);
    std::wstring user = L"Kistel";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
        error = "Anmeldeinformationsverwaltung: Fehler " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

}  // namespace kistel
