#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace kistel {
namespace {

#ifndef _WIN32
// Without a Secret Service on the session bus the store says so, and keeps nothing: the
// window then asks for the token each time.
TEST(SecretStore, WithoutASecretServiceNothingIsKeptAndTheStoreSaysSo) {
    const test::SavedEnvironment bus("DBUS_SESSION_BUS_ADDRESS");
    test::set_environment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" KISTEL_TEST_TMP "/no-such-bus");
    std::string secret = "unchanged";
    EXPECT_EQ(read_secret("curseforge", secret), SecretLookup::unavailable);
    EXPECT_EQ(secret, "unchanged");
    std::string error;
    EXPECT_FALSE(store_secret("curseforge", "tok-123", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("tok-123"), std::string::npos);
}
#endif

// Where a store answers, what is kept under a name comes back under that name only.
TEST(SecretStore, AStoredSecretComesBackUnderItsOwnName) {
    std::string secret;
    const SecretLookup before = read_secret("kistel-test-probe", secret);
    if (before == SecretLookup::unavailable) GTEST_SKIP() << "no secret store answers here";
    std::string error;
    ASSERT_TRUE(store_secret("kistel-test-probe", "wert \xC3\xA4 1", error)) << error;
    ASSERT_EQ(read_secret("kistel-test-probe", secret), SecretLookup::found);
    EXPECT_EQ(secret, "wert \xC3\xA4 1");
    EXPECT_EQ(read_secret("kistel-test-probe-other", secret), SecretLookup::missing);
}

}  // namespace
}  // namespace kistel
