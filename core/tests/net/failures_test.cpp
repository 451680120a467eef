#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "net/failures.h"

namespace quillmere {
namespace {

struct FailureCase {
    std::string label;
    CURLcode code;
    std::string proxy;
    std::string plain;
    friend std::ostream& operator<<(std::ostream& os, const FailureCase& c) {
        return os << c.label;
    }
};

class PlainFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PlainFailure, SaysTheCauseAndWhatToDo) {
    EXPECT_EQ(plain_network_failure(GetParam().code, GetParam().proxy), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlainFailure,
    ::testing::Values(
        FailureCase{"dead_proxy_named_without_its_password", CURLE_COULDNT_CONNECT,
                    "http://user:secret@127.0.0.1:1/",
                    "无法连接代理 127.0.0.1:1：代理没有响应，检查代理设置或停用代理"},
        FailureCase{"dead_server", CURLE_COULDNT_CONNECT, "",
                    "无法连接服务器：检查网络连接和防火墙，或设置代理"},
        FailureCase{"unknown_proxy_host", CURLE_COULDNT_RESOLVE_PROXY, "socks5h://proxy.lan:1080",
                    "找不到代理 proxy.lan:1080：代理的主机名无法解析，检查代理设置或停用代理"},
        FailureCase{"unknown_host", CURLE_COULDNT_RESOLVE_HOST, "",
                    "找不到服务器：域名无法解析，检查网络连接和 DNS 设置，或设置代理"},
        FailureCase{"proxy_refused", CURLE_PROXY, "socks5://[::1]:1080",
                    "代理 [::1]:1080 拒绝了请求或连不上服务器：检查代理设置（协议、账号）或换用"
                    "其他代理"},
        FailureCase{"timeout_through_proxy", CURLE_OPERATION_TIMEDOUT, "http://10.0.0.1:8080",
                    "连接超时：网络太慢或代理 10.0.0.1:8080 没有转发，稍后重试或检查代理设置"},
        FailureCase{"timeout", CURLE_OPERATION_TIMEDOUT, "",
                    "连接超时：网络太慢或服务器没有回答，稍后重试"},
        FailureCase{"tls", CURLE_SSL_CONNECT_ERROR, "",
                    "安全连接（TLS）失败：网络可能拦截了 HTTPS，检查网络或代理设置后重试"},
        FailureCase{"certificate", CURLE_PEER_FAILED_VERIFICATION, "",
                    "服务器的证书无法验证：检查系统时间是否正确，网络可能拦截了 HTTPS"},
        FailureCase{"closed_early", CURLE_PARTIAL_FILE, "",
                    "连接在传输中途断开：网络不稳定或服务器中断了回答，稍后重试"},
        FailureCase{"nothing_received", CURLE_GOT_NOTHING, "",
                    "服务器没有回答就关闭了连接：稍后重试"},
        FailureCase{"unknown_to_the_table", CURLE_BAD_FUNCTION_ARGUMENT, "", ""}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
