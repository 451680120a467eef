/*
 * Checks two decisions about graphics: whether a renderer's name means drawing in software, and
 * whether the user has already chosen a graphics setup. Both are asked of functions that take
 * plain strings, so the tables need no graphics context and no real command line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics.h"

namespace quillmere::platform {
namespace {

struct RendererCase {
    const char* name;
    std::string renderer;
    bool software;
};

class SoftwareRenderer : public ::testing::TestWithParam<RendererCase> {};

TEST_P(SoftwareRenderer, IsToldByItsName) {
    EXPECT_EQ(is_software_renderer(GetParam().renderer), GetParam().software);
}

// SWR counts as a separate word, so "SWR (LLVM 12.0.0, 256 bits)" matches but SWRX9000 does not.
// LLVM by itself proves nothing, since the AMD row names it and is still hardware. An empty name
// counts as software.
INSTANTIATE_TEST_SUITE_P(
    Table, SoftwareRenderer,
    ::testing::Values(RendererCase{"Llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
                      RendererCase{"Softpipe", "softpipe", true},
                      RendererCase{"MesaSwrastUpperCase", "Mesa X11 SWRAST", true},
                      RendererCase{"OpenSwr", "SWR (LLVM 12.0.0, 256 bits)", true},
                      RendererCase{"WindowsGeneric", "GDI Generic", true},
                      RendererCase{"NoContext", "", true},
                      RendererCase{"IntelGpu", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                      RendererCase{"AmdGpu", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)",
                                   false},
                      RendererCase{"NvidiaGpu", "NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
                      RendererCase{"VirtualGpu", "virgl (Intel(R) Xe Graphics)", false},
                      RendererCase{"SwrOnlyAsAWord", "Vendor SWRX9000", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChoiceCase {
    const char* name;
    std::string quick;
    std::string rhi;
    // The views don't own their text; the rows fill them from string literals, which live as long
    // as the program.
    std::vector<std::string_view> switches;
    bool chosen;
};

class UserChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(UserChoice, LeavesTheUsersChoiceAlone) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(user_chose_graphics(c.quick, c.rhi, c.switches), c.chosen);
}

// One filled value is enough for a choice, as is a --use-gl or --use-angle switch with its value
// attached. --disable-gpu and --disable-gpu-compositing don't count.
INSTANTIATE_TEST_SUITE_P(
    Table, UserChoice,
    ::testing::Values(ChoiceCase{"Nothing", "", "", {"--incognito"}, false},
                      ChoiceCase{"QuickBackend", "rhi", "", {}, true},
                      ChoiceCase{"RhiBackend", "", "opengl", {}, true},
                      ChoiceCase{"DisableGpuIsNone", "", "", {"--disable-gpu"}, false},
                      ChoiceCase{"UseGl", "", "", {"--use-gl=desktop"}, true},
                      ChoiceCase{"UseAngle", "", "", {"--use-angle=swiftshader"}, true},
                      ChoiceCase{"OtherGpuSwitch", "", "", {"--disable-gpu-compositing"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmere::platform
