// The certificate the loopback server is given, made by the openssl command.
#include "Updates/LocalServer/LoopbackHttpsServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class TestCertificates : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_https::opensslCommandAvailable()) GTEST_SKIP() << "the openssl command makes the certificate";
        std::string name = (fs::temp_directory_path() / "stashbay-certificate-tests-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        base_ = name;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }

    fs::path base_;
};

// The folder's name is only a name: quotes, spaces and a command in it are not read as shell.
TEST_F(TestCertificates, AreMadeInAFolderWhoseNameAShellWouldRead) {
    const auto folder = base_ / "it's a \"folder\" $(echo) `true`";
    fs::create_directory(folder);
    const auto certificate = testing_https::makeTestCertificate(folder, "server");
    ASSERT_TRUE(certificate);
    EXPECT_NE(certificate->certificatePEM.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "server.key"));
}

// A stop that is readable ends the command, and the call fails; one that stays quiet changes nothing.
TEST_F(TestCertificates, AreNotMadeOnceTheStopIsReadable) {
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    EXPECT_TRUE(testing_https::opensslCommandAvailable(stop[0]));
    EXPECT_TRUE(testing_https::makeTestCertificate(base_, "quiet", stop[0]));
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    EXPECT_FALSE(testing_https::opensslCommandAvailable(stop[0]));
    EXPECT_FALSE(testing_https::makeTestCertificate(base_, "stopped", stop[0]));
    ::close(stop[0]);
    ::close(stop[1]);
}

}  // namespace
