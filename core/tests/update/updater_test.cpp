/*
 * Takes an update through its whole course against a local service: a manifest is published,
 * checked for an offer, and the offered file is downloaded, verified and installed. The fixture
 * holds the served folder, a signing key and a pretend installed client, and its helpers state
 * what an installed or an untouched client looks like. Tests must put the file in place before
 * signing it and publish the manifest before checking. The outcome differs by platform: on Linux
 * the download replaces the executable, on Windows it is started as an installer. Staging folders
 * and leftovers of earlier downloads are tested as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "text/wide.h"
#include "win_support.h"
#else
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../net/peers.h"
#include "files/group_save.h"
#include "signing.h"
#include "update/commands.h"
#include "update/download.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/updater.h"

namespace quillmere::update {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;
using signing::minisign_signature;
using signing::SignatureForm;
using testing_peers::LocalService;
using testing_peers::no_system_proxy;
using testing_peers::RecordingEvents;

// Mode 0750, which a newly created file would not normally get, so a replacement that lost the old
// mode is noticed.
constexpr fs::perms kMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The platform the manifest offers this build's release for, and one it does not.
const std::string kPlatform(current_platform());
const std::string kOtherPlatform =
    kPlatform == "windows-x86_64" ? "linux-x86_64" : "windows-x86_64";

// The text with "{platform}" and "{other}" filled in.
std::string for_platform(std::string text) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{platform}", kPlatform},
                                      {"{other}", kOtherPlatform}}) {
        // Each search starts again from the front, which ends only because no value contains a
        // mark.
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// The local service serving a releases folder, one signing key, and an "installed" client: an
// executable in a folder of its own. On Linux the download is the new executable; on Windows it
// is the installer, here the stand-in program that records how it was started.
class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(releases());
        fs::create_directories(install_dir());
        // Started once the folder it is to serve exists.
        service_ = std::make_unique<LocalService>(
            std::vector<std::string>{"--releases", quillmere::testing::utf8_of(releases())});
        key_ = signing::make_minisign_key(dir_.path(), "release");
        write_bytes(executable(), "#!/bin/sh\necho old\n");
        fs::permissions(executable(), kMode);
#ifdef _WIN32
        // On Windows the download is really run, so it must be a working program: the one that
        // records its arguments.
        new_bytes_ = read_bytes(QM_RECORD_ARGS);
        // Has to be set before an installation starts the program, which is how the program knows
        // where to write.
        wintest::record_into(dir_.path() / "installer-record.txt");
#else
        // 300000 bytes repeating every 251. As 251 divides no power of two, a lost, doubled or
        // swapped block of such a size would shift the pattern and show up in the comparison.
        for (int i = 0; i < 300000; ++i) {
            new_bytes_.push_back(static_cast<char>(i % 251));
        }
#endif
        write_bytes(releases() / "quillmere-4.0.15", new_bytes_);
    }

    fs::path releases() const {
        return dir_.path() / "releases";
    }
    fs::path install_dir() const {
        return dir_.path() / "app";
    }
    fs::path executable() const {
        return install_dir() / "quillmere";
    }

    UpdateSettings settings() const {
        // 4.0.14 is the installed version that each manifest is measured against.
        return {service_->url("/client/latest.json"), key_.public_key, "4.0.14"};
    }

    // Publishes `version` whose download is `file`, signed as given.
    void publish(const std::string& version, const std::string& file,
                 const std::string& signature) {
        // The values are joined into the JSON text without escaping, so none may hold a quote or a
        // backslash. Base64 signatures meet this.
        write_bytes(releases() / "latest.json",
                    R"({"version":")" + version +
                        R"(","notes":"修复若干问题","pub_date":"2026-03-07T09:30:15Z",)"
                        R"("platforms":{")" +
                        kPlatform + R"(":{"url":"{{origin}}/client/)" + file +
                        R"(","signature":")" + signature + R"("}}})");
    }
    // Signed as the release script signs version 4.0.15 unless another comment is given.
    std::string signature_of(const std::string& file, const signing::MinisignKey& key,
                             const std::string& comment = release_comment("4.0.15", kPlatform)) {
        // The file must already be in the releases folder, since its content is read here.
        return minisign_signature(key, releases() / file, SignatureForm::prehashed, comment);
    }
    std::string signature_of(const std::string& file) {
        return signature_of(file, key_);
    }

    Manifest checked_offer() {
        auto offer = check_for_update(settings(), no_system_proxy());
        // ADD_FAILURE is used because the ASSERT macros return without a value, which a function
        // returning a Manifest cannot do. The empty Manifest lets the caller go on, with the test
        // already marked as failed.
        if (!offer) {
            ADD_FAILURE() << offer.error();
            return {};
        }
        if (!*offer) {
            ADD_FAILURE() << "no offer";
            return {};
        }
        // The first star opens the expected, the second the optional within it.
        return **offer;
    }

    // This process's downloads where updates are staged.
    std::vector<std::string> own_downloads() const {
        // The closing "-" keeps process 12 from claiming the downloads of process 123.
        const std::string own =
            std::string(kDownloadHead) + std::to_string(files::this_process()) + "-";
        std::vector<std::string> names;
        for (const std::string& name :
             quillmere::testing::names_in(*staging_folder(executable()))) {
            if (name.starts_with(own)) {
                names.push_back(name);
            }
        }
        return names;
    }

    void expect_untouched() const {
        EXPECT_EQ(read_bytes(executable()), "#!/bin/sh\necho old\n");
        // On Linux updates are staged in this same folder, so a leftover download would show here
        // too. On Windows only the check after it can find one.
        EXPECT_EQ(quillmere::testing::names_in(install_dir()),
                  std::vector<std::string>{"quillmere"});
        EXPECT_EQ(own_downloads(), std::vector<std::string>{}) << "no download is left";
    }

    // Linux: the download replaced the executable and kept its mode. Windows: it was started as
    // the installer in passive mode, from where updates are staged, and the client's folder is
    // the installer's to change.
    void expect_installed() {
#ifdef _WIN32
        // The installer runs as a process of its own, so its record may appear only after the
        // installation call has returned.
        const auto recorded = wintest::wait_for_record(dir_.path() / "installer-record.txt");
        ASSERT_TRUE(recorded) << "the installer was not started";
        EXPECT_EQ(recorded->arguments, (std::vector<std::string>{"/P", "/R"}));
        int count = 0;
        // The recorded arguments leave out the program, so its path is taken from the start of the
        // command line.
        wchar_t** parsed =
            CommandLineToArgvW(text::to_wide(recorded->command_line).c_str(), &count);
        ASSERT_GE(count, 1);
        const fs::path installer(parsed[0]);
        LocalFree(parsed);
        // Equal only if the installer lies directly in the staging folder and was started by its
        // full path.
        EXPECT_EQ(*staging_folder(executable()) / installer.filename(), installer);
        EXPECT_EQ(installer.extension(), ".exe");
        EXPECT_EQ(read_bytes(installer), new_bytes_);
        // The stand-in has ended once its record is there, but Wine may hold its file a moment.
        EXPECT_TRUE(quillmere::testing::poll_until([&] {
            // The error_code form reports a file still in use instead of throwing, so the poll can
            // try again.
            std::error_code error;
            fs::remove(installer, error);
            return !error;
        }));
        EXPECT_EQ(read_bytes(executable()), "#!/bin/sh\necho old\n");
#else
        EXPECT_EQ(read_bytes(executable()), new_bytes_);
        EXPECT_EQ(fs::status(executable()).permissions(), kMode);
        // The staged download must have become the executable, with no second file left beside it.
        EXPECT_EQ(quillmere::testing::names_in(install_dir()),
                  std::vector<std::string>{"quillmere"});
#endif
    }

    // Declared before the service, and therefore destroyed after it: the service object is gone
    // before the folder it serves is removed.
    TempDir dir_;
    std::unique_ptr<LocalService> service_;
    signing::MinisignKey key_;
    std::string new_bytes_;
};

TEST_F(UpdateFlow, OffersNothingWhenTheVersionIsNotNewer) {
    // 4.0.14-rc.2 comes before its own release, and 4.0.9 is older by number although it sorts
    // later as text.
    for (const std::string version : {"4.0.14", "4.0.14-rc.2", "4.0.9"}) {
        // The signed comment names 4.0.15 in every round, yet the expected answer is no offer and
        // not a signature error: that the version is not newer settles the matter.
        publish(version, "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
        const auto offer = check_for_update(settings(), no_system_proxy());
        ASSERT_TRUE(offer) << offer.error();
        EXPECT_EQ(*offer, std::nullopt) << version;
    }
}

TEST_F(UpdateFlow, InstallsTheVerifiedDownloadReportingItsProgress) {
    publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
    const Manifest offer = checked_offer();
    EXPECT_EQ(offer.version, "4.0.15");
    EXPECT_EQ(offer.notes, "修复若干问题");

    std::vector<DownloadEvent> events;
    const auto done = download_and_install(
        settings(), offer, executable(), [&](const DownloadEvent& e) { events.push_back(e); },
        no_system_proxy());
    ASSERT_TRUE(done) << done.error();

    expect_installed();
    // At least one start, one piece of progress and one end.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
    EXPECT_EQ(events.front().content_length, new_bytes_.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
    std::size_t total = 0;
    // Leaves out the first and the last event, which were checked above.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::progress);
        total += events[i].chunk_length;
    }
    // The pieces must add up to the whole file, 300000 bytes on Linux, so no chunk goes unreported
    // or is counted twice.
    EXPECT_EQ(total, new_bytes_.size());
}

struct Refusal {
    std::string name;
    std::string prefix;
};

class UpdateRefusal : public UpdateFlow, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpdateRefusal, ChangesNothingAndLeavesNoFile) {
    const std::string& name = GetParam().name;
    UpdateSettings s = settings();
    if (name == "FileNotTheSignedOne") {
        write_bytes(releases() / "other", "another program");
        // The signature is genuine and names the right release, but covers other bytes, so only
        // comparing it with the downloaded file can reveal the mismatch.
        publish("4.0.15", "quillmere-4.0.15", signature_of("other"));
    } else if (name == "SignedByAnotherKey") {
        // A second pair in the same folder; the settings still hold the public key of the first.
        const auto other = signing::make_minisign_key(dir_.path(), "other");
        publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15", other));
    } else if (name == "DownloadMissing") {
        publish("4.0.15", "no-such-file", signature_of("quillmere-4.0.15"));
    } else if (name == "OverTheSizeLimit") {
        publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
        // Below the size of the download, which has 300000 bytes on Linux.
        s.size_limit = 100000;
    }
    auto offer = check_for_update(s, no_system_proxy());
    // The check has to succeed in all four cases, which places each refusal in the download or the
    // verification after it.
    ASSERT_TRUE(offer && *offer);
    const auto done = download_and_install(
        s, **offer, executable(), [](const DownloadEvent&) {}, no_system_proxy());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(GetParam().prefix)) << done.error();
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusal,
    ::testing::Values(Refusal{"FileNotTheSignedOne", "签名无效：下载的文件与签名不符"},
                      Refusal{"SignedByAnotherKey", "签名无效：签名所用的密钥"},
                      Refusal{"DownloadMissing", "下载更新失败：服务器回答 HTTP 404"},
                      Refusal{"OverTheSizeLimit", "下载更新失败：更新文件超过 100000 字节"}),
    [](const auto& info) { return info.param.name; });

struct Binding {
    std::string name;
    std::string version; // in the manifest
    std::string comment; // signed
    std::string error;   // of the check; empty when offered
};

class ReleaseBinding : public UpdateFlow, public ::testing::WithParamInterface<Binding> {};

TEST_P(ReleaseBinding, OffersAReleaseOnlyAsTheVersionItWasSignedAs) {
    const Binding& b = GetParam();
    publish(b.version, "quillmere-4.0.15",
            signature_of("quillmere-4.0.15", key_, for_platform(b.comment)));
    const auto offer = check_for_update(settings(), no_system_proxy());
    if (!b.error.empty()) {
        // Compares the complete message, with the platform names filled in as they were for the
        // signed comment.
        EXPECT_EQ(offer, std::unexpected(for_platform(b.error)));
        return;
    }
    ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.error());
    const auto done = download_and_install(
        settings(), **offer, executable(), [](const DownloadEvent&) {}, no_system_proxy());
    ASSERT_TRUE(done) << done.error();
    expect_installed();
}

// A comment may go on after the platform, as in the second case. The version has to match as a
// whole word: 4.0.150 begins with 4.0.15 and is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseBinding,
    ::testing::Values(
        Binding{"SignedVersion", "4.0.15", "quillmere 4.0.15 {platform}", ""},
        Binding{"SignedVersionWithMoreWords", "4.0.15", "quillmere 4.0.15 {platform} timestamp:1",
                ""},
        Binding{"OldReleaseOfferedAsNew", "99.0.0", "quillmere 4.0.15 {platform}",
                "签名无效：签名注明的版本不是清单提供的 99.0.0（{platform}），签名的可信注释是"
                "“quillmere 4.0.15 {platform}”"},
        Binding{"LongerVersionSigned", "4.0.15", "quillmere 4.0.150 {platform}",
                "签名无效：签名注明的版本不是清单提供的 4.0.15（{platform}），签名的可信注释是"
                "“quillmere 4.0.150 {platform}”"},
        Binding{"OtherPlatform", "4.0.15", "quillmere 4.0.15 {other}",
                "签名无效：签名注明的版本不是清单提供的 4.0.15（{platform}），签名的可信注释是"
                "“quillmere 4.0.15 {other}”"},
        Binding{"ToolsDefaultComment", "4.0.15", "timestamp:1 file:quillmere-4.0.15",
                "签名无效：签名注明的版本不是清单提供的 4.0.15（{platform}），签名的可信注释是"
                "“timestamp:1 file:quillmere-4.0.15”"}),
    [](const auto& info) { return info.param.name; });

// The check binds the offer to its signature; the installation holds to the same binding for an
// offer that did not come from a check.
TEST_F(UpdateFlow, InstallRefusesAnOfferWhoseVersionIsNotTheSignedOne) {
    publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
    Manifest offer = checked_offer();
    // Only the version is changed, so the address, the file and the signature still belong
    // together. The signed comment, which says 4.0.15, is all that contradicts the offer.
    offer.version = "99.0.0";
    const auto done = download_and_install(
        settings(), offer, executable(), [](const DownloadEvent&) {}, no_system_proxy());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("签名无效：签名注明的版本不是清单提供的 99.0.0"))
        << done.error();
    expect_untouched();
}

TEST_F(UpdateFlow, DownloadsOfGoneProcessesAreRemovedAtStartAndBeforeTheNextDownload) {
    const fs::path staging = *staging_folder(executable());
    const std::string gone =
        std::string(kDownloadHead) + std::to_string(quillmere::testing::dead_process_id());
    // The service is a running process other than this one, so a download under its id counts as
    // still being written.
    const std::string alive = std::string(kDownloadHead) + std::to_string(service_->pid());
    const std::string own =
        std::string(kDownloadHead) + std::to_string(files::this_process()) + "-";
    // The one name that must go: a process that has ended, followed by a suffix of 16 hex digits.
    const std::string stale = gone + "-0123456789abcdef";
    // Names the cleanup must leave alone: one of a running process, one with a suffix too short to
    // be a download's, and one with no process id before its suffix.
    std::vector<std::string> kept = {alive + "-0123456789abcdef", gone + "-short",
                                     ".quillmere-update-0123456789abcdef"};
    const auto leave_downloads = [&] {
        for (const std::string& name : kept) {
            write_bytes(staging / name, "partial");
        }
        write_bytes(staging / stale, std::string(100000, 'p'));
    };
    // Linux stages beside the executable, in this test's own folder; Windows in the temporary
    // folder, which other programs share: there only these names are the test's.
    const auto staged = [&] {
        std::vector<std::string> names;
        for (const std::string& name : quillmere::testing::names_in(staging)) {
            if (!kWindows || name == stale || name.starts_with(own) ||
                std::ranges::count(kept, name) > 0) {
                names.push_back(name);
            }
        }
        return names;
    };
    std::vector<std::string> expected = kept;
    if (!kWindows) {
        // Staging happens in the client's own folder here, so the listing also contains the
        // executable.
        expected.push_back("quillmere");
    }
    // staged() keeps the order of the folder listing, and the comparison needs both lists in the
    // same order.
    std::ranges::sort(expected);

    leave_downloads();
    clear_stale_downloads(executable());
    EXPECT_EQ(staged(), expected);

    // The first cleanup has removed the stale file, so it is put back: this time the download
    // itself has to clear it away.
    leave_downloads();
    publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
    std::vector<std::string> during;
    const auto done = download_and_install(
        settings(), checked_offer(), executable(),
        [&](const DownloadEvent& e) {
            // When this event arrives the download still lies under its staging name, so this is
            // the moment to see what it is called.
            if (e.kind == DownloadEvent::Kind::finished) {
                during = staged();
            }
        },
        no_system_proxy());
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(std::ranges::count_if(during, [&](const auto& n) { return n.starts_with(own); }), 1)
        << "the download names its writer";
    if (kWindows) {
        expect_installed(); // and the installer it started from the staging folder is removed
    }
    // The kept names survive both cleanups, while the stale file and this process's own download
    // are gone.
    EXPECT_EQ(staged(), expected);
    // On Windows these lie in the shared temporary folder, which the removal of the test's own
    // folder does not reach.
    for (const std::string& name : kept) {
        fs::remove(staging / name);
    }
}

TEST_F(UpdateFlow, AManifestIsReadUpToItsLimitAndItsNotesAreCut) {
    publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
    const std::string manifest = read_bytes(releases() / "latest.json");
    std::string long_notes = manifest;
    const std::string notes = "修复若干问题";
    // Makes the notes 5000 characters longer than the limit while the manifest as a whole is still
    // accepted.
    long_notes.replace(long_notes.find(notes), notes.size(), std::string(kNotesLimit + 5000, 'n'));
    write_bytes(releases() / "latest.json", long_notes);
    const Manifest offer = checked_offer();
    ASSERT_TRUE(offer.notes);
    // The ellipsis is added after the cut and takes 3 bytes in UTF-8, so the result is slightly
    // longer than the limit.
    EXPECT_EQ(offer.notes->size(), kNotesLimit + std::string("…").size());
    // A plain truth check, so a failure does not print two very long strings.
    EXPECT_TRUE(*offer.notes == std::string(kNotesLimit, 'n') + "…") << "cut at the limit";

    // Trailing blanks are valid in JSON, so only the size can be the reason for the refusal.
    write_bytes(releases() / "latest.json", manifest + std::string(kManifestLimit, ' '));
    EXPECT_EQ(check_for_update(settings(), no_system_proxy()),
              std::unexpected(std::string("响应过大：超过 1 MiB")));
}

TEST_F(UpdateFlow, CheckFailsOnABrokenManifestOrWithoutAKey) {
    write_bytes(releases() / "latest.json", "{broken");
    EXPECT_EQ(check_for_update(settings(), no_system_proxy()),
              std::unexpected(std::string("更新清单不是有效的JSON")));
    UpdateSettings s = settings();
    s.endpoint = service_->url("/client/none.json");
    EXPECT_EQ(check_for_update(s, no_system_proxy()),
              std::unexpected(std::string("获取更新清单失败：服务器回答 HTTP 404")));
    // The address still leads to a 404, yet the missing key is what gets reported: the key is
    // looked at before anything is fetched.
    s.public_key.clear();
    EXPECT_EQ(check_for_update(s, no_system_proxy()),
              std::unexpected(std::string("这个版本没有配置更新公钥")));
}

TEST_F(UpdateFlow, CommandsInstallOnlyWhatTheLastCheckOfferedAndReportProgressAsEvents) {
    PendingUpdate pending;
    RecordingEvents events;
    // No check has filled the pending update yet, so there is nothing to install.
    EXPECT_EQ(update_install({}, pending, settings(), executable(), events, no_system_proxy()),
              std::unexpected(std::string("没有待安装的更新，请先检查更新")));

    publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
    // Leaves its offer in `pending`, from which the installation below takes it; the two calls
    // share nothing else that names the release.
    const auto offer = update_check({}, pending, settings(), no_system_proxy());
    ASSERT_TRUE(offer && *offer);
    // The front end sees other names than the manifest uses: notes become "body" and pub_date
    // becomes "date". The ordered JSON type keeps the fields in the order they were added, so the
    // text can be compared exactly.
    EXPECT_EQ(nlohmann::ordered_json(**offer).dump(),
              R"({"version":"4.0.15","body":"修复若干问题","date":"2026-03-07T09:30:15Z"})");
    const auto done =
        update_install({}, pending, settings(), executable(), events, no_system_proxy());
    ASSERT_TRUE(done) << done.error();
    expect_installed();

    const auto seen = events.events();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().payload.dump(), R"({"data":{"contentLength":)" +
                                               std::to_string(new_bytes_.size()) +
                                               R"(},"event":"Started"})");
    EXPECT_EQ(seen.back().payload.dump(), R"({"data":{},"event":"Finished"})");
    std::size_t total = 0;
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, "update-progress");
        EXPECT_EQ(seen[i].payload["event"], "Progress");
        total += seen[i].payload["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, new_bytes_.size());
    // The installation above used up the pending offer, so a second one needs a new check.
    EXPECT_FALSE(update_install({}, pending, settings(), executable(), events, no_system_proxy()))
        << "one installation per check";
}

#ifdef _WIN32
// The installer puts the client in place, so the download goes where the user's temporary files
// go, wherever the client is.
TEST(StagingFolder, IsTheTemporaryFolder) {
    // The second client is on another drive and in a folder with non-ASCII letters and a space;
    // neither may influence the answer.
    for (const fs::path& executable : {fs::path(L"C:\\Program Files\\Quillmere\\quillmere.exe"),
                                       fs::path(L"D:\\客户端 目录\\quillmere.exe")}) {
        const auto folder = staging_folder(executable);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, fs::temp_directory_path());
    }
}
#else
// A folder the process cannot write to, as a package manager's is for the user: a read-only
// bind mount in a mount namespace of a child process (root may write anywhere else).
TEST_F(UpdateFlow, ReadOnlyInstallFolderIsRefusedWithAdvice) {
    publish("4.0.15", "quillmere-4.0.15", signature_of("quillmere-4.0.15"));
    const Manifest offer = checked_offer();
    const fs::path answer = dir_.path() / "answer.txt";
    // The check was made before the fork, so the child only has to install. It shares the service
    // with the parent but works on its own copy of the fixture.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string dir = install_dir().string();
        // The steps depend on their order: a mount namespace of its own, private mounts so that
        // nothing spreads back to the system, the folder bound onto itself, and then a remount,
        // since the read-only flag takes effect for a bind mount only there.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            // _exit skips destructors, so the child neither removes the test folder nor stops the
            // service that the parent still uses.
            _exit(2);
        }
        const auto done = download_and_install(
            settings(), offer, executable(), [](const DownloadEvent&) {}, no_system_proxy());
        // A file carries the result to the parent, as an exit code has no room for the message. It
        // lies outside the read-only folder.
        write_bytes(answer, done ? std::string("installed") : done.error());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Without the right to create the mounts the child exits with 2 and the test fails here,
    // before the missing answer is read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "no read-only bind mount on this machine";
    EXPECT_EQ(read_bytes(answer),
              "无法自动更新：客户端所在的文件夹（" + install_dir().string() +
                  "）不可写入。若客户端由软件包管理器安装，请通过软件包管理器更新。");
    expect_untouched();
}

// Root may write to /usr/bin, but a file there belongs to the package database; /usr/local and
// the user's own folders are the client's to replace.
struct StagingCase {
    const char* name;
    const char* executable;
    bool refused;
};

class StagingFolder : public ::testing::TestWithParam<StagingCase> {};

TEST_P(StagingFolder, RefusesThePackageManagersFolders) {
    const StagingCase& c = GetParam();
    const auto folder = staging_folder(c.executable);
    if (c.refused) {
        ASSERT_FALSE(folder);
        // The message repeats the folder as it was given: for /usr/local/../bin/q it names
        // /usr/local/../bin, although the decision is made on the resolved path.
        EXPECT_EQ(folder.error(), "无法自动更新：客户端位于软件包管理器的文件夹（" +
                                      fs::path(c.executable).parent_path().string() +
                                      "），请通过软件包管理器更新。");
    } else {
        EXPECT_TRUE(folder) << folder.error();
    }
}

// The dotted case starts under /usr/local, which is allowed, but leads to /usr/bin, so comparing
// the start of the unresolved path would let it through.
INSTANTIATE_TEST_SUITE_P(Folders, StagingFolder,
                         ::testing::Values(StagingCase{"usr_bin", "/usr/bin/quillmere", true},
                                           StagingCase{"usr_games", "/usr/games/quillmere", true},
                                           StagingCase{"usr_lib", "/usr/lib/quillmere/q", true},
                                           StagingCase{"bin", "/bin/quillmere", true},
                                           StagingCase{"dotted", "/usr/local/../bin/q", true},
                                           StagingCase{"tmp", "/tmp/quillmere", false}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace
} // namespace quillmere::update
