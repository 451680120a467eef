#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manuscript/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

class ManuscriptTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path book = tmp.path() / "书稿";

    void put(const std::string& relative, std::string_view bytes) {
        fs::create_directories((book / relative).parent_path());
        write_bytes(book / relative, bytes);
    }

    Manuscript open(const fs::path& path) {
        auto opened = open_manuscript({path.string()});
        EXPECT_TRUE(opened.has_value()) << opened.error();
        return opened.value_or(Manuscript{});
    }

    static std::vector<std::string> names(const Manuscript& m) {
        std::vector<std::string> out;
        for (const auto& f : m.files) {
            out.push_back(f.name);
        }
        return out;
    }

    fs::path version(const std::string& chapter, const std::string& name) {
        return book / ".quillmere-versions" / chapter / name;
    }
};

TEST_F(ManuscriptTest, FolderGivesItsVisibleTxtFilesDecodedWithTheirFingerprints) {
    put("第2章.txt", "　　第二章正文");
    put("第1章.TXT", "\xEF\xBB\xBF第一章 开端\n　　正文");
    put("第3章.skel.txt", "　　【】");
    put("bad.txt", "\xC3\x28");
    put(".hidden.txt", "x");
    put("notes.md", "x");
    put(".quillmere-versions/第2章.txt/1.txt", "old");
    fs::create_directories(book / "sub.txt");

    const Manuscript m = open(book);
    EXPECT_EQ(m.kind, "folder");
    EXPECT_EQ(m.path, book.string());
    EXPECT_EQ(names(m),
              (std::vector<std::string>{"bad.txt", "第1章.TXT", "第2章.txt", "第3章.skel.txt"}));
    const ManuscriptFile& first = m.files[1];
    EXPECT_EQ(first.text, "第一章 开端\n　　正文");
    EXPECT_EQ(first.encoding, "UTF-8");
    EXPECT_EQ(first.fingerprint, fingerprint_of("\xEF\xBB\xBF第一章 开端\n　　正文"));
    EXPECT_EQ(m.files[2].encoding, "UTF-8");
    EXPECT_EQ(m.files[2].error, std::nullopt);

    const ManuscriptFile& bad = m.files[0];
    EXPECT_EQ(bad.text, std::nullopt);
    EXPECT_TRUE(bad.error.has_value());
    EXPECT_EQ(bad.fingerprint, fingerprint_of("\xC3\x28"));
}

TEST(Fingerprint, TellsApartSameSizedTextsAndIsStable) {
    EXPECT_EQ(fingerprint_of(""), "0-cbf29ce484222325");
    EXPECT_NE(fingerprint_of("ab"), fingerprint_of("ba"));
    EXPECT_EQ(fingerprint_of("雨夜"), fingerprint_of("雨夜"));
    EXPECT_TRUE(fingerprint_of("雨夜").starts_with("6-"));
}

TEST_F(ManuscriptTest, OneFileBookIsOneEntry) {
    put("全书.txt", "第一章\n甲\n第二章\n乙");
    const Manuscript m = open(book / "全书.txt");
    EXPECT_EQ(m.kind, "file");
    ASSERT_EQ(names(m), std::vector<std::string>{"全书.txt"});
    EXPECT_EQ(m.files[0].text, "第一章\n甲\n第二章\n乙");
}

struct OpenRefusal {
    std::string label;
    std::string path; // relative to the scratch folder unless it starts with "!"
    std::string error_start;
};

class OpenRefusals : public ManuscriptTest, public ::testing::WithParamInterface<OpenRefusal> {};

TEST_P(OpenRefusals, AnswerTheirText) {
    put("notes.md", "x");
    const auto& c = GetParam();
    const std::string path =
        c.path.starts_with('!') ? c.path.substr(1) : (tmp.path() / c.path).string();
    auto opened = open_manuscript({path});
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with(c.error_start)) << opened.error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenRefusals,
    ::testing::Values(OpenRefusal{"blank", "!\u3000", "书稿路径为空"},
                      OpenRefusal{"relative", "!书稿", "书稿路径必须是绝对路径：书稿"},
                      OpenRefusal{"missing", "没有", "书稿不存在："},
                      OpenRefusal{"not_txt", "书稿/notes.md", "书稿文件只认 .txt："}),
    [](const auto& info) { return info.param.label; });

