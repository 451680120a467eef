#include "dialogs.h"

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMetaObject>
#include <QStringList>
#include <QUrl>

namespace quillmere::shell {
namespace {

using Answer = std::optional<std::string>;

QString from_utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The chosen entry as a file-system path; nullopt for a location that has none.
Answer chosen_path(const QFileDialog& dialog) {
    const QList<QUrl> urls = dialog.selectedUrls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(urls.first().toLocalFile()).toStdString();
}

// "文本文件 (*.txt)" for each type.
QStringList name_filters(const std::vector<FileType>& types) {
    QStringList filters;
    for (const FileType& type : types) {
        QStringList patterns;
        for (const std::string& pattern : type.patterns) {
            patterns << from_utf8(pattern);
        }
        filters << from_utf8(type.name) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

// Shows a dialog built by setup on the GUI thread and waits here for its answer. When the
// application quits first, the dialog is rejected, which answers nullopt; when the posted call
// never runs, the promise breaks and the command reports its lost task.
Answer run_dialog(std::function<void(QFileDialog&)> setup) {
    // Touched on the GUI thread only; a dialog answers once even if it is closed twice.
    struct Reply {
        std::promise<Answer> promise;
        bool sent = false;
    };
    auto reply = std::make_shared<Reply>();
    std::future<Answer> answer = reply->promise.get_future();
    QMetaObject::invokeMethod(
        qApp,
        [reply, setup = std::move(setup)] {
            auto* dialog = new QFileDialog(nullptr);
            dialog->setWindowModality(Qt::NonModal);
            setup(*dialog);
            QObject::connect(dialog, &QDialog::finished, dialog, [reply, dialog](int result) {
                if (!reply->sent) {
                    reply->sent = true;
                    reply->promise.set_value(result == QDialog::Accepted ? chosen_path(*dialog)
                                                                         : std::nullopt);
                }
                dialog->deleteLater();
            });
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog,
                             [dialog] { dialog->reject(); });
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        },
        Qt::QueuedConnection);
    return answer.get();
}

} // namespace

QtDialogs::QtDialogs() = default;

Answer QtDialogs::pick_folder(const std::string& title) {
    return run_dialog([title](QFileDialog& dialog) {
        dialog.setWindowTitle(from_utf8(title));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    });
}

Answer QtDialogs::save_file(const SaveDialogSpec& spec) {
    return run_dialog([spec](QFileDialog& dialog) {
        dialog.setWindowTitle(from_utf8(spec.title));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(name_filters(spec.types));
        dialog.setDefaultSuffix(from_utf8(spec.default_extension));
        if (!spec.start_folder.empty()) {
            dialog.setDirectory(from_utf8(spec.start_folder));
        }
        dialog.selectFile(from_utf8(spec.default_name));
    });
}

Answer QtDialogs::open_file(const OpenDialogSpec& spec) {
    return run_dialog([spec](QFileDialog& dialog) {
        dialog.setWindowTitle(from_utf8(spec.title));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(name_filters(spec.types));
    });
}

} // namespace quillmere::shell
