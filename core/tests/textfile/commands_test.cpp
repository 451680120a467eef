/*
 * Runs the commands open_text_file and read_dropped_file as a caller would, with JSON arguments,
 * and checks the JSON or the message that comes back. The harness's dialogs record what was asked
 * and return the path set in answer as the picked file. Both commands yield the decoded text, its
 * encoding and the bare file name, or a refusal that names the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sodium.h>

#include "command_harness.h"
#include "files/files.h"
#include "fixture.h"
#include "test_support.h"
#include "textfile/commands.h"

namespace quillmere {
namespace {

using nlohmann::json;
using testing::CommandHarness;
using testing::fixture_bytes;
using testing::text_fixture;

std::string base64(std::string_view bytes) {
    // The encoded length counts a terminating NUL, which the resize below drops: three bytes need
    // 5 places and leave 4 characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

TEST(OpenTextFile, ReadsThePickedFileThroughATextFileDialog) {
    CommandHarness h;
    // No answer is set yet, so the dialog counts as cancelled, which gives a JSON null and not an
    // error.
    EXPECT_EQ(h.call("open_text_file", json::object()), CommandResult(nullptr)) << "cancelled";
    ASSERT_EQ(h.dialogs.opened.size(), 1u);
    EXPECT_EQ(h.dialogs.opened[0].title, "打开文本文件");
    ASSERT_FALSE(h.dialogs.opened[0].types.empty());
    EXPECT_EQ(h.dialogs.opened[0].types[0].patterns, std::vector<std::string>{"*.txt"});

    h.dialogs.answer = files::path_to_utf8(text_fixture("gbk.txt"));
    const auto opened = h.call("open_text_file", json::object());
    ASSERT_TRUE(opened) << opened.error();
    // Comparing the dumps checks the order of the keys too.
    EXPECT_EQ(opened->dump(), nlohmann::ordered_json({{"text", fixture_bytes("simplified.utf8")},
                                                      {"encoding", "GB18030"},
                                                      {"name", "gbk.txt"}})
                                  .dump());
}

TEST(OpenTextFile, RefusesWhatIsNoTextFileWithItsName) {
    testing::TempDir tmp;
    const auto chapter = tmp.path() / u8"第十三章.txt";
    struct Refusal {
        std::string path;
        std::string error;
    };
    // The length is spelled out because the bytes end in two NULs, which a plain literal would
    // lose.
    testing::write_bytes(tmp.path() / u8"图.txt", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    // The three are a folder, a file that does not exist and a binary file. The chapter must not
    // be created before the loop has run, or the second refusal would not come about.
    const Refusal refusals[] = {
        {tmp.text(), "无法读入 " + files::path_to_utf8(tmp.path().filename()) + "：这不是普通文件"},
        {files::path_to_utf8(chapter), "无法读入 第十三章.txt：No such file or directory"},
        {files::path_to_utf8(tmp.path() / u8"图.txt"),
         "无法读入 图.txt：这不是文本文件（含有二进制内容）"},
    };
    CommandHarness h;
    for (const auto& r : refusals) {
        h.dialogs.answer = r.path;
        const auto answered = h.call("open_text_file", json::object());
        ASSERT_FALSE(answered) << r.path;
        EXPECT_EQ(answered.error(), r.error) << r.path;
    }
    // A sparse file past the limit is refused by its size before anything is read.
    testing::write_bytes(chapter, "");
    // The limit of 32 MB and one more make the 33.0 MB of the message.
    std::filesystem::resize_file(chapter, kOpenedTextLimit + (std::uintmax_t{1} << 20));
    h.dialogs.answer = files::path_to_utf8(chapter);
    EXPECT_EQ(
        h.call("open_text_file", json::object()),
        std::unexpected(std::string("无法读入 第十三章.txt：文件太大（33.0 MB），最多读入 32 MB")));
}

TEST(ReadDroppedFile, DecodesTheBytesAndNamesTheFileWithoutItsFolder) {
    CommandHarness h;
    const auto read =
        h.call("read_dropped_file",
               json{{"name", "稿/big5.txt"}, {"bytes", base64(fixture_bytes("big5.txt"))}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->at("text"), fixture_bytes("traditional.utf8"));
    EXPECT_EQ(read->at("encoding"), "Big5");
    EXPECT_EQ(read->at("name"), "big5.txt");

    EXPECT_EQ(h.call("read_dropped_file", json{{"name", "a.txt"}, {"bytes", "@@@"}}),
              std::unexpected(std::string("无法读入 a.txt：拖入的文件内容已损坏（不是 base64）")));
    EXPECT_EQ(h.call("read_dropped_file",
                     json{{"name", "a.txt"}, {"bytes", base64(std::string("\0\1\2\3", 4))}}),
              std::unexpected(std::string("无法读入 a.txt：这不是文本文件（含有二进制内容）")));
    // Four base64 characters hold three bytes, so 44 Mi characters stand for 33 MiB. They decode
    // to NUL bytes, yet the answer is about the size and not about binary content.
    EXPECT_EQ(
        h.call("read_dropped_file", json{{"name", "a.txt"}, {"bytes", std::string(44 << 20, 'A')}}),
        std::unexpected(std::string("无法读入 a.txt：文件太大（33.0 MB），最多读入 32 MB")));
}

} // namespace
} // namespace quillmere