TEST_F(ManuscriptTest, AcceptKeepsThePreviousBytesAsAVersionAndUndoBringsThemBack) {
    put("第3章.txt", "\xEF\xBB\xBF旧的第三章");
    const std::string opened = open(book).files.at(0).fingerprint;

    auto accepted = accept_chapter({book.string(), "第3章.txt", "新的第三章", opened});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->version, "1.txt");
    EXPECT_EQ(accepted->fingerprint, fingerprint_of("新的第三章"));
    EXPECT_EQ(read_bytes(book / "第3章.txt"), "新的第三章");
    EXPECT_EQ(read_bytes(version("第3章.txt", "1.txt")), "\xEF\xBB\xBF旧的第三章");
    EXPECT_EQ(names(open(book)), std::vector<std::string>{"第3章.txt"}) << "versions stay hidden";

    auto undone = restore_chapter({book.string(), "第3章.txt", "1.txt", accepted->fingerprint});
    ASSERT_TRUE(undone.has_value()) << undone.error();
    EXPECT_EQ(read_bytes(book / "第3章.txt"), "\xEF\xBB\xBF旧的第三章");
    EXPECT_EQ(undone->version, "2.txt");
    EXPECT_EQ(read_bytes(version("第3章.txt", "2.txt")), "新的第三章") << "the undo loses nothing";
    EXPECT_EQ(undone->fingerprint, opened);
}

TEST_F(ManuscriptTest, AChapterChangedOnDiskSinceOpeningIsNotOverwrittenUnlessForced) {
    put("第3章.txt", "旧");
    const std::string opened = open(book).files.at(0).fingerprint;
    put("第3章.txt", "作者刚改的");

    auto refused = accept_chapter({book.string(), "第3章.txt", "新", opened});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "书稿在打开后已改动，未写入：第3章.txt");
    EXPECT_EQ(read_bytes(book / "第3章.txt"), "作者刚改的");
    EXPECT_FALSE(fs::exists(book / ".quillmere-versions"));

    auto forced = accept_chapter({book.string(), "第3章.txt", "新", std::nullopt});
    ASSERT_TRUE(forced.has_value()) << forced.error();
    EXPECT_EQ(read_bytes(book / "第3章.txt"), "新");
    EXPECT_EQ(read_bytes(version("第3章.txt", forced->version)), "作者刚改的");
}

TEST_F(ManuscriptTest, OneFileBookIsReplacedWholeWithItsVersionBesideIt) {
    put("全书.txt", "第一章\n甲");
    const Manuscript m = open(book / "全书.txt");
    auto accepted = accept_chapter(
        {(book / "全书.txt").string(), "全书.txt", "第一章\n乙", m.files.at(0).fingerprint});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(read_bytes(book / "全书.txt"), "第一章\n乙");
    EXPECT_EQ(read_bytes(version("全书.txt", "1.txt")), "第一章\n甲");

    auto other = accept_chapter({(book / "全书.txt").string(), "别的.txt", "x", std::nullopt});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "不是书稿的章节文件：别的.txt");
}

TEST_F(ManuscriptTest, ChapterNamesOutsideTheFolderAreRefused) {
    put("第1章.txt", "x");
    for (const std::string name :
         {"../第1章.txt", "sub/第1章.txt", "a\\b.txt", ".hidden.txt", "第1章.md", ".txt"}) {
        auto refused = accept_chapter({book.string(), name, "y", std::nullopt});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), "不是书稿的章节文件：" + name);
    }
    EXPECT_EQ(read_bytes(book / "第1章.txt"), "x");
    EXPECT_EQ(restore_chapter({book.string(), "第1章.txt", "../x", std::nullopt}).error(),
              "没有这个旧版本：../x");
    EXPECT_EQ(restore_chapter({book.string(), "第1章.txt", "7.txt", std::nullopt}).error(),
              "没有这个旧版本：7.txt");
}

TEST(PickTextFile, ShowsTheTitleAndTheTextFileType) {
    class OneFile final : public Dialogs {
    public:
        std::vector<OpenDialogSpec> specs;
        std::optional<std::string> pick_folder(const std::string&) override { return {}; }
        std::optional<std::string> save_file(const SaveDialogSpec&) override { return {}; }
        std::optional<std::string> open_file(const OpenDialogSpec& spec) override {
            specs.push_back(spec);
            return "/书/全书.txt";
        }
    } dialogs;
    EXPECT_EQ(pick_text_file({" "}, dialogs).value(), "/书/全书.txt");
    EXPECT_EQ(pick_text_file({"打开一本书"}, dialogs).value(), "/书/全书.txt");
    ASSERT_EQ(dialogs.specs.size(), 2u);
    EXPECT_EQ(dialogs.specs[0].title, "选择书稿文件");
    EXPECT_EQ(dialogs.specs[1].title, "打开一本书");
    ASSERT_EQ(dialogs.specs[0].types.size(), 1u);
    EXPECT_EQ(dialogs.specs[0].types[0].patterns, std::vector<std::string>{"*.txt"});
}

} // namespace
} // namespace quillmere
