#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "manuscript/commands.h"
#include "test_support.h"
#include "textfile/decode.h"
#include "textfile/encode.h"

namespace quillmere {
namespace textfile {
void PrintTo(const TextForm& form, std::ostream* os) {
    *os << form.converter << (form.byte_order_mark ? " with mark" : "")
        << (form.crlf ? " CRLF" : " LF");
}
} // namespace textfile

namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::utf8_of;
using quillmere::testing::utf8_path;
using quillmere::testing::write_bytes;

class ManuscriptTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path book = tmp.path() / u8"书稿";

    void put(const std::string& relative, std::string_view bytes) {
        const fs::path file = book / utf8_path(relative);
        fs::create_directories(file.parent_path());
        write_bytes(file, bytes);
    }

    Manuscript open(const fs::path& path) {
        auto opened = open_manuscript({utf8_of(path)});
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
        return book / u8".quillmere-versions" / utf8_path(chapter) / utf8_path(name);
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
    fs::create_directories(book / u8"sub.txt");

    const Manuscript m = open(book);
    EXPECT_EQ(m.kind, "folder");
    EXPECT_EQ(m.path, utf8_of(book));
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
    const Manuscript m = open(book / u8"全书.txt");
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
        c.path.starts_with('!') ? c.path.substr(1) : utf8_of(tmp.path() / utf8_path(c.path));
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

    auto accepted = accept_chapter({utf8_of(book), "第3章.txt", "新的第三章", opened});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->version, "1.txt");
    EXPECT_EQ(accepted->fingerprint, fingerprint_of("\xEF\xBB\xBF新的第三章"));
    EXPECT_EQ(accepted->encoding, "UTF-8");
    EXPECT_EQ(read_bytes(book / u8"第3章.txt"), "\xEF\xBB\xBF新的第三章") << "the mark stays";
    EXPECT_EQ(read_bytes(version("第3章.txt", "1.txt")), "\xEF\xBB\xBF旧的第三章");
    EXPECT_EQ(names(open(book)), std::vector<std::string>{"第3章.txt"}) << "versions stay hidden";

    auto undone = restore_chapter({utf8_of(book), "第3章.txt", "1.txt", accepted->fingerprint});
    ASSERT_TRUE(undone.has_value()) << undone.error();
    EXPECT_EQ(read_bytes(book / u8"第3章.txt"), "\xEF\xBB\xBF旧的第三章");
    EXPECT_EQ(undone->version, "2.txt");
    EXPECT_EQ(read_bytes(version("第3章.txt", "2.txt")), "\xEF\xBB\xBF新的第三章")
        << "the undo loses nothing";
    EXPECT_EQ(undone->fingerprint, opened);
    EXPECT_EQ(undone->encoding, "UTF-8");
}

TEST_F(ManuscriptTest, AChapterChangedOnDiskSinceOpeningIsNotOverwrittenUnlessForced) {
    put("第3章.txt", "旧");
    const std::string opened = open(book).files.at(0).fingerprint;
    put("第3章.txt", "作者刚改的");

    auto refused = accept_chapter({utf8_of(book), "第3章.txt", "新", opened});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "书稿在打开后已改动，未写入：第3章.txt");
    EXPECT_EQ(read_bytes(book / u8"第3章.txt"), "作者刚改的");
    EXPECT_FALSE(fs::exists(book / u8".quillmere-versions"));

    auto forced = accept_chapter({utf8_of(book), "第3章.txt", "新", std::nullopt});
    ASSERT_TRUE(forced.has_value()) << forced.error();
    EXPECT_EQ(read_bytes(book / u8"第3章.txt"), "新");
    EXPECT_EQ(read_bytes(version("第3章.txt", forced->version)), "作者刚改的");
}

