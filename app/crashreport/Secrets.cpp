#include "Secrets.h"

#include "crashreport/record/SecretBytes.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <string_view>
#include <vector>

namespace quillmark::crashreport::secrets {
namespace {

// A box is known by its address as well: a widget's destroyed() comes when its QLineEdit part is
// already gone but before a QPointer to it reads null, so the box must be dropped unread then.
struct Watched {
    const QObject* object;
    QPointer<QLineEdit> box;
};

std::vector<Watched>& watched() {
    static std::vector<Watched> all;
    return all;
}

std::vector<QByteArray> encodings(const QString& text) {
    if (text.isEmpty())
        return {};
    QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return {text.toUtf8(), text.toLatin1(), utf16};
}

void refresh() {
    std::vector<QByteArray> kept;
    for (const Watched& entry : watched())
        if (entry.box)
            for (QByteArray& bytes : encodings(entry.box->text()))
                kept.push_back(std::move(bytes));
    std::vector<std::string_view> views;
    for (const QByteArray& bytes : kept)
        views.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    record::keepSecrets(views);
}

} // namespace

void watch(QObject* widget) {
    auto* box = qobject_cast<QLineEdit*>(widget);
    if (!box || box->echoMode() == QLineEdit::Normal ||
        box->property("crashreport_watched").toBool())
        return;
    box->setProperty("crashreport_watched", true);
    watched().push_back({box, box});
    QObject::connect(box, &QLineEdit::textChanged, box, [] { refresh(); });
    QObject::connect(box, &QObject::destroyed, [](QObject* gone) {
        std::erase_if(watched(), [gone](const Watched& entry) { return entry.object == gone; });
        refresh();
    });
    refresh();
}

QString scrub(QString text) {
    for (const Watched& entry : watched())
        if (entry.box && !entry.box->text().isEmpty())
            text.replace(entry.box->text(), QString(entry.box->text().size(), QLatin1Char('*')));
    return text;
}

void scrub(QByteArray& bytes) {
    record::scrubSecrets(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

} // namespace quillmark::crashreport::secrets
