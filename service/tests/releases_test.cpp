/*
 * Serves a temporary release folder through a real service process and fetches its files over
 * HTTP. SetUp writes a manifest, an installer and its signature, then starts the service on that
 * folder, so the tests share no process or files with one another. One more file is placed beside
 * the folder, and its content must not turn up in an answer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "service_process.h"

namespace quillmere::service::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps line ends as they are on Windows too. The stream is a temporary, so the
    // file is written out and closed when the statement ends, before the service can read it.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class Releases : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-releases-" + std::to_string(getpid()));
        // Removes what an earlier run with the same process id may have left.
        fs::remove_all(dir_);
        // The length is given because the text holds a NUL byte, where a plain C string would end.
        installer_.assign("MZ\0\x01\xFF binary\r\n", 13);
        for (int i = 0; i < 20000; ++i) {
            // 7 and 256 have no common factor, so the low byte runs through all 256 values before
            // it repeats.
            installer_ += static_cast<char>(i * 7);
        }
        write_file(dir_ / "latest.json",
                   R"({"version":"4.0.15","notes":"修复","pub_date":"2026-03-07T09:30:15Z",)"
                   R"("platforms":{"windows-x86_64":{"url":"{{origin}}/client/v/setup.exe",)"
                   R"("signature":"c2ln"}}})");
        write_file(dir_ / "v" / "setup.exe", installer_);
        write_file(dir_ / "v" / "setup.exe.sig", "c2ln");
        write_file(dir_.parent_path() / "qm-outside-secret", "outside-content-7f3a");
        std::string error;
        service_ = ServiceProcess::start({"--releases", dir_.string()}, error);
        ASSERT_TRUE(service_) << error;
    }
    void TearDown() override {
        // The service goes first, since Windows does not delete files that a process still holds
        // open.
        service_.reset();
        fs::remove_all(dir_);
        fs::remove(dir_.parent_path() / "qm-outside-secret");
    }

    fs::path dir_;
    std::string installer_;
    std::unique_ptr<ServiceProcess> service_;
};

TEST_F(Releases, TheManifestPointsAtThisServerAndItsFilesComeBackByteForByte) {
    httplib::Client client = service_->client();
    const auto manifest = client.Get("/client/latest.json");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, 200);
    // Position 0 means the type begins with this text, so a charset after it is accepted.
    EXPECT_EQ(manifest->get_header_value("Content-Type").find("application/json"), 0u);
    const Json doc = Json::parse(manifest->body);
    EXPECT_EQ(doc["version"], "4.0.15");
    const std::string url = doc["platforms"]["windows-x86_64"]["url"];
    ASSERT_EQ(url, service_->origin() + "/client/v/setup.exe");

    // The client wants a path, so the origin is cut off, leaving /client/v/setup.exe. The check
    // above makes sure the URL starts with it.
    const auto file = client.Get(url.substr(service_->origin().size()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(file->body, installer_);
    const auto sig = client.Get("/client/v/setup.exe.sig");
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->body, "c2ln");
}

TEST_F(Releases, PathsOutsideTheFolderAreNotServed) {
    httplib::Client client = service_->client();
    // In order: a plain climb, a percent-encoded one, a climb out of a subfolder, an empty path
    // segment, a folder and a file that does not exist.
    for (const char* path : {"/client/../qm-outside-secret", "/client/%2e%2e/qm-outside-secret",
                             "/client/v/../../qm-outside-secret", "/client/v//setup.exe",
                             "/client/v", "/client/missing.json"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("outside-content-7f3a"), std::string::npos) << path;
    }
}

} // namespace
} // namespace quillmere::service::testing
