#include "Secrets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <atomic>
#include <cstring>
#include <vector>

namespace quillmark::crashreport::secrets {
namespace {

// The encodings of all watched passwords, each entry a length byte pair then the bytes; read by the
// signal handler, so it is rewritten only with the handler's view blocked by `busy`.
constexpr std::size_t bufferSize = 4096;
char buffer[bufferSize];
std::size_t used = 0;
std::atomic<bool> busy{false};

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
    busy = true;
    used = 0;
    for (const Watched& entry : watched()) {
        if (!entry.box)
            continue;
        for (const QByteArray& bytes : encodings(entry.box->text())) {
            const std::size_t size = static_cast<std::size_t>(bytes.size());
            if (size > 0xffff || used + 2 + size > bufferSize)
                continue;
            buffer[used] = static_cast<char>(size & 0xff);
            buffer[used + 1] = static_cast<char>(size >> 8);
            std::memcpy(buffer + used + 2, bytes.constData(), size);
            used += 2 + size;
        }
    }
    busy = false;
}

void blank(char* bytes, std::size_t size, const char* secret, std::size_t length) noexcept {
    if (length == 0 || length > size)
        return;
    for (std::size_t i = 0; i + length <= size; ++i) {
        std::size_t k = 0;
        while (k < length && bytes[i + k] == secret[k])
            ++k;
        if (k == length)
            for (k = 0; k < length; ++k)
                bytes[i + k] = '*';
    }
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
    scrubRaw(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void scrubRaw(char* bytes, std::size_t size) noexcept {
    if (busy)
        return;
    for (std::size_t at = 0; at + 2 <= used;) {
        const std::size_t length =
            static_cast<unsigned char>(buffer[at]) |
            static_cast<std::size_t>(static_cast<unsigned char>(buffer[at + 1])) << 8;
        blank(bytes, size, buffer + at + 2, length);
        at += 2 + length;
    }
}

} // namespace quillmark::crashreport::secrets
