#include "graphics.h"

#include <string>
#include <string_view>
#include <vector>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include "platform/graphics.h"

namespace quillmere::shell {
namespace {

// The renderer of the context the web engine shares its frames through; empty when there is
// none or it cannot be made current.
std::string shared_renderer() {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared == nullptr) {
        return {};
    }
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!surface.isValid() || !shared->makeCurrent(&surface)) {
        return {};
    }
    const auto* name = reinterpret_cast<const char*>(shared->functions()->glGetString(GL_RENDERER));
    std::string renderer = name == nullptr ? std::string() : std::string(name);
    shared->doneCurrent();
    return renderer;
}

std::vector<std::string> split_words(const QByteArray& text) {
    std::vector<std::string> words;
    for (const QByteArray& word : text.simplified().split(' ')) {
        if (!word.isEmpty()) {
            words.push_back(word.toStdString());
        }
    }
    return words;
}

} // namespace

void choose_quick_backend(int argc, char** argv) {
    std::vector<std::string> words = split_words(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    for (int i = 1; i < argc; ++i) {
        words.emplace_back(argv[i]);
    }
    const std::vector<std::string_view> switches(words.begin(), words.end());
    if (platform::user_chose_graphics(qgetenv("QT_QUICK_BACKEND").toStdString(),
                                      qgetenv("QSG_RHI_BACKEND").toStdString(), switches)) {
        return;
    }
    // Only where Qt Quick would composite with OpenGL (elsewhere it has its own choice).
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
        return;
    }
    if (platform::is_software_renderer(shared_renderer())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace quillmere::shell