TEST_F(ManuscriptTest, OneFileBookIsReplacedWholeWithItsVersionBesideIt) {
    put("全书.txt", "第一章\n甲");
    const Manuscript m = open(book / u8"全书.txt");
    auto accepted = accept_chapter(
        {utf8_of(book / u8"全书.txt"), "全书.txt", "第一章\n乙", m.files.at(0).fingerprint});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(read_bytes(book / u8"全书.txt"), "第一章\n乙");
    EXPECT_EQ(read_bytes(version("全书.txt", "1.txt")), "第一章\n甲");

    auto other = accept_chapter({utf8_of(book / u8"全书.txt"), "别的.txt", "x", std::nullopt});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "不是书稿的章节文件：别的.txt");
}

// The chapter as the writer's other editor saved it, and what accepting a new text leaves.
struct FormCase {
    std::string label;
    std::string before; // UTF-8, LF
    textfile::TextForm form;
    std::string before_encoding; // as opening names it
    std::string after;
    std::string encoding; // answered: the file's encoding after
    textfile::TextForm written;
    bool one_file = false;
    friend std::ostream& operator<<(std::ostream& os, const FormCase& c) { return os << c.label; }
};

class AcceptForms : public ManuscriptTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(AcceptForms, WriteTheNewTextAsTheFileWasAndUndoGivesTheOldBytes) {
    const auto& c = GetParam();
    const std::string original = textfile::encode_text(c.before, c.form).value();
    const std::string name = c.one_file ? "全书.txt" : "第3章.txt";
    const std::string path = c.one_file ? utf8_of(book / utf8_path(name)) : utf8_of(book);
    put(name, original);
    const ManuscriptFile opened = open(utf8_path(path)).files.at(0);
    ASSERT_EQ(opened.encoding, c.before_encoding);
    ASSERT_EQ(textfile::decode_text(original)->form, c.form) << "the fixture reads as meant";

    auto accepted = accept_chapter({path, name, c.after, opened.fingerprint});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->encoding, c.encoding);
    const std::string bytes = read_bytes(book / utf8_path(name));
    EXPECT_EQ(accepted->fingerprint, fingerprint_of(bytes));
    EXPECT_EQ(read_bytes(version(name, "1.txt")), original);
    const auto reread = textfile::decode_text(bytes);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(reread->text, c.after);
    EXPECT_EQ(reread->encoding, c.encoding);
    EXPECT_EQ(reread->form, c.written);

    auto undone = restore_chapter({path, name, "1.txt", accepted->fingerprint});
    ASSERT_TRUE(undone.has_value()) << undone.error();
    EXPECT_EQ(read_bytes(book / utf8_path(name)), original);
    EXPECT_EQ(undone->encoding, c.before_encoding);
}

const std::string kSimplified =
    "第三章 夜雨\n\n雨下了一整夜，城里的灯一盏一盏熄灭。她站在窗前，看着远处的山影，想起了很多"
    "年前的那个冬天。\n";
const std::string kSimplifiedNew =
    "第三章 夜雨\n\n天亮的时候，雨终于停了。她推开窗，听见楼下卖早点的人在吆喝，远处的山影也一点"
    "一点清楚起来。\n";
const std::string kTraditional =
    "第三章 夜雨\n\n雨下了一整夜，城裡的燈一盞一盞熄滅。她站在窗前，看著遠處的山影，想起了很多"
    "年前的那個冬天。\n";
const std::string kTraditionalNew =
    "第三章 夜雨\n\n天亮的時候，雨終於停了。她推開窗，聽見樓下賣早點的人在吆喝，遠處的山影也一點"
    "一點清楚起來。\n";

