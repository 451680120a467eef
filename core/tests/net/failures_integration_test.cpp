#include <gtest/gtest.h>

#include <string>

#include "net/commands.h"
#include "peers.h"

namespace quillmere {
namespace {

using namespace testing_peers;

// The library's text stays first, after the command's own words; the plain cause follows it.
TEST(NetworkFailureText, ADeadProxyIsNamedAfterTheLibrarysText) {
    const auto answer = http_request(
        {"GET", "http://127.0.0.1:9/", {}, std::nullopt, "http://127.0.0.1:1"}, no_system_proxy());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("网络错误：Failed to connect to 127.0.0.1 port 1"))
        << answer.error();
    EXPECT_TRUE(answer.error().ends_with(
        "\n无法连接代理 127.0.0.1:1：代理没有响应，检查代理设置或停用代理"))
        << answer.error();
}

TEST(NetworkFailureText, AnAnswerCutShortSaysTheConnectionBroke) {
    RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
    const auto answer =
        http_request({"GET", peer.url("/"), {}, std::nullopt, std::nullopt}, no_system_proxy());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("读取响应失败：transfer closed with")) << answer.error();
    EXPECT_TRUE(
        answer.error().ends_with("\n连接在传输中途断开：网络不稳定或服务器中断了回答，稍后重试"))
        << answer.error();
}

} // namespace
} // namespace quillmere