using Form = textfile::TextForm;

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptForms,
    ::testing::Values(
        FormCase{"gb18030_lf", kSimplified, Form{"GB18030", false, false}, "GB18030",
                 kSimplifiedNew, "GB18030", Form{"GB18030", false, false}},
        FormCase{"gb18030_crlf", kSimplified, Form{"GB18030", false, true}, "GB18030",
                 kSimplifiedNew, "GB18030", Form{"GB18030", false, true}},
        FormCase{"big5_crlf", kTraditional, Form{"Big5", false, true}, "Big5", kTraditionalNew,
                 "Big5", Form{"Big5", false, true}},
        // Big5 has no 时 or 楼: the text goes to UTF-8 with a mark, keeping the line ends.
        FormCase{"big5_cannot_hold_simplified", kTraditional, Form{"Big5", false, true}, "Big5",
                 kSimplifiedNew, "UTF-8", Form{"UTF-8", true, true}},
        FormCase{"utf16le_bom_crlf", kSimplified, Form{"UTF-16LE", true, true}, "UTF-16",
                 kSimplifiedNew, "UTF-16", Form{"UTF-16LE", true, true}},
        FormCase{"utf16be_bom_lf", kSimplified, Form{"UTF-16BE", true, false}, "UTF-16",
                 kSimplifiedNew, "UTF-16", Form{"UTF-16BE", true, false}},
        FormCase{"utf8_bom_crlf", kSimplified, Form{"UTF-8", true, true}, "UTF-8", kSimplifiedNew,
                 "UTF-8", Form{"UTF-8", true, true}},
        FormCase{"utf8_crlf", kSimplified, Form{"UTF-8", false, true}, "UTF-8", kSimplifiedNew,
                 "UTF-8", Form{"UTF-8", false, true}},
        FormCase{"utf8_lf", kSimplified, Form{"UTF-8", false, false}, "UTF-8", kSimplifiedNew,
                 "UTF-8", Form{"UTF-8", false, false}},
        FormCase{"one_file_book_gbk_crlf", kSimplified, Form{"GB18030", false, true}, "GB18030",
                 kSimplified + kSimplifiedNew, "GB18030", Form{"GB18030", false, true}, true}),
    [](const auto& info) { return info.param.label; });

TEST_F(ManuscriptTest, AChapterWithNoFormToKeepIsWrittenAsPlainUtf8) {
    fs::create_directories(book);
    auto fresh = accept_chapter({utf8_of(book), "第9章.txt", "新\n章", std::nullopt});
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(fresh->version, "");
    EXPECT_EQ(fresh->encoding, "UTF-8");
    EXPECT_EQ(read_bytes(book / u8"第9章.txt"), "新\n章");

    put("第8章.txt", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    auto over_binary = accept_chapter({utf8_of(book), "第8章.txt", "新\n章", std::nullopt});
    ASSERT_TRUE(over_binary.has_value()) << over_binary.error();
    EXPECT_EQ(over_binary->encoding, "UTF-8");
    EXPECT_EQ(read_bytes(book / u8"第8章.txt"), "新\n章");
    auto undone = restore_chapter({utf8_of(book), "第8章.txt", "1.txt", std::nullopt});
    ASSERT_TRUE(undone.has_value()) << undone.error();
    EXPECT_EQ(read_bytes(book / u8"第8章.txt"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    EXPECT_EQ(undone->encoding, "") << "restored bytes that do not decode";
}

TEST_F(ManuscriptTest, ChapterNamesOutsideTheFolderAreRefused) {
    put("第1章.txt", "x");
    for (const std::string name :
         {"../第1章.txt", "sub/第1章.txt", "a\\b.txt", ".hidden.txt", "第1章.md", ".txt"}) {
        auto refused = accept_chapter({utf8_of(book), name, "y", std::nullopt});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), "不是书稿的章节文件：" + name);
    }
    EXPECT_EQ(read_bytes(book / u8"第1章.txt"), "x");
    EXPECT_EQ(restore_chapter({utf8_of(book), "第1章.txt", "../x", std::nullopt}).error(),
              "没有这个旧版本：../x");
    EXPECT_EQ(restore_chapter({utf8_of(book), "第1章.txt", "7.txt", std::nullopt}).error(),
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
